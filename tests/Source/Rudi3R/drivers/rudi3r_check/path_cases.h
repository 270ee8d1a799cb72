#pragma once

/// Runs a "smooth" or "spline" command of rudi3r_check; -1 when argv names none of them.
int PathCases(int argc, char** argv);
