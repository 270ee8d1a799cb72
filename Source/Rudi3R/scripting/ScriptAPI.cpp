/*
 * Binds script files, script instances and the script subsystem to AngelScript. Tables pair script
 * declarations with function pointers, the Register functions walk them, and small wrappers stand
 * where a script's arguments or its object need translating. Wrappers bound as methods receive
 * their object as the last argument, while the global ones find the running call's instance or
 * file through the script context. File names supplied by scripts are checked before a script file
 * or the resource cache gets them. Order matters: the ScriptObject interface and the types in
 * SCRIPT_API_TYPES must exist before RegisterScriptAPI runs.
 */
#include "Rudi3R/scripting/ScriptAPI.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// One wording for both ways of refusing: the log line of AcceptScriptFileName and the script
// exception of ConstructNamedObject.
String RefusedScriptFileName(const String& name)
{
    return "Script file name " + name + " refused: scripts name files inside the resource folders only (no "
           "absolute name, \"..\" or backslash)";
}

/// Whether a file name a script supplies may reach the resource cache; a refusal is logged.
bool AcceptScriptFileName(const String& name)
{
    if (IsSafeScriptFileName(name))
        return true;
    Log::Write(LOG_ERROR, RefusedScriptFileName(name));
    return false;
}

}

/// A script names the new file: the name is refused before anything can look it up. A factory cannot give a
/// script "no object", so the refusal is the script's exception (logged once, as every exception is).
template <> ScriptFile* ConstructNamedObject<ScriptFile>(const String& name)
{
    if (!IsSafeScriptFileName(name))
    {
        // The active context is null when no script is running on this thread. A call from plain
        // C++ then just gets null, with no exception raised.
        if (asIScriptContext* context = asGetActiveContext())
            context->SetException(RefusedScriptFileName(name).CString());
        return nullptr;
    }
    ScriptFile* file = ConstructObject<ScriptFile>();
    if (file)
        file->SetName(name);
    return file;
}

namespace
{

/// The types the step's declarations name that earlier steps register.
const char* const SCRIPT_API_TYPES[] = {"RefCounted", "Object",        "Resource", "File",      "VectorBuffer",
                                          "Serializable", "Animatable",  "Component", "Node",     "Scene",
                                          "CreateMode",   "DebugRenderer", "Variant",  "ScriptObject"};

// Converts the script's array for the Execute and DelayedExecute wrappers. params is null when a
// script leaves the argument out, since the declarations default it to null. The declarations take
// it as an auto handle (@+), so the library drops the call's reference and nothing is released
// here.
VariantVector ScriptParameters(CScriptArray* params)
{
    VariantVector parameters;
    ArrayToVariantVector(params, parameters);
    return parameters;
}

// The object comes last because the row registers this with asCALL_CDECL_OBJLAST. asFUNCTION does
// not check the signature against the declaration, so a changed parameter order would compile and
// then read the wrong arguments.
bool ScriptFileExecute(const String& declaration, CScriptArray* params, ScriptFile* file)
{
    return file->Execute(declaration, ScriptParameters(params), true);
}

// The parameters are converted when the script schedules the call, not when the call falls due, so
// the script's array itself is not held until then.
void ScriptFileDelayedExecute(float delay, bool repeat, const String& declaration, CScriptArray* params,
                              ScriptFile* file)
{
    file->DelayedExecute(delay, repeat, declaration, ScriptParameters(params));
}

// Compares the type for equality, so a component of a class derived from ScriptInstance does not
// match, and null gives false. The node functions below rely on this check before their
// static_cast.
bool IsExactScriptInstance(const Component* component)
{
    return component && component->GetType() == ScriptInstance::GetTypeStatic();
}

bool ScriptInstanceExecute(const String& declaration, CScriptArray* params, ScriptInstance* instance)
{
    return instance->Execute(declaration, ScriptParameters(params), CALL_FROM_SCRIPT);
}

void ScriptInstanceDelayedExecute(float delay, bool repeat, const String& declaration, CScriptArray* params,
                                  ScriptInstance* instance)
{
    instance->DelayedExecute(delay, repeat, declaration, ScriptParameters(params));
}

// Returns a plain pointer because the declaration's auto handle makes the library add the script's
// reference itself; adding one here would leak it.
ScriptInstance* GetSelf()
{
    return GetScriptContextInstance();
}

void SelfMarkNetworkUpdate()
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->MarkNetworkUpdate();
}

