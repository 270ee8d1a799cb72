/*
 * Collects debug lines and triangles in world space while a frame runs, then draws them from one
 * vertex buffer. The shape methods break their shape into calls to AddLine, with the colour packed
 * once up front, and the add methods sort by depthTest into lists that are tested against scene
 * depth and lists that are not. SetView stores the camera matrices and frustum that Render and
 * IsInside read later, so it has to run before them. Render leaves the lists as they are; the
 * end-of-frame event empties them, so shapes must be added anew each frame.
 */
#include "Rudi3R/Graphics/DebugRenderer.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Skeleton.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Scene/SceneDebugDraw.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>
#include <cstring>

namespace Rudi3R
{

// The core frame events, by name for the event-name registry.
RUDI3R_EVENT(E_BEGINFRAME, BeginFrame)
{
    RUDI3R_PARAM(P_FRAMENUMBER, FrameNumber);
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}
RUDI3R_EVENT(E_ENDFRAME, EndFrame) {}

namespace
{

// Pi / 180, so 90 degrees becomes about 1.5708 radians.
const float DEGREES_TO_RADIANS = 0.017453292f;

// Takes whole degrees: phi runs down from the +Y pole and theta turns around Y from +Z towards +X.
// With phi 90, theta 0 gives center + (0, 0, radius) and theta 90 gives center + (radius, 0, 0);
// with phi 0 every theta gives the top.
Vector3 PointOnSphere(const Sphere& sphere, unsigned theta, unsigned phi)
{
    float t = theta * DEGREES_TO_RADIANS;
    float p = phi * DEGREES_TO_RADIANS;
    return Vector3(sphere.center_.x_ + sphere.radius_ * sinf(t) * sinf(p), sphere.center_.y_ + sphere.radius_ * cosf(p),
                   sphere.center_.z_ + sphere.radius_ * cosf(t) * sinf(p));
}

/// The eight corners of a box in the order the edge list below uses.
void BoxCorners(const BoundingBox& box, Vector3* corners)
{
    const Vector3& a = box.min_;
    const Vector3& b = box.max_;
    corners[0] = Vector3(a.x_, a.y_, a.z_);
    corners[1] = Vector3(b.x_, a.y_, a.z_);
    corners[2] = Vector3(b.x_, b.y_, a.z_);
    corners[3] = Vector3(a.x_, b.y_, a.z_);
    corners[4] = Vector3(a.x_, a.y_, b.z_);
    corners[5] = Vector3(b.x_, a.y_, b.z_);
    corners[6] = Vector3(b.x_, b.y_, b.z_);
    corners[7] = Vector3(a.x_, b.y_, b.z_);
}

/// Box and frustum edges: the near face, the far face, then the four joining edges.
const unsigned EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

/// 16 bytes a vertex: position, then the packed colour.
struct DebugVertex
{
    // Must match the MASK_POSITION | MASK_COLOR layout Render asks of the vertex buffer: three
    // floats, then four bytes of colour.
    float x, y, z;
    unsigned color;
};

// Takes dest by reference and moves it on by one vertex, so consecutive calls fill the locked
// buffer without gaps.
void WriteVertex(unsigned char*& dest, const Vector3& position, unsigned color)
{
    DebugVertex vertex{position.x_, position.y_, position.z_, color};
    memcpy(dest, &vertex, sizeof vertex);
    dest += sizeof vertex;
}

/// Empties a list and gives back the room a frame left mostly unused.
template <class T> void Trim(PODVector<T>& list)
{
    // Read before Clear, which sets the size to zero. After a frame with 100 entries a capacity of
    // 200 is kept, while 201 is more than double and is cut back to 100.
    unsigned size = list.Size();
    list.Clear();
    if (list.Capacity() > 2 * size)
        list.Reserve(size);
}

}

// View and projection start as identity, so until SetView is called world positions go to the
// shader as if they were already projected.
DebugRenderer::DebugRenderer(Context* context)
    : Component(context), view_(Matrix3x4::IDENTITY), projection_(Matrix4::IDENTITY),
      vertexBuffer_(new VertexBuffer(context))
{
    // Without this handler the lists would keep every frame's shapes and fill up to their caps.
    SubscribeToEvent(E_ENDFRAME, RUDI3R_HANDLER(DebugRenderer, HandleEndFrame));
    // Scene-library components draw through these (they cannot include this library); a component is only ever
    // given a debug renderer that exists, so installing them here covers every caller.
    SceneDebugDraw& draw = GetSceneDebugDraw();
    // The lambdas capture nothing and act on the renderer passed in, so it does not matter which
    // instance installed them last.
    draw.addLine = [](DebugRenderer* debug, const Vector3& start, const Vector3& end, const Color& color, bool depthTest) {
        debug->AddLine(start, end, color, depthTest);
    };
    draw.addNode = [](DebugRenderer* debug, Node* node, float scale, bool depthTest) {
        debug->AddNode(node, scale, depthTest);
    };
}

DebugRenderer::~DebugRenderer() {}

void DebugRenderer::RegisterObject(Context* context)
{
    context->RegisterFactory<DebugRenderer>("Subsystem");
}

// Copies the camera's state at the time of the call; a camera that moves afterwards has to be set
// again. A null camera keeps the previous view.
void DebugRenderer::SetView(Camera* camera)
{
    if (!camera)
        return;
    view_ = camera->GetView();
    projection_ = camera->GetProjection();
    frustum_ = camera->GetFrustum();
}

void DebugRenderer::AddLine(const Vector3& start, const Vector3& end, const Color& color, bool depthTest)
{
    AddLine(start, end, color.ToUInt(), depthTest);
}

// All the line shapes end up here, so the cap is enforced in one place.
void DebugRenderer::AddLine(const Vector3& start, const Vector3& end, unsigned color, bool depthTest)
{
    // The count covers both line lists together, the same count Render uses to size its buffer.
    // Lines past the cap are dropped silently, so a large shape may appear only in part.
    if (GetNumLines() >= MAX_LINES)
        return;
    (depthTest ? lines_ : noDepthLines_).Push(DebugLine(start, end, color));
}

void DebugRenderer::AddTriangle(const Vector3& v1, const Vector3& v2, const Vector3& v3, const Color& color,
                                bool depthTest)
{
    AddTriangle(v1, v2, v3, color.ToUInt(), depthTest);
}

void DebugRenderer::AddTriangle(const Vector3& v1, const Vector3& v2, const Vector3& v3, unsigned color,
                                bool depthTest)
{
    // Triangles have a cap of their own, so running out of lines does not stop them.
    if (GetNumTriangles() >= MAX_TRIANGLES)
        return;
    (depthTest ? triangles_ : noDepthTriangles_).Push(DebugTriangle(v1, v2, v3, color));
}

// Draws the node's right, up and forward axes in red, green and blue. Just the world position and
// rotation are read, so each axis is scale units long whatever the node's own scaling.
void DebugRenderer::AddNode(Node* node, float scale, bool depthTest)
{
    if (!node)
        return;
    Vector3 start = node->GetWorldPosition();
    Quaternion rotation = node->GetWorldRotation();
    AddLine(start, start + rotation * (scale * Vector3::RIGHT), Color::RED.ToUInt(), depthTest);
    AddLine(start, start + rotation * (scale * Vector3::UP), Color::GREEN.ToUInt(), depthTest);
    AddLine(start, start + rotation * (scale * Vector3::FORWARD), Color::BLUE.ToUInt(), depthTest);
}

void DebugRenderer::AddBoundingBox(const BoundingBox& box, const Color& color, bool depthTest)
{
    Vector3 corners[8];
    BoxCorners(box, corners);
    unsigned packed = color.ToUInt();
    for (const auto& edge : EDGES)
        AddLine(corners[edge[0]], corners[edge[1]], packed, depthTest);
}

// Transforms the eight corners instead of building a new box, so a rotated box is drawn tilted and
// not as a larger axis-aligned one.
void DebugRenderer::AddBoundingBox(const BoundingBox& box, const Matrix3x4& transform, const Color& color,
                                   bool depthTest)
{
    Vector3 corners[8];
    BoxCorners(box, corners);
    for (Vector3& corner : corners)
        corner = transform * corner;
    unsigned packed = color.ToUInt();
    for (const auto& edge : EDGES)
        AddLine(corners[edge[0]], corners[edge[1]], packed, depthTest);
}

// Relies on the frustum keeping its vertices in the order EDGES expects: 0 to 3 around the near
// face, 4 to 7 around the far face, with matching corners four apart.
void DebugRenderer::AddFrustum(const Frustum& frustum, const Color& color, bool depthTest)
{
    unsigned packed = color.ToUInt();
    for (const auto& edge : EDGES)
        AddLine(frustum.vertices_[edge[0]], frustum.vertices_[edge[1]], packed, depthTest);
}

void DebugRenderer::AddPolyhedron(const Polyhedron& poly, const Color& color, bool depthTest)
{
    unsigned packed = color.ToUInt();
    for (const PODVector<Vector3>& face : poly.faces_)
    {
        // Fewer than three points enclose no area, so such a face adds no lines.
        if (face.Size() < 3)
            continue;
        // The modulo closes the outline: with four points, j = 3 joins point 3 to point 0. An edge
        // shared by two faces is added twice and counts twice towards the line cap.
        for (unsigned j = 0; j < face.Size(); ++j)
            AddLine(face[j], face[(j + 1) % face.Size()], packed, depthTest);
    }
}

// Walks 4 bands of 8 patches and outlines each patch with 4 lines, 128 in all. Neighbouring
// patches repeat their common edges, and those repeats count towards the line cap too.
void DebugRenderer::AddSphere(const Sphere& sphere, const Color& color, bool depthTest)
{
    unsigned packed = color.ToUInt();
    // Stops at 135 because each band also uses phi + 45, which then reaches the lower pole at 180.
    for (unsigned phi = 0; phi < 180; phi += 45)
    {
        for (unsigned theta = 0; theta < 360; theta += 45)
        {
            Vector3 p1 = PointOnSphere(sphere, theta, phi);
            Vector3 p2 = PointOnSphere(sphere, theta + 45, phi);
            Vector3 p3 = PointOnSphere(sphere, theta, phi + 45);
            Vector3 p4 = PointOnSphere(sphere, theta + 45, phi + 45);
            AddLine(p1, p2, packed, depthTest);
            AddLine(p3, p4, packed, depthTest);
            AddLine(p1, p3, packed, depthTest);
            AddLine(p2, p4, packed, depthTest);
        }
    }
}

// The position is the centre of the bottom ring, and the cylinder rises from it along world Y. Two
// rings of 8 lines and 4 uprights make 20 lines.
void DebugRenderer::AddCylinder(const Vector3& position, float radius, float height, const Color& color,
                                bool depthTest)
{
    Sphere sphere(position, radius);
    Vector3 heightVec(0, height, 0);
    Vector3 offsetXVec(radius, 0, 0);
    Vector3 offsetZVec(0, 0, radius);
    unsigned packed = color.ToUInt();
    for (unsigned i = 0; i < 360; i += 45)
    {
        // A phi of 90 puts the points on the sphere's equator, which is the ring at the height of
        // position.
        Vector3 p1 = PointOnSphere(sphere, i, 90);
        Vector3 p2 = PointOnSphere(sphere, i + 45, 90);
        AddLine(p1, p2, packed, depthTest);
        AddLine(p1 + heightVec, p2 + heightVec, packed, depthTest);
    }
    // The uprights stand at +X, -X, +Z and -Z, where the rings have corners because 90 is a
    // multiple of the 45 degree step.
    AddLine(position + offsetXVec, position + heightVec + offsetXVec, packed, depthTest);
    AddLine(position - offsetXVec, position + heightVec - offsetXVec, packed, depthTest);
    AddLine(position + offsetZVec, position + heightVec + offsetZVec, packed, depthTest);
    AddLine(position - offsetZVec, position + heightVec - offsetZVec, packed, depthTest);
}

namespace
{

// A bone counts when it has a radius or a box whose squared diagonal reaches M_EPSILON; either one
// is enough.
bool BoneHasGeometry(const Bone& bone)
{
    return bone.radius_ >= M_EPSILON || bone.boundingBox_.Size().LengthSquared() >= M_EPSILON;
}

}

// Draws a line from each bone with geometry to its parent. Bones without a scene node have no
// position and are skipped.
void DebugRenderer::AddSkeleton(const Skeleton& skeleton, const Color& color, bool depthTest)
{
    const Vector<Bone>& bones = skeleton.GetBones();
    unsigned packed = color.ToUInt();
    for (const Bone& bone : bones)
    {
        if (!BoneHasGeometry(bone) || !bone.node_)
            continue;
        Vector3 start = bone.node_->GetWorldPosition();
        // Stays at the bone itself when the parent is absent or has no geometry. The line then has
        // zero length but still takes a place under the cap.
        Vector3 end = start;
        Node* parentNode = bone.node_->GetParent();
        // The range check on parentIndex_ has to come before the lookup in bones.
        if (parentNode && bone.parentIndex_ < bones.Size() && BoneHasGeometry(bones[bone.parentIndex_]))
            end = parentNode->GetWorldPosition();
        AddLine(start, end, packed, depthTest);
    }
}

// Draws the edges of an indexed triangle list. The position must be the first three floats of each
// vertex, vertexSize is the stride in bytes, and indexStart and indexCount count indices, not
// bytes. No vertex count is passed, so the indices must fit vertexData.
void DebugRenderer::AddTriangleMesh(const void* vertexData, unsigned vertexSize, const void* indexData,
                                    unsigned indexSize, unsigned indexStart, unsigned indexCount,
                                    const Matrix3x4& transform, const Color& color, bool depthTest)
{
    if (!vertexData || !indexData || vertexSize < 3 * sizeof(float))
        return;
    unsigned packed = color.ToUInt();
    const unsigned char* vertices = static_cast<const unsigned char*>(vertexData);
    const unsigned char* indices = static_cast<const unsigned char*>(indexData);
    auto position = [&](unsigned i) {
        unsigned index;
        // Two-byte indices are widened here; any other indexSize is read as 32-bit.
        if (indexSize == sizeof(unsigned short))
        {
            unsigned short small;
            // Copying bytes avoids any demand on the alignment of the caller's data, and the
            // size_t cast keeps the offset from wrapping at 32 bits on 64-bit builds.
            memcpy(&small, indices + (size_t)i * sizeof small, sizeof small);
            index = small;
        }
        else
            memcpy(&index, indices + (size_t)i * sizeof index, sizeof index);
        float v[3];
        memcpy(v, vertices + (size_t)index * vertexSize, sizeof v);
        return transform * Vector3(v[0], v[1], v[2]);
    };
    // Whole triangles only.
    unsigned end = indexStart + indexCount / 3 * 3;
    // With indexStart 3 and indexCount 7, end is 9: triangles begin at 3 and 6, and the seventh
    // index is left out.
    for (unsigned i = indexStart; i < end; i += 3)
    {
        Vector3 v0 = position(i), v1 = position(i + 1), v2 = position(i + 2);
        AddLine(v0, v1, packed, depthTest);
        AddLine(v1, v2, packed, depthTest);
        AddLine(v2, v0, packed, depthTest);
    }
}

// Builds the circle in the XZ plane and rotates it so that up points along normal. With steps of
// zero or less there is no rim, just the normal line.
void DebugRenderer::AddCircle(const Vector3& center, const Vector3& normal, float radius, const Color& color,
                              int steps, bool depthTest)
{
    Quaternion orientation;
    orientation.FromRotationTo(Vector3::UP, normal.Normalized());
    // The rim point at angle 0, where the first segment starts and the last one ends.
    Vector3 p = orientation * Vector3(radius, 0, 0) + center;
    unsigned packed = color.ToUInt();
    for (int i = 1; i <= steps; ++i)
    {
        // Past the line cap every further rim line would be dropped: stop rather than spin on script input.
        if (GetNumLines() >= MAX_LINES)
            break;
        // Divides as floats, since integer division would give 0 until the last step. Four steps
        // give 90, 180, 270 and 360 degrees.
        float angle = (float)i / (float)steps * 360.0f * DEGREES_TO_RADIANS;
        Vector3 next = orientation * Vector3(radius * cosf(angle), 0, radius * sinf(angle)) + center;
        AddLine(p, next, packed, depthTest);
        p = next;
    }
    // Marks the facing side. The normal is used here as passed in, so the line is a quarter of the
    // radius long for a unit normal and longer for a longer one.
    AddLine(center, center + normal * (radius * 0.25f), packed, depthTest);
}

void DebugRenderer::AddCross(const Vector3& center, float size, const Color& color, bool depthTest)
{
    unsigned packed = color.ToUInt();
    float half = size * 0.5f;
    // Each pass shifts one coordinate by half the size both ways, giving three lines of length
    // size that cross at the center.
    for (unsigned axis = 0; axis < 3; ++axis)
    {
        Vector3 start = center;
        Vector3 end = center;
        (&start.x_)[axis] -= half;
        (&end.x_)[axis] += half;
        AddLine(start, end, packed, depthTest);
    }
}

// Outlines a rectangle lying flat at the height of center, with width along X and height along Z.
void DebugRenderer::AddQuad(const Vector3& center, float width, float height, const Color& color, bool depthTest)
{
    unsigned packed = color.ToUInt();
    Vector3 v0(center.x_ - width / 2, center.y_, center.z_ - height / 2);
    Vector3 v1(center.x_ + width / 2, center.y_, center.z_ - height / 2);
    Vector3 v2(center.x_ + width / 2, center.y_, center.z_ + height / 2);
    Vector3 v3(center.x_ - width / 2, center.y_, center.z_ + height / 2);
    AddLine(v0, v1, packed, depthTest);
    AddLine(v1, v2, packed, depthTest);
    AddLine(v2, v3, packed, depthTest);
    AddLine(v3, v0, packed, depthTest);
}

// Packs the four lists into one buffer and draws each with its own depth mode. The lists are not
// changed, so a further call in the same frame draws the same shapes with whatever view is set
// then.
void DebugRenderer::Render()
{
    if (!HasContent())
        return;

    Graphics* graphics = GetSubsystem<Graphics>();
    if (!graphics)
        return;
    ShaderVariation* vs = graphics->GetShader(VS, "Basic", "VERTEXCOLOR");
    ShaderVariation* ps = graphics->GetShader(PS, "Basic", "VERTEXCOLOR");

    unsigned numVertices = 2 * GetNumLines() + 3 * GetNumTriangles();
    // Resizes when the buffer is too small or more than twice as large as needed. For 100
    // vertices, a buffer of 100 to 200 is kept and one of 201 is replaced.
    if (vertexBuffer_->GetVertexCount() < numVertices || vertexBuffer_->GetVertexCount() > numVertices * 2)
        vertexBuffer_->SetSize(numVertices, MASK_POSITION | MASK_COLOR, true);

    unsigned char* dest = static_cast<unsigned char*>(vertexBuffer_->Lock(0, numVertices, true));
    if (!dest)
        return;
    // The writing order, lines before triangles and depth-tested before untested, must match the
    // passes table below, because the draws find their vertices by position alone.
    for (const PODVector<DebugLine>* list : {&lines_, &noDepthLines_})
    {
        for (const DebugLine& line : *list)
        {
            WriteVertex(dest, line.start_, line.color_);
            WriteVertex(dest, line.end_, line.color_);
        }
    }
    for (const PODVector<DebugTriangle>* list : {&triangles_, &noDepthTriangles_})
    {
        for (const DebugTriangle& triangle : *list)
        {
            WriteVertex(dest, triangle.v1_, triangle.color_);
            WriteVertex(dest, triangle.v2_, triangle.color_);
            WriteVertex(dest, triangle.v3_, triangle.color_);
        }
    }
    // Has to come before the draws, which read what was written under the lock.
    vertexBuffer_->Unlock();

    // Sets the state in full, since earlier drawing may have left other values behind.
    graphics->SetBlendMode(BLEND_REPLACE);
    graphics->SetColorWrite(true);
    // Triangles come in with no agreed winding, so both sides are drawn.
    graphics->SetCullMode(CULL_NONE);
    graphics->SetDepthWrite(true);
    graphics->SetScissorTest(false);
    graphics->SetStencilTest(false);
    graphics->SetShaders(vs, ps);
    // The vertices are already in world space, so the model matrix must not move them.
    graphics->SetShaderParameter(VSP_MODEL, Matrix3x4::IDENTITY);
    graphics->SetShaderParameter(VSP_VIEW, view_);
    graphics->SetShaderParameter(VSP_VIEWINV, view_.Inverse());
    graphics->SetShaderParameter(VSP_VIEWPROJ, projection_ * view_);
    graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(1.0f, 1.0f, 1.0f, 1.0f));
    graphics->SetVertexBuffer(vertexBuffer_);

