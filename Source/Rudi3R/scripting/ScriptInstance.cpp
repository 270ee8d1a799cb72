/*
 * Binds one script object to a scene node: the object is made from a script file and a class name,
 * receives scene updates, engine events and attribute traffic through its methods, and is released
 * when either name changes or the file reloads. Setting the file or the class releases the present
 * object and ends in CreateObject, which fills the method table, extends the attribute list with
 * the object's public members and subscribes to the scene. Method calls pass through Call, which
 * keeps the component, the file and the object alive meanwhile. Script code may replace the object
 * during such a call, so code that goes on afterwards compares scriptObject_ with the pointer it
 * noted before. A reload stores the member values by name, drops the object, and puts the values
 * into the next one.
 */
#include "Rudi3R/scripting/ScriptInstance.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/BoundedReader.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"
#include "Rudi3R/Scene/Serializable.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

/// The declarations of the method table, in slot order.
const char* const METHOD_DECLARATIONS[MAX_SCRIPT_METHODS] = {
    "void Start()",
    "void Stop()",
    "void DelayedStart()",
    "void Update(float)",
    "void PostUpdate(float)",
    "void FixedUpdate(float)",
    "void FixedPostUpdate(float)",
    "void Load(Deserializer&)",
    "void Save(Serializer&)",
    "void ReadNetworkUpdate(Deserializer&)",
    "void WriteNetworkUpdate(Serializer&)",
    "void ApplyAttributes()",
    "void TransformChanged()",
};

/// The "TimeStep" of a scene update as a float; any other type, or none, is 0.
float ReadSceneTimeStep(const VariantMap& eventData)
{
    auto i = eventData.Find(SceneUpdate::P_TIMESTEP);
    if (i == eventData.End())
        return 0.0f;
    switch (i->second_.GetType())
    {
    case VAR_FLOAT: return i->second_.GetFloat();
    case VAR_DOUBLE: return (float)i->second_.GetDouble();
    case VAR_INT: return (float)i->second_.GetInt();
    default: return 0.0f;
    }
}

/// What a member's type gives as an attribute; VAR_NONE when it gives none.
struct MemberAttributeType
{
    VariantType type_ = VAR_NONE;
    // Mode bits added to AM_FILE: AM_NODEID or AM_COMPONENTID for a handle that is stored as an
    // ID, otherwise 0.
    unsigned extraMode_ = 0;
    // Set for a handle to a resource class, which is read and written by resource name and needs
    // its reference count kept.
    bool resourceHandle_ = false;
    // The declared resource class, so that a null handle still yields a ResourceRef with a type.
    StringHash resourceType_;
};

/// The engine value types a script member may hold as an attribute. Matched by the identity of the registered type,
/// so a script class or a namespaced type that happens to bear one of these names maps to nothing.
struct ValueTypeName
{
    const char* name_;
    VariantType type_;
};
// Only types held by value in the global namespace reach this table; ClassifyMember has returned
// for handles, templates, script classes and namespaced types before it looks here.
const ValueTypeName MEMBER_VALUE_TYPES[] = {
    {"Vector2", VAR_VECTOR2},       {"Vector3", VAR_VECTOR3},     {"Vector4", VAR_VECTOR4},
    {"Quaternion", VAR_QUATERNION}, {"Color", VAR_COLOR},         {"String", VAR_STRING},
    {"IntRect", VAR_INTRECT},       {"IntVector2", VAR_INTVECTOR2}, {"Matrix3", VAR_MATRIX3},
    {"Matrix3x4", VAR_MATRIX3X4},   {"Matrix4", VAR_MATRIX4},     {"ResourceRef", VAR_RESOURCEREF},
    {"ResourceRefList", VAR_RESOURCEREFLIST}, {"VariantMap", VAR_VARIANTMAP},
};

// Sorts primitives by type ID first, because they have no type info, then handles by their engine
// class and values by the table. A result left at VAR_NONE keeps the member out of the attribute
// list.
MemberAttributeType ClassifyMember(asIScriptEngine* engine, Context* context, int typeId)
{
    MemberAttributeType result;
    switch (typeId)
    {
    case asTYPEID_BOOL: result.type_ = VAR_BOOL; return result;
    // Both are 32 bits wide and share the signed Variant type, so an unsigned member holding
    // 4294967295 shows as -1.
    case asTYPEID_INT32:
    case asTYPEID_UINT32: result.type_ = VAR_INT; return result;
    case asTYPEID_FLOAT: result.type_ = VAR_FLOAT; return result;
    case asTYPEID_DOUBLE: result.type_ = VAR_DOUBLE; return result;
    // Integers of 8, 16 or 64 bits have no case and no type info either, so members of those types
    // give no attribute.
    default: break;
    }
    asITypeInfo* info = engine->GetTypeInfoById(typeId);
    // Script classes, interfaces and templates (arrays) never hold engine values.
    if (!info || (typeId & asTYPEID_SCRIPTOBJECT) || (typeId & asTYPEID_TEMPLATE) ||
        (info->GetFlags() & asOBJ_SCRIPT_OBJECT) || info->GetNamespace()[0] != 0 || info->GetModule())
        return result;
    if (typeId & asTYPEID_OBJHANDLE)
    {
        // The script type's name has to be that of a class with a registered factory; a handle to
        // anything else gives no attribute.
        const TypeInfo* engineType = context->GetFactoryTypeInfo(StringHash(info->GetName()));
        if (!engineType)
            return result;
        // IsTypeOf accepts derived classes, so a handle declared as a subclass takes the same
        // branch. A pointer means nothing in a saved scene, which is why nodes and components go
        // by ID and resources by name.
        if (engineType->IsTypeOf(Node::GetTypeInfoStatic()))
        {
            result.type_ = VAR_INT;
            result.extraMode_ = AM_NODEID;
        }
        else if (engineType->IsTypeOf(Component::GetTypeInfoStatic()))
        {
            result.type_ = VAR_INT;
            result.extraMode_ = AM_COMPONENTID;
        }
        else if (engineType->IsTypeOf(Resource::GetTypeInfoStatic()))
        {
            result.type_ = VAR_RESOURCEREF;
            result.resourceHandle_ = true;
            result.resourceType_ = StringHash(info->GetName());
        }
        return result;
    }
    for (const ValueTypeName& value : MEMBER_VALUE_TYPES)
    {
        if (engine->GetTypeInfoByName(value.name_) == info)
        {
            result.type_ = value.type_;
            return result;
        }
    }
    return result;
}

