#pragma once

// Whose behalf a script call runs on: found from the script context executing on the calling thread, through the
// user-data links the script layer sets (the engine's user data is the Script that made it, a script object's is
// the ScriptInstance that owns it, a module's is its ScriptFile). Only the top of the call stack counts: a global
// function that an instance's method calls runs on behalf of the file. Bindings and the code they call use these;
// nothing here keeps state, and with no script running every answer is null.
//
// Thread: the answers are those of the script call running on the calling thread (the engine thread runs them all).

namespace Rudi3R
{

class Context;
class Node;
class Object;
class Scene;
class ScriptEventListener;
class ScriptInstance;

/// The engine context of the Script subsystem that owns the running script's engine. Null when no script runs on
/// this thread, or its engine belongs to no Script subsystem (a bare engine); factories then make no object.
Context* GetScriptContext();
/// The instance whose object's method runs at the top of the stack; null in a global function or for an object no
/// instance owns.
ScriptInstance* GetScriptContextInstance();
/// That instance's node, or null.
Node* GetScriptContextNode();
/// That instance's scene, else the Script subsystem's default scene (null with no script running).
Scene* GetScriptContextScene();
/// The instance as above, else the file whose function runs; null with no script running.
ScriptEventListener* GetScriptContextEventListener();
/// The same listener as an engine object (the sender of events scripts send), or null.
Object* GetScriptContextEventListenerObject();

}
