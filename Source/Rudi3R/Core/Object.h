#pragma once

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/TypeInfo.h"
#include "Rudi3R/Core/Variant.h"

namespace Rudi3R
{

class Context;
class EventHandler;
class Object;

/// Base of every engine object: reference counted, bound for life to the Context that made it (not counted: every
/// object of a context goes before the context), and able to report its type. Every class below Object declares its
/// record with RUDI3R_OBJECT; Object itself has none.
class Object : public RefCounted
{
public:
    explicit Object(Context* context) : context_(context), handlers_(nullptr) {}
    /// Leaves every subscription, removes every subscription to this object as a sender, deletes its handlers.
    ~Object() override;

    virtual StringHash GetType() const = 0;
    virtual const String& GetTypeName() const = 0;
    virtual const TypeInfo* GetTypeInfo() const = 0;
    /// Picks the handler for the event (the one for this sender before the one for any sender) and invokes it.
    virtual void OnEvent(Object* sender, StringHash eventType, VariantMap& eventData);
    /// Object has no type record.
    static const TypeInfo* GetTypeInfoStatic() { return nullptr; }
    /// Asked of Object's own (missing) record: false for every type.
    static bool IsTypeOf(StringHash type) { return false; }
    static bool IsTypeOf(const TypeInfo* typeInfo) { return false; }

    /// True when the object's class or one of its bases matches.
    bool IsInstanceOf(StringHash type) const
    {
        const TypeInfo* typeInfo = GetTypeInfo();
        return typeInfo && typeInfo->IsTypeOf(type);
    }
    bool IsInstanceOf(const TypeInfo* typeInfo) const
    {
        const TypeInfo* own = GetTypeInfo();
        return own && own->IsTypeOf(typeInfo);
    }
    template <class T> bool IsInstanceOf() const { return IsInstanceOf(T::GetTypeInfoStatic()); }

    /// Subscribes for any sender; the object owns the handler; one handler per (sender, event type) is kept.
    void SubscribeToEvent(StringHash eventType, EventHandler* handler);
    /// Subscribes for one sender; with a null sender the handler is deleted and nothing subscribed.
    void SubscribeToEvent(Object* sender, StringHash eventType, EventHandler* handler);
    /// Removes every handler of the type, for any sender and for particular ones.
    void UnsubscribeFromEvent(StringHash eventType);
    void UnsubscribeFromEvent(Object* sender, StringHash eventType);
    void UnsubscribeFromEvents(Object* sender);
    void UnsubscribeFromAllEvents();
    /// Removes every handler whose type is not listed; with onlyUserData only those that carry user data.
    void UnsubscribeFromAllEventsExcept(const PODVector<StringHash>& exceptions, bool onlyUserData);
    /// Delivers now, on this thread: receivers of this sender first, then receivers of any sender, each once.
    /// Only the engine's main thread may send (others get an error line and nothing is delivered).
    void SendEvent(StringHash eventType, VariantMap& eventData);
    void SendEvent(StringHash eventType);
    VariantMap& GetEventDataMap() const;

    bool HasSubscribedToEvent(StringHash eventType) const;
    bool HasSubscribedToEvent(Object* sender, StringHash eventType) const;
    EventHandler* FindEventHandler(StringHash eventType, EventHandler** previous = nullptr) const;
    EventHandler* FindSpecificEventHandler(Object* sender, EventHandler** previous = nullptr) const;
    EventHandler* FindSpecificEventHandler(Object* sender, StringHash eventType, EventHandler** previous = nullptr) const;
    /// Deletes every handler for that sender without touching the context (the sender is going away).
    void RemoveEventSender(Object* sender);
    Object* GetEventSender() const;
    EventHandler* GetEventHandler() const;

    Context* GetContext() const { return context_; }
    Object* GetSubsystem(StringHash type) const;
    template <class T> T* GetSubsystem() const { return static_cast<T*>(GetSubsystem(T::GetTypeStatic())); }
    const Variant& GetGlobalVar(StringHash key) const;
    void SetGlobalVar(StringHash key, const Variant& value);
    const VariantMap& GetGlobalVars() const;
    /// The first category, in the order categories were created, that lists this object's type; empty for none.
    const String& GetCategory() const;

protected:
    Context* context_;

private:
    /// Unlinks and deletes a handler whose predecessor in the list is given (null at the head).
    void EraseHandler(EventHandler* handler, EventHandler* previous);
    /// Takes this receiver out of the context's set the handler stands for, then erases the handler.
    void RemoveHandler(EventHandler* handler, EventHandler* previous);

