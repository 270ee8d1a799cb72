#pragma once

#include <cstddef>

namespace Rudi3R
{

/// The start of the message of every refusal; what was asked follows it.
extern const char* const MEMORY_BUDGET_ERROR;
/// The budget a new MemoryBudget starts with unless the process sets another: 256 MiB.
const unsigned long long DEFAULT_MEMORY_BUDGET = 256ull << 20;

/// What one downloaded mask may hold at once: its scripts' containers and objects, its resources, render targets and
/// decoded images. A budget belongs to one thread (the renderer's); while it is entered there (ScopedMemoryBudget),
/// the engine's large container buffers and the script engine's memory are charged to it as they are taken and
/// credited as they are given back, and textures, images and vertex data charge what they hold. A request is checked
/// before anything is allocated: one that would take the budget past its limit is refused, logged once as
/// "Mask exceeds its memory budget: <what was asked>" and remembered, so the owner can drop the mask.
///
/// The count is cheap rather than exact: memory given back while the budget is not entered is not credited (the
/// owner resets the budget for each mask), and memory taken before it was entered and given back inside is credited
/// only down to zero.
class MemoryBudget
{
public:
    MemoryBudget();
    explicit MemoryBudget(unsigned long long limit);

    /// Starts over for a new mask: nothing held, nothing refused; the limit stays.
    void Reset();
    void SetLimit(unsigned long long limit) { limit_ = limit; }
    unsigned long long GetLimit() const { return limit_; }
    unsigned long long GetHeld() const { return held_; }

    /// Whether bytes more can be taken.
    bool Fits(unsigned long long bytes) const { return bytes <= limit_ && held_ <= limit_ - bytes; }
    void Charge(size_t bytes) { held_ += bytes; }
    void Credit(size_t bytes) { held_ = bytes < held_ ? held_ - bytes : 0; }
    /// Records a refusal of bytes for what and logs it as an error.
    void Refuse(const char* what, unsigned long long bytes);

    /// Whether a request was refused since the last Reset.
    bool HasRefused() const { return refused_; }
    /// The last refusal's message since the last Reset; empty when none.
    const char* GetRefusal() const { return refusal_; }

private:
    unsigned long long limit_;
    unsigned long long held_;
    bool refused_;
    /// A refusal's line is being logged.
    bool logging_;
    char refusal_[256];
};

/// The limit new budgets start with: a setting of the process (the plug-in reads it from its environment).
void SetDefaultMemoryBudget(unsigned long long bytes);
unsigned long long GetDefaultMemoryBudget();

/// The budget entered on the calling thread; null when none.
MemoryBudget* GetThreadMemoryBudget();

/// Enters a budget on the calling thread for the scope (null: leaves every budget for the scope); restores the
/// previous one at the end.
class ScopedMemoryBudget
{
public:
    explicit ScopedMemoryBudget(MemoryBudget* budget);
    ~ScopedMemoryBudget();
    ScopedMemoryBudget(const ScopedMemoryBudget&) = delete;
    ScopedMemoryBudget& operator=(const ScopedMemoryBudget&) = delete;

private:
    MemoryBudget* previous_;
};

/// Checks a request of bytes for what before it is allocated: true when it fits the calling thread's budget (or
/// none is entered); else the budget records the refusal and this returns false. Charges nothing.
bool CheckMemoryBudget(unsigned long long bytes, const char* what);
/// Checks like CheckMemoryBudget and, when the request fits, charges it; true when charged (or no budget).
bool ChargeMemoryBudget(unsigned long long bytes, const char* what);
/// Gives bytes back to the calling thread's budget (none: nothing).
void CreditMemoryBudget(unsigned long long bytes);

/// What an owner holds against the budget of the thread that charged it: the charge is given back to that budget
/// when the owner lets go on the same thread with the budget still entered, and forgotten otherwise.
class BudgetCharge
{
public:
    BudgetCharge() : budget_(nullptr), bytes_(0) {}
    ~BudgetCharge() { Release(); }
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;

    /// Gives back what is held, then checks and charges bytes for what; false (and nothing held) when refused.
    bool Take(unsigned long long bytes, const char* what);
    /// Gives back what is held.
    void Release();
    unsigned long long GetBytes() const { return bytes_; }

private:
    MemoryBudget* budget_;
    unsigned long long bytes_;
};

}
