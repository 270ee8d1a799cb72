#pragma once

/// Runs a file-system or resource-base command (see fs_cases.cc); -1 when the command is not one of these.
int FileSystemCases(int argc, char** argv);
