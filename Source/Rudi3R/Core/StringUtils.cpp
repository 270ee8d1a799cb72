/*
 * Converts between text and numbers, byte lists and file sizes, and finds strings in ended lists.
 * The String overloads forward to the C-string ones, which do the parsing. Number parsing hands
 * CLocale() to the _l functions of the C library, so a host that uses a decimal comma does not
 * change the results. The functions keep no state between calls; those that fill a caller's object
 * replace its former content.
 */
#include "Rudi3R/Core/StringUtils.h"

#include "Rudi3R/Container/CLocale.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace Rudi3R
{

namespace
{

// Maps a base strtol would refuse, such as 1 or 37, to 0, with which strtol goes by the prefix:
// "0x1F" reads as 31, "017" as 15 and "17" as 17.
int CheckedBase(int base)
{
    return base < 2 || base > 36 ? 0 : base;
}

}

bool ToBool(const String& source)
{
    return ToBool(source.CString());
}

// One character decides and the rest is ignored: " true" and "10" are true, "on" and "0" are
// false.
bool ToBool(const char* source)
{
    if (!source)
        return false;
    while (*source == ' ' || *source == '\t')
        ++source;
    char c = *source;
    return c == 't' || c == 'T' || c == 'y' || c == 'Y' || c == '1';
}

int ToInt(const String& source, int base)
{
    return ToInt(source.CString(), base);
}

int ToInt(const char* source, int base)
{
    if (!source)
        return 0;
    // Where long has 64 bits, the cast keeps the low 32: "4294967297" gives 1.
    return (int)strtol_l(source, nullptr, CheckedBase(base), CLocale());
}

unsigned ToUInt(const String& source, int base)
{
    return ToUInt(source.CString(), base);
}

unsigned ToUInt(const char* source, int base)
{
    if (!source)
        return 0;
    // strtoul accepts a minus sign and negates modulo its range, so "-1" gives 4294967295.
    return (unsigned)strtoul_l(source, nullptr, CheckedBase(base), CLocale());
}

float ToFloat(const String& source)
{
    return ToFloat(source.CString());
}

float ToFloat(const char* source)
{
    double value = ToDouble(source);
    // Narrowing a finite double outside the float range is undefined; saturate it the way IEEE rounding would.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    // NaN fails both comparisons above and stays NaN through the cast.
    return (float)value;
}

double ToDouble(const String& source)
{
    return ToDouble(source.CString());
}

double ToDouble(const char* source)
{
    if (!source)
        return 0.0;
    return strtod_l(source, nullptr, CLocale());
}

String ToStringHex(unsigned value)
{
    char tempBuffer[16];
    FormatC(tempBuffer, sizeof tempBuffer, "%08x", value);
    return String(tempBuffer);
}

String ToString(void* value)
{
    // The step through size_t is needed because C++ rejects a direct cast from a pointer to a
    // narrower integer.
    return ToStringHex((unsigned)(size_t)value);
}

String ToString(const char* formatString, ...)
{
    String ret;
    va_list args;
    va_start(args, formatString);
    ret.AppendWithFormatArgs(formatString, args);
    va_end(args);
    return ret;
}

void BufferToString(String& dest, const void* data, unsigned size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!size || !bytes)
    {
        dest.Clear();
        return;
    }
    // A first pass sums the digits so that dest is sized once: 7, 42 and 255 need 1 + 2 + 3 digits
    // and 2 spaces, 8 characters in all.
    unsigned length = 0;
    for (unsigned i = 0; i < size; ++i)
    {
        unsigned char value = bytes[i];
        length += value < 10 ? 1 : (value < 100 ? 2 : 3);
    }
    // size is at least 1 here; for 0 the subtraction would wrap, which the early return prevents.
    length += size - 1;
    dest.Resize(length);

    unsigned index = 0;
    for (unsigned i = 0; i < size; ++i)
    {
        if (i)
            dest[index++] = ' ';
        unsigned char value = bytes[i];
        if (value >= 100)
            dest[index++] = (char)('0' + value / 100);
        // Tests the whole value, not the digit, so the inner zero of 205 is written.
        if (value >= 10)
            dest[index++] = (char)('0' + value / 10 % 10);
        dest[index++] = (char)('0' + value % 10);
    }
}

