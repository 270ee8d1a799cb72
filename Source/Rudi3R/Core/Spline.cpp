// Splines: Bezier, Catmull-Rom and linear interpolation of variant knots.
#include "Rudi3R/Core/Spline.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/StringUtils.h"

#include <cmath>

namespace Rudi3R
{

namespace
{

// The types Lerp can blend. BezierInterpolation asks this first, so other types give an empty
// result before any blending.
bool Interpolatable(VariantType type)
{
    switch (type)
    {
    case VAR_FLOAT:
    case VAR_DOUBLE:
    case VAR_VECTOR2:
    case VAR_VECTOR3:
    case VAR_VECTOR4:
    case VAR_COLOR: return true;
    default: return false;
    }
}

/// The two-knot step, by the type of a: b is read as that type (another type reads as 0, the zero vector or, for
/// colours, white).
Variant Lerp(const Variant& a, const Variant& b, float f)
{
    switch (a.GetType())
    {
    case VAR_FLOAT:
    {
        // 1 - f and the product with a in double, b * f in float, the sum in double.
        double sum = (double)a.GetFloat() * (1.0 - (double)f) + (double)(b.GetFloat() * f);
        return Variant((float)sum);
    }
    case VAR_DOUBLE: return Variant(a.GetDouble() * (1.0 - (double)f) + b.GetDouble() * (double)f);
    case VAR_VECTOR2: return Variant(a.GetVector2().Lerp(b.GetVector2(), f));
    case VAR_VECTOR3: return Variant(a.GetVector3().Lerp(b.GetVector3(), f));
    case VAR_VECTOR4: return Variant(a.GetVector4().Lerp(b.GetVector4(), f));
    case VAR_COLOR: return Variant(a.GetColor().Lerp(b.GetColor(), f));
    default: return Variant::EMPTY;
    }
}

// The curve runs from p1 at f = 0 to p2 at f = 1; p0 and p3 only shape its slope. Knots 0, 1, 3, 4
// at f = 0.5 give (2 + 1.5 + 0.75 - 0.25) * 0.5 = 2. f2 and f3 must be the square and cube of f.
template <class T> T CatmullRom(const T& p0, const T& p1, const T& p2, const T& p3, float f, float f2, float f3)
{
    return (p1 * 2.0f + (p2 - p0) * f + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * f2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * f3) * 0.5f;
}

// Runs the float formula on each of the four components separately.
Color CatmullRomColor(const Color& p0, const Color& p1, const Color& p2, const Color& p3, float f, float f2, float f3)
{
    float out[4];
    for (unsigned i = 0; i < 4; ++i)
        out[i] = CatmullRom(p0.Data()[i], p1.Data()[i], p2.Data()[i], p3.Data()[i], f, f2, f3);
    return Color(out);
}

Variant LinearInterpolation(const VariantVector& knots, float t)
{
    if (t >= 1.0f)
        return knots.Back();
    // The whole part of s picks the segment and the fraction is the place in it. Four knots at t =
    // 0.5 give s = 1.5, half way between knots 1 and 2.
    float s = (float)(knots.Size() - 1) * t;
    unsigned i = Min((unsigned)s, knots.Size() - 2);
    return Lerp(knots[i], knots[i + 1], fmodf(s, 1.0f));
}

Variant BezierInterpolation(const VariantVector& knots, float t)
{
    if (!Interpolatable(knots[0].GetType()))
        return Variant::EMPTY;
    if (knots.Size() == 2)
        return Lerp(knots[0], knots[1], t);
    // de Casteljau: each pass blends neighbours, one knot fewer each time.
    VariantVector reduced(knots.Size() - 1);
    // The first pass writes to a separate vector, which leaves the spline's own knots unchanged.
    for (unsigned k = 1; k < knots.Size(); ++k)
        reduced[k - 1] = Lerp(knots[k - 1], knots[k], t);
    while (reduced.Size() > 1)
    {
        // Working in place is possible because slot k still holds the previous pass's value when
        // slot k - 1 is written. Knots 0, 10, 0 at t = 0.5 become 5, 5 and then 5.
        for (unsigned k = 1; k < reduced.Size(); ++k)
            reduced[k - 1] = Lerp(reduced[k - 1], reduced[k], t);
        reduced.Pop();
    }
    return reduced[0];
}

Variant CatmullRomInterpolation(const VariantVector& knots, float t)
{
    unsigned n = knots.Size();
    if (n < 4)
        return Variant::EMPTY;
    // The curve ends at the second-to-last knot; the last one only shapes the final segment.
    if (t >= 1.0f)
        return knots[n - 2];
    // n knots make n - 3 segments. Six knots at t = 0.5 give s = 1.5, so the point lies half way
    // between knots 2 and 3.
    float s = (float)(n - 3) * t;
    // For t just below 1, s can round up to n - 3: the four knots must still be there.
    unsigned i = Min((unsigned)s, n - 4);
    float f = fmodf(s, 1.0f);
    // The index was clamped, so s is whole and its fraction 0 would jump back to the last
    // segment's start. With n = 6 and s = 3, i is 2 and f = 1 lands on knot 4, as t = 1 does.
    if (i != (unsigned)s)
        f = 1.0f;
    float f2 = f * f;
    float f3 = f2 * f;
    const Variant& p0 = knots[i];
    const Variant& p1 = knots[i + 1];
    const Variant& p2 = knots[i + 2];
    const Variant& p3 = knots[i + 3];
    switch (p0.GetType())
    {
    case VAR_FLOAT:
        return Variant(CatmullRom(p0.GetFloat(), p1.GetFloat(), p2.GetFloat(), p3.GetFloat(), f, f2, f3));
    case VAR_DOUBLE:
    {
        double d0 = p0.GetDouble(), d1 = p1.GetDouble(), d2 = p2.GetDouble(), d3 = p3.GetDouble();
        // The weights were computed in float and are only widened here; the blend itself runs in
        // double.
        double df = f, df2 = f2, df3 = f3;
        return Variant(0.5 * (2.0 * d1 + (d2 - d0) * df + (2.0 * d0 - 5.0 * d1 + 4.0 * d2 - d3) * df2 +
                              (3.0 * d1 - d0 - 3.0 * d2 + d3) * df3));
    }
    case VAR_VECTOR2:
        return Variant(CatmullRom(p0.GetVector2(), p1.GetVector2(), p2.GetVector2(), p3.GetVector2(), f, f2, f3));
    case VAR_VECTOR3:
        return Variant(CatmullRom(p0.GetVector3(), p1.GetVector3(), p2.GetVector3(), p3.GetVector3(), f, f2, f3));
    case VAR_VECTOR4:
        return Variant(CatmullRom(p0.GetVector4(), p1.GetVector4(), p2.GetVector4(), p3.GetVector4(), f, f2, f3));
    case VAR_COLOR:
        return Variant(CatmullRomColor(p0.GetColor(), p1.GetColor(), p2.GetColor(), p3.GetColor(), f, f2, f3));
    default: return Variant::EMPTY;
    }
}

// what needs two %s: the first takes the refused knot's type, the second the type of the spline's
// first knot.
void LogTypeMismatch(const char* what, const Variant& knot, const Variant& first)
{
    String message = ToString(what, knot.GetTypeName().CString(), first.GetTypeName().CString());
    WriteLogMessage(LOG_ERROR, message.CString());
}

}

Variant Spline::GetPoint(float t) const
{
    // The interpolation helpers index at least two knots, so shorter splines end here: a single
    // knot is a constant curve.
    if (knots_.Size() < 2)
        return knots_.Size() == 1 ? knots_[0] : Variant::EMPTY;

    // The helpers turn t into a knot index, so it has to lie in 0..1 before they run.
    if (t > 1.0f)
        t = 1.0f;
    else if (!(t >= 0.0f)) // below 0, or NaN
        t = 0.0f;

    switch (interpolationMode_)
    {
    case BEZIER_CURVE: return BezierInterpolation(knots_, t);
    case CATMULL_ROM_CURVE: return CatmullRomInterpolation(knots_, t);
    case LINEAR_CURVE: return LinearInterpolation(knots_, t);
    case CATMULL_ROM_FULL_CURVE:
    {
        unsigned n = knots_.Size();
        // An extra knot at each end makes the curve reach the first and last knots. Open A, B, C
        // becomes A, A, B, C, C. Closed A, B, C, A becomes C, A, B, C, A, B, so the slope also
        // matches where the ends meet. Two knots become four, the fewest Catmull-Rom accepts.
        bool closed = knots_[0] == knots_[n - 1];
        VariantVector extended;
        extended.Reserve(n + 2);
        extended.Push(closed ? knots_[n - 2] : knots_[0]);
        extended.Push(knots_);
        extended.Push(closed ? knots_[1] : knots_[n - 1]);
        return CatmullRomInterpolation(extended, t);
    }
    default:
        WriteLogMessage(LOG_ERROR, "Unsupported interpolation mode");
        return Variant::EMPTY;
    }
}

void Spline::SetKnot(const Variant& knot, unsigned index)
{
    // Also ensures that knots_[0] exists for the type check below.
    if (index >= knots_.Size())
        return;
    // The check applies to index 0 too, so replacing even a lone knot cannot change the spline's
    // type.
    if (knot.GetType() != knots_[0].GetType())
    {
        LogTypeMismatch("Attempted to set a Spline's Knot value of type %s where elements are already using %s", knot,
                        knots_[0]);
        return;
    }
    knots_[index] = knot;
}

void Spline::AddKnot(const Variant& knot)
{
    // The first knot may have any type, and later ones must match it; a mismatch is logged and
    // leaves the spline as it was.
    if (!knots_.Empty() && knot.GetType() != knots_[0].GetType())
    {
        LogTypeMismatch("Attempted to add Knot to Spline of type %s where elements are already using %s", knot,
                        knots_[0]);
        return;
    }
    knots_.Push(knot);
}

void Spline::AddKnot(const Variant& knot, unsigned index)
{
    // With no knots there is no type to match, and the index is ignored.
    if (knots_.Empty())
    {
        knots_.Push(knot);
        return;
    }
    if (knot.GetType() != knots_[0].GetType())
    {
        LogTypeMismatch("Attempted to add Knot to Spline of type %s where elements are already using %s", knot,
                        knots_[0]);
        return;
    }
    // An index past the end appends: with three knots, index 10 inserts at 3.
    knots_.Insert(Min(index, knots_.Size()), knot);
}

}
