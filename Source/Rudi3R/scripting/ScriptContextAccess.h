#pragma once

// Whose behalf a script call runs on: found from the script context executing on the calling thread, through the
// user-data links the script subsystem sets (the engine's user data is the Script that made it). Bindings and the
// code they call use these; nothing here keeps state.
//
// Thread: the answers are those of the script call running on the calling thread (the engine thread runs them all).

namespace Rudi3R
{

class Context;

/// The engine context of the Script subsystem that owns the running script's engine. Null when no script runs on
/// this thread, or its engine belongs to no Script subsystem (a bare engine); factories then make no object.
Context* GetScriptContext();

}