// The instance is tried first, so code running for a script object schedules on that object's
// instance. Code running with only a file schedules on the file, and with neither the request is
// dropped.
void SelfDelayedExecute(float delay, bool repeat, const String& declaration, CScriptArray* params)
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->DelayedExecute(delay, repeat, declaration, ScriptParameters(params));
    else if (ScriptFile* file = GetScriptContextFile())
        file->DelayedExecute(delay, repeat, declaration, ScriptParameters(params));
}

// Picks its target in the same order as SelfDelayedExecute, so a call is cleared on the same
// instance or file that scheduled it. Change the two together.
void SelfClearDelayedExecute(const String& declaration)
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->ClearDelayedExecute(declaration);
    else if (ScriptFile* file = GetScriptContextFile())
        file->ClearDelayedExecute(declaration);
}

// Has no fallback to the script file, unlike the delayed calls: without an instance nothing is
// removed.
void SelfRemove()
{
    // The instance's running method keeps it (and its object) until it returns.
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->Remove();
}

Script* GetScript()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<Script>() : nullptr;
}

// One method to register. The calling convention must fit the function pointer: asCALL_THISCALL
// for a member taken with asMETHOD, asCALL_CDECL_OBJLAST for a free wrapper whose last parameter
// is the object.
struct ScriptMethodRow
{
    const char* declaration_;
    asSFuncPtr function_;
    asDWORD callConv_;
};

/// The script-object methods of a node, the same on "Node" and "Scene".
const ScriptMethodRow NODE_METHODS[] = {
    {"ScriptObject@+ CreateScriptObject(ScriptFile@+, const String&in, CreateMode mode = REPLICATED)",
     asFUNCTION(NodeCreateScriptObjectWithFile), asCALL_CDECL_OBJLAST},
    {"ScriptObject@+ CreateScriptObject(const String&in, const String&in, CreateMode mode = REPLICATED)",
     asFUNCTION(NodeCreateScriptObject), asCALL_CDECL_OBJLAST},
    {"ScriptObject@+ GetScriptObject() const", asFUNCTION(NodeGetScriptObject), asCALL_CDECL_OBJLAST},
    {"ScriptObject@+ GetScriptObject(const String&in) const", asFUNCTION(NodeGetNamedScriptObject),
     asCALL_CDECL_OBJLAST},
    {"ScriptObject@+ get_scriptObject() const", asFUNCTION(NodeGetScriptObject), asCALL_CDECL_OBJLAST},
};

// Only the rows that take a script array go through wrappers; the others bind the member functions
// directly.
const ScriptMethodRow SCRIPT_FILE_METHODS[] = {
    {"bool Execute(const String&in, const Array<Variant>@+ params = null)", asFUNCTION(ScriptFileExecute),
     asCALL_CDECL_OBJLAST},
    {"void DelayedExecute(float, bool, const String&in, const Array<Variant>@+ params = null)",
     asFUNCTION(ScriptFileDelayedExecute), asCALL_CDECL_OBJLAST},
    {"void ClearDelayedExecute(const String&in declaration = String())",
     asMETHOD(ScriptFile, ClearDelayedExecute), asCALL_THISCALL},
    {"bool get_compiled() const", asMETHOD(ScriptFile, IsCompiled), asCALL_THISCALL},
};

// CreateObject is bound with asMETHODPR, which spells out the parameter list to select that exact
// signature.
const ScriptMethodRow SCRIPT_INSTANCE_METHODS[] = {
    {"bool CreateObject(ScriptFile@+, const String&in)",
     asMETHODPR(ScriptInstance, CreateObject, (ScriptFile*, const String&), bool), asCALL_THISCALL},
    {"bool Execute(const String&in, const Array<Variant>@+ params = null)", asFUNCTION(ScriptInstanceExecute),
     asCALL_CDECL_OBJLAST},
    {"void DelayedExecute(float, bool, const String&in, const Array<Variant>@+ params = null)",
     asFUNCTION(ScriptInstanceDelayedExecute), asCALL_CDECL_OBJLAST},
    {"void ClearDelayedExecute(const String&in declaration = String())",
     asMETHOD(ScriptInstance, ClearDelayedExecute), asCALL_THISCALL},
    {"bool IsA(const String&in declaration) const", asMETHOD(ScriptInstance, IsA), asCALL_THISCALL},
    {"bool HasMethod(const String&in declaration) const", asMETHOD(ScriptInstance, HasMethod), asCALL_THISCALL},
    {"void set_scriptFile(ScriptFile@+)", asMETHOD(ScriptInstance, SetScriptFile), asCALL_THISCALL},
    {"ScriptFile@+ get_scriptFile() const", asMETHOD(ScriptInstance, GetScriptFile), asCALL_THISCALL},
    {"ScriptObject@+ get_scriptObject() const", asMETHOD(ScriptInstance, GetScriptObject), asCALL_THISCALL},
    {"void set_className(const String&in)", asMETHOD(ScriptInstance, SetClassName), asCALL_THISCALL},
    {"const String& get_className() const", asMETHOD(ScriptInstance, GetClassName), asCALL_THISCALL},
};