/// Bytes read under a name, so a refusal says what was damaged.
class NamedMemoryBuffer : public MemoryBuffer
{
public:
    NamedMemoryBuffer(const PODVector<unsigned char>& data, const char* name) : MemoryBuffer(data), name_(name) {}
    const String& GetName() const override { return name_; }

private:
    String name_;
};

/// The smallest stored delayed call: period, delay, repeat byte, empty declaration, empty parameter vector.
const unsigned MIN_DELAYED_CALL_BYTES = 4 + 4 + 1 + 1 + 1;

/// One variant of a parameter vector: its type byte, then a value the stream holds whole. Buffers, pointers and
/// nested containers are not parameters a delayed call is made with; they are refused.
bool ReadParameter(BoundedReader& reader, Variant& value)
{
    // The byte counts only once Failed() has been asked, so nothing is decided by it before that.
    unsigned char type = reader.UByte("a parameter type");
    static const unsigned char FIXED_SIZES[MAX_VAR_TYPES] = {
        0, 4, 1, 4, 8, 12, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 16, 8, 0, 36, 48, 64, 8, 0};
    if (reader.Failed())
        return false;
    // An empty variant is its type byte alone; nothing follows it in the stream.
    if (type == VAR_NONE)
    {
        value = Variant();
        return true;
    }
    if (type == VAR_STRING)
    {
        value = reader.ReadString("a string parameter");
        return !reader.Failed();
    }
    // The range test has to come first: the type is a byte from the file, and one of MAX_VAR_TYPES
    // or above would index past the table. A zero entry means the type is refused.
    if (type >= MAX_VAR_TYPES || !FIXED_SIZES[type])
        return reader.Refuse("a parameter has the unsupported type " + String((unsigned)type));
    if (!reader.Has(FIXED_SIZES[type], "a parameter value"))
        return false;
    // This reads from the source directly, past the reader, so it relies on the size check just
    // made.
    value = reader.GetSource().ReadVariant((VariantType)type);
    return true;
}

// Reads the layout GetDelayedCallsAttr writes: a count, then for each call its period, delay,
// repeat flag, declaration and parameters. When it returns false the list may be half filled, so
// the caller has to clear it.
bool ReadDelayedCalls(Deserializer& source, Vector<DelayedCall>& calls)
{
    BoundedReader reader(source);
    // A call takes at least 4 + 4 + 1 + 1 + 1 = 11 bytes, so 33 bytes after the count can hold
    // three calls at most. The count has to be held against that before any storage is made for
    // it.
    unsigned count = reader.VLECount(MIN_DELAYED_CALL_BYTES, "the call count");
    if (reader.Failed())
        return false;
    // A large buffer can truly hold more calls than an object may queue, so the fixed limit is
    // checked as well, still ahead of the Resize.
    if (count > MAX_DELAYED_CALLS)
    {
        Log::Write(LOG_ERROR, "Too many delayed calls in a saved script object (" + String(count) + ", at most " +
                                  String(MAX_DELAYED_CALLS) + ")");
        return false;
    }
    // Elements already there are reused: every field but the id is overwritten below, and the
    // caller gives out new ids.
    calls.Resize(count);
    for (DelayedCall& call : calls)
    {
        call.period_ = reader.Float("a call period");
        call.delay_ = reader.Float("a call delay");
        call.repeat_ = reader.UByte("a call repeat flag") != 0;
        call.declaration_ = reader.ReadString("a call declaration");
        // A parameter is at least its type byte, hence the minimum of one byte each.
        unsigned parameters = reader.VLECount(1, "a parameter count");
        if (reader.Failed())
            return false;
        call.parameters_.Resize(parameters);
        for (Variant& parameter : call.parameters_)
            if (!ReadParameter(reader, parameter))
                return false;
    }
    return !reader.Failed();
}

/// Subscriptions a released object leaves in place: those that bring the next object after a reload.
const PODVector<StringHash>& ReloadEvents()
{
    static const PODVector<StringHash> events = {E_RELOADSTARTED, E_RELOADFINISHED};
    return events;
}

}

ScriptInstance::ScriptInstance(Context* context)
    : Component(context), scriptObject_(nullptr), nextDelayedCallId_(0), subscribed_(false),
      subscribedPostFixed_(false)
{
    // A null slot means that the class lacks the method, and callers test for it, so the table
    // must hold nulls before anything else runs.
    for (asIScriptFunction*& method : methods_)
        method = nullptr;
    // Gives the component its registered attributes, so they can be set before there is an object.
    ClearScriptAttributes();
}

