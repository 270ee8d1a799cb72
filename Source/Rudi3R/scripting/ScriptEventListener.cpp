// A script file's event handlers (through one invoker per receiving script object) and its delayed calls.
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

/// The "TimeStep" of an update as a float; any other type, or none, is 0.
float ReadTimeStep(const VariantMap& eventData)
{
    auto i = eventData.Find(Update::P_TIMESTEP);
    if (i == eventData.End())
        return 0.0f;
    switch (i->second_.GetType())
    {
    // Numbers of other types are converted, so an integer 1 counts as 1.0.
    case VAR_FLOAT: return i->second_.GetFloat();
    case VAR_DOUBLE: return (float)i->second_.GetDouble();
    case VAR_INT: return (float)i->second_.GetInt();
    default: return 0.0f;
    }
}

/// The object whose method the running script runs (null in a global function); false with no script running.
bool GetReceiver(asIScriptObject*& receiver)
{
    asIScriptContext* context = asGetActiveContext();
    if (!context)
        return false;
    // A null receiver is a valid answer: it stands for the file's global functions and serves as
    // their key in eventInvokers_.
    receiver = static_cast<asIScriptObject*>(context->GetThisPointer(0));
    return true;
}

}

ScriptEventInvoker::ScriptEventInvoker(ScriptFile* file, asIScriptObject* object)
    : Object(file->GetContext()), file_(file), weakRefFlag_(nullptr), object_(object)
{
    if (object)
    {
        // The invoker takes no reference to the script object, so a subscription does not keep it
        // alive. It holds the object's weak reference flag instead, with a reference of its own,
        // because the flag has to be readable after the object is gone.
        weakRefFlag_ = object->GetEngine()->GetWeakRefFlagOfScriptObject(object, object->GetObjectType());
        if (weakRefFlag_)
            weakRefFlag_->AddRef();
    }
}

ScriptEventInvoker::~ScriptEventInvoker()
{
    if (weakRefFlag_)
        weakRefFlag_->Release();
}

bool ScriptEventInvoker::IsObjectAlive() const
{
    // The flag is set when the object is destroyed. An invoker for global functions has no flag
    // and counts as alive.
    return !weakRefFlag_ || !weakRefFlag_->Get();
}

void ScriptEventInvoker::NoteSubscription(Object* sender, StringHash eventType)
{
    // A null sender stands for a subscription to the event from whichever object sends it.
    // Subscribing again to the same pair adds no second entry.
    Pair<Object*, StringHash> subscription(sender, eventType);
    if (!subscriptions_.Contains(subscription))
        subscriptions_.Push(subscription);
}

// Drops the noted pairs that are no longer subscribed and tells whether one is left. The loop runs
// from the end, so erasing an entry does not shift those still to be looked at.
bool ScriptEventInvoker::HasSubscriptions()
{
    // Senders are compared, never followed: one that is gone has taken its subscriptions with it.
    for (unsigned i = subscriptions_.Size(); i-- > 0;)
    {
        const Pair<Object*, StringHash>& subscription = subscriptions_[i];
        bool subscribed = subscription.first_ ? HasSubscribedToEvent(subscription.first_, subscription.second_)
                                              : HasSubscribedToEvent(subscription.second_);
        if (!subscribed)
            subscriptions_.Erase(i);
    }
    return !subscriptions_.Empty();
}

void ScriptEventInvoker::HandleScriptEvent(StringHash eventType, VariantMap& eventData)
{
    if (!file_->IsCompiled())
        return;
    EventHandler* handler = GetEventHandler();
    // The user data is the script function that AddEventHandlerInternal gave to the handler, so
    // one invoker can serve many events with different functions.
    asIScriptFunction* function = handler ? static_cast<asIScriptFunction*>(handler->GetUserData()) : nullptr;
    if (!function)
        return;
    // The handler may drop this invoker (removing its own handlers, reloading the file): it stays for the call.
    SharedPtr<ScriptEventInvoker> keep(this);
    if (object_ && !IsObjectAlive())
    {
        // Removes the file's entry for the dead object, which is used here as a key and not
        // followed.
        file_->CleanupEventInvoker(object_);
        return;
    }
    arguments_.Clear();
    // A handler without parameters is called without arguments; otherwise both are passed as
    // addresses, which are good only while this call runs.
    if (function->GetParamCount())
    {
        arguments_.Push(Variant(static_cast<void*>(&eventType)));
        arguments_.Push(Variant(static_cast<void*>(&eventData)));
    }
    if (object_)
    {
        // The script may release the object from inside its own handler.
        object_->AddRef();
        file_->Execute(object_, function, arguments_, true, CALL_FROM_ENGINE);
        object_->Release();
    }
    else
        file_->Execute(function, arguments_, true, CALL_FROM_ENGINE);
}

