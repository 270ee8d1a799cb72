#pragma once

#include <cstddef>
#include <type_traits>

namespace Rudi3R
{

/// Hash of a pointer key: the address divided by the size of the pointed-to type. Pointers hash and compare by
/// address, never by what they point to.
template <class T> inline unsigned MakeHash(T* value)
{
    return (unsigned)((size_t)value / sizeof(T));
}
inline unsigned MakeHash(void* value) { return (unsigned)(size_t)value; }
inline unsigned MakeHash(const void* value) { return (unsigned)(size_t)value; }

/// Hash of a class key: its own ToHash().
template <class T> inline typename std::enable_if<std::is_class<T>::value, unsigned>::type MakeHash(const T& value)
{
    return value.ToHash();
}

/// Hash of an enumeration key: its value.
template <class T> inline typename std::enable_if<std::is_enum<T>::value, unsigned>::type MakeHash(const T& value)
{
    return (unsigned)value;
}

/// Integer keys up to 32 bits hash to their value; 64-bit keys fold their high half onto the low one.
inline unsigned MakeHash(const int& value) { return (unsigned)value; }
inline unsigned MakeHash(const unsigned& value) { return value; }
inline unsigned MakeHash(const short& value) { return (unsigned)value; }
inline unsigned MakeHash(const unsigned short& value) { return value; }
inline unsigned MakeHash(const char& value) { return (unsigned)value; }
inline unsigned MakeHash(const signed char& value) { return (unsigned)value; }
inline unsigned MakeHash(const unsigned char& value) { return value; }
inline unsigned MakeHash(const bool& value) { return value ? 1u : 0u; }
inline unsigned MakeHash(const long long& value)
{
    unsigned long long bits = (unsigned long long)value;
    return (unsigned)((bits >> 32) | (bits & 0xffffffffu));
}
inline unsigned MakeHash(const unsigned long long& value) { return (unsigned)((value >> 32) | (value & 0xffffffffu)); }
inline unsigned MakeHash(const long& value) { return MakeHash((const long long&)(long long)value); }
inline unsigned MakeHash(const unsigned long& value)
{
    unsigned long long bits = value;
    return (unsigned)((bits >> 32) | (bits & 0xffffffffu));
}

}
