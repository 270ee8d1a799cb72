// The face analysis of one camera frame: which face slots hold a face and the
// fitted face model. The recognizer fills it on its own thread; the capture
// path attaches a copy to the frame it belongs to and the mask renderer reads
// it.
//
// Plain value type with no lock of its own: a copy belongs to the thread that
// holds it. A result that is not valid may still carry the slot data of an
// older frame; readers check `valid` and `detected` before anything else.
#ifndef MEDIA_VIDEO_FRAME_FACE_DETECT_RESULT_H_
#define MEDIA_VIDEO_FRAME_FACE_DETECT_RESULT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mask {

class FaceDetectResult {
 public:
  // One face slot.
  struct FaceData {
    FaceData() = default;
    FaceData(const FaceData& other) { *this = other; }
    // An undetected source empties this slot's vertices and leaves the rest,
    // so a slot keeps its last fitted records across frames without a face.
    FaceData& operator=(const FaceData& other);

    bool detected = false;
    // The fitted face model, planar: all X, then all Y, then all Z
    // (3 x vertex_count values while detected).
    std::vector<float> vertices;
  };

  FaceDetectResult() = default;
  FaceDetectResult(const FaceDetectResult& other) { *this = other; }
  // Copying a result that is not valid only clears this result's detected
  // flags: the consumer keeps its older data behind valid = false.
  FaceDetectResult& operator=(const FaceDetectResult& other);

  // Not valid, every slot undetected; data, counts and map stay.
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
