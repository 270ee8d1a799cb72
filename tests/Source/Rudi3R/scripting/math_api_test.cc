// The math script API as only C++ sees it: each value type crossing native calls by value (as argument, between
// other arguments, and as result) through natives registered here, since no engine declaration takes one by value;
// the arrays "data" hands out, released when the run that made them ends; the conversion with no script running.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Matrix2.h"
#include "Rudi3R/Math/Matrix3.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Math/Plane.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live allocations (its interface header is not packaged with this compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Rudi3R;

namespace
{

std::vector<int> checked;
void Check(bool value)
{
    checked.push_back(value ? 1 : 0);
}

// A value between two scalars, so a type that travelled the wrong way shifts the scalars too.
template <class T> T Relay(int before, T value, float after)
{
    return before == 7 && after == 0.5f ? value : T();
}
template <class T> T Make(T value)
{
    return value;
}

Vector3 MakeVector3()
{
    return Vector3(1.5f, -2.5f, 3.5f);
}
Vector2 MakeVector2()
{
    return Vector2(1.5f, -2.5f);
}
Vector4 MakeVector4()
{
    return Vector4(1.5f, -2.5f, 3.5f, -4.5f);
}
IntVector2 MakeIntVector2()
{
    return IntVector2(-3, 1 << 30);
}
IntRect MakeIntRect()
{
    return IntRect(-1, 2, -3, 4);
}
template <class T> T Copy(const T& value)
{
    return value;
}
std::string messages;
void Collect(const asSMessageInfo* message, void*)
{
    messages += message->message;
    messages += "\n";
}
template <class T> T Garbage(int, T, float)
{
    return T();
}
Color MakeColor()
{
    return Color(0.25f, 0.5f, 0.75f, 0.125f);
}

/// Bytes the program holds allocated now (the sanitizer's own count in its builds, where freed blocks wait in a
/// quarantine and the resident size says little).
size_t AllocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}

class MathApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        checked.clear();
        context_ = new Context();
        Log* log = new Log(context_.Get());
        context_->RegisterSubsystem(log);
        log->SetQuiet(true);
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        ASSERT_EQ(0u, script_->GetRegistrationErrors());
        asIScriptEngine* engine = script_->GetScriptEngine();
        ASSERT_GE(engine->RegisterGlobalFunction("void Check(bool)", asFUNCTION(Check), asCALL_CDECL), 0);
    }
    void Register(const char* declaration, const asSFuncPtr& function)
    {
        ASSERT_GE(script_->GetScriptEngine()->RegisterGlobalFunction(declaration, function, asCALL_CDECL), 0)
            << declaration;
    }

    SharedPtr<Context> context_;
    SharedPtr<Script> script_;
};

TEST_F(MathApiTest, EveryValueTypeCrossesNativeCallsByValue)
{
    Register("IntVector2 Relay(int, IntVector2, float)", asFUNCTION(Relay<IntVector2>));
    Register("IntRect Relay(int, IntRect, float)", asFUNCTION(Relay<IntRect>));
    Register("Vector2 Relay(int, Vector2, float)", asFUNCTION(Relay<Vector2>));
    Register("Vector3 Relay(int, Vector3, float)", asFUNCTION(Relay<Vector3>));
    Register("Vector4 Relay(int, Vector4, float)", asFUNCTION(Relay<Vector4>));
    Register("Color Relay(int, Color, float)", asFUNCTION(Relay<Color>));
    Register("Vector3 Same(Vector3)", asFUNCTION(Make<Vector3>));
    Register("Color Same(Color)", asFUNCTION(Make<Color>));
    Register("IntRect Same(IntRect)", asFUNCTION(Make<IntRect>));
    Register("IntVector2 MakeIntVector2()", asFUNCTION(MakeIntVector2));
    Register("IntRect MakeIntRect()", asFUNCTION(MakeIntRect));
    Register("Vector2 MakeVector2()", asFUNCTION(MakeVector2));
    Register("Vector3 MakeVector3()", asFUNCTION(MakeVector3));
    Register("Vector4 MakeVector4()", asFUNCTION(MakeVector4));
    Register("Color MakeColor()", asFUNCTION(MakeColor));

    const char* lines[] = {
        "IntVector2 v(-3, 1 << 30); Check(Relay(7, v, 0.5f) == v); Check(MakeIntVector2() == v)",
        "IntRect v(-1, 2, -3, 4); Check(Relay(7, v, 0.5f) == v); Check(MakeIntRect() == v); Check(Same(v) == v)",
        "Vector2 v(1.5f, -2.5f); Check(Relay(7, v, 0.5f) == v); Check(MakeVector2() == v)",
        "Vector3 v(1.5f, -2.5f, 3.5f); Check(Relay(7, v, 0.5f) == v); Check(MakeVector3() == v); Check(Same(v) == v)",
        "Vector4 v(1.5f, -2.5f, 3.5f, -4.5f); Check(Relay(7, v, 0.5f) == v); Check(MakeVector4() == v)",
        "Color v(0.25f, 0.5f, 0.75f, 0.125f); Check(Relay(7, v, 0.5f) == v); Check(MakeColor() == v); "
        "Check(Same(v) == v)",
    };
    for (const char* line : lines)
    {
        checked.clear();
        ASSERT_TRUE(script_->Execute(line)) << line;
        size_t checks = 0;
        for (const char* p = strstr(line, "Check("); p; p = strstr(p + 1, "Check("))
            ++checks;
        EXPECT_EQ(std::vector<int>(checks, 1), checked) << line;
    }
}

