/*
 * Measures named blocks frame by frame and prints their times as a table. A block's Begin and End
 * gather time in running counters; Profiler::EndFrame then passes these down the tree into the
 * last-frame, interval and total accounts, and PrintData reads only those accounts. A run
 * therefore shows up in the report only after its frame has ended. BeginInterval wipes the
 * interval accounts, so print an interval's report before starting the next one.
 */
#include "Rudi3R/Core/Profiler.h"

#include "Rudi3R/Core/Thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Rudi3R
{

// The name is copied, so the caller's string may go away. The parent is only remembered: this does
// not add the block to the parent's children_.
ProfilerBlock::ProfilerBlock(ProfilerBlock* parent, const char* name)
    : time_(0), maxTime_(0), count_(0), parent_(parent), frameTime_(0), frameMaxTime_(0), frameCount_(0),
      intervalTime_(0), intervalMaxTime_(0), intervalCount_(0), totalTime_(0), totalMaxTime_(0), totalCount_(0)
{
    size_t length = strlen(name);
    name_ = new char[length + 1];
    memcpy(name_, name, length + 1);
}

// Deletes the whole subtree, so children must come from new and belong to one parent only.
ProfilerBlock::~ProfilerBlock()
{
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        delete children_[i];
        children_[i] = nullptr;
    }
    delete[] name_;
}

void ProfilerBlock::Begin()
{
    timer_.Reset();
    ++count_;
}

void ProfilerBlock::End()
{
    // Elapsed time counts from the latest Begin. A second End without a new Begin would add the
    // same span again.
    long long elapsed = timer_.GetUSec(false);
    if (elapsed > maxTime_)
        maxTime_ = elapsed;
    time_ += elapsed;
}

void ProfilerBlock::EndFrame()
{
    // The frame account is overwritten while interval and total add up. Runs of 300 and 500 make a
    // frame of time 800, maximum 500, count 2; a next frame with one run of 600 brings the
    // interval to 1400, 600 and 3.
    frameTime_ = time_;
    frameMaxTime_ = maxTime_;
    frameCount_ = count_;
    intervalTime_ += time_;
    intervalMaxTime_ = std::max(intervalMaxTime_, maxTime_);
    intervalCount_ += count_;
    totalTime_ += time_;
    totalMaxTime_ = std::max(totalMaxTime_, maxTime_);
    totalCount_ += count_;
    // Must follow the copies above. The zeroed count also tells Profiler::BeginFrame that no frame
    // is open.
    time_ = 0;
    maxTime_ = 0;
    count_ = 0;
    for (unsigned i = 0; i < children_.Size(); ++i)
        children_[i]->EndFrame();
}

void ProfilerBlock::BeginInterval()
{
    intervalTime_ = 0;
    intervalMaxTime_ = 0;
    intervalCount_ = 0;
    for (unsigned i = 0; i < children_.Size(); ++i)
        children_[i]->BeginInterval();
}

Profiler::Profiler(Context* context) : Object(context), intervalFrames_(0)
{
    // current_ starts at the root and steps up only to a non-null parent, so it stays valid until
    // the destructor.
    root_ = new ProfilerBlock(nullptr, "RunFrame");
    current_ = root_;
}

Profiler::~Profiler()
{
    delete root_;
    root_ = nullptr;
    current_ = nullptr;
}

void Profiler::BeginFrame()
{
    // A non-zero count means the last frame was never ended; closing it here keeps two frames from
    // merging into one.
    if (root_->count_)
        EndFrame();
    root_->Begin();
}

void Profiler::EndFrame()
{
    // This has to come before root_->EndFrame, or the time would land in the next frame. On other
    // threads the frame is still accounted, without time added here.
    if (Thread::IsMainThread())
    {
        current_->End();
        if (current_->parent_)
            current_ = current_->parent_;
    }
    ++intervalFrames_;
    root_->EndFrame();
}

void Profiler::BeginInterval()
{
    root_->BeginInterval();
    intervalFrames_ = 0;
}

