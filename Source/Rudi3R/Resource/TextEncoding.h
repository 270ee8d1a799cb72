#pragma once

namespace Rudi3R
{

/// True when the bytes are well-formed UTF-8 as JSON and XML readers require it: no stray or missing continuation
/// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUTF8(const char* text, unsigned length);

}
