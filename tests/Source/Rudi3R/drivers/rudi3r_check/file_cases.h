#pragma once

/// Runs a file, package or log command (see file_cases.cc); -1 when the command is not one of these.
int FileCases(int argc, char** argv);
