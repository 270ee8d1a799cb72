#pragma once

/// Runs the "renderpath" command of rudi3r_check; -1 when argv names none of its commands.
int RenderPathCases(int argc, char** argv);
