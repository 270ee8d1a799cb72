// The face mesh a mask script builds on a face node: the face model's
// vertices of one face slot with the scene's y up, the mask's texture
// coordinates, and triangles read from index files whose winding is turned
// for the scene. Every input is checked first: the slot, its vertices, the
// size of each file and every index, so a bad mask file gives an error and
// no model instead of a read or write outside the arrays.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "render/rudi3r_mask_render_API.h"
#include "render/rudi3r_mask_render_impl.h"

#include <cstring>

using namespace Rudi3R;

namespace mask {

namespace {

// Indices are 16-bit.
constexpr unsigned kMaxVertices = 65535;
constexpr unsigned kIndexHeader = 4;
constexpr unsigned kVertexFloats = 8;  // position, normal, texture coordinate

// The slot's vertices when the result holds a usable face there: n > 0
// vertices of 16-bit range, all 3n floats present.
const float* FaceVertices(const FaceDetectResult* result, int face, unsigned& n) {
  if (!result || face < 0 || (size_t)face >= result->faces.size() || !result->faces[face].detected)
    return nullptr;
  if (result->vertex_count <= 0 || (unsigned)result->vertex_count > kMaxVertices)
    return nullptr;
  n = (unsigned)result->vertex_count;
  const std::vector<float>& vertices = result->faces[face].vertices;
  return vertices.size() >= 3 * (size_t)n ? vertices.data() : nullptr;
}

}  // namespace

SharedArrayPtr<float> GetTextureCoords(Context* context, const String& file, unsigned n) {
  SharedPtr<File> source = context->GetSubsystem<ResourceCache>()->GetFile(file);
  if (!source || !source->IsOpen() || source->GetSize() < 8ull * n)
    return SharedArrayPtr<float>();
  SharedArrayPtr<float> coords(new float[2 * (size_t)n]);
  if (source->Read(coords.Get(), 8 * n) != 8 * n)
    return SharedArrayPtr<float>();
  return coords;
}

SharedArrayPtr<short> GetIndexes(Context* context, const Vector<String>& files, unsigned& count, bool* bad) {
  count = 0;
  if (bad)
    *bad = false;
  ResourceCache* cache = context->GetSubsystem<ResourceCache>();
  unsigned long long total = 0;
  for (const String& name : files) {
    SharedPtr<File> file = cache->GetFile(name);
    if (!file || !file->IsOpen())
      continue;
    unsigned size = file->GetSize();
    unsigned payload = size > kIndexHeader ? size - kIndexHeader : 0;
    if (payload % 2) {
      RUDI3R_LOGERROR("facemodel: " + name + " holds an odd number of index bytes");
      if (bad)
        *bad = true;
      return SharedArrayPtr<short>();
    }
    total += payload;
  }
  if (!total)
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
    filled += got / 2;
  }
  count = filled;
  return indices;
}

