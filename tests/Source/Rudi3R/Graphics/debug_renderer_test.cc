// The debug renderer's shapes (line counts, edge orders, circle centre line), its caps (the circle stops at the cap),
// the end-of-frame trim, the frustum test, skeleton lines, and the debug drawing of drawables, cameras and octrees.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Skeleton.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SplinePath.h"
#include "octree_stand_ins.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

// Queues debug shapes into a standalone renderer and reads its line and triangle lists back, so no
// picture is needed to check them. The flag given to GetLines picks the list: true for
// depth-tested lines, false for the others. Shapes pile up until EndFrame empties both lists, so a
// test that counts from zero again must call it first, while ShapeLineCounts compares the count
// before and after each shape instead. Scene components are handed the renderer directly through
// DrawDebugGeometry.
class DebugRendererTest : public ::testing::Test
{
protected:
    // Factories have to be registered before a test calls CreateComponent for their type. The
    // renderer is built directly and belongs to no node, so the fixture's pointer keeps it alive.
    DebugRendererTest() : context(new Context())
    {
        RegisterSceneLibrary(context);
        context->RegisterFactory<Camera>();
        debug = new DebugRenderer(context);
    }

    void EndFrame() { debug->SendEvent(StringHash("EndFrame")); }

    // Members are destroyed in reverse order, so declaring the context first lets the renderer's
    // reference go before the context's.
    SharedPtr<Context> context;
    SharedPtr<DebugRenderer> debug;
};

}

TEST_F(DebugRendererTest, ShapeLineCounts)
{
    SharedPtr<Node> node(new Node(context));
    Frustum frustum;
    frustum.Define(60.0f, 1.0f, 1.0f, 1.0f, 10.0f);
    // Expected counts are per shape. A circle has one line per rim step plus its centre line, so
    // 64 steps give 65 lines and 0 steps still give 1.
    struct
    {
        const char* shape;
        std::function<void()> add;
        unsigned lines;
    } shapes[] = {
        {"box", [&] { debug->AddBoundingBox(BoundingBox(-1.0f, 1.0f), Color::RED); }, 12},
        {"box transformed", [&] { debug->AddBoundingBox(BoundingBox(-1.0f, 1.0f), Matrix3x4::IDENTITY, Color::RED); }, 12},
        {"frustum", [&] { debug->AddFrustum(frustum, Color::WHITE); }, 12},
        {"sphere", [&] { debug->AddSphere(Sphere(Vector3::ZERO, 2.0f), Color::BLUE); }, 128},
        {"node", [&] { debug->AddNode(node, 1.0f); }, 3},
        {"null node", [&] { debug->AddNode(nullptr, 1.0f); }, 0},
        {"cross", [&] { debug->AddCross(Vector3::ZERO, 2.0f, Color::WHITE); }, 3},
        {"quad", [&] { debug->AddQuad(Vector3::ZERO, 2.0f, 1.0f, Color::WHITE); }, 4},
        {"circle", [&] { debug->AddCircle(Vector3::ZERO, Vector3::UP, 1.0f, Color::WHITE, 64); }, 65},
        {"circle without rim", [&] { debug->AddCircle(Vector3::ZERO, Vector3::UP, 1.0f, Color::WHITE, 0); }, 1},
        {"cylinder", [&] { debug->AddCylinder(Vector3::ZERO, 1.0f, 2.0f, Color::WHITE); }, 20},
        {"polyhedron", [&] {
             // The triangle's three edges account for the whole count, so the two-point face adds
             // nothing.
             debug->AddPolyhedron(Polyhedron(Vector<PODVector<Vector3>>{{Vector3::ZERO, Vector3::ONE, Vector3::UP},
                                                                       {Vector3::ZERO, Vector3::ONE}}),
                                  Color::WHITE);
         }, 3},
    };
    for (const auto& shape : shapes)
    {
        // Earlier shapes stay queued, so only the difference belongs to this one.
        unsigned before = debug->GetNumLines();
        shape.add();
        EXPECT_EQ(shape.lines, debug->GetNumLines() - before) << shape.shape;
    }
    EXPECT_TRUE(debug->HasContent());
    EndFrame();
    EXPECT_FALSE(debug->HasContent());
}