// Stop still runs from here. With no references left Refs() is 0, so the "keep" pointers in
// ReleaseObject and Call stay null; taking and dropping a reference now would destroy the
// component a second time.
ScriptInstance::~ScriptInstance()
{
    ReleaseObject();
}

void ScriptInstance::RegisterObject(Context* context)
{
    context->RegisterFactory<ScriptInstance>("Logic");
    using ClassName = ScriptInstance;
    using Buffer = PODVector<unsigned char>;
    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    // Calls set before the object exists survive its creation, because ReleaseObject returns early
    // without an object and so does not clear them; CreateObject then subscribes for them.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Delayed Method Calls", GetDelayedCallsAttr, SetDelayedCallsAttr, Buffer,
                                    Variant::emptyBuffer, AM_FILE | AM_NOEDIT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Script File", GetScriptFileAttr, SetScriptFileAttr, ResourceRef,
                                    ResourceRef(ScriptFile::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Class Name", GetClassName, SetClassName, String, String::EMPTY, AM_DEFAULT);
    // Stands after the file and the class name because it needs the object they create:
    // LoadThrough drops the data when there is none.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Script Data", GetScriptDataAttr, SetScriptDataAttr, Buffer, Variant::emptyBuffer,
                                    AM_FILE | AM_NOEDIT);
    // The network counterpart has its own pair of script methods, so a class can send less than it
    // saves.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Script Network Data", GetScriptNetworkDataAttr, SetScriptNetworkDataAttr, Buffer,
                                    Variant::emptyBuffer, AM_NET | AM_NOEDIT);
}

// Goes back to the attributes registered for the class. Member attributes point into the script
// object's memory, and pendingIds_ and resourceHandles_ are keyed by the same addresses, so all of
// them must go before the object does.
void ScriptInstance::ClearScriptAttributes()
{
    const Vector<AttributeInfo>* registered = context_->GetAttributes(GetTypeStatic());
    attributes_ = registered ? *registered : Vector<AttributeInfo>();
    pendingIds_.Clear();
    resourceHandles_.Clear();
}

// Rebuilds the list from the registered attributes and appends one for each suitable member of the
// present object. Registered ones keep their leading positions.
void ScriptInstance::GetScriptAttributes()
{
    const Vector<AttributeInfo>* registered = context_->GetAttributes(GetTypeStatic());
    attributes_ = registered ? *registered : Vector<AttributeInfo>();
    resourceHandles_.Clear();
    if (!scriptObject_)
        return;
    asIScriptEngine* engine = scriptObject_->GetEngine();
    asITypeInfo* type = scriptObject_->GetObjectType();
    for (asUINT i = 0; i < scriptObject_->GetPropertyCount(); ++i)
    {
        const char* name = nullptr;
        int typeId = 0;
        bool isPrivate = false, isProtected = false;
        type->GetProperty(i, &name, &typeId, &isPrivate, &isProtected);
        // A leading underscore lets a script class keep a public member out of the attributes.
        if (isPrivate || isProtected || !name || name[0] == '_')
            continue;
        MemberAttributeType kind = ClassifyMember(engine, context_, typeId);
        if (kind.type_ == VAR_NONE)
            continue;
        AttributeInfo attr;
        attr.type_ = kind.type_;
        attr.name_ = name;
        // Members are saved to file but not replicated; a class sends its network state through
        // "Script Network Data".
        attr.mode_ = AM_FILE | kind.extraMode_;
        // For a handle member this is the address of the handle itself, not of what it refers to,
        // hence the double pointers where attributes are set and read. It holds only while this
        // object lives.
        attr.ptr_ = scriptObject_->GetAddressOfProperty(i);
        if (kind.resourceHandle_)
        {
            attr.defaultValue_ = ResourceRef(kind.resourceType_);
            resourceHandles_.Insert(attr.ptr_);
        }
        attributes_.Push(attr);
    }
}

// Tells a resource handle from a ResourceRef member held by value: both have the type
// VAR_RESOURCEREF, but only the handle's address is in the set.
bool ScriptInstance::IsResourceHandle(const AttributeInfo& attr) const
{
    return attr.ptr_ && resourceHandles_.Contains(attr.ptr_);
}

void ScriptInstance::OnSetAttribute(const AttributeInfo& attr, const Variant& src)
{
    // Between the start and the end of a reload there is no object. A value set for a stored
    // member then replaces the stored one, or the restore would bring back the older value.
    if (!scriptObject_ && !storedAttributes_.Empty())
    {
        auto stored = storedAttributes_.Find(attr.name_);
        if (stored != storedAttributes_.End())
            stored->second_ = src;
    }
    // The ID is only noted here, as the node or component it names may not be loaded yet;
    // ApplyAttributes turns it into a handle.
    if (attr.ptr_ && (attr.mode_ & (AM_NODEID | AM_COMPONENTID)))
    {
        unsigned id = 0;
        switch (src.GetType())
        {
        case VAR_INT: id = (unsigned)src.GetInt(); break;
        // Goes through long long because converting a negative float straight to unsigned is
        // undefined: -1.0 becomes -1 and then 4294967295, the same as the integer case gives.
        case VAR_FLOAT: id = (unsigned)(long long)src.GetFloat(); break;
        case VAR_DOUBLE: id = (unsigned)(long long)src.GetDouble(); break;
        default: break;
        }
        pendingIds_[attr.ptr_] = id;
        return;
    }
    if (IsResourceHandle(attr))
    {
        Resource*& handle = *static_cast<Resource**>(attr.ptr_);
        if (handle)
            handle->ReleaseRef();
        const ResourceRef& ref = src.GetResourceRef();
        ResourceCache* cache = GetSubsystem<ResourceCache>();
        // An empty name or a failed load leaves the handle null.
        Resource* resource = cache && !ref.name_.Empty() ? cache->GetResource(ref.type_, ref.name_) : nullptr;
        // The script object owns one reference for each handle it holds and gives it back when it
        // is destroyed, so one has to be taken here.
        if (resource)
            resource->AddRef();
        handle = resource;
        return;
    }
    Component::OnSetAttribute(attr, src);
}

