/*
 * Parses a JSON file into a face result: top-level scalars and the name-to-index map first, then
 * one record per face. Arrays go through a helper that checks type and length before copying,
 * while scalars rely on the library's typed access, which throws on a mismatch; either way the
 * caller gets false and a message. The result is filled as parsing goes and faces are appended, so
 * pass a fresh result and ignore it after a failure.
 */
#include "face_json.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using nlohmann::json;

// Reads a float array of exactly n values (n 0: any length) into out.
bool Floats(const json& object, const char* key, size_t n, float* out, std::vector<float>* grow = nullptr) {
  // An absent key counts as success and leaves the target as it was, so the caller's defaults
  // stand.
  if (!object.contains(key))
    return true;
  const json& value = object[key];
  if (!value.is_array() || (n && value.size() != n))
    return false;
  if (grow)
    grow->resize(value.size());
  float* target = grow ? grow->data() : out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_number())
      return false;
    target[i] = value[i].get<float>();
  }
  return true;
}

}  // namespace

bool ReadFaceJson(const std::string& path, mask::FaceDetectResult& result, std::string* error) {
  std::ifstream in(path);
  // With exceptions off, bad syntax or an unopened file gives a discarded value, which the next
  // test turns into an error.
  json root = json::parse(in, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    *error = path + " is not a JSON object";
    return false;
  }
  try {
    result.valid = root.value("valid", false);
    result.timestamp = root.value("timestamp", 0u);
    result.vertex_count = root.value("vertex_count", 0);
    result.face_model_version = root.value("face_model_version", 0);
    if (root.contains("poi_map"))
      for (const auto& entry : root["poi_map"].items())
        result.poi_map[entry.key()] = entry.value().get<uint32_t>();
    if (root.contains("faces")) {
      for (const json& face : root["faces"]) {
        mask::FaceDetectResult::FaceData data;
        data.detected = face.value("detected", false);
        mask::Landmarks& l = data.landmarks;
        float box[4] = {0, 0, 0, 0}, size[2] = {0, 0};
        mask::RenderingParameters& p = data.rendering_parameters;
        // Writing runs on from the member named, so left and the nine floats after it must lie in
        // this order without gaps, and the points must be packed x, y pairs.
        if (!Floats(face, "box", 4, box) || !Floats(face, "landmarks", 2 * mask::Landmarks::kPointCount, &l.points[0].x) ||
            !Floats(face, "pose_rotation", 3, l.pose_rotation) || !Floats(face, "pose_position", 3, l.pose_position) ||
            !Floats(face, "rendering", 10, &p.left) || !Floats(face, "image_size", 2, size) ||
            !Floats(face, "vertices", 0, nullptr, &data.vertices)) {
          *error = path + ": a face field has the wrong type or length";
          return false;
        }
        // The casts cut fractions towards zero: 10.9 becomes 10.
        l.box = {(int32_t)box[0], (int32_t)box[1], (int32_t)box[2], (int32_t)box[3]};
        p.image_width = (int32_t)size[0];
        p.image_height = (int32_t)size[1];
        l.raw_confidence = face.value("raw_confidence", 0.0f);
        l.confidence = face.value("confidence", 0.0f);
        result.faces.push_back(data);
      }
    }
  } catch (const json::exception& e) {
    *error = path + ": " + e.what();
    return false;
  }
  return true;
}
