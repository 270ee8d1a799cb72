#pragma once

#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Core/Timer.h"

namespace Rudi3R
{

class Deserializer;
class Serializer;

/// Where a resource's load stands. Loads run on the engine's main thread and finish before they return, so only
/// ASYNC_DONE and (while a load runs on another thread) ASYNC_LOADING occur.
enum AsyncLoadState
{
    ASYNC_DONE = 0,
    ASYNC_QUEUED = 1,
    ASYNC_LOADING = 2,
    ASYNC_SUCCESS = 3,
    ASYNC_FAIL = 4,
};

/// Base of every loadable asset: its name and name hash (the key the resource cache keeps it under), an idle
/// timer, its memory use and its load state. Loading runs in two phases (BeginLoad parses the stream, EndLoad
/// finishes, for example by handing the data to the graphics device); EndLoad runs only after a BeginLoad that
/// succeeded. Shared by reference count between the cache and its users on the engine's main thread.
class Resource : public Object
{
    RUDI3R_OBJECT(Resource, Object)

public:
    explicit Resource(Context* context);

    /// BeginLoad, then EndLoad when that succeeded; true when both did. A subclass must accept a second load.
    bool Load(Deserializer& source);
    virtual bool BeginLoad(Deserializer& source) { return false; }
    virtual bool EndLoad() { return true; }
    /// Not supported by the base: an error line naming the most derived type, and false.
    virtual bool Save(Serializer& dest) const;

    void SetName(const String& name);
    void SetMemoryUse(unsigned size) { memoryUse_ = size; }
    void ResetUseTimer() { useTimer_.Reset(); }
    void SetAsyncLoadState(AsyncLoadState newState) { asyncLoadState_ = newState; }

    const String& GetName() const { return name_; }
    StringHash GetNameHash() const { return nameHash_; }
    unsigned GetMemoryUse() const { return memoryUse_; }
    /// Milliseconds since the resource was last in use; while anyone besides the cache holds it, the timer
    /// restarts and the answer is 0.
    unsigned GetUseTimer();
    AsyncLoadState GetAsyncLoadState() const { return asyncLoadState_; }

private:
    String name_;
    StringHash nameHash_;
    Timer useTimer_;
    unsigned memoryUse_;
    AsyncLoadState asyncLoadState_;
};

/// What the cache is about to do with a routed name.
enum ResourceRequest
{
    RESOURCE_CHECKEXISTS = 0,
    RESOURCE_GETFILE = 1,
};

/// A hook that may rewrite a sanitized resource name in place, or empty it to block the request. Owned by the
/// resource cache; called on the engine's main thread.
class ResourceRouter : public Object
{
public:
    explicit ResourceRouter(Context* context) : Object(context) {}

    virtual void Route(String& name, ResourceRequest requestType) = 0;
};

}
