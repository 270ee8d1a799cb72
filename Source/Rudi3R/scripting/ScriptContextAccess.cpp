/*
 * Answers on whose behalf a script runs by following user-data pointers from the context active on
 * the calling thread. One path goes through the engine to its Script and engine context, the other
 * through the object at the top of the stack to its instance, node and scene. Each step passes a
 * null on.
 */
#include "Rudi3R/scripting/ScriptContextAccess.h"

#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

/// The object whose method runs at the top of the stack, or null.
asIScriptObject* TopThisObject(asIScriptContext* active)
{
    // Level 0 is the function now running; in a global function there is no object and this is
    // null.
    return active ? static_cast<asIScriptObject*>(active->GetThisPointer(0)) : nullptr;
}

}

Context* GetScriptContext()
{
    asIScriptContext* active = asGetActiveContext();
    if (!active)
        return nullptr;
    Script* script = static_cast<Script*>(active->GetEngine()->GetUserData());
    return script ? script->GetContext() : nullptr;
}

ScriptInstance* GetScriptContextInstance()
{
    asIScriptObject* object = TopThisObject(asGetActiveContext());
    return object ? static_cast<ScriptInstance*>(object->GetUserData(0)) : nullptr;
}

Node* GetScriptContextNode()
{
    ScriptInstance* instance = GetScriptContextInstance();
    return instance ? instance->GetNode() : nullptr;
}

Scene* GetScriptContextScene()
{
    ScriptInstance* instance = GetScriptContextInstance();
    // An instance without a node, or whose node is in no scene, also falls back to the default
    // scene.
    if (Scene* scene = instance && instance->GetNode() ? instance->GetNode()->GetScene() : nullptr)
        return scene;
    Context* context = GetScriptContext();
    Script* script = context ? context->GetSubsystem<Script>() : nullptr;
    return script ? script->GetDefaultScene() : nullptr;
}

ScriptEventListener* GetScriptContextEventListener()
{
    asIScriptContext* active = asGetActiveContext();
    if (!active)
        return nullptr;
    asIScriptObject* object = TopThisObject(active);
    // An object without an owning instance counts as part of its file.
    if (object && object->GetUserData(0))
        return GetScriptContextInstance();
    return GetScriptContextFile();
}

Object* GetScriptContextEventListenerObject()
{
    // Casting a null listener gives null, so no test is needed.
    return dynamic_cast<Object*>(GetScriptContextEventListener());
}

}
