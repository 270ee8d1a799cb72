#pragma once

#include "Rudi3R/Container/Str.h"

namespace Rudi3R
{

// Text to number and number to text. Everything reads and writes in the C locale, whatever the process locale,
// so the engine's files mean the same inside any host. A null C string counts as empty text.

/// True when the first character after spaces and tabs is t, y (either case) or 1.
bool ToBool(const String& source);
bool ToBool(const char* source);
/// strtol with the base when it lies in 2 to 36, else with automatic base detection; cut to 32 bits.
int ToInt(const String& source, int base = 10);
int ToInt(const char* source, int base = 10);
/// strtoul like ToInt.
unsigned ToUInt(const String& source, int base = 10);
unsigned ToUInt(const char* source, int base = 10);
/// strtod narrowed to float (out-of-range values become infinities); 0 when no number leads.
float ToFloat(const String& source);
float ToFloat(const char* source);
double ToDouble(const String& source);
double ToDouble(const char* source);

/// Eight lower-case hexadecimal digits ("%08x").
String ToStringHex(unsigned value);
/// ToStringHex of the pointer's low 32 bits.
String ToString(void* value);
/// A new string filled by the engine's formatter (String::AppendWithFormatArgs).
String ToString(const char* formatString, ...);

/// The bytes as unsigned decimal numbers separated by single spaces.
void BufferToString(String& dest, const void* data, unsigned size);
/// One byte per space-separated element, each element's digits accumulated modulo 256.
void StringToBuffer(PODVector<unsigned char>& dest, const String& source);
void StringToBuffer(PODVector<unsigned char>& dest, const char* source);

/// "1023 b", "1.0 k", "1.5 M" ...
String GetFileSizeString(unsigned long long memorySize);

/// Index of the first list entry equal to the value (the list ends with an empty string), else defaultIndex.
unsigned GetStringListIndex(const String& value, const String* strings, unsigned defaultIndex, bool caseSensitive = false);
unsigned GetStringListIndex(const char* value, const String* strings, unsigned defaultIndex, bool caseSensitive = false);
/// The same over C strings ended by a null pointer.
unsigned GetStringListIndex(const char* value, const char** strings, unsigned defaultIndex, bool caseSensitive = false);

/// C-locale character classes and case mappings of a code; codes of 256 and above are no letters.
bool IsAlpha(unsigned ch);
bool IsDigit(unsigned ch);
unsigned ToUpper(unsigned ch);
unsigned ToLower(unsigned ch);

}
