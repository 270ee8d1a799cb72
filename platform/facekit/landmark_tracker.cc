#include "facekit/landmark_tracker.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "facekit/desc_reader.h"
#include "facekit/shape_predictor.h"

namespace vl {

namespace {

constexpr char kTrackerMagic[] = "landmark-tracker";
constexpr size_t kMaxDescBytes = 64 * 1024;
// The predictor file that libdlib-data ships is about 100 MB.
constexpr off_t kMaxPredictorBytes = off_t{512} << 20;
// The predictor runs on an upright image of the face alone: the face box
// this many pixels wide, in an image twice its size.
constexpr double kChipFace = 128.0;
constexpr int kChipSide = 256;
// Smallest face box the predictor can place points in.
constexpr double kMinFaceSide = 12.0;
// A point flowed back from the current image must come within this many
// pixels of where it started to count as followed.
constexpr float kMaxFlowBackError = 1.0f;
constexpr int kFlowWindow = 21;
constexpr int kFlowLevels = 3;
// The flow back only has to confirm the motion found: a smaller window and
// pyramid (motion up to some 30 pixels a frame) at half the cost.
constexpr int kFlowBackWindow = 15;
constexpr int kFlowBackLevels = 2;
// The shape's plausibility is 0 at a fit residual of this share of the eye
// distance.
constexpr double kImplausibleResidual = 0.25;

const double kOrientationRoll[3] = {0.0, M_PI / 2, -M_PI / 2};

cv::Mat MatOf(const ImageView& v) {
  return cv::Mat(v.height, v.width, CV_8UC1, const_cast<uint8_t*>(v.data), static_cast<size_t>(v.stride));
}

bool Usable(const ImageView& v) { return !v.empty() && v.format == kImageGrey8 && v.stride >= v.width; }

// (x, y) in image pixels -> the frame in which a face rolled by roll is
// upright (rotation about the origin; y down).
void Unroll(double roll, double x, double y, double* ux, double* uy) {
  const double c = std::cos(roll), s = std::sin(roll);
  *ux = c * x - s * y;
  *uy = s * x + c * y;
}

void Reroll(double roll, double ux, double uy, double* x, double* y) {
  const double c = std::cos(roll), s = std::sin(roll);
  *x = c * ux + s * uy;
  *y = -s * ux + c * uy;
}

}  // namespace

struct LandmarkTracker::Predictor {
  ShapePredictor model;
};

namespace {

// Predictors shared by file: two trackers per recognizer, and recognizers
// made one after another, read the file once.
std::shared_ptr<const LandmarkTracker::Predictor> LoadPredictor(const std::string& path, std::string* error) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<const LandmarkTracker::Predictor>> loaded;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) {
    *error = "cannot find predictor " + path;
    return nullptr;
  }
  const std::string key(real);
  std::free(real);
  std::lock_guard<std::mutex> guard(lock);
  if (auto shared = loaded[key].lock()) return shared;
  struct stat st;
  if (stat(key.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPredictorBytes) {
    *error = "predictor is not a file of a usable size: " + path;
    return nullptr;
  }
  auto predictor = std::make_shared<LandmarkTracker::Predictor>();
  if (!predictor->model.Load(key, error)) return nullptr;
  if (predictor->model.parts() != kLandmarkCount) {
    *error = "predictor does not give 68 points: " + path;
    return nullptr;
  }
  loaded[key] = predictor;
  return predictor;
}

}  // namespace

LandmarkTracker::LandmarkTracker() = default;
LandmarkTracker::~LandmarkTracker() = default;

