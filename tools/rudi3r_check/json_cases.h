#pragma once

/// Runs a "json-..." command of rudi3r_check; -1 when argv names none of them.
int JsonCases(int argc, char** argv);
