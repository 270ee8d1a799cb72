/*
 * Copies face data only as far as its flags give it meaning: the result's assignment looks at
 * valid and passes the slots on to the slot's own assignment, which looks at detected. The copy
 * constructors run through these same assignments, so a new copy of an empty source simply keeps
 * its default members.
 */
#include "frame/face_detect_result.h"

namespace mask {

FaceDetectResult::FaceData& FaceDetectResult::FaceData::operator=(const FaceData& other) {
  if (this == &other) return *this;
  detected = other.detected;
  if (!other.detected) {
    vertices.clear();
    return *this;
  }
  landmarks = other.landmarks;
  rendering_parameters = other.rendering_parameters;
  vertices = other.vertices;
  return *this;
}

bool FaceDetectResult::FaceData::Vertex(int32_t vertex_count, uint32_t i, float out[3]) const {
  // The count is tested for sign before the cast. With i < n and 3n values present, 2n + i stays
  // inside: n = 4, i = 1 reads values 1, 5 and 9 of 12.
  if (vertex_count <= 0 || i >= static_cast<uint32_t>(vertex_count)) return false;
  const size_t n = static_cast<size_t>(vertex_count);
  if (vertices.size() < 3 * n) return false;
  out[0] = vertices[i];
  out[1] = vertices[n + i];
  out[2] = vertices[2 * n + i];
  return true;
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
  // Slots that the vector reuses go through the slot assignment and so keep their old records when
  // the source slot is undetected.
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
