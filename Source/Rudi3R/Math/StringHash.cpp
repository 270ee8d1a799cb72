#include "Rudi3R/Math/StringHash.h"

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/MathDefs.h"

#include <cstdint>
#include <cstring>

namespace Rudi3R
{

const StringHash StringHash::ZERO;

StringHash::StringHash(const String& str) noexcept : value_(Calculate(str.CString()))
{
}

namespace
{

/// The byte as the hash takes it: ASCII letters in lower case.
inline uint32_t Folded(unsigned char c)
{
    return c + ((unsigned)(c - 'A') < 26u ? 32u : 0u);
}

}

unsigned StringHash::Calculate(const char* str, unsigned hash)
{
    if (!str)
        return hash;
    return Calculate(str, (unsigned)strlen(str), hash);
}

unsigned StringHash::Calculate(const char* str, unsigned length, unsigned hash)
{
    // Eight bytes per step: h * 65599^8 plus each folded byte times its power, which is the byte-at-a-time value
    // modulo 2^32; only one multiply per step waits for the previous step.
    const uint32_t p1 = 65599u, p2 = p1 * p1, p3 = p2 * p1, p4 = p3 * p1, p5 = p4 * p1, p6 = p5 * p1,
                   p7 = p6 * p1, p8 = p7 * p1;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(str);
    uint32_t h = hash;
    unsigned i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t word;
        memcpy(&word, bytes + i, 8);
        // A zero byte ends the text early: leave it to the byte loop.
        if ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull)
            break;
        const unsigned char* b = bytes + i;
        h = h * p8 + Folded(b[0]) * p7 + Folded(b[1]) * p6 + Folded(b[2]) * p5 + Folded(b[3]) * p4 +
            Folded(b[4]) * p3 + Folded(b[5]) * p2 + Folded(b[6]) * p1 + Folded(b[7]);
    }
    for (; i < length && bytes[i]; ++i)
        h = SDBMHash(h, (unsigned char)Folded(bytes[i]));
    return h;
}

String StringHash::ToString() const
{
    return String(*this);
}

}
