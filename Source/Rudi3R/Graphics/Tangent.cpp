/*
 * Computes a tangent for each vertex of an indexed triangle list and writes it into the vertex
 * data as four floats, a direction and a handedness sign. GenerateTangents first finds the range
 * of vertices used, then adds each triangle's texture-space directions to its three corners, and
 * finally makes each sum perpendicular to the vertex normal. Positions are read from the first
 * bytes of each vertex; the other fields are found by their offsets.
 */
#include "Rudi3R/Graphics/Tangent.h"

#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Rudi3R
{

namespace
{

/// Vertex fields may sit at any byte offset, so they are copied rather than dereferenced in place.
inline void ReadTangentFloats(const unsigned char* at, float* out, unsigned count)
{
    memcpy(out, at, count * sizeof(float));
}

inline Vector3 ReadTangentVector3(const unsigned char* at)
{
    float v[3];
    ReadTangentFloats(at, v, 3);
    return Vector3(v[0], v[1], v[2]);
}

/// The index source as one reader over 16- or 32-bit data.
struct TangentIndices
{
    const unsigned char* data;
    bool shortIndices;

    unsigned operator[](unsigned position) const
    {
        if (shortIndices)
        {
            uint16_t value;
            memcpy(&value, data + (size_t)position * 2, 2);
            return value;
        }
        uint32_t value;
        memcpy(&value, data + (size_t)position * 4, 4);
        return value;
    }
};

}

void GenerateTangents(void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                      unsigned indexStart, unsigned indexCount, unsigned normalOffset, unsigned texCoordOffset,
                      unsigned tangentOffset)
{
    if (!vertexData || !indexData || !indexCount)
        return;
    const TangentIndices indices{static_cast<const unsigned char*>(indexData), indexSize == 2};
    unsigned char* vertices = static_cast<unsigned char*>(vertexData);
    // Held in 64 bits so that start plus count cannot wrap.
    const uint64_t end = (uint64_t)indexStart + indexCount;

    unsigned smallest = M_MAX_UNSIGNED, largest = 0;
    for (uint64_t i = indexStart; i < end; ++i)
    {
        unsigned index = indices[(unsigned)i];
        if (index < smallest)
            smallest = index;
        if (index > largest)
            largest = index;
    }
    // largest + 1 entries would wrap to none in 32 bits.
    if (largest == M_MAX_UNSIGNED)
        return;

    // Both tables share one allocation and are indexed by vertex number, so memory follows the
    // largest index: 9 gives 10 entries each, 20 in all.
    const size_t entries = (size_t)largest + 1;
    std::vector<Vector3> sums(entries * 2, Vector3::ZERO);
    Vector3* tangentSums = sums.data();
    Vector3* bitangentSums = sums.data() + entries;

    // An incomplete triangle at the end is ignored: seven indices give two triangles.
    for (uint64_t a = indexStart; a + 2 < end; a += 3)
    {
        const unsigned i1 = indices[(unsigned)a], i2 = indices[(unsigned)a + 1], i3 = indices[(unsigned)a + 2];
        const unsigned char* v1 = vertices + (size_t)i1 * vertexSize;
        const unsigned char* v2 = vertices + (size_t)i2 * vertexSize;
        const unsigned char* v3 = vertices + (size_t)i3 * vertexSize;
        const Vector3 p1 = ReadTangentVector3(v1), p2 = ReadTangentVector3(v2), p3 = ReadTangentVector3(v3);
        float w1[2], w2[2], w3[2];
        ReadTangentFloats(v1 + texCoordOffset, w1, 2);
        ReadTangentFloats(v2 + texCoordOffset, w2, 2);
        ReadTangentFloats(v3 + texCoordOffset, w3, 2);

        const float x1 = p2.x_ - p1.x_, x2 = p3.x_ - p1.x_;
        const float y1 = p2.y_ - p1.y_, y2 = p3.y_ - p1.y_;
        const float z1 = p2.z_ - p1.z_, z2 = p3.z_ - p1.z_;
        const float s1 = w2[0] - w1[0], s2 = w3[0] - w1[0];
        const float t1 = w2[1] - w1[1], t2 = w3[1] - w1[1];
        const float determinant = s1 * t2 - s2 * t1;
        const float r = 1.0f / determinant;
        // Texture coordinates that collapse to a line or point give no direction, and a tiny
        // determinant can overflow its reciprocal. Adding either would spoil the sums of vertices
        // shared with good triangles.
        if (determinant == 0.0f || !std::isfinite(r))
            continue;

        // For positions (0,0,0), (1,0,0), (0,1,0) with coordinates (0,0), (1,0), (0,1) the
        // determinant is 1, sdir is (1,0,0) and tdir is (0,1,0).
        const Vector3 sdir((t2 * x1 - t1 * x2) * r, (t2 * y1 - t1 * y2) * r, (t2 * z1 - t1 * z2) * r);
        const Vector3 tdir((s1 * x2 - s2 * x1) * r, (s1 * y2 - s2 * y1) * r, (s1 * z2 - s2 * z1) * r);
        tangentSums[i1] += sdir;
        tangentSums[i2] += sdir;
        tangentSums[i3] += sdir;
        bitangentSums[i1] += tdir;
        bitangentSums[i2] += tdir;
        bitangentSums[i3] += tdir;
    }

    // Covers the whole range, so vertices in between that no triangle uses are written too, from
    // zero sums.
    for (uint64_t v = smallest; v <= largest; ++v)
    {
        unsigned char* vertex = vertices + (size_t)v * vertexSize;
        const Vector3 n = ReadTangentVector3(vertex + normalOffset);
        const Vector3& t = tangentSums[v];
        // Gram-Schmidt against the normal as stored (not normalised here).
        Vector3 xyz = t - n * n.DotProduct(t);
        xyz.Normalize();
        // Records whether the texture is mirrored. With normal (0,0,1) and tangent (1,0,0) the
        // cross product is (0,1,0): a bitangent along +y gives 1, one along -y gives -1. A zero
        // result counts as 1.
        const float w = n.CrossProduct(t).DotProduct(bitangentSums[v]) < 0.0f ? -1.0f : 1.0f;
        const float tangent[4] = {xyz.x_, xyz.y_, xyz.z_, w};
        memcpy(vertex + tangentOffset, tangent, sizeof(tangent));
    }
}

}
