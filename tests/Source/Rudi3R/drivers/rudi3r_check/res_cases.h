#pragma once

/// Runs the resource-cache command (see res_cases.cc); -1 when the command is not it.
int ResourceCases(int argc, char** argv);
