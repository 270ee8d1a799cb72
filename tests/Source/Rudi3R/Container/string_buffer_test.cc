// String buffers recycled per thread: strings made on one thread and destroyed on another, by threads that end
// while the other still reuses the buffers, and far more short strings than one thread keeps.
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Rudi3R;

namespace
{

std::string Text(int i)
{
    return "Materials/Mask" + std::to_string(i) + std::string(i % 300, 'x');
}

}

TEST(StringBufferTest, BuffersCrossThreadsAndOutliveTheirMaker)
{
    for (int round = 0; round < 4; ++round)
    {
        std::vector<String> made;
        std::thread maker([&made] {
            // A thread that also recycles its own buffers before handing strings over and ending.
            for (int i = 0; i < 3000; ++i)
            {
                String scratch(Text(i).c_str());
                made.push_back(scratch);
            }
        });
        maker.join();

        std::thread taker([&made] {
            for (size_t i = 0; i < made.size(); ++i)
                ASSERT_EQ(Text((int)i), std::string(made[i].CString()));
            made.clear();
            // Buffers freed here are handed out again to new strings of this thread.
            Vector<String> again;
            for (int i = 0; i < 3000; ++i)
                again.Push(String(Text(i).c_str()));
            for (unsigned i = 0; i < again.Size(); ++i)
                ASSERT_EQ(Text((int)i), std::string(again[i].CString()));
        });
        taker.join();
    }
}

TEST(StringBufferTest, ManyShortStringsBeyondWhatOneThreadKeeps)
{
    // 300k buffers of 48 bytes is more than a thread keeps for reuse: the rest go back to the heap.
    std::vector<String> strings;
    for (int i = 0; i < 300000; ++i)
        strings.push_back(String(("name" + std::to_string(i) + std::string(30, 'y')).c_str()));
    strings.clear();
    for (int i = 0; i < 300000; ++i)
        strings.push_back(String(("name" + std::to_string(i) + std::string(30, 'y')).c_str()));
    for (int i = 0; i < 300000; i += 997)
        ASSERT_EQ("name" + std::to_string(i) + std::string(30, 'y'), std::string(strings[i].CString()));
}
