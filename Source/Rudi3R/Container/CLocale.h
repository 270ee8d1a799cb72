#pragma once

#include <cstdarg>
#include <locale.h>

namespace Rudi3R
{

/// The C locale as a locale object, made once; number texts are written and read in it whatever the process
/// locale is, so a host with a comma-decimal locale cannot change what the engine's files say.
locale_t CLocale();

/// vsnprintf in the C locale.
int FormatC(char* buffer, unsigned size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatCArgs(char* buffer, unsigned size, const char* format, va_list args);

}