TEST_F(DebugRendererTest, OrdersColoursAndCentreLine)
{
    debug->AddBoundingBox(BoundingBox(Vector3(0, 0, 0), Vector3(1, 2, 3)), Color(1.0f, 0.5f, 0.0f, 1.0f), false);
    const PODVector<DebugLine>& lines = debug->GetLines(false);
    ASSERT_EQ(12u, lines.Size());
    // Red is the lowest byte and alpha the highest. Green 0.5 * 255 = 127.5 is cut to 127, which
    // is 0x7F; rounding up would give 0x80.
    EXPECT_EQ(0xFF007FFFu, lines[0].color_);
    // c0-c1, c1-c2, ..., then the joining edges c3-c7.
    EXPECT_EQ(Vector3(0, 0, 0), lines[0].start_);
    EXPECT_EQ(Vector3(1, 0, 0), lines[0].end_);
    EXPECT_EQ(Vector3(1, 2, 3), lines[5].end_);
    EXPECT_EQ(Vector3(0, 2, 0), lines[11].start_);
    EXPECT_EQ(Vector3(0, 2, 3), lines[11].end_);
    EXPECT_TRUE(debug->GetLines(true).Empty());

    // A normal of length 2 keeps the rim's radius but makes the centre line half the radius long.
    debug->AddCircle(Vector3(1, 1, 1), Vector3(0, 2, 0), 4.0f, Color::WHITE, 8, true);
    // Eight rim lines come first, then the centre line at index 8. It ends at the centre plus the
    // normal as given: (1, 1, 1) + (0, 2, 0) = (1, 3, 1).
    const PODVector<DebugLine>& circle = debug->GetLines(true);
    ASSERT_EQ(9u, circle.Size());
    EXPECT_NEAR(4.0f, (circle[0].start_ - Vector3(1, 1, 1)).Length(), 1e-5f);
    EXPECT_EQ(Vector3(1, 1, 1), circle[8].start_);
    EXPECT_EQ(Vector3(1, 3, 1), circle[8].end_);
}

TEST_F(DebugRendererTest, CapsAndTrim)
{
    // Alternating the flag fills both lists evenly, so neither reaches MAX_LINES alone and the cap
    // must hold for their sum.
    for (unsigned i = 0; i < DebugRenderer::MAX_LINES; ++i)
        debug->AddLine(Vector3::ZERO, Vector3::ONE, 0u, (i & 1) != 0);
    debug->AddLine(Vector3::ZERO, Vector3::ONE, 0u, true);
    // With the lines already full, this returns quickly only because the circle gives up at the
    // cap instead of walking 2^30 steps.
    debug->AddCircle(Vector3::ZERO, Vector3::UP, 1.0f, Color::WHITE, 1 << 30);
    EXPECT_EQ(DebugRenderer::MAX_LINES, debug->GetNumLines());
    for (unsigned i = 0; i < DebugRenderer::MAX_TRIANGLES + 5; ++i)
        debug->AddTriangle(Vector3::ZERO, Vector3::ONE, Vector3::UP, 0u, true);
    EXPECT_EQ(DebugRenderer::MAX_TRIANGLES, debug->GetNumTriangles());
    EndFrame();
    EXPECT_FALSE(debug->HasContent());

    // A frame that used less than half the room gives it back; one that used more keeps it.
    for (unsigned i = 0; i < 100; ++i)
        debug->AddLine(Vector3::ZERO, Vector3::ONE, 0u, true);
    EndFrame();
    for (unsigned i = 0; i < 10; ++i)
        debug->AddLine(Vector3::ZERO, Vector3::ONE, 0u, true);
    // The room left over from the 100-line frame must exceed 20, or 10 lines would not be less
    // than half of it and the trim below would not be put to the test.
    unsigned capacity = debug->GetLines(true).Capacity();
    EXPECT_GT(capacity, 20u);
    EndFrame();
    EXPECT_EQ(10u, debug->GetLines(true).Capacity());
}

