// The worked cases of the math types: normalisation and threshold rules, colour packing and models, rectangles,
// rotations at their special branches, inverses, and the culling volumes. Random cases against scipy and numpy run
// in math_cases.py.
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Matrix2.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Rudi3R;

namespace
{

// The tolerance is absolute and applies to each component on its own, so a failure names the
// component that is off.
void ExpectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x_, actual.x_, tolerance);
    EXPECT_NEAR(expected.y_, actual.y_, tolerance);
    EXPECT_NEAR(expected.z_, actual.z_, tolerance);
}

// Compares components, not rotations: q and -q turn a vector alike but fail here. Callers that may
// get either sign have to fix it first or compare the absolute dot product.
void ExpectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.w_, actual.w_, tolerance);
    EXPECT_NEAR(expected.x_, actual.x_, tolerance);
    EXPECT_NEAR(expected.y_, actual.y_, tolerance);
    EXPECT_NEAR(expected.z_, actual.z_, tolerance);
}

// Copies the float's bytes into an integer, so that two values can be compared bit for bit;
// reading the float through an unsigned pointer would break the aliasing rules.
unsigned Bits(float value)
{
    unsigned bits;
    memcpy(&bits, &value, 4);
    return bits;
}

}

TEST(VectorTest, NormaliseAngleAndText)
{
    ExpectNear(Vector3(0.6f, 0.8f, 0.0f), Vector3(3.0f, 4.0f, 0.0f).Normalized());
    // A zero vector has no direction; it comes back as zero instead of being divided by its length
    // into NaN.
    EXPECT_EQ(Vector3::ZERO, Vector3::ZERO.Normalized());
    // Squared length within 2^-23 of 1: returned bit for bit.
    Vector3 nearUnit(1.0f, 0.0f, 0.0f);
    nearUnit.x_ = sqrtf(1.0f + 1.1920929e-7f);
    Vector3 normalized = nearUnit.Normalized();
    EXPECT_EQ(Bits(nearUnit.x_), Bits(normalized.x_));
    Vector3 notANumber(NAN, 0.0f, 0.0f);
    EXPECT_TRUE(notANumber.Normalized().IsNaN());
    EXPECT_FALSE(notANumber == notANumber);

    // /= multiplies by the reciprocal; / divides.
    Vector2 divided(1.0f, 10.0f);
    // The two forms differ in the last bit. A third rounds up as a float, so ten times it gives
    // 3.3333335, while 10 / 3 gives 3.3333333. Swapping one form for the other would therefore
    // fail one of the two checks below.
    divided /= 3.0f;
    float reciprocal = 1.0f / 3.0f;
    EXPECT_EQ(Vector2(1.0f * reciprocal, 10.0f * reciprocal), divided);
    EXPECT_EQ(Vector2(1.0f / 3.0f, 10.0f / 3.0f), Vector2(1.0f, 10.0f) / 3.0f);

    EXPECT_FLOAT_EQ(90.0f, Vector3::RIGHT.Angle(Vector3::UP));
    Vector3 unit = Vector3(1.0f, 2.0f, 3.0f).Normalized();
    // Rounding can push a unit vector's dot product with itself slightly above 1, where acos gives
    // NaN; the angle must still be 0.
    EXPECT_EQ(0.0f, unit.Angle(unit));
    // Worked out: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
    ExpectNear(Vector3(-3.0f, 6.0f, -3.0f), Vector3(1.0f, 2.0f, 3.0f).CrossProduct(Vector3(4.0f, 5.0f, 6.0f)));

    EXPECT_STREQ("1.5 -2 1e-07", Vector3(1.5f, -2.0f, 1e-7f).ToString().CString());
    EXPECT_STREQ("3 -4", IntVector2(3, -4).ToString().CString());
    EXPECT_STREQ("inf nan", Vector2(INFINITY, NAN).ToString().CString());
    // Integer division cuts toward zero: -7 / 2 is -3, not -4.
    EXPECT_EQ(IntVector2(-3, 2), IntVector2(-7, 5) / 2);
}

