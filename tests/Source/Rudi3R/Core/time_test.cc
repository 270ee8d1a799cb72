// Frames, timers on an injected clock, the time stamp against date(1), and the work queue's order, budget, pool and
// completion events.
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Core/WorkQueue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

uint64_t fakeNow = 0;
uint64_t fakeStep = 0;
uint64_t FakeClock()
{
    uint64_t now = fakeNow;
    fakeNow += fakeStep;
    return now;
}

// Installs the fake clock for one test.
struct FakeClockScope
{
    explicit FakeClockScope(uint64_t start, uint64_t step = 0)
    {
        fakeNow = start;
        fakeStep = step;
        previous = SetClockFunction(FakeClock);
    }
    ~FakeClockScope() { SetClockFunction(previous); }
    ClockFunction previous;
};

std::vector<std::string> logged;
void CaptureLog(int level, const char* message) { logged.push_back(std::to_string(level) + " " + message); }

class FrameListener : public Object
{
    RUDI3R_OBJECT(FrameListener, Object)
public:
    explicit FrameListener(Context* context) : Object(context)
    {
        SubscribeToEvent(StringHash("BeginFrame"), RUDI3R_HANDLER(FrameListener, HandleBeginFrame));
        SubscribeToEvent(StringHash("EndFrame"), RUDI3R_HANDLER(FrameListener, HandleEndFrame));
        SubscribeToEvent(StringHash("WorkItemCompleted"), RUDI3R_HANDLER(FrameListener, HandleCompleted));
    }
    void HandleBeginFrame(StringHash, VariantMap& data)
    {
        frames.push_back(data[StringHash("FrameNumber")].GetUInt());
        steps.push_back(data[StringHash("TimeStep")].GetFloat());
    }
    void HandleEndFrame(StringHash, VariantMap&) { ++ends; }
    void HandleCompleted(StringHash, VariantMap& data) { completed.push_back(data[StringHash("Item")].GetPtr()); }

    std::vector<unsigned> frames;
    std::vector<float> steps;
    int ends = 0;
    std::vector<RefCounted*> completed;
};

class WrappingTime : public Time
{
public:
    explicit WrappingTime(Context* context) : Time(context) {}
    void SetFrameNumber(unsigned frame) { frameNumber_ = frame; }
};

std::vector<int> ran;
void Record(const WorkItem* item, unsigned threadIndex)
{
    ran.push_back((int)(intptr_t)item->start_);
}

SharedPtr<WorkItem> Item(WorkQueue& queue, int tag, unsigned priority)
{
    SharedPtr<WorkItem> item = queue.GetFreeItem();
    item->workFunction_ = Record;
    item->start_ = (void*)(intptr_t)tag;
    item->priority_ = priority;
    return item;
}

}

TEST(TimeTest, FramesAndTimers)
{
    Context context;
    EXPECT_EQ(1000, HiresTimer::GetFrequency());
    WrappingTime* time = new WrappingTime(&context);
    context.RegisterSubsystem(time);
    EXPECT_EQ(1000000, HiresTimer::GetFrequency());
    SharedPtr<FrameListener> listener(new FrameListener(&context));
    time->BeginFrame(0.25f);
    time->EndFrame();
    time->SetFrameNumber(0xffffffffu);
    time->BeginFrame(0.5f);
    EXPECT_EQ((std::vector<unsigned>{1u, 1u}), listener->frames);
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f}), listener->steps);
    EXPECT_EQ(1, listener->ends);

    {
        // The 32-bit millisecond tick wraps between start and reading.
        FakeClockScope clock((0x100000000ull - 5) * 1000);
        Timer timer;
        fakeNow += 10 * 1000;
        EXPECT_EQ(10u, timer.GetMSec(true));
        fakeNow += 3 * 1000;
        EXPECT_EQ(3u, timer.GetMSec(false));
        HiresTimer hires;
        fakeNow -= 500000;  // a clock that steps back reads as no time, never negative
        EXPECT_EQ(0, hires.GetUSec(false));
    }

    // The time stamp equals date(1) in the same second (read again when the second turned in between).
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        FILE* before = popen("date '+%d.%m.%y %H:%M:%S'", "r");
        char dateText[64] = {0};
        ASSERT_NE(nullptr, fgets(dateText, sizeof dateText, before));
        pclose(before);
        String stamp = Time::GetTimeStamp();
        std::string expected(dateText, 17);
        if (std::string(stamp.CString(), 17) != expected && attempt < 2)
            continue;
        EXPECT_EQ(expected, std::string(stamp.CString(), 17));
        EXPECT_EQ(21u, stamp.Length());
        EXPECT_EQ('.', stamp[17]);
        break;
    }
}