namespace
{

// The report text, shared by every profiler and every call.
String& ReportText()
{
    static String text;
    return text;
}

float Milliseconds(long long microseconds)
{
    return (float)microseconds / 1000.0f;
}

long long Average(long long time, unsigned count)
{
    // A block that never ran gives 0 instead of a division by zero. The result is cut to whole
    // microseconds: 1000 over 3 runs is 333.
    return count ? time / count : 0;
}

// Keeps counts within the five digits of the narrowest count column.
unsigned Capped(unsigned count)
{
    return std::min(count, Profiler::MAX_PRINTED_COUNT);
}

}

const String& Profiler::PrintData(bool showUnused, bool showTotal, unsigned maxDepth) const
{
    // Each call overwrites this text, so copy the result to keep it past the next report.
    String& output = ReportText();
    if (!showTotal)
        output = "Block                            Cnt     Avg      Max     Frame     Total\n\n";
    else
    {
        output = "Block                                       Last frame                       Whole execution time\n\n";
        output += "                                 Cnt     Avg      Max      Total      Cnt      Avg       Max        Total\n\n";
    }
    // A maxDepth of 0 is raised to 1, so the root can still be printed.
    PrintData(root_, output, 0, maxDepth ? maxDepth : 1, showUnused, showTotal);
    return output;
}

void Profiler::PrintData(const ProfilerBlock* block, String& output, unsigned depth, unsigned maxDepth,
                         bool showUnused, bool showTotal) const
{
    if (depth >= maxDepth)
        return;

    // With showTotal, a block idle in this interval still appears if it has ever run.
    bool shown = showUnused || block->intervalCount_ || (showTotal && block->totalCount_);
    if (shown)
    {
        // Exactly NAME_COLUMN characters however deep the block sits: the indent and the name share the column,
        // and at least one space always follows.
        char column[NAME_COLUMN + 1];
        memset(column, ' ', NAME_COLUMN);
        column[NAME_COLUMN] = '\0';
        // At depth 2, a 40-character name is cut to 27 characters, filling columns 2 to 28 and
        // leaving the last one blank.
        unsigned indent = std::min(depth, NAME_COLUMN - 1);
        size_t nameLength = std::min(strlen(block->name_), (size_t)(NAME_COLUMN - 1 - indent));
        memcpy(column + indent, block->name_, nameLength);

        // Wide enough for any counts and times: snprintf cuts rather than overflows all the same.
        char text[256];
        int line;
        if (!showTotal)
        {
            // Guards the division before any frame has ended. An interval of 8000 microseconds
            // over 4 frames prints 2.000 as its time per frame.
            unsigned frames = intervalFrames_ ? intervalFrames_ : 1;
            line = snprintf(text, sizeof text, "%s %5u %8.3f %8.3f %8.3f %9.3f\n", column, Capped(block->intervalCount_),
                                    Milliseconds(Average(block->intervalTime_, block->intervalCount_)),
                                    Milliseconds(block->intervalMaxTime_),
                                    Milliseconds(block->intervalTime_ / frames), Milliseconds(block->intervalTime_));
        }
        else
        {
            line = snprintf(text, sizeof text, "%s %5u %8.3f %8.3f %9.3f  %7u %9.3f %9.3f %11.3f\n", column,
                                    Capped(block->frameCount_),
                                    Milliseconds(Average(block->frameTime_, block->frameCount_)),
                                    Milliseconds(block->frameMaxTime_), Milliseconds(block->frameTime_),
                                    Capped(block->totalCount_),
                                    Milliseconds(Average(block->totalTime_, block->totalCount_)),
                                    Milliseconds(block->totalMaxTime_), Milliseconds(block->totalTime_));
        }
        // snprintf returns the length it wanted, or a negative value on failure. Clamping to
        // 0..255 keeps Append inside text.
        output.Append(text, (unsigned)std::min(std::max(line, 0), (int)sizeof text - 1));
        // Only a printed block deepens the level; the children of a hidden one take its place in
        // the indent and in the depth limit.
        ++depth;
    }

    for (unsigned i = 0; i < block->children_.Size(); ++i)
        PrintData(block->children_[i], output, depth, maxDepth, showUnused, showTotal);
}

}