TEST(ColorTest, PackingAndModels)
{
    struct Packed
    {
        Color color;
        // Expected bytes in memory order: red, green, blue, alpha. Channels are scaled by 255 and
        // cut, not rounded: 0.5 gives 127.5 and so 127, 0.999 gives 254.7 and so 254. Values out
        // of range are limited to 0 or 255, and NaN becomes 0.
        unsigned char bytes[4];
    } packed[] = {
        {Color(0.5f, 0.5f, 0.5f, 1.0f), {127, 127, 127, 255}},
        {Color(2.0f, -1.0f, 1.0039f, 0.999f), {255, 0, 255, 254}},
        {Color(NAN, 1e30f, -1e30f, 0.0f), {0, 255, 0, 0}},
    };
    for (const Packed& p : packed)
    {
        unsigned value = p.color.ToUInt();
        // Compares memory instead of a number, because the order of the bytes is what the table
        // states.
        EXPECT_EQ(0, memcmp(&value, p.bytes, 4)) << p.color.ToString().CString();
    }

    ExpectNear(Vector3(0.0f, 1.0f, 1.0f), Color::RED.ToHSV());
    // Hue is measured in whole turns, not degrees: green lies a third of the way round and blue
    // two thirds.
    EXPECT_NEAR(1.0f / 3.0f, Color::GREEN.Hue(), 1e-6f);
    EXPECT_NEAR(2.0f / 3.0f, Color::BLUE.Hue(), 1e-6f);
    // Grey has equal channels, so the spread that hue and saturation are worked out from is zero;
    // all three must give 0 and not NaN. For white, the HSL divisor 1 - |2L - 1| is zero too.
    EXPECT_EQ(0.0f, Color::GRAY.Hue());
    EXPECT_EQ(0.0f, Color::GRAY.SaturationHSV());
    EXPECT_EQ(0.0f, Color::GRAY.SaturationHSL());
    EXPECT_EQ(0.0f, Color::WHITE.SaturationHSL());

    Color wrapped;
    // Hue wraps: 1.25 turns count as 0.25, which is 1.5 sixths of the circle, halfway from yellow
    // to green. That gives red 0.5, green 1 and blue 0; alpha passes through.
    wrapped.FromHSV(1.25f, 1.0f, 1.0f, 0.5f);
    EXPECT_TRUE(wrapped.Equals(Color(0.5f, 1.0f, 0.0f, 0.5f))) << wrapped.ToString().CString();
    for (const Color& pure : {Color::RED, Color::GREEN, Color::BLUE, Color::YELLOW, Color::CYAN, Color::MAGENTA})
    {
        Color back;
        // Full saturation at lightness 0.5 is the pure colour. The six hues are multiples of 1/6,
        // the borders where the conversion changes from one case to the next.
        back.FromHSL(pure.Hue(), 1.0f, 0.5f, 1.0f);
        EXPECT_TRUE(back.Equals(pure)) << pure.ToString().CString() << " -> " << back.ToString().CString();
    }
}

TEST(RectTest, UndefinedMergeClipAndInside)
{
    Rect merged;
    EXPECT_FALSE(merged.Defined());
    // The first point merged into an undefined rectangle becomes both its corners; merging an
    // undefined rectangle afterwards changes nothing.
    merged.Merge(Vector2(2.0f, 3.0f));
    EXPECT_EQ(Rect(2.0f, 3.0f, 2.0f, 3.0f), merged);
    merged.Merge(Rect());
    EXPECT_EQ(Rect(2.0f, 3.0f, 2.0f, 3.0f), merged);

    Rect clipped(0.0f, 0.0f, 1.0f, 1.0f);
    // Without any overlap the result is undefined, whereas the shared edge below leaves a
    // rectangle of zero width that is still defined.
    clipped.Clip(Rect(2.0f, 2.0f, 3.0f, 3.0f));
    EXPECT_FALSE(clipped.Defined());
    Rect touching(0.0f, 0.0f, 1.0f, 1.0f);
    touching.Clip(Rect(1.0f, 0.0f, 2.0f, 1.0f));
    EXPECT_TRUE(touching.Defined());
    EXPECT_EQ(1.0f, touching.min_.x_);

    // A float rectangle includes its maximum edge. An integer one does not, so a width of 10
    // covers x from 0 to 9 and (10, 5) is outside.
    EXPECT_EQ(INSIDE, Rect(0.0f, 0.0f, 1.0f, 1.0f).IsInside(Vector2(1.0f, 1.0f)));
    EXPECT_EQ(OUTSIDE, Rect(0.0f, 0.0f, 1.0f, 1.0f).IsInside(Vector2(1.0f, 1.5f)));
    EXPECT_EQ(OUTSIDE, IntRect(0, 0, 10, 10).IsInside(IntVector2(10, 5)));
    EXPECT_EQ(INSIDE, IntRect(0, 0, 10, 10).IsInside(IntVector2(0, 9)));
    EXPECT_STREQ("0 0 10 10", IntRect(0, 0, 10, 10).ToString().CString());
}

