// Convex polyhedra as face lists, clipped by planes, frusta and boxes.
#include "Rudi3R/Math/Polyhedron.h"

#include "Rudi3R/Math/Frustum.h"

namespace Rudi3R
{

namespace
{

/// The corners c0 ... c7 of a box: bit 0 of the index picks max x, bit 1 max y, bit 2 max z.
void BoxCorners(const BoundingBox& box, Vector3 (&corners)[8])
{
    // Example: i = 5 is binary 101, so corner 5 has max x, min y and max z.
    for (unsigned i = 0; i < 8; ++i)
        corners[i] = Vector3(i & 1 ? box.max_.x_ : box.min_.x_, i & 2 ? box.max_.y_ : box.min_.y_,
                             i & 4 ? box.max_.z_ : box.min_.z_);
}

/// The point where the edge from a (at signed distance da) to b (at db) meets the plane.
Vector3 Crossing(const Vector3& a, float da, const Vector3& b, float db)
{
    // Callers pass one distance that is >= 0 and one that is < 0, so da - db is not zero. With da
    // = 3 and db = -1 the factor is 3 / 4, three quarters of the way from a to b.
    return a + (b - a) * (da / (da - db));
}

}

// Corners are ordered so that (v1 - v0) x (v2 - v0) points out of the box on each face; for face 0
// that is +x. Keep this winding when changing an index.
void Polyhedron::Define(const BoundingBox& box)
{
    Vector3 c[8];
    BoxCorners(box, c);
    faces_.Resize(6);
    SetFace(0, c[3], c[7], c[5], c[1]);
    SetFace(1, c[6], c[2], c[0], c[4]);
    SetFace(2, c[6], c[7], c[3], c[2]);
    SetFace(3, c[1], c[5], c[4], c[0]);
    SetFace(4, c[7], c[6], c[4], c[5]);
    SetFace(5, c[2], c[3], c[1], c[0]);
}

void Polyhedron::Define(const Frustum& frustum)
{
    // The eight corners must be up to date already, as they are read as they stand. Each of them
    // ends up in three faces.
    const Vector3* v = frustum.vertices_;
    faces_.Resize(6);
    SetFace(0, v[0], v[4], v[5], v[1]);
    SetFace(1, v[7], v[3], v[2], v[6]);
    SetFace(2, v[7], v[4], v[0], v[3]);
    SetFace(3, v[1], v[5], v[6], v[2]);
    SetFace(4, v[4], v[7], v[6], v[5]);
    SetFace(5, v[3], v[0], v[1], v[2]);
}

void Polyhedron::AddFace(const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    // The list has to grow first, because SetFace only writes to a face that exists.
    faces_.Resize(faces_.Size() + 1);
    SetFace(faces_.Size() - 1, v0, v1, v2);
}

void Polyhedron::AddFace(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& v3)
{
    faces_.Resize(faces_.Size() + 1);
    SetFace(faces_.Size() - 1, v0, v1, v2, v3);
}

void Polyhedron::AddFace(const PODVector<Vector3>& face)
{
    faces_.Push(face);
}

void Polyhedron::SetFace(unsigned index, const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    PODVector<Vector3>& face = faces_[index];
    face.Resize(3);
    face[0] = v0;
    face[1] = v1;
    face[2] = v2;
}

void Polyhedron::SetFace(unsigned index, const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& v3)
{
    PODVector<Vector3>& face = faces_[index];
    face.Resize(4);
    face[0] = v0;
    face[1] = v1;
    face[2] = v2;
    face[3] = v3;
}

// Each face is walked edge by edge: kept vertices are copied to outFace_ and a crossing is added
// wherever the distance changes sign. A square with distances (1, 1, -1, -1) becomes v0, v1, the
// crossing on v1-v2 and the crossing on v3-v0. The crossings are also collected over all faces, to
// build the cap at the end.
void Polyhedron::Clip(const Plane& plane)
{
    clippedVertices_.Clear();

    for (unsigned i = 0; i < faces_.Size(); ++i)
    {
        PODVector<Vector3>& face = faces_[i];
        outFace_.Clear();
        Vector3 previous = Vector3::ZERO;
        float previousDistance = 0.0f;

        for (unsigned j = 0; j < face.Size(); ++j)
        {
            const Vector3& vertex = face[j];
            float distance = plane.Distance(vertex);
            if (distance >= 0.0f)
            {
                // At the first vertex there is no previous one. previousDistance is then 0, which
                // fails this test, and the other branch checks j != 0, so the placeholder previous
                // never enters a crossing.
                if (previousDistance < 0.0f)
                {
                    Vector3 crossing = Crossing(previous, previousDistance, vertex, distance);
                    outFace_.Push(crossing);
                    clippedVertices_.Push(crossing);
                }
                outFace_.Push(vertex);
            }
            else if (previousDistance >= 0.0f && j != 0)
            {
                // If the previous vertex lies exactly on the plane, the factor is 0 and the
                // crossing repeats that vertex. This also enters it in clippedVertices_, where the
                // cap needs it.
                Vector3 crossing = Crossing(previous, previousDistance, vertex, distance);
                outFace_.Push(crossing);
                clippedVertices_.Push(crossing);
            }
            previous = vertex;
            previousDistance = distance;
        }

        // The closing edge, from the last vertex back to the first.
        if (!face.Empty())
        {
            float firstDistance = plane.Distance(face[0]);
            if ((previousDistance < 0.0f && firstDistance >= 0.0f) || (previousDistance >= 0.0f && firstDistance < 0.0f))
            {
                Vector3 crossing = Crossing(previous, previousDistance, face[0], firstDistance);
                outFace_.Push(crossing);
                clippedVertices_.Push(crossing);
            }
        }

        // One or two points enclose no area; the emptied face is removed below.
        if (outFace_.Size() < 3)
            outFace_.Clear();
        face = outFace_;
    }

    // Empty faces go, last first, so that the survivors keep their order.
    for (unsigned i = faces_.Size() - 1; i < faces_.Size(); --i)
    {
        // The unsigned index ends the loop by wrapping: below 0 it becomes huge and fails i <
        // Size(). An empty list starts out wrapped and skips the loop.
        if (faces_[i].Empty())
            faces_.Erase(i);
    }

    // Each cut point was made by both faces sharing its edge.
    for (unsigned i = 0; i < clippedVertices_.Size(); ++i)
    {
        // Runs backwards so that an erase does not shift an entry still to be compared. The first
        // of each group of equal points stays.
        for (unsigned j = clippedVertices_.Size() - 1; j > i; --j)
        {
            if (clippedVertices_[j].Equals(clippedVertices_[i]))
                clippedVertices_.Erase(j);
        }
    }

    // Three cut points alone make no cap; four or more are chained nearest first into one.
    if (clippedVertices_.Size() > 3)
    {
        // Example: cut points (0, 0), (10, 0), (10, 1), (0, 1) start at (0, 0), then take (0, 1)
        // at squared distance 1, (10, 1) at 100 and finally (10, 0). The order follows distance
        // alone, so the cap's winding is not matched to the other faces.
        faces_.Resize(faces_.Size() + 1);
        PODVector<Vector3>& cap = faces_.Back();
        cap.Clear();
        cap.Push(clippedVertices_[0]);
        clippedVertices_.Erase(0);
        while (!clippedVertices_.Empty())
        {
            // Fetched anew on each pass and not used after the Push below, which may move the
            // cap's storage.
            const Vector3& last = cap.Back();
            unsigned nearest = 0;
            float nearestSquared = (clippedVertices_[0] - last).LengthSquared();
            for (unsigned k = 1; k < clippedVertices_.Size(); ++k)
            {
                float squared = (clippedVertices_[k] - last).LengthSquared();
                if (squared < nearestSquared)
                {
                    nearest = k;
                    nearestSquared = squared;
                }
            }
            cap.Push(clippedVertices_[nearest]);
            clippedVertices_.Erase(nearest);
        }
    }
}

void Polyhedron::Clip(const Frustum& frustum)
{
    // Each plane cuts what the previous one left, caps included. Once no faces remain, further
    // clips do nothing.
    for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        Clip(frustum.planes_[i]);
}

void Polyhedron::Clip(const BoundingBox& box)
{
    Vector3 c[8];
    BoxCorners(box, c);
    // The corners are ordered so that each normal points into the box, the opposite of the faces
    // made by Define, because Clip keeps the side the normal points to. Here it is -x, which keeps
    // x up to max x.
    Clip(Plane(c[5], c[7], c[3]));
    Clip(Plane(c[0], c[2], c[6]));
    Clip(Plane(c[3], c[7], c[6]));
    Clip(Plane(c[4], c[5], c[1]));
    Clip(Plane(c[4], c[6], c[7]));
    Clip(Plane(c[1], c[3], c[2]));
}

void Polyhedron::Transform(const Matrix3& transform)
{
    // Vertices are replaced in place and their order stays, so a mirroring matrix reverses the
    // winding of the faces.
    for (unsigned i = 0; i < faces_.Size(); ++i)
    {
        PODVector<Vector3>& face = faces_[i];
        for (unsigned j = 0; j < face.Size(); ++j)
            face[j] = transform * face[j];
    }
}

void Polyhedron::Transform(const Matrix3x4& transform)
{
    for (unsigned i = 0; i < faces_.Size(); ++i)
    {
        PODVector<Vector3>& face = faces_[i];
        for (unsigned j = 0; j < face.Size(); ++j)
            face[j] = transform * face[j];
    }
}

Polyhedron Polyhedron::Transformed(const Matrix3& transform) const
{
    Polyhedron ret(*this);
    ret.Transform(transform);
    return ret;
}

Polyhedron Polyhedron::Transformed(const Matrix3x4& transform) const
{
    Polyhedron ret(*this);
    ret.Transform(transform);
    return ret;
}

// ---- Bounding volumes of a polyhedron ----------------------------------------------------------------------------

void BoundingBox::Define(const Polyhedron& poly)
{
    // Without the Clear the old bounds would be merged in; Merge alone extends what is there.
    Clear();
    Merge(poly);
}

void BoundingBox::Merge(const Polyhedron& poly)
{
    for (unsigned i = 0; i < poly.faces_.Size(); ++i)
    {
        // Corners shared by several faces are merged repeatedly, which does not change a box. The
        // emptiness test is needed because &face[0] requires an element.
        const PODVector<Vector3>& face = poly.faces_[i];
        if (!face.Empty())
            Merge(&face[0], face.Size());
    }
}

void Sphere::Define(const Polyhedron& poly)
{
    // As for the box: start from nothing, then take in each face.
    Clear();
    Merge(poly);
}

void Sphere::Merge(const Polyhedron& poly)
{
    for (unsigned i = 0; i < poly.faces_.Size(); ++i)
    {
        const PODVector<Vector3>& face = poly.faces_[i];
        if (!face.Empty())
            Merge(&face[0], face.Size());
    }
}

}
