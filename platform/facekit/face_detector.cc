#include "facekit/face_detector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace vl {

namespace {

// The cascade's own search parameters: each scale 10 % above the last, a
// face where at least three neighbouring windows agree.
constexpr double kScaleFactor = 1.1;
constexpr int kMinNeighbours = 3;
// A turned search sees every upright face of the image upside down, and a
// cascade answers an upside-down face weakly (a handful of neighbouring
// windows, where a face the right way up gets dozens): turned searches ask
// for more agreement, so they do not start a track the wrong way round.
constexpr int kMinNeighboursTurned = 8;

// Box in the upright (turned) image -> box in the image given.
Rect TurnBack(const cv::Rect& r, int orientation, int width, int height) {
  Rect out;
  switch (orientation) {
    case 1:  // searched turned clockwise
      out.x = r.y;
      out.y = height - r.x - r.width;
      out.width = r.height;
      out.height = r.width;
      break;
    case 2:  // searched turned anticlockwise
      out.x = width - r.y - r.height;
      out.y = r.x;
      out.width = r.height;
      out.height = r.width;
      break;
    default:
      out.x = r.x;
      out.y = r.y;
      out.width = r.width;
      out.height = r.height;
  }
  return out;
}

}  // namespace

struct FaceDetector::Cascade {
  cv::CascadeClassifier classifier;
};

FaceDetector::FaceDetector() = default;
FaceDetector::~FaceDetector() = default;

bool FaceDetector::load(const std::string& path) {
  cascade_.reset();
  try {
    cv::FileStorage fs(path, cv::FileStorage::READ | cv::FileStorage::FORMAT_XML);
    if (!fs.isOpened()) return false;
    auto cascade = std::make_unique<Cascade>();
    if (!cascade->classifier.read(fs.getFirstTopLevelNode()) || cascade->classifier.empty()) return false;
    cascade_ = std::move(cascade);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void FaceDetector::setMinFaceSizeFactor(float factor) {
  minFactor_ = std::isfinite(factor) ? std::min(1.0f, std::max(0.0f, factor)) : 0.0f;
}

int FaceDetector::detect(const ImageView& image, std::vector<Rect>* rects, int maxCount, int orientation,
                         bool largestFirst) {
  const int minSize = static_cast<int>(minFactor_ * image.height);
  return detect(image, rects, maxCount, minSize, 0, orientation, largestFirst);
}

int FaceDetector::detect(const ImageView& image, std::vector<Rect>* rects, int maxCount, int minSize, int maxSize,
                         int orientation, bool largestFirst) {
  rects->clear();
  if (!cascade_ || image.empty() || image.format != kImageGrey8 || image.stride < image.width || maxCount <= 0 ||
      orientation < 0 || orientation > 2) {
    return 0;
  }
  try {
    const cv::Mat view(image.height, image.width, CV_8UC1, const_cast<uint8_t*>(image.data),
                       static_cast<size_t>(image.stride));
    cv::Mat upright;
    if (orientation == 1) {
      cv::rotate(view, upright, cv::ROTATE_90_CLOCKWISE);
    } else if (orientation == 2) {
      cv::rotate(view, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
    } else {
      upright = view;
    }
    std::vector<cv::Rect> found;
    const int lo = std::max(0, minSize);
    const int hi = std::max(0, maxSize);
    cascade_->classifier.detectMultiScale(upright, found, kScaleFactor,
                                          orientation == 0 ? kMinNeighbours : kMinNeighboursTurned, 0, cv::Size(lo, lo),
                                          cv::Size(hi, hi));
    if (largestFirst) {
      std::stable_sort(found.begin(), found.end(),
                       [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    }
    for (const cv::Rect& r : found) {
      if (static_cast<int>(rects->size()) == maxCount) break;
      if (hi > 0 && (r.width > hi || r.height > hi)) continue;
      rects->push_back(TurnBack(r, orientation, image.width, image.height));
    }
  } catch (const std::exception&) {
    rects->clear();
  }
  return static_cast<int>(rects->size());
}

}  // namespace vl
