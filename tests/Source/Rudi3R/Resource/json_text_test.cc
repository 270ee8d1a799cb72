// JSON text: what loading keeps and refuses, what saving prints, and a fuzz run over the loader.
#include "Rudi3R/Resource/JSONText.h"
#include "Rudi3R/Resource/TextEncoding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// A refused value fails the test with the printer's message, but the helper still returns whatever
// text it has.
std::string Print(const JSONValue& value, const char* indentation = "\t")
{
    String text;
    String error;
    EXPECT_TRUE(PrintJSONText(value, indentation, text, error)) << error.CString();
    return text.CString();
}

// Passes the length along with the pointer, so NUL bytes inside a fuzzed text reach the parser
// instead of ending it. Without an error argument the message is dropped.
bool Parse(const std::string& text, JSONValue& root, String* error = nullptr)
{
    String ignored;
    return ParseJSONText(text.data(), (unsigned)text.size(), root, error ? *error : ignored);
}

}

TEST(JSONTextTest, LoadingKeepsOrderSubtypesAndReplacesTheTree)
{
    JSONValue root;
    // Plain integers become INT if an int holds them and UINT up to 4294967295. 5000000000 and
    // -3000000000 fit neither and become REAL, as do 7.0 and 1e3 because of how they are written.
    ASSERT_TRUE(Parse("{\"b\": 7, \"a\": [-7, 3000000000, 7.0, 1e3, 5000000000, -3000000000]}", root));
    EXPECT_EQ(2u, root.GetFields().Size());
    EXPECT_STREQ("b", root.GetFields()[0].CString());
    // This reference points into the tree, so it may be used only until the next successful load
    // replaces that tree.
    const JSONValue& a = root["a"];
    JSONNumberType expected[] = {JSONNUM_INT, JSONNUM_UINT, JSONNUM_REAL, JSONNUM_REAL, JSONNUM_REAL, JSONNUM_REAL};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], a[i].GetNumberType()) << i;
    EXPECT_EQ(JSONNUM_INT, root["b"].GetNumberType());
    EXPECT_EQ(5000000000.0, a[4].GetDouble());

    // A second text replaces the whole tree; a failed one leaves it.
    ASSERT_TRUE(Parse("{\"c\": \"x\\u0000y\"}", root));
    EXPECT_FALSE(root.Contains("b"));
    EXPECT_STREQ("x", root["c"].GetString().CString()) << "text after an escaped NUL is dropped";
    String error;
    EXPECT_FALSE(Parse("5", root, &error));
    EXPECT_STREQ("Expect either an object or array at root", error.CString());
    EXPECT_TRUE(root.Contains("c"));

    // Repeated names add no members. The later x wins with 3, the two objects under y merge into p
    // and q, and the second z array leaves one element rather than three.
    ASSERT_TRUE(Parse("{\"x\": 1, \"y\": {\"p\": 1}, \"x\": 3, \"y\": {\"q\": 2}, \"z\": [1, 2], \"z\": [{}]}", root));
    EXPECT_EQ(3u, root.GetFields().Size());
    EXPECT_EQ(3, root["x"].GetInt());
    EXPECT_EQ(2u, root["y"].GetFields().Size());
    EXPECT_EQ(1u, root["z"].Size());
    EXPECT_TRUE(root["z"][0u].IsObject());
}

