// The video engine's one owner of cameras: the camera device list, the
// "v.capturer" message-queue thread, at most one capturer and the capture
// buffer. Every camera frame comes through OnCameraFrame (the camera's
// thread), gets a monotonic capture time and goes into the capture buffer.
//
// Operations may be called from any of the call engine's threads; the lock
// serialises the capturer's creation, use and destruction. The capturer and
// the capture buffer do their work on "v.capturer".
#ifndef MEDIA_VIDEO_INPUT_VIE_INPUT_MANAGER_H_
#define MEDIA_VIDEO_INPUT_VIE_INPUT_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/criticalsection.h"
#include "capture/video_capture.h"
#include "capture/vie_capturer.h"
#include "input/vie_capture_buffer.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class ViEInputManager : public ViECapturerFrameCallback {
 public:
  // The capture buffer's face-analysis wait while a mask is loaded.
  static constexpr unsigned kFaceWaitMs = 100;

  explicit ViEInputManager(mask::MaskEngineFactories factories = mask::MaskEngineFactories::Unavailable());
  ~ViEInputManager() override;
  ViEInputManager(const ViEInputManager&) = delete;
  ViEInputManager& operator=(const ViEInputManager&) = delete;

  // Creates the camera list, starts "v.capturer" and makes the capture
  // buffer on it. False when the thread cannot be started.
  bool InitializeInputManager(ViEMaskObserver* maskObserver);

  int CapDev_GetDeviceNumber();
  int CapDev_GetDeviceUniqueId(unsigned index, char* name, unsigned nameSize, char* uniqueId, unsigned idSize);
  // The first list holding the device, or null.
  CaptureDeviceInfo* GetDeviceInfo(const char* id);
  bool CapDev_GetDeviceType(const char* id, VideoCaptureDeviceType& type);
  int CapDev_GetDeviceSupportedModes(const char* id, VideoCaptureFlashModes& modes,
                                     VideoCaptureDeviceLocation& location);
  int CapDev_ShowSettingsDialog(const char* id, unsigned, const char* title, void* parent, unsigned x, unsigned y);

  // -1 when a capturer exists or the device is in no list.
  int CapDev_Create(const char* id, ViECapturerObserver& observer);
  int CapDev_Destroy();
  // -1 without a capturer (the capture buffer's areas are left alone).
  int CapDev_StartCapture(unsigned width, unsigned height, unsigned frameRate, unsigned maskArea);
  int CapDev_StopCapture();
  int CapDev_StillImage(bool on);
  int CapDev_FocusAtPoint(float x, float y);
  int CapDev_SetZoom(float zoom);
  int CapDev_SetFaceAngle(unsigned degrees);
  int CapDev_SetDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch, bool manualExposure);
  int CapDev_SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode);

  // The capture buffer's operations.
  void CapDev_SetEncoderSink(ViEFrameCallback* sink);
  void CapDev_SetRenderSink(ViEFrameCallback* sink);
  void CapDev_SetRecordingSink(ViERecordingCallback* sink);
  void CapDev_EnableMonochromeMode(bool on);
  void CapDev_SetAlwaysDetectFacePresence(bool on);
  // An empty folder destroys the mask engine.
  void CapDev_InitializeMaskEngine(const std::string& folder);
  void CapDev_LoadMask(const std::string& path);
  void CapDev_SetAspectRatio(unsigned width, unsigned height);
  void CapDev_GetActiveMask(std::string& model, std::string& asset, std::string& mask, bool& flag);
  void CapDev_NotifyMaskMouseEvent(MouseEvent event, float x, float y);

  // ViECapturerFrameCallback (the camera's thread).
  void OnCameraFrame(VideoFrame& frame, bool firstAfterStart) override;

  // Tests make the capturer's module themselves; the default opens the
  // device.
  void SetModuleFactoryForTesting(ViECapturer::ModuleFactory factory) { moduleFactory_ = std::move(factory); }

 private:
  static constexpr int kDeviceTypes = 3;

  // Runs the operation on the capturer under the lock; -1 without one.
  template <typename Operation>
  int WithCapturer(Operation operation);

  const mask::MaskEngineFactories factories_;
  talk_base::CriticalSection lock_;
  std::unique_ptr<CaptureDeviceInfo> deviceInfo_[kDeviceTypes];
  std::unique_ptr<talk_base::Thread> thread_;
  ViECapturer* capturer_ = nullptr;
  ViECaptureBufferPtr captureBuffer_;
  ViECapturer::ModuleFactory moduleFactory_;
  // The camera's thread only.
  uint32_t lastTick_ = 0;
  uint32_t lastSourceTime_ = 0;
  uint32_t runningTime_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_INPUT_VIE_INPUT_MANAGER_H_
