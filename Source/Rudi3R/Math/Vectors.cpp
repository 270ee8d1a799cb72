// Named constants and text forms of the vectors, colours and rectangles; colour models.
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/MathText.h"
#include "Rudi3R/Math/Rect.h"

namespace Rudi3R
{

// The ZERO vectors rely on their default constructors setting the components to 0.
const Vector2 Vector2::ZERO;
const Vector2 Vector2::LEFT(-1.0f, 0.0f);
const Vector2 Vector2::RIGHT(1.0f, 0.0f);
const Vector2 Vector2::UP(0.0f, 1.0f);
const Vector2 Vector2::DOWN(0.0f, -1.0f);
const Vector2 Vector2::ONE(1.0f, 1.0f);
const IntVector2 IntVector2::ZERO;
const Vector3 Vector3::ZERO;
const Vector3 Vector3::LEFT(-1.0f, 0.0f, 0.0f);
const Vector3 Vector3::RIGHT(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::UP(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::DOWN(0.0f, -1.0f, 0.0f);
const Vector3 Vector3::FORWARD(0.0f, 0.0f, 1.0f);
const Vector3 Vector3::BACK(0.0f, 0.0f, -1.0f);
const Vector3 Vector3::ONE(1.0f, 1.0f, 1.0f);
const Vector4 Vector4::ZERO;
const Vector4 Vector4::ONE(1.0f, 1.0f, 1.0f, 1.0f);
const Color Color::WHITE;
const Color Color::GRAY(0.5f, 0.5f, 0.5f);
const Color Color::BLACK(0.0f, 0.0f, 0.0f);
const Color Color::RED(1.0f, 0.0f, 0.0f);
const Color Color::GREEN(0.0f, 1.0f, 0.0f);
const Color Color::BLUE(0.0f, 0.0f, 1.0f);
const Color Color::CYAN(0.0f, 1.0f, 1.0f);
const Color Color::MAGENTA(1.0f, 0.0f, 1.0f);
const Color Color::YELLOW(1.0f, 1.0f, 0.0f);
const Color Color::TRANSPARENT(0.0f, 0.0f, 0.0f, 0.0f);
const Rect Rect::FULL(-1.0f, -1.0f, 1.0f, 1.0f);
const Rect Rect::POSITIVE(0.0f, 0.0f, 1.0f, 1.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const IntRect IntRect::ZERO;

String Vector2::ToString() const { return FloatsToString(Data(), 2); }
String IntVector2::ToString() const { return IntsToString(Data(), 2); }
String Vector3::ToString() const { return FloatsToString(Data(), 3); }
String Vector4::ToString() const { return FloatsToString(Data(), 4); }
String Color::ToString() const { return FloatsToString(Data(), 4); }
String IntRect::ToString() const { return IntsToString(Data(), 4); }

String Rect::ToString() const
{
    // The corners are two separate vectors, so they are copied into one array: minimum x and y
    // first, then maximum x and y.
    float values[4] = {min_.x_, min_.y_, max_.x_, max_.y_};
    return FloatsToString(values, 4);
}

// Shrinks this rectangle to its overlap with the other. Each side moves inward or stays, so 0 to
// 10 clipped by 5 to 20 becomes 5 to 10.
void Rect::Clip(const Rect& rect)
{
    if (rect.min_.x_ > min_.x_)
        min_.x_ = rect.min_.x_;
    if (rect.max_.x_ < max_.x_)
        max_.x_ = rect.max_.x_;
    if (rect.min_.y_ > min_.y_)
        min_.y_ = rect.min_.y_;
    if (rect.max_.y_ < max_.y_)
        max_.y_ = rect.max_.y_;
    // Without overlap the sides have crossed: 0 to 1 clipped by 2 to 3 leaves minimum 2 above
    // maximum 1. Rectangles that merely touch keep a zero-width result, because the test is
    // strict.
    if (min_.x_ > max_.x_ || min_.y_ > max_.y_)
        Clear();
}

float Color::MaxRGB() const
{
    float max;
    float min;
    // Unclipped, so a channel of 1.5 is reported as 1.5.
    Bounds(&min, &max, false);
    return max;
}

float Color::MinRGB() const
{
    float max;
    float min;
    Bounds(&min, &max, false);
    return min;
}

// Finds the smallest and largest of r_, g_ and b_ with at most three comparisons; alpha takes no
// part. For (0.2, 0.6, 0.4) r_ is not above g_ and b_ is not above g_, so the maximum is 0.6 and
// the minimum 0.2.
void Color::Bounds(float* min, float* max, bool clipped) const
{
    if (r_ > g_)
    {
        if (g_ > b_)
        {
            *max = r_;
            *min = b_;
        }
        else
        {
            *max = r_ > b_ ? r_ : b_;
            *min = g_;
        }
    }
    else
    {
        if (b_ > g_)
        {
            *max = b_;
            *min = r_;
        }
        else
        {
            *max = g_;
            *min = r_ < b_ ? r_ : b_;
        }
    }
    // Clamps the two results and leaves the channels alone: bounds of -0.2 and 1.5 become 0 and 1.
    if (clipped)
    {
        *max = *max > 1.0f ? 1.0f : (*max < 0.0f ? 0.0f : *max);
        *min = *min > 1.0f ? 1.0f : (*min < 0.0f ? 0.0f : *min);
    }
}

// Differs from Range in using clipped bounds, so the result stays within 0 to 1 even for
// overbright colours.
float Color::Chroma() const
{
    float min, max;
    Bounds(&min, &max, true);
    return max - min;
}

float Color::Range() const
{
    float min, max;
    Bounds(&min, &max, false);
    return max - min;
}

float Color::Lightness() const
{
    float min, max;
    Bounds(&min, &max, true);
    return (max + min) * 0.5f;
}

float Color::Hue() const
{
    float min, max;
    Bounds(&min, &max, true);
    return Hue(min, max);
}

float Color::SaturationHSV() const
{
    float min, max;
    Bounds(&min, &max, true);
    return SaturationHSV(min, max);
}

float Color::SaturationHSL() const
{
    float min, max;
    Bounds(&min, &max, true);
    return SaturationHSL(min, max);
}

// Takes the bounds once and shares them among the three components; the last term is the same
// formula as Lightness.
Vector3 Color::ToHSL() const
{
    float min, max;
    Bounds(&min, &max, true);
    return Vector3(Hue(min, max), SaturationHSL(min, max), (max + min) * 0.5f);
}

Vector3 Color::ToHSV() const
{
    float min, max;
    Bounds(&min, &max, true);
    return Vector3(Hue(min, max), SaturationHSV(min, max), max);
}

// Turns lightness and saturation into chroma c and a base m that is added to each channel. Chroma
// peaks at l = 0.5 and falls to 0 at black and white: l = 0.75 with s = 1 gives c = 0.5 and m =
// 0.5, so channels run from 0.5 to 1.
void Color::FromHSL(float h, float s, float l, float a)
{
    float c;
    if (l < 0.5f)
        c = (1.0f + (2.0f * l - 1.0f)) * s;
    else
        c = (1.0f - (2.0f * l - 1.0f)) * s;
    float m = l - 0.5f * c;
    FromHCM(h, c, m);
    a_ = a;
}

// v is the largest channel and v - c the smallest: v = 0.8 with s = 0.5 gives c = 0.4 and m = 0.4.
void Color::FromHSV(float h, float s, float v, float a)
{
    float c = v * s;
    float m = v - c;
    FromHCM(h, c, m);
    // Set here because FromHCM writes the colour channels and leaves alpha as it was.
    a_ = a;
}

void Color::Clip(bool clipAlpha)
{
    r_ = Clamp(r_, 0.0f, 1.0f);
    g_ = Clamp(g_, 0.0f, 1.0f);
    b_ = Clamp(b_, 0.0f, 1.0f);
    if (clipAlpha)
        a_ = Clamp(a_, 0.0f, 1.0f);
}

void Color::Invert(bool invertAlpha)
{
    r_ = 1.0f - r_;
    g_ = 1.0f - g_;
    b_ = 1.0f - b_;
    if (invertAlpha)
        a_ = 1.0f - a_;
}

Color Color::Lerp(const Color& rhs, float t) const
{
    float invT = 1.0f - t;
    return Color(r_ * invT + rhs.r_ * t, g_ * invT + rhs.g_ * t, b_ * invT + rhs.b_ * t, a_ * invT + rhs.a_ * t);
}

namespace
{
// Truncation toward zero, then 0 ... 255; NaN and anything not above 0 give 0. The float is range-checked before
// the conversion, which is undefined for values outside int.
unsigned ChannelByte(float value)
{
    float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    // The fraction is dropped, not rounded: 0.5 scales to 127.5 and becomes 127.
    return (unsigned)(int)scaled;
}
}

// Red goes in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
unsigned Color::ToUInt() const
{
    return ChannelByte(r_) | (ChannelByte(g_) << 8) | (ChannelByte(b_) << 16) | (ChannelByte(a_) << 24);
}

// Hue as a fraction of a full turn: red at 0, green at 1/3, blue at 2/3. The largest channel picks
// the sector and the difference of the other two shifts within it. Yellow (1, 1, 0) takes the
// green branch and gives (2 + 0 - 1) / 6 = 1/6.
float Color::Hue(float min, float max) const
{
    float chroma = max - min;
    // Greys have no hue; returning 0 also avoids dividing by a zero chroma.
    if (chroma <= M_EPSILON)
        return 0.0f;
    if (Rudi3R::Equals(g_, max))
        return (2.0f * chroma + b_ - r_) / (6.0f * chroma);
    if (Rudi3R::Equals(b_, max))
        return (4.0f * chroma - g_ + r_) / (6.0f * chroma);
    // Red is largest here, and more blue than green makes this negative: (1, 0, 0.5) gives about
    // -0.083, which wraps to 0.917.
    float h = (g_ - b_) / (6.0f * chroma);
    if (h < 0.0f)
        return h + 1.0f;
    if (h >= 1.0f)
        return h - 1.0f;
    return h;
}

float Color::SaturationHSV(float min, float max) const
{
    // Black would divide by zero, so its saturation is taken as 0.
    if (max <= M_EPSILON)
        return 0.0f;
    return 1.0f - min / max;
}

float Color::SaturationHSL(float min, float max) const
{
    // Guards both divisions below, whose divisors approach 0 at black and at white. In between,
    // (0.8, 0.4, 0.4) has the sum 1.2 and gives 0.4 / 0.8 = 0.5.
    if (max <= M_EPSILON || min >= 1.0f - M_EPSILON)
        return 0.0f;
    float l2 = max + min;
    if (l2 <= 1.0f)
        return (max - min) / l2;
    return (max - min) / (2.0f - l2);
}

void Color::FromHCM(float h, float c, float m)
{
    // Wraps the hue into one turn: 1.25 becomes 0.25 and -0.25 becomes 0.75. A tiny negative hue
    // can round to exactly 1; the last branch below then yields red, the same as hue 0.
    if (h < 0.0f || h >= 1.0f)
        h -= floorf(h);
    float hs = h * 6.0f;
    // The middle channel rises and falls linearly across each pair of sectors: at hs = 0.5 it is
    // half of c, at hs = 1 all of it.
    float x = c * (1.0f - Rudi3R::Abs(fmodf(hs, 2.0f) - 1.0f));
    if (hs < 1.0f)
    {
        r_ = c;
        g_ = x;
        b_ = 0.0f;
    }
    else if (hs < 2.0f)
    {
        r_ = x;
        g_ = c;
        b_ = 0.0f;
    }
    else if (hs < 3.0f)
    {
        r_ = 0.0f;
        g_ = c;
        b_ = x;
    }
    else if (hs < 4.0f)
    {
        r_ = 0.0f;
        g_ = x;
        b_ = c;
    }
    else if (hs < 5.0f)
    {
        r_ = x;
        g_ = 0.0f;
        b_ = c;
    }
    else
    {
        r_ = c;
        g_ = 0.0f;
        b_ = x;
    }
    // Lifts the three channels by the same amount, so the smallest ends at m and the largest at m
    // + c.
    r_ += m;
    g_ += m;
    b_ += m;
}

}
