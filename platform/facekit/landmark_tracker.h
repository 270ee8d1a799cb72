// The face kit's landmark tracker: follows one face from image to image and
// gives its 68 landmark points, pose and fitted face model.
//
// Starting (begin) runs dlib's 68-point shape predictor on the face box;
// continuing (update) carries the last points from the previous image into
// the current one with OpenCV's pyramidal Lucas-Kanade flow, moves the face
// box with them and runs the predictor on the moved box. The predictor
// always sees the face upright, at one size, in a small image of its own
// (the roll of the orientation searched, or of the points followed), so a
// rolled face is placed as well as an upright one. Continuing
// fails, and the tracker stops, when too few points can be followed, the
// box degenerates or leaves the image, or the two images differ in size.
//
// Tracker description (text, see DescReader):
//   landmark-tracker 1
//   predictor FILE      dlib's 68-point predictor, beside the description
//   face_model FILE     the face-model file whose landmark vertices give
//                       the pose of the landmark record
// The predictor (a file of about 100 MB, run from a flat copy of its forests,
// shape_predictor.h) is read once per process and shared by every
// tracker that names the same file.
//
// Lives on its owner's thread; not thread-safe. Never throws.
#ifndef PLATFORM_FACEKIT_LANDMARK_TRACKER_H_
#define PLATFORM_FACEKIT_LANDMARK_TRACKER_H_

#include <memory>
#include <string>
#include <vector>

#include "facekit/facekit_types.h"
#include "facekit/morphable_model.h"
#include "facekit/pose_fit.h"

namespace vl {

class LandmarkTracker {
 public:
  struct Predictor;

  // Updates a tracked face must survive before it may be found again by
  // the detector to refresh its box: a face just started is left alone.
  static constexpr int kRedetectAge = 5;
  // Share of the points that must follow the face for it to stay tracked.
  static constexpr float kMinFlowShare = 0.5f;

  LandmarkTracker();
  ~LandmarkTracker();
  LandmarkTracker(const LandmarkTracker&) = delete;
  LandmarkTracker& operator=(const LandmarkTracker&) = delete;

  // True when the description, its predictor and its face model load;
  // otherwise error() says why.
  bool load(const std::string& descPath);
  const std::string& error() const { return error_; }

  void SetFaceModelVersion(int version) { version_ = version; }
  int faceModelVersion() const { return version_; }

  // Starts on a face box found in current, the face rolled as orientation
  // (0, 1, 2 as the detector's). Fills landmarks. The previous image is not
  // needed to start.
  bool begin(const ImageView& current, const Rect& face, Landmarks& landmarks, const ImageView& previous,
             int orientation);
  // Follows the face from previous into current; fills landmarks. False,
  // and stopped, when the face is lost.
  bool update(const ImageView& current, Landmarks& landmarks, const ImageView& previous);
  void stop();
  bool isTracking() const { return tracking_; }
  // The face has been followed long enough to be re-detected.
  bool isAllowRedetect() const { return tracking_ && age_ >= kRedetectAge; }

  // Alternating X, Y of the predictor points (the landmarks), in image
  // pixels: getPredictorPointCount() points, 2 floats each, written to out.
  int getPredictorPointCount() const { return tracking_ ? kLandmarkCount : 0; }
  void getPredictorPoints(float* out) const;
  void getLandmarks(Landmarks& out) const { out = landmarks_; }

  // Fits the model of one generation to the tracked face: fills shape with
  // 3 x its vertex count planar values and keeps the rendering record.
  // False when nothing is tracked, shape is too small or the fit fails.
  bool fitMorphableModel(const MorphableModel& model, Out3dShape shape);
  bool fitMorphableModel_old(const MorphableModel_old& model, Out3dShape shape);
  void getRenderingParameters(RenderingParameters& out) const { out = rendering_; }

 private:
  bool Fit(const FaceModel& model, Out3dShape shape);
  // Runs the predictor on a square box (centre, side) of a face rolled by
  // roll radians (anticlockwise as seen); points in image pixels.
  bool Predict(const ImageView& image, double cx, double cy, double side, double roll, Landmark* points) const;
  // The predictor's own box of a set of points: centre and side of the
  // square its mean shape fits best, in the frame turned upright by roll.
  void BoxOf(const Landmark* points, double roll, double* cx, double* cy, double* side) const;
  bool Finish(const Landmark* points, const ImageView& image, float flowShare, Landmarks& landmarks);

  std::shared_ptr<const Predictor> predictor_;
  std::vector<float> meanFace_;  // landmark vertices of the face model, planar
  std::string error_;
  int version_ = 0;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  bool tracking_ = false;
  int age_ = 0;
  Landmark points_[kLandmarkCount];
  PoseFit pose_;
  Landmarks landmarks_{};
  RenderingParameters rendering_{};
};

}  // namespace vl

#endif  // PLATFORM_FACEKIT_LANDMARK_TRACKER_H_
