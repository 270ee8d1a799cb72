#pragma once

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/TypeInfo.h"
#include "Rudi3R/Core/Variant.h"

namespace Rudi3R
{

class Context;
class Object;

/// Base of every engine object: reference counted, bound for life to the Context that made it (not counted: every
/// object of a context goes before the context), and able to report its type. Every class below Object declares its
/// record with RUDI3R_OBJECT; Object itself has none.
class Object : public RefCounted
{
public:
    explicit Object(Context* context) : context_(context) {}

    virtual StringHash GetType() const = 0;
    virtual const String& GetTypeName() const = 0;
    virtual const TypeInfo* GetTypeInfo() const = 0;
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

    Context* GetContext() const { return context_; }

protected:
    Context* context_;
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

/// A handler of the calling class for a member function.
#define RUDI3R_HANDLER(className, function) (new Rudi3R::EventHandlerImpl<className>(this, &className::function))
