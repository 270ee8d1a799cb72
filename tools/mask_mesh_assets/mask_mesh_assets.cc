// mask_mesh_assets DESC GENERATION OUT_DIR
//
// Writes what a mask needs to paint the tracked face and to hang models on
// it, from the face kit's face-model file DESC (section GENERATION, "old" or
// "current"), into OUT_DIR:
//   Facemodel/default_mapping.bin   u, v per vertex (little-endian floats):
//                                   the face's front view scaled to [0, 1]
//   Facemodel/GENERATED_decimated_patched_hole_indices.bin
//                                   the face surface with the eyes and the
//                                   mouth left open
//   Facemodel/eye1_indices_decimated.bin, eye2_..., mouth_...
//                                   the patches that close those openings
//   Models/Box.mdl                  a unit box (positions, normals), written
//                                   by the engine's model saver
// Index files: a 4-byte header (the triangle count, little-endian), then
// 16-bit little-endian vertex indices, three per triangle, every triangle
// wound the same way (counter-clockwise in the front view, y down).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "facekit/morphable_model.h"

namespace {

// Landmark rings of the 68-point layout the face model's first vertices follow.
struct Ring {
  const char* file;
  uint32_t first, last;
};
const Ring kRings[] = {
    {"Facemodel/eye1_indices_decimated.bin", 36, 41},
    {"Facemodel/eye2_indices_decimated.bin", 42, 47},
    {"Facemodel/mouth_indices_decimated.bin", 60, 67},
};
const char kSurfaceFile[] = "Facemodel/GENERATED_decimated_patched_hole_indices.bin";
const char kMappingFile[] = "Facemodel/default_mapping.bin";
const char kBoxFile[] = "Models/Box.mdl";

using Triangle = std::array<uint32_t, 3>;

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

bool WriteIndices(const std::string& path, const std::vector<Triangle>& triangles) {
  std::vector<uint8_t> bytes;
  const uint32_t count = static_cast<uint32_t>(triangles.size());
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(count >> (8 * k)));
  for (const Triangle& t : triangles)
    for (uint32_t i : t) {
      bytes.push_back(static_cast<uint8_t>(i));
      bytes.push_back(static_cast<uint8_t>(i >> 8));
    }
  return WriteBytes(path, bytes.data(), bytes.size());
}

// Counter-clockwise in the front view (x right, y down).
Triangle Wound(const std::vector<float>& v, size_t n, Triangle t) {
  const float ax = v[t[1]] - v[t[0]], ay = v[n + t[1]] - v[n + t[0]];
  const float bx = v[t[2]] - v[t[0]], by = v[n + t[2]] - v[n + t[0]];
  if (ax * by - ay * bx > 0.0f) std::swap(t[1], t[2]);
  return t;
}

bool InRing(uint32_t i, const Ring& ring) { return i >= ring.first && i <= ring.last; }

bool SaveBox(Rudi3R::Context* context, const std::string& path) {
  using namespace Rudi3R;
  static const float kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<float> vertices;
  std::vector<unsigned short> indices;
  for (const auto& f : kFaces) {
    const Vector3 normal(f[0], f[1], f[2]);
    // Two axes across the face, their cross product along the normal.
    const Vector3 u = std::fabs(normal.y_) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    const Vector3 w = normal.CrossProduct(u);
    const unsigned short base = static_cast<unsigned short>(vertices.size() / 6);
    for (const auto& c : {std::array<float, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
      const Vector3 p = 0.5f * (normal + c[0] * u + c[1] * w);
      vertices.insert(vertices.end(), {p.x_, p.y_, p.z_, normal.x_, normal.y_, normal.z_});
    }
    for (unsigned short k : {0, 2, 1, 0, 3, 2}) indices.push_back(base + k);
  }
  SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
  vb->SetShadowed(true);
  vb->SetSize(static_cast<unsigned>(vertices.size() / 6), MASK_POSITION | MASK_NORMAL);
  vb->SetData(vertices.data());
  SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
  ib->SetShadowed(true);
  ib->SetSize(static_cast<unsigned>(indices.size()), false);
  ib->SetData(indices.data());
  SharedPtr<Model> model(new Model(context));
  Vector<SharedPtr<VertexBuffer>> vbs;
  vbs.Push(vb);
  PODVector<unsigned> starts, counts;
  starts.Push(0);
  counts.Push(0);
  model->SetVertexBuffers(vbs, starts, counts);
  Vector<SharedPtr<IndexBuffer>> ibs;
  ibs.Push(ib);
  model->SetIndexBuffers(ibs);
  model->SetNumGeometries(1);
  SharedPtr<Geometry> geometry(new Geometry(context));
  geometry->SetVertexBuffer(0, vb);
  geometry->SetIndexBuffer(ib);
  geometry->SetDrawRange(TRIANGLE_LIST, 0, static_cast<unsigned>(indices.size()));
  model->SetGeometry(0, 0, geometry);
  model->SetBoundingBox(BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)));
  File file(context);
  return file.Open(path.c_str(), FILE_WRITE) && model->Save(file);
}

