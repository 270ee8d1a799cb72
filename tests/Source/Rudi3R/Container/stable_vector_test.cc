// Type-stable record storage: while a holder lives, a block a vector leaves is the next one of its size handed out
// for the same record type (so a stale pointer into it reaches a record of that type), other record types never
// get it, and the last release hands every kept block back; without a holder nothing is kept.
#include "Rudi3R/Container/StableVector.h"

#include <gtest/gtest.h>

#include <new>

using namespace Rudi3R;

namespace
{

struct Record
{
    float x{1.0f};
    float y{2.0f};
    bool on{false};
};

struct OtherRecord
{
    float x{0.0f};
    float y{0.0f};
    bool on{false};
};

TEST(StableVectorTest, BlocksReturnToTheirRecordTypeWhileHeld)
{
    RetainStableStorage();
    const Record* stale = nullptr;
    {
        StableVector<Record> records;
        records.Resize(3);
        stale = &records[1];
        records.Resize(100);
        EXPECT_EQ(records[1].x, 1.0f);
        EXPECT_FALSE(records[99].on);
    }
    EXPECT_EQ(GetStableStoragePooledBlocks(), 2u);
    // A record of another type of the same size and count never takes the block.
    StableVector<OtherRecord> other;
    other.Resize(3);
    EXPECT_NE(static_cast<const void*>(&other[1]), static_cast<const void*>(stale));
    StableVector<Record> again;
    again.Resize(4);
    EXPECT_EQ(&again[1], stale);
    EXPECT_EQ(again[1].y, 2.0f);
    EXPECT_EQ(GetStableStoragePooledBlocks(), 1u);
    ReleaseStableStorage();
    EXPECT_EQ(GetStableStoragePooledBlocks(), 0u);
    StableVector<Record> unheld;
    unheld.Resize(5);
    unheld.Resize(50);
    EXPECT_EQ(GetStableStoragePooledBlocks(), 0u);
}

TEST(StableVectorTest, InsertTakesItsOwnRecordsAcrossGrowth)
{
    StableVector<Record> records;
    records.Resize(1);
    records[0].x = 7.0f;
    for (int i = 0; i < 20; ++i)
        records.Insert(0, records[records.Size() - 1]);
    ASSERT_EQ(records.Size(), 21u);
    for (const Record& record : records)
        EXPECT_EQ(record.x, 7.0f);
    records.Erase(25);
    records.Erase(0);
    EXPECT_EQ(records.Size(), 20u);
    Vector<Record> plain(3);
    records = plain;
    EXPECT_EQ(records.Size(), 3u);
    StableVector<Record> copy(records);
    EXPECT_EQ(copy.Size(), 3u);
    EXPECT_NE(copy.Buffer(), records.Buffer());
}

// A recycled block still holds what its last owner wrote: new records must start as T() all the same, and a push of
// the vector's own last record survives the move to a larger block.
TEST(StableVectorTest, RecycledBlocksStartFreshAndGrowthKeepsPushedRecords)
{
    RetainStableStorage();
    const Record* dirtied = nullptr;
    {
        StableVector<Record> records;
        records.Resize(8);
        for (Record& record : records)
            record = Record{9.0f, 9.0f, true};
        dirtied = records.Buffer();
    }
    StableVector<Record> records;
    records.Resize(8);
    ASSERT_EQ(records.Buffer(), dirtied);
    for (const Record& record : records)
        EXPECT_TRUE(record.x == 1.0f && record.y == 2.0f && !record.on);

    records.Back().x = 5.0f;
    for (int i = 0; i < 30; ++i)
        records.Push(records.Back());
    ASSERT_EQ(records.Size(), 38u);
    EXPECT_EQ(records.Back().x, 5.0f);
    EXPECT_EQ(records[6].x, 1.0f);

    PODVector<Record> plain(2);
    plain[1].y = 4.0f;
    records = plain;
    ASSERT_EQ(records.Size(), 2u);
    EXPECT_EQ(records.Back().y, 4.0f);

    // Counts past the largest block are refused before any allocation, leaving the records as they were.
    EXPECT_THROW(records.Reserve(0xffffffffu), std::bad_alloc);
    EXPECT_EQ(records.Size(), 2u);
    EXPECT_EQ(records[1].y, 4.0f);
    ReleaseStableStorage();
}

}
