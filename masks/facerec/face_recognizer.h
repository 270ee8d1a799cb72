// mask::FaceRecognizer turns camera frames into face results: per frame it
// decides between a search of the whole image, a local re-detection around
// the tracked faces and plain tracking, starts or continues one landmark
// tracker per face slot, fits the face model of the mask's generation and
// collects a mask::FaceDetectResult.
//
// Owns the face kit's objects (detector, two trackers, both face-model
// generations) made from a model folder by Init:
//   "/libfsdk_version.txt"            first line: the keyword and 11
//   "/frontal_face_detector_pack.bin" the detector's cascade
//   "/mmodel_desc.txt"                the mean face, both generations
//   "/model_desc.txt"                 the landmark tracker's description
//
// Thread: only the face recognizer worker's thread calls it; Update runs
// with the render lock held by the worker. Init of all recognizers is
// serialised by cs_FaceRecognizer_init. Never throws.
#ifndef MASKS_FACEREC_FACE_RECOGNIZER_H_
#define MASKS_FACEREC_FACE_RECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "facekit/face_detector.h"
#include "facekit/facekit_types.h"
#include "facekit/landmark_tracker.h"
#include "facekit/morphable_model.h"
#include "frame/face_detect_result.h"
#include "frame/video_frame.h"

namespace mask {

extern const char kVersionFile[];
extern const char kFaceDetectorFile[];
extern const char kMorphableModelFile[];
extern const char kLandmarkDetectorFile[];
// Minimum face size factors of the whole-image search, by size index.
constexpr float FaceSizeFactor[4] = {0.25f, 0.2f, 0.17f, 0.15f};
// Serialises Init: model folders are never loaded by two recognizers at once.
extern std::mutex cs_FaceRecognizer_init;

// Which frame steps ran, for tests and diagnostics.
struct FaceRecognizerCounters {
  uint64_t frames = 0;           // frames analysed
  uint64_t resets = 0;           // tracking reset by a new image size or camera
  uint64_t full_searches = 0;    // whole-image detector runs
  uint64_t redetections = 0;     // local detector runs
  uint64_t redetect_adopted = 0; // local runs whose box was taken
  uint64_t tracker_begins = 0;   // tracker starts attempted
  uint64_t tracker_updates = 0;  // tracker continuations attempted
};

class FaceRecognizer {
 public:
  static constexpr unsigned kMaxFaces = 2;

  FaceRecognizer();
  virtual ~FaceRecognizer();
  FaceRecognizer(const FaceRecognizer&) = delete;
  FaceRecognizer& operator=(const FaceRecognizer&) = delete;

  // Loads the model folder. Until it succeeds every result is not valid.
  // On failure error (when given) receives one of
  // "different version libfsdk and model", "fd.load _dataFolder=" + folder,
  // "mm.load _dataFolder=" + folder or "lt.load i=" + slot +
  // ", _dataFolder=" + folder.
  bool Init(const std::string& folder, std::string* error);
  // Analyses one frame (I420 or NV12; only its Y plane is read) into
  // result, analysing the centred width x height region. Other frames give
  // a result that is not valid.
  void Update(const webrtc::VideoFrame& frame, FaceDetectResult* result, uint32_t width, uint32_t height);
  // Requests, applied at the start of the next Update.
  void SetNumFaces(unsigned count) { requestedFaces_ = count; }
  void SetFaceModelVersion(int version) { requestedVersion_ = version; }
  // A debugging hook; draws nothing.
  void Draw_mark(webrtc::VideoFrame& frame, const FaceDetectResult& result, bool flag) {}

  const FaceRecognizerCounters& counters() const { return counters_; }
  int size_index() const { return sizeIndex_; }
  int orientation() const { return orientation_; }
  // The detector's minimum face size factor now.
  float min_face_size_factor() const { return detector_ ? detector_->minFaceSizeFactor() : 0.0f; }

 private:
  void internalSetNumFaces(unsigned count);
  void internalSetFaceModelVersion(int version);
  void StopSlot(unsigned j);
  void FullSearch(const vl::ImageView& image, std::vector<vl::Rect>* unassigned, vl::Rect* newBoxes);
  void Redetect(const vl::ImageView& image, vl::Rect* newBoxes);
  // Index (0 upright, 1 rolled +90, 2 rolled -90) nearest to slot j's roll,
  // and the distance to it in radians.
  void getCurrentFaceOrientationSearch(unsigned j, int* index, float* distance) const;
  bool getMorphableModelAndLandmarks(RenderingParameters& rendering, Landmarks& landmarks, unsigned j,
                                     const vl::ImageView& image);
  void CollectFaceRecognizerData(FaceDetectResult* result) const;
  const vl::FaceModel& modelInUse() const;

  std::string folder_;
  // Init succeeded: only then are frames analysed.
  bool ready_ = false;
  vl::Landmarks scratch_{};
  std::unique_ptr<vl::FaceDetector> detector_;
  std::unique_ptr<vl::LandmarkTracker> trackers_[kMaxFaces];
  std::unique_ptr<vl::MorphableModel> model_;
  std::unique_ptr<vl::MorphableModel_old> modelOld_;
  std::vector<float> vertices_[kMaxFaces];
  webrtc::VideoFrame resizeFrame_;
  webrtc::VideoFrame rotateFrame_;
  int prevWidth_ = 0;
  int prevHeight_ = 0;
  bool tracked_[kMaxFaces] = {false, false};
  webrtc::VideoCaptureDeviceLocation location_ = webrtc::kVideoCaptureLocationUnknown;
  FaceDetectResult internal_;
  unsigned faceCount_ = 1;
  int sizeIndex_ = 3;
  std::vector<uint8_t> prevImage_;
  std::vector<vl::Landmark> points_[kMaxFaces];
  int framesSinceFullSearch_ = 10;
  int framesSinceRedetect_ = 0;
  int orientation_ = 0;
  int version_ = 0;
  int requestedVersion_ = 0;
  unsigned requestedFaces_ = 1;
  FaceRecognizerCounters counters_;
};

// The box of a set of points: truncated minimum X and Y, truncated width
// and height of their extent.
vl::Rect getBbox(const std::vector<vl::Landmark>& points);
// The detector orientation nearest to a roll (0 upright, 1 +90 degrees,
// 2 -90 degrees; ties keep the lower index) and the distance to it.
void OrientationOfRoll(float roll, int* index, float* distance);
// Whether a box re-detected around a tracked face replaces it: their
// overlap (whole pixels) covers more than half of the tracked box.
bool RedetectionAdopted(const vl::Rect& found, const vl::Rect& tracked);

}  // namespace mask

#endif  // MASKS_FACEREC_FACE_RECOGNIZER_H_
