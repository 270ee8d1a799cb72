#pragma once

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Math/MathDefs.h"

namespace Rudi3R
{

/// One named block of the profiler's tree with its counters for the running frame, the last ended frame, the
/// current interval and the whole run. Times are microseconds. Owns its name copy and its children.
class ProfilerBlock
{
public:
    ProfilerBlock(ProfilerBlock* parent, const char* name);
    virtual ~ProfilerBlock();

    /// Restarts the timer and counts one run.
    void Begin();
    /// Adds the timer's elapsed time (without restarting it) to the running frame.
    void End();
    /// Moves the running frame's counters into the frame, interval and total accounts; the same for the children.
    void EndFrame();
    /// Zeroes the interval accounts of this block and its children.
    void BeginInterval();

    char* name_;
    HiresTimer timer_;
    long long time_;
    long long maxTime_;
    unsigned count_;
    ProfilerBlock* parent_;
    PODVector<ProfilerBlock*> children_;
    long long frameTime_;
    long long frameMaxTime_;
    unsigned frameCount_;
    long long intervalTime_;
    long long intervalMaxTime_;
    unsigned intervalCount_;
    long long totalTime_;
    long long totalMaxTime_;
    unsigned totalCount_;

private:
    ProfilerBlock(const ProfilerBlock&) = delete;
    ProfilerBlock& operator=(const ProfilerBlock&) = delete;
};

/// Times frames in a tree of named blocks (the root is "RunFrame") and prints a text report. Belongs to the engine's
/// main thread: only there does EndFrame time the current block; the frame accounting runs on any calling thread.
/// Nothing is locked. When registered as a subsystem, Time drives it at every frame's begin and end.
class Profiler : public Object
{
    RUDI3R_OBJECT(Profiler, Object)

public:
    explicit Profiler(Context* context);
    ~Profiler() override;

    /// Ends an open frame first, then restarts the root's timer and counts the run.
    void BeginFrame();
    /// Ends the current block (main thread only) and accounts the frame.
    void EndFrame();
    /// Starts a new interval: every block's interval accounts and the interval frame count become 0.
    void BeginInterval();
    /// The report: a header, then a line per shown block. The text lives in one string shared by every call.
    const String& PrintData(bool showUnused = false, bool showTotal = false, unsigned maxDepth = M_MAX_UNSIGNED) const;

    const ProfilerBlock* GetRootBlock() const { return root_; }
    const ProfilerBlock* GetCurrentBlock() const { return current_; }
    unsigned GetIntervalFrames() const { return intervalFrames_; }

    /// Width of the report's name column.
    static constexpr unsigned NAME_COLUMN = 30;
    /// Counts print as at most this.
    static constexpr unsigned MAX_PRINTED_COUNT = 99999;

private:
    void PrintData(const ProfilerBlock* block, String& output, unsigned depth, unsigned maxDepth, bool showUnused,
                   bool showTotal) const;

    ProfilerBlock* current_;
    ProfilerBlock* root_;
    unsigned intervalFrames_;
};

}
