/*
 * Builds rotations from angles, axes, matrices and directions, converts them back, and blends
 * between them. FromLookRotation goes through FromAxes, which in turn uses FromRotationMatrix, or
 * falls back to FromRotationTo, which uses FromAngleAxis for half turns. Angles are degrees on the
 * outside and radians inside. Rotating a vector, RotationMatrix and EulerAngles rely on unit
 * length and do not normalise.
 */
#include "Rudi3R/Math/Quaternion.h"

#include "Rudi3R/Math/MathText.h"

#include <cmath>

namespace Rudi3R
{

const Quaternion Quaternion::IDENTITY;

Quaternion Quaternion::operator*(const Quaternion& rhs) const
{
    // Each output lane is a signed sum of four products of a broadcast component of this with a shuffle of rhs.
    __m128 b = rhs.Load();                                       // (w2, x2, y2, z2)
    __m128 aw = _mm_set1_ps(w_), ax = _mm_set1_ps(x_), ay = _mm_set1_ps(y_), az = _mm_set1_ps(z_);
    // _MM_SHUFFLE names the highest lane first, so (2, 3, 0, 1) puts element 1 of b into lane 0.
    __m128 bx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1));   // (x2, w2, z2, y2)
    __m128 by = _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2));   // (y2, z2, w2, x2)
    __m128 bz = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3));   // (z2, y2, x2, w2)
    __m128 r = _mm_mul_ps(aw, b);
    // Signs are in lane order w, x, y, z. For x times y, x_ = 1 meets y2 = 1 in the last lane with
    // sign +1, giving z.
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(ax, bx), _mm_setr_ps(-1.0f, 1.0f, -1.0f, 1.0f)));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(ay, by), _mm_setr_ps(-1.0f, 1.0f, 1.0f, -1.0f)));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(az, bz), _mm_setr_ps(-1.0f, -1.0f, 1.0f, 1.0f)));
    return Quaternion(r);
}

Vector3 Quaternion::operator*(const Vector3& rhs) const
{
    Vector3 q(x_, y_, z_);
    // Gives the same as q v q^-1 with two cross products, for unit quaternions. A quarter turn
    // about z takes (1, 0, 0) to t = (s, s, 0) with s = sqrt(0.5); twice q x t is (-1, 1, 0), and
    // adding rhs gives (0, 1, 0).
    Vector3 t = q.CrossProduct(rhs) + rhs * w_;
    return rhs + q.CrossProduct(t) * 2.0f;
}

void Quaternion::FromAngleAxis(float angle, const Vector3& axis)
{
    Vector3 normAxis = axis.Normalized();
    // A quaternion holds half the angle: 90 degrees gives w = cos 45 = 0.707.
    float half = angle * M_DEGTORAD_2;
    float sinAngle = sinf(half);
    float cosAngle = cosf(half);
    w_ = cosAngle;
    x_ = normAxis.x_ * sinAngle;
    y_ = normAxis.y_ * sinAngle;
    z_ = normAxis.z_ * sinAngle;
}

void Quaternion::FromEulerAngles(float x, float y, float z)
{
    x *= M_DEGTORAD_2;
    y *= M_DEGTORAD_2;
    z *= M_DEGTORAD_2;
    float sinX = sinf(x), cosX = cosf(x);
    float sinY = sinf(y), cosY = cosf(y);
    float sinZ = sinf(z), cosZ = cosf(z);
    // The product qY * qX * qZ written out, so a vector is turned about z first, then x, then y.
    // EulerAngles undoes exactly this order.
    w_ = cosY * cosX * cosZ + sinY * sinX * sinZ;
    x_ = cosY * sinX * cosZ + sinY * cosX * sinZ;
    y_ = sinY * cosX * cosZ - cosY * sinX * sinZ;
    z_ = cosY * cosX * sinZ - sinY * sinX * cosZ;
}