bool LandmarkTracker::load(const std::string& descPath) {
  predictor_.reset();
  meanFace_.clear();
  stop();
  DescReader reader;
  if (!reader.Open(descPath, kMaxDescBytes)) {
    error_ = "cannot read " + descPath;
    return false;
  }
  std::vector<std::string> t;
  long format = 0;
  if (!reader.Next(&t) || t.size() != 2 || t[0] != kTrackerMagic || !ParseInt(t[1], 1, 1, &format)) {
    error_ = "not a tracker description: " + descPath;
    return false;
  }
  std::string predictorFile, modelFile;
  while (reader.Next(&t)) {
    std::string* target = t[0] == "predictor" ? &predictorFile : t[0] == "face_model" ? &modelFile : nullptr;
    if (!target || t.size() != 2 || !target->empty()) {
      error_ = "line " + std::to_string(reader.line()) + ": unexpected '" + t[0] + "' in " + descPath;
      return false;
    }
    *target = FileBeside(descPath, t[1]);
    if (target->empty()) {
      error_ = "line " + std::to_string(reader.line()) + ": not a file name beside the description: " + t[1];
      return false;
    }
  }
  if (predictorFile.empty() || modelFile.empty()) {
    error_ = "tracker description names no predictor or no face model: " + descPath;
    return false;
  }
  MorphableModel model;
  if (!model.load(modelFile)) {
    error_ = "face model " + modelFile + ": " + model.error();
    return false;
  }
  const int n = model.getVertexCount();
  const std::vector<float>& v = model.vertices();
  for (int a = 0; a < 3; ++a) meanFace_.insert(meanFace_.end(), v.begin() + a * n, v.begin() + a * n + kLandmarkCount);
  predictor_ = LoadPredictor(predictorFile, &error_);
  if (!predictor_) {
    meanFace_.clear();
    return false;
  }
  error_.clear();
  return true;
}

void LandmarkTracker::stop() {
  tracking_ = false;
  age_ = 0;
}

void LandmarkTracker::getPredictorPoints(float* out) const {
  if (!tracking_) return;
  for (int i = 0; i < kLandmarkCount; ++i) {
    out[2 * i] = points_[i].x;
    out[2 * i + 1] = points_[i].y;
  }
}

