// The 3D engine's resource cache driven by a list of operations, for the oracle scripts.
//
//   rudi3r_check res [--dir PATH:PRIORITY]... [--pak PATH:PRIORITY]... [--packages-last] [--type TYPE]
//                    [--no-register] OPERATION...
//
// The folders (and the packages' folders) are registered with the file system unless --no-register; the log
// writes at DEBUG without time stamps (errors to standard error); timers run on a virtual clock that only "tick"
// moves. TYPE is TextFile (default), Shader or Texture2D: stand-ins that keep their text. Operations:
//   get:NAME[:OUT]    request NAME; prints "get NAME -> #N from ORIGIN" (N numbers distinct objects) or "-> null";
//                     OUT receives the loaded bytes
//   hold:NAME         request NAME and keep a reference to it; drop:NAME lets it go
//   tick:MS           advance the clock
//   budget:BYTES      the type's memory budget
//   reload:FILE       reload FILE and what depends on it
//   write:PATH=TEXT   replace a file's contents
//   exists:NAME       prints "exists NAME 0|1"
//   cached            prints the names cached for the type, in order, and their memory use
//   release-all / release-all-force / memory
#include "res_cases.h"

#include "engine_setup.h"
#include "stand_in_resources.h"

#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/PackageFile.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

uint64_t virtualMicroseconds = 0;
uint64_t VirtualClock()
{
    return virtualMicroseconds;
}

bool SplitLocation(const std::string& arg, std::string& path, unsigned& priority)
{
    size_t colon = arg.rfind(':');
    if (colon == std::string::npos)
        return false;
    path = arg.substr(0, colon);
    priority = (unsigned)strtoul(arg.c_str() + colon + 1, nullptr, 10);
    return true;
}

int ResourceOperations(int argc, char** argv)
{
    SetClockFunction(VirtualClock);
    ToolEngine engine(true);
    StandIn::RegisterStandInResources(engine.context.Get());
    ResourceCache* cache = new ResourceCache(engine.context.Get());
    engine.context->RegisterSubsystem(cache);

    std::vector<std::pair<std::string, unsigned>> dirs, paks;
    bool registerPaths = true;
    StringHash type("TextFile");
    int i = 2;
    for (; i < argc && std::string(argv[i]).compare(0, 2, "--") == 0; ++i)
    {
        std::string option = argv[i];
        std::string path;
        unsigned priority = 0;
        if ((option == "--dir" || option == "--pak") && i + 1 < argc && SplitLocation(argv[++i], path, priority))
            (option == "--dir" ? dirs : paks).push_back(std::make_pair(path, priority));
        else if (option == "--packages-last")
            cache->SetSearchPackagesFirst(false);
        else if (option == "--no-register")
            registerPaths = false;
        else if (option == "--type" && i + 1 < argc)
            type = StringHash(argv[++i]);
        else
        {
            fprintf(stderr, "bad option %s\n", option.c_str());
            return 2;
        }
    }
    if (registerPaths)
    {
        for (const auto& dir : dirs)
            engine.fileSystem->RegisterPath(dir.first.c_str());
        for (const auto& pak : paks)
        {
            String folder = GetPath(pak.first.c_str());
            engine.fileSystem->RegisterPath(folder.Empty() ? engine.fileSystem->GetCurrentDir() : folder);
        }
    }
    for (const auto& dir : dirs)
        cache->AddResourceDir(dir.first.c_str(), dir.second);
    for (const auto& pak : paks)
        cache->AddPackageFile(pak.first.c_str(), pak.second);

    std::map<const void*, int> ids;
    std::map<std::string, SharedPtr<Resource>> held;
    for (; i < argc; ++i)
    {
        std::string op = argv[i];
        size_t colon = op.find(':');
        std::string verb = op.substr(0, colon);
        std::string arg = colon == std::string::npos ? std::string() : op.substr(colon + 1);
        if (verb == "get" || verb == "hold")
        {
            std::string out;
            size_t outColon = arg.find(':');
            if (verb == "get" && outColon != std::string::npos)
            {
                out = arg.substr(outColon + 1);
                arg = arg.substr(0, outColon);
            }
            Resource* resource = cache->GetResource(type, arg.c_str());
            if (!resource)
            {
                printf("get %s -> null\n", arg.c_str());
                continue;
            }
            if (!ids.count(resource))
                ids[resource] = (int)ids.size() + 1;
            StandIn::TextFile* text = static_cast<StandIn::TextFile*>(resource);
            printf("get %s -> #%d from %s\n", arg.c_str(), ids[resource], text->origin_.c_str());
            if (!out.empty())
            {
                FILE* f = fopen(out.c_str(), "wb");
                fwrite(text->text_.data(), 1, text->text_.size(), f);
                fclose(f);
            }
            if (verb == "hold")
                held[arg] = resource;
        }
        else if (verb == "drop")
            held.erase(arg);
        else if (verb == "tick")
            virtualMicroseconds += strtoull(arg.c_str(), nullptr, 10) * 1000u;
        else if (verb == "budget")
            cache->SetMemoryBudget(type, strtoull(arg.c_str(), nullptr, 10));
        else if (verb == "reload")
            cache->ReloadResourceWithDependencies(arg.c_str());
        else if (verb == "write")
        {
            size_t eq = arg.find('=');
            FILE* f = fopen(arg.substr(0, eq).c_str(), "wb");
            if (!f)
                return 2;
            std::string text = arg.substr(eq + 1);
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        else if (verb == "exists")
            printf("exists %s %d\n", arg.c_str(), cache->Exists(arg.c_str()) ? 1 : 0);
        else if (verb == "cached")
        {
            PODVector<Resource*> resources;
            cache->GetResources(resources, type);
            printf("cached");
            for (Resource* resource : resources)
                printf(" %s", resource->GetName().CString());
            printf(" use %llu\n", cache->GetMemoryUse(type));
        }
        else if (verb == "release-all" || verb == "release-all-force")
            cache->ReleaseAllResources(verb == "release-all-force");
        else if (verb == "memory")
            printf("%s", cache->PrintMemoryUsage().CString());
        else
        {
            fprintf(stderr, "bad operation %s\n", op.c_str());
            return 2;
        }
        fflush(stdout);
    }
    held.clear();
    engine.context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}

}

int ResourceCases(int argc, char** argv)
{
    if (std::string(argv[1]) == "res")
        return ResourceOperations(argc, argv);
    return -1;
}