StaticModel* Rudi3RMaskRenderImpl::CreateFaceStaticModel(Node* node, int face, String texCoordFile,
                                                         const Variant& indexFiles, VectorBuffer& indices) {
  const FaceDetectResult* result = GetCurrentFaceResult();
  if (!result)
    return nullptr;
  unsigned n = 0;
  const float* vertices = FaceVertices(result, face, n);
  if (!vertices) {
    RUDI3R_LOGERROR(ToString("facemodel: no face model in face slot %d", face));
    return nullptr;
  }
  if (texCoordFile.Empty()) {
    RUDI3R_LOGERROR("facemodel: texture_coords is empty");
    return nullptr;
  }
  if (!node) {
    RUDI3R_LOGERROR("facemodel: no node");
    return nullptr;
  }
  SharedArrayPtr<float> coords = GetTextureCoords(context_, texCoordFile, n);
  if (!coords) {
    RUDI3R_LOGERROR("facemodel: cannot read the texture coordinates of " + String(n) + " vertices from " +
                    texCoordFile);
    return nullptr;
  }

  SharedPtr<VertexBuffer> vertexBuffer(new VertexBuffer(context_));
  vertexBuffer->SetShadowed(true);
  PODVector<VertexElement> elements;
  elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
  elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
  elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
  if (!vertexBuffer->SetSize(n, elements, true))
    return nullptr;
  float* data = static_cast<float*>(vertexBuffer->Lock(0, n));
  if (!data)
    return nullptr;
  BoundingBox box;
  for (unsigned j = 0; j < n; ++j) {
    float* vertex = data + kVertexFloats * j;
    Vector3 position(vertices[j], -vertices[n + j], vertices[2 * n + j]);
    vertex[0] = position.x_;
    vertex[1] = position.y_;
    vertex[2] = position.z_;
    vertex[3] = vertex[4] = vertex[5] = 0.0f;
    vertex[6] = coords[2 * j];
    vertex[7] = coords[2 * j + 1];
    box.Merge(position);
  }
  vertexBuffer->Unlock();

  unsigned count = 0;
  SharedArrayPtr<short> triangles;
  if (indexFiles.GetType() == VAR_STRINGVECTOR) {
    bool bad = false;
    triangles = GetIndexes(context_, indexFiles.GetStringVector(), count, &bad);
    if (bad)
      return nullptr;
  }
  if (count % 3) {
    RUDI3R_LOGERROR(ToString("facemodel: %u indices do not make whole triangles", count));
    return nullptr;
  }
  unsigned short* index = reinterpret_cast<unsigned short*>(triangles.Get());
  for (unsigned j = 0; j < count; ++j) {
    if (index[j] >= n) {
      RUDI3R_LOGERROR(ToString("facemodel: index %u is not below the %u vertices", (unsigned)index[j], n));
      return nullptr;
    }
  }
  // The face model winds its triangles the other way round from the scene.
  for (unsigned j = 0; j + 2 < count; j += 3) {
    unsigned short first = index[j];
    index[j] = index[j + 1];
    index[j + 1] = first;
  }
  indices.SetData(index, count * 2);

  SharedPtr<IndexBuffer> indexBuffer(new IndexBuffer(context_));
  indexBuffer->SetShadowed(true);
  if (!indexBuffer->SetSize(count, false, false) || (count && !indexBuffer->SetData(index)))
    return nullptr;
  SharedPtr<Geometry> geometry(new Geometry(context_));
  geometry->SetVertexBuffer(0, vertexBuffer);
  geometry->SetIndexBuffer(indexBuffer);
  geometry->SetDrawRange(TRIANGLE_LIST, 0, count, true);

  SharedPtr<Model> model(new Model(context_));
  model->SetNumGeometries(1);
  model->SetNumGeometryLodLevels(0, 1);
  model->SetGeometry(0, 0, geometry);
  model->SetBoundingBox(box);

  StaticModel* staticModel = node->CreateComponent<StaticModel>();
  if (staticModel)
    staticModel->SetModel(model);
  return staticModel;
}

void Rudi3RMaskRenderImpl::UpdateFaceStaticModel(Model* model, int face, const VectorBuffer& indices) {
  const FaceDetectResult* result = GetCurrentFaceResult();
  unsigned n = 0;
  const float* vertices = FaceVertices(result, face, n);
  if (!vertices || !model)
    return;
  Geometry* geometry = model->GetGeometry(0, 0);
  VertexBuffer* vertexBuffer = geometry ? geometry->GetVertexBuffer(0) : nullptr;
  if (!vertexBuffer || vertexBuffer->GetVertexCount() != n || vertexBuffer->GetVertexSize() != kVertexFloats * 4)
    return;
  float* data = static_cast<float*>(vertexBuffer->Lock(0, n));
  if (!data)
    return;
  for (unsigned j = 0; j < n; ++j) {
    float* vertex = data + kVertexFloats * j;
    vertex[0] = vertices[j];
    vertex[1] = -vertices[n + j];
    vertex[2] = vertices[2 * n + j];
    vertex[3] = vertex[4] = vertex[5] = 0.0f;
  }
  unsigned triangles = indices.GetSize() >= 6 ? indices.GetSize() / 6 : 0;
  const unsigned char* bytes = indices.GetData();
  for (unsigned t = 0; t < triangles; ++t) {
    unsigned short i[3];
    memcpy(i, bytes + 6 * t, 6);
    // A triangle naming a vertex the buffer lacks is passed over.
    if (i[0] >= n || i[1] >= n || i[2] >= n)
      continue;
    Vector3 p0(data + kVertexFloats * i[0]), p1(data + kVertexFloats * i[1]), p2(data + kVertexFloats * i[2]);
    Vector3 normal = (p2 - p0).CrossProduct(p1 - p0);
    for (unsigned short v : i) {
      float* target = data + kVertexFloats * v + 3;
      target[0] += normal.x_;
      target[1] += normal.y_;
      target[2] += normal.z_;
    }
  }
  vertexBuffer->Unlock();
}

}  // namespace mask
