#pragma once

#include "Rudi3R/Container/Str.h"

namespace Rudi3R
{

/// Writes the text to standard error when error is set, else to standard output; no newline.
void PrintUnicode(const String& str, bool error = false);
/// The same with a newline.
void PrintUnicodeLine(const String& str, bool error = false);
/// The same as PrintUnicodeLine.
void PrintLine(const String& str, bool error = false);

}
