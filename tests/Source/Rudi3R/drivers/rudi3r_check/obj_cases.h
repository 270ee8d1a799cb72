#pragma once

/// Runs the "obj-export" command of rudi3r_check; -1 when argv names none of them.
int ObjCases(int argc, char** argv);
