// The 3D engine's matrix products, quaternion rotation, normalisation and slerp, box transforms and frustum-box
// culling beside plain scalar loops of the same formulas, over the same 1024 inputs in the same run. The engine's
// side runs its four-wide SIMD paths where it has them (matrix rows and quaternions are one SIMD vector each), so
// each ratio is also the SIMD path against the scalar one.
//
//   rudi3r_math_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Math/Frustum.h"

#include <benchmark/benchmark.h>

#include "pairs.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;
using benchmark::DoNotOptimize;

namespace
{

const unsigned COUNT = 1024;

// The vectors run in parallel with COUNT entries each: index i picks the rotation, point, box or
// transform that are used together.
struct Inputs
{
    std::vector<Matrix3x4> transforms;
    std::vector<Matrix4> projections;
    std::vector<Quaternion> rotations;
    std::vector<Vector3> points;
    std::vector<BoundingBox> boxes;
    Frustum frustum;
};

// Each pair calls this for itself and shares the result between its two lambdas, so both sides
// read the very same values. The order in which the random arguments are drawn within one call is
// up to the compiler, so the data may differ between builds but not between the two sides.
std::shared_ptr<Inputs> MakeInputs()
{
    auto in = std::make_shared<Inputs>();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (unsigned i = 0; i < COUNT; ++i)
    {
        Quaternion q(u(random), u(random), u(random), u(random));
        // ScalarRotate and ScalarSlerp are correct only for quaternions of length 1.
        q.Normalize();
        in->rotations.push_back(q);
        // Translations lie within 10 units on each axis, and the x scale stays between 0.5 and
        // 1.5, so no transform collapses or mirrors a box.
        in->transforms.push_back(Matrix3x4(Vector3(u(random), u(random), u(random)) * 10.0f, q,
                                           Vector3(1.0f + u(random) * 0.5f, 1.0f, 1.0f)));
        Matrix4 m;
        // All 16 elements are random, so no row has the fixed 0 0 0 1 form that would let a
        // product skip terms.
        for (unsigned j = 0; j < 16; ++j)
            m.Element(j) = u(random);
        in->projections.push_back(m);
        in->points.push_back(Vector3(u(random), u(random), u(random)) * 50.0f);
        // Centres spread over -60 to 60 in x and y and -20 to 100 in z; each box is a cube with
        // sides of 4 units.
        Vector3 center(u(random) * 60.0f, u(random) * 60.0f, u(random) * 60.0f + 40.0f);
        in->boxes.push_back(BoundingBox(center - Vector3::ONE * 2.0f, center + Vector3::ONE * 2.0f));
    }
    in->frustum.Define(60.0f, 1.5f, 1.0f, 0.5f, 80.0f, Matrix3x4::IDENTITY);
    return in;
}

// Plain scalar forms of the same formulas.
void ScalarMul34(const float* a, const float* b, float* out)
{
    // The matrices are stored by rows, with an implied fourth row 0 0 0 1, so only column 3 adds
    // the translation of a. With both rotations identity, a[3] = 5 and b[3] = 2, out[3] is 1 * 2 +
    // 5 = 7. The output must not overlap an input, as later elements still read both.
    for (unsigned r = 0; r < 3; ++r)
    {
        for (unsigned c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + (c == 3 ? a[r * 4 + 3] : 0.0f);
    }
}

// Here the fourth row of b is real data, so every column takes the a[r * 4 + 3] term. The output
// needs 16 floats of its own.
void ScalarMul4(const float* a, const float* b, float* out)
{
    for (unsigned r = 0; r < 4; ++r)
    {
        for (unsigned c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
    }
}

// Rotates with two cross products instead of building a matrix: t is the vector part of q crossed
// with v, plus w times v, and the result is v plus twice the vector part crossed with t. For a
// quarter turn about z (w = z = 0.7071) and v = (1, 0, 0), t is (0.7071, 0.7071, 0) and the result
// (0, 1, 0).
void ScalarRotate(const Quaternion& q, const Vector3& v, float* out)
{
    float tx = q.y_ * v.z_ - q.z_ * v.y_ + q.w_ * v.x_;
    float ty = q.z_ * v.x_ - q.x_ * v.z_ + q.w_ * v.y_;
    float tz = q.x_ * v.y_ - q.y_ * v.x_ + q.w_ * v.z_;
    out[0] = v.x_ + 2.0f * (q.y_ * tz - q.z_ * ty);
    out[1] = v.y_ + 2.0f * (q.z_ * tx - q.x_ * tz);
    out[2] = v.z_ + 2.0f * (q.x_ * ty - q.y_ * tx);
}

// Blends along the arc between two unit quaternions. With c = 0 and t = 0.3 the angle is 90
// degrees, so the weights are sin 63 = 0.891 and sin 27 = 0.454, whose squares add up to 1.
void ScalarSlerp(const float* a, const float* b, float t, float* out)
{
    float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative dot product means that the negated b is
    // nearer; the sign is applied to b in the last loop.
    if (c < 0.0f)
    {
        c = -c;
        sign = -1.0f;
    }
    float angle = acosf(c);
    float s = sinf(angle);
    float t1 = 1.0f - t, t2 = t;
    // Nearly equal inputs would divide by a sine close to zero, so they keep the linear weights
    // set above. If rounding lifts c above 1, acosf gives NaN, this comparison is false and the
    // linear weights are used as well.
    if (s > 0.001f)
    {
        t1 = sinf(angle * (1.0f - t)) / s;
        t2 = sinf(angle * t) / s;
    }
    for (unsigned i = 0; i < 4; ++i)
        out[i] = a[i] * t1 + sign * b[i] * t2;
}

bool ScalarFrustumOutside(const Frustum& frustum, const BoundingBox& box)
{
    float c[3] = {(box.min_.x_ + box.max_.x_) * 0.5f, (box.min_.y_ + box.max_.y_) * 0.5f, (box.min_.z_ + box.max_.z_) * 0.5f};
    float e[3] = {c[0] - box.min_.x_, c[1] - box.min_.y_, c[2] - box.min_.z_};
    for (const Plane& plane : frustum.planes_)
    {
        float dist = plane.normal_.x_ * c[0] + plane.normal_.y_ * c[1] + plane.normal_.z_ * c[2] + plane.d_;
        float absDist = fabsf(plane.normal_.x_) * e[0] + fabsf(plane.normal_.y_) * e[1] + fabsf(plane.normal_.z_) * e[2];
        if (dist < -absDist)
            return true;
    }
    // The box is not wholly behind any single plane. One lying past an edge or corner can get here
    // without touching the frustum.
    return false;
}

BenchPair Mul34()
{
    auto in = MakeInputs();
    return {"Matrix3x4 x Matrix3x4", COUNT,
            [in] {
                // Each matrix is multiplied by its successor, so the loop stops at the last index
                // that has one.
                for (unsigned i = 0; i + 1 < COUNT; ++i)
                {
                    Matrix3x4 m = in->transforms[i] * in->transforms[i + 1];
                    // Without this the compiler could see that the product is unused and remove
                    // the work being timed.
                    DoNotOptimize(m);
                }
            },
            [in] {
                for (unsigned i = 0; i + 1 < COUNT; ++i)
                {
                    float out[12];
                    ScalarMul34(in->transforms[i].Data(), in->transforms[i + 1].Data(), out);
                    DoNotOptimize(out);
                }
            },
            "scalar loop"};
}

BenchPair Mul4()
{
    auto in = MakeInputs();
    return {"Matrix4 x Matrix4", COUNT,
            [in] {
                for (unsigned i = 0; i + 1 < COUNT; ++i)
                {
                    Matrix4 m = in->projections[i] * in->projections[i + 1];
                    DoNotOptimize(m);
                }
            },
            [in] {
                for (unsigned i = 0; i + 1 < COUNT; ++i)
                {
                    float out[16];
                    ScalarMul4(in->projections[i].Data(), in->projections[i + 1].Data(), out);
                    DoNotOptimize(out);
                }
            },
            "scalar loop"};
}

BenchPair Rotate()
{
    auto in = MakeInputs();
    return {"Quaternion x Vector3", COUNT,
            [in] {
                for (unsigned i = 0; i < COUNT; ++i)
                {
                    Vector3 v = in->rotations[i] * in->points[i];
                    DoNotOptimize(v);
                }
            },
            [in] {
                for (unsigned i = 0; i < COUNT; ++i)
                {
                    float out[3];
                    ScalarRotate(in->rotations[i], in->points[i], out);
                    DoNotOptimize(out);
                }
            },
            "scalar loop"};
}

BenchPair Normalize()
{
    auto in = MakeInputs();
    return {"Quaternion normalise", COUNT,
            [in] {
                for (unsigned i = 0; i < COUNT; ++i)
                {
                    // The stored rotations already have length 1; the factor of 3 gives the
                    // normalisation a length to correct, and both sides pay for it.
                    Quaternion q = (in->rotations[i] * 3.0f).Normalized();
                    DoNotOptimize(q);
                }
            },
            [in] {
                for (unsigned i = 0; i < COUNT; ++i)
                {
                    const Quaternion& q = in->rotations[i];
                    float out[4] = {q.w_ * 3.0f, q.x_ * 3.0f, q.y_ * 3.0f, q.z_ * 3.0f};
                    // The sum of squares is about 9, so inv is about 1/3; no check for zero is
                    // needed with these inputs.
                    float inv = 1.0f / sqrtf(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
                    for (float& c : out)
                        c *= inv;
                    DoNotOptimize(out);
                }
            },
            "scalar 1/sqrt loop"};
}

BenchPair SlerpPair()
{
    auto in = MakeInputs();
    return {"Quaternion slerp", COUNT,
            [in] {
                for (unsigned i = 0; i + 1 < COUNT; ++i)
                {
                    Quaternion q = in->rotations[i].Slerp(in->rotations[i + 1], 0.3f);
                    DoNotOptimize(q);
                }
            },
            [in] {
                for (unsigned i = 0; i + 1 < COUNT; ++i)
                {
                    float out[4];
                    ScalarSlerp(in->rotations[i].Data(), in->rotations[i + 1].Data(), 0.3f, out);
                    DoNotOptimize(out);
                }
            },
            "scalar loop"};
}

BenchPair BoxTransform()
{
    auto in = MakeInputs();
    return {"BoundingBox transformed", COUNT,
            [in] {
                for (unsigned i = 0; i < COUNT; ++i)
                {
                    BoundingBox box = in->boxes[i].Transformed(in->transforms[i]);
                    DoNotOptimize(box);
                }
            },
            [in] {
                for (unsigned i = 0; i < COUNT; ++i)
                {
                    const BoundingBox& box = in->boxes[i];
                    // Reads the transform as three rows of four floats, with the translation last
                    // in each row.
                    const float* m = in->transforms[i].Data();
                    float c[3] = {(box.min_.x_ + box.max_.x_) * 0.5f, (box.min_.y_ + box.max_.y_) * 0.5f,
                                  (box.min_.z_ + box.max_.z_) * 0.5f};
                    float e[3] = {c[0] - box.min_.x_, c[1] - box.min_.y_, c[2] - box.min_.z_};
                    float out[6];
                    for (unsigned r = 0; r < 3; ++r)
                    {
                        // The centre moves as a point, while the half extents add up by absolute
                        // value, which gives the box around all eight transformed corners without
                        // computing them. For the row (0, -1, 0, 5), centre (1, 2, 3) and half
                        // extents of 2, nc is 3 and ne is 2, so this axis runs from 1 to 5.
                        float nc = m[r * 4] * c[0] + m[r * 4 + 1] * c[1] + m[r * 4 + 2] * c[2] + m[r * 4 + 3];
                        float ne = fabsf(m[r * 4] * e[0]) + fabsf(m[r * 4 + 1] * e[1]) + fabsf(m[r * 4 + 2] * e[2]);
                        out[r] = nc - ne;
                        out[r + 3] = nc + ne;
                    }
                    DoNotOptimize(out);
                }
            },
            "scalar loop"};
}

BenchPair FrustumBoxes()
{
    auto in = MakeInputs();
    return {"Frustum x box IsInsideFast", COUNT,
            [in] {
                // Both sides count the boxes that are not outside, so each result feeds one sum
                // that has to be kept.
                unsigned inside = 0;
                for (unsigned i = 0; i < COUNT; ++i)
                    inside += in->frustum.IsInsideFast(in->boxes[i]) != OUTSIDE;
                DoNotOptimize(inside);
            },
            [in] {
                unsigned inside = 0;
                for (unsigned i = 0; i < COUNT; ++i)
                    inside += !ScalarFrustumOutside(in->frustum, in->boxes[i]);
                DoNotOptimize(inside);
            },
            "scalar six-plane loop"};
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"Mul34", Mul34}, {"Mul4", Mul4}, {"Rotate", Rotate}, {"Normalize", Normalize},
        {"Slerp", SlerpPair}, {"BoxTransform", BoxTransform}, {"FrustumBoxes", FrustumBoxes},
    };
    return RunPairs(argc, argv, pairs);
}
