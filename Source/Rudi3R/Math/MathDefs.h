#pragma once

// <cmath> defines M_PI as a macro; the engine's own float constant of that name replaces it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#undef M_PI

namespace Rudi3R
{

static const float M_PI = 3.14159265358979323846264338327950288f;
static const float M_HALF_PI = M_PI * 0.5f;
static const int M_MIN_INT = std::numeric_limits<int>::min();
static const int M_MAX_INT = std::numeric_limits<int>::max();
static const unsigned M_MIN_UNSIGNED = 0x00000000;
static const unsigned M_MAX_UNSIGNED = 0xffffffff;

/// Result of every containment test of the math library.
enum Intersection
{
    OUTSIDE = 0,
    INTERSECTS = 1,
    INSIDE = 2
};

static const float M_EPSILON = 0.000001f;
static const float M_LARGE_EPSILON = 0.00005f;
static const float M_LARGE_VALUE = 100000000.0f;
static const float M_INFINITY = std::numeric_limits<float>::infinity();
static const float M_DEGTORAD = M_PI / 180.0f;
static const float M_DEGTORAD_2 = M_PI / 360.0f;
static const float M_RADTODEG = 1.0f / M_DEGTORAD;

/// True when the two differ by at most the single-precision machine epsilon (an absolute tolerance).
template <class T> inline bool Equals(T lhs, T rhs)
{
    return lhs + std::numeric_limits<T>::epsilon() >= rhs && lhs - std::numeric_limits<T>::epsilon() <= rhs;
}

/// lhs * (1 - t) + rhs * t; the product rhs * t in single precision, the rest in double.
inline float Lerp(float lhs, float rhs, float t)
{
    return (float)(lhs * (1.0 - t) + (double)(rhs * t));
}
template <class T, class U> inline T Lerp(T lhs, T rhs, U t)
{
    return lhs * (1.0 - t) + rhs * t;
}

template <class T> inline T Min(T lhs, T rhs) { return lhs < rhs ? lhs : rhs; }
template <class T> inline T Max(T lhs, T rhs) { return lhs > rhs ? lhs : rhs; }
template <class T> inline T Abs(T value) { return value >= 0 ? value : -value; }
template <class T> inline T Sign(T value) { return value > 0 ? T(1) : (value < 0 ? T(-1) : T(0)); }

/// NaN test on the bits: every exponent bit set and a non-zero mantissa.
inline bool IsNaN(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0;
}

template <class T> inline T Clamp(T value, T min, T max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

/// Toward zero into an int without undefined behaviour: NaN gives 0, values beyond the range saturate.
inline int TruncateToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return (-2147483647 - 1);
    return (int)value;
}

/// Toward zero into 64 bits (saturating, NaN 0), then the low 32 bits: -1 gives 4294967295.
inline unsigned TruncateToUInt(double value)
{
    if (!(value == value))
        return 0;
    int64_t wide;
    if (value >= 9223372036854775807.0)
        wide = INT64_MAX;
    else if (value <= -9223372036854775808.0)
        wide = INT64_MIN;
    else
        wide = (int64_t)value;
    return (unsigned)(uint64_t)wide;
}

/// Smooth Hermite step of t between lhs and rhs: 0 below, 1 above.
inline float SmoothStep(float lhs, float rhs, float t)
{
    float x = (t - lhs) / (rhs - lhs);
    if (x < 0.0f)
        return 0.0f;
    if (x > 1.0f)
        return 1.0f;
    return (float)(x * x * (3.0 - 2.0 * x));
}

/// Trigonometry on angles in degrees.
template <class T> inline T Sin(T angle) { return std::sin(angle * M_DEGTORAD); }
template <class T> inline T Cos(T angle) { return std::cos(angle * M_DEGTORAD); }
template <class T> inline T Tan(T angle) { return std::tan(angle * M_DEGTORAD); }
inline void SinCos(float angle, float& sin, float& cos)
{
    float radians = angle * M_DEGTORAD;
    sin = sinf(radians);
    cos = cosf(radians);
}
template <class T> inline T Asin(T x) { return M_RADTODEG * std::asin(Clamp(x, T(-1.0), T(1.0))); }
template <class T> inline T Acos(T x) { return M_RADTODEG * std::acos(Clamp(x, T(-1.0), T(1.0))); }
template <class T> inline T Atan(T x) { return M_RADTODEG * std::atan(x); }
template <class T> inline T Atan2(T y, T x) { return M_RADTODEG * std::atan2(y, x); }

/// True for powers of two, and for 0.
inline bool IsPowerOfTwo(unsigned value)
{
    return (value & (value - 1)) == 0;
}

/// The smallest power of two not below the value; 0 for 0 and for values above 2^31.
inline unsigned NextPowerOfTwo(unsigned value)
{
    --value;
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    return ++value;
}

inline unsigned CountSetBits(unsigned value)
{
    unsigned count = 0;
    while (value)
    {
        value &= value - 1;
        ++count;
    }
    return count;
}

/// One step of the name hash: hash * 65599 + c, modulo 2^32.
inline unsigned SDBMHash(unsigned hash, unsigned char c)
{
    return c + (hash << 6) + (hash << 16) - hash;
}

/// A float in 0 ... 0.99997 from the engine's generator.
float Random();
/// A float in 0 ... range, both ends reachable.
float Random(float range);
/// A float in min ... max, both ends reachable.
float Random(float min, float max);
/// An int in 0 ... range - 1.
int Random(int range);
/// An int in min ... max - 1.
int Random(int min, int max);
/// A normally distributed value; the second argument is the variance.
float RandomNormal(float mean, float variance);

}
