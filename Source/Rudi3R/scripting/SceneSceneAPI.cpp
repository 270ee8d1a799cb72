// Scenes for scripts: "LoadMode", the ID ranges, "Scene" (the node member set and the scene's own loading,
// saving, instantiation, update and variable-name members), node.scene, the global scene and the category lists.
#include "Rudi3R/scripting/SceneAPI.h"

#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// Binds the scene class to the AngelScript engine through two tables and a set of small adapter
// functions. Each adapter takes the scene as its last parameter and forwards to one scene method,
// turning a null file into a failure result or a scene list into a script array. The member table
// pairs a script declaration with either an adapter or a scene method directly, and RegisterScene
// walks it once the types it names exist. Registration is order-dependent: the enum comes before
// the members that use it, and the Scene type before the functions that return it. The tables are
// constant and no state is kept between calls.
struct IdConstant
{
    const char* declaration;
    // An address rather than a number, because the engine reads a registered global property
    // through its pointer whenever a script uses it. The variable must therefore outlive the
    // engine.
    const unsigned* value;
};

const IdConstant ID_CONSTANTS[] = {
    {"const uint FIRST_REPLICATED_ID", &FIRST_REPLICATED_ID},
    {"const uint LAST_REPLICATED_ID", &LAST_REPLICATED_ID},
    {"const uint FIRST_LOCAL_ID", &FIRST_LOCAL_ID},
    {"const uint LAST_LOCAL_ID", &LAST_LOCAL_ID},
};

// A null handle gives false (loads and saves) or null (instantiation) and leaves the scene as it was. The file is
// handed on as the stream it is: File's stream sides are not its first base.

bool SceneLoadXML(File* file, Scene* scene)
{
    // The && tests the handle before the dereference, so a null file never reaches the scene. The
    // scene itself goes untested: AngelScript raises a script exception when a method is called on
    // a null handle, before the bound function runs.
    return file && scene->LoadXML(static_cast<Deserializer&>(*file));
}

// A buffer arrives by reference, which a script cannot make null, so the buffer variants have no
// test and return whatever the scene reports.
bool SceneLoadXMLVectorBuffer(VectorBuffer& buffer, Scene* scene)
{
    return scene->LoadXML(static_cast<Deserializer&>(buffer));
}

bool SceneSaveXML(File* file, const String& indentation, Scene* scene)
{
    // The indentation is always supplied here. Its default of one tab lives in the script
    // declaration, so a C++ caller of this function has to pass it explicitly.
    return file && scene->SaveXML(*file, indentation);
}

bool SceneSaveXMLVectorBuffer(VectorBuffer& buffer, const String& indentation, Scene* scene)
{
    return scene->SaveXML(buffer, indentation);
}

bool SceneLoadJSON(File* file, Scene* scene)
{
    return file && scene->LoadJSON(static_cast<Deserializer&>(*file));
}

bool SceneLoadJSONVectorBuffer(VectorBuffer& buffer, Scene* scene)
{
    return scene->LoadJSON(static_cast<Deserializer&>(buffer));
}

bool SceneSaveJSON(File* file, const String& indentation, Scene* scene)
{
    return file && scene->SaveJSON(*file, indentation);
}

bool SceneSaveJSONVectorBuffer(VectorBuffer& buffer, const String& indentation, Scene* scene)
{
    return scene->SaveJSON(buffer, indentation);
}

bool SceneLoadAsync(File* file, LoadMode mode, Scene* scene)
{
    // The file goes on as a pointer to the File itself, not as a stream reference. The engine
    // drops the handle it holds for a File@+ argument when this call returns, so loading that
    // continues afterwards cannot depend on that reference.
    return file && scene->LoadAsync(file, mode);
}

bool SceneLoadAsyncXML(File* file, LoadMode mode, Scene* scene)
{
    return file && scene->LoadAsyncXML(file, mode);
}

Node* SceneInstantiate(File* file, const Vector3& position, const Quaternion& rotation, CreateMode mode, Scene* scene)
{
    // The returned node is a borrowed pointer: no reference is added here, because the + in the
    // "Node@+" declaration makes the engine add one for the script. Adding another here would leak
    // the node.
    return file ? scene->Instantiate(*file, position, rotation, mode) : nullptr;
}

Node* SceneInstantiateVectorBuffer(VectorBuffer& buffer, const Vector3& position, const Quaternion& rotation,
                                   CreateMode mode, Scene* scene)
{
    return scene->Instantiate(buffer, position, rotation, mode);
}

