#pragma once

#include "Rudi3R/Core/Object.h"

#include <cstdint>

namespace Rudi3R
{

/// The monotonic clock behind the timers, in microseconds. Tests install their own.
typedef uint64_t (*ClockFunction)();
/// Installs a clock (null restores the monotonic system clock) and returns the previous one.
ClockFunction SetClockFunction(ClockFunction clock);
/// The clock's reading in microseconds.
uint64_t ClockMicroseconds();
/// Milliseconds of the clock cut to 32 bits: wraps about every 49.7 days; differences are taken modulo 2^32.
unsigned Tick();

/// Millisecond timer on the monotonic clock (a wall-clock step neither stalls it nor makes it fire early).
class Timer
{
public:
    Timer() { Reset(); }
    /// Milliseconds since the start; restarts when reset is set.
    unsigned GetMSec(bool reset);
    void Reset() { startTime_ = Tick(); }

private:
    unsigned startTime_;
};

/// Microsecond timer on the monotonic clock.
class HiresTimer
{
public:
    HiresTimer() { Reset(); }
    /// Time since the start in 1 / frequency units (microseconds once Time exists), never negative.
    long long GetUSec(bool reset);
    void Reset() { startTime_ = (long long)ClockMicroseconds(); }

    static bool IsSupported() { return supported; }
    static long long GetFrequency() { return frequency; }

    static bool supported;
    static long long frequency;

private:
    long long startTime_;
};

/// The frame counter and time step, and the frame events: "BeginFrame" (FrameNumber, TimeStep) and "EndFrame".
class Time : public Object
{
    RUDI3R_OBJECT(Time, Object)

public:
    explicit Time(Context* context);

    /// Counts the frame (after 0xFFFFFFFF comes 1), stores the step, begins a registered Profiler's frame and sends
    /// "BeginFrame".
    void BeginFrame(float timeStep);
    /// Sends "EndFrame", then ends a registered Profiler's frame.
    void EndFrame();
    /// Nothing on this platform.
    void SetTimerPeriod(unsigned mSec) {}

    unsigned GetFrameNumber() const { return frameNumber_; }
    float GetTimeStep() const { return timeStep_; }
    unsigned GetTimerPeriod() const { return timerPeriod_; }
    /// Seconds since this subsystem was made.
    float GetElapsedTime() { return elapsedTime_.GetMSec(false) / 1000.0f; }

    /// Milliseconds of the timers' clock.
    static unsigned GetSystemTime() { return Tick(); }
    /// Whole seconds since 1970 (wall clock).
    static unsigned GetTimeSinceEpoch();
    /// The local wall time as "DD.MM.YY HH:MM:SS.mmm".
    static String GetTimeStamp();
    static void Sleep(unsigned mSec);

protected:
    unsigned frameNumber_;
    float timeStep_;
    unsigned timerPeriod_;
    Timer elapsedTime_;
};

}