void StringToBuffer(PODVector<unsigned char>& dest, const String& source)
{
    StringToBuffer(dest, source.CString());
}

void StringToBuffer(PODVector<unsigned char>& dest, const char* source)
{
    if (!source)
    {
        dest.Clear();
        return;
    }

    // Counts the elements by the same rule as the second pass, so size matches what that pass
    // stores. Leading, trailing and doubled spaces add none: "1  2 " gives 2.
    unsigned size = 0;
    bool inElement = false;
    for (const char* ptr = source; *ptr; ++ptr)
    {
        bool space = *ptr == ' ';
        if (!space && !inElement)
            ++size;
        inElement = !space;
    }
    dest.Resize(size);

    unsigned char value = 0;
    unsigned index = 0;
    inElement = false;
    const char* ptr = source;
    for (; *ptr; ++ptr)
    {
        if (*ptr == ' ')
        {
            if (inElement && index < size)
                dest[index++] = value;
            inElement = false;
            value = 0;
            continue;
        }
        inElement = true;
        // The cast back to a byte wraps at each digit: "300" runs through 3 and 30 to 300 - 256 =
        // 44.
        value = (unsigned char)(value * 10 + (unsigned char)(*ptr - '0'));
    }
    // An element is stored at the space that ends it; the last one may have none and is stored
    // here.
    if (inElement && index < size)
        dest[index] = value;
}

String GetFileSizeString(unsigned long long memorySize)
{
    static const char* const memorySizeStrings = "kMGTPE";
    String output;
    // Also keeps 0 away from the logarithm and guarantees an exponent of at least 1 for the unit
    // lookup.
    if (memorySize < 1024)
    {
        output = String(memorySize) + " b";
        return output;
    }
    int exponent = (int)(std::log((double)memorySize) / std::log(1024.0));
    // Rounding of the logarithm may land one off near a power of 1024; correct it on the integer side.
    if (exponent > 6)
        exponent = 6;
    while (exponent > 1 && memorySize < (1ull << (10 * exponent)))
        --exponent;
    // The exponent test comes first: at 6 the shift would be 70 bits, beyond the 64-bit type.
    while (exponent < 6 && memorySize >= (1ull << (10 * (exponent + 1))))
        ++exponent;
    double majorValue = (double)memorySize / std::pow(1024.0, exponent);
    char buffer[64] = {0};
    FormatC(buffer, sizeof buffer, "%.1f", majorValue);
    output = buffer;
    output += " ";
    // Exponent 1 is the first letter: 1536 bytes give 1536 / 1024 = "1.5 k".
    output += memorySizeStrings[exponent - 1];
    return output;
}

unsigned GetStringListIndex(const String& value, const String* strings, unsigned defaultIndex, bool caseSensitive)
{
    return GetStringListIndex(value.CString(), strings, defaultIndex, caseSensitive);
}

// No count is passed, so the list must end with an empty string; an empty value therefore finds no
// entry and gives defaultIndex.
unsigned GetStringListIndex(const char* value, const String* strings, unsigned defaultIndex, bool caseSensitive)
{
    unsigned i = 0;
    while (!strings[i].Empty())
    {
        if (!strings[i].Compare(value, caseSensitive))
            return i;
        ++i;
    }
    return defaultIndex;
}

unsigned GetStringListIndex(const char* value, const char** strings, unsigned defaultIndex, bool caseSensitive)
{
    unsigned i = 0;
    while (strings[i])
    {
        if (!String::Compare(value, strings[i], caseSensitive))
            return i;
        ++i;
    }
    return defaultIndex;
}

bool IsAlpha(unsigned ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsDigit(unsigned ch)
{
    return ch >= '0' && ch <= '9';
}

unsigned ToUpper(unsigned ch)
{
    // Upper and lower case lie 32 apart in ASCII: 'a' is 97, 'A' is 65. Other codes, accented
    // letters included, come back unchanged.
    return ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
}

unsigned ToLower(unsigned ch)
{
    return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
}

}
