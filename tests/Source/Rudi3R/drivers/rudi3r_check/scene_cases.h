#pragma once

/// Runs an "attr-..." command of rudi3r_check (serializable objects); -1 when argv names none of them.
int SceneCases(int argc, char** argv);
