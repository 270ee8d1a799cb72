#pragma once

// Keeps a runaway script from freezing the thread that runs it: a line callback set on every context of the script
// subsystem aborts the outermost script run once it has run longer than a time budget. AngelScript calls the line
// callback at every loop's suspend point even when scripts are built without line cues, so an empty endless loop
// is caught too. The clock is read only every few callbacks, because the callback runs once per loop pass.
//
// Lives on the thread of the script subsystem that owns it; not thread safe. A run is the span between the
// outermost Enter and its Leave (a line executed, a script-file call at nesting level 0): nested calls share the
// outer run's budget, and the first context that notices the overrun logs it, later ones are aborted silently.

#include <chrono>

class asIScriptContext;

namespace Rudi3R
{

class ScriptWatchdog
{
public:
    /// A budget generous enough for any frame's work; a mask script that needs more is broken.
    static constexpr unsigned DEFAULT_BUDGET_MS = 5000;
    /// Callbacks between two clock reads: a clock read costs about as much as several loop passes.
    static constexpr unsigned DEFAULT_CHECK_INTERVAL = 256;

    ScriptWatchdog();

    /// 0 switches the watchdog off (contexts then get no line callback at all).
    void SetBudget(unsigned milliseconds) { budgetMs_ = milliseconds; }
    unsigned GetBudget() const { return budgetMs_; }
    /// At least 1.
    void SetCheckInterval(unsigned callbacks) { checkInterval_ = callbacks ? callbacks : 1; }
    unsigned GetCheckInterval() const { return checkInterval_; }
    bool IsEnabled() const { return budgetMs_ != 0; }

    /// Sets the line callback on a context when the watchdog is on; returns whether it did.
    bool Watch(asIScriptContext* context);

    /// Marks the start of a script run; only the outermost one starts the clock.
    void Enter();
    /// Marks its end.
    void Leave();
    /// True while a run is in progress.
    bool IsRunning() const { return depth_ != 0; }
    /// True when the current (or last) run was aborted for its time.
    bool HasAborted() const { return aborted_; }
    /// Runs aborted for their time since the watchdog was made.
    unsigned GetAbortCount() const { return abortCount_; }
    /// Runs aborted by every watchdog of the process, also those gone since (any thread).
    static unsigned GetProcessAbortCount();
    /// For engine work inside a run that no line callback times (discarding modules, collecting garbage): true once
    /// the run is over its budget, which is then logged as an abort of that work like a script's. The clock starts
    /// at the first check when no line callback has started it.
    bool IsOverBudget(const char* work);

    void LineCallback(asIScriptContext* context);
    /// The line callback as the library calls it, with the watchdog as its parameter.
    static void OnLine(asIScriptContext* context, void* watchdog);

private:
    typedef std::chrono::steady_clock Clock;

    /// Marks the run aborted and logs it.
    void Abort(unsigned elapsedMs, const char* what);

    Clock::time_point start_;
    /// Whether start_ holds the start of the current run.
    bool started_;
    unsigned budgetMs_;
    unsigned checkInterval_;
    unsigned countdown_;
    unsigned depth_;
    bool aborted_;
    unsigned abortCount_;
};

}
