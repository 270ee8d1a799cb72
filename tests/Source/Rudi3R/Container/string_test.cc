// String storage rules, editing, search, case rules, splitting, number texts and the formatter.
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/StringHash.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// File-scope state because the handler passed to SetLogMessageHandler is a bare function with no
// context argument. CaptureLog appends to it, LogCapture empties it, and the formatter test reads
// it back.
std::vector<std::string> logged;

// Flattens level and text into one line, so level 2 with "abc" is stored as "2 abc" and one
// comparison checks both.
void CaptureLog(int level, const char* message)
{
    logged.push_back(std::to_string(level) + " " + message);
}

// Captures what the strings log for the lifetime of a test.
struct LogCapture
{
    // Clears before installing the handler, so entries left by an earlier capture cannot upset the
    // counts of this one.
    LogCapture()
    {
        logged.clear();
        previous = SetLogMessageHandler(CaptureLog);
    }
    // Restoring in the destructor also covers an ASSERT that leaves the test body early; otherwise
    // CaptureLog would stay installed for later tests.
    ~LogCapture() { SetLogMessageHandler(previous); }
    LogMessageHandler previous;
};

// Copies by Length instead of stopping at the first zero byte, so a comparison through Std also
// notices embedded zeros and a wrong length.
std::string Std(const String& s)
{
    return std::string(s.CString(), s.Length());
}

// Turns variadic arguments into the va_list that AppendWithFormatArgs takes, starting from an
// empty string. The usual promotions apply on the way: a char arrives as int and a float as
// double.
String Format(const char* format, ...)
{
    String result;
    va_list args;
    va_start(args, format);
    result.AppendWithFormatArgs(format, args);
    va_end(args);
    return result;
}

}

// Capacities here count the terminator: a buffer of 8 holds at most 7 characters.
TEST(StringTest, StorageGrowsFromEightByHalfAgain)
{
    String empty;
    EXPECT_EQ(0u, empty.Capacity());
    // A string without a buffer points at the shared static zero byte, so CString is a valid empty
    // text with nothing allocated. Comparing addresses proves that no buffer was made.
    EXPECT_EQ(&String::endZero, empty.CString());
    empty.Resize(0);
    EXPECT_EQ(0u, empty.Capacity());
    EXPECT_EQ(&String::endZero, String::EMPTY.CString());

    String one;
    one.Resize(1);
    // One character plus the terminator needs 2 bytes, which is raised to the minimum of 8.
    EXPECT_EQ(8u, one.Capacity());
    String twenty;
    twenty.Resize(20);
    // The first allocation above the minimum is exact: 20 characters plus the terminator give 21,
    // with no growth slack.
    EXPECT_EQ(21u, twenty.Capacity());

    String appended;
    std::vector<unsigned> capacities;
    for (int i = 0; i < 40; ++i)
    {
        appended += 'x';
        // Records a capacity only when it changes, so the list holds the growth steps and not 40
        // entries.
        if (capacities.empty() || capacities.back() != appended.Capacity())
            capacities.push_back(appended.Capacity());
    }
    // Growth adds half, rounded up: 8+4=12, 12+6=18, 18+9=27, 27+14=41. The last step just fits
    // the 40 characters and their terminator.
    EXPECT_EQ((std::vector<unsigned>{8, 12, 18, 27, 41}), capacities);

    // Clear keeps the buffer; Reserve sets it exactly and may shrink it to the text; Compact shrinks it.
    const char* buffer = appended.CString();
    appended.Clear();
    EXPECT_EQ(buffer, appended.CString());
    EXPECT_EQ(41u, appended.Capacity());
    appended = "abc";
    // The request of 2 is below what "abc" needs, so it is raised to 3 characters plus the
    // terminator, 4. The minimum of 8 does not apply to Reserve.
    appended.Reserve(2);
    EXPECT_EQ(4u, appended.Capacity());
    EXPECT_EQ(String("abc"), appended);
    appended.Reserve(100);
    EXPECT_EQ(100u, appended.Capacity());
    // Drops the 100 bytes to the 4 in use, again below the minimum that ordinary growth applies.
    appended.Compact();
    EXPECT_EQ(4u, appended.Capacity());
}

