// The face analysis of one camera frame: which face slots hold a face, the
// face-analysis kit's landmark and rendering records for each, and the fitted
// face model. The recognizer fills it on its own thread; the capture path
// attaches a copy to the frame it belongs to and the mask renderer reads it.
//
// Plain value type with no lock of its own: a copy belongs to the thread that
// holds it. A result that is not valid may still carry the slot data of an
// older frame; readers check `valid` and `detected` before anything else.
//
// The two records are the kit's own in-memory formats and are copied as
// whole blocks (little-endian, no padding):
//
//   Landmarks, 592 bytes
//     0    544  68 points, each X then Y, float, pixels of the analysed image
//     544  16   face box X, Y, width, height, int32 (zero in a new slot)
//     560  12   pose rotation, 3 floats
//     572  12   pose position, 3 floats
//     584  4    raw confidence, float
//     588  4    confidence, float
//
//   RenderingParameters, 48 bytes (twelve 4-byte values)
//     0-3   float  projection window left, right, bottom, top
//     4-6   float  head rotation about X, Y, Z in radians (6 is the roll)
//     7-8   float  head translation X, Y
//     9     float  not read
//     10-11 int32  analysed image width, height (as the kit fills them)
#ifndef MEDIA_VIDEO_FRAME_FACE_DETECT_RESULT_H_
#define MEDIA_VIDEO_FRAME_FACE_DETECT_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace mask {

struct LandmarkPoint {
  float x = 0;
  float y = 0;
};

struct FaceBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The kit's landmark record of one face.
struct Landmarks {
  static constexpr size_t kPointCount = 68;
  static constexpr size_t kSize = 592;

  LandmarkPoint points[kPointCount];
  FaceBox box;
  float pose_rotation[3] = {0, 0, 0};
  float pose_position[3] = {0, 0, 0};
  float raw_confidence = 0;
  float confidence = 0;
};

// The kit's projection window and head pose of one face, from which the
// renderer places 3D content.
struct RenderingParameters {
  static constexpr size_t kSize = 48;

  float window_width() const { return right - left; }
  float window_height() const { return top - bottom; }
  float roll() const { return rotation_z; }

  float left = 0;
  float right = 0;
  float bottom = 0;
  float top = 0;
  float rotation_x = 0;
  float rotation_y = 0;
  float rotation_z = 0;
  float translation_x = 0;
  float translation_y = 0;
  float unused = 0;
  int32_t image_width = 0;
  int32_t image_height = 0;
};

// The kit hands these records over as raw blocks: their layout is fixed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the kit's records are little-endian");
static_assert(std::is_trivially_copyable<Landmarks>::value, "Landmarks is copied as a block");
static_assert(std::is_trivially_copyable<RenderingParameters>::value, "RenderingParameters is copied as a block");
static_assert(sizeof(Landmarks) == Landmarks::kSize, "Landmarks layout");
static_assert(offsetof(Landmarks, box) == 544, "Landmarks layout");
static_assert(offsetof(Landmarks, pose_rotation) == 560, "Landmarks layout");
static_assert(offsetof(Landmarks, pose_position) == 572, "Landmarks layout");
static_assert(offsetof(Landmarks, raw_confidence) == 584, "Landmarks layout");
static_assert(offsetof(Landmarks, confidence) == 588, "Landmarks layout");
static_assert(sizeof(RenderingParameters) == RenderingParameters::kSize, "RenderingParameters layout");
static_assert(offsetof(RenderingParameters, rotation_z) == 6 * 4, "RenderingParameters layout");
static_assert(offsetof(RenderingParameters, translation_x) == 7 * 4, "RenderingParameters layout");
static_assert(offsetof(RenderingParameters, image_width) == 10 * 4, "RenderingParameters layout");
static_assert(offsetof(RenderingParameters, image_height) == 11 * 4, "RenderingParameters layout");

class FaceDetectResult {
 public:
  // One face slot. It owns its two records for its whole life; they are
  // meaningful only while `detected` is set.
  struct FaceData {
    FaceData() = default;
    FaceData(const FaceData& other) { *this = other; }
    // An undetected source empties this slot's vertices and leaves both
    // records as they were, so a slot keeps its last fitted records across
    // frames without a face. A detected source copies the records whole.
    FaceData& operator=(const FaceData& other);

    // Vertex i of the planar model: (v[i], v[n + i], v[2n + i]) for
    // n = vertex_count. False (out untouched) when i lies outside the
    // vertices this slot holds.
    bool Vertex(int32_t vertex_count, uint32_t i, float out[3]) const;

    bool detected = false;
    Landmarks landmarks;
    RenderingParameters rendering_parameters;
    // The fitted face model, planar: all X, then all Y, then all Z
    // (3 x vertex_count values while detected).
    std::vector<float> vertices;
  };

  FaceDetectResult() = default;
  FaceDetectResult(const FaceDetectResult& other) { *this = other; }
  // Copying a result that is not valid only clears this result's detected
  // flags: the consumer keeps its older data behind valid = false.
  FaceDetectResult& operator=(const FaceDetectResult& other);

  // Not valid, every slot undetected; data, counts, records and map stay.
  void Invalidate();
  // 0 when not valid, else the number of slots with a face.
  unsigned num_faces_detected() const;

  bool valid = false;
  // Timestamp of the analysed camera frame, copied unchanged.
  uint32_t timestamp = 0;
  // Vertices of the face model in use (the same for every slot).
  int32_t vertex_count = 0;
  // Point-of-interest name of the face model -> vertex index.
  std::map<std::string, uint32_t> poi_map;
  // 0 = the older face-model generation, anything else the current one.
  int32_t face_model_version = 0;
  // Slot 0 first; the recognizer produces at most two.
  std::vector<FaceData> faces;
};

}  // namespace mask

#endif  // MEDIA_VIDEO_FRAME_FACE_DETECT_RESULT_H_
