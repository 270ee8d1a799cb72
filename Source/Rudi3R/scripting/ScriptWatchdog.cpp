#include "Rudi3R/scripting/ScriptWatchdog.h"

#include "Rudi3R/IO/Log.h"

#include <angelscript.h>

#include <atomic>

namespace Rudi3R
{

namespace
{

std::atomic<unsigned> processAbortCount{0};

}

ScriptWatchdog::ScriptWatchdog()
    : started_(false), budgetMs_(DEFAULT_BUDGET_MS), checkInterval_(DEFAULT_CHECK_INTERVAL), countdown_(DEFAULT_CHECK_INTERVAL),
      depth_(0), aborted_(false), abortCount_(0)
{
}

bool ScriptWatchdog::Watch(asIScriptContext* context)
{
    if (!context || !IsEnabled())
        return false;
    // A plain function costs the library less to call than a method, and the callback runs once a loop pass.
    return context->SetLineCallback(asFUNCTION(ScriptWatchdog::OnLine), this, asCALL_CDECL) >= 0;
}

void ScriptWatchdog::OnLine(asIScriptContext* context, void* watchdog)
{
    static_cast<ScriptWatchdog*>(watchdog)->LineCallback(context);
}

void ScriptWatchdog::Enter()
{
    if (depth_++ != 0)
        return;
    // Most runs never loop: the clock starts at the first line callback instead, which comes at most one check
    // interval late.
    started_ = false;
    countdown_ = 1;
    aborted_ = false;
}

void ScriptWatchdog::Leave()
{
    if (depth_)
        --depth_;
}

void ScriptWatchdog::LineCallback(asIScriptContext* context)
{
    if (aborted_ && depth_)
    {
        // An outer context resumed after its nested call was aborted: the run is over for it too.
        context->Abort();
        return;
    }
    if (--countdown_ != 0)
        return;
    countdown_ = checkInterval_;
    // A context run outside Enter/Leave is not timed: there is no start to measure from.
    if (!depth_ || !budgetMs_)
        return;
    if (!started_)
    {
        started_ = true;
        start_ = Clock::now();
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    if (elapsed < (long long)budgetMs_)
        return;
    context->Abort();
    asIScriptFunction* function = context->GetFunction(0);
    Abort((unsigned)elapsed, function ? function->GetDeclaration(true, false, false) : "");
}

unsigned ScriptWatchdog::GetProcessAbortCount()
{
    return processAbortCount.load();
}

bool ScriptWatchdog::IsOverBudget(const char* work)
{
    if (aborted_)
        return depth_ != 0;
    if (!depth_ || !budgetMs_)
        return false;
    if (!started_)
    {
        started_ = true;
        start_ = Clock::now();
        return false;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    if (elapsed < (long long)budgetMs_)
        return false;
    Abort((unsigned)elapsed, work);
    return true;
}

void ScriptWatchdog::Abort(unsigned elapsedMs, const char* what)
{
    aborted_ = true;
    ++abortCount_;
    ++processAbortCount;
    Log::Write(LOG_ERROR, ToString("Script aborted after %u ms (budget %u ms) in '%s'", elapsedMs, budgetMs_, what));
}

}
