// Math helpers, the seeded generator and the name hash.
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Math/StringHash.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Rudi3R;

TEST(MathDefsTest, Helpers)
{
    // The tolerance is absolute, not relative: 1 + 1e-7 rounds to the next float after 1, about
    // 1.2e-7 away, and still counts as equal.
    EXPECT_TRUE(Equals(1.0f, 1.0f + 1e-7f));
    // A float near 1000 moves in steps of about 6.1e-5, so this literal lands two steps up, 1.2e-4
    // away, and is too far.
    EXPECT_FALSE(Equals(1000.0f, 1000.0001f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(Equals(nan, nan));
    EXPECT_TRUE(IsNaN(nan));
    EXPECT_FALSE(IsNaN(M_INFINITY));
    EXPECT_TRUE(IsNaN(Clamp(nan, 0.0f, 1.0f)));
    EXPECT_EQ(0.0f, Sign(-0.0f));
    EXPECT_EQ(-1.0f, Sign(-3.0f));
    // Comparisons with NaN are false, so the expected result is the second argument; the order of
    // the arguments matters here.
    EXPECT_EQ(1.0f, Min(nan, 1.0f));
    EXPECT_EQ(1.0f, Max(nan, 1.0f));
    EXPECT_EQ(-2, Min(-2, 3));
    EXPECT_EQ(3, Max(-2, 3));
    EXPECT_EQ(2.5f, Abs(-2.5f));
    EXPECT_EQ(0.5f, SmoothStep(0.0f, 1.0f, 0.5f));
    EXPECT_EQ(1.0f, SmoothStep(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(0.0f, SmoothStep(0.0f, 1.0f, -2.0f));
    EXPECT_EQ(2.5f, Lerp(2.0f, 3.0f, 0.5f));
    EXPECT_EQ(3, Clamp(7, 0, 3));

    EXPECT_EQ(1u, NextPowerOfTwo(1));
    EXPECT_EQ(8u, NextPowerOfTwo(5));
    // Zero stays zero, and 0x80000001 below wraps to 0, as the next power, 2^32, does not fit in
    // 32 bits.
    EXPECT_EQ(0u, NextPowerOfTwo(0));
    EXPECT_EQ(0x80000000u, NextPowerOfTwo(0x80000000u));
    EXPECT_EQ(0u, NextPowerOfTwo(0x80000001u));
    EXPECT_TRUE(IsPowerOfTwo(0));
    EXPECT_FALSE(IsPowerOfTwo(6));
    EXPECT_EQ(4u, CountSetBits(0xF0));
    // With a zero hash so far the result is the character itself, 'a' = 97.
    EXPECT_EQ(97u, SDBMHash(0, 'a'));

    EXPECT_NEAR(1.0f, Sin(90.0f), 1e-6f);
    EXPECT_NEAR(90.0f, Asin(2.0f), 1e-4f);
    EXPECT_NEAR(180.0f, Acos(-5.0f), 1e-4f);
    EXPECT_NEAR(45.0f, Atan2(1.0f, 1.0f), 1e-5f);
    float s, c;
    SinCos(180.0f, s, c);
    EXPECT_NEAR(-1.0f, c, 1e-6f);
    EXPECT_EQ(3.1415927f, M_PI);
    EXPECT_EQ(0.017453292f, M_DEGTORAD);
    EXPECT_EQ(0.008726646f, M_DEGTORAD_2);
    EXPECT_EQ(57.29578f, M_RADTODEG);
    EXPECT_EQ(0xffffffffu, M_MAX_UNSIGNED);
    EXPECT_EQ(std::numeric_limits<int>::min(), M_MIN_INT);
}

TEST(RandomTest, SeededSequenceAndRanges)
{
    SetRandomSeed(1);
    EXPECT_EQ(41, Rand());
    // The draw comes from the upper bits of the state: 2745024 / 65536 is 41.9, giving the 41
    // above.
    EXPECT_EQ(2745024u, GetRandomSeed());
    EXPECT_EQ(18467, Rand());
    EXPECT_EQ(6334, Rand());
    EXPECT_EQ(26500, Rand());
    EXPECT_EQ(19169, Rand());
    SetRandomSeed(1);
    // The plain form divides by 32768 and so stays below 1; 32767, the largest draw, would give
    // 0.99997.
    EXPECT_EQ(41.0f / 32768.0f, Random());

    for (int i = 0; i < 100000; ++i)
    {
        int value = Random(10);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 10);
        int ranged = Random(-3, 3);
        ASSERT_GE(ranged, -3);
        ASSERT_LT(ranged, 3);
        float normal = RandStandardNormal();
        ASSERT_GE(normal, -6.0f);
        ASSERT_LE(normal, 6.0f);
    }

    // Find a seed whose next draw is 32767: the float range forms reach their upper end, the int form does not.
    unsigned seed = 0;
    for (;; ++seed)
    {
        SetRandomSeed(seed);
        if (Rand() == 32767)
            break;
    }
    // The search has already used up the draw of 32767, so the seed is set again before each form
    // is tried.
    SetRandomSeed(seed);
    EXPECT_EQ(10.0f, Random(10.0f));
    SetRandomSeed(seed);
    // Scaling gives 32767 * 10 / 32768 = 9.9997, cut to 9; a modulo would give 7.
    EXPECT_EQ(9, Random(10));
    SetRandomSeed(seed);
    EXPECT_EQ(5.0f, Random(-5.0f, 5.0f));
}

TEST(StringHashTest, CaseInsensitiveSdbm)
{
    // Each step computes c + hash * 65599 modulo 2^32: 97, then 6363201, then 807794786, which is
    // 3025F862 in hex.
    EXPECT_EQ(807794786u, StringHash("abc").Value());
    EXPECT_EQ(StringHash("abc"), StringHash("ABC"));
    EXPECT_EQ(StringHash("abc"), StringHash(String("aBc")));
    EXPECT_EQ(String("3025F862"), StringHash("abc").ToString());
    EXPECT_EQ(0u, StringHash("").Value());
    EXPECT_EQ(0u, StringHash((const char*)nullptr).Value());
    EXPECT_EQ(String("00000000"), StringHash::ZERO.ToString());
    // Bytes above 127 are not folded and count unsigned.
    EXPECT_EQ(0xE9u, StringHash("\xE9").Value());
    // 0xC9 and 0xE9 differ just in the bit that separates ASCII cases, so folding them would make
    // the two hashes equal.
    EXPECT_EQ(0xC9u, StringHash("\xC9").Value());
    EXPECT_EQ(StringHash(3u), StringHash(1u) + StringHash(2u));
    StringHash sum(0xffffffffu);
    // The sum wraps modulo 2^32: 0xffffffff + 2 = 1.
    sum += StringHash(2u);
    EXPECT_EQ(1u, sum.Value());
}