Node* SceneInstantiateXML(File* file, const Vector3& position, const Quaternion& rotation, CreateMode mode,
                          Scene* scene)
{
    return file ? scene->InstantiateXML(static_cast<Deserializer&>(*file), position, rotation, mode) : nullptr;
}

Node* SceneInstantiateXMLVectorBuffer(VectorBuffer& buffer, const Vector3& position, const Quaternion& rotation,
                                      CreateMode mode, Scene* scene)
{
    return scene->InstantiateXML(static_cast<Deserializer&>(buffer), position, rotation, mode);
}

/// The document's root element, whatever its name.
Node* SceneInstantiateXMLFile(XMLFile* xml, const Vector3& position, const Quaternion& rotation, CreateMode mode,
                              Scene* scene)
{
    // The file resource already holds a parsed document, so no stream is read and the same file
    // can be instantiated repeatedly without any read position to rewind.
    return xml ? scene->InstantiateXML(xml->GetRoot(), position, rotation, mode) : nullptr;
}

Node* SceneInstantiateXMLElement(const XMLElement& element, const Vector3& position, const Quaternion& rotation,
                                 CreateMode mode, Scene* scene)
{
    return scene->InstantiateXML(element, position, rotation, mode);
}

Node* SceneInstantiateJSON(File* file, const Vector3& position, const Quaternion& rotation, CreateMode mode,
                           Scene* scene)
{
    return file ? scene->InstantiateJSON(static_cast<Deserializer&>(*file), position, rotation, mode) : nullptr;
}

Node* SceneInstantiateJSONVectorBuffer(VectorBuffer& buffer, const Vector3& position, const Quaternion& rotation,
                                       CreateMode mode, Scene* scene)
{
    return scene->InstantiateJSON(static_cast<Deserializer&>(buffer), position, rotation, mode);
}

Node* SceneInstantiateJSONFile(JSONFile* json, const Vector3& position, const Quaternion& rotation, CreateMode mode,
                               Scene* scene)
{
    // The JSON counterpart of the XML file case: the root value of the parsed document is passed
    // on, and the null test has to come before GetRoot.
    return json ? scene->InstantiateJSON(json->GetRoot(), position, rotation, mode) : nullptr;
}

Node* SceneInstantiateJSONValue(const JSONValue& value, const Vector3& position, const Quaternion& rotation,
                                CreateMode mode, Scene* scene)
{
    return scene->InstantiateJSON(value, position, rotation, mode);
}

/// Every registered name goes; the argument is only there because scripts were written against it.
void SceneUnregisterAllVars(const String&, Scene* scene)
{
    scene->UnregisterAllVars();
}

// The result is declared as "Array<Node@>@" without a +, so the engine adds no reference of its
// own: the one the new array comes with passes to the script, which releases it.
CScriptArray* SceneGetNodesWithTag(const String& tag, Scene* scene)
{
    PODVector<Node*> nodes;
    scene->GetNodesWithTag(nodes, tag);
    return VectorToHandleArray<Node>(nodes, "Array<Node@>");
}

CScriptArray* SceneGetRequiredPackageFiles(Scene* scene)
{
    PODVector<PackageFile*> packages;
    // The conversion takes plain pointers, so the shared pointers are unwrapped first. Get adds no
    // reference; the scene's own list keeps the packages alive while the array is built. The
    // list's order is kept in the temporary vector.
    for (const SharedPtr<PackageFile>& package : scene->GetRequiredPackageFiles())
        packages.Push(package.Get());
    return VectorToHandleArray<PackageFile>(packages, "Array<PackageFile@>");
}

// One row of arguments for RegisterObjectMethod. The C++ compiler cannot compare the declaration
// text with the function, so parameter types, their order and the return type have to be matched
// by hand, and the convention must suit how the function takes its object.
struct SceneMember
{
    const char* declaration;
    asSFuncPtr function;
    asDWORD callConvention;
};

// Expands to two initialisers, the function and its convention, which fill the last two fields of
// a row. The parameter list and result select one overload, and its own parentheses keep it a
// single macro argument: SCENE_METHOD(Clear, (bool, bool), void) picks the Clear that takes two
// bools.
#define SCENE_METHOD(name, params, result) asMETHODPR(Scene, name, params, result), asCALL_THISCALL
// OBJLAST makes the engine append the object after the script's arguments, which is why every
// wrapper ends with Scene* scene. For SaveXML(file, "  ") the wrapper receives file, the two
// spaces, then the scene.
#define SCENE_WRAPPER(function) asFUNCTION(function), asCALL_CDECL_OBJLAST