void ScriptFile::AddEventHandler(StringHash eventType, const String& handlerName)
{
    asIScriptObject* receiver;
    if (compiled_ && GetReceiver(receiver))
        AddEventHandlerInternal(receiver, nullptr, eventType, handlerName);
}

void ScriptFile::AddEventHandler(Object* sender, StringHash eventType, const String& handlerName)
{
    if (!compiled_)
        return;
    // Refused with an error, because a null sender further down means a subscription to every
    // sender.
    if (!sender)
    {
        Log::Write(LOG_ERROR, "Null event sender for event " + eventType.ToString() + ", handler " + handlerName);
        return;
    }
    asIScriptObject* receiver;
    if (GetReceiver(receiver))
        AddEventHandlerInternal(receiver, sender, eventType, handlerName);
}

void ScriptFile::AddEventHandlerInternal(asIScriptObject* receiver, Object* sender, StringHash eventType,
                                         const String& handlerName)
{
    // The full signature is tried first; the text as given is looked up only when that finds
    // nothing.
    String declaration = "void " + handlerName + "(StringHash, VariantMap&)";
    asIScriptFunction* function = receiver ? GetMethod(receiver, declaration) : GetFunction(declaration);
    if (!function)
        function = receiver ? GetMethod(receiver, handlerName) : GetFunction(handlerName);
    if (!function)
    {
        Log::Write(LOG_ERROR, "Event handler function " + handlerName + " not found in " + GetName());
        return;
    }

    auto i = eventInvokers_.Find(receiver);
    // A new script object can get the address of one that has died. Its old invoker still carries
    // the dead object's flag, so it is replaced rather than reused.
    if (i != eventInvokers_.End() && !i->second_->IsObjectAlive())
    {
        eventInvokers_.Erase(i);
        i = eventInvokers_.End();
    }
    ScriptEventInvoker* invoker;
    if (i == eventInvokers_.End())
    {
        invoker = new ScriptEventInvoker(this, receiver);
        // The map holds the owning reference; the raw pointer used below stays good through it.
        eventInvokers_[receiver] = invoker;
    }
    else
        invoker = i->second_;

    EventHandler* handler =
        new EventHandlerImpl<ScriptEventInvoker>(invoker, &ScriptEventInvoker::HandleScriptEvent, function);
    if (sender)
        invoker->SubscribeToEvent(sender, eventType, handler);
    else
        invoker->SubscribeToEvent(eventType, handler);
    invoker->NoteSubscription(sender, eventType);
}

// Finds the invoker of the object, or of the global functions, that is calling now. The removal
// and query methods go through it, so a script reaches just its own handlers; with no script
// running they do nothing or answer false.
ScriptEventInvoker* ScriptFile::GetReceiverInvoker() const
{
    asIScriptObject* receiver;
    if (!GetReceiver(receiver))
        return nullptr;
    auto i = eventInvokers_.Find(receiver);
    return i != eventInvokers_.End() ? i->second_.Get() : nullptr;
}

// Must come after the unsubscribing, since it asks what is still subscribed. It may release the
// last reference to the invoker, so callers do not touch the invoker afterwards.
void ScriptFile::PruneEventInvoker(ScriptEventInvoker* invoker)
{
    if (!invoker->HasSubscriptions())
        CleanupEventInvoker(invoker->GetObject());
}

void ScriptFile::RemoveEventHandler(StringHash eventType)
{
    if (ScriptEventInvoker* invoker = GetReceiverInvoker())
    {
        invoker->UnsubscribeFromEvent(eventType);
        PruneEventInvoker(invoker);
    }
}

void ScriptFile::RemoveEventHandler(Object* sender, StringHash eventType)
{
    if (ScriptEventInvoker* invoker = GetReceiverInvoker())
    {
        invoker->UnsubscribeFromEvent(sender, eventType);
        PruneEventInvoker(invoker);
    }
}

void ScriptFile::RemoveEventHandlers(Object* sender)
{
    if (ScriptEventInvoker* invoker = GetReceiverInvoker())
    {
        invoker->UnsubscribeFromEvents(sender);
        PruneEventInvoker(invoker);
    }
}

void ScriptFile::RemoveEventHandlers()
{
    if (ScriptEventInvoker* invoker = GetReceiverInvoker())
    {
        invoker->UnsubscribeFromAllEvents();
        PruneEventInvoker(invoker);
    }
}

void ScriptFile::RemoveEventHandlersExcept(const PODVector<StringHash>& exceptions)
{
    if (ScriptEventInvoker* invoker = GetReceiverInvoker())
    {
        invoker->UnsubscribeFromAllEventsExcept(exceptions, true);
        PruneEventInvoker(invoker);
    }
}

bool ScriptFile::HasEventHandler(StringHash eventType) const
{
    ScriptEventInvoker* invoker = GetReceiverInvoker();
    return invoker && invoker->HasSubscribedToEvent(eventType);
}

