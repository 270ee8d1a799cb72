// The resource base: the two load phases and the load state on and off the main thread, the idle timer that only
// runs while nobody but the cache holds the resource, name hashes, and the base Save.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Resource.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Rudi3R;

namespace
{

uint64_t virtualMicroseconds = 0;
uint64_t VirtualClock()
{
    return virtualMicroseconds;
}

// BeginLoad succeeds when the stream's first byte is 'y' and records the load state it saw.
class PhaseResource : public Resource
{
    RUDI3R_OBJECT(PhaseResource, Resource)
public:
    explicit PhaseResource(Context* context) : Resource(context) {}
    bool BeginLoad(Deserializer& source) override
    {
        ++begins_;
        seenState_ = GetAsyncLoadState();
        return source.ReadUByte() == 'y';
    }
    bool EndLoad() override
    {
        ++ends_;
        return endResult_;
    }
    int begins_ = 0;
    int ends_ = 0;
    bool endResult_ = true;
    AsyncLoadState seenState_ = ASYNC_FAIL;
};

}

TEST(ResourceTest, LoadPhasesAndState)
{
    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context.Get()));
    log->SetQuiet(true);
    SharedPtr<PhaseResource> resource(new PhaseResource(context.Get()));

    struct
    {
        const char* input;
        bool endResult;
        bool loaded;
        int ends;
    } cases[] = {{"n", true, false, 0}, {"y", true, true, 1}, {"y", false, false, 2}, {"", true, false, 2}};
    for (const auto& c : cases)
    {
        resource->endResult_ = c.endResult;
        MemoryBuffer source((const void*)c.input, (unsigned)strlen(c.input));
        EXPECT_EQ(c.loaded, resource->Load(source)) << c.input;
        EXPECT_EQ(c.ends, resource->ends_) << c.input;
        EXPECT_EQ(ASYNC_DONE, resource->seenState_);
        EXPECT_EQ(ASYNC_DONE, resource->GetAsyncLoadState());
    }

    // Off the main thread the load runs in the loading state and ends done.
    std::thread other([&] {
        MemoryBuffer source((const void*)"y", 1u);
        resource->Load(source);
    });
    other.join();
    EXPECT_EQ(ASYNC_LOADING, resource->seenState_);
    EXPECT_EQ(ASYNC_DONE, resource->GetAsyncLoadState());

    VectorBuffer dest;
    EXPECT_FALSE(resource->Save(dest));
    EXPECT_EQ("Save not supported for PhaseResource", std::string(log->GetLastMessage().CString()));
    EXPECT_EQ(0u, dest.GetSize());

    resource->SetName("Textures/A.png");
    EXPECT_EQ(StringHash("textures/a.png"), resource->GetNameHash());
    EXPECT_EQ("Textures/A.png", std::string(resource->GetName().CString()));
}

TEST(ResourceTest, UseTimerRunsOnlyWhileUnheld)
{
    ClockFunction previous = SetClockFunction(VirtualClock);
    SharedPtr<Context> context(new Context());
    SharedPtr<PhaseResource> resource(new PhaseResource(context.Get()));
    virtualMicroseconds += 50000;
    EXPECT_EQ(50u, resource->GetUseTimer());
    virtualMicroseconds += 20000;
    EXPECT_EQ(70u, resource->GetUseTimer());
    {
        SharedPtr<PhaseResource> user = resource;
        virtualMicroseconds += 30000;
        EXPECT_EQ(0u, resource->GetUseTimer());
    }
    virtualMicroseconds += 5000;
    EXPECT_EQ(5u, resource->GetUseTimer());
    resource->ResetUseTimer();
    EXPECT_EQ(0u, resource->GetUseTimer());
    resource.Reset();
    context.Reset();
    SetClockFunction(previous);
}
