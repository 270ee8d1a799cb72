#pragma once

#include "Rudi3R/Math/Vector4.h"

namespace Rudi3R
{

/// RGBA colour of floats, nominally 0 to 1 (not clamped when stored); opaque white by default.
class Color
{
public:
    Color() noexcept : r_(1.0f), g_(1.0f), b_(1.0f), a_(1.0f) {}
    Color(float r, float g, float b) noexcept : r_(r), g_(g), b_(b), a_(1.0f) {}
    Color(float r, float g, float b, float a) noexcept : r_(r), g_(g), b_(b), a_(a) {}
    Color(const Color& color, float a) noexcept : r_(color.r_), g_(color.g_), b_(color.b_), a_(a) {}
    explicit Color(const float* data) noexcept : r_(data[0]), g_(data[1]), b_(data[2]), a_(data[3]) {}

    bool operator==(const Color& rhs) const { return r_ == rhs.r_ && g_ == rhs.g_ && b_ == rhs.b_ && a_ == rhs.a_; }
    bool operator!=(const Color& rhs) const { return !(*this == rhs); }
    Color operator*(float rhs) const { return Color(r_ * rhs, g_ * rhs, b_ * rhs, a_ * rhs); }
    Color operator+(const Color& rhs) const { return Color(r_ + rhs.r_, g_ + rhs.g_, b_ + rhs.b_, a_ + rhs.a_); }
    Color& operator+=(const Color& rhs) { return *this = *this + rhs; }

    bool Equals(const Color& rhs) const
    {
        return Rudi3R::Equals(r_, rhs.r_) && Rudi3R::Equals(g_, rhs.g_) && Rudi3R::Equals(b_, rhs.b_) &&
            Rudi3R::Equals(a_, rhs.a_);
    }
    Vector3 ToVector3() const { return Vector3(r_, g_, b_); }
    Vector4 ToVector4() const { return Vector4(r_, g_, b_, a_); }
    float SumRGB() const { return r_ + g_ + b_; }
    float Average() const { return (r_ + g_ + b_) / 3.0f; }
    float Luma() const { return r_ * 0.299f + g_ * 0.587f + b_ * 0.114f; }
    Color Abs() const { return Color(Rudi3R::Abs(r_), Rudi3R::Abs(g_), Rudi3R::Abs(b_), Rudi3R::Abs(a_)); }
    float MaxRGB() const;
    float MinRGB() const;
    /// The HSV value: MaxRGB.
    float Value() const { return MaxRGB(); }
    /// Smallest and largest of r, g, b; clamped to 0 ... 1 when clipped.
    void Bounds(float* min, float* max, bool clipped = false) const;
    float Chroma() const;
    float Range() const;
    float Lightness() const;
    float Hue() const;
    float SaturationHSV() const;
    float SaturationHSL() const;
    /// (hue, HSL saturation, lightness).
    Vector3 ToHSL() const;
    /// (hue, HSV saturation, value of the clipped bounds).
    Vector3 ToHSV() const;
    void FromHSL(float h, float s, float l, float a = 1.0f);
    void FromHSV(float h, float s, float v, float a = 1.0f);
    void Clip(bool clipAlpha = false);
    void Invert(bool invertAlpha = false);
    Color Lerp(const Color& rhs, float t) const;
    /// Each channel times 255, truncated, clamped to 0 ... 255 (NaN gives 0); r in the low byte, a in the high.
    unsigned ToUInt() const;
    const float* Data() const { return &r_; }
    /// "%g %g %g %g".
    String ToString() const;

    // Building blocks of the one-argument forms, on given bounds.
    float Hue(float min, float max) const;
    float SaturationHSV(float min, float max) const;
    float SaturationHSL(float min, float max) const;
    void FromHCM(float h, float c, float m);

    float r_;
    float g_;
    float b_;
    float a_;

    static const Color WHITE;
    static const Color GRAY;
    static const Color BLACK;
    static const Color RED;
    static const Color GREEN;
    static const Color BLUE;
    static const Color CYAN;
    static const Color MAGENTA;
    static const Color YELLOW;
    static const Color TRANSPARENT;
};

}
