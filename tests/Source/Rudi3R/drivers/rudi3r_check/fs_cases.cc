// The 3D engine's file system and resource base, driven from the command line for the oracle scripts.
//
//   rudi3r_check scandir PATH FILTER FLAGS [recursive]   the scan's names, one a line; FLAGS: files,dirs,hidden
//   rudi3r_check mkdir PATH                               CreateDir with its debug lines; exit 0 on success
//   rudi3r_check syscmd COMMAND [REGISTER]                SystemCommand (and the console event) with a folder
//                                                         registered or not; prints the return value
//   rudi3r_check checkaccess REGISTER PATH...             "allow" or "deny" per path, then whether a file
//                                                         could be created there through File
//   rudi3r_check resource-load-demo                       loads through a resource whose BeginLoad fails and one
//                                                         whose BeginLoad succeeds; saves a texture stand-in
#include "fs_cases.h"
#include "engine_setup.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Resource.h"

#include <cstdio>
#include <string>

using namespace Rudi3R;

namespace
{

// Every command here runs with a file system.
struct FileSystemEngine : ToolEngine
{
    FileSystemEngine() : ToolEngine(true) {}
};

int ScanDirCommand(const char* path, const char* filter, const std::string& flagText, bool recursive)
{
    FileSystemEngine engine;
    unsigned flags = 0;
    if (flagText.find("files") != std::string::npos)
        flags |= SCAN_FILES;
    if (flagText.find("dirs") != std::string::npos)
        flags |= SCAN_DIRS;
    if (flagText.find("hidden") != std::string::npos)
        flags |= SCAN_HIDDEN;
    Vector<String> result;
    engine.fileSystem->ScanDir(result, path, filter, flags, recursive);
    for (const String& name : result)
        printf("%s\n", name.CString());
    return 0;
}

int MkDir(const char* path)
{
    FileSystemEngine engine;
    return engine.fileSystem->CreateDir(path) ? 0 : 1;
}

int SysCmd(const char* command, const char* registerPath)
{
    FileSystemEngine engine;
    if (registerPath)
        engine.fileSystem->RegisterPath(registerPath);
    int result = engine.fileSystem->SystemCommand(command);
    Vector<String> arguments;
    arguments.Push(command);
    int runResult = engine.fileSystem->SystemRun("/bin/sh", arguments);
    unsigned asyncResult = engine.fileSystem->SystemCommandAsync(command);
    unsigned asyncRunResult = engine.fileSystem->SystemRunAsync("/bin/sh", arguments);
    VariantMap& eventData = engine.fileSystem->GetEventDataMap();
    eventData[ConsoleCommand::P_COMMAND] = String(command);
    eventData[ConsoleCommand::P_ID] = String("FileSystem");
    engine.fileSystem->SendEvent(E_CONSOLECOMMAND, eventData);
    printf("%d %d %u %u\n", result, runResult, asyncResult, asyncRunResult);
    return 0;
}

int CheckAccessCommand(int argc, char** argv)
{
    FileSystemEngine engine;
    engine.fileSystem->RegisterPath(argv[2]);
    for (int i = 3; i < argc; ++i)
    {
        bool allowed = engine.fileSystem->CheckAccess(argv[i]);
        SharedPtr<File> file(new File(engine.context.Get()));
        bool created = file->Open(String(argv[i]) + "/probe.txt", FILE_WRITE);
        printf("%s %s\n", allowed ? "allow" : "deny", created ? "created" : "refused");
    }
    return 0;
}

// Counts the phases it went through; BeginLoad succeeds when the stream starts with 'y'.
class DemoResource : public Resource
{
    RUDI3R_OBJECT(DemoResource, Resource)
public:
    explicit DemoResource(Context* context) : Resource(context) {}
    bool BeginLoad(Deserializer& source) override
    {
        ++begins_;
        state_ = GetAsyncLoadState();
        return source.ReadUByte() == 'y';
    }
    bool EndLoad() override
    {
        ++ends_;
        return true;
    }
    int begins_ = 0;
    int ends_ = 0;
    AsyncLoadState state_ = ASYNC_FAIL;
};

// The graphics texture type, standing in here: it has no saving of its own.
class Texture2D : public Resource
{
    RUDI3R_OBJECT(Texture2D, Resource)
public:
    explicit Texture2D(Context* context) : Resource(context) {}
};

int ResourceLoadDemo()
{
    FileSystemEngine engine;
    const char* inputs[] = {"n", "y"};
    for (const char* input : inputs)
    {
        SharedPtr<DemoResource> resource(new DemoResource(engine.context.Get()));
        MemoryBuffer source((const void*)input, 1u);
        bool loaded = resource->Load(source);
        printf("input %s loaded %d begin %d end %d state %d/%d\n", input, loaded ? 1 : 0, resource->begins_,
               resource->ends_, (int)resource->state_, (int)resource->GetAsyncLoadState());
    }
    SharedPtr<Texture2D> texture(new Texture2D(engine.context.Get()));
    VectorBuffer dest;
    printf("save %d size %u\n", texture->Save(dest) ? 1 : 0, dest.GetSize());
    return 0;
}

}

int FileSystemCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "scandir" && (argc == 5 || argc == 6))
        return ScanDirCommand(argv[2], argv[3], argv[4], argc == 6 && std::string(argv[5]) == "recursive");
    if (command == "mkdir" && argc == 3)
        return MkDir(argv[2]);
    if (command == "syscmd" && (argc == 3 || argc == 4))
        return SysCmd(argv[2], argc == 4 ? argv[3] : nullptr);
    if (command == "checkaccess" && argc >= 4)
        return CheckAccessCommand(argc, argv);
    if (command == "resource-load-demo" && argc == 2)
        return ResourceLoadDemo();
    return -1;
}
