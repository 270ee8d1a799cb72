// Splines: the documented fixed values, type refusals with their messages, unknown modes and the safe forms (NaN
// parameters, the Catmull-Rom index at the end of long lists, knots past the end).
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

std::vector<std::string> logged;

void Capture(int, const char* message)
{
    logged.push_back(message);
}

Spline Floats(InterpolationMode mode, std::initializer_list<float> values)
{
    Spline spline(mode);
    for (float value : values)
        spline.AddKnot(Variant(value));
    return spline;
}

}

TEST(SplineTest, FixedValuesOfEachMode)
{
    struct Case
    {
        Spline spline;
        float t;
        float expected;
    };
    const Case cases[] = {
        {Floats(LINEAR_CURVE, {0, 10}), 0.25f, 2.5f},
        {Floats(LINEAR_CURVE, {0, 10}), -1.0f, 0.0f},
        {Floats(LINEAR_CURVE, {0, 10}), 2.0f, 10.0f},
        {Floats(LINEAR_CURVE, {0, 10, 20}), 0.5f, 10.0f},
        {Floats(BEZIER_CURVE, {0, 10, 0}), 0.5f, 5.0f},
        {Floats(CATMULL_ROM_CURVE, {1, 2, 3, 4}), 0.0f, 2.0f},
        {Floats(CATMULL_ROM_CURVE, {1, 2, 3, 4}), 1.0f, 3.0f},
        {Floats(CATMULL_ROM_FULL_CURVE, {3, 7}), 0.0f, 3.0f},
        {Floats(CATMULL_ROM_FULL_CURVE, {3, 7}), 1.0f, 7.0f},
        // Closed: knot n - 2 and knot 1 are the outer control points, so the ends meet smoothly.
        {Floats(CATMULL_ROM_FULL_CURVE, {0, 4, 8, 0}), 0.0f, 0.0f},
        {Floats(LINEAR_CURVE, {5, 6}), NAN, 5.0f},
        {Floats(CATMULL_ROM_CURVE, {1, 2, 3, 4}), NAN, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.spline.GetPoint(c.t).GetFloat()) << c.spline.GetInterpolationMode() << " " << c.t;

    Spline closed = Floats(CATMULL_ROM_FULL_CURVE, {0, 4, 8, 0});
    Spline open = Floats(CATMULL_ROM_CURVE, {8, 0, 4, 8, 0, 4});
    EXPECT_EQ(open.GetPoint(0.4f).GetFloat(), closed.GetPoint(0.4f).GetFloat());

    // Long lists: t just below 1 stays within the knots and ends near the last knot passed through.
    Spline longList(CATMULL_ROM_CURVE);
    for (unsigned i = 0; i < 5000; ++i)
        longList.AddKnot(Variant((float)i));
    float belowOne = std::nextafter(1.0f, 0.0f);
    EXPECT_NEAR(4998.0f, longList.GetPoint(belowOne).GetFloat(), 0.5f);
    EXPECT_EQ(4998.0f, longList.GetPoint(1.0f).GetFloat());

    Spline colors(LINEAR_CURVE);
    colors.AddKnot(Variant(Color(0, 0, 0, 0)));
    colors.AddKnot(Variant(Color(1, 1, 1, 1)));
    EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 0.5f), colors.GetPoint(0.5f).GetColor());
    Spline doubles({Variant(0.0), Variant(0.1), Variant(0.2)}, LINEAR_CURVE);
    EXPECT_EQ(0.1, doubles.GetPoint(0.5f).GetDouble());
    // Mixed knots taken without a check: Float with a Double knot reads it as a float; a Color with a Float
    // knot counts it as white.
    EXPECT_EQ(5.0f, Spline({Variant(0.0f), Variant(10.0)}, LINEAR_CURVE).GetPoint(0.5f).GetFloat());
    EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 1.0f),
              Spline({Variant(Color(0, 0, 0, 1)), Variant(3.0f)}, LINEAR_CURVE).GetPoint(0.5f).GetColor());
    EXPECT_TRUE(Spline({Variant(1), Variant(2)}, LINEAR_CURVE).GetPoint(0.5f).IsEmpty()) << "Int knots";
    EXPECT_EQ(2, Spline({Variant(1), Variant(2)}, LINEAR_CURVE).GetPoint(1.0f).GetInt()) << "the end knot itself";
}

TEST(SplineTest, RefusalsAndUnknownModes)
{
    LogMessageHandler previous = SetLogMessageHandler(Capture);
    logged.clear();

    Spline spline(LINEAR_CURVE);
    spline.AddKnot(Variant(Vector3::ONE), 7);
    spline.AddKnot(Variant(1.0f));
    spline.AddKnot(Variant(1.0f), 0);
    spline.SetKnot(Variant(1.0f), 0);
    spline.SetKnot(Variant(1.0f), 5);
    ASSERT_EQ(3u, logged.size());
    EXPECT_EQ("Attempted to add Knot to Spline of type Float where elements are already using Vector3", logged[0]);
    EXPECT_EQ(logged[0], logged[1]);
    EXPECT_EQ("Attempted to set a Spline's Knot value of type Float where elements are already using Vector3",
              logged[2]);
    EXPECT_EQ(1u, spline.GetKnots().Size());

    spline.AddKnot(Variant(Vector3::ZERO), 0);
    EXPECT_EQ(Vector3::ZERO, spline.GetKnot(0).GetVector3());
    EXPECT_TRUE(spline.GetKnot(2).IsEmpty()) << "past the end";
    spline.RemoveKnot(9);
    EXPECT_EQ(2u, spline.GetKnots().Size());

    logged.clear();
    spline.SetInterpolationMode((InterpolationMode)7);
    EXPECT_TRUE(spline.GetPoint(0.5f).IsEmpty());
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ("Unsupported interpolation mode", logged[0]);
    EXPECT_TRUE(Floats(CATMULL_ROM_CURVE, {1, 2, 3}).GetPoint(0.5f).IsEmpty()) << "fewer than four knots";
    EXPECT_EQ(4.0f, Floats(CATMULL_ROM_CURVE, {4}).GetPoint(0.5f).GetFloat()) << "a single knot";
    SetLogMessageHandler(previous);
}
