#pragma once

namespace Rudi3R
{

class String;

/// 32-bit case-insensitive name hash: ASCII letters folded to lower case, then h = h * 65599 + byte.
class StringHash
{
public:
    StringHash() noexcept : value_(0) {}
    StringHash(const StringHash& rhs) noexcept = default;
    explicit StringHash(unsigned value) noexcept : value_(value) {}
    StringHash(const char* str) noexcept : value_(Calculate(str)) {}
    StringHash(const String& str) noexcept;

    StringHash& operator=(const StringHash& rhs) noexcept = default;
    StringHash operator+(const StringHash& rhs) const { return StringHash(value_ + rhs.value_); }
    StringHash& operator+=(const StringHash& rhs)
    {
        value_ += rhs.value_;
        return *this;
    }
    bool operator==(const StringHash& rhs) const { return value_ == rhs.value_; }
    bool operator!=(const StringHash& rhs) const { return value_ != rhs.value_; }
    bool operator<(const StringHash& rhs) const { return value_ < rhs.value_; }
    bool operator>(const StringHash& rhs) const { return value_ > rhs.value_; }
    explicit operator bool() const { return value_ != 0; }

    unsigned Value() const { return value_; }
    /// Eight upper-case hexadecimal digits.
    String ToString() const;
    unsigned ToHash() const { return value_; }

    /// Hash of a zero-terminated text; 0 for null.
    static unsigned Calculate(const char* str, unsigned hash = 0);
    /// Hash of the first length bytes of a text, or of the bytes before a zero among them.
    static unsigned Calculate(const char* str, unsigned length, unsigned hash);

    static const StringHash ZERO;

private:
    unsigned value_;
};

}