TEST(StringTest, NumberTextsMatchPrintf)
{
    struct Case
    {
        String actual;
        const char* expected;
    };
    // The float 0.1f must give "0.1" from six significant digits; printed with 15 it would show
    // its rounding error. The lowest long long is written as a subtraction because its magnitude
    // does not fit the type as a literal. A StringHash prints as eight uppercase hex digits with
    // leading zeros.
    const Case cases[] = {
        {String(1.0f), "1"},
        {String(0.1f), "0.1"},
        {String(1e20f), "1e+20"},
        {String(0.1), "0.1"},
        {String(true), "true"},
        {String(false), "false"},
        {String(-5), "-5"},
        {String((short)-7), "-7"},
        {String(INT_MIN), "-2147483648"},
        {String(4294967295u), "4294967295"},
        {String((unsigned short)65535), "65535"},
        {String(-9223372036854775807LL - 1), "-9223372036854775808"},
        {String(18446744073709551615ULL), "18446744073709551615"},
        {String('q'), "q"},
        {String('-', 3), "---"},
        {String(StringHash("abc")), "3025F862"},
        {String(StringHash()), "00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.expected), Std(c.actual));

    // Random floats and doubles against the C library's own "%g" and "%.15g".
    std::mt19937 random(99);
    // The exponents reach past the range of float at both ends but stay well inside that of
    // double, so the float comparison also meets values at and beyond its limits.
    std::uniform_real_distribution<double> exponent(-40.0, 40.0);
    for (int i = 0; i < 2000; ++i)
    {
        // The division by 7 gives long digit runs, so rounding at the last printed digit is
        // exercised. The expected and the actual text both come from this one stored value, so the
        // order of the random calls does not matter.
        double value = (random() % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(random)) * (random() % 1000 + 1) / 7.0;
        char expected[128];
        snprintf(expected, sizeof expected, "%.15g", value);
        ASSERT_EQ(std::string(expected), Std(String(value)));
        // Narrowing to float first gives snprintf the same rounded value that the float
        // constructor receives. The outer cast only spells out the promotion a variadic call makes
        // anyway.
        snprintf(expected, sizeof expected, "%g", (double)(float)value);
        ASSERT_EQ(std::string(expected), Std(String((float)value)));
        // Both factors are below 2^31, so the product stays under 2^62 and cannot overflow.
        // Subtracting 2^61 moves the range to both sides of zero.
        long long integer = (long long)(random() >> 1) * (long long)(random() >> 1) - (1LL << 61);
        snprintf(expected, sizeof expected, "%lld", integer);
        ASSERT_EQ(std::string(expected), Std(String(integer)));
    }

    // Appending picks an overload by argument type, so 5 is added as a number, ' ' as a character
    // and true as a word, with the same texts as the constructors.
    String text("n=");
    text += 5;
    text += ' ';
    text += 2.5f;
    text += ' ';
    text += true;
    text += ' ';
    text += 18446744073709551615ULL;
    EXPECT_EQ("n=5 2.5 true 18446744073709551615", Std(text));
}

TEST(StringTest, FormatterLetters)
{
    // Must be alive before the first Format call: the checks on logged below count what the
    // formatter reports from here on.
    LogCapture capture;
    int pointee = 0;
    char pointerText[64];
    // The text of "%p" is up to the C library, so the expected value is asked from it and not
    // written out.
    snprintf(pointerText, sizeof pointerText, "%p", (void*)&pointee);

    struct Case
    {
        String actual;
        std::string expected;
    };
    // "%l" is a complete specifier that takes an unsigned long, so in "%ld" the 'd' is left over
    // as plain text: 7 gives "7d". "%f" prints 15 significant digits without trailing zeros,
    // unlike printf's six decimals, and a null "%s" adds nothing.
    const Case cases[] = {
        {Format("%d%%", 5), "5%"},
        {Format("%i|%u|%x", -3, 4000000000u, 0xbeefu), "-3|4000000000|beef"},
        {Format("%ld", 7ul), "7d"},
        {Format("%l", 18446744073709551615ul), "18446744073709551615"},
        {Format("%f", 0.5), "0.5"},
        {Format("%f", 1.0 / 3.0), "0.333333333333333"},
        {Format("[%s][%s]", "abc", (const char*)nullptr), "[abc][]"},
        {Format("%c%c", 'o', 'k'), "ok"},
        {Format("%p", (void*)&pointee), pointerText},
        {Format(""), ""},
        {Format("plain"), "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Std(c.actual));
    // None of the cases above may log; the counts of 1 and 2 further down build on this empty
    // start.
    EXPECT_TRUE(logged.empty());

    // No widths: '5' is an unsupported letter, consumes no argument, and the 'd' after it is plain text.
    EXPECT_EQ("d", Std(Format("%5d", 5)));
    // ASSERT and not EXPECT, because logged[0] below would be read out of bounds if nothing had
    // been logged.
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ("2 Unsupported format specifier: '5'", logged[0]);

    // A trailing '%' stops at the terminator.
    EXPECT_EQ("50", Std(Format("50%")));
    ASSERT_EQ(2u, logged.size());
    // The letter reported is the terminator itself, so nothing shows between the quotes. The text
    // before the '%' is kept.
    EXPECT_EQ("2 Unsupported format specifier: ''", logged[1]);

    // Each letter against snprintf with the conversion it stands for, over random arguments.
    std::mt19937 random(17);
    for (int i = 0; i < 5000; ++i)
    {
        int signedValue = (int)random();
        unsigned unsignedValue = random();
        // Fills the upper and lower halves from two draws, which relies on unsigned long having 64
        // bits.
        unsigned long longValue = ((unsigned long)random() << 32) | random();
        // Scales a random int by 2^-100 to 2^99, so the values are finite and have either sign,
        // and their magnitudes call for both plain and exponent notation.
        double doubleValue = std::ldexp((double)(int)random(), (int)(random() % 200) - 100);
        // Keeps to printable ASCII, 32 to 126. A zero character would end the expected text early.
        char character = (char)(32 + random() % 95);
        char expected[512];
        // The two format strings differ on purpose: snprintf's "%lu" pairs with "%l", "%.15g" with
        // "%f", and the second "%d" with "%i". The arguments must stay in the same order in both
        // calls.
        snprintf(expected, sizeof expected, "%d/%d/%u/%lu/%x/%.15g/%c/%s/%p/%%", signedValue, signedValue, unsignedValue,
                 longValue, unsignedValue, doubleValue, character, "text", (void*)&random);
        String actual = Format("%d/%i/%u/%l/%x/%f/%c/%s/%p/%%", signedValue, signedValue, unsignedValue, longValue,
                               unsignedValue, doubleValue, (int)character, "text", (void*)&random);
        ASSERT_EQ(std::string(expected), Std(actual));
    }
    // Still the two entries from above, so 5000 rounds of supported letters logged nothing.
    EXPECT_EQ(2u, logged.size());

    String appended("x=");
    // Formatted text goes behind what the string already holds; "x=" must survive.
    appended.AppendWithFormat("%d,%s", 1, "y");
    EXPECT_EQ("x=1,y", Std(appended));
}

TEST(StringTest, Search)
{
    EXPECT_EQ(1u, String("aaab").Find("aab"));
    EXPECT_EQ(1u, String("aAab").Find("aab", 0, false));
    EXPECT_EQ(String::NPOS, String("aAab").Find("aab"));
    EXPECT_EQ(5u, String("banana").FindLast('a'));
    // The start position of FindLast is the last index where a match may begin. With 4 the 'a' at
    // 5 is out of reach and the one at 3 is found.
    EXPECT_EQ(3u, String("banana").FindLast('a', 4));
    // An empty needle is never found, unlike with std::string. StartsWith, EndsWith and Contains
    // should be read with this in mind; the last two are checked below.
    EXPECT_EQ(String::NPOS, String("banana").Find(""));
    EXPECT_EQ(String::NPOS, String("ab").Find("abc"));
    // From index 5 only "a" is left, too short for "an".
    EXPECT_EQ(String::NPOS, String("banana").Find("an", 5));
    EXPECT_EQ(3u, String("banana").Find("an", 2));
    EXPECT_EQ(3u, String("banana").FindLast("an"));
    // "an" begins at 1 and 3, but only a match beginning at 2 or earlier counts, so the answer is
    // 1.
    EXPECT_EQ(1u, String("banana").FindLast("AN", 2, false));
    EXPECT_EQ(String::NPOS, String("").FindLast('a'));
    EXPECT_EQ(2u, String("xyZ").Find('z', 0, false));
    EXPECT_EQ(String::NPOS, String("xyZ").Find('z'));
    EXPECT_TRUE(String("Data/Models").StartsWith("data", false));
    EXPECT_FALSE(String("Data/Models").StartsWith("data"));
    EXPECT_TRUE(String("box.MDL").EndsWith(".mdl", false));
    EXPECT_FALSE(String("box.MDL").EndsWith(".mdl"));
    EXPECT_FALSE(String("a").EndsWith(""));
    EXPECT_FALSE(String("abc").Contains(""));
    EXPECT_TRUE(String("abc").Contains('B', false));

    // The skipping search must find exactly what a plain scan finds, in both case modes.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i)
    {
        // Up to 11 characters from a four-letter alphabet make partial, overlapping and case-only
        // matches frequent, which is where a search that skips ahead can go wrong.
        std::string hay, needle;
        for (int n = random() % 12; n > 0; --n)
            hay += "aAbB"[random() % 4];
        // At least one letter, because std::string does find an empty needle and the two searches
        // would disagree.
        for (int n = random() % 4 + 1; n > 0; --n)
            needle += "aAbB"[random() % 4];
        bool caseSensitive = random() % 2;
        unsigned start = random() % 4;
        std::string lowerHay = hay, lowerNeedle = needle;
        // The reference has no case-blind search, so both of its texts are lowered instead. String
        // still receives the original letters.
        if (!caseSensitive)
        {
            for (char& c : lowerHay)
                c = (char)tolower(c);
            for (char& c : lowerNeedle)
                c = (char)tolower(c);
        }
        size_t expected = start <= lowerHay.size() ? lowerHay.find(lowerNeedle, start) : std::string::npos;
        unsigned found = String(hay.c_str()).Find(String(needle.c_str()), start, caseSensitive);
        // std::string reports a miss with a size_t value, so it is mapped to NPOS before the
        // unsigned results are compared.
        ASSERT_EQ(expected == std::string::npos ? String::NPOS : (unsigned)expected, found) << hay << " " << needle;
        // rfind reads its position the same way as FindLast: a match may begin there or earlier,
        // and may extend past it.
        size_t expectedLast = lowerHay.rfind(lowerNeedle, start + 3);
        unsigned foundLast = String(hay.c_str()).FindLast(String(needle.c_str()), start + 3, caseSensitive);
        ASSERT_EQ(expectedLast == std::string::npos ? String::NPOS : (unsigned)expectedLast, foundLast) << hay << " " << needle;
    }
}

TEST(StringTest, CompareAndCaseRules)
{
    // Case-blind comparison returns exactly -1, 0 or 1, so equality is tested here. The
    // case-sensitive results below are checked only by sign where strcmp decides the amount.
    EXPECT_EQ(-1, String::Compare("ABC", "abd", false));
    EXPECT_EQ(0, String::Compare("ABC", "abc", false));
    EXPECT_EQ(1, String::Compare("abcd", "ABC", false));
    EXPECT_EQ(-1, String::Compare("ab", "ABC", false));
    // Two nulls are equal, and a null sorts before a text.
    EXPECT_EQ(0, String::Compare(nullptr, nullptr, false));
    EXPECT_EQ(-1, String::Compare(nullptr, "a", true));
    EXPECT_EQ(1, String::Compare("a", nullptr, true));
    // Case-blind order compares signed bytes; strcmp compares unsigned ones.
    EXPECT_EQ(-1, String::Compare("\xE9", "a", false));
    // The byte 0xE9 is 233 unsigned, above 'a' at 97, but -23 as a signed byte, below it. The two
    // modes therefore order this pair in opposite ways.
    EXPECT_GT(String::Compare("\xE9", "a", true), 0);
    EXPECT_LT(String("a").Compare("b"), 0);
    EXPECT_TRUE(String("a") < String("b"));

    // Case conversion touches only ASCII letters. The two bytes of an accented letter pass
    // through, so the UTF-8 stays intact.
    EXPECT_EQ("ABC\xC3\xA9", Std(String("aBc\xC3\xA9").ToUpper()));
    EXPECT_EQ("abc\xC3\x89", Std(String("AbC\xC3\x89").ToLower()));

    String replaced("a-B-b-c");
    replaced.Replace('b', '+', false);
    EXPECT_EQ("a-+-+-c", Std(replaced));
    // Matches are taken left to right without overlap: "aAaA" holds two, at 0 and 2, not three.
    EXPECT_EQ("xx", Std(String("aAaA").Replaced("aa", "x", false)));
    EXPECT_EQ("--b-", Std(String("aAbA").Replaced("a", "-", false)));
    // Inserted text is not searched again; otherwise replacing "a" by "aa" would never finish.
    EXPECT_EQ("aaaa", Std(String("aa").Replaced("a", "aa")));
    EXPECT_EQ("ab", Std(String("ab").Replaced("", "z")));
}

TEST(StringTest, EditingRanges)
{
    String s("hello world");
    s.Insert(5, ",");
    // A position past the end appends, so the '!' lands behind "world".
    s.Insert(100, '!');
    s.Insert(0, String(">> "));
    EXPECT_EQ(">> hello, world!", Std(s));
    s.Erase(0, 3);
    // The range 5 to 105 runs past the 13 characters, and an erase that does not fit is ignored as
    // a whole, not cut to the end.
    s.Erase(5, 100);
    EXPECT_EQ("hello, world!", Std(s));
    // A length that would wrap past the end changes nothing instead of wrapping.
    s.Erase(2, String::NPOS);
    EXPECT_EQ("hello, world!", Std(s));
    s.Replace(7, 5, "there");
    s.Replace(0, 5, String("bye"));
    EXPECT_EQ("bye, there!", Std(s));
    // Position 11 is the end of the text and the length is 0, so this is a pure insertion there.
    s.Replace(11, 0, "?");
    EXPECT_EQ("bye, there!?", Std(s));
    // 10 plus 5 exceeds the 12 characters, so nothing is replaced.
    s.Replace(10, 5, "xyz", 3);
    EXPECT_EQ("bye, there!?", Std(s));
    // The source is the string's own "!?" at index 10. Replacing one character by two shifts that
    // tail, so the source must be read as it was before the move.
    s.Replace(3, 1, s.CString() + 10, 2);
    EXPECT_EQ("bye!? there!?", Std(s));
    s.Replace(3, 2, ",", 1);
    // A null source counts as empty whatever length comes with it, so this only removes the two
    // characters at 10.
    s.Replace(10, 2, nullptr, 7);
    EXPECT_EQ("bye, there", Std(s));
    s += "!?";

    // The returned iterator stands at the same index, now holding the space that followed the
    // erased comma.
    String::Iterator it = s.Erase(s.Begin() + 3);
    EXPECT_EQ(' ', *it);
    EXPECT_TRUE(s.Erase(s.End()) == s.End());
    // Here the iterator marks the start of the new text, not its end.
    it = s.Replace(s.Begin(), s.Begin() + 3, String("so"));
    EXPECT_EQ('s', *it);
    EXPECT_EQ("so there!?", Std(s));
    s.Insert(s.End(), 'x');
    EXPECT_EQ("so there!?x", Std(s));

    EXPECT_EQ("lo", Std(String("hello").Substring(3)));
    EXPECT_EQ("el", Std(String("hello").Substring(1, 2)));
    // Unlike Erase, Substring cuts an oversized length to what is left.
    EXPECT_EQ("ello", Std(String("hello").Substring(1, String::NPOS)));
    EXPECT_EQ("", Std(String("hello").Substring(5)));
    EXPECT_EQ("a b", Std(String("\t a b \t").Trimmed()));
    EXPECT_EQ("", Std(String(" \t \t").Trimmed()));
    // Only spaces and tabs are trimmed; the carriage return stays.
    EXPECT_EQ("a\r", Std(String(" a\r").Trimmed()));

    // Appending or inserting a string's own text while it grows.
    String self("abcdefg");
    // The lengths go 7, 14, then 18 with the "defg" from index 10, then 36 after inserting the
    // whole text into itself, and 69 after one character gives way to the 34 from index 2. A
    // source pointer into a buffer already released or overwritten would spoil the result.
    self += self;
    self.Append(self.CString() + 10);
    self.Insert(1, self);
    self.Replace(0, 1, self.CString() + 2);
    EXPECT_EQ("bcdefgabcdefgdefgbcdefgabcdefgdefgabcdefgabcdefgdefgbcdefgabcdefgdefg", Std(self));
    // Assigns the last 29 of the 69 characters from the string's own buffer, so source and
    // destination share storage.
    self = self.CString() + 40;
    EXPECT_EQ("gabcdefgdefgbcdefgabcdefgdefg", Std(self));
    String selfAssigned("same");
    selfAssigned = selfAssigned;
    EXPECT_EQ("same", Std(selfAssigned));
}

TEST(StringTest, SplitAndJoin)
{
    struct Case
    {
        const char* text;
        bool keepEmpty;
        std::vector<std::string> parts;
    };
    // With empty parts kept, n separators give n+1 parts, so even an empty or null text yields one
    // empty part. Without them, blanks are dropped and the result may have no parts.
    const Case cases[] = {
        {"a;;b", false, {"a", "b"}},
        {"a;;b", true, {"a", "", "b"}},
        {"", false, {}},
        {"", true, {""}},
        {"a;", false, {"a"}},
        {"a;", true, {"a", ""}},
        {";a", true, {"", "a"}},
        {nullptr, true, {""}},
    };
    for (const Case& c : cases)
    {
        Vector<String> parts = String::Split(c.text, ';', c.keepEmpty);
        std::vector<std::string> actual;
        for (const String& part : parts)
            actual.push_back(Std(part));
        EXPECT_EQ(c.parts, actual) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(3u, String("x y z").Split(' ').Size());
    EXPECT_EQ("a, b, c", Std(String::Joined(String("a b c").Split(' '), ", ")));
    EXPECT_EQ("", Std(String::Joined(Vector<String>(), ",")));
    String joined;
    joined.Join(String("1 2").Split(' '), "+");
    EXPECT_EQ("1+2", Std(joined));
}

TEST(StringTest, LengthArithmeticThatWouldWrapFails)
{
    String s("abc");
    // The terminator would bring the byte count to 2^32, which wraps to 0 in 32 bits. The call
    // must throw before it touches the text.
    EXPECT_THROW(s.Resize(0xffffffffu), std::bad_alloc);
    EXPECT_EQ("abc", Std(s));
}

// Equality and the key hash read whole words; their answers must stay those of strcmp and of the byte-at-a-time
// h * 65599 + signed byte, including texts with zero bytes inside (both stop at the first zero) and at every
// position around the eight-byte word edges.
TEST(StringTest, EqualityAndKeyHashKeepTheirByteRules)
{
    auto byteHash = [](const char* text) {
        unsigned hash = 0;
        // The cast through signed char extends the sign: 0xE9 is added as -23, that is 4294967273
        // unsigned. The arithmetic wraps modulo 2^32.
        for (; *text; ++text)
            hash = hash * 65599u + (unsigned)(int)(signed char)*text;
        return hash;
    };
    // Zero bytes test where reading stops; 0x80 and 0xE9 have the top bit set and test the sign
    // extension.
    const char alphabet[] = {'a', 'b', '\0', '\x80', '\xE9'};
    std::mt19937 random(99);
    std::vector<String> texts;
    for (int i = 0; i < 400; ++i)
    {
        // Lengths from 0 to 25 cover the empty text, partial words and up to three whole words
        // with a byte left over.
        unsigned length = random() % 26;
        std::string bytes;
        // Mostly one letter, so equal prefixes of every length come up often.
        for (unsigned j = 0; j < length; ++j)
            bytes += random() % 4 ? 'a' : alphabet[random() % sizeof alphabet];
        // The length is passed along because building from a plain C string would cut the text at
        // its first zero byte.
        texts.push_back(String(bytes.data(), (unsigned)bytes.size()));
    }
    for (const String& a : texts)
    {
        ASSERT_EQ(byteHash(a.CString()), a.ToHash()) << Std(a);
        for (const String& b : texts)
            ASSERT_EQ(strcmp(a.CString(), b.CString()) == 0, a == b) << Std(a) << " / " << Std(b);
    }

    // Texts that differ only behind a zero byte are equal; a zero exactly where the shorter one ends is too.
    EXPECT_TRUE(String("abcdefgh\0x", 10) == String("abcdefgh\0y", 10));
    // Lengths 13 and 10 still compare equal, so Equality may not reject on a length difference
    // alone.
    EXPECT_TRUE(String("abcdefghij\0zz", 13) == String("abcdefghij"));
    EXPECT_FALSE(String("abcdefghijk") == String("abcdefghij"));
    // A byte of 1 where the other text ends is a real difference; only zero ends a text.
    EXPECT_FALSE(String("abcdefghij\x01", 11) == String("abcdefghij"));
    // The zero sits right behind a full eight-byte word, so the hash must stop at the edge without
    // mixing in the next word.
    EXPECT_EQ(byteHash("abcdefgh"), String("abcdefgh\0ijklmnopq", 17).ToHash());
}
