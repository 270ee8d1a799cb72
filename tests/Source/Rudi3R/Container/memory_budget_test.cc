// The memory budget as the containers meet it: what is charged and credited on the thread that entered it, requests
// refused before anything is allocated, and scopes that nest.
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>

using namespace Rudi3R;

TEST(MemoryBudgetTest, ContainersAreChargedAndRefusedBeforeAllocating)
{
    MemoryBudget budget(1 << 20);
    {
        ScopedMemoryBudget scope(&budget);
        // Small buffers are not counted; large ones are, and given back when freed.
        String small("short");
        EXPECT_EQ(0u, budget.GetHeld());
        {
            String big;
            big.Resize(100000);
            EXPECT_GE(budget.GetHeld(), 100000u);
            PODVector<unsigned char> bytes;
            bytes.Resize(200000);
            EXPECT_GE(budget.GetHeld(), 300000u);
        }
        EXPECT_EQ(0u, budget.GetHeld());
        EXPECT_FALSE(budget.HasRefused());

        // Past the limit: refused as an exhausted heap, the string unchanged, the refusal naming what was asked.
        String kept("kept");
        EXPECT_THROW(kept.Resize(2 << 20), std::bad_alloc);
        EXPECT_EQ(String("kept"), kept);
        ASSERT_TRUE(budget.HasRefused());
        EXPECT_EQ(0, strncmp(budget.GetRefusal(), MEMORY_BUDGET_ERROR, strlen(MEMORY_BUDGET_ERROR)));
        EXPECT_NE(nullptr, strstr(budget.GetRefusal(), "a String asks "));
        EXPECT_NE(nullptr, strstr(budget.GetRefusal(), " bytes with 0 of 1048576 held"));
        PODVector<int> ints;
        EXPECT_THROW(ints.Resize(0x3FFFFFF0), std::bad_alloc);
        EXPECT_NE(nullptr, strstr(budget.GetRefusal(), "a Vector asks 4294967232 bytes"));
        EXPECT_EQ(0u, budget.GetHeld());

        // A request that fits exactly is allowed; one byte more is not.
        EXPECT_TRUE(CheckMemoryBudget(1 << 20, "all"));
        EXPECT_FALSE(CheckMemoryBudget((1 << 20) + 1, "more"));
        budget.Reset();
        EXPECT_FALSE(budget.HasRefused());
        EXPECT_STREQ("", budget.GetRefusal());
    }
    // Outside the scope nothing is counted or refused.
    String unbudgeted;
    unbudgeted.Resize(2 << 20);
    EXPECT_EQ(0u, budget.GetHeld());
    EXPECT_EQ(nullptr, GetThreadMemoryBudget());
}

TEST(MemoryBudgetTest, ScopesNestAndChargesReturnOnlyToTheirBudget)
{
    MemoryBudget outer(1000), inner(1000);
    ScopedMemoryBudget a(&outer);
    BudgetCharge charge;
    EXPECT_TRUE(charge.Take(600, "first"));
    EXPECT_EQ(600u, outer.GetHeld());
    // Taking again gives the earlier charge back first.
    EXPECT_TRUE(charge.Take(900, "second"));
    EXPECT_EQ(900u, outer.GetHeld());
    EXPECT_FALSE(charge.Take(1001, "too much"));
    EXPECT_EQ(0u, outer.GetHeld());
    EXPECT_EQ(0u, charge.GetBytes());
    EXPECT_TRUE(charge.Take(500, "again"));
    {
        ScopedMemoryBudget b(&inner);
        EXPECT_EQ(&inner, GetThreadMemoryBudget());
        // Released under another budget: neither is credited.
        charge.Release();
        EXPECT_EQ(0u, inner.GetHeld());
        EXPECT_TRUE(charge.Take(100, "inner"));
        {
            ScopedMemoryBudget none(nullptr);
            EXPECT_TRUE(CheckMemoryBudget(1ull << 40, "anything"));
        }
    }
    EXPECT_EQ(&outer, GetThreadMemoryBudget());
    EXPECT_EQ(500u, outer.GetHeld());
    EXPECT_EQ(100u, inner.GetHeld());
    // Another thread has no budget entered: it neither charges nor is refused.
    std::thread other([] {
        EXPECT_EQ(nullptr, GetThreadMemoryBudget());
        String s;
        s.Resize(1 << 20);
    });
    other.join();
    EXPECT_EQ(500u, outer.GetHeld());
}

TEST(MemoryBudgetTest, ALogHandlerAskingPastTheBudgetIsRefusedWithoutALoop)
{
    // The log's handlers run with the budget entered (scripts may listen): one that asks too much is refused too,
    // neither logged again nor thrown out of the first refusal, which stays the one recorded.
    static int lines = 0;
    LogMessageHandler previous = SetLogMessageHandler([](int, const char*) {
        ++lines;
        String greedy;
        greedy.Resize(4 << 20);
    });
    MemoryBudget budget(1 << 20);
    {
        ScopedMemoryBudget scope(&budget);
        EXPECT_FALSE(CheckMemoryBudget(2 << 20, "a texture"));
    }
    SetLogMessageHandler(previous);
    EXPECT_EQ(1, lines);
    EXPECT_NE(nullptr, strstr(budget.GetRefusal(), "a texture asks 2097152 bytes"));
}