TEST_F(MathApiTest, DataArraysLiveUntilTheRunEndsAndNoLonger)
{
    // Each data read makes an array; a run of many keeps them all until it ends, then releases them.
    const char* line = "Vector3 v(1, 2, 3); Color c; float sum = 0; "
                       "for (int i = 0; i < 100000; ++i) sum += v.data[1] + c.data[3]; Check(sum == 300000)";
    ASSERT_TRUE(script_->Execute(line));
    size_t settled = AllocatedBytes();
    for (int run = 0; run < 3; ++run)
        ASSERT_TRUE(script_->Execute(line));
    EXPECT_EQ(std::vector<int>(4, 1), checked);
    // Three runs made 600000 arrays (tens of megabytes had they stayed).
    EXPECT_LT(AllocatedBytes(), settled + 1024 * 1024);

    // A handle the script keeps holds its array past the run; the array stays whole.
    ASSERT_TRUE(script_->Execute("Vector2 v(4, 5); float[]@ kept = v.data; v.x = 9; Check(kept[0] == 4 && "
                                 "kept.length == 2)"));
    EXPECT_EQ(1, checked.back());
}

TEST_F(MathApiTest, DataArraysOfScriptFileCallsGoWhenTheCallReturns)
{
    const char* code = "float Soak() { Vector4 v(1, 2, 3, 4); IntRect r(1, 2, 3, 4); float s = 0; "
                       "for (int i = 0; i < 100000; ++i) s += v.data[3] + float(r.data[0]); return s; }";
    SharedPtr<ScriptFile> file(new ScriptFile(context_.Get()));
    file->SetName("Soak.as");
    MemoryBuffer source(code, (unsigned)strlen(code));
    ASSERT_TRUE(file->Load(source));
    ASSERT_TRUE(file->Execute("float Soak()"));
    size_t settled = AllocatedBytes();
    for (int call = 0; call < 3; ++call)
        ASSERT_TRUE(file->Execute("float Soak()"));
    EXPECT_LT(AllocatedBytes(), settled + 1024 * 1024);
}

TEST_F(MathApiTest, ConversionWithNoScriptRunningMakesNothing)
{
    const float values[] = {1.0f, 2.0f};
    EXPECT_EQ(nullptr, BufferToArray<float>(values, 2, "float[]"));
    const int ints[] = {1, 2};
    EXPECT_EQ(nullptr, BufferToArray<int>(ints, 2, "int[]"));
}