void ScriptInstance::OnGetAttribute(const AttributeInfo& attr, Variant& dest) const
{
    if (attr.ptr_ && (attr.mode_ & (AM_NODEID | AM_COMPONENTID)))
    {
        // An ID still waiting is returned as it was set; reading the handle instead would turn it
        // into 0 when the scene is saved before ApplyAttributes.
        auto pending = pendingIds_.Find(attr.ptr_);
        if (pending != pendingIds_.End())
        {
            dest = (int)pending->second_;
            return;
        }
        void* handle = *static_cast<void**>(attr.ptr_);
        unsigned id = 0;
        if (handle)
            id = (attr.mode_ & AM_NODEID) ? static_cast<Node*>(handle)->GetID() : static_cast<Component*>(handle)->GetID();
        dest = (int)id;
        return;
    }
    if (IsResourceHandle(attr))
    {
        Resource* resource = *static_cast<Resource**>(attr.ptr_);
        // A set handle reports the type of the resource it holds, which may derive from the
        // declared class; a null one reports the declared class and no name.
        if (resource)
            dest = ResourceRef(resource->GetType(), resource->GetName());
        else
            dest = ResourceRef(attr.defaultValue_.GetResourceRef().type_);
        return;
    }
    Component::OnGetAttribute(attr, dest);
}

// Turns the noted IDs into handles, then tells the script object. The script's own ApplyAttributes
// comes last so that it finds its handles filled, and it runs without a scene too.
void ScriptInstance::ApplyAttributes()
{
    // Without a scene nothing can be looked up: the IDs wait for an ApplyAttributes inside one.
    Scene* scene = GetScene();
    if (scene)
    {
        for (auto i = pendingIds_.Begin(); i != pendingIds_.End(); ++i)
        {
            const AttributeInfo* attr = nullptr;
            // The pending entry knows only the member's address; the attribute is needed to tell a
            // node ID from a component ID.
            for (const AttributeInfo& candidate : attributes_)
                if (candidate.ptr_ == i->first_)
                    attr = &candidate;
            if (!attr)
                continue;
            RefCounted*& handle = *static_cast<RefCounted**>(i->first_);
            RefCounted* found = (attr->mode_ & AM_NODEID) ? static_cast<RefCounted*>(scene->GetNode(i->second_))
                                                           : static_cast<RefCounted*>(scene->GetComponent(i->second_));
            // The new reference is taken before the old one is given up: when both are the same
            // object and the handle held its last reference, the other order would destroy it. An
            // ID that is not found sets the handle to null.
            if (found)
                found->AddRef();
            if (handle)
                handle->ReleaseRef();
            handle = found;
        }
        // IDs that found nothing are dropped as well and are not tried again.
        pendingIds_.Clear();
    }
    if (scriptObject_ && methods_[METHOD_APPLYATTRIBUTES])
        Call(methods_[METHOD_APPLYATTRIBUTES], VariantVector());
}

// Values are kept by name, because addresses and positions change when the script is compiled
// anew. Without an object the earlier values stay: if a reload fails to create the object, the
// next reload still restores what the last working one held.
void ScriptInstance::StoreScriptAttributes()
{
    if (!scriptObject_)
        return;
    storedAttributes_.Clear();
    // A ptr_ marks a script member; registered attributes live in the component and need no
    // storing.
    for (unsigned i = 0; i < attributes_.Size(); ++i)
        if (attributes_[i].ptr_)
            storedAttributes_[attributes_[i].name_] = GetAttribute(i);
}

// Members match by name only: a new member keeps the value its object gave it, and a stored value
// whose member is gone is dropped. Returning early without an object leaves the store intact for a
// later reload.
void ScriptInstance::RestoreScriptAttributes()
{
    if (!scriptObject_)
        return;
    for (unsigned i = 0; i < attributes_.Size(); ++i)
    {
        if (!attributes_[i].ptr_)
            continue;
        auto stored = storedAttributes_.Find(attributes_[i].name_);
        if (stored != storedAttributes_.End())
            SetAttribute(i, stored->second_);
    }
    storedAttributes_.Clear();
}

ResourceRef ScriptInstance::GetScriptFileAttr() const
{
    ScriptFile* file = GetScriptFile();
    return file ? ResourceRef(file->GetType(), file->GetName()) : ResourceRef(ScriptFile::GetTypeStatic());
}

// An empty or unknown name sets a null file, which also releases the present object.
void ScriptInstance::SetScriptFileAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    SetScriptFile(cache && !value.name_.Empty() ? cache->GetResource<ScriptFile>(value.name_) : nullptr);
}