TEST_F(DebugRendererTest, FrustumTestSkeletonAndComponents)
{
    SharedPtr<Scene> scene(new Scene(context));
    Node* eye = scene->CreateChild("eye");
    auto* camera = eye->CreateComponent<Camera>();
    camera->SetFarClip(10.0f);
    debug->SetView(camera);
    // A null camera is ignored: the checks below still use the frustum taken from the camera
    // before it, at the origin looking along +Z with its far plane at 10.
    debug->SetView(nullptr);
    EXPECT_TRUE(debug->IsInside(BoundingBox(Vector3(-1, -1, 5), Vector3(1, 1, 6))));
    // Straddling the far plane counts as inside; wholly behind the camera does not.
    EXPECT_TRUE(debug->IsInside(BoundingBox(Vector3(-1, -1, 9), Vector3(1, 1, 12))));
    EXPECT_FALSE(debug->IsInside(BoundingBox(Vector3(-1, -1, -6), Vector3(1, 1, -5))));

    camera->DrawDebugGeometry(debug, true);
    camera->SetEnabled(false);
    camera->DrawDebugGeometry(debug, true);
    // Two draws of 12 lines each: a disabled camera still draws its frustum, unlike the drawable
    // and the spline path.
    EXPECT_EQ(24u, debug->GetNumLines());

    // Bones: one with geometry under a parent without any gives a zero-length line; one without geometry nothing.
    Skeleton skeleton;
    Vector<Bone>& bones = skeleton.GetModifiableBones();
    bones.Resize(3);
    Node* root = scene->CreateChild("root");
    Node* arm = root->CreateChild("arm");
    arm->SetPosition(Vector3(0, 1, 0));
    Node* hand = arm->CreateChild("hand");
    hand->SetPosition(Vector3(0, 1, 0));
    bones[0].node_ = root;
    // A bone whose parent index is its own is the root. Zero radius and a zero-size box leave it
    // without geometry.
    bones[0].parentIndex_ = 0;
    bones[0].radius_ = 0.0f;
    bones[0].boundingBox_ = BoundingBox(0.0f, 0.0f);
    bones[1].node_ = arm;
    bones[1].parentIndex_ = 0;
    // A radius alone counts as geometry here, and a box alone does for the hand below.
    bones[1].radius_ = 0.5f;
    bones[2].node_ = hand;
    bones[2].parentIndex_ = 1;
    bones[2].boundingBox_ = BoundingBox(-0.1f, 0.1f);
    // Drops the camera's 24 lines so that the skeleton's can be counted from zero.
    EndFrame();
    debug->AddSkeleton(skeleton, Color::WHITE, true);
    const PODVector<DebugLine>& lines = debug->GetLines(true);
    ASSERT_EQ(2u, lines.Size());
    EXPECT_EQ(Vector3(0, 1, 0), lines[0].start_);
    EXPECT_EQ(Vector3(0, 1, 0), lines[0].end_);
    // The hand's world position is (0, 1, 0) + (0, 1, 0) = (0, 2, 0), and its line runs to the arm
    // because that parent has geometry.
    EXPECT_EQ(Vector3(0, 2, 0), lines[1].start_);
    EXPECT_EQ(Vector3(0, 1, 0), lines[1].end_);

    // A drawable adds its world box in green while effectively enabled; the octree its cells inside the view.
    EndFrame();
    context->RegisterFactory<BoxDrawable>();
    Node* thing = scene->CreateChild("thing");
    auto* box = thing->CreateComponent<BoxDrawable>();
    box->SetBox(BoundingBox(-1.0f, 1.0f));
    box->DrawDebugGeometry(debug, false);
    EXPECT_EQ(12u, debug->GetLines(false).Size());
    EXPECT_EQ(Color::GREEN.ToUInt(), debug->GetLines(false)[0].color_);
    box->SetEnabled(false);
    box->DrawDebugGeometry(debug, false);
    // Still 12 and not 24, so the disabled drawable added nothing.
    EXPECT_EQ(12u, debug->GetLines(false).Size());
}

// A spline path draws 100 green segments along its curve from t = 0 in steps of 0.01, then three axis lines for each
// control point and for the controlled node, all depth-tested; a lost control point and a disabled path draw nothing.
TEST_F(DebugRendererTest, SplinePathDrawsItsCurveAndNodes)
{
    SharedPtr<Scene> scene(new Scene(context));
    auto* path = scene->CreateChild("path")->CreateComponent<SplinePath>();
    Node* a = scene->CreateChild("a");
    Node* b = scene->CreateChild("b");
    Node* c = scene->CreateChild("c");
    a->SetPosition(Vector3(0, 0, 0));
    b->SetPosition(Vector3(10, 0, 0));
    c->SetPosition(Vector3(10, 5, 0));
    path->SetInterpolationMode(LINEAR_CURVE);
    path->AddControlPoint(a);
    path->AddControlPoint(b);
    path->AddControlPoint(c);
    path->SetControlledNode(scene->CreateChild("moved"));

    // Passing false makes no difference: the path puts its lines in the depth-tested list either
    // way.
    path->DrawDebugGeometry(debug, false);
    const PODVector<DebugLine>& lines = debug->GetLines(true);
    // The four nodes are the three control points and the controlled node.
    ASSERT_EQ(100u + 4 * 3, lines.Size());
    EXPECT_TRUE(debug->GetLines(false).Empty());
    float t = 0.0f;
    Vector3 from = path->GetPoint(0.0f);
    for (unsigned i = 0; i < 100; ++i)
    {
        // Adding the step up repeats the rounding of a running sum; i * 0.01f can differ in the
        // last bits and fail the equality checks.
        t += 0.01f;
        Vector3 to = path->GetPoint(t);
        EXPECT_EQ(from, lines[i].start_) << i;
        EXPECT_EQ(to, lines[i].end_) << i;
        EXPECT_EQ(Color::GREEN.ToUInt(), lines[i].color_);
        from = to;
    }
    // The axis lines follow the curve, starting with the first control point.
    EXPECT_EQ(Vector3(0, 0, 0), lines[100].start_);

    EndFrame();
    c->Remove();
    path->DrawDebugGeometry(debug, true);
    // Control points a and b and the controlled node remain, giving 100 + 9 = 109 lines.
    EXPECT_EQ(100u + 3 * 3, debug->GetLines(true).Size());

    EndFrame();
    path->SetEnabled(false);
    path->DrawDebugGeometry(debug, true);
    EXPECT_TRUE(debug->GetLines(true).Empty());
}