    EventHandler* handlers_;
};

/// Event names by hash, for messages: one process-wide table.
class EventNameRegistrar
{
public:
    /// The hash of the name, remembered under it.
    static StringHash RegisterEventName(const char* eventName);
    static const String& GetEventName(StringHash eventType);
    static HashMap<StringHash, String>& GetEventNameMap();
};

/// Creates objects of one class in a context; kept by the context that registered it.
class ObjectFactory : public RefCounted
{
public:
    ObjectFactory(Context* context, const TypeInfo* typeInfo) : context_(context), typeInfo_(typeInfo) {}

    virtual SharedPtr<Object> CreateObject() = 0;

    Context* GetContext() const { return context_; }
    const TypeInfo* GetTypeInfo() const { return typeInfo_; }
    StringHash GetType() const { return typeInfo_->GetType(); }
    const String& GetTypeName() const { return typeInfo_->GetTypeName(); }

protected:
    Context* context_;
    const TypeInfo* typeInfo_;
};

/// The factory of class T: a new T made with the factory's context, holding one strong reference.
template <class T> class ObjectFactoryImpl : public ObjectFactory
{
public:
    explicit ObjectFactoryImpl(Context* context) : ObjectFactory(context, T::GetTypeInfoStatic()) {}

    SharedPtr<Object> CreateObject() override { return SharedPtr<Object>(new T(context_)); }
};

/// One link of an intrusive singly linked list.
struct LinkedListNode
{
    LinkedListNode() : next_(nullptr) {}

    LinkedListNode* next_;
};

/// One event subscription: the receiver, the accepted sender (null for any), the event type and opaque user data
/// (never dereferenced or freed here). Owned by the receiver's handler list once subscribed.
class EventHandler : public LinkedListNode
{
public:
    EventHandler(Object* receiver, void* userData = nullptr)
        : receiver_(receiver), sender_(nullptr), userData_(userData)
    {
    }
    virtual ~EventHandler() {}

    /// Calls the handler function with the handler's event type and the data.
    virtual void Invoke(VariantMap& eventData) = 0;
    /// A new handler (owned by the caller) with the same receiver, function and user data; no sender, no type.
    virtual EventHandler* Clone() const = 0;

    /// Written by subscription.
    void SetSenderAndEventType(Object* sender, StringHash eventType)
    {
        sender_ = sender;
        eventType_ = eventType;
    }
    Object* GetReceiver() const { return receiver_; }
    Object* GetSender() const { return sender_; }
    StringHash GetEventType() const { return eventType_; }
    void* GetUserData() const { return userData_; }

protected:
    Object* receiver_;
    Object* sender_;
    StringHash eventType_;
    void* userData_;
};

/// An event handler bound to a member function of the receiver's class (a virtual one resolves on each call).
template <class T> class EventHandlerImpl : public EventHandler
{
public:
    typedef void (T::*HandlerFunctionPtr)(StringHash, VariantMap&);

    EventHandlerImpl(T* receiver, HandlerFunctionPtr function, void* userData = nullptr)
        : EventHandler(receiver, userData), function_(function)
    {
    }

    void Invoke(VariantMap& eventData) override { (static_cast<T*>(receiver_)->*function_)(eventType_, eventData); }
    EventHandler* Clone() const override
    {
        return new EventHandlerImpl(static_cast<T*>(receiver_), function_, userData_);
    }

private:
    HandlerFunctionPtr function_;
};

}

/// Declares an event: its hash constant E_NAME, registered under its name.
#define RUDI3R_EVENT(eventID, eventName)                                                                              \
    static const Rudi3R::StringHash eventID(Rudi3R::EventNameRegistrar::RegisterEventName(#eventName));                \
    namespace eventName
/// Declares a parameter of an event: its hash constant.
#define RUDI3R_PARAM(paramID, paramName) static const Rudi3R::StringHash paramID(#paramName)

/// A handler of the calling class for a member function.
#define RUDI3R_HANDLER(className, function) (new Rudi3R::EventHandlerImpl<className>(this, &className::function))
