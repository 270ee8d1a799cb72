#pragma once

#include "Rudi3R/Container/Iter.h"
#include "Rudi3R/Container/StringBuffer.h"
#include "Rudi3R/Container/Swap.h"
#include "Rudi3R/Container/Vector.h"

#include <cstdarg>
#include <cstring>

namespace Rudi3R
{

class StringHash;
class WString;

/// The engine's mutable byte string holding UTF-8 text, always zero-terminated. An empty string owns no buffer
/// and points at one shared zero byte. Number texts and the formatter follow the C locale whatever the process
/// locale is.
class String
{
public:
    typedef RandomAccessIterator<char> Iterator;
    typedef RandomAccessConstIterator<char> ConstIterator;

    static constexpr unsigned NPOS = 0xffffffff;
    static constexpr unsigned MIN_CAPACITY = 8;
    static const String EMPTY;

    constexpr String() noexcept : length_(0), capacity_(0), buffer_(&endZero) {}
    /// The copy owns a buffer sized to the text (at least 8 bytes), whatever the source's capacity.
    String(const String& str) : length_(0), capacity_(0), buffer_(&endZero)
    {
        if (str.length_)
            CopyText(str.buffer_, str.length_);
    }
    String(String&& str) noexcept;
    String(const char* str);
    String(const char* str, unsigned length);
    String(const wchar_t* str);
    String(const WString& str);
    explicit String(int value);
    explicit String(short value);
    explicit String(long value);
    explicit String(long long value);
    explicit String(unsigned value);
    explicit String(unsigned short value);
    explicit String(unsigned long value);
    explicit String(unsigned long long value);
    explicit String(float value);
    explicit String(double value);
    explicit String(bool value);
    explicit String(char value);
    explicit String(char value, unsigned length);
    /// The hash's "%08X" text.
    explicit String(const StringHash& hash);
    ~String()
    {
        if (capacity_)
            FreeStringBuffer(buffer_, capacity_);
    }

    String& operator=(const String& rhs);
    String& operator=(String&& rhs) noexcept;
    String& operator=(const char* rhs);
    String& operator+=(const String& rhs);
    String& operator+=(const char* rhs);
    String& operator+=(char rhs) { return Append(rhs); }
    String& operator+=(int rhs);
    String& operator+=(short rhs);
    String& operator+=(long rhs);
    String& operator+=(long long rhs);
    String& operator+=(unsigned rhs);
    String& operator+=(unsigned short rhs);
    String& operator+=(unsigned long rhs);
    String& operator+=(unsigned long long rhs);
    String& operator+=(float rhs);
    String& operator+=(bool rhs);

    String operator+(const String& rhs) const;
    String operator+(const char* rhs) const;

    /// Equal as strcmp sees them: up to the first zero byte, compared a word at a time.
    bool operator==(const String& rhs) const
    {
        return EqualUpToZero(buffer_, rhs.buffer_, length_ < rhs.length_ ? length_ : rhs.length_);
    }
    bool operator!=(const String& rhs) const { return !(*this == rhs); }
    bool operator<(const String& rhs) const { return strcmp(buffer_, rhs.buffer_) < 0; }
    bool operator>(const String& rhs) const { return strcmp(buffer_, rhs.buffer_) > 0; }
    bool operator==(const char* rhs) const { return strcmp(buffer_, rhs ? rhs : "") == 0; }
    bool operator!=(const char* rhs) const { return !(*this == rhs); }
    bool operator<(const char* rhs) const { return strcmp(buffer_, rhs ? rhs : "") < 0; }
    bool operator>(const char* rhs) const { return strcmp(buffer_, rhs ? rhs : "") > 0; }

    char& operator[](unsigned index) { return buffer_[index]; }
    const char& operator[](unsigned index) const { return buffer_[index]; }
    char& At(unsigned index) { return buffer_[index]; }
    const char& At(unsigned index) const { return buffer_[index]; }

