/*
 * Answers device queries with fixed values and keeps the latest motion sample behind a lock. The
 * motion controller factory returns null here, so starting, stopping and reading the tracker all
 * report false.
 */
#include "device_info/device_info.h"

namespace webrtc {

std::string DeviceInfo::GetDeviceName() { return "PC"; }

std::string DeviceInfo::GetDeviceId() { return "Linux"; }

bool DeviceInfo::GetOSVersion(int* major, int* minor, int* build) {
  if (major) *major = 16;
  if (minor) *minor = 4;
  if (build) *build = 1000;
  return true;
}

void DeviceInfo::GetScreenResolution(unsigned& width, unsigned& height) {
  width = 1920;
  height = 1080;
}

bool DeviceInfo::CanUseHardwareH264Encoder() { return false; }

bool DeviceInfo::CanUseHardwareH264Decoder() { return false; }

std::unique_ptr<DeviceMotionController> DeviceMotionController::CreateDeviceMotionController(
    DeviceMotionControllerObserver&) {
  return nullptr;
}

DeviceMotionTracker::DeviceMotionTracker()
    : controller_(DeviceMotionController::CreateDeviceMotionController(*this)) {}

// Stops delivery before the controller is destroyed, and destroys it without holding the lock.
DeviceMotionTracker::~DeviceMotionTracker() {
  StopMotionTracker();
  controller_.reset();
}

bool DeviceMotionTracker::StartMotionTracker() {
  std::lock_guard<std::mutex> lock(lock_);
  if (started_) return true;
  // Clears the old sample so that a new run does not begin with stale data; a repeated start
  // returns earlier and keeps it.
  sample_ = DeviceMotionData();
  if (!controller_) return false;
  started_ = controller_->Start(kUpdateIntervalS);
  return started_;
}

bool DeviceMotionTracker::StopMotionTracker() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!controller_ || !started_) return false;
  // Runs under the lock that OnDeviceMotionDataChanged also takes, so a controller must not
  // deliver a sample from inside Stop, nor from Start.
  controller_->Stop();
  started_ = false;
  return true;
}

bool DeviceMotionTracker::GetDeviceMotionData(DeviceMotionData& out) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!controller_) return false;
  // Does not require a running tracker: after a stop, the last sample stays readable until Cleanup
  // or a new start.
  out = sample_;
  return true;
}

void DeviceMotionTracker::OnDeviceMotionDataChanged(DeviceMotionData* data) {
  if (!data) return;
  std::lock_guard<std::mutex> lock(lock_);
  sample_ = *data;
}

void DeviceMotionTracker::Cleanup() {
  std::lock_guard<std::mutex> lock(lock_);
  sample_ = DeviceMotionData();
}

}  // namespace webrtc
