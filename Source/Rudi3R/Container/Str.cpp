/*
 * Implements a byte string with an explicit length and a zero terminator, its UTF-8 helpers, and a
 * small wide-character string. Growth goes through Resize, which keeps spare room, while Reserve
 * sets an exact capacity. Range edits such as insert, erase and replace meet in ReplaceRange, and
 * appends of text meet in the Append overload that takes a length. Both of these copy a source
 * that lies in the string's own buffer before they change it. The UTF-8 methods walk the bytes
 * through DecodeUTF8 and write through EncodeUTF8, so positions in them count characters, not
 * bytes.
 */
#include "Rudi3R/Container/Str.h"

#include "Rudi3R/Container/CLocale.h"
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Container/StringBuffer.h"
#include "Rudi3R/Math/StringHash.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace Rudi3R
{

char String::endZero = 0;
// Erase passes this as its replacement, so removing a range is a replace by zero characters.
const String String::EMPTY;

namespace
{

// Number texts are printed into a scratch buffer of this size and copied once.
const unsigned CONVERSION_BUFFER_LENGTH = 128;

// The C locale's case rules: only the ASCII letters change.
inline char LowerC(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
inline char UpperC(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// The ranges must not overlap. The count test keeps a null pointer with zero bytes away from
// memcpy, which does not allow one even then.
inline void CopyChars(char* dest, const char* src, unsigned count)
{
    if (count)
        memcpy(dest, src, count);
}

// For shifting text within one buffer, where source and destination may overlap.
inline void MoveChars(char* dest, const char* src, unsigned count)
{
    if (count)
        memmove(dest, src, count);
}

[[noreturn]] void FailLength(uint64_t length)
{
    // The message is built on the stack, so reporting a length failure needs no String of its own.
    char message[96];
    snprintf(message, sizeof message, "String length %llu exceeds the 32-bit limit", (unsigned long long)length);
    WriteLogMessage(LOG_ERROR, message);
    throw std::bad_alloc();
}

// Length arithmetic is done in 64 bits so that a sum that does not fit fails instead of wrapping.
inline unsigned CheckedLength(uint64_t length)
{
    // The largest value that passes is 0xfffffffe. Resize checks the length plus its terminator as
    // well, so the longest string it can make has 0xfffffffd characters.
    if (length >= 0xffffffffu)
        FailLength(length);
    return (unsigned)length;
}

}

// Swapping with a freshly built empty string takes over the buffer and leaves the source empty.
String::String(String&& str) noexcept : String()
{
    Swap(str);
}

String::String(const char* str) : String()
{
    *this = str;
}

// Takes exactly length bytes, zero bytes included, so the source needs no terminator. A null
// source gives an empty string.
String::String(const char* str, unsigned length) : String()
{
    if (str)
        Append(str, length);
}

String::String(const wchar_t* str) : String()
{
    SetUTF8FromWChar(str);
}

String::String(const WString& str) : String()
{
    SetUTF8FromWChar(str.CString());
}

// Each use defines one constructor that prints the value into a stack buffer and assigns the text.
// The format must match the type of the argument.
#define RUDI3R_NUMBER_CONSTRUCTOR(type, format)                                                                        \
    String::String(type value) : String()                                                                              \
    {                                                                                                                  \
        char tempBuffer[CONVERSION_BUFFER_LENGTH];                                                                     \
        FormatC(tempBuffer, sizeof tempBuffer, format, value);                                                         \
        *this = tempBuffer;                                                                                            \
    }

RUDI3R_NUMBER_CONSTRUCTOR(int, "%d")
RUDI3R_NUMBER_CONSTRUCTOR(short, "%d")
RUDI3R_NUMBER_CONSTRUCTOR(long, "%ld")
RUDI3R_NUMBER_CONSTRUCTOR(long long, "%lld")
RUDI3R_NUMBER_CONSTRUCTOR(unsigned, "%u")
RUDI3R_NUMBER_CONSTRUCTOR(unsigned short, "%u")
RUDI3R_NUMBER_CONSTRUCTOR(unsigned long, "%lu")
RUDI3R_NUMBER_CONSTRUCTOR(unsigned long long, "%llu")
RUDI3R_NUMBER_CONSTRUCTOR(float, "%g")
RUDI3R_NUMBER_CONSTRUCTOR(double, "%.15g")

#undef RUDI3R_NUMBER_CONSTRUCTOR

String::String(bool value) : String()
{
    *this = value ? "true" : "false";
}

String::String(char value) : String()
{
    // The length is 1 even for a zero character, which then counts as content and not as the
    // terminator.
    Resize(1);
    buffer_[0] = value;
}

String::String(char value, unsigned length) : String()
{
    Resize(length);
    for (unsigned i = 0; i < length; ++i)
        buffer_[i] = value;
}

String::String(const StringHash& hash) : String()
{
    char tempBuffer[CONVERSION_BUFFER_LENGTH];
    // Padding keeps the text eight digits wide: 0x1A2B becomes 00001A2B.
    FormatC(tempBuffer, sizeof tempBuffer, "%08X", hash.Value());
    *this = tempBuffer;
}

String& String::operator=(const String& rhs)
{
    if (&rhs != this)
    {
        // An existing buffer that is large enough is reused, so assigning a shorter text keeps the
        // capacity.
        Resize(rhs.length_);
        CopyChars(buffer_, rhs.buffer_, rhs.length_);
    }
    return *this;
}

String& String::operator=(String&& rhs) noexcept
{
    // The old contents go to rhs and are freed with it, or reused if rhs is assigned again.
    Swap(rhs);
    return *this;
}

String& String::operator=(const char* rhs)
{
    // Null empties the string but keeps its buffer.
    if (!rhs)
    {
        Resize(0);
        return *this;
    }
    unsigned rhsLength = CheckedLength(strlen(rhs));
    // With "hello" and a source pointing at its third character, Resize(3) would write the
    // terminator at index 3 and cut the source "llo" before it was copied. The copy is finished
    // first and then swapped in.
    if (Aliases(rhs))
    {
        String copy(rhs, rhsLength);
        Swap(copy);
        return *this;
    }
    Resize(rhsLength);
    CopyChars(buffer_, rhs, rhsLength);
    return *this;
}

String& String::operator+=(const String& rhs)
{
    return Append(rhs.buffer_, rhs.length_);
}

String& String::operator+=(const char* rhs)
{
    return Append(rhs);
}

// The numeric and bool appends print through the matching constructor, so appended values look the
// same as constructed ones.
String& String::operator+=(int rhs) { return *this += String(rhs); }
String& String::operator+=(short rhs) { return *this += String(rhs); }
String& String::operator+=(long rhs) { return *this += String(rhs); }
String& String::operator+=(long long rhs) { return *this += String(rhs); }
String& String::operator+=(unsigned rhs) { return *this += String(rhs); }
String& String::operator+=(unsigned short rhs) { return *this += String(rhs); }
String& String::operator+=(unsigned long rhs) { return *this += String(rhs); }
String& String::operator+=(unsigned long long rhs) { return *this += String(rhs); }
String& String::operator+=(float rhs) { return *this += String(rhs); }
String& String::operator+=(bool rhs) { return *this += String(rhs); }

String String::operator+(const String& rhs) const
{
    String ret;
    // Sized once for both parts, so the result is allocated a single time; the sum is formed in 64
    // bits before the check.
    ret.Resize(CheckedLength((uint64_t)length_ + rhs.length_));
    CopyChars(ret.buffer_, buffer_, length_);
    CopyChars(ret.buffer_ + length_, rhs.buffer_, rhs.length_);
    return ret;
}

String String::operator+(const char* rhs) const
{
    String ret(*this);
    ret.Append(rhs);
    return ret;
}

String operator+(const char* lhs, const String& rhs)
{
    String ret(lhs);
    ret += rhs;
    return ret;
}

String operator+(const wchar_t* lhs, const String& rhs)
{
    String ret(lhs);
    ret += rhs;
    return ret;
}

void String::Replace(char replaceThis, char replaceWith, bool caseSensitive)
{
    if (caseSensitive)
    {
        for (unsigned i = 0; i < length_; ++i)
        {
            if (buffer_[i] == replaceThis)
                buffer_[i] = replaceWith;
        }
        return;
    }
    // Both sides are lowered before comparing, so the search character may be given in either
    // case. The replacement is written as it stands, without taking over the case of what it
    // replaces.
    char lowered = LowerC(replaceThis);
    for (unsigned i = 0; i < length_; ++i)
    {
        if (LowerC(buffer_[i]) == lowered)
            buffer_[i] = replaceWith;
    }
}

void String::Replace(const String& replaceThis, const String& replaceWith, bool caseSensitive)
{
    // The edits below change this string while the arguments are still being read, so an argument
    // that is this very string has to be copied before the first edit.
    if (&replaceThis == this || &replaceWith == this)
    {
        String thisCopy(replaceThis);
        String withCopy(replaceWith);
        Replace(thisCopy, withCopy, caseSensitive);
        return;
    }
    unsigned nextPos = 0;
    while (nextPos < length_)
    {
        unsigned pos = Find(replaceThis, nextPos, caseSensitive);
        if (pos == NPOS)
            break;
        Replace(pos, replaceThis.length_, replaceWith);
        // The search goes on behind the inserted text, so a replacement that contains the pattern
        // does not match again: replacing "a" by "aa" in "aba" gives "aabaa" and ends. An empty
        // pattern is not found by Find and changes nothing.
        nextPos = pos + replaceWith.length_;
    }
}

void String::Replace(unsigned pos, unsigned length, const String& replaceWith)
{
    // A range that reaches past the end is refused as a whole, not clipped. The 64-bit sum keeps a
    // huge length from wrapping round to a small end position.
    if ((uint64_t)pos + length > length_)
        return;
    ReplaceRange(pos, length, replaceWith.buffer_, replaceWith.length_);
}

void String::Replace(unsigned pos, unsigned length, const char* replaceWith)
{
    if ((uint64_t)pos + length > length_)
        return;
    // Null acts as an empty replacement, which erases the range.
    if (!replaceWith)
        replaceWith = "";
    ReplaceRange(pos, length, replaceWith, CheckedLength(strlen(replaceWith)));
}

String::Iterator String::Replace(const Iterator& start, const Iterator& end, const String& replaceWith)
{
    unsigned pos = (unsigned)(start - Begin());
    if (pos >= length_)
        return End();
    unsigned length = (unsigned)(end - start);
    Replace(pos, length, replaceWith);
    // Built from the offset again, because the replacement may have moved the text to another
    // buffer and left the old iterators dangling.
    return Begin() + pos;
}

void String::Replace(unsigned pos, unsigned length, const char* srcStart, unsigned srcLength)
{
    if ((uint64_t)pos + length > length_)
        return;
    // A null source counts as zero characters whatever length came with it.
    if (!srcStart)
        srcLength = 0;
    ReplaceRange(pos, length, srcLength ? srcStart : "", srcLength);
}

// Every range edit ends here; pos + length lies inside the string. A source inside this string's own buffer is
// copied first, because growing may free that buffer before the bytes are read.
void String::ReplaceRange(unsigned pos, unsigned length, const char* srcStart, unsigned srcLength)
{
    if (Aliases(srcStart))
    {
        String copy(srcStart, srcLength);
        ReplaceRange(pos, length, copy.buffer_, copy.length_);
        return;
    }
    // Signed, since the text may shrink. Replacing "bcd" in "abcdef" by "X" gives a delta of -2
    // and a new length of 4.
    int64_t delta = (int64_t)srcLength - (int64_t)length;
    unsigned newLength = CheckedLength((uint64_t)((int64_t)length_ + delta));
    if (pos + length < length_)
    {
        unsigned tail = length_ - pos - length;
        // The order matters. When shrinking, the tail moves first, because Resize writes the
        // terminator at the new end, where tail bytes may still lie. In the example "ef" moves
        // from 4 to 2, then Resize(4) ends the text, and the copy below makes "aXef". When
        // growing, Resize comes first to make room for the moved tail. With a delta of zero the
        // tail already stands in place.
        if (delta < 0)
        {
            MoveChars(buffer_ + pos + srcLength, buffer_ + pos + length, tail);
            Resize(newLength);
        }
        else if (delta > 0)
        {
            Resize(newLength);
            MoveChars(buffer_ + pos + srcLength, buffer_ + pos + length, tail);
        }
    }
    else
        Resize(newLength);
    CopyChars(buffer_ + pos, srcStart, srcLength);
}

String String::Replaced(char replaceThis, char replaceWith, bool caseSensitive) const
{
    String ret(*this);
    ret.Replace(replaceThis, replaceWith, caseSensitive);
    return ret;
}

String String::Replaced(const String& replaceThis, const String& replaceWith, bool caseSensitive) const
{
    String ret(*this);
    ret.Replace(replaceThis, replaceWith, caseSensitive);
    return ret;
}

String& String::Append(const String& str)
{
    return Append(str.buffer_, str.length_);
}

String& String::Append(const char* str)
{
    if (!str)
        return *this;
    return Append(str, CheckedLength(strlen(str)));
}

String& String::AppendGrowing(char c)
{
    // Resize overwrites length_, so the position of the new character is saved beforehand.
    unsigned oldLength = length_;
    Resize(CheckedLength((uint64_t)length_ + 1));
    buffer_[oldLength] = c;
    return *this;
}

// Fills a string that owns no buffer yet: the previous buffer pointer is overwritten without being
// freed. A buffer is allocated even for length zero.
void String::CopyText(const char* text, unsigned length)
{
    unsigned capacity = CheckedLength((uint64_t)length + 1);
    if (capacity < MIN_CAPACITY)
        capacity = MIN_CAPACITY;
    buffer_ = AllocateStringBuffer(capacity);
    capacity_ = capacity;
    length_ = length;
    memcpy(buffer_, text, length);
    buffer_[length] = 0;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word-at-a-time loops read the first byte lowest");

// The value follows h = h * 65599 + c from a start of 0, so "ab" gives 97 * 65599 + 98 = 6363201.
// The text must be zero-terminated: length only limits the eight-byte reads, and the byte loop
// runs on to the first zero.
unsigned String::HashText(const char* text, unsigned length)
{
    // Eight bytes per step: h * 65599^8 plus each byte times its power. Only one multiply per step depends on the
    // previous one, so the steps overlap; the sum is the byte-at-a-time value modulo 2^32.
    const uint32_t p1 = 65599u, p2 = p1 * p1, p3 = p2 * p1, p4 = p3 * p1, p5 = p4 * p1, p6 = p5 * p1,
                   p7 = p6 * p1, p8 = p7 * p1;
    uint32_t hash = 0;
    unsigned i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t word;
        memcpy(&word, text + i, 8);
        // A zero byte ends the text early: leave it to the byte loop.
        if ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull)
            break;
        // Bytes count as signed, so 0xE9 adds -23. Both loops have to agree on this, or a hash
        // would depend on where the eight-byte steps stop.
        const signed char* b = reinterpret_cast<const signed char*>(text + i);
        hash = hash * p8 + (uint32_t)(int)b[0] * p7 + (uint32_t)(int)b[1] * p6 + (uint32_t)(int)b[2] * p5 +
            (uint32_t)(int)b[3] * p4 + (uint32_t)(int)b[4] * p3 + (uint32_t)(int)b[5] * p2 +
            (uint32_t)(int)b[6] * p1 + (uint32_t)(int)b[7];
    }
    for (; text[i]; ++i)
        hash = hash * p1 + (uint32_t)(int)(signed char)text[i];
    return hash;
}

bool String::EqualUpToZero(const char* lhs, const char* rhs, unsigned length)
{
    unsigned i = 0;
    // The terminator is compared along with the text, so both sides need length + 1 readable
    // bytes. A length of 7 is settled by a single word.
    for (; i + 8 <= length + 1; i += 8)
    {
        uint64_t a, b;
        memcpy(&a, lhs + i, 8);
        memcpy(&b, rhs + i, 8);
        uint64_t differ = a ^ b;
        // The lowest set bit of this mask marks the first zero byte of a exactly.
        uint64_t zero = (a - 0x0101010101010101ull) & ~a & 0x8080808080808080ull;
        if (differ | zero)
        {
            // The byte order puts the first byte lowest, so the count of trailing zero bits
            // divided by 8 is a byte index, and 8 stands for none. For "ab", zero, "x" against
            // "ab", zero, "y" the zero is at 2 and the difference at 3: equal. If the difference
            // falls on the zero itself, the indices tie and the texts differ.
            unsigned firstDiffer = differ ? (unsigned)__builtin_ctzll(differ) >> 3 : 8;
            unsigned firstZero = zero ? (unsigned)__builtin_ctzll(zero) >> 3 : 8;
            return firstZero < firstDiffer;
        }
    }
    // Handles the remaining bytes and needs no bound of its own, since it stops at a mismatch or
    // at a zero common to both.
    for (;; ++i)
    {
        if (lhs[i] != rhs[i])
            return false;
        if (!lhs[i])
            return true;
    }
}

String& String::Append(const char* str, unsigned length)
{
    if (!str || !length)
        return *this;
    // Growing would free the buffer that str points into, so a part of this string is copied out
    // before it is appended.
    if (Aliases(str))
    {
        String copy(str, length);
        return Append(copy.buffer_, copy.length_);
    }
    unsigned oldLength = length_;
    Resize(CheckedLength((uint64_t)length_ + length));
    CopyChars(buffer_ + oldLength, str, length);
    return *this;
}

String& String::AppendWithFormat(const char* formatString, ...)
{
    va_list args;
    va_start(args, formatString);
    AppendWithFormatArgs(formatString, args);
    va_end(args);
    return *this;
}

// A reduced printf: one letter follows each '%', with no flags, width or precision. In "%5d" the
// '5' is reported as unsupported, takes no argument, and the 'd' is appended as plain text. The
// caller starts and ends the argument list. A null format appends nothing.
String& String::AppendWithFormatArgs(const char* formatString, va_list args)
{
    if (!formatString)
        return *this;
    const char* pos = formatString;
    for (;;)
    {
        const char* percent = strchr(pos, '%');
        if (!percent)
        {
            Append(pos);
            break;
        }
        Append(pos, (unsigned)(percent - pos));

        // A '%' at the very end has no letter: the terminator is never consumed, so nothing past it is read.
        char format = percent[1];
        pos = format ? percent + 2 : percent + 1;

        char tempBuffer[CONVERSION_BUFFER_LENGTH];
        switch (format)
        {
        case '%':
            Append('%');
            break;
        case 'c':
            // A char is passed through variable arguments as an int, so it has to be read back as
            // one.
            Append((char)va_arg(args, int));
            break;
        case 'd':
        case 'i':
            Append(String(va_arg(args, int)));
            break;
        case 'u':
            Append(String(va_arg(args, unsigned)));
            break;
        case 'l':
            Append(String(va_arg(args, unsigned long)));
            break;
        case 'x':
            FormatC(tempBuffer, sizeof tempBuffer, "%x", va_arg(args, unsigned));
            Append(tempBuffer);
            break;
        case 'f':
            // Uses the double constructor, so 0.5 prints as 0.5 and not with the six decimals of
            // printf's %f.
            Append(String(va_arg(args, double)));
            break;
        case 's':
            // A null string argument adds nothing, as Append ignores null.
            Append(va_arg(args, const char*));
            break;
        case 'p':
            FormatC(tempBuffer, sizeof tempBuffer, "%p", va_arg(args, void*));
            Append(tempBuffer);
            break;
        default:
        {
            String message("Unsupported format specifier: '");
            // After a lone '%' at the end there is no letter to add, and the message shows empty
            // quotes.
            if (format)
                message += format;
            message += "'";
            WriteLogMessage(LOG_WARNING, message.CString());
            break;
        }
        }
        // The format ended right after the '%', so there is no text left to scan.
        if (!format)
            break;
    }
    return *this;
}

void String::Insert(unsigned pos, const String& str)
{
    // Positions past the end are clamped, so such an insert becomes an append.
    if (pos > length_)
        pos = length_;
    if (pos == length_)
        Append(str);
    else
        Replace(pos, 0, str.buffer_, str.length_);
}

void String::Insert(unsigned pos, char c)
{
    if (pos > length_)
        pos = length_;
    if (pos == length_)
        Append(c);
    else
        Replace(pos, 0, &c, 1);
}

String::Iterator String::Insert(const Iterator& dest, const String& str)
{
    unsigned pos = (unsigned)(dest - Begin());
    if (pos > length_)
        pos = length_;
    // The offset outlives a reallocation and the iterator does not, so the result is rebuilt from
    // it.
    Insert(pos, str);
    return Begin() + pos;
}

String::Iterator String::Insert(const Iterator& dest, const Iterator& start, const Iterator& end)
{
    unsigned pos = (unsigned)(dest - Begin());
    if (pos > length_)
        pos = length_;
    unsigned length = (unsigned)(end - start);
    // The source range may lie in this same string, since ReplaceRange copies such a source before
    // moving anything.
    Replace(pos, 0, start.ptr_, length);
    return Begin() + pos;
}

String::Iterator String::Insert(const Iterator& dest, char c)
{
    unsigned pos = (unsigned)(dest - Begin());
    if (pos > length_)
        pos = length_;
    Insert(pos, c);
    return Begin() + pos;
}

void String::Erase(unsigned pos, unsigned length)
{
    // Follows the range rule of Replace: erasing 5 characters at position 1 of "abc" goes past the
    // end and leaves the text as it was.
    Replace(pos, length, String::EMPTY);
}

String::Iterator String::Erase(const Iterator& it)
{
    unsigned pos = (unsigned)(it - Begin());
    if (pos >= length_)
        return End();
    Erase(pos);
    return Begin() + pos;
}

String::Iterator String::Erase(const Iterator& start, const Iterator& end)
{
    unsigned pos = (unsigned)(start - Begin());
    if (pos >= length_)
        return End();
    Erase(pos, (unsigned)(end - start));
    // The same offset now holds the first character behind the erased range, or the end.
    return Begin() + pos;
}

// Sets the length and keeps the old text up to it. Characters added by growing are not
// initialised, so callers fill them in. Capacity does not shrink here.
void String::Resize(unsigned newLength)
{
    // Zero capacity means that the string owns no buffer. Staying empty returns early, so the
    // terminator write at the end touches only an owned buffer.
    if (!capacity_)
    {
        if (!newLength)
            return;
        unsigned newCapacity = CheckedLength((uint64_t)newLength + 1);
        if (newCapacity < MIN_CAPACITY)
            newCapacity = MIN_CAPACITY;
        buffer_ = AllocateStringBuffer(newCapacity);
        capacity_ = newCapacity;
    }
    else if (newLength && capacity_ < (uint64_t)newLength + 1)
    {
        uint64_t need = CheckedLength((uint64_t)newLength + 1);
        uint64_t grown = capacity_;
        // Grows by half, rounded up, until the text fits: a capacity of 16 that needs 30 goes to
        // 24 and then 36. Spare room of this kind keeps repeated appends from copying each time,
        // and rounding up lets a capacity of 1 grow at all.
        while (grown < need)
            grown += (grown + 1) >> 1;
        // Near the 32-bit limit growing by half can overshoot what capacity_ holds; the exact
        // need, already checked, is used instead.
        unsigned newCapacity = grown > 0xffffffffu ? (unsigned)need : (unsigned)grown;
        char* newBuffer = AllocateStringBuffer(newCapacity);
        // The new buffer must be filled before the old one is freed. The terminator is left out
        // because it is written below.
        CopyChars(newBuffer, buffer_, length_);
        FreeStringBuffer(buffer_, capacity_);
        buffer_ = newBuffer;
        capacity_ = newCapacity;
    }
    buffer_[newLength] = 0;
    length_ = newLength;
}

// Unlike Resize this sets the capacity exactly and may also shrink it, though not below the text
// and its terminator.
void String::Reserve(unsigned newCapacity)
{
    if (newCapacity < length_ + 1)
        newCapacity = length_ + 1;
    if (newCapacity == capacity_)
        return;
    char* newBuffer = AllocateStringBuffer(newCapacity);
    // One byte more than the text, so the terminator comes along. It is read even from a string
    // without its own buffer, so buffer_ has to point at a zero byte then.
    CopyChars(newBuffer, buffer_, length_ + 1);
    if (capacity_)
        FreeStringBuffer(buffer_, capacity_);
    capacity_ = newCapacity;
    buffer_ = newBuffer;
}

void String::Compact()
{
    // A string without a buffer is left alone, since Reserve would allocate one for its
    // terminator.
    if (capacity_)
        Reserve(length_ + 1);
}

void String::Clear()
{
    // The buffer is kept for the next text; Compact afterwards gives up the spare room.
    Resize(0);
}

// Exchanges the three fields without allocating or copying characters, which is what lets the move
// operations be noexcept.
void String::Swap(String& str)
{
    Rudi3R::Swap(length_, str.length_);
    Rudi3R::Swap(capacity_, str.capacity_);
    Rudi3R::Swap(buffer_, str.buffer_);
}

String String::Substring(unsigned pos) const
{
    if (pos >= length_)
        return String();
    return String(buffer_ + pos, length_ - pos);
}

String String::Substring(unsigned pos, unsigned length) const
{
    if (pos >= length_)
        return String();
    // Comparing with what is left, not adding pos and length, avoids overflow: position 3 of
    // "hello" with a huge length gives "lo".
    unsigned available = length_ - pos;
    return String(buffer_ + pos, length < available ? length : available);
}

String String::Trimmed() const
{
    // Strips spaces and tabs at both ends; line breaks stay. If the text is all blanks, the first
    // loop runs to the end and the result is empty.
    unsigned trimStart = 0;
    unsigned trimEnd = length_;
    while (trimStart < trimEnd && (buffer_[trimStart] == ' ' || buffer_[trimStart] == '\t'))
        ++trimStart;
    while (trimEnd > trimStart && (buffer_[trimEnd - 1] == ' ' || buffer_[trimEnd - 1] == '\t'))
        --trimEnd;
    return Substring(trimStart, trimEnd - trimStart);
}

String String::ToLower() const
{
    String ret(*this);
    for (unsigned i = 0; i < ret.length_; ++i)
        ret.buffer_[i] = LowerC(ret.buffer_[i]);
    return ret;
}

String String::ToUpper() const
{
    String ret(*this);
    for (unsigned i = 0; i < ret.length_; ++i)
        ret.buffer_[i] = UpperC(ret.buffer_[i]);
    return ret;
}

Vector<String> String::Split(char separator, bool keepEmptyStrings) const
{
    // The static version works on a zero-terminated text, so a zero byte inside the string ends
    // the splitting there.
    return Split(buffer_, separator, keepEmptyStrings);
}

void String::Join(const Vector<String>& subStrings, const String& glue)
{
    *this = Joined(subStrings, glue);
}

unsigned String::Find(char c, unsigned startPos, bool caseSensitive) const
{
    if (caseSensitive)
    {
        for (unsigned i = startPos; i < length_; ++i)
        {
            if (buffer_[i] == c)
                return i;
        }
        return NPOS;
    }
    char lowered = LowerC(c);
    for (unsigned i = startPos; i < length_; ++i)
    {
        if (LowerC(buffer_[i]) == lowered)
            return i;
    }
    return NPOS;
}

unsigned String::Find(const String& str, unsigned startPos, bool caseSensitive) const
{
    // The length test comes before the subtraction, which would wrap for a pattern longer than the
    // text. An empty pattern is not found anywhere.
    if (!str.length_ || str.length_ > length_ || startPos > length_ - str.length_)
        return NPOS;

    // On a mismatch the scan resumes at the first position inside the compared stretch that could start a match,
    // judged by the same case rule as the comparison itself.
    char first = caseSensitive ? str.buffer_[0] : LowerC(str.buffer_[0]);
    unsigned last = length_ - str.length_;
    unsigned i = startPos;
    while (i <= last)
    {
        char c = caseSensitive ? buffer_[i] : LowerC(buffer_[i]);
        if (c != first)
        {
            ++i;
            continue;
        }
        // Searching "aab" in "aaab": the attempt at 0 fails on its third character, but it noted
        // an 'a' at 1, so the scan goes on there and matches. Skipping past the compared stretch
        // would miss it.
        unsigned next = NPOS;
        bool found = true;
        for (unsigned j = 1; j < str.length_; ++j)
        {
            char hay = caseSensitive ? buffer_[i + j] : LowerC(buffer_[i + j]);
            char needle = caseSensitive ? str.buffer_[j] : LowerC(str.buffer_[j]);
            if (next == NPOS && hay == first)
                next = i + j;
            if (hay != needle)
            {
                found = false;
                break;
            }
        }
        if (found)
            return i;
        i = next != NPOS ? next : i + 1;
    }
    return NPOS;
}

unsigned String::FindLast(char c, unsigned startPos, bool caseSensitive) const
{
    if (!length_)
        return NPOS;
    // Clamping makes a huge start mean "from the end" and keeps startPos + 1 below from wrapping.
    if (startPos >= length_)
        startPos = length_ - 1;
    char wanted = caseSensitive ? c : LowerC(c);
    // Tests before decrementing, so a start of 2 visits 2, 1 and 0, and the unsigned index does
    // not wrap inside the loop.
    for (unsigned i = startPos + 1; i-- > 0;)
    {
        char hay = caseSensitive ? buffer_[i] : LowerC(buffer_[i]);
        if (hay == wanted)
            return i;
    }
    return NPOS;
}

unsigned String::FindLast(const String& str, unsigned startPos, bool caseSensitive) const
{
    if (!str.length_ || str.length_ > length_)
        return NPOS;
    // Starts no later than the last position where the whole pattern fits, so i + j stays inside
    // the text.
    if (startPos > length_ - str.length_)
        startPos = length_ - str.length_;
    for (unsigned i = startPos + 1; i-- > 0;)
    {
        bool found = true;
        for (unsigned j = 0; j < str.length_; ++j)
        {
            char hay = caseSensitive ? buffer_[i + j] : LowerC(buffer_[i + j]);
            char needle = caseSensitive ? str.buffer_[j] : LowerC(str.buffer_[j]);
            if (hay != needle)
            {
                found = false;
                break;
            }
        }
        if (found)
            return i;
    }
    return NPOS;
}

bool String::StartsWith(const String& str, bool caseSensitive) const
{
    // An empty prefix gives false, because Find does not find empty patterns. Without a match at 0
    // the search goes on through the rest of the text.
    return Find(str, 0, caseSensitive) == 0;
}

bool String::EndsWith(const String& str, bool caseSensitive) const
{
    // For "foobar" and "bar" the start 5 is clamped to 3, which equals 6 - 3. With an empty text
    // length_ - 1 wraps, but FindLast then returns NPOS before using it. An empty suffix gives
    // false.
    unsigned pos = FindLast(str, length_ - 1, caseSensitive);
    return pos != NPOS && pos == length_ - str.length_;
}

int String::Compare(const String& str, bool caseSensitive) const
{
    // Compares as zero-terminated text, so bytes behind an embedded zero do not count.
    return Compare(buffer_, str.buffer_, caseSensitive);
}

int String::Compare(const char* str, bool caseSensitive) const
{
    return Compare(buffer_, str, caseSensitive);
}

int String::Compare(const char* lhs, const char* rhs, bool caseSensitive)
{
    // Null sorts before any text, the empty one included, and two nulls are equal.
    if (!lhs || !rhs)
        return lhs ? 1 : (rhs ? -1 : 0);
    if (caseSensitive)
        return strcmp(lhs, rhs);
    for (;;)
    {
        char l = LowerC(*lhs);
        char r = LowerC(*rhs);
        // The text that ends first sorts first, so "ab" comes before "ABc"; ending together means
        // equal.
        if (!l || !r)
            return l ? 1 : (r ? -1 : 0);
        // Case-blind order compares signed bytes, so bytes 0x80 to 0xFF sort before ASCII here (unlike strcmp).
        if ((signed char)l < (signed char)r)
            return -1;
        if ((signed char)l > (signed char)r)
            return 1;
        ++lhs;
        ++rhs;
    }
}

void String::SetUTF8FromLatin1(const char* str)
{
    // The string is emptied before the source is read, so str must not point into it.
    Clear();
    if (!str)
        return;
    char temp[7];
    while (*str)
    {
        char* dest = temp;
        // The cast keeps bytes from 0x80 up from turning into huge values by sign extension: 0xE9
        // is encoded as C3 A9.
        EncodeUTF8(dest, (unsigned char)*str++);
        Append(temp, (unsigned)(dest - temp));
    }
}

void String::SetUTF8FromWChar(const wchar_t* str)
{
    Clear();
    if (!str)
        return;
    // EncodeUTF8 writes up to six bytes and no terminator, so the length is taken from how far
    // dest moved.
    char temp[7];
    while (*str)
    {
        char* dest = temp;
        EncodeUTF8(dest, (unsigned)*str++);
        Append(temp, (unsigned)(dest - temp));
    }
}

// Counts decoding steps, so a malformed sequence counts as the one '?' that it decodes to. The
// cost grows with the length.
unsigned String::LengthUTF8() const
{
    unsigned ret = 0;
    const char* src = buffer_;
    const char* end = buffer_ + length_;
    while (src < end)
    {
        DecodeUTF8(src);
        ++ret;
    }
    return ret;
}

// Walks from the start, since characters differ in width. An index past the last character gives
// the byte length.
unsigned String::ByteOffsetUTF8(unsigned index) const
{
    unsigned byteOffset = 0;
    unsigned utfPos = 0;
    while (utfPos < index && byteOffset < length_)
    {
        NextUTF8Char(byteOffset);
        ++utfPos;
    }
    return byteOffset;
}

unsigned String::NextUTF8Char(unsigned& byteOffset) const
{
    // At the end it returns 0 and leaves the offset alone, so loops that use it need their own end
    // test where the text may contain zero characters.
    if (byteOffset >= length_)
        return 0;
    const char* src = buffer_ + byteOffset;
    unsigned ret = DecodeUTF8(src);
    byteOffset = (unsigned)(src - buffer_);
    return ret;
}

unsigned String::AtUTF8(unsigned index) const
{
    unsigned byteOffset = ByteOffsetUTF8(index);
    return NextUTF8Char(byteOffset);
}

void String::ReplaceUTF8(unsigned index, unsigned unicodeChar)
{
    unsigned utfPos = 0;
    unsigned byteOffset = 0;
    while (utfPos < index && byteOffset < length_)
    {
        NextUTF8Char(byteOffset);
        ++utfPos;
    }
    // An index at or past the end changes nothing.
    if (utfPos < index || byteOffset >= length_)
        return;

    unsigned beginCharPos = byteOffset;
    // Decoding once more finds where the old character ends. The new one may be wider or narrower:
    // a two-byte character replaced by 'e' moves the tail back by one byte.
    NextUTF8Char(byteOffset);

    char temp[7];
    char* dest = temp;
    EncodeUTF8(dest, unicodeChar);
    Replace(beginCharPos, byteOffset - beginCharPos, temp, (unsigned)(dest - temp));
}

String& String::AppendUTF8(unsigned unicodeChar)
{
    char temp[7];
    char* dest = temp;
    EncodeUTF8(dest, unicodeChar);
    return Append(temp, (unsigned)(dest - temp));
}

String String::SubstringUTF8(unsigned pos) const
{
    unsigned utf8Length = LengthUTF8();
    unsigned byteOffset = ByteOffsetUTF8(pos);
    String ret;
    while (pos < utf8Length)
    {
        // Characters are decoded and written anew, so a malformed sequence arrives in the result
        // as '?'.
        ret.AppendUTF8(NextUTF8Char(byteOffset));
        ++pos;
    }
    return ret;
}

String String::SubstringUTF8(unsigned pos, unsigned length) const
{
    unsigned utf8Length = LengthUTF8();
    unsigned byteOffset = ByteOffsetUTF8(pos);
    // Added in 64 bits, so a very large length is clipped to the end of the text and does not
    // wrap.
    unsigned endPos = (uint64_t)pos + length < utf8Length ? pos + length : utf8Length;
    String ret;
    while (pos < endPos)
    {
        ret.AppendUTF8(NextUTF8Char(byteOffset));
        ++pos;
    }
    return ret;
}

// Splitting "a,,b" at ',' gives "a" and "b", or "a", "" and "b" when empty pieces are kept. An
// empty or null text gives no pieces, or a single empty one when they are kept.
Vector<String> String::Split(const char* str, char separator, bool keepEmptyStrings)
{
    Vector<String> ret;
    if (!str)
        str = "";
    const char* strEnd = str + strlen(str);
    for (const char* splitEnd = str; splitEnd != strEnd; ++splitEnd)
    {
        if (*splitEnd == separator)
        {
            unsigned splitLen = (unsigned)(splitEnd - str);
            if (splitLen > 0 || keepEmptyStrings)
                ret.Push(String(str, splitLen));
            // From here on str marks the start of the current piece, just behind the separator.
            str = splitEnd + 1;
        }
    }
    // The last piece has no separator after it, so the loop does not add it.
    unsigned splitLen = (unsigned)(strEnd - str);
    if (splitLen > 0 || keepEmptyStrings)
        ret.Push(String(str, splitLen));
    return ret;
}

String String::Joined(const Vector<String>& subStrings, const String& glue)
{
    if (subStrings.Empty())
        return String();
    String joinedString(subStrings[0]);
    // Glue goes in front of each piece but the first, so none is left at either end.
    for (unsigned i = 1; i < subStrings.Size(); ++i)
        joinedString.Append(glue).Append(subStrings[i]);
    return joinedString;
}

// Writes one character and moves dest behind it, without a terminator. The number of bytes follows
// from the size of the value: 0x20AC falls in the three-byte range and becomes E2 82 AC. Six bytes
// are the most written, so the buffer needs room for those.
void String::EncodeUTF8(char*& dest, unsigned unicodeChar)
{
    if (unicodeChar < 0x80)
        *dest++ = (char)unicodeChar;
    else if (unicodeChar < 0x800)
    {
        dest[0] = (char)(0xc0 | ((unicodeChar >> 6) & 0x1f));
        dest[1] = (char)(0x80 | (unicodeChar & 0x3f));
        dest += 2;
    }
    else if (unicodeChar < 0x10000)
    {
        dest[0] = (char)(0xe0 | ((unicodeChar >> 12) & 0xf));
        dest[1] = (char)(0x80 | ((unicodeChar >> 6) & 0x3f));
        dest[2] = (char)(0x80 | (unicodeChar & 0x3f));
        dest += 3;
    }
    else if (unicodeChar < 0x200000)
    {
        dest[0] = (char)(0xf0 | ((unicodeChar >> 18) & 0x7));
        dest[1] = (char)(0x80 | ((unicodeChar >> 12) & 0x3f));
        dest[2] = (char)(0x80 | ((unicodeChar >> 6) & 0x3f));
        dest[3] = (char)(0x80 | (unicodeChar & 0x3f));
        dest += 4;
    }
    else if (unicodeChar < 0x4000000)
    {
        dest[0] = (char)(0xf8 | ((unicodeChar >> 24) & 0x3));
        dest[1] = (char)(0x80 | ((unicodeChar >> 18) & 0x3f));
        dest[2] = (char)(0x80 | ((unicodeChar >> 12) & 0x3f));
        dest[3] = (char)(0x80 | ((unicodeChar >> 6) & 0x3f));
        dest[4] = (char)(0x80 | (unicodeChar & 0x3f));
        dest += 5;
    }
    else
    {
        // The lead byte carries bit 30 alone and the five bytes after it six bits each, so values
        // up to 0x7fffffff come back unchanged from DecodeUTF8.
        dest[0] = (char)(0xfc | ((unicodeChar >> 30) & 0x1));
        dest[1] = (char)(0x80 | ((unicodeChar >> 24) & 0x3f));
        dest[2] = (char)(0x80 | ((unicodeChar >> 18) & 0x3f));
        dest[3] = (char)(0x80 | ((unicodeChar >> 12) & 0x3f));
        dest[4] = (char)(0x80 | ((unicodeChar >> 6) & 0x3f));
        dest[5] = (char)(0x80 | (unicodeChar & 0x3f));
        dest += 6;
    }
}

// Reads one character and moves src behind what it used. The text must be zero-terminated, because
// the terminator is what stops a sequence cut short at the end. Decoding at the terminator returns
// 0 and steps past it, so callers test for the end first.
unsigned String::DecodeUTF8(const char*& src)
{
    if (!src)
        return 0;

    unsigned char lead = (unsigned char)*src++;

    // A stray continuation byte swallows the run of continuation bytes behind it.
    if (lead >= 0x80 && lead < 0xc0)
    {
        while ((unsigned char)*src >= 0x80 && (unsigned char)*src < 0xc0)
            ++src;
        return '?';
    }
    if (lead < 0x80)
        return lead;

    // The lead byte tells how many bytes follow and holds the top bits of the value.
    unsigned continuationBytes;
    unsigned value;
    if (lead < 0xe0)
    {
        continuationBytes = 1;
        value = lead & 0x1f;
    }
    else if (lead < 0xf0)
    {
        continuationBytes = 2;
        value = lead & 0xf;
    }
    else if (lead < 0xf8)
    {
        continuationBytes = 3;
        value = lead & 0x7;
    }
    else if (lead < 0xfc)
    {
        continuationBytes = 4;
        value = lead & 0x3;
    }
    else
    {
        continuationBytes = 5;
        value = lead & 0x1;
    }

    // A byte that does not continue the sequence (the terminator included) is left for the next decode.
    for (unsigned i = 0; i < continuationBytes; ++i)
    {
        unsigned char next = (unsigned char)*src;
        // For E2 82 followed by 'A' the result is '?', and src stays at the 'A', which is then
        // decoded as itself.
        if (next < 0x80 || next >= 0xc0)
            return '?';
        ++src;
        // Each byte adds six low bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3f);
    }
    return value;
}

WString::WString() : length_(0), buffer_(nullptr)
{
}

WString::WString(const String& str) : length_(0), buffer_(nullptr)
{
    // LengthUTF8 and NextUTF8Char both step with DecodeUTF8, so the loop yields exactly as many
    // characters as were counted.
    Resize(str.LengthUTF8());
    unsigned byteOffset = 0;
    for (unsigned i = 0; i < length_; ++i)
        buffer_[i] = (wchar_t)str.NextUTF8Char(byteOffset);
}

WString::WString(const WString& str) : length_(0), buffer_(nullptr)
{
    *this = str;
}

WString& WString::operator=(const WString& rhs)
{
    if (&rhs != this)
    {
        Resize(rhs.length_);
        for (unsigned i = 0; i < length_; ++i)
            buffer_[i] = rhs.buffer_[i];
    }
    return *this;
}

WString::~WString()
{
    delete[] buffer_;
}

void WString::Resize(unsigned newLength)
{
    // An empty wide string owns no buffer at all; CString stands in an empty literal for it.
    if (!newLength)
    {
        delete[] buffer_;
        buffer_ = nullptr;
        length_ = 0;
        return;
    }
    // Allocated at the exact size on each call, and before the old buffer is freed, so a failed
    // allocation leaves the string as it was.
    wchar_t* newBuffer = new wchar_t[CheckedLength((uint64_t)newLength + 1)];
    if (buffer_)
    {
        // Keeps the common part; characters added beyond it are not initialised.
        unsigned copyLength = length_ < newLength ? length_ : newLength;
        memcpy(newBuffer, buffer_, copyLength * sizeof(wchar_t));
    }
    delete[] buffer_;
    newBuffer[newLength] = 0;
    buffer_ = newBuffer;
    length_ = newLength;
}

const wchar_t* WString::CString() const
{
    return buffer_ ? buffer_ : L"";
}

}