TEST(WorkQueueTest, OrderBudgetPoolAndEvents)
{
    Context context;
    Time* time = new Time(&context);
    context.RegisterSubsystem(time);
    WorkQueue* queue = new WorkQueue(&context);
    context.RegisterSubsystem(queue);
    SharedPtr<FrameListener> listener(new FrameListener(&context));

    ran.clear();
    queue->AddWorkItem(Item(*queue, 1, 5));
    queue->AddWorkItem(Item(*queue, 2, 7));
    queue->AddWorkItem(Item(*queue, 3, 5));
    queue->Complete(0);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), ran);
    EXPECT_TRUE(queue->IsCompleted(0));
    EXPECT_EQ(3u, queue->GetPoolSize());

    // A reused item comes back cleared with priority 0xFFFFFFFF; a brand-new one has 0.
    SharedPtr<WorkItem> reused = queue->GetFreeItem();
    EXPECT_EQ(0xffffffffu, reused->priority_);
    EXPECT_EQ(nullptr, reused->start_);
    EXPECT_EQ(0u, SharedPtr<WorkItem>(new WorkItem())->priority_);

    ran.clear();
    queue->AddWorkItem(Item(*queue, 9, 9));
    queue->AddWorkItem(Item(*queue, 10, 9));
    SharedPtr<WorkItem> low = Item(*queue, 1, 1);
    low->sendEvent_ = true;
    queue->AddWorkItem(low);
    queue->Complete(5);
    EXPECT_EQ((std::vector<int>{10, 9}), ran);
    EXPECT_FALSE(queue->IsCompleted(0));
    EXPECT_EQ(1u, queue->GetNumQueued());
    EXPECT_TRUE(listener->completed.empty());
    {
        // The left-over low-priority item runs at the next frame, and its completion is announced once. The
        // frame's work budget is read from the clock before the first item, so a stopped clock keeps a
        // descheduled test from spending it (the budget itself is checked below).
        FakeClockScope clock(1000000);
        time->BeginFrame(0.016f);
        EXPECT_EQ((std::vector<int>{10, 9, 1}), ran);
        ASSERT_EQ(1u, listener->completed.size());
        EXPECT_EQ(low.Get(), listener->completed[0]);
        time->BeginFrame(0.016f);
        EXPECT_EQ(1u, listener->completed.size());
    }

    // An item that already ran cannot be removed; a queued one can.
    SharedPtr<WorkItem> done = Item(*queue, 4, 8);
    queue->AddWorkItem(done);
    SharedPtr<WorkItem> waiting = Item(*queue, 5, 2);
    queue->AddWorkItem(waiting);
    queue->Complete(8);
    EXPECT_FALSE(queue->RemoveWorkItem(done));
    EXPECT_TRUE(queue->RemoveWorkItem(waiting));
    EXPECT_FALSE(queue->RemoveWorkItem(SharedPtr<WorkItem>()));

    {
        // The frame budget: 5 ms of left-over work, the clock tested before each item (here 2 ms per reading).
        ran.clear();
        for (int i = 0; i < 5; ++i)
            queue->AddWorkItem(Item(*queue, 20 + i, 0));
        FakeClockScope clock(1000000, 2000);
        time->BeginFrame(0.016f);
        EXPECT_EQ((std::vector<int>{24, 23}), ran);
    }

    logged.clear();
    LogMessageHandler previous = SetLogMessageHandler(CaptureLog);
    queue->CreateThreads(4);
    queue->AddWorkItem(SharedPtr<WorkItem>());
    SetLogMessageHandler(previous);
    std::vector<std::string> errors = {"3 Can not create worker threads as threading is disabled",
                                       "3 Null work item submitted to the work queue"};
    EXPECT_EQ(errors, logged);
    EXPECT_EQ(0u, queue->GetNumThreads());

    // Pausing holds the queue's recursive lock; its holder keeps using the queue, and pausing twice needs one resume.
    queue->Pause();
    queue->Pause();
    queue->Complete(0);
    EXPECT_EQ(0u, queue->GetNumQueued());
    queue->Resume();
    queue->Resume();
}
