/*
 * Formats number arrays by appending one field after another to a fixed stack buffer, then builds
 * a String from the used part; a count of 0 gives an empty string.
 */
#include "Rudi3R/Math/MathText.h"

#include "Rudi3R/Container/CLocale.h"

namespace Rudi3R
{

namespace
{
// Every text form is built in a buffer of this size; sixteen "%g" fields fit easily.
const unsigned TEXT_BUFFER_LENGTH = 256;
}

String FloatsToString(const float* values, unsigned count)
{
    char buffer[TEXT_BUFFER_LENGTH];
    unsigned used = 0;
    for (unsigned i = 0; i < count && used < sizeof buffer; ++i)
    {
        int written = FormatC(buffer + used, sizeof buffer - used, i ? " %g" : "%g", (double)values[i]);
        if (written < 0)
            break;
        // For 1 and 0.5 the fields add 1 and 4 characters, the separator included, so used ends at
        // 5.
        used += (unsigned)written;
    }
    return String(buffer, used < sizeof buffer ? used : sizeof buffer - 1);
}

String IntsToString(const int* values, unsigned count)
{
    char buffer[TEXT_BUFFER_LENGTH];
    unsigned used = 0;
    for (unsigned i = 0; i < count && used < sizeof buffer; ++i)
    {
        int written = FormatC(buffer + used, sizeof buffer - used, i ? " %d" : "%d", values[i]);
        if (written < 0)
            break;
        used += (unsigned)written;
    }
    // Once used reaches the buffer size, the length is capped at 255 to leave out the terminator.
    return String(buffer, used < sizeof buffer ? used : sizeof buffer - 1);
}

}
