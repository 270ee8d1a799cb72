// The face mesh: the face model the recognizer fits to a face slot, as a
// model of the mask scene. Positions are the slot's vertices with y turned
// over for the scene, texture coordinates come from a mask file, triangles
// from index files whose winding is reversed for the scene, and normals are
// the area-weighted sums of the triangles' cross products. The face-model
// effect and the mask scripts' CreateFaceStaticModel / UpdateFaceStaticModel
// build and move their meshes here, so both write the same vertex bytes.
//
// Mask files are third-party input: a short texture-coordinate file, an odd
// or short index file and an index not below the vertex count are refused
// with an error; nothing is read or drawn outside the arrays.
//
// Plain functions on the caller's thread (the mask renderer's "m.rudi").
#ifndef MASKS_EFFECTS_FACE_MESH_H_
#define MASKS_EFFECTS_FACE_MESH_H_

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Graphics/Model.h"
#include "frame/face_detect_result.h"

namespace Rudi3R {
class Context;
class VertexBuffer;
}  // namespace Rudi3R

namespace mask {

// Position, normal, texture coordinate.
constexpr unsigned kFaceMeshVertexFloats = 8;

// The slot's planar vertices (x block, y block, z block) when the result
// holds a face there with 1..65535 vertices (16-bit indices), all present;
// n receives the count. Null otherwise.
const float* FaceSlotVertices(const FaceDetectResult& result, int face, unsigned& n);

// Texture coordinates of n face-model vertices (u, v as little-endian
// floats) from the resource cache; null when the file is missing, refused
// or shorter than 8 x n bytes.
Rudi3R::SharedArrayPtr<float> GetTextureCoords(Rudi3R::Context* context, const Rudi3R::String& file, unsigned n);

// The 16-bit indices of the index files (each: a 4-byte header, then the
// indices), concatenated in order; count receives their number. A missing
// file contributes nothing, a file shorter than its header counts as
// empty; a file whose index bytes are odd, or one that is there but
// refused (not a regular file, outside the mask, larger than a face-mesh
// file may be), makes the whole read fail (null, count 0, *bad set), so
// nothing is ever written past the array or allocated for a claim.
Rudi3R::SharedArrayPtr<short> GetIndexes(Rudi3R::Context* context, const Rudi3R::Vector<Rudi3R::String>& files,
                                         unsigned& count, bool* bad = nullptr);

// Whole triangles whose every index is below n; logs why not ("facemodel: ..."
// at error level) and returns false otherwise.
bool CheckFaceIndices(const unsigned short* indices, unsigned count, unsigned n);

// The face model winds its triangles the other way round from the scene:
// the first two indices of every triangle are swapped.
void TurnFaceWinding(unsigned short* indices, unsigned count);

// A one-geometry model over n vertices: the vertex buffer (shadowed,
// dynamic) holds the positions and texture coordinates with zero normals,
// the index buffer (shadowed) the given triangles; the bounding box is the
// positions'. Null when a buffer cannot be made or locked. Indices are
// expected checked (CheckFaceIndices).
Rudi3R::SharedPtr<Rudi3R::Model> BuildFaceMeshModel(Rudi3R::Context* context, const float* vertices, unsigned n,
                                                    const float* texCoords, const unsigned short* indices,
                                                    unsigned count);

// Positions from the slot's vertices and normals from the triangles into a
// vertex buffer of exactly n face-mesh vertices, keeping the texture
// coordinates. A triangle naming a vertex the buffer lacks is passed over.
// False (nothing written) when the buffer's size or layout differ or it
// cannot be locked.
bool WriteFaceMesh(Rudi3R::VertexBuffer* buffer, const float* vertices, unsigned n, const unsigned short* indices,
                   unsigned count);
// The same on a float array of n face-mesh vertices.
void WriteFaceMeshVertices(float* data, const float* vertices, unsigned n, const unsigned short* indices,
                           unsigned count);

// The vertex buffer of geometry 0 (LOD 0) of a model, or null.
Rudi3R::VertexBuffer* FaceMeshVertexBuffer(Rudi3R::Model* model);

}  // namespace mask

#endif  // MASKS_EFFECTS_FACE_MESH_H_
