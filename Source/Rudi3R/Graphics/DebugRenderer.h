#pragma once

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

class BoundingBox;
class Camera;
class Polyhedron;
class Skeleton;
class Sphere;
class VertexBuffer;

/// A debug line: both ends and the packed colour.
struct DebugLine
{
    DebugLine() = default;
    DebugLine(const Vector3& start, const Vector3& end, unsigned color) : start_(start), end_(end), color_(color) {}

    Vector3 start_;
    Vector3 end_;
    unsigned color_;
};

/// A debug triangle: three corners and the packed colour.
struct DebugTriangle
{
    DebugTriangle() = default;
    DebugTriangle(const Vector3& v1, const Vector3& v2, const Vector3& v3, unsigned color)
        : v1_(v1), v2_(v2), v3_(v3), color_(color)
    {
    }

    Vector3 v1_;
    Vector3 v2_;
    Vector3 v3_;
    unsigned color_;
};

/// Collects lines and triangles during a frame (with and without depth test; at most 1,000,000 lines and 100,000
/// triangles, the rest dropped) and draws them over a view: lines opaque, triangles alpha-blended, with the "Basic"
/// shader and vertex colours. Everything is dropped at the end of each engine frame, and storage a frame left mostly
/// unused is given back. Lives on the scene's root node; main thread only.
class DebugRenderer : public Component
{
    RUDI3R_OBJECT(DebugRenderer, Component)

public:
    explicit DebugRenderer(Context* context);
    ~DebugRenderer() override;
    static void RegisterObject(Context* context);

    /// Takes the camera's view, projection and frustum; a null camera changes nothing.
    void SetView(Camera* camera);
    void AddLine(const Vector3& start, const Vector3& end, const Color& color, bool depthTest = true);
    void AddLine(const Vector3& start, const Vector3& end, unsigned color, bool depthTest = true);
    void AddTriangle(const Vector3& v1, const Vector3& v2, const Vector3& v3, const Color& color, bool depthTest = true);
    void AddTriangle(const Vector3& v1, const Vector3& v2, const Vector3& v3, unsigned color, bool depthTest = true);
    /// The node's axes: red right, green up, blue forward, scale long.
    void AddNode(Node* node, float scale = 1.0f, bool depthTest = true);
    void AddBoundingBox(const BoundingBox& box, const Color& color, bool depthTest = true);
    void AddBoundingBox(const BoundingBox& box, const Matrix3x4& transform, const Color& color, bool depthTest = true);
    void AddFrustum(const Frustum& frustum, const Color& color, bool depthTest = true);
    void AddPolyhedron(const Polyhedron& poly, const Color& color, bool depthTest = true);
    /// 128 lines.
    void AddSphere(const Sphere& sphere, const Color& color, bool depthTest = true);
    void AddCylinder(const Vector3& position, float radius, float height, const Color& color, bool depthTest = true);
    /// One line per bone with geometry, to its parent bone when that has geometry too.
    void AddSkeleton(const Skeleton& skeleton, const Color& color, bool depthTest = true);
    void AddTriangleMesh(const void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                         unsigned indexStart, unsigned indexCount, const Matrix3x4& transform, const Color& color,
                         bool depthTest = true);
    /// A rim of steps lines and a centre line radius/4 x |normal| long.
    void AddCircle(const Vector3& center, const Vector3& normal, float radius, const Color& color, int steps = 64,
                   bool depthTest = true);
    void AddCross(const Vector3& center, float size, const Color& color, bool depthTest = true);
    void AddQuad(const Vector3& center, float width, float height, const Color& color, bool depthTest = true);

    /// Draws everything collected with the current render target and viewport.
    void Render();

    const Matrix3x4& GetView() const { return view_; }
    const Matrix4& GetProjection() const { return projection_; }
    const Frustum& GetFrustum() const { return frustum_; }
    /// False only when the box lies wholly outside one plane of the view's frustum.
    bool IsInside(const BoundingBox& box) const;
    bool HasContent() const;

    unsigned GetNumLines() const { return lines_.Size() + noDepthLines_.Size(); }
    unsigned GetNumTriangles() const { return triangles_.Size() + noDepthTriangles_.Size(); }
    /// The four lists, for inspection: depth-tested lines, other lines, depth-tested triangles, other triangles.
    const PODVector<DebugLine>& GetLines(bool depthTest) const { return depthTest ? lines_ : noDepthLines_; }
    const PODVector<DebugTriangle>& GetTriangles(bool depthTest) const
    {
        return depthTest ? triangles_ : noDepthTriangles_;
    }

    static constexpr unsigned MAX_LINES = 1000000;
    static constexpr unsigned MAX_TRIANGLES = 100000;

private:
    void HandleEndFrame(StringHash eventType, VariantMap& eventData);

    PODVector<DebugLine> lines_;
    PODVector<DebugLine> noDepthLines_;
    PODVector<DebugTriangle> triangles_;
    PODVector<DebugTriangle> noDepthTriangles_;
    Matrix3x4 view_;
    Matrix4 projection_;
    Frustum frustum_;
    SharedPtr<VertexBuffer> vertexBuffer_;
};

}
