/*
 * Turns names and indexes of face points into positions on one tracked face. An index is first
 * mapped to a name, and a name is looked up in the table and then in the result's own point map,
 * which leads to a vertex of the slot. Outputs are written late, so a failed lookup by name leaves
 * the caller's position untouched.
 */
#include "face/face_nodes.h"

#include <cstring>

namespace mask {

// A row's place is its public index, so inserting or reordering rows renumbers the points. Six
// rows have a second point, and their 12 model points fill indexes 36 to 47.
const PoiIndex poiIndexes[kPoiCount] = {
    {"right_eye", "RightEyeOuterCorner", "RightEyeInnerCorner"},
    {"left_eye", "LeftEyeOuterCorner", "LeftEyeInnerCorner"},
    {"middle_eyes", "PointBetweenEyes", nullptr},
    {"forehead", "Forehead_1", "Forehead_2"},
    {"nose", "NoseTip", nullptr},
    {"mouth", "RightLipCorner", "LeftLipCorner"},
    {"right_cheek", "RightCheek", nullptr},
    {"left_cheek", "LeftCheek", nullptr},
    {"chin", "Chin", nullptr},
    {"upper_lip", "UpperLipRight", "UpperLipLeft"},
    {"lower_lip", "LowerLipRight", "LowerLipLeft"},
    {"left_eye0", "LeftEye0", nullptr},
    {"left_eye1", "LeftEye1", nullptr},
    {"left_eye2", "LeftEye2", nullptr},
    {"left_eye3", "LeftEye3", nullptr},
    {"left_eye4", "LeftEye4", nullptr},
    {"left_eye5", "LeftEye5", nullptr},
    {"right_eye0", "RightEye0", nullptr},
    {"right_eye1", "RightEye1", nullptr},
    {"right_eye2", "RightEye2", nullptr},
    {"right_eye3", "RightEye3", nullptr},
    {"right_eye4", "RightEye4", nullptr},
    {"right_eye5", "RightEye5", nullptr},
    {"left_brow0", "LeftBrow0", nullptr},
    {"left_brow1", "LeftBrow1", nullptr},
    {"left_brow2", "LeftBrow2", nullptr},
    {"left_brow3", "LeftBrow3", nullptr},
    {"left_brow4", "LeftBrow4", nullptr},
    {"right_brow0", "RightBrow0", nullptr},
    {"right_brow1", "RightBrow1", nullptr},
    {"right_brow2", "RightBrow2", nullptr},
    {"right_brow3", "RightBrow3", nullptr},
    {"right_brow4", "RightBrow4", nullptr},
    {"right_mouth_corner", "RightLipCorner", nullptr},
    {"left_mouth_corner", "LeftLipCorner", nullptr},
    {"nose_bridge", "NoseBridge", nullptr},
};

namespace {

// The returned pointer refers into the result and must not outlive it.
const FaceDetectResult::FaceData* DetectedSlot(const FaceDetectResult& result, unsigned face) {
  if (!result.valid || face >= result.faces.size()) return nullptr;
  const FaceDetectResult::FaceData& slot = result.faces[face];
  return slot.detected ? &slot : nullptr;
}

bool ModelPoint(const FaceDetectResult& result, const FaceDetectResult::FaceData& slot, const char* name,
                Rudi3R::Vector3* out) {
  auto it = result.poi_map.find(name);
  if (it == result.poi_map.end()) return false;
  float v[3];
  // The map gives a vertex number, which the slot resolves against the result's vertex count; out
  // is written only on success.
  if (!slot.Vertex(result.vertex_count, it->second, v)) return false;
  *out = Rudi3R::Vector3(v[0], v[1], v[2]);
  return true;
}

}  // namespace

Rudi3R::String FACE_NODE_NAME(unsigned index) {
  Rudi3R::String name("Face");
  if (index != 0) name += index;
  return name;
}

const char* PointOfInterestName(int index) {
  if (index < 0 || index >= kPoiIndexSpaceSize) return nullptr;
  if (index < kPoiCount) return poiIndexes[index].name;
  // Walks the two-point rows, giving each two numbers. "right_eye" takes 36 and 37, "left_eye" 38
  // and 39, and "forehead" 40 and 41, because the one-point "middle_eyes" between them is skipped.
  int next = kPoiCount;
  for (const PoiIndex& row : poiIndexes) {
    if (!row.second) continue;
    if (next == index) return row.first;
    if (next + 1 == index) return row.second;
    next += 2;
  }
  return nullptr;
}

bool GetPointOfInterestByName(const FaceDetectResult& result, unsigned face, const Rudi3R::String& name,
                              Rudi3R::Vector3& position) {
  const FaceDetectResult::FaceData* slot = DetectedSlot(result, face);
  if (!slot || slot->vertices.empty() || result.vertex_count <= 0) return false;

  const PoiIndex* row = nullptr;
  for (const PoiIndex& candidate : poiIndexes) {
    if (name == candidate.name) {
      row = &candidate;
      break;
    }
  }
  Rudi3R::Vector3 point;
  if (!row) {
    // A name outside the table is tried directly as a model point, so "NoseTip" works as well as
    // "nose".
    if (!ModelPoint(result, *slot, name.CString(), &point)) return false;
  } else {
    if (!ModelPoint(result, *slot, row->first, &point)) return false;
    if (row->second) {
      Rudi3R::Vector3 other;
      if (!ModelPoint(result, *slot, row->second, &other)) return false;
      point = (point + other) * 0.5f;
    }
  }
  // The flip comes after averaging, so it is applied once for either kind of row: corners at y =
  // 10 and y = 14 give 12, then -12.
  point.y_ = -point.y_;
  position = point;
  return true;
}

bool GetPointOfInterestByIdx(const FaceDetectResult& result, unsigned face, int index, Rudi3R::String& name,
                             Rudi3R::Vector3& position) {
  // The slot is tested before name is written, so name stays as it was when there is no face.
  if (index < 0 || !DetectedSlot(result, face)) return false;
  const char* indexName = PointOfInterestName(index);
  if (!indexName) return false;
  name = indexName;
  // Names of indexes from 36 up are not in the table, so they resolve through the result's map.
  return GetPointOfInterestByName(result, face, name, position);
}

}  // namespace mask
