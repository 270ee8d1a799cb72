#pragma once

// The I/O part of the script interface: the log and its print functions, the stream interfaces "Serializer" and
// "Deserializer" with the typed writes and reads every stream type carries, "File", "NamedPipe", the in-memory
// stream "VectorBuffer" (a value type), whole-buffer LZ4 compression, the file system with its path functions, and
// resource packages with their entry lists.
//
// Every path a script names goes through the file system's script check (FileSystem::CheckScriptAccess) before the
// engine sees it: while the host has registered folders, reads stay inside them and changes (writing or creating
// files, copies, renames, deletes, new folders, log files) inside the scripts' scratch folder; named pipes are
// refused altogether, as they reach outside every folder. A refusal logs one error line and gives the declaration's
// failure value (false, a file that is not open, an empty list).
//
// Script-visible errors: "Index out of bounds" for a buffer index at or past its size; everything else is the
// engine's own logged failure. "Serializer" and "Deserializer" handles are borrowed from the engine (their
// reference counting does nothing); the other types share the engine objects' own counts.
//
// Thread: registration and every binding run on the thread of the script engine.

#include "Rudi3R/IO/FileSystem.h"

class asIScriptEngine;

namespace Rudi3R
{

class String;

/// Log, serialization (file modes, scan flags, the streams, files, pipes, buffers, the variant's buffer and
/// compression), the file system, packages: in this order, each naming only types registered before it.
void RegisterIOAPI(asIScriptEngine* engine);

void RegisterLog(asIScriptEngine* engine);
void RegisterSerialization(asIScriptEngine* engine);
void RegisterFileSystem(asIScriptEngine* engine);
void RegisterPackageFile(asIScriptEngine* engine);

/// The running script's file-system check for the path (true when the script's context has no file system); a
/// refusal has been logged. For bindings of every script API that take a path.
bool ScriptMayAccess(const String& pathName, ScriptAccess access);
/// Named pipes lead outside every folder: refused, with an error line naming the pipe, while scripts are held to
/// registered folders.
bool ScriptMayUseNamedPipe(const String& pipeName);

}