// The defaults of DumpAPI are written out in its declaration because the library cannot see C++
// default arguments. They need the DumpMode enumeration registered first.
const ScriptMethodRow SCRIPT_METHODS[] = {
    {"bool Execute(const String&in)", asMETHOD(Script, Execute), asCALL_THISCALL},
    {"void DumpAPI(DumpMode mode = DOXYGEN, const String&in sourceTree = String())", asMETHOD(Script, DumpAPI),
     asCALL_THISCALL},
    {"void set_defaultScriptFile(ScriptFile@+)", asMETHOD(Script, SetDefaultScriptFile), asCALL_THISCALL},
    {"ScriptFile@+ get_defaultScriptFile() const", asMETHOD(Script, GetDefaultScriptFile), asCALL_THISCALL},
    {"void set_defaultScene(Scene@+)", asMETHOD(Script, SetDefaultScene), asCALL_THISCALL},
    {"Scene@+ get_defaultScene() const", asMETHOD(Script, GetDefaultScene), asCALL_THISCALL},
    {"void set_executeConsoleCommands(bool)", asMETHOD(Script, SetExecuteConsoleCommands), asCALL_THISCALL},
    {"bool get_executeConsoleCommands() const", asMETHOD(Script, GetExecuteConsoleCommands), asCALL_THISCALL},
};

// Carries no calling convention, unlike ScriptMethodRow, because RegisterScriptInstance registers
// each of these rows with asCALL_CDECL.
struct ScriptGlobalRow
{
    const char* declaration_;
    asSFuncPtr function_;
};

const ScriptGlobalRow SELF_GLOBALS[] = {
    {"ScriptInstance@+ get_self()", asFUNCTION(GetSelf)},
    {"void MarkNetworkUpdate()", asFUNCTION(SelfMarkNetworkUpdate)},
    {"void DelayedExecute(float, bool, const String&in, const Array<Variant>@+ params = null)",
     asFUNCTION(SelfDelayedExecute)},
    {"void ClearDelayedExecute(const String&in declaration = String())", asFUNCTION(SelfClearDelayedExecute)},
    {"void Remove()", asFUNCTION(SelfRemove)},
};

// The row count N is deduced from the table, so a new row needs no other change. The class must
// already be registered, and rows are registered in table order.
template <size_t N> void RegisterScriptMethods(asIScriptEngine* engine, const char* className, const ScriptMethodRow (&rows)[N])
{
    for (const ScriptMethodRow& row : rows)
        engine->RegisterObjectMethod(className, row.declaration_, row.function_, row.callConv_);
}

void RegisterScriptFile(asIScriptEngine* engine)
{
    RegisterResource<ScriptFile>(engine, "ScriptFile");
    RegisterScriptMethods(engine, "ScriptFile", SCRIPT_FILE_METHODS);
    engine->RegisterGlobalFunction("ScriptFile@+ get_scriptFile()", asFUNCTION(GetScriptContextFile), asCALL_CDECL);
}

void RegisterScriptInstance(asIScriptEngine* engine)
{
    RegisterScriptMethods(engine, "Node", NODE_METHODS);
    // The same table is registered again because AngelScript does not pass methods from one
    // application-registered type to another, even where the C++ class derives from it.
    RegisterScriptMethods(engine, "Scene", NODE_METHODS);
    // The component type comes before its methods and before SELF_GLOBALS, whose get_self names
    // ScriptInstance. NODE_METHODS does not name it and can go first.
    RegisterComponent<ScriptInstance>(engine, "ScriptInstance", true, true);
    RegisterScriptMethods(engine, "ScriptInstance", SCRIPT_INSTANCE_METHODS);
    for (const ScriptGlobalRow& row : SELF_GLOBALS)
        engine->RegisterGlobalFunction(row.declaration_, row.function_, asCALL_CDECL);
}