bool ScriptFile::HasEventHandler(Object* sender, StringHash eventType) const
{
    ScriptEventInvoker* invoker = GetReceiverInvoker();
    return invoker && invoker->HasSubscribedToEvent(sender, eventType);
}

void ScriptFile::CleanupEventInvoker(asIScriptObject* object)
{
    eventInvokers_.Erase(object);
}

void ScriptFile::DelayedExecute(float delay, bool repeat, const String& declaration, const VariantVector& parameters)
{
    if (!RoomForDelayedCall(delayedCalls_, GetName(), declaration))
        return;
    DelayedCall call;
    // A negative delay becomes 0, which makes the call due at the next update. The period keeps
    // the same value for repeats.
    call.period_ = call.delay_ = delay > 0.0f ? delay : 0.0f;
    call.repeat_ = repeat;
    call.declaration_ = declaration;
    call.parameters_ = parameters;
    // Ids grow with each call and new calls go to the end, so the list is sorted by id;
    // HandleUpdate relies on that for its search.
    call.id_ = nextDelayedCallId_++;
    delayedCalls_.Push(call);
    // The file listens to updates from its first delayed call on, and subscribes once.
    if (!subscribed_)
    {
        SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(ScriptFile, HandleUpdate));
        subscribed_ = true;
    }
}

bool RoomForDelayedCall(const Vector<DelayedCall>& calls, const String& owner, const String& declaration)
{
    // Calls waiting and repeating count alike; at the limit the new one is refused and logged, and
    // those already listed stay.
    if (calls.Size() < MAX_DELAYED_CALLS)
        return true;
    Log::Write(LOG_ERROR, "Too many delayed calls in " + owner + " (" + String(MAX_DELAYED_CALLS) + "): " +
                              declaration + " not scheduled");
    return false;
}

void ClearDelayedCalls(Vector<DelayedCall>& calls, const String& declaration)
{
    // An empty declaration removes the whole list; otherwise each call with exactly this text
    // goes, from the end so that erasing skips none.
    if (declaration.Empty())
    {
        calls.Clear();
        return;
    }
    for (unsigned i = calls.Size(); i-- > 0;)
    {
        if (calls[i].declaration_ == declaration)
            calls.Erase(i);
    }
}

void ScriptFile::ClearDelayedExecute(const String& declaration)
{
    ClearDelayedCalls(delayedCalls_, declaration);
}

void ScriptFile::HandleUpdate(StringHash, VariantMap& eventData)
{
    if (!compiled_)
        return;
    float timeStep = ReadTimeStep(eventData);

    // Only the calls present now take part: one scheduled by a call waits for the next update (else a call that
    // schedules itself without delay would run on and on). Calls stay in scheduling order, so those are the ones
    // whose id is below the next id to hand out, and a call is found again by its id after the list has changed.
    unsigned idLimit = nextDelayedCallId_;
    // The index of the first call with an id above the given one.
    auto indexAfter = [this](unsigned id) {
        // A binary search over the ascending ids. With ids 3, 5, 8 and the id 5 it gives 2; with
        // an id no smaller than the last one it gives the size of the list.
        unsigned low = 0, high = delayedCalls_.Size();
        while (low < high)
        {
            unsigned middle = low + (high - low) / 2;
            if (delayedCalls_[middle].id_ <= id)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };

    unsigned i = 0;
    while (i < delayedCalls_.Size() && delayedCalls_[i].id_ < idLimit)
    {
        DelayedCall& call = delayedCalls_[i];
        call.delay_ -= timeStep;
        if (call.delay_ > 0.0f)
        {
            ++i;
            continue;
        }
        // Copied out before the function runs, because the reference to the call may dangle once
        // the list has changed.
        unsigned id = call.id_;
        bool repeat = call.repeat_;
        // Adding the period, rather than setting it, carries the overshoot: with a period of 0.5
        // and a step of 0.6 the delay goes to -0.1 and then 0.4. A call runs at most once per
        // update, however long the step.
        if (repeat)
            call.delay_ += call.period_;
        // The list may change while the function runs, and a parameter the function reads by reference must stay;
        // the declaration is read only before the function starts.
        VariantVector parameters = call.parameters_;
        Execute(call.declaration_, parameters, true);

        // The usual case: the call is still in its place. A repeating one is stepped over; a
        // single one is erased, which moves the next call to this index.
        if (i < delayedCalls_.Size() && delayedCalls_[i].id_ == id)
        {
            if (repeat)
                ++i;
            else
                delayedCalls_.Erase(i);
        }
        else
        {
            // The function removed calls from the list. If the running call 5 of 3, 5, 8 cleared
            // 3, the list is 5, 8 and the search gives 1; a single call is found just before that,
            // erased, and the loop goes on with 8 at index 0.
            unsigned next = indexAfter(id);
            if (!repeat && next && delayedCalls_[next - 1].id_ == id)
            {
                delayedCalls_.Erase(next - 1);
                --next;
            }
            i = next;
        }
    }
}

}