    /// Replaces every occurrence of a character, left to right.
    void Replace(char replaceThis, char replaceWith, bool caseSensitive = true);
    /// Replaces every occurrence of a string, left to right; the search resumes behind each replacement.
    void Replace(const String& replaceThis, const String& replaceWith, bool caseSensitive = true);
    /// Replaces a byte range; a range that does not lie inside the string changes nothing.
    void Replace(unsigned pos, unsigned length, const String& replaceWith);
    void Replace(unsigned pos, unsigned length, const char* replaceWith);
    /// Replaces a byte range by a byte run (which may lie inside this string).
    void Replace(unsigned pos, unsigned length, const char* srcStart, unsigned srcLength);
    /// Replaces an iterator range and returns an iterator to its start (End when the start is at or past the end).
    Iterator Replace(const Iterator& start, const Iterator& end, const String& replaceWith);
    String Replaced(char replaceThis, char replaceWith, bool caseSensitive = true) const;
    String Replaced(const String& replaceThis, const String& replaceWith, bool caseSensitive = true) const;

    String& Append(const String& str);
    String& Append(const char* str);
    String& Append(char c)
    {
        // Room for the byte and the terminator: no growth, no length check (the length is below capacity).
        // The fields are read once and the length written last, so the byte stores (which may alias anything)
        // force no reloads.
        unsigned length = length_;
        if (capacity_ > length + 1)
        {
            char* buffer = buffer_;
            buffer[length] = c;
            buffer[length + 1] = 0;
            length_ = length + 1;
            return *this;
        }
        return AppendGrowing(c);
    }
    String& Append(const char* str, unsigned length);
    /// The engine's printf-like formatter (letters % c d i u l x f s p; no flags or widths).
    String& AppendWithFormat(const char* formatString, ...);
    String& AppendWithFormatArgs(const char* formatString, va_list args);

    /// Inserts at a position; positions past the end append.
    void Insert(unsigned pos, const String& str);
    void Insert(unsigned pos, char c);
    Iterator Insert(const Iterator& dest, const String& str);
    Iterator Insert(const Iterator& dest, const Iterator& start, const Iterator& end);
    Iterator Insert(const Iterator& dest, char c);

    /// Erases a byte range; a range that does not lie inside the string changes nothing.
    void Erase(unsigned pos, unsigned length = 1);
    Iterator Erase(const Iterator& it);
    Iterator Erase(const Iterator& start, const Iterator& end);

    void Resize(unsigned newLength);
    void Reserve(unsigned newCapacity);
    void Compact();
    void Clear();
    void Swap(String& str);

    Iterator Begin() { return Iterator(buffer_); }
    ConstIterator Begin() const { return ConstIterator(buffer_); }
    Iterator End() { return Iterator(buffer_ + length_); }
    ConstIterator End() const { return ConstIterator(buffer_ + length_); }
    char Front() const { return buffer_[0]; }
    char Back() const { return length_ ? buffer_[length_ - 1] : buffer_[0]; }

    String Substring(unsigned pos) const;
    String Substring(unsigned pos, unsigned length) const;
    /// Without leading and trailing spaces and tabs (only those two).
    String Trimmed() const;
    String ToUpper() const;
    String ToLower() const;
    Vector<String> Split(char separator, bool keepEmptyStrings = false) const;
    void Join(const Vector<String>& subStrings, const String& glue);

    unsigned Find(const String& str, unsigned startPos = 0, bool caseSensitive = true) const;
    unsigned Find(char c, unsigned startPos = 0, bool caseSensitive = true) const;
    unsigned FindLast(const String& str, unsigned startPos = NPOS, bool caseSensitive = true) const;
    unsigned FindLast(char c, unsigned startPos = NPOS, bool caseSensitive = true) const;
    bool StartsWith(const String& str, bool caseSensitive = true) const;
    bool EndsWith(const String& str, bool caseSensitive = true) const;
    bool Contains(const String& str, bool caseSensitive = true) const { return Find(str, 0, caseSensitive) != NPOS; }
    bool Contains(char c, bool caseSensitive = true) const { return Find(c, 0, caseSensitive) != NPOS; }