void Quaternion::FromRotationTo(const Vector3& start, const Vector3& end)
{
    // In double: near a half turn 1 + d is a tiny difference of nearly equal numbers, which in float loses most of its
    // digits and leaves the quaternion off unit length and off its target.
    double sx = start.x_, sy = start.y_, sz = start.z_;
    double ex = end.x_, ey = end.y_, ez = end.z_;
    double startLength = sqrt(sx * sx + sy * sy + sz * sz);
    double endLength = sqrt(ex * ex + ey * ey + ez * ez);
    // Inputs need not be unit length. A zero vector is left as it is; d and the cross product are
    // then 0 and the result is the identity.
    if (startLength > 0.0)
        sx /= startLength, sy /= startLength, sz /= startLength;
    if (endLength > 0.0)
        ex /= endLength, ey /= endLength, ez /= endLength;
    double d = sx * ex + sy * ey + sz * ez;
    // Written so that a NaN direction takes this branch and gives a NaN quaternion (which FromLookRotation refuses)
    // rather than a made-up half turn. Only directions opposite to within about 1e-6 radians take the half turn.
    if (!(d <= -1.0 + 1e-12))
    {
        double cx = sy * ez - sz * ey;
        double cy = sz * ex - sx * ez;
        double cz = sx * ey - sy * ex;
        // s is twice the cosine of the half angle, so cross / s has the length of its sine and no
        // trigonometry is needed. From (1, 0, 0) to (0, 1, 0): d = 0, s = 1.414, z = w = 0.707.
        double s = sqrt((1.0 + d) * 2.0);
        double qx = cx / s, qy = cy / s, qz = cz / s, qw = 0.5 * s;
        double length = sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
        x_ = (float)(qx / length);
        y_ = (float)(qy / length);
        z_ = (float)(qz / length);
        w_ = (float)(qw / length);
    }
    else
    {
        Vector3 normStart = start.Normalized();
        // For opposite directions the cross product vanishes, but any axis perpendicular to start
        // will do. RIGHT fails when start lies along it, hence the second try with UP.
        Vector3 axis = Vector3::RIGHT.CrossProduct(normStart);
        if (axis.Length() < M_EPSILON)
            axis = Vector3::UP.CrossProduct(normStart);
        FromAngleAxis(180.0f, axis);
    }
}

void Quaternion::FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis)
{
    // The axes become the columns, so the arguments run across them row by row. They should be
    // orthonormal, as FromRotationMatrix expects a pure rotation.
    Matrix3 matrix(xAxis.x_, yAxis.x_, zAxis.x_, xAxis.y_, yAxis.y_, zAxis.y_, xAxis.z_, yAxis.z_, zAxis.z_);
    FromRotationMatrix(matrix);
}

void Quaternion::FromRotationMatrix(const Matrix3& m)
{
    // The case picks a component that is not small, so the divisor stays away from 0: for a pure
    // rotation each root is taken of a value of at least 1. The identity has t = 3, invS = 0.25
    // and w = 1.
    float t = m.m00_ + m.m11_ + m.m22_;
    if (t > 0.0f)
    {
        float invS = 0.5f / sqrtf(1.0f + t);
        x_ = (m.m21_ - m.m12_) * invS;
        y_ = (m.m02_ - m.m20_) * invS;
        z_ = (m.m10_ - m.m01_) * invS;
        w_ = 0.25f / invS;
    }
    else if (m.m00_ > m.m11_ && m.m00_ > m.m22_)
    {
        // The value under the root is 4 * x * x. A half turn about x, with diagonal (1, -1, -1),
        // gives 4, so invS = 0.25, x = 1 and w = 0.
        float invS = 0.5f / sqrtf(1.0f + m.m00_ - m.m11_ - m.m22_);
        x_ = 0.25f / invS;
        y_ = (m.m01_ + m.m10_) * invS;
        z_ = (m.m20_ + m.m02_) * invS;
        w_ = (m.m21_ - m.m12_) * invS;
    }
    else if (m.m11_ > m.m22_)
    {
        float invS = 0.5f / sqrtf(1.0f + m.m11_ - m.m00_ - m.m22_);
        x_ = (m.m01_ + m.m10_) * invS;
        y_ = 0.25f / invS;
        z_ = (m.m12_ + m.m21_) * invS;
        w_ = (m.m02_ - m.m20_) * invS;
    }
    else
    {
        float invS = 0.5f / sqrtf(1.0f + m.m22_ - m.m00_ - m.m11_);
        x_ = (m.m02_ + m.m20_) * invS;
        y_ = (m.m12_ + m.m21_) * invS;
        z_ = 0.25f / invS;
        w_ = (m.m10_ - m.m01_) * invS;
    }
}