PODVector<unsigned char> ScriptInstance::GetDelayedCallsAttr() const
{
    // Room for typical calls up front: grown write by write, the buffer would be copied a dozen times per save.
    const unsigned TYPICAL_CALL_BYTES = 64;
    VectorBuffer buffer;
    // An estimate, not a limit. Seek(0) puts the first write at the start of the storage just
    // made.
    buffer.Resize(4 + delayedCalls_.Size() * TYPICAL_CALL_BYTES);
    buffer.Seek(0);
    buffer.WriteVLE(delayedCalls_.Size());
    for (const DelayedCall& call : delayedCalls_)
    {
        buffer.WriteFloat(call.period_);
        buffer.WriteFloat(call.delay_);
        buffer.WriteBool(call.repeat_);
        buffer.WriteString(call.declaration_);
        buffer.WriteVariantVector(call.parameters_);
    }
    // Cuts off the unused part of the estimate. Two minimal calls take 1 + 2 * 11 = 23 of the 4 +
    // 2 * 64 = 132 bytes; the rest would be saved with them.
    buffer.Resize(buffer.GetPosition());
    return buffer.GetBuffer();
}

void ScriptInstance::SetDelayedCallsAttr(const PODVector<unsigned char>& value)
{
    // A scene file is outside input: the calls are kept only when the buffer holds every one of them whole. They
    // are read over the present ones, whose storage they reuse; an update running now finds its call by its id,
    // and every call read gets a new one.
    NamedMemoryBuffer source(value, "Delayed Method Calls");
    if (!ReadDelayedCalls(source, delayedCalls_))
        delayedCalls_.Clear();
    // The ids must rise along the list, as HandleSceneUpdate relies on that order when it searches
    // for a call.
    for (DelayedCall& call : delayedCalls_)
        call.id_ = nextDelayedCallId_++;
    // Without an object there is nothing to call yet; CreateObject subscribes once there is one.
    if (scriptObject_ && !delayedCalls_.Empty() && !subscribed_)
        UpdateEventSubscription();
}

PODVector<unsigned char> ScriptInstance::GetScriptDataAttr() const
{
    return SaveThrough(methods_[METHOD_SAVE]);
}

void ScriptInstance::SetScriptDataAttr(const PODVector<unsigned char>& value)
{
    LoadThrough(methods_[METHOD_LOAD], value);
}

PODVector<unsigned char> ScriptInstance::GetScriptNetworkDataAttr() const
{
    return SaveThrough(methods_[METHOD_WRITENETWORKUPDATE]);
}

void ScriptInstance::SetScriptNetworkDataAttr(const PODVector<unsigned char>& value)
{
    LoadThrough(methods_[METHOD_READNETWORKUPDATE], value);
}

// Lets the script object write into a buffer and returns the bytes, or none when its class lacks
// the method. The getters are const but the script method may change the object, hence the
// const_cast.
PODVector<unsigned char> ScriptInstance::SaveThrough(asIScriptFunction* method) const
{
    if (!scriptObject_ || !method)
        return PODVector<unsigned char>();
    VectorBuffer buffer;
    VariantVector parameters(1);
    // The void pointer must hold the address of the Serializer part, which need not be that of the
    // buffer, so the cast to the base comes first.
    parameters[0] = (void*)static_cast<Serializer*>(&buffer);
    const_cast<ScriptInstance*>(this)->Call(method, parameters);
    return buffer.GetBuffer();
}

// The reading side of SaveThrough: the method reads straight from the given bytes, and the data is
// dropped when there is no object or no method to take it.
void ScriptInstance::LoadThrough(asIScriptFunction* method, const PODVector<unsigned char>& value)
{
    if (!scriptObject_ || !method)
        return;
    MemoryBuffer buffer(value);
    VariantVector parameters(1);
    parameters[0] = (void*)static_cast<Deserializer*>(&buffer);
    Call(method, parameters);
}

void ScriptInstance::OnSetEnabled()
{
    UpdateEventSubscription();
}

void ScriptInstance::OnMarkedDirty(Node*)
{
    // The scene has no threaded update phase: dirty notifications always come on the engine thread, so the method
    // runs at once.
    if (scriptObject_ && methods_[METHOD_TRANSFORMCHANGED])
        Call(methods_[METHOD_TRANSFORMCHANGED], VariantVector());
}

void ScriptInstance::OnSceneSet(Scene* scene)
{
    if (scene)
    {
        UpdateEventSubscription();
        return;
    }
    // The scene is no longer reachable from here, so the events are dropped without naming a
    // sender. Clearing both flags lets the component subscribe again when it enters a scene.
    UnsubscribeFromEvent(E_SCENEUPDATE);
    UnsubscribeFromEvent(E_SCENEPOSTUPDATE);
    subscribed_ = false;
    subscribedPostFixed_ = false;
}

void ScriptInstance::SetScriptFile(ScriptFile* file)
{
    ScriptFile* current = scriptFile_.Get();
    // The same file without an object goes on, so setting it again retries a creation that failed.
    if (file == current && scriptObject_)
        return;
    // Has to come before scriptFile_ changes: Stop is run through the file that made the object.
    ReleaseObject();
    if (current)
    {
        UnsubscribeFromEvent(current, E_RELOADSTARTED);
        UnsubscribeFromEvent(current, E_RELOADFINISHED);
    }
    if (file)
    {
        // Subscribed even when creation fails below, so that a later reload of a corrected script
        // can still make the object.
        SubscribeToEvent(file, E_RELOADSTARTED, RUDI3R_HANDLER(ScriptInstance, HandleScriptFileReload));
        SubscribeToEvent(file, E_RELOADFINISHED, RUDI3R_HANDLER(ScriptInstance, HandleScriptFileReloadFinished));
    }
    scriptFile_ = file;
    CreateObject();
    MarkNetworkUpdate();
}