    const char* CString() const { return buffer_; }
    unsigned Length() const { return length_; }
    unsigned Capacity() const { return capacity_; }
    bool Empty() const { return length_ == 0; }

    int Compare(const String& str, bool caseSensitive = true) const;
    int Compare(const char* str, bool caseSensitive = true) const;

    void SetUTF8FromLatin1(const char* str);
    void SetUTF8FromWChar(const wchar_t* str);
    unsigned LengthUTF8() const;
    unsigned ByteOffsetUTF8(unsigned index) const;
    /// Decodes the character at a byte offset and moves the offset behind it; 0 at or past the end.
    unsigned NextUTF8Char(unsigned& byteOffset) const;
    unsigned AtUTF8(unsigned index) const;
    void ReplaceUTF8(unsigned index, unsigned unicodeChar);
    String& AppendUTF8(unsigned unicodeChar);
    String SubstringUTF8(unsigned pos) const;
    String SubstringUTF8(unsigned pos, unsigned length) const;

    /// Hash-map key hash: h = h * 65599 + byte up to the first zero byte, bytes taken as signed.
    unsigned ToHash() const { return HashText(buffer_, length_); }

    static Vector<String> Split(const char* str, char separator, bool keepEmptyStrings = false);
    static String Joined(const Vector<String>& subStrings, const String& glue);
    /// Writes the code point as 1 to 6 bytes and advances the pointer.
    static void EncodeUTF8(char*& dest, unsigned unicodeChar);
    /// Reads one code point and advances the pointer; invalid input gives '?'.
    static unsigned DecodeUTF8(const char*& src);
    static int Compare(const char* lhs, const char* rhs, bool caseSensitive);
    /// h = h * 65599 + byte over the bytes before the first zero; length bounds the text and text[length] is 0.
    static unsigned HashText(const char* text, unsigned length);
    /// True when two texts are equal up to and including their first zero byte (strcmp's equality). Both can be
    /// read through index length and at least one of them holds a zero there.
    static bool EqualUpToZero(const char* lhs, const char* rhs, unsigned length);

    static char endZero;

private:
    /// Takes a buffer of max(length + 1, 8) bytes for a string that owns none and copies length bytes into it.
    void CopyText(const char* text, unsigned length);
    String& AppendGrowing(char c);
    void ReplaceRange(unsigned pos, unsigned length, const char* srcStart, unsigned srcLength);
    bool Aliases(const char* ptr) const { return capacity_ && ptr >= buffer_ && ptr < buffer_ + capacity_; }

    unsigned length_;
    unsigned capacity_;
    char* buffer_;
};

String operator+(const char* lhs, const String& rhs);
String operator+(const wchar_t* lhs, const String& rhs);

/// A string that owns exactly the buffer its copy would take (none when empty, else its length plus the terminator,
/// at least MIN_CAPACITY bytes) is carried over by its bytes when a Vector reallocates; any other is copied, which
/// sizes its buffer to the text.
template <> struct ElementRelocation<String>
{
    static constexpr bool MAY_TAKE_BYTES = true;
    static bool TakesBytes(const String& value)
    {
        unsigned length = value.Length();
        unsigned copied = !length ? 0 : length + 1 < String::MIN_CAPACITY ? String::MIN_CAPACITY : length + 1;
        return value.Capacity() == copied;
    }
};


/// 32-bit wide-character companion of String, for platform wide text.
class WString
{
public:
    WString();
    WString(const String& str);
    WString(const WString& str);
    WString& operator=(const WString& rhs);
    ~WString();

    wchar_t& operator[](unsigned index) { return buffer_[index]; }
    const wchar_t& operator[](unsigned index) const { return buffer_[index]; }

    void Resize(unsigned newLength);
    bool Empty() const { return length_ == 0; }
    unsigned Length() const { return length_; }
    const wchar_t* CString() const;

private:
    unsigned length_;
    wchar_t* buffer_;
};

typedef Vector<String> StringVector;

}
