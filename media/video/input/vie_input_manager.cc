#include "input/vie_input_manager.h"

#include <utility>

#include "base/thread.h"
#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {

ViEInputManager::ViEInputManager(mask::MaskEngineFactories factories) : factories_(std::move(factories)) {}

ViEInputManager::~ViEInputManager() {
  {
    talk_base::CritScope cs(&lock_);
    ViECapturer::DestroyViECapture(capturer_);
    capturer_ = nullptr;
  }
  captureBuffer_.reset();
  for (auto& info : deviceInfo_) info.reset();
  if (thread_) thread_->Stop();
  thread_.reset();
}

bool ViEInputManager::InitializeInputManager(ViEMaskObserver* maskObserver) {
  deviceInfo_[kVideoCaptureDeviceCamera].reset(VideoCaptureModule::CreateDeviceInfo(kVideoCaptureDeviceCamera));
  std::unique_ptr<talk_base::Thread> thread(CreateLibjingleThread("v.capturer"));
  if (!thread || !thread->Start()) return false;
  thread_ = std::move(thread);
  captureBuffer_.reset(new ViECaptureBuffer(*thread_, maskObserver, kFaceWaitMs, factories_));
  return true;
}

int ViEInputManager::CapDev_GetDeviceNumber() {
  int count = 0;
  for (auto& info : deviceInfo_) {
    if (info) count += static_cast<int>(info->GetNumberOfDevices());
  }
  return count;
}

int ViEInputManager::CapDev_GetDeviceUniqueId(unsigned index, char* name, unsigned nameSize, char* uniqueId,
                                              unsigned idSize) {
  for (auto& info : deviceInfo_) {
    if (!info) continue;
    const uint32_t n = info->GetNumberOfDevices();
    if (index < n) return info->GetDeviceUniqueId(index, name, nameSize, uniqueId, idSize);
    index -= n;
  }
  return -1;
}

namespace {

// Whether the list holds a device with that unique id.
bool Holds(CaptureDeviceInfo& info, const char* id) {
  char name[256];
  char unique[VideoCaptureModule::kMaxUniqueIdLength + 1];
  const uint32_t n = info.GetNumberOfDevices();
  for (uint32_t i = 0; i < n; ++i) {
    if (info.GetDeviceUniqueId(i, name, sizeof name, unique, sizeof unique) == 0 && std::string(unique) == id) {
      return true;
    }
  }
  return false;
}

}  // namespace

CaptureDeviceInfo* ViEInputManager::GetDeviceInfo(const char* id) {
  if (!id) return nullptr;
  for (auto& info : deviceInfo_) {
    if (info && Holds(*info, id)) return info.get();
  }
  return nullptr;
}

bool ViEInputManager::CapDev_GetDeviceType(const char* id, VideoCaptureDeviceType& type) {
  type = static_cast<VideoCaptureDeviceType>(-1);
  CaptureDeviceInfo* found = GetDeviceInfo(id);
  for (int t = 0; t < kDeviceTypes; ++t) {
    if (found && deviceInfo_[t].get() == found) {
      type = static_cast<VideoCaptureDeviceType>(t);
      return true;
    }
  }
  return false;
}

int ViEInputManager::CapDev_GetDeviceSupportedModes(const char* id, VideoCaptureFlashModes& modes,
                                                    VideoCaptureDeviceLocation& location) {
  if (CaptureDeviceInfo* info = GetDeviceInfo(id)) {
    info->GetSupportedModes(id, modes);
    info->GetCameraLocation(id, location);
  }
  return 0;
}

int ViEInputManager::CapDev_ShowSettingsDialog(const char* id, unsigned, const char* title, void* parent, unsigned x,
                                               unsigned y) {
  if (!deviceInfo_[kVideoCaptureDeviceCamera]) return -1;
  return deviceInfo_[kVideoCaptureDeviceCamera]->ShowSettingsDialog(id, title, parent, x, y);
}

template <typename Operation>
int ViEInputManager::WithCapturer(Operation operation) {
  talk_base::CritScope cs(&lock_);
  if (!capturer_) return -1;
  operation(*capturer_);
  return 0;
}

int ViEInputManager::CapDev_Create(const char* id, ViECapturerObserver& observer) {
  talk_base::CritScope cs(&lock_);
  if (capturer_ || !thread_) return -1;
  VideoCaptureDeviceType type;
  if (!CapDev_GetDeviceType(id, type)) return -1;
  capturer_ = ViECapturer::CreateViECapture(observer, id, *thread_, this, type, moduleFactory_);
  return capturer_ ? 0 : -1;
}

