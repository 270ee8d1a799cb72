#pragma once

// The script runtime's own script API: what scripts see of script objects, script files, script instances and the
// script subsystem.
//
// Thread: registered and called on the thread that owns the engine context, like every binding. The wrappers work on
// whatever the running script call reaches through the script context (its file, its instance); without one they do
// nothing. Names of script files that scripts supply are held to IsSafeScriptFileName before the resource cache sees
// them: a refused name is one ERROR line and no file.

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Scene/Node.h"

class asIScriptEngine;
class asIScriptObject;

namespace Rudi3R
{

class ScriptFile;
class ScriptInstance;

/// Registers the interface "ScriptObject" that every script class used by the engine implements. It comes before
/// every registration whose declarations name "ScriptObject@+".
void RegisterScriptInterfaceAPI(asIScriptEngine* engine);

/// Registers "ScriptFile" with the global scriptFile, the script-object methods of "Node" and "Scene",
/// "ScriptInstance" with the self-directed globals, and "DumpMode" and "Script" with the global script. It names
/// the scene API's types and runs after it.
void RegisterScriptAPI(asIScriptEngine* engine);
/// Whether the script types RegisterScriptAPI names are registered.
bool ScriptAPITypesRegistered(asIScriptEngine* engine);

/// The script object of a script instance on the node: the first of exact type "ScriptInstance" without an object
/// makes one of the class, else a new such component (create mode, automatic ID) does. Null for a null file, or
/// when the class gives no object (the component stays).
asIScriptObject* NodeCreateScriptObjectWithFile(ScriptFile* file, const String& className, CreateMode mode, Node* node);
/// As NodeCreateScriptObjectWithFile with the file of that name from the resource cache; null for a name that is
/// refused or that the cache cannot load.
asIScriptObject* NodeCreateScriptObject(const String& fileName, const String& className, CreateMode mode, Node* node);
/// The object of the first instance of exact type "ScriptInstance" that has one.
asIScriptObject* NodeGetScriptObject(Node* node);
/// The object of the first such instance whose class is, or derives from, className.
asIScriptObject* NodeGetNamedScriptObject(const String& className, Node* node);

}