int Usage(FILE* out) {
  fprintf(out, "usage: mask_mesh_assets DESC old|current OUT_DIR\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) return Usage(stdout);
  if (argc != 4) return Usage(stderr);
  const std::string generation = argv[2], out = argv[3];
  std::unique_ptr<vl::FaceModel> face;
  if (generation == "old")
    face = std::make_unique<vl::MorphableModel_old>();
  else if (generation == "current")
    face = std::make_unique<vl::MorphableModel>();
  else
    return Usage(stderr);
  if (!face->load(argv[1])) {
    fprintf(stderr, "mask_mesh_assets: %s: %s\n", argv[1], face->error().c_str());
    return 1;
  }
  const std::vector<float>& v = face->vertices();
  const size_t n = static_cast<size_t>(face->getVertexCount());
  if (n < 68) {
    fprintf(stderr, "mask_mesh_assets: the face model has %zu vertices, fewer than the 68 landmarks\n", n);
    return 1;
  }
  std::error_code ignored;
  for (const char* folder : {"/Facemodel", "/Models"}) std::filesystem::create_directories(out + folder, ignored);

  float lo[2] = {v[0], v[n]}, hi[2] = {v[0], v[n]};
  for (size_t i = 0; i < n; ++i)
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], v[a * n + i]);
      hi[a] = std::max(hi[a], v[a * n + i]);
    }
  std::vector<float> uv;
  for (size_t i = 0; i < n; ++i)
    for (int a = 0; a < 2; ++a) uv.push_back((v[a * n + i] - lo[a]) / (hi[a] - lo[a]));

  std::vector<Triangle> surface;
  const std::vector<uint32_t>& tri = face->triangles();
  for (size_t k = 0; k + 2 < tri.size(); k += 3) {
    const Triangle t = {tri[k], tri[k + 1], tri[k + 2]};
    bool hole = false;
    for (const Ring& ring : kRings) hole = hole || (InRing(t[0], ring) && InRing(t[1], ring) && InRing(t[2], ring));
    if (!hole) surface.push_back(Wound(v, n, t));
  }
  bool ok = WriteBytes(out + "/" + kMappingFile, uv.data(), uv.size() * sizeof(float)) &&
            WriteIndices(out + "/" + kSurfaceFile, surface);
  for (const Ring& ring : kRings) {
    std::vector<Triangle> fan;
    for (uint32_t i = ring.first + 1; i < ring.last; ++i) fan.push_back(Wound(v, n, {ring.first, i, i + 1}));
    ok = ok && WriteIndices(out + "/" + ring.file, fan);
  }
  Rudi3R::SharedPtr<Rudi3R::Context> context(new Rudi3R::Context());
  context->RegisterSubsystem(new Rudi3R::FileSystem(context));
  ok = ok && SaveBox(context, out + "/" + kBoxFile);
  if (!ok) {
    fprintf(stderr, "mask_mesh_assets: cannot write into %s\n", out.c_str());
    return 1;
  }
  printf("vertices %zu surface %zu\n", n, surface.size());
  return 0;
}
