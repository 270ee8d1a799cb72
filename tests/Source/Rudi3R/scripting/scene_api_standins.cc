/*
 * Gives the script engine small substitutes for the types the scene API's declarations name, then
 * registers the scene API on top of them. The exported function forwards to a check of the script
 * subsystem's registration steps, which ends the work early if the scene step has already left its
 * pending state. Otherwise each type is looked up by name just before it would be registered, so a
 * real registration wins over its substitute. The native functions behind the substitutes take
 * their context from the running script rather than from a stored pointer.
 */
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/SceneAPI.h"
#include "Rudi3R/scripting/Script.h"

#include "scene_api_standins.h"

using namespace Rudi3R;

namespace
{

// Serves as the script factory of File. The "@+" in its declaration makes the engine take the
// script's reference on the returned pointer, so nothing is added here; without a script context
// the script gets a null handle.
File* OpenFile(const String& name, FileMode mode)
{
    Context* context = GetScriptContext();
    // The script engine hands strings over at 4-byte alignment; the file code is built with alignment checks.
    String aligned(name);
    return context ? new File(context, aligned, mode) : nullptr;
}

void CloseFile(File* file)
{
    file->Close();
}

ResourceCache* GetCache()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<ResourceCache>() : nullptr;
}

// Registered with asCALL_CDECL_OBJLAST, so the cache the script calls on arrives as the last
// argument. The type is given by name, such as "XMLFile", and hashed for the lookup.
Resource* GetExistingResource(const String& type, const String& name, ResourceCache* cache)
{
    String aligned(name);
    return cache->GetExistingResource(StringHash(type), aligned);
}

bool Missing(asIScriptEngine* engine, const char* name)
{
    return !engine->GetTypeInfoByName(name);
}

void RegisterStandIns(asIScriptEngine* engine)
{
    if (Missing(engine, "AttributeInfo"))
    {
        engine->RegisterObjectType("AttributeInfo", 0, asOBJ_REF | asOBJ_NOCOUNT);
        engine->RegisterObjectProperty("AttributeInfo", "String name", asOFFSET(AttributeInfo, name_));
        engine->RegisterObjectProperty("AttributeInfo", "uint mode", asOFFSET(AttributeInfo, mode_));
    }
    if (Missing(engine, "Object"))
        RegisterObject<Object>(engine, "Object");
    if (Missing(engine, "File"))
    {
        // The enumeration goes in before the factory, whose declaration names FileMode and its
        // FILE_READ default.
        engine->RegisterEnum("FileMode");
        engine->RegisterEnumValue("FileMode", "FILE_READ", FILE_READ);
        engine->RegisterEnumValue("FileMode", "FILE_WRITE", FILE_WRITE);
        RegisterObject<File>(engine, "File");
        engine->RegisterObjectBehaviour("File", asBEHAVE_FACTORY, "File@+ f(const String&in, FileMode mode = FILE_READ)",
                                        asFUNCTION(OpenFile), asCALL_CDECL);
        engine->RegisterObjectMethod("File", "void Close()", asFUNCTION(CloseFile), asCALL_CDECL_OBJLAST);
    }
    if (Missing(engine, "PackageFile"))
        RegisterObject<PackageFile>(engine, "PackageFile");
    // These only need to exist as names in declarations, so they get no members, and asOBJ_NOCOUNT
    // spares them the reference counting behaviours.
    for (const char* name : {"VectorBuffer", "XMLElement", "JSONValue"})
    {
        if (Missing(engine, name))
            engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT);
    }
    if (Missing(engine, "Resource"))
        RegisterResource<Resource>(engine, "Resource");
    if (Missing(engine, "XMLFile"))
        RegisterResource<XMLFile>(engine, "XMLFile");
    if (Missing(engine, "JSONFile"))
        RegisterResource<JSONFile>(engine, "JSONFile");
    if (Missing(engine, "ResourceCache"))
    {
        RegisterObject<ResourceCache>(engine, "ResourceCache");
        engine->RegisterObjectMethod("ResourceCache", "Resource@+ GetExistingResource(const String&in, const String&in)",
                                     asFUNCTION(GetExistingResource), asCALL_CDECL_OBJLAST);
        engine->RegisterGlobalFunction("ResourceCache@+ get_cache()", asFUNCTION(GetCache), asCALL_CDECL);
    }
}

void RegisterSceneTestbed(Context* context, asIScriptEngine* engine)
{
    Script* script = context->GetSubsystem<Script>();
    for (unsigned i = 0; i < Script::NUM_REGISTRATION_STEPS; ++i)
    {
        const ScriptRegistrationStep& step = script->GetRegistrationSteps()[i];
        // Done or failed, a step that is no longer pending has been at the engine already, and
        // registering the same names again would give errors. A pending step, or none of this
        // name, falls through to the substitutes.
        if (String(step.name_) == "RegisterSceneAPI" && step.state_ != SCRIPT_STEP_PENDING)
            return;
    }
    // The order matters: the engine rejects a declaration that names an unknown type.
    RegisterStandIns(engine);
    RegisterSceneAPI(engine);
}

}

void Rudi3R::RegisterSceneAPIOverStandIns(Context* context, asIScriptEngine* engine)
{
    RegisterSceneTestbed(context, engine);
}
