// Names of the face nodes of a mask scene and the named points of interest
// on a tracked face, with the lookups that turn a point's name or index into
// a position on one face of a mask::FaceDetectResult.
//
// Pure functions over their arguments, no state and no locks; the mask code
// calls them on the renderer's thread. A lookup that cannot be answered
// returns false and leaves its outputs as they were.
#ifndef MASKS_FACE_FACE_NODES_H_
#define MASKS_FACE_FACE_NODES_H_

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/Vector3.h"
#include "frame/face_detect_result.h"

namespace mask {

// "Face" for slot 0, "Face1" for slot 1, and so on.
Rudi3R::String FACE_NODE_NAME(unsigned index);

// One named point of interest: a model point of the face model, or the
// midpoint of two.
struct PoiIndex {
  const char* name;    // the name scripts and effects use
  const char* first;   // model point in the result's poi_map
  const char* second;  // second model point, or null
};

constexpr int kPoiCount = 36;
extern const PoiIndex poiIndexes[kPoiCount];

// The point-of-interest index space: 0..35 the names of poiIndexes, then the
// model points of the two-point rows in row order, first then second.
constexpr int kPoiIndexSpaceSize = 48;

// The name of an index of that space, or null when it names nothing.
const char* PointOfInterestName(int index);

// A name of the table (first match in table order) or else a model point
// name of the result's map; two-point rows give the midpoint. The position
// is in the face model's coordinates with y negated (the model's y points
// down, the scene's up).
bool GetPointOfInterestByName(const FaceDetectResult& result, unsigned face, const Rudi3R::String& name,
                              Rudi3R::Vector3& position);
// The same for an index of the space above; `name` takes the index's name
// whenever the index names something and the slot holds a face, even when
// the point itself cannot be found.
bool GetPointOfInterestByIdx(const FaceDetectResult& result, unsigned face, int index, Rudi3R::String& name,
                             Rudi3R::Vector3& position);

}  // namespace mask

#endif  // MASKS_FACE_FACE_NODES_H_
