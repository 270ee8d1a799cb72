#pragma once

// Per-vertex tangent frames for normal mapping, computed in place in caller-owned interleaved vertex data. A free
// function with no state; any thread, as long as the caller owns the memory for the call.

namespace Rudi3R
{

/// Writes a tangent (x, y, z) and handedness (w, +1 or -1) for every vertex from the smallest to the largest index used
/// by the triangle list at [indexStart, indexStart + indexCount); vertices in that span that no triangle uses get
/// (0, 0, 0, +1) and vertices outside it are left alone. Positions are 3 floats at byte 0 of each vertex, normals,
/// texture coordinates and tangents at the given byte offsets. Indices are 16-bit when indexSize is 2, else 32-bit.
/// Triangles whose texture-coordinate edges are parallel (or not finite) add nothing, so they cannot spread
/// infinities into their neighbours. A range whose largest index is 0xffffffff is refused (nothing written); the
/// caller guarantees that every index addresses a vertex inside the vertex data.
void GenerateTangents(void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                      unsigned indexStart, unsigned indexCount, unsigned normalOffset, unsigned texCoordOffset,
                      unsigned tangentOffset);

}
