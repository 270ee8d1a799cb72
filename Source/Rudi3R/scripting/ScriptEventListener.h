#pragma once

// What script files and script instances share for scripts that react to engine events and schedule their own
// calls: the interface of event-handler operations, and the record of one scheduled call.
//
// Used on the thread that owns the engine context. The operations act for the receiver of the running script (the
// object whose method runs, or none for a global function); with no script running they do nothing and the queries
// answer false.

#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// Event handlers of the running script's receiver, named by function name or full declaration.
class ScriptEventListener
{
public:
    virtual ~ScriptEventListener() {}

    /// Subscribes the handler to the event from any sender.
    virtual void AddEventHandler(StringHash eventType, const String& handlerName) = 0;
    /// Subscribes the handler to the event from one sender (a null sender is an error).
    virtual void AddEventHandler(Object* sender, StringHash eventType, const String& handlerName) = 0;
    virtual void RemoveEventHandler(StringHash eventType) = 0;
    virtual void RemoveEventHandler(Object* sender, StringHash eventType) = 0;
    virtual void RemoveEventHandlers(Object* sender) = 0;
    virtual void RemoveEventHandlers() = 0;
    virtual void RemoveEventHandlersExcept(const PODVector<StringHash>& exceptions) = 0;
    virtual bool HasEventHandler(StringHash eventType) const = 0;
    virtual bool HasEventHandler(Object* sender, StringHash eventType) const = 0;
};

/// One scheduled script call.
struct DelayedCall
{
    /// The delay it was scheduled with (0 for a negative one), added again after each run of a repeating call.
    float period_ = 0.0f;
    /// Seconds until it is due; counts down by the time step and may fall below 0.
    float delay_ = 0.0f;
    bool repeat_ = false;
    /// A bare name or a full declaration, as Execute takes it.
    String declaration_;
    VariantVector parameters_;
    /// Unique per scheduler and growing in scheduling order, so a pass finds a call again after the list changed.
    unsigned id_ = 0;
};

/// The most calls one script file or instance keeps scheduled: scripts (a downloaded mask's too) cannot grow the
/// list, and each frame's pass over it, without end.
static const unsigned MAX_DELAYED_CALLS = 4096;

/// Removes every call when `declaration` is empty, else the calls scheduled with exactly that text.
void ClearDelayedCalls(Vector<DelayedCall>& calls, const String& declaration);

/// Whether `calls` may take one more; logs an error naming `owner` and the declaration when it may not.
bool RoomForDelayedCall(const Vector<DelayedCall>& calls, const String& owner, const String& declaration);

}
