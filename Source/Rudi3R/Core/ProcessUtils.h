#pragma once

#include "Rudi3R/Container/Str.h"

namespace Rudi3R
{

/// Writes the text to standard error when error is set, else to standard output; no newline.
void PrintUnicode(const String& str, bool error = false);
/// The same with a newline.
void PrintUnicodeLine(const String& str, bool error = false);
/// The same as PrintUnicodeLine.
void PrintLine(const String& str, bool error = false);

/// Nothing to do on this platform.
void InitFPU();
void ErrorDialog(const String& title, const String& message);
void OpenConsoleWindow();
/// Prints a non-empty message to standard error and ends the process. Not for anything downloaded content can
/// reach: a mask script must never end the host process.
[[noreturn]] void ErrorExit(const String& message = String::EMPTY, int exitCode = 1);

/// Splits a command line at spaces outside double quotes, drops the quotes, and stores the arguments (without the
/// first one when skipFirstArgument is set) as the process's argument list, which it returns.
const Vector<String>& ParseArguments(const String& cmdLine, bool skipFirstArgument = true);
const Vector<String>& ParseArguments(const char* cmdLine);
const Vector<String>& ParseArguments(const WString& cmdLine);
const Vector<String>& ParseArguments(const wchar_t* cmdLine);
/// Each argument quoted and joined, argv[0] dropped: arguments holding spaces stay whole.
const Vector<String>& ParseArguments(int argc, char** argv);
const Vector<String>& GetArguments();

/// What standard input holds up to a newline, without waiting: empty when nothing is pending. The descriptor's
/// flags are put back afterwards (this process is a browser plug-in; its standard input is not ours to change).
String GetConsoleInput();
/// "Linux".
String GetPlatform();
/// From the kernel's topology: the present CPUs, and the threads that share cpu0's core.
unsigned GetNumPhysicalCPUs();
unsigned GetNumLogicalCPUs();
/// The CPU counts as the probe reads them from a sysfs CPU folder (normally /sys/devices/system/cpu).
void ProbeCpuCounts(const char* cpuFolder, unsigned& physical, unsigned& logical);
/// Stored with a trailing slash.
void SetMiniDumpDir(const String& pathName);
String GetMiniDumpDir();

}
