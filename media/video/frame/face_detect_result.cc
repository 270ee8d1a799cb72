#include "frame/face_detect_result.h"

namespace mask {

FaceDetectResult::FaceData& FaceDetectResult::FaceData::operator=(const FaceData& other) {
  if (this == &other) return *this;
  detected = other.detected;
  if (!other.detected) {
    vertices.clear();
    return *this;
  }
  vertices = other.vertices;
  return *this;
}

FaceDetectResult& FaceDetectResult::operator=(const FaceDetectResult& other) {
  if (this == &other) return *this;
  valid = other.valid;
  if (!other.valid) {
    for (FaceData& face : faces) face.detected = false;
    return *this;
  }
  timestamp = other.timestamp;
  vertex_count = other.vertex_count;
  if (&poi_map != &other.poi_map) poi_map = other.poi_map;
  faces = other.faces;
  face_model_version = other.face_model_version;
  return *this;
}

void FaceDetectResult::Invalidate() {
  valid = false;
  for (FaceData& face : faces) face.detected = false;
}

unsigned FaceDetectResult::num_faces_detected() const {
  if (!valid) return 0;
  unsigned count = 0;
  for (const FaceData& face : faces) {
    if (face.detected) ++count;
  }
  return count;
}

}  // namespace mask
