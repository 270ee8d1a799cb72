// UTF-8 rules of String beyond what the codec comparison covers: invalid input, 5- and 6-byte forms, wide text.
#include "Rudi3R/Container/Str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// NextUTF8Char moves offset past what it consumed, so the loop ends only because every decode
// advances. The String is built from a C string, so a case cannot contain a zero byte.
std::vector<unsigned> DecodeAll(const char* bytes)
{
    String text(bytes);
    std::vector<unsigned> codes;
    unsigned offset = 0;
    while (offset < text.Length())
        codes.push_back(text.NextUTF8Char(offset));
    return codes;
}

}

TEST(Utf8Test, InvalidInputDecodesToQuestionMarks)
{
    struct Case
    {
        const char* bytes;
        std::vector<unsigned> codes;
    };
    const Case cases[] = {
        // The byte that breaks a sequence is left for the next decode.
        {"\xC3\x28", {'?', 0x28}},
        // A stray continuation byte swallows the continuation bytes behind it.
        {"\x80\x80\x41", {'?', 0x41}},
        {"\xE2\x82", {'?'}},
        {"\xF0\x9F\x98", {'?'}},
        {"\xE2\x82\xAC", {0x20AC}},
        // Overlong forms are accepted as they are.
        {"\xC0\xAF", {0x2F}},
        {"\xF8\x88\x80\x80\x80", {0x200000}},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
        {"\xFF", {'?'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.codes, DecodeAll(c.bytes)) << c.bytes;

    // DecodeUTF8 moves the caller's pointer: after the broken pair it must stand on 0x28, not
    // behind it.
    const char* src = "\xC3\x28";
    EXPECT_EQ((unsigned)'?', String::DecodeUTF8(src));
    EXPECT_EQ(0x28, *src);
    const char* null = nullptr;
    EXPECT_EQ(0u, String::DecodeUTF8(null));
}

TEST(Utf8Test, EncodesUpToSixBytes)
{
    struct Case
    {
        unsigned code;
        std::string bytes;
    };
    // The surrogate 0xD800 is encoded like any other three-byte code. Six bytes carry 31 bits, so
    // 0xFFFFFFFF loses its top bit and gives the bytes of 0x7FFFFFFF.
    const Case cases[] = {
        {0x41, "A"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0xFFFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case& c : cases)
    {
        char buffer[8] = {0};
        // EncodeUTF8 advances dest, so its distance from buffer is the encoded length.
        char* dest = buffer;
        String::EncodeUTF8(dest, c.code);
        EXPECT_EQ(c.bytes, std::string(buffer, dest - buffer));
    }
}

TEST(Utf8Test, CharacterIndexing)
{
    // The bytes start at 0, 1, 3 and 6, seven in total. The literal is split before "b" because
    // the hex escape would otherwise take it as another digit.
    String text("a\xC3\xA9\xE2\x82\xAC" "b");
    EXPECT_EQ(4u, text.LengthUTF8());
    EXPECT_EQ(3u, text.ByteOffsetUTF8(2));
    // A character index past the end gives the byte length.
    EXPECT_EQ(7u, text.ByteOffsetUTF8(99));
    EXPECT_EQ(0x20ACu, text.AtUTF8(2));
    EXPECT_EQ(0u, text.AtUTF8(4));
    unsigned end = text.Length();
    // At the end the decode returns 0 and leaves the offset alone.
    EXPECT_EQ(0u, text.NextUTF8Char(end));
    EXPECT_EQ(text.Length(), end);
    EXPECT_EQ(std::string("\xC3\xA9\xE2\x82\xAC"), std::string(text.SubstringUTF8(1, 2).CString()));
    EXPECT_EQ(std::string("\xE2\x82\xAC" "b"), std::string(text.SubstringUTF8(2).CString()));
    EXPECT_EQ(std::string("b"), std::string(text.SubstringUTF8(3, String::NPOS).CString()));

    String replaced(text);
    // Two bytes become one, so the text behind must move down.
    replaced.ReplaceUTF8(1, 'e');
    EXPECT_EQ(std::string("ae\xE2\x82\xAC" "b"), std::string(replaced.CString()));
    // Index 4 is one past the last character; both this and 9 are ignored, and neither appends.
    replaced.ReplaceUTF8(4, 'x');
    replaced.ReplaceUTF8(9, 'x');
    EXPECT_EQ(std::string("ae\xE2\x82\xAC" "b"), std::string(replaced.CString()));
    replaced.AppendUTF8(0x1F600);
    EXPECT_EQ(5u, replaced.LengthUTF8());

    WString wide(text);
    ASSERT_EQ(4u, wide.Length());
    EXPECT_EQ((wchar_t)0xE9, wide[1]);
    EXPECT_EQ(0, wide.CString()[4]);
    EXPECT_EQ(text, String(wide));
    EXPECT_EQ(0, WString(String()).CString()[0]);
    WString copy(wide);
    // The conversion back must see only the two characters kept.
    copy.Resize(2);
    EXPECT_EQ(String("a\xC3\xA9"), String(copy));

    String latin;
    latin.SetUTF8FromLatin1("caf\xE9");
    EXPECT_EQ(std::string("caf\xC3\xA9"), std::string(latin.CString()));
    // Null empties the string, so the earlier text may not remain.
    latin.SetUTF8FromLatin1(nullptr);
    EXPECT_TRUE(latin.Empty());
    String fromWide(L"\x20AC" L"1");
    EXPECT_EQ(std::string("\xE2\x82\xAC" "1"), std::string(fromWide.CString()));
}
