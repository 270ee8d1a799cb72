/*
 * Turns a tracked face's planar vertices and the mask's mesh files into a drawable model, and
 * later rewrites that model in place. For a new mesh the steps run in order: take the slot's
 * vertices, read texture coordinates and indices, check the indices, turn their winding, then
 * build the buffers. A built model has zero normals until a vertex write fills them from the
 * triangles. The functions keep no state between calls, so the caller holds the index array and
 * passes the same one to each later write.
 */
#include "effects/face_mesh.h"

#include <cstring>

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "files/mask_files.h"

using namespace Rudi3R;

namespace mask {

namespace {

// Indices are 16-bit.
constexpr unsigned kMaxVertices = 65535;
constexpr unsigned kIndexHeader = 4;

// A face-mesh file that is there but cannot be used: larger than its kind
// may be, or refused when opened (not a regular file, outside the mask).
bool Refused(ResourceCache* cache, const String& name, const SharedPtr<File>& file) {
  const uint64_t cap = CapOf(MaskFileKind::kFaceMesh).bytes;
  if (!file || !file->IsOpen()) {
    // A file that is simply absent is not refused, so GetIndexes can skip it, while one that
    // exists but did not open is an error.
    if (!cache->Exists(name))
      return false;
    RUDI3R_LOGERROR("facemodel: " + name + " cannot be opened");
    return true;
  }
  if (file->GetSize() <= cap)
    return false;
  RUDI3R_LOGERROR(ToString("facemodel: %s holds %u bytes, more than the %l a face-mesh file may have",
                           name.CString(), file->GetSize(), (unsigned long)cap));
  return true;
}

}  // namespace

const float* FaceSlotVertices(const FaceDetectResult& result, int face, unsigned& n) {
  if (!result.valid || face < 0 || (size_t)face >= result.faces.size() || !result.faces[face].detected)
    return nullptr;
  if (result.vertex_count <= 0 || (unsigned)result.vertex_count > kMaxVertices)
    return nullptr;
  // n is written before the array length is tested, so it may change even when null is returned;
  // callers must go by the pointer.
  n = (unsigned)result.vertex_count;
  const std::vector<float>& vertices = result.faces[face].vertices;
  // Three blocks of n floats are needed: with n = 1000, x is at 0..999, y at 1000..1999 and z at
  // 2000..2999, 3000 floats in all.
  return vertices.size() >= 3 * (size_t)n ? vertices.data() : nullptr;
}

SharedArrayPtr<float> GetTextureCoords(Context* context, const String& file, unsigned n) {
  ResourceCache* cache = context->GetSubsystem<ResourceCache>();
  SharedPtr<File> source = cache ? cache->GetFile(file) : SharedPtr<File>();
  // Each vertex takes two 4-byte floats, and 8ull keeps the product in 64 bits. A longer file is
  // accepted, and only its first 8 * n bytes are read.
  if (!n || !cache || Refused(cache, file, source) || !source || !source->IsOpen() || source->GetSize() < 8ull * n)
    return SharedArrayPtr<float>();
  SharedArrayPtr<float> coords(new float[2 * (size_t)n]);
  if (source->Read(coords.Get(), 8 * n) != 8 * n)
    return SharedArrayPtr<float>();
  return coords;
}

// Works in two passes over the files: the first checks each one and adds up the sizes, the second
// reads into one array allocated for the total.
SharedArrayPtr<short> GetIndexes(Context* context, const Vector<String>& files, unsigned& count, bool* bad) {
  count = 0;
  if (bad)
    *bad = false;
  ResourceCache* cache = context->GetSubsystem<ResourceCache>();
  if (!cache)
    return SharedArrayPtr<short>();
  unsigned long long total = 0;
  for (const String& name : files) {
    SharedPtr<File> file = cache->GetFile(name);
    if (Refused(cache, name, file)) {
      if (bad)
        *bad = true;
      return SharedArrayPtr<short>();
    }
    if (!file || !file->IsOpen())
      continue;
    unsigned size = file->GetSize();
    // The comparison comes before the subtraction because the sizes are unsigned: a 2-byte file
    // gives 0 here instead of wrapping round. A 10-byte file gives 6 bytes, which is 3 indices.
    unsigned payload = size > kIndexHeader ? size - kIndexHeader : 0;
    if (payload % 2) {
      RUDI3R_LOGERROR("facemodel: " + name + " holds an odd number of index bytes");
      if (bad)
        *bad = true;
      return SharedArrayPtr<short>();
    }
    total += payload;
  }
  // With no index bytes at all the result is null with count 0 but *bad stays false, which lets
  // the caller tell an empty mesh from a refused file.
  if (!total || total / 2 > 0xffffffffull)
    return SharedArrayPtr<short>();
  unsigned capacity = (unsigned)(total / 2);
  SharedArrayPtr<short> indices(new short[capacity]);
  unsigned filled = 0;
  for (const String& name : files) {
    SharedPtr<File> file = cache->GetFile(name);
    if (!file || !file->IsOpen() || file->GetSize() <= kIndexHeader)
      continue;
    file->Seek(kIndexHeader);
    // A file that changed between the passes cannot write past the array.
    unsigned room = (capacity - filled) * 2;
    unsigned wanted = file->GetSize() - kIndexHeader;
    unsigned got = file->Read(indices.Get() + filled, wanted < room ? wanted : room);
    // Counts what was really read, not what was asked for. A read of 5 bytes adds 2 indices, and
    // the next file starts over the stray byte.
    filled += got / 2;
  }
  count = filled;
  return indices;
}

// A count of 0 passes without touching the pointer, so null indices are fine then.
bool CheckFaceIndices(const unsigned short* indices, unsigned count, unsigned n) {
  if (count % 3) {
    RUDI3R_LOGERROR(ToString("facemodel: %u indices do not make whole triangles", count));
    return false;
  }
  for (unsigned j = 0; j < count; ++j) {
    if (indices[j] >= n) {
      RUDI3R_LOGERROR(ToString("facemodel: index %u is not below the %u vertices", (unsigned)indices[j], n));
      return false;
    }
  }
  return true;
}

// Triangle 5, 6, 7 becomes 6, 5, 7. A second call would undo the first, so each index array must
// be turned exactly once.
void TurnFaceWinding(unsigned short* indices, unsigned count) {
  for (unsigned j = 0; j + 2 < count; j += 3) {
    unsigned short first = indices[j];
    indices[j] = indices[j + 1];
    indices[j + 1] = first;
  }
}

SharedPtr<Model> BuildFaceMeshModel(Context* context, const float* vertices, unsigned n, const float* texCoords,
                                    const unsigned short* indices, unsigned count) {
  SharedPtr<VertexBuffer> vertexBuffer(new VertexBuffer(context));
  vertexBuffer->SetShadowed(true);
  PODVector<VertexElement> elements;
  elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
  elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
  elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
  if (!vertexBuffer->SetSize(n, elements, true))
    return SharedPtr<Model>();
  // The lock discards the old contents, so the loop below has to write all eight floats of every
  // vertex, the zero normals included.
  float* data = static_cast<float*>(vertexBuffer->Lock(0, n, true));
  if (!data)
    return SharedPtr<Model>();
  BoundingBox box;
  for (unsigned j = 0; j < n; ++j) {
    float* vertex = data + kFaceMeshVertexFloats * j;
    // Gathers one vertex from the three blocks and negates y. The box is merged from this turned
    // position, so it matches what is stored in the buffer.
    Vector3 position(vertices[j], -vertices[n + j], vertices[2 * n + j]);
    vertex[0] = position.x_;
    vertex[1] = position.y_;
    vertex[2] = position.z_;
    vertex[3] = vertex[4] = vertex[5] = 0.0f;
    vertex[6] = texCoords[2 * j];
    vertex[7] = texCoords[2 * j + 1];
    box.Merge(position);
  }
  vertexBuffer->Unlock();

  SharedPtr<IndexBuffer> indexBuffer(new IndexBuffer(context));
  indexBuffer->SetShadowed(true);
  // The two false arguments ask for 16-bit indices in a buffer that is not dynamic. Data is set
  // only for a non-zero count, because an empty mesh may come with a null pointer.
  if (!indexBuffer->SetSize(count, false, false) || (count && !indexBuffer->SetData(indices)))
    return SharedPtr<Model>();
  SharedPtr<Geometry> geometry(new Geometry(context));
  geometry->SetVertexBuffer(0, vertexBuffer);
  geometry->SetIndexBuffer(indexBuffer);
  geometry->SetDrawRange(TRIANGLE_LIST, 0, count, true);

  SharedPtr<Model> model(new Model(context));
  model->SetNumGeometries(1);
  model->SetNumGeometryLodLevels(0, 1);
  model->SetGeometry(0, 0, geometry);
  model->SetBoundingBox(box);
  return model;
}

// Runs in two loops that must stay in this order: the normals are sums, so they have to start at
// zero, and the cross products read positions already stored in data. Floats 6 and 7 of each
// vertex, the texture coordinates, are not touched.
void WriteFaceMeshVertices(float* data, const float* vertices, unsigned n, const unsigned short* indices,
                           unsigned count) {
  for (unsigned j = 0; j < n; ++j) {
    float* vertex = data + kFaceMeshVertexFloats * j;
    vertex[0] = vertices[j];
    vertex[1] = -vertices[n + j];
    vertex[2] = vertices[2 * n + j];
    vertex[3] = vertex[4] = vertex[5] = 0.0f;
  }
  for (unsigned t = 0; t + 2 < count; t += 3) {
    const unsigned short* i = indices + t;
    if (i[0] >= n || i[1] >= n || i[2] >= n)
      continue;
    const float* a = data + kFaceMeshVertexFloats * i[0];
    const float* b = data + kFaceMeshVertexFloats * i[1];
    const float* c = data + kFaceMeshVertexFloats * i[2];
    const Vector3 p0(a[0], a[1], a[2]);
    // The cross product is as long as twice the triangle's area, so larger triangles weigh more in
    // the sum, and nothing is normalised here. For p0 = (0,0,0), b = (1,0,0) and c = (0,1,0) the
    // normal is (0,0,-1); swapping b and c would flip it, which is why the indices must already be
    // turned.
    const Vector3 normal = (Vector3(c[0], c[1], c[2]) - p0).CrossProduct(Vector3(b[0], b[1], b[2]) - p0);
    for (int k = 0; k < 3; ++k) {
      float* target = data + kFaceMeshVertexFloats * i[k] + 3;
      target[0] += normal.x_;
      target[1] += normal.y_;
      target[2] += normal.z_;
    }
  }
}

bool WriteFaceMesh(VertexBuffer* buffer, const float* vertices, unsigned n, const unsigned short* indices,
                   unsigned count) {
  // A vertex must be 8 floats of 4 bytes, 32 bytes. The exact count matters because the write
  // below fills n vertices without further checks.
  if (!buffer || buffer->GetVertexCount() != n || buffer->GetVertexSize() != kFaceMeshVertexFloats * 4)
    return false;
  // Not discarding: the texture coordinates stay in place.
  float* data = static_cast<float*>(buffer->Lock(0, n, false));
  if (!data)
    return false;
  WriteFaceMeshVertices(data, vertices, n, indices, count);
  buffer->Unlock();
  return true;
}

// A null result can go straight to WriteFaceMesh, which answers false for a null buffer.
VertexBuffer* FaceMeshVertexBuffer(Model* model) {
  Geometry* geometry = model ? model->GetGeometry(0, 0) : nullptr;
  return geometry ? geometry->GetVertexBuffer(0) : nullptr;
}

}  // namespace mask