void ScriptInstance::SetClassName(const String& className)
{
    if (className == className_ && scriptObject_)
        return;
    // Stop of the old object runs while className_ still names its class.
    ReleaseObject();
    className_ = className;
    CreateObject();
    MarkNetworkUpdate();
}

bool ScriptInstance::CreateObject(ScriptFile* file, const String& className)
{
    // Cleared first so that SetScriptFile does not build an object of the old class from the new
    // file. It also makes SetClassName see a change when file and class are both the same as
    // before, so a new object is made.
    className_.Clear();
    SetScriptFile(file);
    SetClassName(className);
    return scriptObject_ != nullptr;
}

void ScriptInstance::CreateObject()
{
    // Stop of the previous object may have made one already (by changing the class): the last request wins.
    ReleaseObject();
    ScriptFile* file = scriptFile_.Get();
    if (!file || className_.Empty())
        return;
    // Creation runs script code (constructors, TransformChanged, Start) that may remove this component.
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    asIScriptObject* object = file->CreateObject(className_, false);
    // The component stays usable without an object: file and class name are kept, and a finished
    // reload tries again.
    if (!object)
    {
        Log::Write(LOG_ERROR, "Failed to create object of class " + className_ + " from " + file->GetName());
        return;
    }
    scriptObject_ = object;
    // Leads from the script object back to this component. ReleaseObject clears it, since scripts
    // may hold the object longer than the component lives.
    object->SetUserData(this, 0);
    GetScriptMethods();
    GetScriptAttributes();
    // This may run TransformChanged at once, and that may change the class or the file, so the
    // object is compared before Start runs.
    UpdateEventSubscription();
    if (scriptObject_ == object && methods_[METHOD_START])
        Call(methods_[METHOD_START], VariantVector());
}

void ScriptInstance::ReleaseObject()
{
    if (!scriptObject_)
        return;
    // Stop may remove this component or release the object itself; both stay until the release is done.
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    asIScriptObject* object = scriptObject_;
    // A second reference, besides the one scriptObject_ stands for; the two Release calls at the
    // end give back both.
    object->AddRef();
    // Stop runs once even when it releases the object itself (changing the class or the file).
    asIScriptFunction* stop = methods_[METHOD_STOP];
    // Emptied before the call, so a release from within Stop finds no method to run again.
    methods_[METHOD_STOP] = nullptr;
    if (stop)
        Call(stop, VariantVector());
    if (scriptObject_ != object)
    {
        // Stop released the object already (it changed the class or the file).
        object->Release();
        return;
    }
    UnsubscribeFromAllEventsExcept(ReloadEvents(), false);
    // A component already taken off its node has no node to leave.
    if (node_)
        node_->RemoveListener(this);
    subscribed_ = false;
    subscribedPostFixed_ = false;
    ClearScriptMethods();
    ClearScriptAttributes();
    object->SetUserData(nullptr, 0);
    // Emptied before the references are given up, so code run by the object's destruction finds no
    // object here.
    scriptObject_ = nullptr;
    object->Release();
    object->Release();
}

// Fills the slots by index, so METHOD_DECLARATIONS and the METHOD_ constants must keep the same
// order. A method the class lacks leaves its slot null.
void ScriptInstance::GetScriptMethods()
{
    ScriptFile* file = scriptFile_.Get();
    for (unsigned i = 0; i < MAX_SCRIPT_METHODS; ++i)
        methods_[i] = file ? file->GetMethod(scriptObject_, METHOD_DECLARATIONS[i]) : nullptr;
}

// The delayed calls go too, since their declarations name methods of the class being released; a
// reload or a change of class therefore loses them.
void ScriptInstance::ClearScriptMethods()
{
    for (asIScriptFunction*& method : methods_)
        method = nullptr;
    delayedCalls_.Clear();
}

// Brings the subscriptions in line with the present state: object, enabled flag, methods and
// delayed calls. The flags keep repeated calls from subscribing again, so it can be called after
// any of these changed.
void ScriptInstance::UpdateEventSubscription()
{
    Scene* scene = GetScene();
    if (!scene)
    {
        Log::Write(LOG_WARNING, "Node is detached from scene, can not subscribe script object to update events");
        return;
    }
    if (scriptObject_ && IsEnabledEffective())
    {
        // A class with none of these costs nothing per frame; DelayedExecute comes back here when
        // the first call is queued.
        if (!subscribed_ &&
            (methods_[METHOD_UPDATE] || methods_[METHOD_DELAYEDSTART] || !delayedCalls_.Empty()))
        {
            SubscribeToEvent(scene, E_SCENEUPDATE, RUDI3R_HANDLER(ScriptInstance, HandleSceneUpdate));
            subscribed_ = true;
        }
        if (!subscribedPostFixed_)
        {
            if (methods_[METHOD_POSTUPDATE])
                SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(ScriptInstance, HandleScenePostUpdate));
            // Set even when the class has no PostUpdate: it records that the question was settled
            // for this object.
            subscribedPostFixed_ = true;
        }
        // Adding the listener to a node with a dirty transform calls OnMarkedDirty at once.
        if (methods_[METHOD_TRANSFORMCHANGED] && node_)
            node_->AddListener(this);
        return;
    }
    // Without updates the delayed calls do not count down, so a disabled component resumes them
    // with the time they had left.
    if (subscribed_)
    {
        UnsubscribeFromEvent(scene, E_SCENEUPDATE);
        subscribed_ = false;
    }
    if (subscribedPostFixed_)
    {
        UnsubscribeFromEvent(scene, E_SCENEPOSTUPDATE);
        subscribedPostFixed_ = false;
    }
    if (methods_[METHOD_TRANSFORMCHANGED] && node_)
        node_->RemoveListener(this);
}

