#pragma once

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Core/Attribute.h"
#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// The root of one engine instance: object factories and categories, subsystems, per-class attribute lists (with
/// a second list of the network-replicated ones), global variables, and the bookkeeping of event delivery. Created
/// on the thread that runs the engine, which becomes its main thread; destroyed directly by its owner after every
/// object that points to it, except the subsystems and factories, which it releases itself first (the renderer
/// and graphics before the rest).
class Context : public RefCounted
{
public:
    Context();
    ~Context() override;

    /// Stores the factory under its type, replacing another; null is ignored.
    void RegisterFactory(ObjectFactory* factory);
    /// The same, then appends the type to the category's list (created on first use) when a category is named.
    void RegisterFactory(ObjectFactory* factory, const char* category);
    template <class T> void RegisterFactory(const char* category = nullptr)
    {
        RegisterFactory(new ObjectFactoryImpl<T>(this), category);
    }
    /// A new object of the type, or null when no factory is registered for it.
    SharedPtr<Object> CreateObject(StringHash objectType);
    template <class T> SharedPtr<T> CreateObject() { return StaticCast<T>(CreateObject(T::GetTypeStatic())); }
    /// The type name of the type's factory; empty without one.
    const String& GetTypeName(StringHash objectType) const;
    /// The type info of the type's factory; null without one.
    const TypeInfo* GetFactoryTypeInfo(StringHash objectType) const;

    /// Stores the subsystem under its type, replacing another; null is ignored.
    void RegisterSubsystem(Object* subsystem);
    void RemoveSubsystem(StringHash objectType);
    Object* GetSubsystem(StringHash type) const;
    template <class T> T* GetSubsystem() const { return static_cast<T*>(GetSubsystem(T::GetTypeStatic())); }

    /// Appends the attribute to the class's list (and to its network list when AM_NET is set); None, VoidPtr and
    /// Ptr attributes are refused with a warning.
    void RegisterAttribute(StringHash objectType, const AttributeInfo& attr);
    template <class T> void RegisterAttribute(const AttributeInfo& attr) { RegisterAttribute(T::GetTypeStatic(), attr); }
    void RemoveAttribute(StringHash objectType, const char* name);
    /// Replaces the default of the main list's copy only.
    void UpdateAttributeDefaultValue(StringHash objectType, const char* name, const Variant& defaultValue);
    /// The first attribute of the class with exactly that name, or null.
    AttributeInfo* GetAttribute(StringHash objectType, const char* name);
    /// Appends copies of the base class's attributes to the derived class's lists.
    void CopyBaseAttributes(StringHash baseType, StringHash derivedType);
    template <class T, class U> void CopyBaseAttributes() { CopyBaseAttributes(T::GetTypeStatic(), U::GetTypeStatic()); }
    const Vector<AttributeInfo>* GetAttributes(StringHash type) const;
    const Vector<AttributeInfo>* GetNetworkAttributes(StringHash type) const;

    /// The value, or Variant::EMPTY.
    const Variant& GetGlobalVar(StringHash key) const;
    void SetGlobalVar(StringHash key, const Variant& value);
    const VariantMap& GetGlobalVars() const { return globalVars_; }
    /// The map itself, for scripts that change global variables through it.
    VariantMap& GetGlobalVars() { return globalVars_; }

    /// A cleared map for the current nesting depth of event sending (one map per depth, pooled).
    VariantMap& GetEventDataMap();
    /// Deletes the pooled maps; never while an event is being sent.
    void ClearEventDataMap();
    /// The innermost sender now delivering, or null.
    Object* GetEventSender() const { return eventSenders_.Empty() ? nullptr : eventSenders_.Back(); }
    EventHandler* GetEventHandler() const { return eventHandler_; }
    /// The category names in the order they were first created, each with its types.
    const HashMap<String, Vector<StringHash>>& GetObjectCategories() const { return objectCategories_; }

    // Event bookkeeping for Object.
    void AddEventReceiver(Object* receiver, StringHash eventType);
    void AddEventReceiver(Object* receiver, Object* sender, StringHash eventType);
    void RemoveEventReceiver(Object* receiver, StringHash eventType);
    void RemoveEventReceiver(Object* receiver, Object* sender, StringHash eventType);
    /// Every receiver of this sender loses those handlers; the sender's entry goes.
    void RemoveEventSender(Object* sender);
    void BeginSendEvent(Object* sender, StringHash eventType) { eventSenders_.Push(sender); }
    void EndSendEvent()
    {
        if (!eventSenders_.Empty())
            eventSenders_.Pop();
    }
    void SetEventHandler(EventHandler* handler) { eventHandler_ = handler; }
    HashSet<Object*>* GetEventReceivers(StringHash eventType);
    HashSet<Object*>* GetEventReceivers(Object* sender, StringHash eventType);

private:
    HashMap<StringHash, SharedPtr<ObjectFactory>> factories_;
    HashMap<StringHash, SharedPtr<Object>> subsystems_;
    HashMap<StringHash, Vector<AttributeInfo>> attributes_;
    HashMap<StringHash, Vector<AttributeInfo>> networkAttributes_;
    HashMap<StringHash, HashSet<Object*>> eventReceivers_;
    HashMap<Object*, HashMap<StringHash, HashSet<Object*>>> specificEventReceivers_;
    PODVector<Object*> eventSenders_;
    PODVector<VariantMap*> eventDataMaps_;
    EventHandler* eventHandler_;
    HashMap<String, Vector<StringHash>> objectCategories_;
    VariantMap globalVars_;
};

}
