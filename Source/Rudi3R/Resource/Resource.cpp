/*
 * Runs a resource's load in two steps, keeps its name and name hash in step, and measures how long
 * it has been idle, which the resource cache uses to choose what to drop.
 */
#include "Rudi3R/Resource/Resource.h"

#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

Resource::Resource(Context* context) : Object(context), memoryUse_(0), asyncLoadState_(ASYNC_DONE)
{
}

bool Resource::Load(Deserializer& source)
{
    SetAsyncLoadState(Thread::IsMainThread() ? ASYNC_DONE : ASYNC_LOADING);
    bool success = BeginLoad(source);
    if (success)
        success &= EndLoad();
    SetAsyncLoadState(ASYNC_DONE);
    return success;
}

bool Resource::Save(Serializer& dest) const
{
    Log::Write(LOG_ERROR, "Save not supported for " + GetTypeName());
    return false;
}

void Resource::SetName(const String& name)
{
    name_ = name;
    nameHash_ = name;
}

unsigned Resource::GetUseTimer()
{
    // One reference is taken to be the cache's own, so two or more mean outside use.
    if (Refs() > 1)
    {
        useTimer_.Reset();
        return 0;
    }
    return useTimer_.GetMSec(false);
}

}
