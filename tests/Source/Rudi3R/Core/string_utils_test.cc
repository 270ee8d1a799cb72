// Text conversions: C library parsing rules pinned to the C locale.
#include "Rudi3R/Core/StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Rudi3R;

// Pins exact results of the text conversions, one literal input at a time: scalar parsing first,
// then byte buffers, size strings, formatting, list lookup and character classes. The text and
// buffer objects are reused between calls, so the checks also show that old content is replaced.
TEST(StringUtilsTest, ScalarParsers)
{
    EXPECT_TRUE(ToBool(" \tyes"));
    EXPECT_TRUE(ToBool("True"));
    EXPECT_TRUE(ToBool("10"));
    EXPECT_FALSE(ToBool("on"));
    EXPECT_FALSE(ToBool("0"));
    EXPECT_FALSE(ToBool(""));
    EXPECT_FALSE(ToBool((const char*)nullptr));

    EXPECT_EQ(26, ToInt("0x1A", 0));
    EXPECT_EQ(0, ToInt("0x1A", 10));
    // Base 1 is invalid and falls back to prefix detection, where the leading 0 means octal: 8 + 2
    // = 10.
    EXPECT_EQ(10, ToInt("012", 1));
    EXPECT_EQ(-42, ToInt("  -42abc"));
    EXPECT_EQ(0, ToInt("abc"));
    EXPECT_EQ(0, ToInt((const char*)nullptr));
    // The value fits a 64-bit long, and narrowing it to int keeps the low 32 bits, all ones.
    EXPECT_EQ(-1, ToInt("4294967295"));
    EXPECT_EQ(4294967295u, ToUInt("4294967295"));
    EXPECT_EQ(255u, ToUInt("ff", 16));

    // The exponent e0 is complete, so parsing stops only at the x.
    EXPECT_EQ(1.5f, ToFloat(" 1.5e0x"));
    EXPECT_EQ(0.0f, ToFloat("x1"));
    EXPECT_TRUE(std::isinf(ToFloat("1e300")));
    EXPECT_TRUE(ToFloat("-1e300") < 0.0f);
    EXPECT_EQ(0.1, ToDouble("0.1"));
    EXPECT_EQ(0.0, ToDouble((const char*)nullptr));
    EXPECT_EQ(2.0, ToDouble(String("2,5")));
}

TEST(StringUtilsTest, BuffersAndTexts)
{
    const unsigned char bytes[] = {0, 10, 255};
    String text;
    BufferToString(text, bytes, 3);
    EXPECT_EQ(String("0 10 255"), text);
    BufferToString(text, bytes, 0);
    EXPECT_TRUE(text.Empty());

    PODVector<unsigned char> buffer;
    StringToBuffer(buffer, "1 2 300");
    ASSERT_EQ(3u, buffer.Size());
    // Values are cut to a byte: 300 - 256 = 44.
    EXPECT_EQ(44, buffer[2]);
    StringToBuffer(buffer, "7 ");
    ASSERT_EQ(1u, buffer.Size());
    EXPECT_EQ(7, buffer[0]);
    StringToBuffer(buffer, "  5   6 ");
    ASSERT_EQ(2u, buffer.Size());
    EXPECT_EQ(6, buffer[1]);
    StringToBuffer(buffer, (const char*)nullptr);
    EXPECT_EQ(0u, buffer.Size());

    EXPECT_EQ(String("0 b"), GetFileSizeString(0));
    EXPECT_EQ(String("1023 b"), GetFileSizeString(1023));
    EXPECT_EQ(String("1.0 k"), GetFileSizeString(1024));
    EXPECT_EQ(String("1.5 k"), GetFileSizeString(1536));
    // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which prints as 1024.0 and
    // stays in k.
    EXPECT_EQ(String("1024.0 k"), GetFileSizeString(1048575));
    EXPECT_EQ(String("1.0 M"), GetFileSizeString(1048576));
    EXPECT_EQ(String("16.0 E"), GetFileSizeString(18446744073709551615ull));

    EXPECT_EQ(String("0000beef"), ToStringHex(0xbeef));
    EXPECT_EQ(String("7 and x"), ToString("%d and %s", 7, "x"));

    const String list[] = {"None", "Alpha", "Add", ""};
    EXPECT_EQ(2u, GetStringListIndex("add", list, 99));
    // With case matching on, "add" no longer finds "Add" and the default comes back.
    EXPECT_EQ(99u, GetStringListIndex("add", list, 99, true));
    const char* cList[] = {"a", "b", nullptr};
    EXPECT_EQ(1u, GetStringListIndex("B", cList, 9));

    EXPECT_TRUE(IsAlpha('x'));
    EXPECT_FALSE(IsAlpha(0xE9));
    // The low byte of this code is 'a', so narrowing to char before the test would wrongly accept
    // it.
    EXPECT_FALSE(IsAlpha(0x10000 + 'a'));
    EXPECT_TRUE(IsDigit('7'));
    EXPECT_EQ((unsigned)'A', ToUpper('a'));
    EXPECT_EQ(0xE9u, ToUpper(0xE9));
}
