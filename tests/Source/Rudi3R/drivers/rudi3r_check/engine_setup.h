#pragma once

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"

/// The engine objects a command works with: a context with its log (console lines without time stamps) and,
/// when asked, a file system with debug lines on.
struct ToolEngine
{
    explicit ToolEngine(bool withFileSystem = false)
    {
        context = new Rudi3R::Context();
        log = new Rudi3R::Log(context.Get());
        context->RegisterSubsystem(log);
        log->SetTimeStamp(false);
        if (withFileSystem)
        {
            log->SetLevel(Rudi3R::LOG_DEBUG);
            fileSystem = new Rudi3R::FileSystem(context.Get());
            context->RegisterSubsystem(fileSystem);
        }
    }

    Rudi3R::SharedPtr<Rudi3R::Context> context;
    Rudi3R::Log* log = nullptr;
    Rudi3R::FileSystem* fileSystem = nullptr;
};
