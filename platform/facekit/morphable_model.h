// The mean face the tracker fits to a face's landmarks, in the two
// generations the masks are made for. Both generations are read from one
// face-model file; each class loads its own section of it.
//
// Face-model file (text, see DescReader):
//   face-model 1
//   generation NAME VERTEX_COUNT      NAME is "current" or "old"
//   v X Y Z                           VERTEX_COUNT lines; the first 68 are the
//                                     landmark points in landmark order
//   point NAME INDEX                  named points (the point map)
//   tri A B C                         the mesh's triangles
//   end
// Model units are about a millimetre; x right, y down, z away from the
// viewer, the origin between the eyes.
//
// Plain data once loaded; load() is not thread-safe, the const methods are.
#ifndef PLATFORM_FACEKIT_MORPHABLE_MODEL_H_
#define PLATFORM_FACEKIT_MORPHABLE_MODEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "facekit/desc_reader.h"

namespace vl {

// Bounds a face-model file must keep.
constexpr size_t kMaxFaceModelBytes = 4u << 20;
constexpr int kMaxFaceModelVertices = 65535;

class FaceModel {
 public:
  // True when the file holds a complete, consistent section of this
  // generation; otherwise the model stays empty and error() says why.
  bool load(const std::string& path);
  // Reads the generation from text in memory (the same rules as load).
  bool loadText(std::string text);

  int getVertexCount() const { return static_cast<int>(vertices_.size() / 3); }
  // Point name -> vertex index.
  const std::map<std::string, uint32_t>& showPointMap() const { return points_; }
  // Planar vertices: all X, then all Y, then all Z.
  const std::vector<float>& vertices() const { return vertices_; }
  const std::vector<uint32_t>& triangles() const { return triangles_; }
  const std::string& error() const { return error_; }

 protected:
  explicit FaceModel(const char* generation) : generation_(generation) {}

 private:
  bool Parse(DescReader& reader);
  bool Fail(const std::string& why, int line);

  const char* generation_;
  std::vector<float> vertices_;
  std::vector<uint32_t> triangles_;
  std::map<std::string, uint32_t> points_;
  std::string error_;
};

// The current generation (masks with a non-zero face-model version).
class MorphableModel : public FaceModel {
 public:
  MorphableModel() : FaceModel("current") {}
};

// The older generation (face-model version 0).
class MorphableModel_old : public FaceModel {
 public:
  MorphableModel_old() : FaceModel("old") {}
};

}  // namespace vl

#endif  // PLATFORM_FACEKIT_MORPHABLE_MODEL_H_
