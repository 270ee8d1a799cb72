#pragma once

// The start of the 3D engine for script benchmarks without a graphics device: a context with a log that shows
// errors only (quietly), a file system, a resource cache over a new folder under /tmp holding one script file, the
// scene and graphics libraries and the Script subsystem. Resources the script names are the caller's to add
// (AddManualResource) before LoadScript. The folder goes with the start. Exits the program when a step fails (a
// benchmark has nothing to measure then).

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench_pairs
{

struct ScriptStart
{
    /// Starts the engine, with the script file's text written as NAME into the new folder.
    ScriptStart(const char* name, const std::string& text) : name_(name)
    {
        using namespace Rudi3R;
        Thread::SetMainThread();
        char pattern[] = "/tmp/rudi3r_script_bench_XXXXXX";
        if (!mkdtemp(pattern))
            exit(1);
        dir_ = pattern;
        std::ofstream(dir_ + "/" + name) << text;
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetLevel(LOG_ERROR);
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        cache_ = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache_);
        if (!cache_->AddResourceDir(dir_.c_str(), 0))
            exit(1);
        RegisterSceneLibrary(context_.Get());
        RegisterGraphicsLibrary(context_.Get());
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
    }
    ~ScriptStart()
    {
        context_.Reset();
        std::system(("rm -rf " + dir_).c_str());
    }

    /// The script file, compiled (after the caller's own registrations on the script engine).
    Rudi3R::ScriptFile* LoadScript()
    {
        Rudi3R::ScriptFile* file = cache_->GetResource<Rudi3R::ScriptFile>(name_.c_str());
        if (!file)
        {
            fprintf(stderr, "%s does not compile\n", name_.c_str());
            exit(1);
        }
        return file;
    }

    std::string name_;
    std::string dir_;
    Rudi3R::SharedPtr<Rudi3R::Context> context_;
    Rudi3R::ResourceCache* cache_;
    Rudi3R::Script* script_;
};

}
