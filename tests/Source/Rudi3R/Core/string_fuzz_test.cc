// Deterministic mutation run over the string parsers: UTF-8 decoding and the number readers get truncated,
// bit-flipped, spliced and duplicated inputs. They must never read outside the text (the sanitizer run checks),
// must stay self-consistent, and the number readers must agree with the C library.
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Core/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Feeds randomly damaged seed strings to the UTF-8 and number readers and checks the results
// against each other and against the C library. Each round picks a seed, applies one to four edits
// in Mutate and cuts the result at its first zero byte, so that the C library and String see the
// same text. Each test owns a generator with a fixed seed, so rounds repeat from run to run;
// adding or removing a draw changes the inputs that follow it.
std::string Mutate(std::mt19937& random, std::string input)
{
    int steps = 1 + random() % 4;
    for (int i = 0; i < steps; ++i)
    {
        switch (random() % 6)
        {
        case 0:
            // The remainder is below the size, so a non-empty text always gets shorter. An earlier
            // step may have emptied it, and the guard avoids a modulo by zero.
            input.resize(input.empty() ? 0 : random() % input.size());
            break;
        case 1:
            if (!input.empty())
                input[random() % input.size()] ^= (char)(1 << (random() % 8));
            break;
        case 2:
            input.insert(input.empty() ? 0 : random() % input.size(), 1, (char)(random() % 256));
            break;
        case 3:
            if (!input.empty())
            {
                size_t start = random() % input.size();
                // substr clamps the count, so a start near the end copies fewer than the requested
                // 0 to 7 bytes.
                input += input.substr(start, random() % 8);
            }
            break;
        case 4:
            if (!input.empty())
                input.erase(random() % input.size(), 1 + random() % 3);
            break;
        default:
            // Leaves a lone lead or continuation byte at the end, where a decoder that relies on
            // the announced length would run past the terminator.
            input += "\x80\xC3\xE2\x82\xF0\xFC"[random() % 6];
            break;
        }
    }
    // Strings are zero-terminated texts: embedded zero bytes end them.
    return input.substr(0, input.find('\0'));
}

const std::vector<std::string> textSeeds = {
    "plain ascii", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80!", "\xF8\x88\x80\x80\x80",
    "\xFD\xBF\xBF\xBF\xBF\xBF", "mixed \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 end", "",
};

const std::vector<std::string> numberSeeds = {
    "42", "-17", "  +8", "0x1F", "0755", "3.25", "-1e-5", "1e308", "2e-310", "inf", "nan", ".5", "7.", "0x1p3",
    "4294967295", "99999999999999999999", "1 2 300", "  5   6 ", "true", "Yes", "12abc",
};

}

TEST(StringFuzzTest, Utf8DecodingOfDamagedText)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 40000; ++round)
    {
        String text(Mutate(random, textSeeds[random() % textSeeds.size()]).c_str());

        std::vector<unsigned> codes;
        unsigned offset = 0;
        while (offset < text.Length())
        {
            unsigned before = offset;
            codes.push_back(text.NextUTF8Char(offset));
            // Each call must advance, or this loop would never end; a sequence cut off by the end
            // of the text must not carry the offset beyond it.
            ASSERT_GT(offset, before);
            ASSERT_LE(offset, text.Length());
        }
        ASSERT_EQ(codes.size(), text.LengthUTF8());

        WString wide(text);
        ASSERT_EQ(codes.size(), wide.Length());

        // What the decoder produced re-encodes and decodes to the same code points.
        String reencoded;
        for (unsigned code : codes)
            reencoded.AppendUTF8(code);
        offset = 0;
        for (unsigned code : codes)
            ASSERT_EQ(code, reencoded.NextUTF8Char(offset));
        // Ending exactly at the length shows that re-encoding wrote no surplus bytes.
        ASSERT_EQ(reencoded.Length(), offset);

        // Adding 2 also yields indices at and just past the end: 5 codes give 0 to 6.
        unsigned index = codes.empty() ? 0 : random() % (codes.size() + 2);
        if (index < codes.size())
        {
            ASSERT_EQ(codes[index], text.AtUTF8(index));
        }
        ASSERT_LE(text.SubstringUTF8(index, 3).LengthUTF8(), 3u);
        // A replaced character reads back as the new one; an index at or past the end changes nothing.
        String replaced(text);
        // This code takes three bytes in UTF-8, so replacing a shorter or longer character has to
        // move the tail.
        replaced.ReplaceUTF8(index, 0x20AC);
        if (index < codes.size())
        {
            ASSERT_EQ(0x20ACu, replaced.AtUTF8(index));
        }
        else
        {
            ASSERT_EQ(text, replaced);
        }
    }
}

TEST(StringFuzzTest, NumberReadersOfDamagedText)
{
    std::mt19937 random(77);
    for (int round = 0; round < 40000; ++round)
    {
        std::string input = Mutate(random, numberSeeds[random() % numberSeeds.size()]);
        String text(input.c_str());
        int base = (int)(random() % 40) - 1;
        // strtol takes base 0 or 2 to 36. The draw spans -1 to 38, and the readers must treat -1,
        // 1, 37 and 38 as 0, which detects the base from the prefix.
        int checkedBase = base < 2 || base > 36 ? 0 : base;

        ASSERT_EQ((int)strtol(input.c_str(), nullptr, checkedBase), ToInt(text, base)) << input;
        ASSERT_EQ((unsigned)strtoul(input.c_str(), nullptr, checkedBase), ToUInt(text, base)) << input;
        double expected = strtod(input.c_str(), nullptr);
        double actual = ToDouble(text);
        // NaN differs from itself, so two NaN results need their own test.
        ASSERT_TRUE(expected == actual || (expected != expected && actual != actual)) << input;
        float narrowed = ToFloat(text);
        // Keeps the comparison below the float maximum of about 3.4e38 and skips NaN and infinity.
        if (expected == expected && std::abs(expected) <= 3.0e38)
        {
            ASSERT_EQ((float)expected, narrowed) << input;
        }
        (void)ToBool(text);

        PODVector<unsigned char> bytes;
        StringToBuffer(bytes, text);
        // Every piece between spaces yields one byte, even one that is not a number.
        ASSERT_EQ(text.Split(' ').Size(), bytes.Size()) << input;
    }

    // Any bytes survive the trip through their text form.
    for (int round = 0; round < 2000; ++round)
    {
        // Sizes run from 0 to 39, so the empty buffer is covered too.
        std::vector<unsigned char> data(random() % 40);
        for (unsigned char& byte : data)
            byte = (unsigned char)random();
        String text;
        BufferToString(text, data.data(), (unsigned)data.size());
        PODVector<unsigned char> back;
        StringToBuffer(back, text);
        ASSERT_EQ(data.size(), back.Size());
        for (unsigned i = 0; i < back.Size(); ++i)
            ASSERT_EQ(data[i], back[i]);
    }
}