// Sphere travels in registers both ways; the box, the ray, the frustum and the polyhedron (which owns its faces)
// come back through memory and are taken by reference. A script may ask a non-const frustum only whether it holds
// something.
TEST_F(MathApiTest, VolumesAndRaysCrossNativeCalls)
{
    Register("Sphere Relay(int, Sphere, float)", asFUNCTION(Relay<Sphere>));
    Register("BoundingBox Copy(const BoundingBox&in)", asFUNCTION(Copy<BoundingBox>));
    Register("Ray Copy(const Ray&in)", asFUNCTION(Copy<Ray>));
    Register("Frustum Copy(const Frustum&in)", asFUNCTION(Copy<Frustum>));
    Register("Polyhedron Copy(const Polyhedron&in)", asFUNCTION(Copy<Polyhedron>));

    const char* lines[] = {
        "Sphere v(Vector3(1.5f, -2.5f, 3.5f), 4.5f); Check(Relay(7, v, 0.5f) == v)",
        "BoundingBox v(Vector3(-1.5f, 2, -3), Vector3(4, 5.5f, 6)); Check(Copy(v) == v)",
        "Ray v(Vector3(1, 2, 3), Vector3(0, 0.6f, 0.8f)); Check(Copy(v) == v)",
        "Frustum v; v.Define(60, 1.5f, 1, 0.5f, 20, Matrix3x4(Vector3(1, 2, 3), Quaternion(30), 1)); "
        "Frustum c = Copy(v); bool same = true; for (uint i = 0; i < 8; ++i) same = same && c.vertices[i] == "
        "v.vertices[i]; Check(same && c.Distance(Vector3(50, 0, 0)) == v.Distance(Vector3(50, 0, 0)))",
        "Polyhedron v(BoundingBox(0, 1)); v.AddFace(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9)); "
        "Polyhedron c = Copy(v); c.Clear(); Check(Copy(v).numFaces == 7 && Copy(v).face[6][2] == Vector3(7, 8, 9) "
        "&& c.numFaces == 0)",
    };
    for (const char* line : lines)
    {
        checked.clear();
        ASSERT_TRUE(script_->Execute(line)) << line;
        EXPECT_EQ(std::vector<int>(1, 1), checked) << line;
    }

    EXPECT_TRUE(script_->Execute("const Frustum f; f.IsInsideFast(BoundingBox()); f.IsInsideFast(Sphere()); f.Distance(Vector3())"));
    for (const char* line : {"const Frustum f; f.IsInside(Vector3())", "const Frustum f; f.IsInside(BoundingBox())",
                             "const Frustum f; f.IsInside(Sphere())"})
        EXPECT_FALSE(script_->Execute(line)) << line;
}

// Quaternion, Matrix2 and Rect travel in registers both ways; the larger matrices and Plane come back through memory and are taken
// by reference, since the script engine cannot hand them to a native by value.
TEST_F(MathApiTest, RotationsMatricesRectanglesAndPlanesCrossNativeCalls)
{
    Register("Quaternion Relay(int, Quaternion, float)", asFUNCTION(Relay<Quaternion>));
    Register("Matrix2 Relay(int, Matrix2, float)", asFUNCTION(Relay<Matrix2>));
    Register("Matrix3 Copy(const Matrix3&in)", asFUNCTION(Copy<Matrix3>));
    Register("Matrix3x4 Copy(const Matrix3x4&in)", asFUNCTION(Copy<Matrix3x4>));
    Register("Matrix4 Copy(const Matrix4&in)", asFUNCTION(Copy<Matrix4>));
    Register("Rect Relay(int, Rect, float)", asFUNCTION(Relay<Rect>));
    Register("Plane Copy(const Plane&in)", asFUNCTION(Copy<Plane>));

    const char* lines[] = {
        "Quaternion v(0.5f, -0.5f, 0.25f, 2); Check(Relay(7, v, 0.5f) == v)",
        "Matrix2 v(1.5f, -2.5f, 3.5f, -4.5f); Check(Relay(7, v, 0.5f) == v)",
        "Matrix3 v(1, 2, 3, 4, 5, 6, 7, 8, 9); Check(Copy(v) == v)",
        "Matrix3x4 v(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); Check(Copy(v) == v)",
        "Matrix4 v(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); Check(Copy(v) == v)",
        "Rect v(1.5f, -2.5f, 3.5f, -4.5f); Check(Relay(7, v, 0.5f) == v)",
        "Plane v(Vector4(1, 2, 3, 4)); Check(Copy(v).ToVector4() == v.ToVector4() && Copy(v).absNormal == v.absNormal)",
    };
    for (const char* line : lines)
    {
        checked.clear();
        ASSERT_TRUE(script_->Execute(line)) << line;
        EXPECT_EQ(std::vector<int>(1, 1), checked) << line;
    }

    // The refusal leaves the configuration invalid, so nothing runs afterwards: this comes last.
    asIScriptEngine* engine = script_->GetScriptEngine();
    engine->SetMessageCallback(asFUNCTION(Collect), nullptr, asCALL_CDECL);
    engine->RegisterGlobalFunction("Matrix3 Garbage(int, Matrix3, float)", asFUNCTION(Garbage<Matrix3>), asCALL_CDECL);
    EXPECT_FALSE(script_->Execute("Matrix3 v; Garbage(7, v, 0.5f)"));
    EXPECT_NE(std::string::npos, messages.find("Don't support passing type 'Matrix3' by value")) << messages;
}
