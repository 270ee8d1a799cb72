#pragma once

/// Runs an "xml-..." command of rudi3r_check; -1 when argv names none of them.
int XmlCases(int argc, char** argv);
