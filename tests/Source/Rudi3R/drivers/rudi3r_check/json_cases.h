#pragma once

#include "engine_setup.h"

namespace Rudi3R
{
class ResourceCache;
}

/// Runs a "json-..." command of rudi3r_check; -1 when argv names none of them.
int JsonCases(int argc, char** argv);

/// Gives the engine a file system and a resource cache over the folder with the engine's resource types
/// registered, and keeps the log to warnings and errors; null when the folder cannot be added.
Rudi3R::ResourceCache* AddResourceCache(ToolEngine& engine, const Rudi3R::String& folder);