TEST(JSONTextTest, SavingLayoutAndNumbers)
{
    JSONValue root;
    root["b"] = 7;
    root["a"].Push(7.0);
    root["a"].Push(0.1f);
    // "%g" would give 1.23457e+06, which reads back as another number, so the longer text is
    // printed.
    root["a"].Push(1234567.0);
    root["a"].Push(0.1);
    root["a"].Push(1.0 / 3);
    root["a"].Push(4294967295u);
    // Written as a difference because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    root["a"].Push(-2147483647 - 1);
    root["e"] = JSONArray();
    EXPECT_EQ("{\n\t\"b\": 7,\n\t\"a\": [\n\t\t7,\n\t\t0.1,\n\t\t1234567,\n\t\t0.1,\n\t\t0.3333333333333333,\n"
              "\t\t4294967295,\n\t\t-2147483648\n\t],\n\t\"e\": []\n}",
              Print(root));
    JSONValue reread;
    ASSERT_TRUE(Parse(Print(root), reread));
    EXPECT_EQ(JSONNUM_INT, reread["a"][0u].GetNumberType()) << "a REAL 7.0 prints as 7";
    // The printed 0.1 is loaded as a double, and narrowing that to float gives 0.1f again.
    EXPECT_EQ(0.1f, reread["a"][1u].GetFloat());
    EXPECT_EQ(1.0 / 3, reread["a"][4u].GetDouble());

    JSONValue small;
    small["k"].Push(1);
    // An empty indentation removes the leading blanks but keeps the line breaks.
    EXPECT_EQ("{\n\"k\": [\n1\n]\n}", Print(small, ""));
    // A tab followed by a blank comes out as two tabs per level: the length is kept, the blank is
    // not.
    EXPECT_EQ("{\n\t\t\"k\": [\n\t\t\t\t1\n\t\t]\n}", Print(small, "\t "));
    EXPECT_EQ("{\n    \"k\": [\n        1\n    ]\n}", Print(small, "    "));
    EXPECT_EQ("null", Print(JSONValue()));
    JSONValue nullRoot;
    EXPECT_FALSE(Parse(Print(JSONValue()), nullRoot));

    EXPECT_EQ("1e+100", std::string(JSONNumberText(1e100).CString()));
    EXPECT_EQ("4.94066e-324", std::string(JSONNumberText(5e-324).CString())) << "%g reads back exactly";
    EXPECT_EQ("-0", std::string(JSONNumberText(-0.0).CString()));
    EXPECT_EQ("123456789.123", std::string(JSONNumberText(123456789.123).CString()));
    // Doubles that a float holds exactly still read back as the double; only numbers set from floats print short.
    EXPECT_EQ("3.0517578125e-05", std::string(JSONNumberText(std::ldexp(1.0, -15)).CString()));
    // Widening 0.1f gives a double that differs from 0.1, so all its digits are needed. The second
    // argument marks the number as set from a float, for which 0.1 is enough.
    EXPECT_EQ("0.10000000149011612", std::string(JSONNumberText((double)0.1f).CString()));
    EXPECT_EQ("0.1", std::string(JSONNumberText((double)0.1f, true).CString()));
    // 0.25 is exact in both types, so only the note kept by the value can tell the two assignments
    // apart.
    JSONValue fromFloat(0.25f);
    EXPECT_TRUE(fromFloat.IsSetFromFloat());
    fromFloat = 0.25;
    EXPECT_FALSE(fromFloat.IsSetFromFloat()) << "a double assigned over a float value";
}

// Over random doubles of every kind, and decimals with one to nine digits at every scale, a number prints as printf's
// "%g" when that reads back as the same double, else as the shortest text that does.
TEST(JSONTextTest, NumberTextIsGeneralWhenItReadsBackElseShortest)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    // Works out the expected text independently: the "%g" form if strtod returns the same double,
    // else the shortest form from to_chars.
    auto expected = [](double value) {
        char general[64];
        snprintf(general, sizeof general, "%g", value);
        if (strtod(general, nullptr) == value)
            return std::string(general);
        // to_chars writes no terminator, so one byte is held back for the NUL stored at the
        // returned end.
        char shortest[64];
        *std::to_chars(shortest, shortest + sizeof shortest - 1, value).ptr = '\0';
        return std::string(shortest);
    };
    unsigned checked = 0;
    auto check = [&](double value) {
        // Random bits can form a NaN or infinity, and the decimals and powers of two below can
        // overflow. None of these has a JSON number text.
        if (!std::isfinite(value))
            return;
        ++checked;
        // A failed ASSERT leaves only this lambda and the loop goes on. The hexadecimal form
        // identifies the double exactly.
        ASSERT_EQ(expected(value), std::string(JSONNumberText(value).CString())) << std::hexfloat << value;
    };
    for (int i = 0; i < 50000; ++i)
    {
        uint64_t bits = rng();
        double value;
        memcpy(&value, &bits, sizeof value);
        check(value);
        // Draws one to nine digits, with scale as the bound: three digits give a number below
        // 1000. The exponent runs from -330 to 309, past both ends of the double range.
        unsigned digits = 1 + (unsigned)(rng() % 9);
        long long scale = 1;
        for (unsigned j = 0; j < digits; ++j)
            scale *= 10;
        char decimal[64];
        snprintf(decimal, sizeof decimal, "%llde%d", (long long)(rng() % (uint64_t)scale), (int)(rng() % 640) - 330);
        check(strtod(decimal, nullptr));
        check(-strtod(decimal, nullptr));
        check(std::ldexp(1.0, (int)(rng() % 2100) - 1075));
        // Bit patterns below 100000 are zero or the smallest subnormals, where few significant
        // digits are left and short texts often read back.
        uint64_t subnormal = rng() % 100000;
        memcpy(&value, &subnormal, sizeof value);
        check(value);
    }
    // Each of the 50000 rounds offers five numbers, 250000 in all. The bound makes sure that the
    // finite check has not skipped most of them.
    EXPECT_GT(checked, 200000u);
}

