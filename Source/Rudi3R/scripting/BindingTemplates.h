#pragma once

// How engine objects become script reference types. One call of the template of a class's most derived layer
// registers the whole chain: the type (size 0, asOBJ_REF alone), reference counting shared with the engine's smart
// pointers, every member the class inherits from each layer, implicit handle conversions to and from every
// ancestor layer in one step, and, where the layer has them, the script factories. Layers, lowest first:
// RegisterRefCounted, RegisterObject, then RegisterResource or RegisterSerializable > RegisterAnimatable >
// RegisterComponent; each runs the one below first.
//
// A layer's own script type is registered by running its template for the layer class itself (RegisterObject<Object>
// for "Object"); a conversion of a type to itself is never registered. The templates rely on the registration order
// for the types their declarations name: "RefCounted" before any class, "String", "StringHash" and "VariantMap"
// before the object layer, "File" and "VectorBuffer" before the resource layer, "Variant", "AttributeInfo",
// "XMLElement" and "JSONValue" before the serializable layer, "ObjectAnimation", "ValueAnimation" and the enumeration
// "WrapMode" before the animatable layer, "Node" and "DebugRenderer" before the component layer, "Camera" and
// "BoundingBox" before the drawable layer, "Model", "Material" and "Zone" before the static-model layer; and each
// layer's type before the first class registered through it (the downcast is a method of the layer's type).
//
// Results of the script engine's registration calls are not examined here: a refused declaration is reported by the
// engine's message callback (the Script subsystem logs it and counts it against its registration step), and
// registration goes on.
//
// Which template each class goes through (className = the engine class's name), so that every registration makes
// one call and scripts see the same chain everywhere:
//   RegisterRefCounted    "RefCounted", "RenderPath", "Pass", "AnimationState"
//   RegisterObject        "Object", "Time", "Script", "Viewport", "Graphics", "Renderer"; and, followed by
//                         RegisterObjectConstructor, "VertexBuffer", "IndexBuffer", "Geometry"
//   RegisterResource      "ScriptFile", "Technique", "Material", "Model", "Animation", "ParticleEffect" (both
//                         factories); the texture layer builds on it for "Texture" and the texture classes
//   RegisterComponent     "ScriptInstance", "Camera", "AnimationController", "Octree", "Terrain", with both flags
//                         true; the drawable and static-model layers build on it for the drawables
//   RegisterDrawable      "Drawable", "Light", "Zone", "StaticModel", "BillboardSet", "ParticleEmitter",
//                         "RibbonTrail", "CustomGeometry", "DecalSet", "TerrainPatch"
//   RegisterStaticModel   "StaticModelGroup" and "Skybox" with the model setter, "AnimatedModel" without (its own
//                         setter takes a second argument and is bound by its registration)
//   RegisterTexture       "Texture", "Texture2D", "Texture2DArray", "Texture3D", "TextureCube"
//
// Thread: registration runs once, on the thread that constructs the Script subsystem; the bound functions run on the
// thread that runs scripts. Reference counts are plain integers.
//
// Bound classes must have the layer classes as their primary (first) base, as every engine class has: the script
// engine hands a class's functions the address it holds, and the shared resource and serializable functions read it
// as their layer's pointer.

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/ValueAnimation.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"

#include <angelscript.h>

#include <cstring>
#include <type_traits>

