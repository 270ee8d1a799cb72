/*
 * Reads one generation's mean face out of a face-model text into planar vertices, triangles and
 * named points. Both load paths feed a DescReader to Parse, which checks each section into local
 * containers and moves only the section matching generation_ into the members. Errors leave
 * through Fail, so a model holds either a complete section or nothing.
 */
#include "facekit/morphable_model.h"

#include "facekit/facekit_types.h"

namespace vl {

namespace {

constexpr char kFaceModelMagic[] = "face-model";
constexpr long kFaceModelFormat = 1;

}  // namespace

bool FaceModel::load(const std::string& path) {
  DescReader reader;
  if (!reader.Open(path, kMaxFaceModelBytes)) return Fail("cannot read " + path, 0);
  return Parse(reader);
}

bool FaceModel::loadText(std::string text) {
  DescReader reader;
  reader.SetText(std::move(text));
  return Parse(reader);
}

// Empties the model too, since an error in a later section can come after this generation was
// already stored. A line of 0 leaves out the line prefix, as when the file could not be read.
bool FaceModel::Fail(const std::string& why, int line) {
  vertices_.clear();
  triangles_.clear();
  points_.clear();
  error_ = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
  return false;
}

bool FaceModel::Parse(DescReader& reader) {
  vertices_.clear();
  triangles_.clear();
  points_.clear();
  error_.clear();
  std::vector<std::string> t;
  long format = 0;
  if (!reader.Next(&t) || t.size() != 2 || t[0] != kFaceModelMagic ||
      !ParseInt(t[1], kFaceModelFormat, kFaceModelFormat, &format)) {
    return Fail("not a face-model file", reader.line());
  }
  bool found = false;
  while (reader.Next(&t)) {
    if (t[0] != "generation" || t.size() != 3) return Fail("expected a generation", reader.line());
    long count = 0;
    // At least 68 vertices, because the landmark tracker copies the first 68 of each axis without
    // checking the count again.
    if (!ParseInt(t[2], kLandmarkCount, kMaxFaceModelVertices, &count)) {
      return Fail("bad vertex count", reader.line());
    }
    const bool mine = t[1] == generation_;
    if (mine && found) return Fail("generation given twice", reader.line());
    std::vector<float> xyz[3];
    std::vector<uint32_t> triangles;
    std::map<std::string, uint32_t> points;
    bool ended = false;
    while (!ended && reader.Next(&t)) {
      const std::string& key = t[0];
      if (key == "v") {
        float v[3];
        if (t.size() != 4 || !ParseFloat(t[1], &v[0]) || !ParseFloat(t[2], &v[1]) || !ParseFloat(t[3], &v[2])) {
          return Fail("bad vertex", reader.line());
        }
        if (static_cast<long>(xyz[0].size()) == count) return Fail("more vertices than announced", reader.line());
        for (int a = 0; a < 3; ++a) xyz[a].push_back(v[a]);
      } else if (key == "point") {
        long index = 0;
        // Checked against the announced count, not the vertices read so far, so point and tri
        // lines may come before the v lines they refer to.
        if (t.size() != 3 || !ParseInt(t[2], 0, count - 1, &index)) return Fail("bad point", reader.line());
        if (!points.emplace(t[1], static_cast<uint32_t>(index)).second) {
          return Fail("point named twice: " + t[1], reader.line());
        }
      } else if (key == "tri") {
        if (t.size() != 4) return Fail("bad triangle", reader.line());
        for (int c = 1; c < 4; ++c) {
          long index = 0;
          if (!ParseInt(t[c], 0, count - 1, &index)) return Fail("bad triangle", reader.line());
          triangles.push_back(static_cast<uint32_t>(index));
        }
      } else if (key == "end" && t.size() == 1) {
        ended = true;
      } else {
        return Fail("unknown line: " + key, reader.line());
      }
    }
    if (!ended) return Fail("generation without end", reader.line());
    // Makes the indices accepted above valid: with exactly count vertices, each one below count
    // has its vertex.
    if (static_cast<long>(xyz[0].size()) != count) return Fail("fewer vertices than announced", reader.line());
    if (!mine) continue;
    found = true;
    vertices_.reserve(3 * count);
    // Vertex i ends up at i, count + i and 2 * count + i; with 68 vertices, Y starts at 68 and Z
    // at 136.
    for (int a = 0; a < 3; ++a) vertices_.insert(vertices_.end(), xyz[a].begin(), xyz[a].end());
    triangles_ = std::move(triangles);
    points_ = std::move(points);
  }
  if (!found) return Fail(std::string("no ") + generation_ + " generation", reader.line());
  return true;
}

}  // namespace vl
