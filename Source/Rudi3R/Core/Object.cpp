/*
 * Implements event subscription and delivery for engine objects, with thin forwards to the context
 * and a process-wide table of event names. A subscription is recorded twice: as a handler in the
 * receiver's own linked list, which owns it, and as the receiver's pointer in one of the context's
 * sets, keyed by event type alone or by sender and type. Sending walks those sets, and each
 * receiver then searches its list for the handler to run. Both records have to change together,
 * even while a delivery is running.
 */
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Thread.h"

namespace Rudi3R
{

namespace
{
EventHandler* Next(const EventHandler* handler)
{
    return static_cast<EventHandler*>(handler->next_);
}
}

Object::~Object()
{
    UnsubscribeFromAllEvents();
    if (context_)
        context_->RemoveEventSender(this);
    while (handlers_)
        EraseHandler(handlers_, nullptr);
}

void Object::OnEvent(Object* sender, StringHash eventType, VariantMap& eventData)
{
    // The receiver may be destroyed by its own handler: nothing of it is touched after the call.
    Context* context = context_;
    EventHandler* fallback = nullptr;
    for (EventHandler* handler = handlers_; handler; handler = Next(handler))
    {
        if (handler->GetEventType() != eventType)
            continue;
        // Subscribing replaces an equal handler, so at most one any-sender handler per type
        // exists. It is only remembered here, since a handler for this sender may still follow in
        // the list.
        if (!handler->GetSender())
            fallback = handler;
        else if (handler->GetSender() == sender)
        {
            context->SetEventHandler(handler);
            handler->Invoke(eventData);
            context->SetEventHandler(nullptr);
            return;
        }
    }
    if (fallback)
    {
        context->SetEventHandler(fallback);
        fallback->Invoke(eventData);
        context->SetEventHandler(nullptr);
    }
}

void Object::EraseHandler(EventHandler* handler, EventHandler* previous)
{
    if (previous)
        previous->next_ = handler->next_;
    else
        handlers_ = Next(handler);
    delete handler;
}

void Object::RemoveHandler(EventHandler* handler, EventHandler* previous)
{
    if (handler->GetSender())
        context_->RemoveEventReceiver(this, handler->GetSender(), handler->GetEventType());
    else
        context_->RemoveEventReceiver(this, handler->GetEventType());
    EraseHandler(handler, previous);
}

// The handler must be a fresh one that is in no list: it gets its key before the search, so one
// already linked here could be found as the old handler and deleted.
void Object::SubscribeToEvent(StringHash eventType, EventHandler* handler)
{
    if (!handler)
        return;
    handler->SetSenderAndEventType(nullptr, eventType);
    EventHandler* previous;
    EventHandler* oldHandler = FindSpecificEventHandler(nullptr, eventType, &previous);
    // The replaced handler is erased without telling the context, as the receiver stays in the
    // same set.
    if (oldHandler)
        EraseHandler(oldHandler, previous);
    handler->next_ = handlers_;
    handlers_ = handler;
    context_->AddEventReceiver(this, eventType);
}

void Object::SubscribeToEvent(Object* sender, StringHash eventType, EventHandler* handler)
{
    if (!sender || !handler)
    {
        delete handler;
        return;
    }
    handler->SetSenderAndEventType(sender, eventType);
    EventHandler* previous;
    EventHandler* oldHandler = FindSpecificEventHandler(sender, eventType, &previous);
    if (oldHandler)
        EraseHandler(oldHandler, previous);
    handler->next_ = handlers_;
    handlers_ = handler;
    context_->AddEventReceiver(this, sender, eventType);
}

void Object::UnsubscribeFromEvent(StringHash eventType)
{
    // One type can have handlers for several senders. The search restarts at the head after each
    // removal, so the predecessor is never stale.
    for (;;)
    {
        EventHandler* previous;
        EventHandler* handler = FindEventHandler(eventType, &previous);
        if (!handler)
            break;
        RemoveHandler(handler, previous);
    }
}

void Object::UnsubscribeFromEvent(Object* sender, StringHash eventType)
{
    if (!sender)
        return;
    EventHandler* previous;
    EventHandler* handler = FindSpecificEventHandler(sender, eventType, &previous);
    if (handler)
        RemoveHandler(handler, previous);
}

void Object::UnsubscribeFromEvents(Object* sender)
{
    // Null must stop here: any-sender handlers store a null sender, so the search would match and
    // remove all of them.
    if (!sender)
        return;
    for (;;)
    {
        EventHandler* previous;
        EventHandler* handler = FindSpecificEventHandler(sender, &previous);
        if (!handler)
            break;
        RemoveHandler(handler, previous);
    }
}

void Object::UnsubscribeFromAllEvents()
{
    while (handlers_)
        RemoveHandler(handlers_, nullptr);
}

void Object::UnsubscribeFromAllEventsExcept(const PODVector<StringHash>& exceptions, bool onlyUserData)
{
    EventHandler* handler = handlers_;
    EventHandler* previous = nullptr;
    while (handler)
    {
        EventHandler* next = Next(handler);
        bool excepted = false;
        for (unsigned i = 0; i < exceptions.Size(); ++i)
        {
            if (exceptions[i] == handler->GetEventType())
                excepted = true;
        }
        // With handlers A, B, C, only B's type listed and onlyUserData false, A goes with a null
        // predecessor and B becomes the head, B stays and becomes the predecessor, then C is
        // unlinked from B. With onlyUserData true, a handler without user data stays even when its
        // type is not listed.
        if ((!onlyUserData || handler->GetUserData()) && !excepted)
            RemoveHandler(handler, previous);
        else
            previous = handler;
        handler = next;
    }
}

namespace
{

// Walks one receiver set for a delivery. After each call the noted next receiver is looked up again by pointer,
// so receivers removed meanwhile are never reached and receivers added behind it are, whatever the set's size did.
// Returns false when the sender was destroyed by a handler.
bool Deliver(HashSet<Object*>& receivers, Object* sender, const WeakPtr<Object>& self, StringHash eventType,
             VariantMap& eventData, HashSet<Object*>& processed, bool recordProcessed)
{
    HashSet<Object*>::Iterator it = receivers.Begin();
    while (it != receivers.End())
    {
        Object* receiver = *it;
        HashSet<Object*>::Iterator next = it;
        ++next;
        Object* nextReceiver = next != receivers.End() ? *next : nullptr;
        // If R subscribes to an event both for sender S and for any sender, the first pass calls R
        // and records it, and the second finds it in processed and skips it. R therefore runs only
        // its handler for S.
        if (recordProcessed || !processed.Contains(receiver))
        {
            receiver->OnEvent(sender, eventType, eventData);
            // Tested before the set is used again: destroying the sender removes its entry in the
            // context, and its receiver sets with it.
            if (self.Expired())
                return false;
            if (recordProcessed)
                processed.Insert(receiver);
        }
        if (!nextReceiver)
            break;
        it = receivers.Find(nextReceiver);
    }
    return true;
}

}

void Object::SendEvent(StringHash eventType, VariantMap& eventData)
{
    if (!Thread::IsMainThread())
    {
        WriteLogMessage(LOG_ERROR, "Sending events is only supported from the main thread");
        return;
    }
    WeakPtr<Object> self(this);
    // Copied because this object may be destroyed during delivery, while the context is still
    // needed to end the send.
    Context* context = context_;
    HashSet<Object*> processed;
    context->BeginSendEvent(this, eventType);

    HashSet<Object*>* specific = context->GetEventReceivers(this, eventType);
    if (specific && !Deliver(*specific, this, self, eventType, eventData, processed, true))
    {
        // Each return after BeginSendEvent needs this call, or the sender would stay on top of the
        // context's sender stack.
        context->EndSendEvent();
        return;
    }
    HashSet<Object*>* any = context->GetEventReceivers(eventType);
    if (any && !Deliver(*any, this, self, eventType, eventData, processed, false))
    {
        context->EndSendEvent();
        return;
    }
    context->EndSendEvent();
}

void Object::SendEvent(StringHash eventType)
{
    VariantMap noEventData;
    SendEvent(eventType, noEventData);
}

// Fill the map and send it before asking again at the same nesting depth, as the next request
// clears that same map.
VariantMap& Object::GetEventDataMap() const
{
    return context_->GetEventDataMap();
}

bool Object::HasSubscribedToEvent(StringHash eventType) const
{
    return FindEventHandler(eventType) != nullptr;
}

bool Object::HasSubscribedToEvent(Object* sender, StringHash eventType) const
{
    return sender && FindSpecificEventHandler(sender, eventType) != nullptr;
}

// The predecessor is written only when a handler is found, and is null when that handler is the
// head; after a null result it must not be read.
EventHandler* Object::FindEventHandler(StringHash eventType, EventHandler** previous) const
{
    EventHandler* before = nullptr;
    for (EventHandler* handler = handlers_; handler; before = handler, handler = Next(handler))
    {
        if (handler->GetEventType() == eventType)
        {
            if (previous)
                *previous = before;
            return handler;
        }
    }
    return nullptr;
}

EventHandler* Object::FindSpecificEventHandler(Object* sender, EventHandler** previous) const
{
    EventHandler* before = nullptr;
    for (EventHandler* handler = handlers_; handler; before = handler, handler = Next(handler))
    {
        if (handler->GetSender() == sender)
        {
            if (previous)
                *previous = before;
            return handler;
        }
    }
    return nullptr;
}

// A null sender finds the any-sender handler here, which SubscribeToEvent relies on to replace it.
EventHandler* Object::FindSpecificEventHandler(Object* sender, StringHash eventType, EventHandler** previous) const
{
    EventHandler* before = nullptr;
    for (EventHandler* handler = handlers_; handler; before = handler, handler = Next(handler))
    {
        if (handler->GetSender() == sender && handler->GetEventType() == eventType)
        {
            if (previous)
                *previous = before;
            return handler;
        }
    }
    return nullptr;
}

void Object::RemoveEventSender(Object* sender)
{
    EventHandler* handler = handlers_;
    EventHandler* previous = nullptr;
    while (handler)
    {
        EventHandler* next = Next(handler);
        if (handler->GetSender() == sender)
            EraseHandler(handler, previous);
        else
            previous = handler;
        handler = next;
    }
}

Object* Object::GetEventSender() const { return context_->GetEventSender(); }
EventHandler* Object::GetEventHandler() const { return context_->GetEventHandler(); }
Object* Object::GetSubsystem(StringHash type) const { return context_->GetSubsystem(type); }
const Variant& Object::GetGlobalVar(StringHash key) const { return context_->GetGlobalVar(key); }
void Object::SetGlobalVar(StringHash key, const Variant& value) { context_->SetGlobalVar(key, value); }
const VariantMap& Object::GetGlobalVars() const { return context_->GetGlobalVars(); }

const String& Object::GetCategory() const
{
    const HashMap<String, Vector<StringHash>>& categories = context_->GetObjectCategories();
    for (HashMap<String, Vector<StringHash>>::ConstIterator i = categories.Begin(); i != categories.End(); ++i)
    {
        // Compares the object's exact type, so a category that lists only a base class does not
        // count.
        if (i->second_.Contains(GetType()))
            return i->first_;
    }
    return String::EMPTY;
}

StringHash EventNameRegistrar::RegisterEventName(const char* eventName)
{
    StringHash eventType(eventName);
    GetEventNameMap()[eventType] = eventName;
    return eventType;
}

const String& EventNameRegistrar::GetEventName(StringHash eventType)
{
    const HashMap<StringHash, String>& names = GetEventNameMap();
    // Through the const reference the lookup yields a pointer, null for an unknown hash, and adds
    // no entry.
    const String* name = names[eventType];
    return name ? *name : String::EMPTY;
}

HashMap<StringHash, String>& EventNameRegistrar::GetEventNameMap()
{
    // Built on first use, because the constants made by RUDI3R_EVENT register their names during
    // static initialization, whose order across source files is not fixed. Each source file that
    // includes an event header registers the same names again, which just stores the same text.
    static HashMap<StringHash, String> eventNames;
    return eventNames;
}

}
