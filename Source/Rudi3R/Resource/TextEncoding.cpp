/*
 * Decodes the text one sequence at a time after skipping runs of ASCII in blocks, and stops at the
 * first malformed sequence; an empty text passes.
 */
#include "Rudi3R/Resource/TextEncoding.h"

#include <cstdint>
#include <cstring>

namespace Rudi3R
{

bool IsValidUTF8(const char* text, unsigned length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end)
    {
        // Plain ASCII, the usual text: 32 bytes at a time, then eight, to the first byte that is not.
        while (end - p >= 32)
        {
            uint64_t words[4];
            memcpy(words, p, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull)
                break;
            p += 32;
        }
        while (end - p >= 8)
        {
            uint64_t word;
            memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        // The block loops can consume the last byte, for instance with 40 ASCII bytes (32, then
        // 8), so the end is tested again before a byte is read.
        if (p == end)
            break;
        unsigned char c = *p++;
        if (c < 0x80)
            continue;
        unsigned extra;
        unsigned codePoint;
        unsigned minimum;
        if ((c & 0xe0) == 0xc0)
        {
            extra = 1;
            codePoint = c & 0x1f;
            minimum = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            extra = 2;
            codePoint = c & 0x0f;
            minimum = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            extra = 3;
            codePoint = c & 0x07;
            minimum = 0x10000;
        }
        else
            return false;
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        if ((unsigned)(end - p) < extra)
            return false;
        for (unsigned i = 0; i < extra; ++i)
        {
            if ((*p & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (*p++ & 0x3f);
        }
        // The smallest value for each length catches overlong forms: 0xc0 0x80 decodes to 0, below
        // the 0x80 that two bytes must reach.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }
    return true;
}

}