// Default arguments exist only in these declarations; the engine fills them in, so LoadAsync(file)
// arrives as LoadAsync(file, LOAD_SCENE_AND_RESOURCES). A get_ and set_ pair acts as a property:
// scene.timeScale = 0.5f calls SetTimeScale(0.5f). Those with only a getter, such as
// asyncProgress, are read-only to scripts. Rows may share a name as long as their parameter lists
// differ.
const SceneMember SCENE_MEMBERS[] = {
    {"bool LoadXML(File@+)", SCENE_WRAPPER(SceneLoadXML)},
    {"bool LoadXML(VectorBuffer&)", SCENE_WRAPPER(SceneLoadXMLVectorBuffer)},
    {"bool SaveXML(File@+, const String&in indentation = \"\t\")", SCENE_WRAPPER(SceneSaveXML)},
    {"bool SaveXML(VectorBuffer&, const String&in indentation = \"\t\")", SCENE_WRAPPER(SceneSaveXMLVectorBuffer)},
    {"bool LoadJSON(File@+)", SCENE_WRAPPER(SceneLoadJSON)},
    {"bool LoadJSON(VectorBuffer&)", SCENE_WRAPPER(SceneLoadJSONVectorBuffer)},
    {"bool SaveJSON(File@+, const String&in indentation = \"\t\")", SCENE_WRAPPER(SceneSaveJSON)},
    {"bool SaveJSON(VectorBuffer&, const String&in indentation = \"\t\")", SCENE_WRAPPER(SceneSaveJSONVectorBuffer)},
    {"bool LoadAsync(File@+, LoadMode mode = LOAD_SCENE_AND_RESOURCES)", SCENE_WRAPPER(SceneLoadAsync)},
    {"bool LoadAsyncXML(File@+, LoadMode mode = LOAD_SCENE_AND_RESOURCES)", SCENE_WRAPPER(SceneLoadAsyncXML)},
    {"void StopAsyncLoading()", SCENE_METHOD(StopAsyncLoading, (), void)},
    {"Node@+ Instantiate(File@+, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiate)},
    {"Node@+ Instantiate(VectorBuffer&, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateVectorBuffer)},
    {"Node@+ InstantiateXML(File@+, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateXML)},
    {"Node@+ InstantiateXML(VectorBuffer&, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateXMLVectorBuffer)},
    {"Node@+ InstantiateXML(XMLFile@+, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateXMLFile)},
    {"Node@+ InstantiateXML(const XMLElement&in, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateXMLElement)},
    {"Node@+ InstantiateJSON(File@+, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateJSON)},
    {"Node@+ InstantiateJSON(VectorBuffer&, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateJSONVectorBuffer)},
    {"Node@+ InstantiateJSON(JSONFile@+, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateJSONFile)},
    {"Node@+ InstantiateJSON(const JSONValue&in, const Vector3&in, const Quaternion&in, CreateMode mode = REPLICATED)",
     SCENE_WRAPPER(SceneInstantiateJSONValue)},
    {"void Clear(bool clearReplicated = true, bool clearLocal = true)", SCENE_METHOD(Clear, (bool, bool), void)},
    {"void AddRequiredPackageFile(PackageFile@+)", SCENE_METHOD(AddRequiredPackageFile, (PackageFile*), void)},
    {"void ClearRequiredPackageFiles()", SCENE_METHOD(ClearRequiredPackageFiles, (), void)},
    {"void RegisterVar(const String&in)", SCENE_METHOD(RegisterVar, (const String&), void)},
    {"void UnregisterVar(const String&in)", SCENE_METHOD(UnregisterVar, (const String&), void)},
    {"void UnregisterAllVars(const String&in)", SCENE_WRAPPER(SceneUnregisterAllVars)},
    {"Array<Node@>@ GetNodesWithTag(const String&in) const", SCENE_WRAPPER(SceneGetNodesWithTag)},
    {"Component@+ GetComponent(uint) const", SCENE_METHOD(GetComponent, (unsigned) const, Component*)},
    {"Node@+ GetNode(uint) const", SCENE_METHOD(GetNode, (unsigned) const, Node*)},
    {"const String& GetVarName(StringHash) const", SCENE_METHOD(GetVarName, (StringHash) const, const String&)},
    {"void Update(float)", SCENE_METHOD(Update, (float), void)},

    {"bool get_updateEnabled() const", SCENE_METHOD(IsUpdateEnabled, () const, bool)},
    {"void set_updateEnabled(bool)", SCENE_METHOD(SetUpdateEnabled, (bool), void)},
    {"float get_timeScale() const", SCENE_METHOD(GetTimeScale, () const, float)},
    {"void set_timeScale(float)", SCENE_METHOD(SetTimeScale, (float), void)},
    {"float get_elapsedTime() const", SCENE_METHOD(GetElapsedTime, () const, float)},
    {"void set_elapsedTime(float)", SCENE_METHOD(SetElapsedTime, (float), void)},
    {"float get_smoothingConstant() const", SCENE_METHOD(GetSmoothingConstant, () const, float)},
    {"void set_smoothingConstant(float)", SCENE_METHOD(SetSmoothingConstant, (float), void)},
    {"float get_snapThreshold() const", SCENE_METHOD(GetSnapThreshold, () const, float)},
    {"void set_snapThreshold(float)", SCENE_METHOD(SetSnapThreshold, (float), void)},
    {"bool get_asyncLoading() const", SCENE_METHOD(IsAsyncLoading, () const, bool)},
    {"float get_asyncProgress() const", SCENE_METHOD(GetAsyncProgress, () const, float)},
    {"LoadMode get_asyncLoadMode() const", SCENE_METHOD(GetAsyncLoadMode, () const, LoadMode)},
    {"int get_asyncLoadingMs() const", SCENE_METHOD(GetAsyncLoadingMs, () const, int)},
    {"void set_asyncLoadingMs(int)", SCENE_METHOD(SetAsyncLoadingMs, (int), void)},
    {"uint get_checksum() const", SCENE_METHOD(GetChecksum, () const, unsigned)},
    {"const String& get_fileName() const", SCENE_METHOD(GetFileName, () const, const String&)},
    {"Array<PackageFile@>@ get_requiredPackageFiles() const", SCENE_WRAPPER(SceneGetRequiredPackageFiles)},
};

#undef SCENE_METHOD
#undef SCENE_WRAPPER

}

// Expects the types named in the declarations, such as Node, File, VectorBuffer, XMLFile and
// PackageFile, to be registered already. A declaration the engine rejects is reported through its
// message callback, where Script logs it and counts it against the registration step being run.
void RegisterScene(asIScriptEngine* engine)
{
    // Comes first because LoadAsync, LoadAsyncXML and asyncLoadMode name this type, and the engine
    // resolves type names at the moment a declaration is registered.
    engine->RegisterEnum("LoadMode");
    engine->RegisterEnumValue("LoadMode", "LOAD_RESOURCES_ONLY", LOAD_RESOURCES_ONLY);
    engine->RegisterEnumValue("LoadMode", "LOAD_SCENE", LOAD_SCENE);
    engine->RegisterEnumValue("LoadMode", "LOAD_SCENE_AND_RESOURCES", LOAD_SCENE_AND_RESOURCES);
    // The engine takes an untyped, non-const address, hence the const_cast. The "const" in the
    // declaration is what stops scripts from assigning to the variable.
    for (const IdConstant& constant : ID_CONSTANTS)
        engine->RegisterGlobalProperty(constant.declaration, const_cast<unsigned*>(constant.value));

    RegisterAnimatable<Scene>(engine, "Scene");
    RegisterSubclass<Node, Scene>(engine, "Node", "Scene");
    // Registered AngelScript types do not inherit methods from one another, so the node members
    // have to be registered again under the Scene name for a script to call them on a scene
    // handle.
    RegisterNodeMembers(engine, "Scene");
    RegisterObjectConstructor<Scene>(engine, "Scene");
    RegisterNamedObjectConstructor<Scene>(engine, "Scene");
    for (const SceneMember& member : SCENE_MEMBERS)
        engine->RegisterObjectMethod("Scene", member.declaration, member.function, member.callConvention);

    // A Node member that is registered here because its return type, Scene, has to be known first.
    engine->RegisterObjectMethod("Node", "Scene@+ get_scene() const", asMETHOD(Node, GetScene), asCALL_THISCALL);
    // A global getter, so scripts can write plain "scene". The function runs at each use, so the
    // result is looked up anew rather than fixed at registration.
    engine->RegisterGlobalFunction("Scene@+ get_scene()", asFUNCTION(GetScriptContextScene), asCALL_CDECL);
    engine->RegisterGlobalFunction("Array<String>@ GetObjectCategories()", asFUNCTION(GetObjectCategories),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("Array<String>@ GetObjectsByCategory(const String&in)",
                                   asFUNCTION(GetObjectsByCategory), asCALL_CDECL);
}

}
