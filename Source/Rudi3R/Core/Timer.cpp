/*
 * Supplies the clock behind the engine's timers and sends the frame events. Tick, Timer and
 * HiresTimer read one replaceable function pointer, so SetClockFunction redirects them together,
 * while the wall-time functions and Sleep go straight to the system. Time sets the unit of
 * HiresTimer when it is constructed.
 */
#include "Rudi3R/Core/Timer.h"

#include "Rudi3R/Core/Profiler.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace Rudi3R
{

RUDI3R_EVENT(E_BEGINFRAME, BeginFrame)
{
RUDI3R_PARAM(P_FRAMENUMBER, FrameNumber);
RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}
RUDI3R_EVENT(E_ENDFRAME, EndFrame) {}

bool HiresTimer::supported = false;
long long HiresTimer::frequency = 1000;

namespace
{

uint64_t MonotonicMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
}

// Holds no null, since SetClockFunction puts the default in its place; ClockMicroseconds calls it
// unchecked.
std::atomic<ClockFunction> clockFunction(MonotonicMicroseconds);

}

ClockFunction SetClockFunction(ClockFunction clock)
{
    return clockFunction.exchange(clock ? clock : MonotonicMicroseconds);
}

uint64_t ClockMicroseconds()
{
    return clockFunction.load()();
}

unsigned Tick()
{
    return (unsigned)(ClockMicroseconds() / 1000u);
}

unsigned Timer::GetMSec(bool reset)
{
    unsigned now = Tick();
    // Unsigned subtraction survives one wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    unsigned elapsed = now - startTime_;
    if (reset)
        startTime_ = now;
    return elapsed;
}

long long HiresTimer::GetUSec(bool reset)
{
    long long now = (long long)ClockMicroseconds();
    long long elapsed = now - startTime_;
    // A newly installed clock may read earlier than the stored start.
    if (elapsed < 0)
        elapsed = 0;
    if (reset)
        startTime_ = now;
    return elapsed * 1000000LL / frequency;
}

Time::Time(Context* context) : Object(context), frameNumber_(0), timeStep_(0.0f), timerPeriod_(0)
{
    HiresTimer::frequency = 1000000;
    HiresTimer::supported = true;
}

void Time::BeginFrame(float timeStep)
{
    ++frameNumber_;
    // Skips 0 on wrapping, so 0 means that no frame has begun.
    if (!frameNumber_)
        ++frameNumber_;
    timeStep_ = timeStep;

    // The profiler's frame opens before this event and closes after "EndFrame", so the handlers of
    // both run inside it.
    if (Profiler* profiler = GetSubsystem<Profiler>())
        profiler->BeginFrame();

    VariantMap& eventData = GetEventDataMap();
    eventData[BeginFrame::P_FRAMENUMBER] = frameNumber_;
    eventData[BeginFrame::P_TIMESTEP] = timeStep_;
    SendEvent(E_BEGINFRAME, eventData);
}

void Time::EndFrame()
{
    SendEvent(E_ENDFRAME);

    if (Profiler* profiler = GetSubsystem<Profiler>())
        profiler->EndFrame();
}

unsigned Time::GetTimeSinceEpoch()
{
    return (unsigned)time(nullptr);
}

String Time::GetTimeStamp()
{
    timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    tm local;
    localtime_r(&seconds, &local);
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.2d.%.2d.%.2d %.2d:%.2d:%.2d.%.03d", local.tm_mday, local.tm_mon + 1,
             local.tm_year + 1900 - 2000, local.tm_hour, local.tm_min, local.tm_sec, (int)(now.tv_usec / 1000));
    return String(buffer);
}

void Time::Sleep(unsigned mSec)
{
    timespec duration;
    duration.tv_sec = mSec / 1000;
    // nanosleep wants less than a second here: 2500 ms is 2 s and 500000000 ns.
    duration.tv_nsec = (long)(mSec % 1000) * 1000000L;
    nanosleep(&duration, nullptr);
}

}