void RegisterScript(asIScriptEngine* engine)
{
    // The enumeration precedes SCRIPT_METHODS, where DumpAPI names both the type and its value
    // DOXYGEN. The values come from the C++ enumeration, so the two cannot drift apart.
    engine->RegisterEnum("DumpMode");
    engine->RegisterEnumValue("DumpMode", "DOXYGEN", DOXYGEN);
    engine->RegisterEnumValue("DumpMode", "C_HEADER", C_HEADER);
    RegisterObject<Script>(engine, "Script");
    RegisterScriptMethods(engine, "Script", SCRIPT_METHODS);
    engine->RegisterGlobalFunction("Script@+ get_script()", asFUNCTION(GetScript), asCALL_CDECL);
}

}

void RegisterScriptInterfaceAPI(asIScriptEngine* engine)
{
    // The interface is registered without methods, so a script class can implement it merely by
    // naming it. A negative result is an error code.
    int result = engine->RegisterInterface("ScriptObject");
    // The engine reports only some refusals itself; this one goes through the message callback so that the
    // registration's error count sees it.
    if (result < 0)
        engine->WriteMessage("ScriptObject", 0, 0, asMSGTYPE_ERROR,
                             ToString("Could not register the interface ScriptObject (code %d)", result).CString());
}

// Stops at the first missing name. When a declaration in the tables starts using another type from
// an earlier step, add it to SCRIPT_API_TYPES; ScriptFile is absent there because this step
// registers it itself.
bool ScriptAPITypesRegistered(asIScriptEngine* engine)
{
    for (const char* name : SCRIPT_API_TYPES)
    {
        if (!engine->GetTypeInfoByName(name))
            return false;
    }
    return true;
}

// ScriptFile goes first because the node, instance and subsystem declarations all name it.
void RegisterScriptAPI(asIScriptEngine* engine)
{
    RegisterScriptFile(engine);
    RegisterScriptInstance(engine);
    RegisterScript(engine);
}

// Reuses an idle instance before adding a component. With instance A holding an object and
// instance B empty, B makes the object. If B fails, the result is null and the search ends there,
// without trying later instances or adding a component.
asIScriptObject* NodeCreateScriptObjectWithFile(ScriptFile* file, const String& className, CreateMode mode, Node* node)
{
    // Tested before the loop, so a null file leaves the node without a new component.
    if (!file)
        return nullptr;
    for (const SharedPtr<Component>& component : node->GetComponents())
    {
        if (!IsExactScriptInstance(component))
            continue;
        ScriptInstance* instance = static_cast<ScriptInstance*>(component.Get());
        if (!instance->GetScriptObject())
        {
            instance->CreateObject(file, className);
            return instance->GetScriptObject();
        }
    }
    // Reached only when each exact ScriptInstance on the node already has an object, or when there
    // is none.
    ScriptInstance* instance = static_cast<ScriptInstance*>(node->CreateComponent(ScriptInstance::GetTypeStatic(), mode));
    if (!instance)
        return nullptr;
    instance->CreateObject(file, className);
    return instance->GetScriptObject();
}

asIScriptObject* NodeCreateScriptObject(const String& fileName, const String& className, CreateMode mode, Node* node)
{
    if (!AcceptScriptFileName(fileName))
        return nullptr;
    Context* context = GetScriptContext();
    ResourceCache* cache = context ? context->GetSubsystem<ResourceCache>() : nullptr;
    // A missing context, cache or resource ends in a null file, which
    // NodeCreateScriptObjectWithFile answers with null.
    ScriptFile* file = cache ? cache->GetResource<ScriptFile>(fileName) : nullptr;
    return NodeCreateScriptObjectWithFile(file, className, mode, node);
}

// Passes over instances that have no object yet, so an empty first instance does not hide the
// object of a second.
asIScriptObject* NodeGetScriptObject(Node* node)
{
    for (const SharedPtr<Component>& component : node->GetComponents())
    {
        if (!IsExactScriptInstance(component))
            continue;
        if (asIScriptObject* object = static_cast<ScriptInstance*>(component.Get())->GetScriptObject())
            return object;
    }
    return nullptr;
}

// Component order decides between several matches. If the node holds an Enemy and then a Boss
// derived from Enemy, asking for "Enemy" gives the first object and asking for "Boss" gives the
// second.
asIScriptObject* NodeGetNamedScriptObject(const String& className, Node* node)
{
    for (const SharedPtr<Component>& component : node->GetComponents())
    {
        if (!IsExactScriptInstance(component))
            continue;
        ScriptInstance* instance = static_cast<ScriptInstance*>(component.Get());
        // The object is tested first, so IsA is asked only of instances that have one and a match
        // is not returned as null.
        if (instance->GetScriptObject() && instance->IsA(className))
            return instance->GetScriptObject();
    }
    return nullptr;
}

}