// The one way into a method of the object. A missing method, object or file gives false without a
// message, so callers can pass an empty slot.
bool ScriptInstance::Call(asIScriptFunction* method, const VariantVector& parameters, ScriptCallOrigin origin)
{
    ScriptFile* file = scriptFile_.Get();
    if (!method || !scriptObject_ || !file)
        return false;
    // The method may remove the node or this component, or release the object (changing class or file): both
    // live until it returns.
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    SharedPtr<ScriptFile> keepFile(file);
    // Kept in a local so that the Release below reaches the same object even when the method made
    // the component hold another.
    asIScriptObject* object = scriptObject_;
    object->AddRef();
    bool result = file->Execute(object, method, parameters, true, origin);
    object->Release();
    return result;
}

// Looks the method up by its text in the file's per-class cache, so calls by name stay cheap;
// unlike Call, it logs a method that is missing.
bool ScriptInstance::Execute(const String& declaration, const VariantVector& parameters, ScriptCallOrigin origin)
{
    ScriptFile* file = scriptFile_.Get();
    if (!scriptObject_ || !file)
        return false;
    asIScriptFunction* method = file->GetMethod(scriptObject_, declaration);
    if (!method)
    {
        Log::Write(LOG_ERROR, "Method " + declaration + " not found in class " + className_);
        return false;
    }
    return Call(method, parameters, origin);
}

bool ScriptInstance::Execute(asIScriptFunction* method, const VariantVector& parameters)
{
    return Call(method, parameters);
}

void ScriptInstance::DelayedExecute(float delay, bool repeat, const String& declaration,
                                    const VariantVector& parameters)
{
    if (!scriptObject_ || !RoomForDelayedCall(delayedCalls_, "script object " + className_, declaration))
        return;
    DelayedCall call;
    // The comparison is false for NaN as well as for negative values, so both become 0. The period
    // equals the first delay: 0.5 with repeat runs the call every half second.
    call.period_ = call.delay_ = delay > 0.0f ? delay : 0.0f;
    call.repeat_ = repeat;
    call.declaration_ = declaration;
    call.parameters_ = parameters;
    call.id_ = nextDelayedCallId_++;
    delayedCalls_.Push(call);
    // A class without Update may not be subscribed yet, and its calls would never come due.
    if (!subscribed_)
        UpdateEventSubscription();
}

void ScriptInstance::ClearDelayedExecute(const String& declaration)
{
    ClearDelayedCalls(delayedCalls_, declaration);
}

// Runs the delayed calls that are due, then DelayedStart once, then Update. After each step it
// stops if the object was replaced, because the rest belongs to the old one.
void ScriptInstance::HandleSceneUpdate(StringHash, VariantMap& eventData)
{
    if (!scriptObject_)
        return;
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    asIScriptObject* object = scriptObject_;
    float timeStep = ReadSceneTimeStep(eventData);

    // Only the calls present now take part (one queued by a call waits for the next update, else a call queuing
    // itself without delay would run on and on); calls stay in queuing order, so a call is found again by its id.
    unsigned idLimit = nextDelayedCallId_;
    unsigned i = 0;
    while (scriptObject_ == object && i < delayedCalls_.Size() && delayedCalls_[i].id_ < idLimit)
    {
        DelayedCall& call = delayedCalls_[i];
        // With a delay of 0.5 and steps of 0.2 the rest goes 0.3, 0.1, -0.1, so the call runs on
        // the third update.
        call.delay_ -= timeStep;
        if (call.delay_ > 0.0f)
        {
            ++i;
            continue;
        }
        unsigned id = call.id_;
        bool repeat = call.repeat_;
        // Adding the period keeps the overshoot: -0.1 + 0.5 leaves 0.4, so the rate does not
        // drift. A period shorter than the step still runs once per update. This has to happen
        // before the method runs, as "call" may refer to moved storage afterwards.
        if (repeat)
            call.delay_ += call.period_;
        // The list may change while the method runs: the call is copied out and found again by its id.
        String declaration = call.declaration_;
        VariantVector parameters = call.parameters_;
        Execute(declaration, parameters);
        // The ids rise along the list, so the search can stop at the first one that is not
        // smaller. With calls 4, 5 and 6, if 5 removes itself it stops at 6, which is then handled
        // next and not skipped.
        unsigned at = 0;
        while (at < delayedCalls_.Size() && delayedCalls_[at].id_ < id)
            ++at;
        // A finished single call is erased and its successor moves into its place, so the index
        // advances only for a repeating one.
        if (at < delayedCalls_.Size() && delayedCalls_[at].id_ == id)
        {
            if (repeat)
                ++at;
            else
                delayedCalls_.Erase(at);
        }
        i = at;
    }
    if (scriptObject_ != object)
        return;

    if (asIScriptFunction* delayedStart = methods_[METHOD_DELAYEDSTART])
    {
        // Emptied first, so it runs once per object even if the method causes another update.
        methods_[METHOD_DELAYEDSTART] = nullptr;
        Call(delayedStart, VariantVector());
        if (scriptObject_ != object)
            return;
    }
    if (methods_[METHOD_UPDATE])
    {
        // A member rather than a local, so its storage is reused from frame to frame.
        timeStepArgument_.Resize(1);
        timeStepArgument_[0] = timeStep;
        Call(methods_[METHOD_UPDATE], timeStepArgument_);
    }
}