TEST(QuaternionTest, SpecialBranches)
{
    ExpectNear(Vector3(0.0f, 0.0f, -1.0f), Quaternion(90.0f, Vector3::UP) * Vector3::RIGHT);
    // A zero axis cannot be normalised and leaves the vector part zero; w is still the cosine of
    // half the angle, about 0.966, so the result is not a unit quaternion.
    ExpectNear(Quaternion(cosf(15.0f * M_DEGTORAD), 0.0f, 0.0f, 0.0f), Quaternion(30.0f, Vector3::ZERO));

    EXPECT_NEAR(90.0f, Quaternion(0.0f, 90.0f, 0.0f).YawAngle(), 1e-3f);
    // At a pitch of 90 degrees either way, yaw and roll turn about the same line and cannot be
    // told apart; both are expected to come back as 0. The wider tolerance allows for the arcsine
    // being steep near 1.
    ExpectNear(Vector3(90.0f, 0.0f, 0.0f), Quaternion(90.0f, 0.0f, 0.0f).EulerAngles(), 1e-3f);
    ExpectNear(Vector3(-90.0f, 0.0f, 0.0f), Quaternion(-90.0f, 0.0f, 0.0f).EulerAngles(), 1e-3f);

    // Neither direction has unit length, so they must be normalised before their dot product can
    // tell that they are parallel.
    ExpectNear(Quaternion::IDENTITY, Quaternion(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 2.0f, 3.0f)));
    // Opposite directions turn 180 degrees about RIGHT x start, or UP x start when that is zero.
    ExpectNear(Quaternion(180.0f, Vector3(0.0f, 0.0f, -1.0f)), Quaternion(Vector3::RIGHT, Vector3::LEFT));
    // RIGHT x FORWARD is (0, -1, 0), the axis expected here. In the case above the start is RIGHT
    // itself, so the first product vanishes and UP x RIGHT = (0, 0, -1) is used.
    ExpectNear(Quaternion(180.0f, Vector3(0.0f, -1.0f, 0.0f)), Quaternion(Vector3::FORWARD, Vector3::BACK));

    Quaternion look;
    // Looking along the up vector makes their cross product zero, so the remaining axes need
    // another source; the call still succeeds.
    EXPECT_TRUE(look.FromLookRotation(Vector3::UP, Vector3::UP));
    ExpectNear(Vector3::UP, look * Vector3::FORWARD);
    Quaternion kept(0.5f, 0.5f, 0.5f, 0.5f);
    // A direction with NaN is refused, and the quaternion keeps its former value.
    EXPECT_FALSE(kept.FromLookRotation(Vector3(NAN, 0.0f, 1.0f)));
    EXPECT_EQ(Quaternion(0.5f, 0.5f, 0.5f, 0.5f), kept);

    Quaternion q(0.3f, 0.1f, -0.4f, 0.2f);
    q.Normalize();
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        // q and -q are the same rotation, so the short way between them does not move at all: each
        // t has to give q again.
        ExpectNear(q, q.Slerp(-q, t));
        // Here the start is -q, and the end is flipped to match it, so the result stays at -q; the
        // factor -1 brings it back to q for the comparison by components.
        ExpectNear(q, (-q).Nlerp(q, t, true) * -1.0f);
    }
    Quaternion r(40.0f, Vector3(1.0f, 1.0f, 0.0f));
    // The start is compared with ==, the end with a tolerance.
    EXPECT_EQ(q, q.Slerp(r, 0.0f));
    ExpectNear(r, q.Slerp(r, 1.0f));
    // Newton-refined estimate: unit to about one unit in the last place.
    EXPECT_NEAR(1.0f, Quaternion(1.0f, 2.0f, 3.0f, 4.0f).Normalized().LengthSquared(), 1e-6f);
    EXPECT_STREQ("1 0 0 0", Quaternion::IDENTITY.ToString().CString());
}

