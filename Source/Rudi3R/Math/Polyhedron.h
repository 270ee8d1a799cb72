#pragma once

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

class BoundingBox;
class Frustum;
class Matrix3;
class Matrix3x4;
class Plane;

/// A convex polyhedron kept as a list of planar faces, each a loop of vertices (corners shared by faces are repeated
/// in each). Built from a box or a frustum and cut down by planes; the renderer takes the bounds of what is left.
/// A plain value: copies carry the faces only. The two scratch lists are members so that repeated clips reuse their
/// storage; they mean nothing between calls. Not thread-safe; used on one thread at a time.
class Polyhedron
{
public:
    Polyhedron() noexcept = default;
    Polyhedron(const Polyhedron& polyhedron) : faces_(polyhedron.faces_) {}
    explicit Polyhedron(const Vector<PODVector<Vector3>>& faces) : faces_(faces) {}
    explicit Polyhedron(const BoundingBox& box) { Define(box); }
    explicit Polyhedron(const Frustum& frustum) { Define(frustum); }

    Polyhedron& operator=(const Polyhedron& rhs)
    {
        if (this != &rhs)
            faces_ = rhs.faces_;
        return *this;
    }

    /// Six quadrilaterals: +x, -x, +y, -y, +z, -z.
    void Define(const BoundingBox& box);
    /// Six quadrilaterals from the frustum's corners.
    void Define(const Frustum& frustum);
    void AddFace(const Vector3& v0, const Vector3& v1, const Vector3& v2);
    void AddFace(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& v3);
    void AddFace(const PODVector<Vector3>& face);
    /// The index must be below the face count.
    void SetFace(unsigned index, const Vector3& v0, const Vector3& v1, const Vector3& v2);
    void SetFace(unsigned index, const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& v3);
    /// Keeps the part on the side the plane's normal points to (points on the plane count as kept). Faces left with
    /// fewer than three vertices are dropped; the cut is closed by a cap face, appended last, when it has four or
    /// more distinct corners.
    void Clip(const Plane& plane);
    /// By the six planes in order: near, left, right, up, down, far.
    void Clip(const Frustum& frustum);
    /// By the box's six sides: max x, min x, max y, min y, max z, min z.
    void Clip(const BoundingBox& box);
    /// Removes every face (the scratch lists keep their storage).
    void Clear() { faces_.Clear(); }
    void Transform(const Matrix3& transform);
    void Transform(const Matrix3x4& transform);
    Polyhedron Transformed(const Matrix3& transform) const;
    Polyhedron Transformed(const Matrix3x4& transform) const;

    bool Empty() const { return faces_.Empty(); }

    Vector<PODVector<Vector3>> faces_;

private:
    /// Points created on the cutting plane by the clip under way.
    PODVector<Vector3> clippedVertices_;
    /// The face being rebuilt by the clip under way.
    PODVector<Vector3> outFace_;
};

}
