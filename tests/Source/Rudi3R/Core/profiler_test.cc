// The profiler on an injected clock: frame, interval and total accounts, a frame begun over an open one, the main
// thread rule, the report's lines and caps, and Time driving a registered profiler.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Profiler.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Rudi3R;

namespace
{

// Runs the profiler on a clock that the tests advance by hand, so times are exact microseconds and
// reports can be compared as text. The fixture registers Time with the context but leaves the
// profiler unregistered, so most tests begin and end its frames directly. Each frame feeds the
// root block's last-frame, interval and total accounts.
uint64_t now = 0;
uint64_t Clock()
{
    return now;
}

class ProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests' thread has to count as the main thread, or its blocks would not be timed.
        Thread::SetMainThread();
        now = 1000000;
        previous_ = SetClockFunction(Clock);
        context_ = new Context();
        // Time sets the timers' unit to microseconds.
        time_ = new Time(context_.Get());
        context_->RegisterSubsystem(time_);
        profiler_ = new Profiler(context_.Get());
    }
    // The clock function is shared by the whole process, so the earlier one is put back after each
    // test.
    void TearDown() override { SetClockFunction(previous_); }

    // The clock moves only between begin and end, so the frame lasts exactly the given time.
    void Frame(uint64_t micros)
    {
        profiler_->BeginFrame();
        now += micros;
        profiler_->EndFrame();
    }

    ClockFunction previous_;
    SharedPtr<Context> context_;
    // Not owned here; the context keeps it alive once it is registered.
    Time* time_ = nullptr;
    SharedPtr<Profiler> profiler_;
};

}

TEST_F(ProfilerTest, FreshReportShowsTheRootUnused)
{
    std::string header = "Block                            Cnt     Avg      Max     Frame     Total\n\n";
    std::string line = "RunFrame                           0    0.000    0.000    0.000     0.000\n";
    // Only the root exists, so the depth limit makes no difference to the report.
    for (unsigned depth : {0u, 1u, 5u})
        EXPECT_EQ(std::string(profiler_->PrintData(true, false, depth).CString()), header + line);
    EXPECT_EQ(std::string(profiler_->PrintData(false, false).CString()), header);
    EXPECT_EQ(profiler_->GetRootBlock()->name_, std::string("RunFrame"));
}

TEST_F(ProfilerTest, AccountsFramesIntervalsAndTotals)
{
    Frame(1500);
    const ProfilerBlock* root = profiler_->GetRootBlock();
    EXPECT_EQ(root->intervalCount_, 1u);
    EXPECT_EQ(root->frameTime_, 1500);
    EXPECT_EQ(profiler_->GetIntervalFrames(), 1u);

    // A frame begun over an open one ends it first.
    profiler_->BeginFrame();
    now += 700;
    profiler_->BeginFrame();
    now += 300;
    profiler_->EndFrame();
    EXPECT_EQ(root->intervalCount_, 3u);
    EXPECT_EQ(root->frameTime_, 300);
    // 1500 + 700 + 300: the frame that was cut short counts with its 700.
    EXPECT_EQ(root->intervalTime_, 2500);
    EXPECT_EQ(root->intervalMaxTime_, 1500);
    EXPECT_EQ(profiler_->GetIntervalFrames(), 3u);

    // Clears the interval accounts but not the totals, which then reach 2500 + 4000 = 6500 over
    // four frames.
    profiler_->BeginInterval();
    EXPECT_EQ(root->intervalCount_, 0u);
    EXPECT_EQ(root->intervalTime_, 0);
    EXPECT_EQ(profiler_->GetIntervalFrames(), 0u);
    Frame(4000);
    EXPECT_EQ(root->totalCount_, 4u);
    EXPECT_EQ(root->totalTime_, 6500);
    EXPECT_EQ(root->totalMaxTime_, 4000);
    // The report is in milliseconds: 6500 microseconds over 4 frames gives the average 1.625.
    EXPECT_EQ(std::string(profiler_->PrintData(false, true, 0).CString()),
              "Block                                       Last frame                       Whole execution time\n\n"
              "                                 Cnt     Avg      Max      Total      Cnt      Avg       Max        "
              "Total\n\n"
              "RunFrame                           1    4.000    4.000     4.000        4     1.625     4.000       "
              "6.500\n");

    // Off the main thread the block is not timed, but the frame is still accounted.
    profiler_->BeginFrame();
    now += 900;
    std::thread([this] { profiler_->EndFrame(); }).join();
    EXPECT_EQ(root->frameCount_, 1u);
    EXPECT_EQ(root->frameTime_, 0);
    EXPECT_EQ(profiler_->GetIntervalFrames(), 2u);
}

TEST_F(ProfilerTest, CountsAreCappedInTheReport)
{
    for (int i = 0; i < 100000; ++i)
        Frame(2);
    // The count stops at 99999, but the total is not cut: 100000 frames of 2 microseconds are
    // 200.000 ms.
    std::string report = profiler_->PrintData(false, false).CString();
    EXPECT_NE(report.find("RunFrame                       99999    0.002    0.002    0.002   200.000\n"),
              std::string::npos) << report;
}

TEST_F(ProfilerTest, TimeDrivesARegisteredProfiler)
{
    // Time advances its own frame number here, while the profiler, not yet registered, records
    // nothing.
    time_->BeginFrame(0.016f);
    time_->EndFrame();
    EXPECT_EQ(time_->GetFrameNumber(), 1u);
    EXPECT_EQ(profiler_->GetRootBlock()->totalCount_, 0u);

    context_->RegisterSubsystem(profiler_);
    for (int i = 0; i < 3; ++i)
    {
        time_->BeginFrame(0.016f);
        now += 250;
        time_->EndFrame();
    }
    // One frame before registration and three after it; the profiler saw only the three, 3 * 250 =
    // 750 microseconds.
    EXPECT_EQ(time_->GetFrameNumber(), 4u);
    EXPECT_FLOAT_EQ(time_->GetTimeStep(), 0.016f);
    EXPECT_EQ(profiler_->GetRootBlock()->totalCount_, 3u);
    EXPECT_EQ(profiler_->GetRootBlock()->totalTime_, 750);
}
