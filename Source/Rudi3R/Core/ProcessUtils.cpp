/*
 * Splits command lines into an argument list, writes text to the standard streams, polls standard
 * input and reads CPU counts from sysfs. The ParseArguments overloads all end in the String one,
 * which refills one static list; GetArguments hands out the same list by reference, so a later
 * parse changes what earlier callers hold. The mini dump folder is static too, but is returned by
 * value. Nothing here locks.
 */
#include "Rudi3R/Core/ProcessUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Rudi3R
{

namespace
{

Vector<String>& Arguments()
{
    static Vector<String> arguments;
    return arguments;
}

String& MiniDumpDir()
{
    static String miniDumpDir;
    return miniDumpDir;
}

// Counts the members of a sysfs CPU list such as "0", "0,4" or "0-1" (ranges count each CPU in them).
unsigned CountCpuList(const char* text)
{
    unsigned count = 0;
    const char* ptr = text;
    // "0-1,4" adds 2, then 1, and gives 3. Text that is no number, or a character other than a
    // comma after an entry, ends the count with what was found so far.
    while (*ptr)
    {
        char* end;
        long first = strtol(ptr, &end, 10);
        if (end == ptr)
            break;
        ptr = end;
        long last = first;
        if (*ptr == '-')
        {
            ++ptr;
            last = strtol(ptr, &end, 10);
            if (end == ptr)
                break;
            ptr = end;
        }
        // A reversed range such as "4-2", or one spanning 65536 or more, adds nothing, but the
        // entries after it still count.
        if (last >= first && last - first < 65536)
            count += (unsigned)(last - first + 1);
        if (*ptr != ',')
            break;
        ++ptr;
    }
    return count;
}

bool ReadSmallFile(const String& path, char* buffer, size_t size)
{
    FILE* file = fopen(path.CString(), "r");
    if (!file)
        return false;
    // One byte is kept for the terminator, so size must be at least 1 and a longer file is cut to
    // size - 1 bytes.
    size_t read = fread(buffer, 1, size - 1, file);
    fclose(file);
    buffer[read] = 0;
    return true;
}

}

void InitFPU() {}
void ErrorDialog(const String& title, const String& message) {}
void OpenConsoleWindow() {}

void ErrorExit(const String& message, int exitCode)
{
    if (!message.Empty())
        PrintLine(message, true);
    exit(exitCode);
}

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

const Vector<String>& ParseArguments(const String& cmdLine, bool skipFirstArgument)
{
    Vector<String>& arguments = Arguments();
    // Cleared before cmdLine is read, so cmdLine must not be an element of this list.
    arguments.Clear();
    unsigned cmdStart = 0;
    bool inCmd = false;
    bool inQuote = false;
    // The flag falls at the first argument that ends, so just that one is dropped.
    auto endArgument = [&](unsigned end) {
        if (!skipFirstArgument)
            arguments.Push(cmdLine.Substring(cmdStart, end - cmdStart));
        skipFirstArgument = false;
    };
    for (unsigned i = 0; i < cmdLine.Length(); ++i)
    {
        char c = cmdLine[i];
        // A quote toggles quoting without ending the argument: a"b c"d becomes one argument, ab
        // cd. It also starts an argument, so "" yields an empty one.
        if (c == '"')
        {
            inQuote = !inQuote;
            if (!inCmd)
            {
                inCmd = true;
                cmdStart = i;
            }
        }
        else if (c == ' ' && !inQuote)
        {
            if (inCmd)
            {
                inCmd = false;
                endArgument(i);
            }
        }
        else if (!inCmd)
        {
            inCmd = true;
            cmdStart = i;
        }
    }
    // The last argument has no space after it; an unclosed quote makes the rest of the line one
    // argument.
    if (inCmd)
        endArgument(cmdLine.Length());
    // Quotes go only now, because the scan's start and end positions count them.
    for (String& argument : arguments)
        argument.Replace("\"", "");
    return arguments;
}

const Vector<String>& ParseArguments(const char* cmdLine)
{
    return ParseArguments(String(cmdLine));
}

const Vector<String>& ParseArguments(const WString& cmdLine)
{
    return ParseArguments(String(cmdLine));
}

const Vector<String>& ParseArguments(const wchar_t* cmdLine)
{
    return ParseArguments(String(cmdLine));
}

const Vector<String>& ParseArguments(int argc, char** argv)
{
    String cmdLine;
    // A null entry becomes "", which keeps its place in the list.
    for (int i = 0; i < argc; ++i)
        cmdLine.AppendWithFormat("\"%s\" ", argv[i] ? argv[i] : "");
    return ParseArguments(cmdLine);
}

const Vector<String>& GetArguments()
{
    return Arguments();
}

String GetConsoleInput()
{
    String ret;
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0)
        return ret;
    // With O_NONBLOCK set, read fails at once instead of waiting when nothing is pending.
    fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
    for (;;)
    {
        char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        // End of input and errors stop the loop like a newline does, and a partial line is
        // returned. Reading single bytes leaves whatever follows the newline for the next call.
        if (got != 1 || c == '\n')
            break;
        ret += c;
    }
    fcntl(STDIN_FILENO, F_SETFL, flags);
    return ret;
}

String GetPlatform()
{
    return "Linux";
}

void ProbeCpuCounts(const char* cpuFolder, unsigned& physical, unsigned& logical)
{
    // Set before anything can fail, so each early return leaves usable counts.
    physical = logical = 1;
    char buffer[256];
    String folder(cpuFolder);
    if (!ReadSmallFile(folder + "/present", buffer, sizeof buffer))
        return;
    int first = -1, last = -1;
    // "0-7" means 8 CPUs. A lone "0" fills just one number and keeps the counts at 1.
    if (sscanf(buffer, "%d-%d", &first, &last) != 2 || first != 0 || last < 0)
        return;
    physical = logical = (unsigned)last + 1;
    if (!ReadSmallFile(folder + "/cpu0/topology/thread_siblings_list", buffer, sizeof buffer))
        return;
    unsigned siblings = CountCpuList(buffer);
    // With 8 CPUs and "0,4" as cpu0's siblings, this gives 4 cores. Every core is taken to have as
    // many threads as cpu0.
    if (siblings >= 2)
        physical /= siblings;
}

unsigned GetNumPhysicalCPUs()
{
    unsigned physical, logical;
    ProbeCpuCounts("/sys/devices/system/cpu", physical, logical);
    return physical;
}

unsigned GetNumLogicalCPUs()
{
    unsigned physical, logical;
    ProbeCpuCounts("/sys/devices/system/cpu", physical, logical);
    return logical;
}

void SetMiniDumpDir(const String& pathName)
{
    String path = pathName.Trimmed();
    path.Replace('\\', '/');
    // " logs\dumps " is stored as "logs/dumps/". An empty path stays empty, as a slash would turn
    // it into the root folder.
    if (!path.Empty() && path.Back() != '/')
        path += '/';
    MiniDumpDir() = path;
}

String GetMiniDumpDir()
{
    return MiniDumpDir();
}

}
