#include "Rudi3R/Container/MemoryBudget.h"

#include "Rudi3R/Container/LogSink.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace Rudi3R
{

const char* const MEMORY_BUDGET_ERROR = "Mask exceeds its memory budget: ";

namespace
{

std::atomic<unsigned long long> defaultBudget(DEFAULT_MEMORY_BUDGET);
thread_local MemoryBudget* threadBudget = nullptr;

}

MemoryBudget::MemoryBudget() : MemoryBudget(GetDefaultMemoryBudget()) {}

MemoryBudget::MemoryBudget(unsigned long long limit) : limit_(limit), held_(0), refused_(false), logging_(false)
{
    refusal_[0] = '\0';
}

void MemoryBudget::Reset()
{
    held_ = 0;
    refused_ = false;
    refusal_[0] = '\0';
}

void MemoryBudget::Refuse(const char* what, unsigned long long bytes)
{
    char message[sizeof refusal_];
    snprintf(message, sizeof message, "%s%s asks %llu bytes with %llu of %llu held", MEMORY_BUDGET_ERROR, what, bytes,
        held_, limit_);
    refused_ = true;
    // The line goes to the log's handlers, scripts among them, with the budget still entered: what they ask past it
    // is refused as well, recorded under this refusal and not logged again (nor may it escape from here).
    if (logging_)
        return;
    snprintf(refusal_, sizeof refusal_, "%s", message);
    logging_ = true;
    try
    {
        WriteLogMessage(LOG_ERROR, message);
    }
    catch (const std::bad_alloc&)
    {
    }
    logging_ = false;
}

void SetDefaultMemoryBudget(unsigned long long bytes)
{
    defaultBudget.store(bytes, std::memory_order_relaxed);
}

unsigned long long GetDefaultMemoryBudget()
{
    return defaultBudget.load(std::memory_order_relaxed);
}

MemoryBudget* GetThreadMemoryBudget()
{
    return threadBudget;
}

ScopedMemoryBudget::ScopedMemoryBudget(MemoryBudget* budget) : previous_(threadBudget)
{
    threadBudget = budget;
}

ScopedMemoryBudget::~ScopedMemoryBudget()
{
    threadBudget = previous_;
}

bool CheckMemoryBudget(unsigned long long bytes, const char* what)
{
    MemoryBudget* budget = threadBudget;
    if (!budget || budget->Fits(bytes))
        return true;
    budget->Refuse(what, bytes);
    return false;
}

bool ChargeMemoryBudget(unsigned long long bytes, const char* what)
{
    if (!CheckMemoryBudget(bytes, what))
        return false;
    if (MemoryBudget* budget = threadBudget)
        budget->Charge((size_t)bytes);
    return true;
}

void CreditMemoryBudget(unsigned long long bytes)
{
    if (MemoryBudget* budget = threadBudget)
        budget->Credit((size_t)bytes);
}

bool BudgetCharge::Take(unsigned long long bytes, const char* what)
{
    Release();
    if (!ChargeMemoryBudget(bytes, what))
        return false;
    budget_ = threadBudget;
    bytes_ = budget_ ? bytes : 0;
    return true;
}

void BudgetCharge::Release()
{
    // A budget entered on this thread is alive; any other may be gone, and its owner resets it anyway.
    if (budget_ && budget_ == threadBudget)
        budget_->Credit((size_t)bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

}
