// face_mesh_bench
//
// The face mesh's update for one frame (positions from the face slot's planar vertices with y turned over, normals
// as the area-weighted sums of the triangles' cross products) on the face kit's current face model and its triangles,
// beside a plain C++ loop over the same arrays writing the same shadowed vertex buffer (locked and unlocked the same
// way). 15 alternating rounds of 20000 updates each; prints the median time per update of both and their ratio
// (goal <= 1.0).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "effects/face_mesh.h"
#include "facekit/morphable_model.h"

using namespace Rudi3R;

namespace {

constexpr int kRounds = 15;
constexpr int kUpdates = 20000;

// The anchor: the same arithmetic written out over the arrays.
void PlainUpdate(VertexBuffer* buffer, const float* v, unsigned n, const unsigned short* idx, unsigned count) {
  float* data = static_cast<float*>(buffer->Lock(0, n, false));
  for (unsigned i = 0; i < n; ++i) {
    float* out = data + 8 * i;
    out[0] = v[i];
    out[1] = -v[n + i];
    out[2] = v[2 * n + i];
    out[3] = out[4] = out[5] = 0.0f;
  }
  for (unsigned t = 0; t + 2 < count; t += 3) {
    const float* a = data + 8 * idx[t];
    const float* b = data + 8 * idx[t + 1];
    const float* c = data + 8 * idx[t + 2];
    const float ux = c[0] - a[0], uy = c[1] - a[1], uz = c[2] - a[2];
    const float wx = b[0] - a[0], wy = b[1] - a[1], wz = b[2] - a[2];
    const float nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    for (int k = 0; k < 3; ++k) {
      float* normal = data + 8 * idx[t + k] + 3;
      normal[0] += nx;
      normal[1] += ny;
      normal[2] += nz;
    }
  }
  buffer->Unlock();
}

template <typename F>
double NanosPerUpdate(F&& update) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kUpdates; ++i) update();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kUpdates;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  vl::MorphableModel face;
  if (!face.load(FACE_MODEL)) {
    fprintf(stderr, "face_mesh_bench: %s\n", face.error().c_str());
    return 1;
  }
  const unsigned n = static_cast<unsigned>(face.getVertexCount());
  std::vector<float> vertices = face.vertices();
  std::vector<unsigned short> indices(face.triangles().begin(), face.triangles().end());
  const unsigned count = static_cast<unsigned>(indices.size());
  SharedPtr<Context> context(new Context());
  SharedPtr<VertexBuffer> buffer(new VertexBuffer(context));
  buffer->SetShadowed(true);
  PODVector<VertexElement> elements;
  elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
  elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
  elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
  buffer->SetSize(n, elements, true);

  std::vector<double> ours, plain;
  float wobble = 0.0f;
  for (int round = 0; round < kRounds; ++round) {
    // A new face each round, so neither side sees the other's numbers.
    for (float& x : vertices) x += (wobble += 0.001f);
    ours.push_back(NanosPerUpdate(
        [&] { mask::WriteFaceMesh(buffer, vertices.data(), n, indices.data(), count); }));
    plain.push_back(NanosPerUpdate([&] { PlainUpdate(buffer, vertices.data(), n, indices.data(), count); }));
  }
  const double a = Median(ours), b = Median(plain);
  printf("face mesh update, %u vertices, %u triangles: %.0f ns; plain loop %.0f ns; ratio %.2f (goal <= 1.0)\n", n,
         count / 3, a, b, a / b);
  return 0;
}