bool LandmarkTracker::Predict(const ImageView& image, double cx, double cy, double side, double roll,
                              Landmark* points) const {
  // The face is always placed upright at one size in a small image of its
  // own: the box needs no rounding to whole pixels, so a face that moves by
  // a fraction of a pixel moves its points by as much, and the predictor's
  // whole-pixel points are a fraction of a pixel of a small face.
  const double k = kChipFace / side;
  const double half = kChipSide / 2.0;
  // chip = k U (p - centre) + half, U the un-rolling rotation.
  const double c = k * std::cos(roll), sn = k * std::sin(roll);
  const cv::Matx23d toChip(c, -sn, half - (c * cx - sn * cy), sn, c, half - (sn * cx + c * cy));
  cv::Mat chip;
  cv::warpAffine(MatOf(image), chip, cv::Mat(toChip), cv::Size(kChipSide, kChipSide), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  const long left = std::lround(half - kChipFace / 2.0);
  const long right = left + std::lround(kChipFace);
  long xy[2 * kLandmarkCount];
  predictor_->model.Predict(ImageView(chip.data, chip.cols, chip.rows, kImageGrey8, static_cast<int>(chip.step)), left,
                            left, right, right, xy);
  for (int i = 0; i < kLandmarkCount; ++i) {
    double x, y;
    Reroll(roll, (xy[2 * i] - half) / k, (xy[2 * i + 1] - half) / k, &x, &y);
    points[i].x = static_cast<float>(x + cx);
    points[i].y = static_cast<float>(y + cy);
  }
  return true;
}

void LandmarkTracker::BoxOf(const Landmark* points, double roll, double* cx, double* cy, double* side) const {
  // Least squares of p = corner + side * mean over the points, in the
  // upright frame: side from the centred sums, the corner from the means.
  double u[kLandmarkCount][2];
  double pu = 0, pv = 0, mu = 0, mv = 0;
  const std::vector<double>& m = predictor_->model.mean();
  for (int i = 0; i < kLandmarkCount; ++i) {
    Unroll(roll, points[i].x, points[i].y, &u[i][0], &u[i][1]);
    pu += u[i][0];
    pv += u[i][1];
    mu += m[2 * i];
    mv += m[2 * i + 1];
  }
  pu /= kLandmarkCount;
  pv /= kLandmarkCount;
  mu /= kLandmarkCount;
  mv /= kLandmarkCount;
  double num = 0, den = 0;
  for (int i = 0; i < kLandmarkCount; ++i) {
    const double dx = m[2 * i] - mu, dy = m[2 * i + 1] - mv;
    num += dx * (u[i][0] - pu) + dy * (u[i][1] - pv);
    den += dx * dx + dy * dy;
  }
  const double s = den > 0 ? num / den : 0;
  const double left = pu - s * mu, top = pv - s * mv;
  Reroll(roll, left + s / 2, top + s / 2, cx, cy);
  *side = s;
}

bool LandmarkTracker::Finish(const Landmark* points, const ImageView& image, float flowShare, Landmarks& landmarks) {
  for (int i = 0; i < kLandmarkCount; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
      stop();
      return false;
    }
  }
  PoseFit pose;
  if (!FitWeakPerspective(points, kLandmarkCount, meanFace_.data(), kLandmarkCount, image.width, image.height,
                          &pose)) {
    stop();
    return false;
  }
  double cx, cy, side;
  BoxOf(points, pose.rz, &cx, &cy, &side);
  double eye[2][2] = {{0, 0}, {0, 0}};
  for (int i = 0; i < 6; ++i) {
    eye[0][0] += points[36 + i].x / 6.0;
    eye[0][1] += points[36 + i].y / 6.0;
    eye[1][0] += points[42 + i].x / 6.0;
    eye[1][1] += points[42 + i].y / 6.0;
  }
  const double eyeDistance = std::hypot(eye[1][0] - eye[0][0], eye[1][1] - eye[0][1]);
  const double plausibility =
      eyeDistance > 0 ? std::max(0.0, 1.0 - pose.rms / (kImplausibleResidual * eyeDistance)) : 0.0;

  std::copy(points, points + kLandmarkCount, points_);
  pose_ = pose;
  landmarks_ = Landmarks{};
  std::copy(points, points + kLandmarkCount, landmarks_.points);
  landmarks_.box_x = static_cast<int32_t>(std::lround(cx - side / 2));
  landmarks_.box_y = static_cast<int32_t>(std::lround(cy - side / 2));
  landmarks_.box_width = static_cast<int32_t>(std::lround(side));
  landmarks_.box_height = landmarks_.box_width;
  landmarks_.pose_rotation[0] = pose.rx;
  landmarks_.pose_rotation[1] = pose.ry;
  landmarks_.pose_rotation[2] = pose.rz;
  landmarks_.pose_position[0] = static_cast<float>(cx);
  landmarks_.pose_position[1] = static_cast<float>(cy);
  landmarks_.pose_position[2] = pose.scale;
  landmarks_.raw_confidence = flowShare;
  landmarks_.confidence = static_cast<float>(flowShare * plausibility);
  // Until a face model is fitted the record carries the landmark fit, so
  // the roll of a face just followed is known at once.
  FillRenderingParameters(pose, image.width, image.height, &rendering_);
  imageWidth_ = image.width;
  imageHeight_ = image.height;
  tracking_ = true;
  landmarks = landmarks_;
  return true;
}

bool LandmarkTracker::begin(const ImageView& current, const Rect& face, Landmarks& landmarks,
                            const ImageView& previous, int orientation) {
  stop();
  if (!predictor_ || !Usable(current) || face.width <= 0 || face.height <= 0 || orientation < 0 ||
      orientation > 2) {
    return false;
  }
  try {
    const double side = std::max(face.width, face.height);
    if (side < kMinFaceSide) return false;
    Landmark points[kLandmarkCount];
    if (!Predict(current, face.x + face.width / 2.0, face.y + face.height / 2.0, side, kOrientationRoll[orientation],
                 points) ||
        !Finish(points, current, 1.0f, landmarks)) {
      return false;
    }
    age_ = 0;
    return true;
  } catch (const std::exception&) {
    stop();
    return false;
  }
}

