/*
 * Turns camera images into landmarks and fitted face vertices for up to two face slots. Init loads
 * the detector, both face models and the trackers; until it succeeds, Update leaves the result
 * invalid. For a usable frame Update scales and turns the image, lets FullSearch or Redetect
 * propose boxes, then starts or continues one tracker per slot and fits the model. The points a
 * slot ends with steer the next frame: they match found boxes to slots and place the re-detection
 * region. The previous image, the frame counters and the search size and orientation carry over
 * too.
 */
#include "facerec/face_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "facerec/y_plane.h"

namespace mask {

const char kVersionFile[] = "/libfsdk_version.txt";
const char kFaceDetectorFile[] = "/frontal_face_detector_pack.bin";
const char kMorphableModelFile[] = "/mmodel_desc.txt";
const char kLandmarkDetectorFile[] = "/model_desc.txt";
std::mutex cs_FaceRecognizer_init;

namespace {

constexpr char kVersionKeyword[] = "FACE_MASK_MODULE_VERSION";
constexpr long kModuleVersion = 11;
constexpr char kVersionMismatch[] = "different version libfsdk and model";
// The version file's first line is read up to this many characters.
constexpr int kVersionLineMax = 99;

// A full search runs again once this many frames passed without one (while
// some requested faces are not tracked).
constexpr int kFullSearchInterval = 9;
// Tracked faces are re-detected once this many frames passed.
constexpr int kRedetectInterval = 10;
// Faces rolled further than this from an orientation the detector searches
// are not re-detected (30 degrees).
constexpr float kRedetectMaxRoll = 0.5235988f;
// The re-detection region widens the landmark box by this share of its
// height; its faces are between these shares of that height.
constexpr float kRedetectMargin = 0.4f;
constexpr float kRedetectMinSize = 0.6f;
constexpr float kRedetectMaxSize = 1.4f;
constexpr float kHalfPi = 1.5707963f;

// getMorphableModelAndLandmarks copies these records byte by byte with memcpy, so a size
// difference must stop the build rather than overrun or cut a record.
static_assert(sizeof(vl::Landmarks) == Landmarks::kSize, "the kit's landmark record is the result's");
static_assert(sizeof(vl::RenderingParameters) == RenderingParameters::kSize,
              "the kit's rendering record is the result's");

// The version file's first line holds the keyword, one character, then the
// module version (blanks anywhere in it ignored).
bool VersionMatches(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char line[kVersionLineMax + 1];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return false;
  const char* keyword = std::strstr(line, kVersionKeyword);
  if (!keyword) return false;
  const char* rest = keyword + std::strlen(kVersionKeyword);
  // The character after the keyword is skipped unread, so "FACE_MASK_MODULE_VERSION=11" leaves
  // "11". Without a separator, "FACE_MASK_MODULE_VERSION11" would lose its first 1 and fail as
  // version 1. A line that ends at the keyword has nothing to skip.
  if (*rest == '\0' || *rest == '\n') return false;
  ++rest;
  std::string digits;
  for (; *rest && *rest != '\n' && *rest != '\r'; ++rest) {
    if (*rest != ' ' && *rest != '\t') digits += *rest;
  }
  // Nine digits at most fit a 32-bit long, so strtol below cannot overflow.
  if (digits.empty() || digits.size() > 9) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return std::strtol(digits.c_str(), nullptr, 10) == kModuleVersion;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The edges do not count as inside: a point exactly on the border is not contained.
bool Contains(const vl::Rect& r, float x, float y) {
  return x > r.x && x < r.x + r.width && y > r.y && y < r.y + r.height;
}

}  // namespace

// An empty set gives a default box. The extent is truncated apart from the corner: x from 10.6 to
// 20.4 gives x 10 and width 9, so the box ends at 19, short of the last point.
vl::Rect getBbox(const std::vector<vl::Landmark>& points) {
  vl::Rect box;
  if (points.empty()) return box;
  float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const vl::Landmark& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  box.x = static_cast<int>(minX);
  box.y = static_cast<int>(minY);
  box.width = static_cast<int>(maxX - minX);
  box.height = static_cast<int>(maxY - minY);
  return box;
}

// Compares the roll with 0, +90 and -90 degrees in turn and moves on only for a strictly smaller
// distance. A roll of 1.0 is 1.0 from upright but 0.571 from +90 degrees, giving index 1. A NaN
// roll fails each comparison and leaves index 0 with a NaN distance, which Redetect then rejects.
void OrientationOfRoll(float a, int* index, float* distance) {
  *distance = std::fabs(a);
  *index = 0;
  if (std::fabs(a) > std::fabs(a - kHalfPi)) {
    *distance = std::fabs(a - kHalfPi);
    *index = 1;
  }
  if (*distance > std::fabs(a + kHalfPi)) {
    *distance = std::fabs(a + kHalfPi);
    *index = 2;
  }
}

// Only the share of the tracked box counts, not the size of the found one. For a 100 x 100 box, a
// found box of that size shifted by 50 pixels covers 5000 and is refused (10000 > 10000 fails);
// shifted by 49 it covers 5100 and is adopted. An empty tracked box has no overlap and is refused.
bool RedetectionAdopted(const vl::Rect& found, const vl::Rect& box) {
  const int ow = std::min(found.x + found.width, box.x + box.width) - std::max(found.x, box.x);
  const int oh = std::min(found.y + found.height, box.y + box.height) - std::max(found.y, box.y);
  if (ow <= 0 || oh <= 0) return false;
  // More than half, in whole numbers: exactly half is not enough.
  return 2 * int64_t{ow} * oh > int64_t{box.width} * box.height;
}

FaceRecognizer::FaceRecognizer() = default;
FaceRecognizer::~FaceRecognizer() = default;

bool FaceRecognizer::Init(const std::string& folder, std::string* error) {
  std::lock_guard<std::mutex> lock(cs_FaceRecognizer_init);
  // Cleared first and set only at the very end, so a failed second Init also stops Update from
  // analysing frames with half-replaced objects.
  ready_ = false;
  folder_ = folder;
  if (!VersionMatches(folder + kVersionFile)) return Fail(error, kVersionMismatch);
  detector_ = std::make_unique<vl::FaceDetector>();
  if (!detector_->load(folder + kFaceDetectorFile)) return Fail(error, "fd.load _dataFolder=" + folder);
  model_ = std::make_unique<vl::MorphableModel>();
  if (!model_->load(folder + kMorphableModelFile)) return Fail(error, "mm.load _dataFolder=" + folder);
  modelOld_ = std::make_unique<vl::MorphableModel_old>();
  if (!modelOld_->load(folder + kMorphableModelFile)) return Fail(error, "mm.load _dataFolder=" + folder);
  // Three floats per vertex, sized here for the newer model; getMorphableModelAndLandmarks resizes
  // to the model in use before each fit.
  for (std::vector<float>& v : vertices_) v.resize(3 * static_cast<size_t>(model_->getVertexCount()));
  for (auto& tracker : trackers_) tracker = std::make_unique<vl::LandmarkTracker>();
  for (unsigned i = 0; i < kMaxFaces; ++i) {
    if (!trackers_[i]->load(folder + kLandmarkDetectorFile)) {
      return Fail(error, "lt.load i=" + std::to_string(i) + ", _dataFolder=" + folder);
    }
    tracked_[i] = false;
  }
  ready_ = true;
  return true;
}

// Version 0 selects the old generation, any other value the newer one. Both pointers are
// dereferenced unchecked, so Init must have succeeded; Update tests ready_ before it reaches a
// caller of this.
const vl::FaceModel& FaceRecognizer::modelInUse() const {
  if (version_ != 0) return *model_;
  return *modelOld_;
}

void FaceRecognizer::StopSlot(unsigned j) {
  // The trackers do not exist before Init, yet Update applies the face count and version before it
  // tests ready_, so this can run with null pointers.
  if (trackers_[j]) trackers_[j]->stop();
  tracked_[j] = false;
  points_[j].clear();
}

// Runs on each Update. Only slots that fall away are stopped: going from 2 to 1 stops slot 1 and
// leaves slot 0 tracking. Going up stops nothing, and the added slot starts without points.
void FaceRecognizer::internalSetNumFaces(unsigned count) {
  internal_.Invalidate();
  count = std::min(count, kMaxFaces);
  for (unsigned j = count; j < faceCount_; ++j) StopSlot(j);
  faceCount_ = count;
}

void FaceRecognizer::internalSetFaceModelVersion(int version) {
  // Update calls this for each frame, so without this early return tracking would restart every
  // time. On a real change the slots in use are stopped, and Update hands the new version to the
  // trackers afterwards.
  if (version == version_) return;
  internal_.Invalidate();
  for (unsigned j = 0; j < faceCount_; ++j) StopSlot(j);
  version_ = version;
}

void FaceRecognizer::getCurrentFaceOrientationSearch(unsigned j, int* index, float* distance) const {
  vl::RenderingParameters rendering{};
  trackers_[j]->getRenderingParameters(rendering);
  OrientationOfRoll(rendering.rotation[2], index, distance);
}

void FaceRecognizer::FullSearch(const vl::ImageView& image, std::vector<vl::Rect>* unassigned, vl::Rect* newBoxes) {
  ++counters_.full_searches;
  // Counted before the detector runs: the trackers only react to the new boxes later in Update, so
  // this is the state left by the previous frame.
  const unsigned tracked = static_cast<unsigned>(std::count(tracked_, tracked_ + faceCount_, true));
  detector_->setMinFaceSizeFactor(FaceSizeFactor[sizeIndex_]);
  std::vector<vl::Rect> found;
  const int count = detector_->detect(image, &found, static_cast<int>(faceCount_), orientation_, true);
  *unassigned = found;
  // A tracked face keeps its slot: it takes the found box around the centre
  // of its last points, and the rest go to slots whose tracker loses its face.
  for (unsigned j = 0; j < faceCount_; ++j) {
    // A slot that lost its face has no points and so claims no box here; it can get one of the
    // unassigned ones in Update.
    if (points_[j].empty()) continue;
    float minX = points_[j][0].x, maxX = minX, minY = points_[j][0].y, maxY = minY;
    for (const vl::Landmark& p : points_[j]) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    const float cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    for (auto it = unassigned->begin(); it != unassigned->end(); ++it) {
      if (Contains(*it, cx, cy)) {
        newBoxes[j] = *it;
        // The box is removed so that no second slot can take it. Erasing invalidates the iterator,
        // so the loop must be left at once.
        unassigned->erase(it);
        break;
      }
    }
  }
  // Both counters restart, because a full search also offers tracked faces new boxes; a local
  // re-detection right after it would repeat that work.
  framesSinceFullSearch_ = 0;
  framesSinceRedetect_ = 0;
  // Some but not all faces found: the next search uses another size factor, from index 3 (0.15)
  // round to 0 (0.25). Nothing found and nothing tracked: the orientation changes first, and the
  // size only after a round of orientations, so 12 fruitless searches go through all 3 x 4 pairs.
  // The orientation stays put when boxes were found, since Update passes it to the trackers that
  // start on them.
  if (count > 0 && static_cast<unsigned>(count) < faceCount_) {
    sizeIndex_ = (sizeIndex_ + 1) % 4;
  } else if (count == 0 && tracked == 0) {
    orientation_ = (orientation_ + 1) % 3;
    if (orientation_ == 0) sizeIndex_ = (sizeIndex_ + 1) % 4;
  }
}

// Searches a small region around each tracked face, at the face's own roll and near its known
// size. An adopted box makes Update restart that slot's tracker on it; otherwise the tracker just
// continues.
void FaceRecognizer::Redetect(const vl::ImageView& image, vl::Rect* newBoxes) {
  for (unsigned j = 0; j < faceCount_; ++j) {
    if (!trackers_[j]->isAllowRedetect() || points_[j].empty()) continue;
    int index = 0;
    float distance = 0;
    getCurrentFaceOrientationSearch(j, &index, &distance);
    // Written as a negated "less than" so that a NaN distance is skipped too.
    if (!(distance < kRedetectMaxRoll)) continue;
    const vl::Rect box = getBbox(points_[j]);
    // Both directions use the height: a box 100 high gets a margin of 40 on each side, and faces
    // of about 60 to 140 are looked for.
    const int margin = static_cast<int>(kRedetectMargin * box.height);
    const int x0 = std::max(0, box.x - margin);
    const int y0 = std::max(0, box.y - margin);
    // The far edge is measured from the clipped corner. With box.x 10, width 80 and margin 40, x0
    // is 0 and w is 130, not 160. Points may lie outside the image, in which case nothing is left
    // and the slot is skipped.
    const int w = std::min(box.x + box.width + margin - x0, image.width - x0);
    const int h = std::min(box.y + box.height + margin - y0, image.height - y0);
    if (w <= 0 || h <= 0) continue;
    // A view into the full image, not a copy: the pointer moves to the region's corner while the
    // stride stays that of the whole image.
    const vl::ImageView region(image.data + static_cast<size_t>(y0) * image.stride + x0, w, h, vl::kImageGrey8,
                               image.stride);
    std::vector<vl::Rect> found;
    ++counters_.redetections;
    const int count = detector_->detect(region, &found, 1, static_cast<int>(kRedetectMinSize * box.height),
                                        static_cast<int>(kRedetectMaxSize * box.height), index, true);
    // Restarts only when the detector really ran. If all slots were skipped, the counter stays
    // above the interval and the next frame tries again.
    framesSinceRedetect_ = 0;
    if (count <= 0) continue;
    vl::Rect face = found[0];
    // The detector reports coordinates within the region; they must be moved back to the image
    // before being compared with box.
    face.x += x0;
    face.y += y0;
    if (RedetectionAdopted(face, box)) {
      newBoxes[j] = face;
      ++counters_.redetect_adopted;
    }
  }
}

bool FaceRecognizer::getMorphableModelAndLandmarks(RenderingParameters& rendering, Landmarks& landmarks, unsigned j,
                                                   const vl::ImageView& image) {
  // The record is cleared first, so a slot without a face reports zeros apart from the image size
  // and never the values of an earlier frame.
  std::memset(static_cast<void*>(&rendering), 0, sizeof rendering);
  rendering.image_width = image.width;
  rendering.image_height = image.height;
  if (!tracked_[j]) return false;
  // scratch_ is shared by the slots and holds what this slot's begin or update just wrote. This
  // must therefore run before the loop in Update moves on and clears it.
  std::memcpy(static_cast<void*>(&landmarks), &scratch_, sizeof landmarks);
  const vl::FaceModel& model = modelInUse();
  // The two generations may differ in vertex count. The resize must come before shape takes the
  // data pointer, since it can move the storage.
  vertices_[j].resize(3 * static_cast<size_t>(model.getVertexCount()));
  const vl::Out3dShape shape{vertices_[j].data(), vertices_[j].size()};
  const bool fitted = version_ != 0 ? trackers_[j]->fitMorphableModel(*model_, shape)
                                    : trackers_[j]->fitMorphableModel_old(*modelOld_, shape);
  // A failed fit reports the face as not detected for this frame, but tracked_ stays true, so the
  // tracker goes on with the next frame.
  if (!fitted) return false;
  vl::RenderingParameters fit{};
  trackers_[j]->getRenderingParameters(fit);
  // Replaces the whole record, including the image size set above, with what the tracker holds
  // after the fit.
  std::memcpy(static_cast<void*>(&rendering), &fit, sizeof rendering);
  return true;
}

void FaceRecognizer::CollectFaceRecognizerData(FaceDetectResult* result) const {
  const vl::FaceModel& model = modelInUse();
  const int n = model.getVertexCount();
  result->faces.resize(faceCount_);
  result->vertex_count = n;
  bool any = false;
  for (unsigned j = 0; j < faceCount_; ++j) {
    const FaceDetectResult::FaceData& from = internal_.faces[j];
    FaceDetectResult::FaceData& to = result->faces[j];
    to.detected = from.detected;
    // A slot without a face passes on only its flag, so readers must test detected before using
    // the other fields.
    if (!from.detected) continue;
    any = true;
    to.landmarks = from.landmarks;
    to.rendering_parameters = from.rendering_parameters;
    // The copy stays within the vector because the fit sized it for this same model, and version_
    // does not change during an Update.
    to.vertices.assign(vertices_[j].begin(), vertices_[j].begin() + 3 * static_cast<size_t>(n));
  }
  if (any) result->poi_map = model.showPointMap();
  result->face_model_version = version_;
}

void FaceRecognizer::Update(const webrtc::VideoFrame& frame, FaceDetectResult* result, uint32_t width,
                            uint32_t height) {
  result->Invalidate();
  // Applied before any early return, so requests take effect even on a frame that is then
  // rejected. The count goes first, because the version change stops the slots in use.
  internalSetNumFaces(requestedFaces_);
  internalSetFaceModelVersion(requestedVersion_);
  if (frame.Type() != webrtc::kVideoI420 && frame.Type() != webrtc::kVideoNV12) return;
  if (!ready_) return;

  const webrtc::VideoFrame& resized = ResizeYPlaneIfRequired(frame, resizeFrame_, width, height);
  const webrtc::VideoFrame& upright = RotateYPlaneIfRequired(resized, rotateFrame_, true, false);
  // Multiplied in 64 bits because the sides are only limited below. After that check the area is
  // at most 32767 x 32767 = 1073676289, which fits an int.
  const uint64_t luma = uint64_t{upright.Width()} * upright.Height();
  // Only a frame whose Y plane is really there is looked at.
  if (!upright.Buffer() || luma == 0 || upright.Length() < luma || upright.Width() > 0x7FFF ||
      upright.Height() > 0x7FFF) {
    return;
  }
  const int W = static_cast<int>(upright.Width()), H = static_cast<int>(upright.Height());
  const vl::ImageView current(upright.Buffer(), W, H, vl::kImageGrey8);
  ++counters_.frames;

  internal_.faces.resize(faceCount_);
  internal_.face_model_version = version_;
  for (auto& tracker : trackers_) tracker->SetFaceModelVersion(version_);

  const bool newLocation = frame.Location() != location_;
  location_ = frame.Location();
  // Old points and the previous image mean nothing at another size or from another camera. A reset
  // drops them and starts over as a new recognizer would, except that the orientation is kept as
  // the first guess.
  const bool reset = W != prevWidth_ || newLocation || H != prevHeight_;
  if (reset) {
    ++counters_.resets;
    for (unsigned j = 0; j < faceCount_; ++j) StopSlot(j);
    for (FaceDetectResult::FaceData& face : internal_.faces) face.detected = false;
    for (auto& points : points_) points.clear();
    framesSinceFullSearch_ = 10;
    framesSinceRedetect_ = 0;
    sizeIndex_ = 3;
    detector_->setMinFaceSizeFactor(FaceSizeFactor[3]);
    prevImage_.clear();
  }
  const unsigned tracked = reset ? 0 : static_cast<unsigned>(std::count(tracked_, tracked_ + faceCount_, true));
  // The trackers get an empty view as the previous image on the first frame and after a reset.
  // Otherwise prevWidth_ and prevHeight_ still describe prevImage_, as they are updated together
  // at the end.
  const vl::ImageView previous =
      prevImage_.empty() ? vl::ImageView() : vl::ImageView(prevImage_.data(), prevWidth_, prevHeight_);

  // Counted before the test: with one of two faces tracked, a search in frame N is followed by the
  // next in frame N + 10, when the counter reaches 10 > 9. With no face tracked the search runs on
  // every frame.
  ++framesSinceFullSearch_;
  ++framesSinceRedetect_;
  vl::Rect newBoxes[kMaxFaces];
  std::vector<vl::Rect> unassigned;
  // Each full search zeroes both counters, so the re-detection counter is never ahead of the
  // other. Whenever it passes 10 with a face still missing, the first branch is taken; the second
  // is thus reached only when all requested faces are tracked.
  if (tracked < faceCount_ && (tracked == 0 || framesSinceFullSearch_ > kFullSearchInterval)) {
    FullSearch(current, &unassigned, newBoxes);
  } else if (framesSinceRedetect_ > kRedetectInterval && faceCount_ != 0) {
    Redetect(current, newBoxes);
  }

  // Shared by the slots, so one leftover box is never given to two trackers.
  size_t nextUnassigned = 0;
  for (unsigned j = 0; j < faceCount_; ++j) {
    scratch_ = vl::Landmarks{};
    vl::LandmarkTracker& tracker = *trackers_[j];
    bool ok;
    if (newBoxes[j].width > 0 && newBoxes[j].height > 0) {
      ++counters_.tracker_begins;
      ok = tracker.begin(current, newBoxes[j], scratch_, previous, orientation_);
    } else {
      ++counters_.tracker_updates;
      // A slot without a new box first tries to continue, and only a failed update uses up a
      // leftover box. With slot 0 tracked and two boxes found, the one around its centre restarts
      // slot 0 and the other goes to slot 1 once its update fails.
      ok = tracker.update(current, scratch_, previous);
      if (!ok && nextUnassigned < unassigned.size()) {
        ++counters_.tracker_begins;
        ok = tracker.begin(current, unassigned[nextUnassigned++], scratch_, previous, orientation_);
      }
    }
    if (!ok) {
      points_[j].clear();
    } else {
      // The points arrive as x, y pairs. They are kept in points_ for the next frame's matching
      // and re-detection.
      std::vector<float> xy(2 * static_cast<size_t>(tracker.getPredictorPointCount()));
      tracker.getPredictorPoints(xy.data());
      points_[j].resize(xy.size() / 2);
      for (size_t i = 0; i < points_[j].size(); ++i) points_[j][i] = vl::Landmark{xy[2 * i], xy[2 * i + 1]};
      float distance = 0;
      // The next full search starts from the roll of a face seen now: 80 degrees (1.396) selects
      // index 1.
      getCurrentFaceOrientationSearch(j, &orientation_, &distance);
    }
    // Must be set before the call below, which returns early for a slot that is not tracked.
    tracked_[j] = ok;
    FaceDetectResult::FaceData& slot = internal_.faces[j];
    slot.detected = getMorphableModelAndLandmarks(slot.rendering_parameters, slot.landmarks, j, current);
  }

  internal_.valid = true;
  result->timestamp = frame.CaptureTimeMs();
  CollectFaceRecognizerData(result);
  result->valid = true;
  // Stored last, since the trackers above still needed the old image. The pixels are copied
  // because the caller may release its frame before the next Update.
  prevWidth_ = W;
  prevHeight_ = H;
  prevImage_.assign(upright.Buffer(), upright.Buffer() + luma);
}

}  // namespace mask
