// The face kit's face detector: a boosted cascade of OpenCV's
// (CascadeClassifier) read from the detector file, which holds the cascade
// as XML whatever its name.
//
// Orientation 0 finds upright faces; 1 faces rolled by about +90 degrees
// (turned anticlockwise as seen, the top of the head to the left), 2 faces
// rolled by about -90 degrees. The image is turned upright for the search
// and the boxes are turned back, so they are always in the image given.
//
// Not thread-safe; one detector per thread. Never throws.
#ifndef PLATFORM_FACEKIT_FACE_DETECTOR_H_
#define PLATFORM_FACEKIT_FACE_DETECTOR_H_

#include <memory>
#include <string>
#include <vector>

#include "facekit/facekit_types.h"

namespace vl {

class FaceDetector {
 public:
  FaceDetector();
  ~FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  // True when the file holds a cascade.
  bool load(const std::string& path);
  // Whole-image searches ignore faces smaller than factor x image height
  // (clamped to 0..1).
  void setMinFaceSizeFactor(float factor);
  float minFaceSizeFactor() const { return minFactor_; }

  // Searches the whole image; returns how many faces were found (at most
  // maxCount) and leaves their boxes in rects. With largestFirst the boxes
  // come largest first, otherwise in the cascade's order.
  int detect(const ImageView& image, std::vector<Rect>* rects, int maxCount, int orientation, bool largestFirst);
  // Searches image (typically a sub-image view) for faces whose box side
  // lies between minSize and maxSize pixels; boxes relative to image.
  int detect(const ImageView& image, std::vector<Rect>* rects, int maxCount, int minSize, int maxSize,
             int orientation, bool largestFirst);

 private:
  struct Cascade;
  std::unique_ptr<Cascade> cascade_;
  float minFactor_ = 0.15f;
};

}  // namespace vl

#endif  // PLATFORM_FACEKIT_FACE_DETECTOR_H_