bool LandmarkTracker::update(const ImageView& current, Landmarks& landmarks, const ImageView& previous) {
  if (!tracking_) return false;
  if (!Usable(current) || !Usable(previous) || current.width != previous.width ||
      current.height != previous.height || current.width != imageWidth_ || current.height != imageHeight_) {
    stop();
    return false;
  }
  try {
    std::vector<cv::Point2f> from(kLandmarkCount), to, back;
    for (int i = 0; i < kLandmarkCount; ++i) from[i] = cv::Point2f(points_[i].x, points_[i].y);
    std::vector<uchar> found, foundBack;
    std::vector<float> err;
    const cv::Mat prev = MatOf(previous), cur = MatOf(current);
    const cv::Size window(kFlowWindow, kFlowWindow);
    cv::calcOpticalFlowPyrLK(prev, cur, from, to, found, err, window, kFlowLevels);
    cv::calcOpticalFlowPyrLK(cur, prev, to, back, foundBack, err, cv::Size(kFlowBackWindow, kFlowBackWindow),
                             kFlowBackLevels);
    // Similarity (scale, rotation, shift) of the followed points, least
    // squares: the face moves as a whole between two images.
    std::vector<int> good;
    for (int i = 0; i < kLandmarkCount; ++i) {
      if (found[i] && foundBack[i] && cv::norm(back[i] - from[i]) < kMaxFlowBackError) good.push_back(i);
    }
    const float share = static_cast<float>(good.size()) / kLandmarkCount;
    if (share < kMinFlowShare) {
      stop();
      return false;
    }
    cv::Point2d mFrom(0, 0), mTo(0, 0);
    for (int i : good) {
      mFrom += cv::Point2d(from[i]);
      mTo += cv::Point2d(to[i]);
    }
    mFrom *= 1.0 / good.size();
    mTo *= 1.0 / good.size();
    double a = 0, b = 0, d = 0;
    for (int i : good) {
      const cv::Point2d p = cv::Point2d(from[i]) - mFrom, q = cv::Point2d(to[i]) - mTo;
      a += p.x * q.x + p.y * q.y;
      b += p.x * q.y - p.y * q.x;
      d += p.x * p.x + p.y * p.y;
    }
    if (!(d > 0)) {
      stop();
      return false;
    }
    a /= d;
    b /= d;
    Landmark moved[kLandmarkCount];
    for (int i = 0; i < kLandmarkCount; ++i) {
      const cv::Point2d p = cv::Point2d(from[i]) - mFrom;
      moved[i].x = static_cast<float>(a * p.x - b * p.y + mTo.x);
      moved[i].y = static_cast<float>(b * p.x + a * p.y + mTo.y);
    }
    // The face turned with the points: by the similarity's angle, which in
    // rows-down pixels is clockwise as seen, the roll's opposite sense.
    const double roll = pose_.rz - std::atan2(b, a);
    double cx, cy, side;
    BoxOf(moved, roll, &cx, &cy, &side);
    const double w = current.width, h = current.height;
    const double insideW = std::min(w, cx + side / 2) - std::max(0.0, cx - side / 2);
    const double insideH = std::min(h, cy + side / 2) - std::max(0.0, cy - side / 2);
    const bool leaves = cx < 0 || cy < 0 || cx >= w || cy >= h || insideW <= 0 || insideH <= 0 ||
                        insideW * insideH < 0.5 * side * side;
    if (!(side >= kMinFaceSide) || side > 2 * std::max(w, h) || leaves) {
      stop();
      return false;
    }
    Landmark points[kLandmarkCount];
    if (!Predict(current, cx, cy, side, roll, points) || !Finish(points, current, share, landmarks)) {
      stop();
      return false;
    }
    if (age_ < INT_MAX) ++age_;
    return true;
  } catch (const std::exception&) {
    stop();
    return false;
  }
}

bool LandmarkTracker::Fit(const FaceModel& model, Out3dShape shape) {
  const int n = model.getVertexCount();
  if (!tracking_ || n < kLandmarkCount || !shape.values || shape.size < static_cast<size_t>(3) * n) return false;
  PoseFit fit;
  if (!FitWeakPerspective(points_, kLandmarkCount, model.vertices().data(), n, imageWidth_, imageHeight_, &fit)) {
    return false;
  }
  FitShape(fit, points_, kLandmarkCount, model.vertices().data(), n, imageWidth_, imageHeight_, shape.values);
  FillRenderingParameters(fit, imageWidth_, imageHeight_, &rendering_);
  return true;
}

bool LandmarkTracker::fitMorphableModel(const MorphableModel& model, Out3dShape shape) { return Fit(model, shape); }

bool LandmarkTracker::fitMorphableModel_old(const MorphableModel_old& model, Out3dShape shape) {
  return Fit(model, shape);
}

}  // namespace vl
