#pragma once

#include "Rudi3R/Resource/JSONValue.h"

namespace Rudi3R
{

/// Deepest nesting of arrays and objects that JSON text may have, loading or saving. It keeps hostile files from
/// exhausting the engine thread's stack in the recursive tree conversions.
static const unsigned MAX_JSON_DEPTH = 256;

/// Parses JSON text of the given length (which may hold NUL bytes; they are errors) into root. The text must be one
/// object or one array with only white space around it, valid UTF-8, nested at most MAX_JSON_DEPTH deep. A member
/// name given twice converts into the first member again. On failure root is unchanged and error holds a short
/// description.
bool ParseJSONText(const char* text, unsigned length, JSONValue& root, String& error);

/// Prints the value as JSON text with one line per element or member, each nesting level indented by the first
/// character of indentation repeated by its length, ": " after member names and no final line break. Integers print
/// in full; other numbers as JSONNumberText gives them. Fails
/// with a description for numbers that are not finite, strings that are not UTF-8, nesting beyond MAX_JSON_DEPTH
/// and indentation that is not blanks, tabs or line breaks.
bool PrintJSONText(const JSONValue& root, const String& indentation, String& out, String& error);

/// The JSON number text of a double: "%g" when it reads back exactly, else the shortest text that does (1234567.0
/// is "1234567", 2^-15 "3.0517578125e-05"). A number assigned from a float (fromFloat) only has to read back as that
/// float (0.1f widened is "0.1"). Empty for values that are not finite.
String JSONNumberText(double value, bool fromFloat = false);

}