int ViEInputManager::CapDev_Destroy() {
  talk_base::CritScope cs(&lock_);
  ViECapturer::DestroyViECapture(capturer_);
  capturer_ = nullptr;
  return 0;
}

int ViEInputManager::CapDev_StartCapture(unsigned width, unsigned height, unsigned frameRate, unsigned maskArea) {
  return WithCapturer([&](ViECapturer& c) {
    captureBuffer_->SetMaxAreas(width * height, maskArea);
    c.StartCapture(width, height, frameRate);
  });
}

int ViEInputManager::CapDev_StopCapture() {
  return WithCapturer([&](ViECapturer& c) { c.StopCapture(); });
}

int ViEInputManager::CapDev_StillImage(bool on) {
  return WithCapturer([&](ViECapturer& c) { c.StillImageCapture(on); });
}

int ViEInputManager::CapDev_FocusAtPoint(float x, float y) {
  return WithCapturer([&](ViECapturer& c) { c.SetPointOfInterest(x, y); });
}

int ViEInputManager::CapDev_SetZoom(float zoom) {
  return WithCapturer([&](ViECapturer& c) { c.SetZoom(zoom); });
}

int ViEInputManager::CapDev_SetFaceAngle(unsigned degrees) {
  return WithCapturer([&](ViECapturer& c) { c.SetFaceAngle(degrees); });
}

int ViEInputManager::CapDev_SetDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch,
                                          bool manualExposure) {
  return WithCapturer([&](ViECapturer& c) { c.SetCaptureDeviceMode(flash, torch, manualExposure); });
}

int ViEInputManager::CapDev_SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode) {
  return WithCapturer([&](ViECapturer& c) { c.SetFocusAndExposureMode(mode); });
}

void ViEInputManager::CapDev_SetEncoderSink(ViEFrameCallback* sink) {
  if (captureBuffer_) captureBuffer_->SetEncoderSink(sink);
}

void ViEInputManager::CapDev_SetRenderSink(ViEFrameCallback* sink) {
  if (captureBuffer_) captureBuffer_->SetRenderSink(sink);
}

void ViEInputManager::CapDev_SetRecordingSink(ViERecordingCallback* sink) {
  if (captureBuffer_) captureBuffer_->SetRecordingSink(sink);
}

void ViEInputManager::CapDev_EnableMonochromeMode(bool on) {
  if (captureBuffer_) captureBuffer_->EnableMonochromeMode(on);
}

void ViEInputManager::CapDev_SetAlwaysDetectFacePresence(bool on) {
  if (captureBuffer_) captureBuffer_->SetAlwaysDetectFacePresence(on);
}

void ViEInputManager::CapDev_InitializeMaskEngine(const std::string& folder) {
  if (!captureBuffer_) return;
  if (folder.empty()) {
    captureBuffer_->DestroyMaskEngine();
  } else {
    captureBuffer_->InitializeMaskEngine(folder);
  }
}

void ViEInputManager::CapDev_LoadMask(const std::string& path) {
  if (captureBuffer_) captureBuffer_->LoadMask(path);
}

void ViEInputManager::CapDev_SetAspectRatio(unsigned width, unsigned height) {
  if (captureBuffer_) captureBuffer_->SetAspectRatio(width, height);
}

void ViEInputManager::CapDev_GetActiveMask(std::string& model, std::string& asset, std::string& mask, bool& flag) {
  if (captureBuffer_) captureBuffer_->GetActiveMask(&model, &asset, &mask, &flag);
}

void ViEInputManager::CapDev_NotifyMaskMouseEvent(MouseEvent event, float x, float y) {
  if (captureBuffer_) captureBuffer_->NotifyMaskMouseEvent(event, x, y);
}

void ViEInputManager::OnCameraFrame(VideoFrame& frame, bool firstAfterStart) {
  const uint32_t now = talk_base::Time();
  const uint32_t src = frame.CaptureTimeMs();
  const uint32_t delta = (src != 0 && lastSourceTime_ != 0) ? src - lastSourceTime_ : now - lastTick_;
  lastSourceTime_ = src;
  lastTick_ = now;
  // A camera repeating a capture time repeats a frame.
  if (!frame.Still() && runningTime_ != 0 && delta == 0) return;
  runningTime_ += delta;
  frame.SetCaptureTimeMs(runningTime_);
  if (captureBuffer_) captureBuffer_->PushCameraFrame(frame, firstAfterStart);
}

}  // namespace webrtc