bool Quaternion::FromLookRotation(const Vector3& direction, const Vector3& up)
{
    Quaternion ret;
    Vector3 forward = direction.Normalized();
    Vector3 v = forward.CrossProduct(up);
    // Fails when up is nearly parallel to the direction, or zero, and also when up holds a NaN; up
    // is then ignored and the shortest turn from FORWARD is used.
    if (v.LengthSquared() >= M_EPSILON)
    {
        v.Normalize();
        Vector3 upAxis = v.CrossProduct(forward);
        Vector3 right = upAxis.CrossProduct(forward);
        ret.FromAxes(right, upAxis, forward);
    }
    else
        ret.FromRotationTo(Vector3::FORWARD, forward);
    // Work is done in ret so that a failed call leaves this quaternion unchanged.
    if (ret.IsNaN())
        return false;
    *this = ret;
    return true;
}

Vector3 Quaternion::EulerAngles() const
{
    // This is the sine of the x angle. Beyond 0.995, about 84.3 degrees, y and z turn about nearly
    // the same axis, so x is reported as 90 or -90, y as 0, and z takes the combined turn: angles
    // (90, 30, 50) come back as (90, 0, 20).
    float check = 2.0f * (w_ * x_ - y_ * z_);
    if (check < -0.995f)
        return Vector3(-90.0f, 0.0f, -atan2f(2.0f * (x_ * z_ - w_ * y_), 1.0f - 2.0f * (y_ * y_ + z_ * z_)) * M_RADTODEG);
    if (check > 0.995f)
        return Vector3(90.0f, 0.0f, atan2f(2.0f * (x_ * z_ - w_ * y_), 1.0f - 2.0f * (y_ * y_ + z_ * z_)) * M_RADTODEG);
    return Vector3(asinf(check) * M_RADTODEG,
                   atan2f(2.0f * (x_ * z_ + w_ * y_), 1.0f - 2.0f * (x_ * x_ + y_ * y_)) * M_RADTODEG,
                   atan2f(2.0f * (x_ * y_ + w_ * z_), 1.0f - 2.0f * (x_ * x_ + z_ * z_)) * M_RADTODEG);
}

Matrix3 Quaternion::RotationMatrix() const
{
    // Valid for unit length only. A quarter turn about z has w * w = z * z = 0.5, so the first row
    // is (0, -1, 0).
    return Matrix3(1.0f - 2.0f * y_ * y_ - 2.0f * z_ * z_, 2.0f * x_ * y_ - 2.0f * w_ * z_,
                   2.0f * x_ * z_ + 2.0f * w_ * y_, 2.0f * x_ * y_ + 2.0f * w_ * z_,
                   1.0f - 2.0f * x_ * x_ - 2.0f * z_ * z_, 2.0f * y_ * z_ - 2.0f * w_ * x_,
                   2.0f * x_ * z_ - 2.0f * w_ * y_, 2.0f * y_ * z_ + 2.0f * w_ * x_,
                   1.0f - 2.0f * x_ * x_ - 2.0f * y_ * y_);
}

Quaternion Quaternion::Slerp(const Quaternion& rhs, float t) const
{
    float cosAngle = DotProduct(rhs);
    Quaternion end = rhs;
    if (cosAngle < 0.0f)
    {
        // q and -q are the same rotation; negating one end makes the blend take the shorter way.
        cosAngle = -cosAngle;
        end = -rhs;
    }
    // Not clamped: rounding above 1 gives a NaN angle, whose sine fails the test and falls to the linear blend.
    float angle = acosf(cosAngle);
    float sinAngle = sinf(angle);
    float t1, t2;
    if (sinAngle > 0.001f)
    {
        float invSin = 1.0f / sinAngle;
        t1 = sinf(angle * (1.0f - t)) * invSin;
        t2 = sinf(angle * t) * invSin;
    }
    else
    {
        // The ends nearly coincide here, so dividing by the sine would be unstable, and plain
        // weights stay close to unit length.
        t1 = 1.0f - t;
        t2 = t;
    }
    return *this * t1 + end * t2;
}

Quaternion Quaternion::Nlerp(const Quaternion& rhs, float t, bool shortestPath) const
{
    Quaternion result;
    float fCos = DotProduct(rhs);
    // With shortestPath false the blend may go the long way round. Unlike Slerp, the turning speed
    // varies with t, and the straight-line blend is shorter than unit length, hence the Normalize
    // below.
    if (fCos < 0.0f && shortestPath)
        result = (*this) + (((-rhs) - (*this)) * t);
    else
        result = (*this) + ((rhs - (*this)) * t);
    result.Normalize();
    return result;
}

String Quaternion::ToString() const
{
    return FloatsToString(Data(), 4);
}

}