TEST(JSONTextTest, NumberTokensReadExactly)
{
    struct Case
    {
        const char* text;
        JSONNumberType type;
        double value;
    };
    // The integers sit on both sides of each type's limit: 2147483647 is INT, 2147483648 is UINT
    // and 4294967296 is REAL. "-0" has to be REAL because an int cannot hold the sign of zero, and
    // 1e-400 underflows to zero without being refused.
    const Case cases[] = {
        {"0e100", JSONNUM_REAL, 0.0},
        {"-0", JSONNUM_REAL, -0.0},
        {"12345678901234567890123456789012", JSONNUM_REAL, 12345678901234567890123456789012.0},
        {"2147483647", JSONNUM_INT, 2147483647.0},
        {"-2147483648", JSONNUM_INT, -2147483648.0},
        {"2147483648", JSONNUM_UINT, 2147483648.0},
        {"4294967296", JSONNUM_REAL, 4294967296.0},
        {"-2147483649", JSONNUM_REAL, -2147483649.0},
        {"9999999999999999999", JSONNUM_REAL, 1e19},
        {"2.2250738585072011e-308", JSONNUM_REAL, 2.2250738585072011e-308},
        {"1e-400", JSONNUM_REAL, 0.0},
    };
    for (const Case& c : cases)
    {
        JSONValue root;
        // The array is needed because a bare number is refused as a root.
        ASSERT_TRUE(Parse(std::string("[") + c.text + "]", root)) << c.text;
        EXPECT_EQ(c.type, root[0u].GetNumberType()) << c.text;
        EXPECT_EQ(c.value, root[0u].GetDouble()) << c.text;
        // -0.0 equals 0.0, so the comparison above would miss a lost sign.
        EXPECT_EQ(std::signbit(c.value), std::signbit(root[0u].GetDouble())) << c.text;
    }
}