TEST(MatrixTest, InversesProductsAndDecompose)
{
    Matrix3x4 translation;
    translation.SetTranslation(Vector3(1.0f, 2.0f, 3.0f));
    Matrix3x4 expected;
    expected.SetTranslation(Vector3(-1.0f, -2.0f, -3.0f));
    EXPECT_EQ(expected, translation.Inverse());

    Quaternion rotation(30.0f, 50.0f, -20.0f);
    Matrix3x4 transform(Vector3(1.0f, 2.0f, 3.0f), rotation, Vector3(2.0f, 3.0f, 4.0f));
    Matrix3x4 product = transform * transform.Inverse();
    // Twelve elements are compared because a 3x4 matrix does not store its last row, which is
    // taken as 0 0 0 1.
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_NEAR(Matrix3x4::IDENTITY.Data()[i], product.Data()[i], 1e-5f) << i;
    Vector3 t, s;
    Quaternion r;
    // Fills translation, rotation and scale in that order, undoing the constructor call above.
    transform.Decompose(t, r, s);
    ExpectNear(Vector3(1.0f, 2.0f, 3.0f), t);
    ExpectNear(Vector3(2.0f, 3.0f, 4.0f), s, 1e-4f);
    // The absolute dot product accepts either sign of the quaternion; 1 means the same rotation.
    EXPECT_NEAR(1.0f, fabsf(r.DotProduct(rotation)), 1e-5f);

    // A perspective matrix divides by w: depth z maps x to x / z.
    Matrix4 perspective(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    // The last row copies z into w, so (2, 1, 4) is divided by 4 and gives (0.5, 0.25, 1).
    ExpectNear(Vector3(0.5f, 0.25f, 1.0f), perspective * Vector3(2.0f, 1.0f, 4.0f));
    EXPECT_EQ(Vector3(2.0f, 1.0f, 4.0f), Matrix4::IDENTITY * Vector3(2.0f, 1.0f, 4.0f));
    // The matrices differ in their last element alone, which catches a comparison that stops too
    // early.
    EXPECT_FALSE(Matrix2(1.0f, 2.0f, 3.0f, 4.0f) == Matrix2(1.0f, 2.0f, 3.0f, 5.0f));
    EXPECT_FALSE(Matrix2(1.0f, 2.0f, 3.0f, 4.0f).Equals(Matrix2(1.0f, 2.0f, 3.0f, 5.0f)));
    // The determinant is 1*4 - 2*3 = -2, and (4, -2, -3, 1) / -2 gives the expected values.
    EXPECT_EQ(Matrix2(-2.0f, 1.0f, 1.5f, -0.5f), Matrix2(1.0f, 2.0f, 3.0f, 4.0f).Inverse());
    EXPECT_STREQ("1 0 0 0 0 1 0 0 0 0 1 0", Matrix3x4::IDENTITY.ToString().CString());
}

TEST(VolumeTest, BoxesSpheresAndPlanes)
{
    BoundingBox box;
    box.Merge(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(BoundingBox(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 2.0f, 3.0f)), box);
    box.Merge(BoundingBox());
    EXPECT_EQ(BoundingBox(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 2.0f, 3.0f)), box);
    // NaN compares false with the present bounds and so cannot replace them. Just x is checked,
    // because y and z of this point are ordinary numbers.
    box.Merge(Vector3(NAN, 0.0f, 0.0f));
    EXPECT_EQ(1.0f, box.min_.x_);

    BoundingBox unit(-1.0f, 1.0f);
    BoundingBox turned = unit.Transformed(Quaternion(45.0f, Vector3::UP).RotationMatrix());
    // Turning by 45 degrees makes the half size in x and z cos 45 + sin 45 = 1.414; y lies along
    // the axis and keeps 1.
    ExpectNear(Vector3(-sqrtf(2.0f), -1.0f, -sqrtf(2.0f)), turned.min_);
    ExpectNear(Vector3(sqrtf(2.0f), 1.0f, sqrtf(2.0f)), turned.max_);
    BoundingBox beyond(unit);
    beyond.Clip(BoundingBox(2.0f, 3.0f));
    EXPECT_FALSE(beyond.Defined());
    BoundingBox touching(unit);
    touching.Clip(BoundingBox(Vector3(1.0f, -1.0f, -1.0f), Vector3(2.0f, 1.0f, 1.0f)));
    EXPECT_EQ(1.0f, touching.min_.x_);
    EXPECT_EQ(1.0f, touching.max_.x_);
    // A sphere that was never defined gives an undefined box, not one around the origin.
    EXPECT_FALSE(BoundingBox(Sphere()).Defined());
    EXPECT_STREQ("-1 -1 -1 - 1 1 1", unit.ToString().CString());

    // A box partly behind the camera projects with its depth raised to 0.01.
    Matrix4 perspective(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    Rect rect = BoundingBox(Vector3(0.0f, 0.0f, -5.0f), Vector3(1.0f, 1.0f, 1.0f)).Projected(perspective);
    // The corner with x = 1 is divided by the raised depth: 1 / 0.01 = 100.
    EXPECT_FLOAT_EQ(100.0f, rect.max_.x_);

    // Surfaces count as outside.
    Sphere sphere(Vector3::ZERO, 1.0f);
    EXPECT_EQ(OUTSIDE, sphere.IsInside(Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(OUTSIDE, sphere.IsInside(BoundingBox(Vector3(1.0f, -1.0f, -1.0f), Vector3(2.0f, 1.0f, 1.0f))));
    // The other way round contact is allowed: this sphere touches all six faces of the box and
    // still counts as inside.
    EXPECT_EQ(INSIDE, BoundingBox(-1.0f, 1.0f).IsInside(sphere));
    Sphere merged;
    merged.Merge(Vector3::ZERO);
    // The first point gives a sphere of radius 0 at the origin. The second is 2 away, so the
    // radius becomes 1 and the centre moves halfway.
    merged.Merge(Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(Sphere(Vector3(1.0f, 0.0f, 0.0f), 1.0f), merged);
    // With no points the sphere keeps its old value.
    merged.Define(nullptr, 0);
    EXPECT_EQ(Sphere(Vector3(1.0f, 0.0f, 0.0f), 1.0f), merged);
    // Two equal spheres: nothing to grow, and no division by their zero distance.
    merged.Merge(Sphere(Vector3(1.0f, 0.0f, 0.0f), 1.0f));
    EXPECT_EQ(Sphere(Vector3(1.0f, 0.0f, 0.0f), 1.0f), merged);

    // The normal is the cross product of the edges from the first point, RIGHT x UP = FORWARD;
    // swapping the last two points would turn the plane round.
    Plane plane(Vector3::ZERO, Vector3::RIGHT, Vector3::UP);
    ExpectNear(Vector3::FORWARD, plane.normal_);
    EXPECT_EQ(0.0f, plane.d_);
    EXPECT_EQ(5.0f, plane.Distance(Vector3(0.0f, 0.0f, 5.0f)));
    EXPECT_EQ(Vector3(1.0f, 2.0f, 0.0f), plane.Project(Vector3(1.0f, 2.0f, 5.0f)));
    // Reflecting moves the point by twice its distance along the normal: z goes from 1 to -1. The
    // matrix form below must agree.
    EXPECT_EQ(Vector3(1.0f, 1.0f, -1.0f), plane.Reflect(Vector3::ONE));
    EXPECT_EQ(Vector3(1.0f, 1.0f, -1.0f), plane.ReflectionMatrix() * Vector3::ONE);
    Matrix3x4 up3;
    up3.SetTranslation(Vector3(0.0f, 3.0f, 0.0f));
    Plane moved = Plane::UP.Transformed(up3);
    EXPECT_EQ(Vector3::UP, moved.normal_);
    // Points on the plane satisfy normal . p + d = 0, so moving the ground plane up to y = 3 makes
    // d equal to -3.
    EXPECT_EQ(-3.0f, moved.d_);
}

TEST(VolumeTest, Frustum)
{
    Frustum frustum;
    frustum.Define(90.0f, 1.0f, 1.0f, 1.0f, 10.0f, Matrix3x4::IDENTITY);
    // Half of 90 degrees has a tangent of 1, so at an aspect ratio of 1 a corner's x and y equal
    // its depth: 1 at the near plane, 10 at the far one.
    ExpectNear(Vector3(1.0f, 1.0f, 1.0f), frustum.vertices_[0]);
    ExpectNear(Vector3(10.0f, 10.0f, 10.0f), frustum.vertices_[4], 1e-4f);
    // Plane normals point into the volume: the signed distance of a point on the axis is z - 1
    // from the near plane and 10 - z from the far one. At z = 11 the second is -1, at z = 0.5 the
    // first is -0.5, and either puts the point outside.
    ExpectNear(Vector3::FORWARD, frustum.planes_[PLANE_NEAR].normal_);
    EXPECT_NEAR(-1.0f, frustum.planes_[PLANE_NEAR].d_, 1e-6f);
    ExpectNear(Vector3::BACK, frustum.planes_[PLANE_FAR].normal_);
    EXPECT_NEAR(10.0f, frustum.planes_[PLANE_FAR].d_, 1e-5f);
    EXPECT_EQ(INSIDE, frustum.IsInside(Vector3(0.0f, 0.0f, 5.0f)));
    EXPECT_EQ(OUTSIDE, frustum.IsInside(Vector3(0.0f, 0.0f, 11.0f)));
    EXPECT_EQ(OUTSIDE, frustum.IsInside(Vector3(0.0f, 0.0f, 0.5f)));
    EXPECT_EQ(0.0f, frustum.Distance(Vector3(0.0f, 0.0f, 5.0f)));
    // Distance is 0 within the volume; outside, 13 - 10 = 3 remain to the far plane.
    EXPECT_NEAR(3.0f, frustum.Distance(Vector3(0.0f, 0.0f, 13.0f)), 1e-5f);
    EXPECT_EQ(INSIDE, frustum.IsInside(BoundingBox(-0.5f, 0.5f) .Transformed(Matrix3x4(Vector3(0.0f, 0.0f, 5.0f), Quaternion::IDENTITY, Vector3::ONE))));
    // This box spans z from 9 to 11 and so straddles the far plane at 10, while the next one lies
    // wholly beyond it.
    EXPECT_EQ(INTERSECTS, frustum.IsInside(BoundingBox(Vector3(-1.0f, -1.0f, 9.0f), Vector3(1.0f, 1.0f, 11.0f))));
    EXPECT_EQ(OUTSIDE, frustum.IsInsideFast(BoundingBox(Vector3(-1.0f, -1.0f, 11.0f), Vector3(1.0f, 1.0f, 12.0f))));
    EXPECT_EQ(INTERSECTS, frustum.IsInside(Sphere(Vector3(0.0f, 0.0f, 1.0f), 0.5f)));

    // A mirroring transform still leaves every plane facing the inside.
    Matrix3x4 mirror;
    // Flipping z makes the frustum look along -z and reverses the order of its corners. Normals
    // taken from that order alone would point outwards, and each inside test would then fail.
    mirror.SetScale(Vector3(1.0f, 1.0f, -1.0f));
    Frustum mirrored;
    mirrored.Define(60.0f, 1.5f, 1.0f, 1.0f, 10.0f, mirror);
    EXPECT_EQ(INSIDE, mirrored.IsInside(Vector3(0.0f, 0.0f, -5.0f)));
    for (const Plane& plane : mirrored.planes_)
        EXPECT_GT(plane.Distance(Vector3(0.0f, 0.0f, -5.0f)), 0.0f);

    // A near distance below 0 is the apex; a far distance below near is raised to it.
    Frustum clamped;
    // Near becomes 0 and far is raised from -7 to 0, so all the corners fall together at the apex.
    clamped.Define(90.0f, 1.0f, 1.0f, -5.0f, -7.0f, Matrix3x4::IDENTITY);
    for (const Vector3& vertex : clamped.vertices_)
        EXPECT_EQ(Vector3::ZERO, vertex);
}
