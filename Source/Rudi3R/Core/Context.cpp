/*
 * Keeps the registry that maps type hashes to factories, subsystems and attribute lists, together
 * with the tables used for event delivery. Registration fills hash maps through operator[], while
 * lookups use Find, so asking for an unknown key adds nothing and yields null or a shared empty
 * value. Attributes live in a full list and, when flagged AM_NET, also as separate copies in a
 * network list. Event receivers are grouped by event alone or by sender and event, and the stack
 * of current senders also decides which reusable event data map is handed out.
 */
#include "Rudi3R/Core/Context.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Thread.h"

namespace Rudi3R
{

namespace
{

void Warn(const String& message)
{
    WriteLogMessage(LOG_WARNING, message.CString());
}

// Removes the first attribute of that name from the class's list, and the class's entry once its list is empty.
void RemoveNamedAttribute(HashMap<StringHash, Vector<AttributeInfo>>& attributes, StringHash objectType,
                          const char* name)
{
    HashMap<StringHash, Vector<AttributeInfo>>::Iterator i = attributes.Find(objectType);
    if (i == attributes.End())
        return;
    Vector<AttributeInfo>& infos = i->second_;
    for (Vector<AttributeInfo>::Iterator j = infos.Begin(); j != infos.End(); ++j)
    {
        if (j->name_ == name)
        {
            infos.Erase(j);
            // Erase has shifted the later elements down, so the walk stops here; a second
            // attribute of the same name would stay in the list.
            break;
        }
    }
    // With the entry gone, GetAttributes and GetNetworkAttributes return null for the class rather
    // than an empty list.
    if (infos.Empty())
        attributes.Erase(i);
}

}

Context::Context() : eventHandler_(nullptr)
{
    // Construct the context on the thread that is to count as the main one.
    Thread::SetMainThread();
}

Context::~Context()
{
    // The renderer and graphics go first: other subsystems may still be used while they shut down.
    for (const char* name : {"Audio", "UI", "Input", "Renderer", "Graphics"})
        RemoveSubsystem(StringHash(name));
    // Releases the subsystems not named above. Names in that list that were never registered have
    // simply been passed over by RemoveSubsystem.
    subsystems_.Clear();
    factories_.Clear();
    ClearEventDataMap();
}

void Context::RegisterFactory(ObjectFactory* factory)
{
    if (!factory)
        return;
    // A second factory for the same type replaces the first. The map's SharedPtr holds a strong
    // reference, which also keeps the factory alive for the category overload's later GetType
    // call.
    factories_[factory->GetType()] = factory;
}

void Context::RegisterFactory(ObjectFactory* factory, const char* category)
{
    if (!factory)
        return;
    RegisterFactory(factory);
    if (category && *category)
        objectCategories_[String(category)].Push(factory->GetType());
}

SharedPtr<Object> Context::CreateObject(StringHash objectType)
{
    HashMap<StringHash, SharedPtr<ObjectFactory>>::Iterator i = factories_.Find(objectType);
    return i != factories_.End() ? i->second_->CreateObject() : SharedPtr<Object>();
}

const String& Context::GetTypeName(StringHash objectType) const
{
    HashMap<StringHash, SharedPtr<ObjectFactory>>::ConstIterator i = factories_.Find(objectType);
    return i != factories_.End() ? i->second_->GetTypeName() : String::EMPTY;
}

const TypeInfo* Context::GetFactoryTypeInfo(StringHash objectType) const
{
    HashMap<StringHash, SharedPtr<ObjectFactory>>::ConstIterator i = factories_.Find(objectType);
    return i != factories_.End() ? i->second_->GetTypeInfo() : nullptr;
}

void Context::RegisterSubsystem(Object* subsystem)
{
    if (!subsystem)
        return;
    subsystems_[subsystem->GetType()] = subsystem;
}

void Context::RemoveSubsystem(StringHash objectType)
{
    HashMap<StringHash, SharedPtr<Object>>::Iterator i = subsystems_.Find(objectType);
    if (i != subsystems_.End())
        subsystems_.Erase(i);
}

Object* Context::GetSubsystem(StringHash type) const
{
    HashMap<StringHash, SharedPtr<Object>>::ConstIterator i = subsystems_.Find(type);
    return i != subsystems_.End() ? i->second_.Get() : nullptr;
}

void Context::RegisterAttribute(StringHash objectType, const AttributeInfo& attr)
{
    // These types are refused with a warning, and the attribute then enters neither list.
    if (attr.type_ == VAR_NONE || attr.type_ == VAR_VOIDPTR || attr.type_ == VAR_PTR)
    {
        Warn("Attempt to register unsupported attribute type " + Variant::GetTypeName(attr.type_) + " to class " +
             GetTypeName(objectType));
        return;
    }
    attributes_[objectType].Push(attr);
    if (attr.mode_ & AM_NET)
        networkAttributes_[objectType].Push(attr);
}

void Context::RemoveAttribute(StringHash objectType, const char* name)
{
    RemoveNamedAttribute(attributes_, objectType, name);
    RemoveNamedAttribute(networkAttributes_, objectType, name);
}

void Context::UpdateAttributeDefaultValue(StringHash objectType, const char* name, const Variant& defaultValue)
{
    AttributeInfo* info = GetAttribute(objectType, name);
    if (info)
        info->defaultValue_ = defaultValue;
}

// Returns the first match, as a pointer into the class's vector. Registering or removing
// attributes of that class can move or destroy the element, so do not keep the pointer across such
// calls.
AttributeInfo* Context::GetAttribute(StringHash objectType, const char* name)
{
    HashMap<StringHash, Vector<AttributeInfo>>::Iterator i = attributes_.Find(objectType);
    if (i == attributes_.End())
        return nullptr;
    for (AttributeInfo& info : i->second_)
    {
        if (info.name_ == name)
            return &info;
    }
    return nullptr;
}

// Appends the base attributes after whatever the derived class already has: 2 own attributes and 3
// base ones give 5, with the base ones last. To list base attributes first, call this before
// registering the derived class's own. Names are not compared, so a repeated call appends them
// again.
void Context::CopyBaseAttributes(StringHash baseType, StringHash derivedType)
{
    if (baseType == derivedType)
    {
        Warn("Attempt to copy base attributes to itself for class " + GetTypeName(baseType));
        return;
    }
    const Vector<AttributeInfo>* baseAttributes = GetAttributes(baseType);
    if (!baseAttributes)
        return;
    // Copied first: the derived list may reallocate while the base list is read.
    Vector<AttributeInfo> copies(*baseAttributes);
    for (const AttributeInfo& attr : copies)
    {
        attributes_[derivedType].Push(attr);
        if (attr.mode_ & AM_NET)
            networkAttributes_[derivedType].Push(attr);
    }
}

const Vector<AttributeInfo>* Context::GetAttributes(StringHash type) const
{
    HashMap<StringHash, Vector<AttributeInfo>>::ConstIterator i = attributes_.Find(type);
    return i != attributes_.End() ? &i->second_ : nullptr;
}

const Vector<AttributeInfo>* Context::GetNetworkAttributes(StringHash type) const
{
    HashMap<StringHash, Vector<AttributeInfo>>::ConstIterator i = networkAttributes_.Find(type);
    return i != networkAttributes_.End() ? &i->second_ : nullptr;
}

const Variant& Context::GetGlobalVar(StringHash key) const
{
    VariantMap::ConstIterator i = globalVars_.Find(key);
    return i != globalVars_.End() ? i->second_ : Variant::EMPTY;
}

void Context::SetGlobalVar(StringHash key, const Variant& value)
{
    globalVars_[key] = value;
}

// Each depth of nested delivery has its own map, so filling one for an inner event leaves the
// outer event's data intact. With 2 senders on the stack the level is 2, the list grows to 3 maps
// and the third is returned. A second call at the same depth returns the same map, emptied.
VariantMap& Context::GetEventDataMap()
{
    unsigned level = eventSenders_.Size();
    // The list holds pointers, so its growth moves only those; references to maps handed out
    // earlier stay valid.
    while (eventDataMaps_.Size() < level + 1)
        eventDataMaps_.Push(new VariantMap());
    VariantMap& map = *eventDataMaps_[level];
    map.Clear();
    return map;
}

void Context::ClearEventDataMap()
{
    // The vector holds raw pointers from new, so each map must be deleted here before Clear drops
    // the pointers.
    for (unsigned i = 0; i < eventDataMaps_.Size(); ++i)
        delete eventDataMaps_[i];
    eventDataMaps_.Clear();
}

void Context::AddEventReceiver(Object* receiver, StringHash eventType)
{
    // Creates the event's group on first use. The group is a set, so adding the same receiver
    // twice keeps one entry.
    eventReceivers_[eventType].Insert(receiver);
}

void Context::AddEventReceiver(Object* receiver, Object* sender, StringHash eventType)
{
    specificEventReceivers_[sender][eventType].Insert(receiver);
}

void Context::RemoveEventReceiver(Object* receiver, StringHash eventType)
{
    // Only the receiver leaves; the group stays even when it becomes empty. GetEventReceivers may
    // therefore return an empty set as well as null, and callers must accept both.
    HashSet<Object*>* group = GetEventReceivers(eventType);
    if (group)
        group->Erase(receiver);
}

void Context::RemoveEventReceiver(Object* receiver, Object* sender, StringHash eventType)
{
    HashSet<Object*>* group = GetEventReceivers(sender, eventType);
    if (group)
        group->Erase(receiver);
}

void Context::RemoveEventSender(Object* sender)
{
    // A sender destroyed while its event is delivered reads as no sender from then on; the delivery's end still
    // pops its place.
    for (Object*& delivering : eventSenders_)
    {
        // The slot is nulled rather than erased because the stack's size is the nesting level that
        // GetEventDataMap reads.
        if (delivering == sender)
            delivering = nullptr;
    }
    HashMap<Object*, HashMap<StringHash, HashSet<Object*>>>::Iterator i = specificEventReceivers_.Find(sender);
    if (i == specificEventReceivers_.End())
        return;
    for (HashMap<StringHash, HashSet<Object*>>::Iterator j = i->second_.Begin(); j != i->second_.End(); ++j)
    {
        // Tells each receiver that subscribed to this sender, under every event type, that the
        // sender is going away.
        for (HashSet<Object*>::Iterator k = j->second_.Begin(); k != j->second_.End(); ++k)
            (*k)->RemoveEventSender(sender);
    }
    // Erased last, since the loops above walk the groups owned by this entry.
    specificEventReceivers_.Erase(i);
}

HashSet<Object*>* Context::GetEventReceivers(StringHash eventType)
{
    HashMap<StringHash, HashSet<Object*>>::Iterator i = eventReceivers_.Find(eventType);
    return i != eventReceivers_.End() ? &i->second_ : nullptr;
}

HashSet<Object*>* Context::GetEventReceivers(Object* sender, StringHash eventType)
{
    HashMap<Object*, HashMap<StringHash, HashSet<Object*>>>::Iterator i = specificEventReceivers_.Find(sender);
    if (i == specificEventReceivers_.End())
        return nullptr;
    // The two-level lookup uses Find at both steps, so a query leaves no empty groups behind for
    // senders or events without receivers.
    HashMap<StringHash, HashSet<Object*>>::Iterator j = i->second_.Find(eventType);
    return j != i->second_.End() ? &j->second_ : nullptr;
}

}
