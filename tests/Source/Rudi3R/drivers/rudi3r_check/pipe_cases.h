#pragma once

/// Runs a named pipe or profiler command (see pipe_cases.cc); -1 when the command is not one of these.
int PipeCases(int argc, char** argv);
