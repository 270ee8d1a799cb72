#include "Rudi3R/Math/StringHash.h"

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/MathDefs.h"

namespace Rudi3R
{

const StringHash StringHash::ZERO;

StringHash::StringHash(const String& str) noexcept : value_(Calculate(str.CString()))
{
}

unsigned StringHash::Calculate(const char* str, unsigned hash)
{
    if (!str)
        return hash;
    while (*str)
    {
        char c = *str++;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        hash = SDBMHash(hash, (unsigned char)c);
    }
    return hash;
}

String StringHash::ToString() const
{
    return String(*this);
}

}