// The encoding check skips plain ASCII in blocks: a bad sequence is found at every offset of a long text, and good
// multi-byte characters anywhere pass.
TEST(JSONTextTest, EncodingCheckFindsEveryOffset)
{
    const std::vector<std::string> bad = {"\xff", "\x80", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
    const std::vector<std::string> good = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e"};
    // The ASCII bytes before and after add up to 100, so only the position of the sequence
    // changes. At offset 99 one byte still follows it.
    for (unsigned offset = 0; offset < 100; ++offset)
    {
        std::string ascii(offset, 'a');
        for (const std::string& sequence : bad)
        {
            std::string text = ascii + sequence + std::string(100 - offset, 'b');
            EXPECT_FALSE(IsValidUTF8(text.data(), (unsigned)text.size())) << offset;
        }
        for (const std::string& sequence : good)
        {
            std::string text = ascii + sequence + std::string(100 - offset, 'b');
            EXPECT_TRUE(IsValidUTF8(text.data(), (unsigned)text.size())) << offset;
            // Cut inside the character: a truncated sequence at the very end.
            EXPECT_FALSE(IsValidUTF8(text.data(), offset + 1)) << offset;
        }
    }
}

TEST(JSONTextTest, SavingRefusals)
{
    struct Case
    {
        JSONValue value;
        const char* indentation;
        const char* error;
    };
    JSONValue nan;
    nan.Push(NAN);
    JSONValue inf;
    inf["x"] = -INFINITY;
    JSONValue badText;
    badText.Push("\xff");
    JSONValue badName;
    badName["\xc0\x80"] = 1;
    JSONValue tooDeep;
    JSONValue* level = &tooDeep;
    // Each round goes one object deeper, creating the member "d" on the way. Afterwards 256
    // objects are nested and level points at the innermost value.
    for (unsigned i = 0; i < MAX_JSON_DEPTH; ++i)
        level = &(*level)["d"];
    *level = 1;
    // The copy has to be taken here, at exactly the allowed depth. The next line turns the
    // innermost 1 into another object, which puts tooDeep at 257 levels while the copy stays at
    // 256.
    JSONValue deep = tooDeep;
    (*level)["d"] = 1;
    // A value that prints without trouble, so its case can fail only on the indentation.
    JSONValue fine;
    fine.Push(1);
    Case cases[] = {
        {nan, "\t", "Number is not finite"},
        {inf, "\t", "Number is not finite"},
        {badText, "\t", "String is not valid UTF-8"},
        {badName, "\t", "Member name is not valid UTF-8"},
        {tooDeep, "\t", "Nesting deeper than 256 levels"},
        {fine, "x", "Indentation must be blanks, tabs or line breaks"},
    };
    for (const Case& c : cases)
    {
        String text;
        String error;
        EXPECT_FALSE(PrintJSONText(c.value, c.indentation, text, error)) << c.error;
        EXPECT_STREQ(c.error, error.CString());
    }
    String text;
    String error;
    EXPECT_TRUE(PrintJSONText(deep, "", text, error)) << error.CString();
    JSONValue back;
    EXPECT_TRUE(Parse(text.CString(), back)) << "the deepest tree that saves also loads";
}

// Every truncation of a document and thousands of seeded byte mutations: each text loads or is refused with a
// description, and what loads saves to a text that loads again and saves the same.
TEST(JSONTextTest, FuzzedTexts)
{
    const std::string corpus = "{\"name\": \"m\\u00e9sh \\ud83d\\ude00\", \"n\": [1, -2, 3.5e-3, 4294967296, true, null],"
                               " \"o\": {\"k\": [[], {}], \"s\": \"a\\\"b\\\\c\"}, \"big\": 123456789012345678901234567890}";
    std::mt19937 rng(1234);
    // Compares the first saved text with the second, not with the input: loading may merge
    // repeated names, and 3.5e-3 prints in another form.
    auto check = [](const std::string& text) {
        JSONValue root;
        String error;
        if (!Parse(text, root, &error))
        {
            EXPECT_FALSE(error.Empty());
            return;
        }
        String printed;
        ASSERT_TRUE(PrintJSONText(root, "\t", printed, error)) << error.CString();
        JSONValue again;
        ASSERT_TRUE(Parse(printed.CString(), again)) << printed.CString();
        String reprinted;
        ASSERT_TRUE(PrintJSONText(again, "\t", reprinted, error));
        EXPECT_STREQ(printed.CString(), reprinted.CString());
    };
    // Runs from the empty text up to and including the whole document.
    for (size_t i = 0; i <= corpus.size(); ++i)
        check(corpus.substr(0, i));
    // The brackets have to stay in the first four places, because the insertion below picks among
    // them with rng() % 4.
    const char interesting[] = {'[', ']', '{', '}', '"', '\\', ',', ':', '\0', '\x80', '\xff', 'e', '-', '9'};
    for (int i = 0; i < 3000; ++i)
    {
        std::string text = corpus;
        int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // Edits replace or insert but do not remove, so the text is not empty and the
            // remainder is defined.
            size_t pos = rng() % text.size();
            switch (rng() % 3)
            {
            case 0: text[pos] = interesting[rng() % sizeof interesting]; break;
            case 1: text[pos] = (char)(rng() & 0xff); break;
            // Inserts a run of 1 to 40 equal brackets to build deep or unbalanced nesting. Four
            // such edits add at most 160 levels, which stays below the limit of 256.
            default: text.insert(pos, 1 + rng() % 40, interesting[rng() % 4]); break;
            }
        }
        check(text);
    }
}
