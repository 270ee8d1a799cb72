#include "ar/ar_environment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mask {
namespace {

constexpr int kAttitudeFirst = 9;
constexpr int kAttitudeLast = 12;

const global_motion_affine_t kIdentity{1, 0, 0, 0, 1, 0, AR_environment::kNoEstimateError};

}  // namespace

bool HasAttitude(const webrtc::DeviceMotionData& data) {
  for (int i = kAttitudeFirst; i <= kAttitudeLast; ++i) {
    if (std::fabs(static_cast<float>(data.values[i])) > AR_environment::kAttitudeEpsilon) return true;
  }
  return false;
}

AR_environment::AR_environment() : tracker_(std::make_unique<webrtc::DeviceMotionTracker>()) {}

AR_environment::~AR_environment() {
  // Not checked: the renderer may be deleted by whoever owned its thread.
  if (tracker_) tracker_->StopMotionTracker();
  estimator_.reset();
  tracker_.reset();
}

void AR_environment::StartMotionTracker() {
  KIT_CHECK_THREAD(thread_);
  if (tracker_) tracker_->StartMotionTracker();
}

void AR_environment::StopMotionTracker() {
  KIT_CHECK_THREAD(thread_);
  if (tracker_) tracker_->StopMotionTracker();
}

void AR_environment::Shutdown() {
  KIT_CHECK_THREAD(thread_);
  StopMotionTracker();
  estimator_.reset();
}

bool AR_environment::GetPoseAREnvironment(const webrtc::VideoFrame& frame, global_motion_affine_t& out) {
  KIT_CHECK_THREAD(thread_);
  out = kIdentity;
  const uint32_t w = frame.Width(), h = frame.Height();
  if (static_cast<int64_t>(w) != params_.width || static_cast<int64_t>(h) != params_.height) {
    params_.width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
    params_.height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
    estimator_.reset();
  }
  // The Y plane leads every planar layout the camera path hands over; a frame
  // shorter than it (or one whose pixels live in a platform buffer) has
  // nothing to read.
  if (!frame.Buffer() || static_cast<uint64_t>(frame.Length()) < static_cast<uint64_t>(w) * h) return false;
  if (!estimator_) estimator_.reset(deshaker_init(&params_));
  if (!estimator_) return false;
  const deshaker_image_t image{frame.Buffer(), params_.width};
  if (deshaker_run(estimator_.get(), &image, nullptr) != DESHAKER_OK) return false;
  get_invert_affine_motion(&out, estimator_.get());
  return true;
}

bool AR_environment::GetPoseARMotionData(const webrtc::VideoFrame& frame, webrtc::DeviceMotionData& out) {
  KIT_CHECK_THREAD(thread_);
  out = webrtc::DeviceMotionData();
  if (!tracker_) return false;
  // Without a controller the tracker copies nothing and the record stays
  // zero.
  tracker_->GetDeviceMotionData(out);
  return HasAttitude(out);
}

}  // namespace mask