void ScriptInstance::HandleScenePostUpdate(StringHash, VariantMap& eventData)
{
    if (!scriptObject_ || !methods_[METHOD_POSTUPDATE])
        return;
    timeStepArgument_.Resize(1);
    timeStepArgument_[0] = eventData[ScenePostUpdate::P_TIMESTEP];
    Call(methods_[METHOD_POSTUPDATE], timeStepArgument_);
}

// Tries the name with the event signature first: "HandleHit" is looked up as "void
// HandleHit(StringHash, VariantMap&)". Then the text is tried as given, which serves handlers
// without parameters and full declarations. Callers must have checked that there is an object.
asIScriptFunction* ScriptInstance::FindHandlerMethod(const String& handlerName)
{
    ScriptFile* file = scriptFile_.Get();
    if (!file)
        return nullptr;
    asIScriptFunction* method = file->GetMethod(scriptObject_, "void " + handlerName + "(StringHash, VariantMap&)");
    if (!method)
        method = file->GetMethod(scriptObject_, handlerName);
    if (!method)
        Log::Write(LOG_ERROR, "Event handler method " + handlerName + " not found in " + file->GetName());
    return method;
}

void ScriptInstance::AddEventHandler(StringHash eventType, const String& handlerName)
{
    if (!scriptObject_)
        return;
    // One C++ method receives all script events; the script method travels along as the handler's
    // user data and is read back in HandleScriptEvent.
    if (asIScriptFunction* method = FindHandlerMethod(handlerName))
        SubscribeToEvent(eventType, new EventHandlerImpl<ScriptInstance>(this, &ScriptInstance::HandleScriptEvent,
                                                                         method));
}

void ScriptInstance::AddEventHandler(Object* sender, StringHash eventType, const String& handlerName)
{
    if (!scriptObject_)
        return;
    if (!sender)
    {
        Log::Write(LOG_ERROR,
                   "Null event sender for event " + eventType.ToString() + ", handler " + handlerName);
        return;
    }
    if (asIScriptFunction* method = FindHandlerMethod(handlerName))
        SubscribeToEvent(sender, eventType,
                         new EventHandlerImpl<ScriptInstance>(this, &ScriptInstance::HandleScriptEvent, method));
}

void ScriptInstance::RemoveEventHandler(StringHash eventType)
{
    UnsubscribeFromEvent(eventType);
}

void ScriptInstance::RemoveEventHandler(Object* sender, StringHash eventType)
{
    UnsubscribeFromEvent(sender, eventType);
}

void ScriptInstance::RemoveEventHandlers(Object* sender)
{
    UnsubscribeFromEvents(sender);
}

void ScriptInstance::RemoveEventHandlers()
{
    UnsubscribeFromAllEventsExcept(PODVector<StringHash>(), true);
}

void ScriptInstance::RemoveEventHandlersExcept(const PODVector<StringHash>& exceptions)
{
    UnsubscribeFromAllEventsExcept(exceptions, true);
}

bool ScriptInstance::HasEventHandler(StringHash eventType) const
{
    return HasSubscribedToEvent(eventType);
}

bool ScriptInstance::HasEventHandler(Object* sender, StringHash eventType) const
{
    return HasSubscribedToEvent(sender, eventType);
}

// Subscriptions stay in place while the component is disabled; the events are ignored here until
// it is enabled again.
void ScriptInstance::HandleScriptEvent(StringHash eventType, VariantMap& eventData)
{
    if (!IsEnabledEffective() || !scriptFile_.Get() || !scriptObject_)
        return;
    EventHandler* handler = GetEventHandler();
    asIScriptFunction* method = handler ? static_cast<asIScriptFunction*>(handler->GetUserData()) : nullptr;
    if (!method)
        return;
    handlerArguments_.Clear();
    // A handler without parameters must get no arguments, so the count decides. The two pointers
    // refer to this call's own parameters and hold only until it returns.
    if (method->GetParamCount())
    {
        handlerArguments_.Push(Variant(static_cast<void*>(&eventType)));
        handlerArguments_.Push(Variant(static_cast<void*>(&eventData)));
    }
    // A handler that raises the same event again refills the arguments: this call keeps its own.
    VariantVector arguments = handlerArguments_;
    Call(method, arguments);
}

// Storing comes first: ReleaseObject takes away the member addresses the values are read from.
void ScriptInstance::HandleScriptFileReload(StringHash, VariantMap&)
{
    StoreScriptAttributes();
    ReleaseObject();
}

// CreateObject has already run Start when the stored values are put back, so they win over what
// Start assigned.
void ScriptInstance::HandleScriptFileReloadFinished(StringHash, VariantMap&)
{
    if (className_.Empty())
        return;
    CreateObject();
    RestoreScriptAttributes();
}

// The configured name is compared first, so the answer for it is true even when no object could be
// made. Base classes are known only through an object, and interfaces are not looked at.
bool ScriptInstance::IsA(const String& className) const
{
    if (className == className_)
        return true;
    if (!scriptObject_)
        return false;
    for (asITypeInfo* type = scriptObject_->GetObjectType()->GetBaseType(); type; type = type->GetBaseType())
    {
        if (className == type->GetName())
            return true;
    }
    return false;
}

// False without a file or an object, so it tells nothing about the class before an object of it
// exists.
bool ScriptInstance::HasMethod(const String& declaration) const
{
    ScriptFile* file = scriptFile_.Get();
    return file && scriptObject_ && file->GetMethod(scriptObject_, declaration);
}

ScriptFile* ScriptInstance::GetScriptFile() const
{
    return scriptFile_.Get();
}

}