    // One draw per list, each continuing where the previous one ended.
    struct Pass
    {
        unsigned count;
        PrimitiveType type;
        CompareMode depth;
        BlendMode blend;
    } passes[] = {
        {lines_.Size() * 2, LINE_LIST, CMP_LESSEQUAL, BLEND_REPLACE},
        {noDepthLines_.Size() * 2, LINE_LIST, CMP_ALWAYS, BLEND_REPLACE},
        {triangles_.Size() * 3, TRIANGLE_LIST, CMP_LESSEQUAL, BLEND_ALPHA},
        {noDepthTriangles_.Size() * 3, TRIANGLE_LIST, CMP_ALWAYS, BLEND_ALPHA},
    };
    // Counts vertices, not primitives. With 3 tested lines, 2 untested lines and 1 tested
    // triangle, the draws start at 0, 6 and 10.
    unsigned start = 0;
    for (const Pass& pass : passes)
    {
        if (pass.type == TRIANGLE_LIST)
            graphics->SetBlendMode(BLEND_ALPHA);
        // An empty list wrote no vertices, so skipping it leaves start correct for the next pass.
        if (!pass.count)
            continue;
        graphics->SetDepthTest(pass.depth);
        graphics->Draw(pass.type, start, pass.count);
        start += pass.count;
    }
}

// Tests the box against the frustum from the last SetView. It fails when the box lies wholly
// behind one plane, so a box outside near a frustum corner can still pass.
bool DebugRenderer::IsInside(const BoundingBox& box) const
{
    Vector3 center = box.Center();
    Vector3 edge = center - box.min_;
    for (const Plane& plane : frustum_.planes_)
    {
        Vector3 absNormal = plane.absNormal_;
        // Compares the center's signed distance with the box's reach along the normal. For normal
        // (1, 0, 0) and d_ 0, a box from x = -3 to -1 gives -2 < -1 and is outside; from -3 to 1
        // gives -1 < -2, which is false, so that plane keeps it.
        if (plane.normal_.DotProduct(center) + plane.d_ < -absNormal.DotProduct(edge))
            return false;
    }
    return true;
}

bool DebugRenderer::HasContent() const
{
    return !(lines_.Empty() && noDepthLines_.Empty() && triangles_.Empty() && noDepthTriangles_.Empty());
}

// Anything added after this event stays in the lists until the next end of frame.
void DebugRenderer::HandleEndFrame(StringHash eventType, VariantMap& eventData)
{
    Trim(lines_);
    Trim(noDepthLines_);
    Trim(triangles_);
    Trim(noDepthTriangles_);
}

}
