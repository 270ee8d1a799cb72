/*
 * Turns space-separated text into vectors, rectangles, colours, rotations and matrices. A parser
 * first checks the element count, then a NumberReader walks the text from left to right and fills
 * the components in that order. The two steps split differently: counting goes by the space
 * character alone, while strtod and strtol skip any leading white space and stop at the first
 * character that does not fit.
 */
#include "Rudi3R/Core/ValueParsers.h"

#include "Rudi3R/Container/CLocale.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace Rudi3R
{

namespace
{

// Reads numbers one after another, each from where the previous one stopped.
class NumberReader
{
public:
    // Keeps the pointer without copying, so the text must be non-null and outlive the reader;
    // callers pass it through Text() first.
    explicit NumberReader(const char* text) : ptr_(text) {}

    float NextFloat()
    {
        char* end;
        double value = strtod_l(ptr_, &end, CLocale());
        // When nothing converts, strtod sets end to its start, so the reader stays put and later
        // reads give 0 too: "1 x 3" reads as 1, 0, 0.
        ptr_ = end;
        // Narrowing a double outside the float range is undefined; saturate as IEEE rounding would.
        if (value > FLT_MAX)
            return HUGE_VALF;
        if (value < -FLT_MAX)
            return -HUGE_VALF;
        return (float)value;
    }
    int NextInt()
    {
        char* end;
        long value = strtol_l(ptr_, &end, 10, CLocale());
        // strtol stops at a decimal point: "1.5 2" gives 1, then 0, because the rest starts with
        // ".5".
        ptr_ = end;
        return (int)value;
    }
    void Floats(float* out, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            out[i] = NextFloat();
    }

private:
    const char* ptr_;
};

const char* Text(const char* source) { return source ? source : ""; }

// A value of N floats built from its float array; tooFew when the text has fewer than N elements.
template <class T, unsigned N> T ReadFloats(const char* source, const T& tooFew)
{
    // Checked before reading, so a text that is too short gives tooFew as a whole and no
    // half-filled value. T needs a constructor that takes an array of N floats.
    if (CountElements(source) < N)
        return tooFew;
    float v[N];
    NumberReader(Text(source)).Floats(v, N);
    return T(v);
}

}

unsigned CountElements(const char* text)
{
    unsigned count = 0;
    bool inElement = false;
    // Counts the starts of elements, so repeated or outer spaces do not matter: " 1  2 " gives 2.
    for (const char* ptr = Text(text); *ptr; ++ptr)
    {
        if (*ptr == ' ')
            inElement = false;
        else if (!inElement)
        {
            inElement = true;
            ++count;
        }
    }
    return count;
}

Vector2 ToVector2(const char* source)
{
    return ReadFloats<Vector2, 2>(source, Vector2::ZERO);
}

Vector3 ToVector3(const char* source)
{
    return ReadFloats<Vector3, 3>(source, Vector3::ZERO);
}

Vector4 ToVector4(const char* source, bool allowMissingCoords)
{
    unsigned count = CountElements(source);
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!allowMissingCoords)
    {
        if (count < 4)
            return Vector4::ZERO;
        // Surplus elements are dropped. With allowMissingCoords the real count is kept instead,
        // and "1 2" gives (1, 2, 0, 0).
        count = 4;
    }
    NumberReader(Text(source)).Floats(v, count < 4 ? count : 4);
    return Vector4(v);
}

IntVector2 ToIntVector2(const char* source)
{
    if (CountElements(source) < 2)
        return IntVector2::ZERO;
    NumberReader reader(Text(source));
    // Each number gets its own statement because C++ does not fix the order in which function
    // arguments are evaluated; reading inside the constructor call could swap x and y.
    int x = reader.NextInt();
    int y = reader.NextInt();
    return IntVector2(x, y);
}

IntRect ToIntRect(const char* source)
{
    if (CountElements(source) < 4)
        return IntRect::ZERO;
    NumberReader reader(Text(source));
    int left = reader.NextInt();
    int top = reader.NextInt();
    int right = reader.NextInt();
    int bottom = reader.NextInt();
    return IntRect(left, top, right, bottom);
}

Rect ToRect(const char* source)
{
    if (CountElements(source) < 4)
        return Rect::ZERO;
    float v[4];
    NumberReader(Text(source)).Floats(v, 4);
    return Rect(v[0], v[1], v[2], v[3]);
}

Color ToColor(const char* source)
{
    unsigned count = CountElements(source);
    if (count < 3)
        return Color::WHITE;
    // Alpha starts at 1 and is overwritten from four elements on, so "1 0 0" is opaque.
    float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    NumberReader(Text(source)).Floats(v, count >= 4 ? 4 : 3);
    return Color(v);
}

Quaternion ToQuaternion(const char* source)
{
    unsigned count = CountElements(source);
    if (count < 3)
        return Quaternion::IDENTITY;
    NumberReader reader(Text(source));
    // The count alone picks the meaning: "0 90 0" is three angles, "1 0 0 0" is the four
    // components starting with w.
    if (count == 3)
    {
        float v[3];
        reader.Floats(v, 3);
        return Quaternion(v[0], v[1], v[2]);
    }
    float v[4];
    reader.Floats(v, 4);
    return Quaternion(v);
}

Matrix3 ToMatrix3(const char* source)
{
    // Too few elements give the zero matrix here, not the identity that ToQuaternion falls back
    // to.
    return ReadFloats<Matrix3, 9>(source, Matrix3::ZERO);
}

Matrix3x4 ToMatrix3x4(const char* source)
{
    return ReadFloats<Matrix3x4, 12>(source, Matrix3x4::ZERO);
}

Matrix4 ToMatrix4(const char* source)
{
    return ReadFloats<Matrix4, 16>(source, Matrix4::ZERO);
}

Vector2 ToVector2(const String& source) { return ToVector2(source.CString()); }
Vector3 ToVector3(const String& source) { return ToVector3(source.CString()); }
Vector4 ToVector4(const String& source, bool allowMissingCoords) { return ToVector4(source.CString(), allowMissingCoords); }
IntVector2 ToIntVector2(const String& source) { return ToIntVector2(source.CString()); }
IntRect ToIntRect(const String& source) { return ToIntRect(source.CString()); }
Rect ToRect(const String& source) { return ToRect(source.CString()); }
Color ToColor(const String& source) { return ToColor(source.CString()); }
Quaternion ToQuaternion(const String& source) { return ToQuaternion(source.CString()); }
Matrix3 ToMatrix3(const String& source) { return ToMatrix3(source.CString()); }
Matrix3x4 ToMatrix3x4(const String& source) { return ToMatrix3x4(source.CString()); }
Matrix4 ToMatrix4(const String& source) { return ToMatrix4(source.CString()); }

}
