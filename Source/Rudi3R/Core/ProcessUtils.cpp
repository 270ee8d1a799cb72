#include "Rudi3R/Core/ProcessUtils.h"

#include <cstdio>

namespace Rudi3R
{

void PrintUnicode(const String& str, bool error)
{
    fputs(str.CString(), error ? stderr : stdout);
}

void PrintUnicodeLine(const String& str, bool error)
{
    FILE* out = error ? stderr : stdout;
    fputs(str.CString(), out);
    fputc('\n', out);
}

void PrintLine(const String& str, bool error)
{
    PrintUnicodeLine(str, error);
}

}