namespace Rudi3R
{

class IndexBuffer;
class ObjectAnimation;
class VertexBuffer;

/// The ADDREF and RELEASE behaviours of script types whose objects the engine owns and scripts only borrow: they do
/// nothing, so script handles neither keep such objects alive nor destroy them. The layer templates never bind them.
void FakeAddRef(void* ptr);
void FakeReleaseRef(void* ptr);

/// The cast behind every implicit handle conversion. Null stays null; an upcast is the same object seen as a U;
/// a downcast checks the object's run-time class and gives null when it is not U or derived from it.
template <class T, class U> U* RefCast(T* object)
{
    if constexpr (std::is_base_of_v<U, T>)
        return object;
    else
    {
        static_assert(std::is_base_of_v<T, U>, "a handle converts only along its class's bases");
        return dynamic_cast<U*>(object);
    }
}

/// Registers "D@+ opImplCast()" on baseName (the tested downcast) and "B@+ opImplCast()" on derivedName (the
/// upcast); nothing when the two names are equal.
template <class B, class D> void RegisterSubclass(asIScriptEngine* engine, const char* baseName, const char* derivedName)
{
    static_assert(std::is_base_of_v<B, D>, "the derived class must derive from the base");
    if (strcmp(baseName, derivedName) == 0)
        return;
    String downcast = String(derivedName) + "@+ opImplCast()";
    String upcast = String(baseName) + "@+ opImplCast()";
    engine->RegisterObjectMethod(baseName, downcast.CString(), asFunctionPtr(RefCast<B, D>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(derivedName, upcast.CString(), asFunctionPtr(RefCast<D, B>), asCALL_CDECL_OBJLAST);
}

/// The reference type with the object's own reference count (script handles and engine pointers share it) and the
/// read-only properties refs and weakRefs.
template <class T> void RegisterRefCounted(asIScriptEngine* engine, const char* className)
{
    engine->RegisterObjectType(className, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(className, asBEHAVE_ADDREF, "void f()", asMETHODPR(T, AddRef, (), void),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour(className, asBEHAVE_RELEASE, "void f()", asMETHODPR(T, ReleaseRef, (), void),
                                    asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_refs() const", asMETHODPR(T, Refs, () const, int),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_weakRefs() const", asMETHODPR(T, WeakRefs, () const, int),
                                 asCALL_THISCALL);
    RegisterSubclass<RefCounted, T>(engine, "RefCounted", className);
}

/// Sends the named event with the object as sender; handlers write into the caller's own map.
template <class T> void ObjectSendEvent(const String& eventType, VariantMap& eventData, T* object)
{
    object->SendEvent(StringHash(eventType), eventData);
}

template <class T> bool ObjectHasSubscribedToEvent(const String& eventType, T* object)
{
    return object->HasSubscribedToEvent(StringHash(eventType));
}

/// False for a null sender.
template <class T> bool ObjectHasSubscribedToSenderEvent(Object* sender, const String& eventType, T* object)
{
    return sender && object->HasSubscribedToEvent(sender, StringHash(eventType));
}

/// The object layer: type hash, type name, category, sending events and asking about subscriptions.
template <class T> void RegisterObject(asIScriptEngine* engine, const char* className)
{
    RegisterRefCounted<T>(engine, className);
    engine->RegisterObjectMethod(className, "StringHash get_type() const", asMETHODPR(T, GetType, () const, StringHash),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const String& get_typeName() const",
                                 asMETHODPR(T, GetTypeName, () const, const String&), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const String& get_category() const",
                                 asMETHODPR(T, GetCategory, () const, const String&), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void SendEvent(const String&in, VariantMap& eventData = VariantMap())",
                                 asFunctionPtr(ObjectSendEvent<T>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool HasSubscribedToEvent(const String&in)",
                                 asFunctionPtr(ObjectHasSubscribedToEvent<T>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool HasSubscribedToEvent(Object@+, const String&in)",
                                 asFunctionPtr(ObjectHasSubscribedToSenderEvent<T>), asCALL_CDECL_OBJLAST);
    RegisterSubclass<Object, T>(engine, "Object", className);
}

/// Classes whose constructor takes a further flag after the context; script factories pass false for it.
template <class T> struct ConstructsWithFlag : std::false_type
{
};
template <> struct ConstructsWithFlag<VertexBuffer> : std::true_type
{
};
template <> struct ConstructsWithFlag<IndexBuffer> : std::true_type
{
};

/// A new T in the running script's engine context, with no reference yet (the script's handle takes the first).
/// Null when no script of a Script subsystem is running.
template <class T> T* ConstructObject()
{
    Context* context = GetScriptContext();
    if (!context)
        return nullptr;
    if constexpr (ConstructsWithFlag<T>::value)
        return new T(context, false);
    else
        return new T(context);
}

/// As ConstructObject, then named: only a label on the new, empty object; nothing is loaded.
template <class T> T* ConstructNamedObject(const String& name)
{
    T* object = ConstructObject<T>();
    if (object)
        object->SetName(name);
    return object;
}

/// The factory "className@+ f()".
template <class T> void RegisterObjectConstructor(asIScriptEngine* engine, const char* className)
{
    String declaration = String(className) + "@+ f()";
    engine->RegisterObjectBehaviour(className, asBEHAVE_FACTORY, declaration.CString(),
                                    asFunctionPtr(ConstructObject<T>), asCALL_CDECL);
}

/// The factory "className@+ f(const String&in)".
template <class T> void RegisterNamedObjectConstructor(asIScriptEngine* engine, const char* className)
{
    String declaration = String(className) + "@+ f(const String&in)";
    engine->RegisterObjectBehaviour(className, asBEHAVE_FACTORY, declaration.CString(),
                                    asFunctionPtr(ConstructNamedObject<T>), asCALL_CDECL);
}

/// The resource functions every resource class shares; each uses only the Resource part. A null file gives false
/// and leaves the resource untouched.
bool ResourceLoad(File* file, Resource* resource);
bool ResourceLoadVectorBuffer(VectorBuffer& buffer, Resource* resource);
bool ResourceSave(File* file, Resource* resource);
bool ResourceSaveVectorBuffer(VectorBuffer& buffer, Resource* resource);

/// The resource layer: loading and saving through files and buffers, name, memory use and idle time, and both
/// factories for every class but "Resource" itself, which scripts cannot construct.
template <class T> void RegisterResource(asIScriptEngine* engine, const char* className)
{
    RegisterObject<T>(engine, className);
    RegisterSubclass<Resource, T>(engine, "Resource", className);
    if (strcmp(className, "Resource") != 0)
    {
        RegisterObjectConstructor<T>(engine, className);
        RegisterNamedObjectConstructor<T>(engine, className);
    }
    engine->RegisterObjectMethod(className, "bool Load(File@+)", asFUNCTION(ResourceLoad), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool Load(VectorBuffer&)", asFUNCTION(ResourceLoadVectorBuffer),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool Save(File@+) const", asFUNCTION(ResourceSave), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool Save(VectorBuffer&) const", asFUNCTION(ResourceSaveVectorBuffer),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "void set_name(const String&in) const",
                                 asMETHODPR(T, SetName, (const String&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const String& get_name() const",
                                 asMETHODPR(T, GetName, () const, const String&), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_memoryUse() const",
                                 asMETHODPR(T, GetMemoryUse, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_useTimer()", asMETHODPR(T, GetUseTimer, (), unsigned),
                                 asCALL_THISCALL);
}

/// The serializable functions every attribute-carrying class shares. A null file gives false and leaves the object
/// untouched; the streams are the file's reading and writing sides.
bool SerializableLoad(File* file, bool setInstanceDefault, Serializable* object);
bool SerializableLoadVectorBuffer(VectorBuffer& buffer, bool setInstanceDefault, Serializable* object);
bool SerializableSave(File* file, Serializable* object);
bool SerializableSaveVectorBuffer(VectorBuffer& buffer, Serializable* object);
/// The description of attribute index; past the end (or without a list) the script exception "Index out of bounds"
/// and the empty description noAttributeInfo, which lives for the whole process.
const AttributeInfo& SerializableGetAttributeInfo(unsigned index, Serializable* object);

/// The serializable layer: stream, XML and JSON loading and saving, attributes by name and by index with their
/// defaults and descriptions, network interception and the temporary flag.
template <class T> void RegisterSerializable(asIScriptEngine* engine, const char* className)
{
    RegisterObject<T>(engine, className);
    engine->RegisterObjectMethod(className, "bool Load(File@+, bool setInstanceDefault = false)",
                                 asFUNCTION(SerializableLoad), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool Load(VectorBuffer&, bool setInstanceDefault = false)",
                                 asFUNCTION(SerializableLoadVectorBuffer), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool Save(File@+) const", asFUNCTION(SerializableSave),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "bool Save(VectorBuffer&) const", asFUNCTION(SerializableSaveVectorBuffer),
                                 asCALL_CDECL_OBJLAST);
    // Bound through the layer class: virtual all the same, and classes that add stream forms of these names (nodes,
    // scenes) hide the layer's own.
    engine->RegisterObjectMethod(className, "bool LoadXML(const XMLElement&, bool setInstanceDefault = false)",
                                 asMETHODPR(Serializable, LoadXML, (const XMLElement&, bool), bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool SaveXML(XMLElement&) const",
                                 asMETHODPR(Serializable, SaveXML, (XMLElement&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool LoadJSON(const JSONValue&, bool setInstanceDefault = false)",
                                 asMETHODPR(Serializable, LoadJSON, (const JSONValue&, bool), bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool SaveJSON(JSONValue&) const",
                                 asMETHODPR(Serializable, SaveJSON, (JSONValue&) const, bool), asCALL_THISCALL);
    // Declared const for scripts although the engine method is not: it only flags the object for replication.
    engine->RegisterObjectMethod(className, "void MarkNetworkUpdate() const", asMETHODPR(T, MarkNetworkUpdate, (), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void ApplyAttributes()", asMETHODPR(T, ApplyAttributes, (), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool SetAttribute(const String&in, const Variant&in)",
                                 asMETHODPR(T, SetAttribute, (const String&, const Variant&), bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void ResetToDefault()", asMETHODPR(T, ResetToDefault, (), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void RemoveInstanceDefault()",
                                 asMETHODPR(T, RemoveInstanceDefault, (), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Variant GetAttribute(const String&in) const",
                                 asMETHODPR(T, GetAttribute, (const String&) const, Variant), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Variant GetAttributeDefault(const String&in) const",
                                 asMETHODPR(T, GetAttributeDefault, (const String&) const, Variant), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void SetInterceptNetworkUpdate(const String&in, bool)",
                                 asMETHODPR(T, SetInterceptNetworkUpdate, (const String&, bool), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool GetInterceptNetworkUpdate(const String&in) const",
                                 asMETHODPR(T, GetInterceptNetworkUpdate, (const String&) const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_numAttributes() const",
                                 asMETHODPR(T, GetNumAttributes, () const, unsigned), asCALL_THISCALL);
    // Const for scripts, so that attributes can be set through const handles too.
    engine->RegisterObjectMethod(className, "bool set_attributes(uint, const Variant&in) const",
                                 asMETHODPR(T, SetAttribute, (unsigned, const Variant&), bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Variant get_attributes(uint) const",
                                 asMETHODPR(T, GetAttribute, (unsigned) const, Variant), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Variant get_attributeDefaults(uint) const",
                                 asMETHODPR(T, GetAttributeDefault, (unsigned) const, Variant), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const AttributeInfo& get_attributeInfos(uint) const",
                                 asFUNCTION(SerializableGetAttributeInfo), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(className, "void set_temporary(bool)", asMETHODPR(T, SetTemporary, (bool), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_temporary() const", asMETHODPR(T, IsTemporary, () const, bool),
                                 asCALL_THISCALL);
    RegisterSubclass<Serializable, T>(engine, "Serializable", className);
}

/// The animatable layer: the object animation and the attribute animations with their wrap modes, speeds and times.
template <class T> void RegisterAnimatable(asIScriptEngine* engine, const char* className)
{
    RegisterSerializable<T>(engine, className);
    RegisterSubclass<Animatable, T>(engine, "Animatable", className);
    engine->RegisterObjectMethod(className, "void set_animationEnabled(bool)",
                                 asMETHODPR(T, SetAnimationEnabled, (bool), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_animationEnabled() const",
                                 asMETHODPR(T, GetAnimationEnabled, () const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_objectAnimation(ObjectAnimation@+)",
                                 asMETHODPR(T, SetObjectAnimation, (ObjectAnimation*), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "ObjectAnimation@+ get_objectAnimation() const",
                                 asMETHODPR(T, GetObjectAnimation, () const, ObjectAnimation*), asCALL_THISCALL);
    engine->RegisterObjectMethod(
        className, "void SetAttributeAnimation(const String&in, ValueAnimation@+, WrapMode wrapMode=WM_LOOP, float speed=1.0f)",
        asMETHODPR(T, SetAttributeAnimation, (const String&, ValueAnimation*, WrapMode, float), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "ValueAnimation@+ GetAttributeAnimation(const String&in) const",
                                 asMETHODPR(T, GetAttributeAnimation, (const String&) const, ValueAnimation*),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void SetAttributeAnimationWrapMode(const String&in, WrapMode)",
                                 asMETHODPR(T, SetAttributeAnimationWrapMode, (const String&, WrapMode), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "WrapMode GetAttributeAnimationWrapMode(const String&in) const",
                                 asMETHODPR(T, GetAttributeAnimationWrapMode, (const String&) const, WrapMode),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void SetAttributeAnimationSpeed(const String&in, float)",
                                 asMETHODPR(T, SetAttributeAnimationSpeed, (const String&, float), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "float GetAttributeAnimationSpeed(const String&in) const",
                                 asMETHODPR(T, GetAttributeAnimationSpeed, (const String&) const, float),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void RemoveObjectAnimation()",
                                 asMETHODPR(T, RemoveObjectAnimation, (), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void RemoveAttributeAnimation(const String&in)",
                                 asMETHODPR(T, RemoveAttributeAnimation, (const String&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void SetAnimationTime(float time)",
                                 asMETHODPR(T, SetAnimationTime, (float), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void SetAttributeAnimationTime(const String&in, float)",
                                 asMETHODPR(T, SetAttributeAnimationTime, (const String&, float), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "float GetAttributeAnimationTime(const String&in) const",
                                 asMETHODPR(T, GetAttributeAnimationTime, (const String&) const, float),
                                 asCALL_THISCALL);
}

/// The component layer, the entry of every component class: removal, the enabled flags, the ID, and on request the
/// node accessor and debug drawing (every component registration of the engine asks for both).
template <class T>
void RegisterComponent(asIScriptEngine* engine, const char* className, bool addNodeAccessor, bool addDebugDraw)
{
    RegisterAnimatable<T>(engine, className);
    RegisterSubclass<Component, T>(engine, "Component", className);
    engine->RegisterObjectMethod(className, "void Remove()", asMETHODPR(T, Remove, (), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_enabled(bool)", asMETHODPR(T, SetEnabled, (bool), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_enabled() const", asMETHODPR(T, IsEnabled, () const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_enabledEffective() const",
                                 asMETHODPR(T, IsEnabledEffective, () const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_id()", asMETHODPR(T, GetID, () const, unsigned),
                                 asCALL_THISCALL);
    if (addNodeAccessor)
        engine->RegisterObjectMethod(className, "Node@+ get_node() const", asMETHODPR(T, GetNode, () const, Node*),
                                     asCALL_THISCALL);
    if (addDebugDraw)
        engine->RegisterObjectMethod(className, "void DrawDebugGeometry(DebugRenderer@+, bool)",
                                     asMETHODPR(T, DrawDebugGeometry, (DebugRenderer*, bool), void), asCALL_THISCALL);
}

/// The drawable layer: view test, shadows, occlusion, distances, LOD bias, the four masks, the light limit and the
/// bounding boxes. Every drawable has the node accessor and debug drawing.
template <class T> void RegisterDrawable(asIScriptEngine* engine, const char* className)
{
    RegisterComponent<T>(engine, className, true, true);
    RegisterSubclass<Drawable, T>(engine, "Drawable", className);
    engine->RegisterObjectMethod(className, "bool IsInView(Camera@+) const",
                                 asMETHODPR(T, IsInView, (Camera*) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_inView() const", asMETHODPR(T, IsInView, () const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_castShadows(bool)", asMETHODPR(T, SetCastShadows, (bool), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_castShadows() const",
                                 asMETHODPR(T, GetCastShadows, () const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_occluder(bool)", asMETHODPR(T, SetOccluder, (bool), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_occluder() const", asMETHODPR(T, IsOccluder, () const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_occludee(bool)", asMETHODPR(T, SetOccludee, (bool), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_occludee() const", asMETHODPR(T, IsOccludee, () const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_drawDistance(float)",
                                 asMETHODPR(T, SetDrawDistance, (float), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "float get_drawDistance() const",
                                 asMETHODPR(T, GetDrawDistance, () const, float), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_shadowDistance(float)",
                                 asMETHODPR(T, SetShadowDistance, (float), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "float get_shadowDistance() const",
                                 asMETHODPR(T, GetShadowDistance, () const, float), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_lodBias(float)", asMETHODPR(T, SetLodBias, (float), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "float get_lodBias() const", asMETHODPR(T, GetLodBias, () const, float),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_viewMask(uint)", asMETHODPR(T, SetViewMask, (unsigned), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_viewMask() const",
                                 asMETHODPR(T, GetViewMask, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_lightMask(uint)", asMETHODPR(T, SetLightMask, (unsigned), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_lightMask() const",
                                 asMETHODPR(T, GetLightMask, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_shadowMask(uint)",
                                 asMETHODPR(T, SetShadowMask, (unsigned), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_shadowMask() const",
                                 asMETHODPR(T, GetShadowMask, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_zoneMask(uint)", asMETHODPR(T, SetZoneMask, (unsigned), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_zoneMask() const",
                                 asMETHODPR(T, GetZoneMask, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_maxLights(uint)", asMETHODPR(T, SetMaxLights, (unsigned), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_maxLights() const",
                                 asMETHODPR(T, GetMaxLights, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const BoundingBox& get_boundingBox() const",
                                 asMETHODPR(T, GetBoundingBox, () const, const BoundingBox&), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const BoundingBox& get_worldBoundingBox()",
                                 asMETHODPR(T, GetWorldBoundingBox, (), const BoundingBox&), asCALL_THISCALL);
}

/// Whether T has a one-argument SetModel of its own or inherited (AnimatedModel's takes a second argument).
template <class T, class = void> struct HasModelSetter : std::false_type
{
};
template <class T>
struct HasModelSetter<T, std::void_t<decltype(static_cast<void (T::*)(Model*)>(&T::SetModel))>> : std::true_type
{
};

/// The static-model layer: the material list, the model (its setter on request), materials per geometry, the
/// geometry count and the zone.
template <class T> void RegisterStaticModel(asIScriptEngine* engine, const char* className, bool addModelSetter)
{
    RegisterDrawable<T>(engine, className);
    RegisterSubclass<StaticModel, T>(engine, "StaticModel", className);
    engine->RegisterObjectMethod(className, "void ApplyMaterialList(const String&in fileName = String())",
                                 asMETHODPR(T, ApplyMaterialList, (const String&), void), asCALL_THISCALL);
    if constexpr (HasModelSetter<T>::value)
    {
        if (addModelSetter)
            engine->RegisterObjectMethod(className, "void set_model(Model@+)", asMETHODPR(T, SetModel, (Model*), void),
                                         asCALL_THISCALL);
    }
    engine->RegisterObjectMethod(className, "Model@+ get_model() const", asMETHODPR(T, GetModel, () const, Model*),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_material(Material@+)",
                                 asMETHODPR(T, SetMaterial, (Material*), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool set_materials(uint, Material@+)",
                                 asMETHODPR(T, SetMaterial, (unsigned, Material*), bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Material@+ get_materials(uint) const",
                                 asMETHODPR(T, GetMaterial, (unsigned) const, Material*), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_numGeometries() const",
                                 asMETHODPR(T, GetNumGeometries, () const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Zone@+ get_zone() const", asMETHODPR(T, GetZone, () const, Zone*),
                                 asCALL_THISCALL);
}

/// The texture layer, on the resource layer: levels, size, format, sampling, the backup texture, mips to skip per
/// quality and the device-loss flag. The device-loss members belong to the second base (GPUObject): they are bound
/// as T's own members, whose pointers carry the adjustment from T to that base.
template <class T> void RegisterTexture(asIScriptEngine* engine, const char* className)
{
    RegisterResource<T>(engine, className);
    RegisterSubclass<Texture, T>(engine, "Texture", className);
    engine->RegisterObjectMethod(className, "void SetNumLevels(uint)", asMETHODPR(T, SetNumLevels, (unsigned), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void ClearDataLost()", asMETHODPR(T, ClearDataLost, (), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "TextureUsage get_usage() const",
                                 asMETHODPR(T, GetUsage, () const, TextureUsage), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_format() const", asMETHODPR(T, GetFormat, () const, unsigned),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_compressed() const",
                                 asMETHODPR(T, IsCompressed, () const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_levels() const", asMETHODPR(T, GetLevels, () const, unsigned),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_width() const", asMETHODPR(T, GetWidth, () const, int),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_height() const", asMETHODPR(T, GetHeight, () const, int),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_levelWidth(uint) const",
                                 asMETHODPR(T, GetLevelWidth, (unsigned) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_levelHeight(uint) const",
                                 asMETHODPR(T, GetLevelHeight, (unsigned) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_filterMode(TextureFilterMode)",
                                 asMETHODPR(T, SetFilterMode, (TextureFilterMode), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "TextureFilterMode get_filterMode() const",
                                 asMETHODPR(T, GetFilterMode, () const, TextureFilterMode), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_addressMode(TextureCoordinate, TextureAddressMode)",
                                 asMETHODPR(T, SetAddressMode, (TextureCoordinate, TextureAddressMode), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "TextureAddressMode get_addressMode(TextureCoordinate) const",
                                 asMETHODPR(T, GetAddressMode, (TextureCoordinate) const, TextureAddressMode),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_borderColor(const Color&in)",
                                 asMETHODPR(T, SetBorderColor, (const Color&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "const Color& get_borderColor() const",
                                 asMETHODPR(T, GetBorderColor, () const, const Color&), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_sRGB(bool)", asMETHODPR(T, SetSRGB, (bool), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_sRGB() const", asMETHODPR(T, GetSRGB, () const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_backupTexture(Texture@+)",
                                 asMETHODPR(T, SetBackupTexture, (Texture*), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "Texture@+ get_backupTexture() const",
                                 asMETHODPR(T, GetBackupTexture, () const, Texture*), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_mipsToSkip(int, int)",
                                 asMETHODPR(T, SetMipsToSkip, (int, int), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "int get_mipsToSkip(int) const",
                                 asMETHODPR(T, GetMipsToSkip, (int) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_dataLost() const", asMETHODPR(T, IsDataLost, () const, bool),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_components() const",
                                 asMETHODPR(T, GetComponents, () const, unsigned), asCALL_THISCALL);
}

}
