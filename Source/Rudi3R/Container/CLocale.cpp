/*
 * Formats text with the calling thread switched to one shared C locale for the length of a
 * vsnprintf call.
 */
#include "Rudi3R/Container/CLocale.h"

#include <cstdio>
#include <cstdlib>

namespace Rudi3R
{

locale_t CLocale()
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return cLocale;
}

int FormatCArgs(char* buffer, unsigned size, const char* format, va_list args)
{
    locale_t previous = uselocale(CLocale());
    int written = vsnprintf(buffer, size, format, args);
    // uselocale affects the calling thread only, and its former locale has to return before
    // control leaves.
    uselocale(previous);
    return written;
}

int FormatC(char* buffer, unsigned size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = FormatCArgs(buffer, size, format, args);
    va_end(args);
    return written;
}

}
