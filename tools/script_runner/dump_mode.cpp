// --dump-api: the script subsystem's API dump in an engine context with the scene library's classes (whose attributes
// the Doxygen form lists) and a file system limited to the --allowed-path folders. Standard output carries the dump
// alone; log lines of error level go to standard error, lower levels nowhere.
#include "runner.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Rudi3R;

namespace script_runner
{

namespace
{

struct DumpModeName
{
    const char* name;
    DumpMode mode;
};

const DumpModeName DUMP_MODE_NAMES[] = {
    {"DOXYGEN", DOXYGEN},
    {"C_HEADER", C_HEADER},
};

/// The mode a name or a number stands for; false for anything else.
bool ParseDumpMode(const std::string& text, DumpMode& mode)
{
    for (const DumpModeName& entry : DUMP_MODE_NAMES)
    {
        if (text == entry.name)
        {
            mode = entry.mode;
            return true;
        }
    }
    char* end = nullptr;
    long number = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end)
        return false;
    // Numbers outside the enumeration are passed on as they are: the dump decides what they write.
    mode = (DumpMode)number;
    return true;
}

}

int RunDumpAPI(const RunnerOptions& options)
{
    DumpMode mode;
    if (!ParseDumpMode(options.dumpMode, mode))
    {
        fprintf(stderr, "script_runner: --dump-api takes DOXYGEN, C_HEADER or a number, not '%s'\n",
                options.dumpMode.c_str());
        return 2;
    }

    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    Log* log = new Log(context.Get());
    context->RegisterSubsystem(log);
    log->SetTimeStamp(false);
    log->SetQuiet(true);
    FileSystem* fileSystem = new FileSystem(context.Get());
    context->RegisterSubsystem(fileSystem);
    for (const std::string& path : options.allowedPaths)
        fileSystem->RegisterPath(path.c_str());
    RegisterSceneLibrary(context.Get());
    Script* script = new Script(context.Get());
    context->RegisterSubsystem(script);
    if (!script->GetScriptEngine())
        return 1;
    if (extraRegistrations)
        extraRegistrations(context.Get(), script->GetScriptEngine());

    // Raw text reaches the console only when the log is not quiet; below error level nothing is printed then.
    log->SetLevel(LOG_ERROR);
    log->SetQuiet(false);
    script->DumpAPI(mode, options.sourceTree.c_str());
    fflush(stdout);
    return 0;
}

}
