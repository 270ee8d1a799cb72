// The capture interface of the engine object: hands every operation to the
// engine's input manager and passes the capturer's reports to the registered
// device observer. Part of the engine object (it shares its data with the
// engine's other interfaces); callable from any thread, the observer guarded
// by the interface's lock.
#ifndef MEDIA_VIDEO_ENGINE_VIE_CAPTURE_IMPL_H_
#define MEDIA_VIDEO_ENGINE_VIE_CAPTURE_IMPL_H_

#include <string>

#include "base/criticalsection.h"
#include "capture/vie_capturer.h"
#include "engine/vie_capture.h"
#include "engine/vie_shared_data.h"

namespace webrtc {

class ViECaptureImpl : public virtual ViESharedData, public ViECapture, public ViECapturerObserver {
 public:
  ViECaptureImpl() = default;
  ~ViECaptureImpl() override = default;

  ViERefCount& CaptureRefCount() { return refCount_; }

  // ViECapture
  int Release() override;
  int CapDev_RegisterCaptureDeviceObserver(ViECaptureDeviceObserver& observer, ViEFrameCallback* renderSink) override;
  int CapDev_DeregisterCaptureDeviceObserver() override;
  int CapDev_GetDeviceNumber() override;
  int CapDev_GetDeviceUniqueId(unsigned index, char* name, unsigned nameSize, char* uniqueId,
                               unsigned idSize) override;
  int CapDev_GetDeviceSupportedModes(const char* id, VideoCaptureFlashModes& modes,
                                     VideoCaptureDeviceLocation& location) override;
  int CapDev_SetDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch, bool manualExposure) override;
  int CapDev_SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode) override;
  int CapDev_ShowSettingsDialog(const char* id, unsigned, const char* title, void* parent, unsigned x,
                                unsigned y) override;
  int CapDev_SetRecordingSink(ViERecordingCallback* sink) override;
  bool CapDev_GetDeviceType(const char* id, VideoCaptureDeviceType& type) override;
  int CapDev_Create(const char* id) override;
  int CapDev_Destroy() override;
  int CapDev_Start(unsigned width, unsigned height, unsigned frameRate, unsigned maskArea) override;
  int CapDev_Stop() override;
  int CapDev_StillImage(bool on) override;
  int CapDev_FocusAtPoint(float x, float y) override;
  int CapDev_SetZoom(float zoom) override;
  int CapDev_SetFaceAngle(unsigned degrees) override;
  int CapDev_EnableMonochromeMode(bool on) override;
  int CapDev_InitializeMaskEngine(const std::string& folder) override;
  int CapDev_SetAlwaysDetectFacePresence(bool on) override;
  int CapDev_LoadMask(const std::string& maskFolder) override;
  int CapDev_GetActiveMask(std::string& modelFolder, std::string& assetFolder, std::string& mask,
                           bool& flag) override;
  int CapDev_SetCameraAspectRatio(unsigned width, unsigned height) override;
  int CapDev_NotifyMaskMouseEvent(MouseEvent event, float x, float y) override;

  // ViECapturerObserver ("v.capturer").
  void ViECapturerStateChanged(const std::string& id, VideoCaptureState state, unsigned elapsedMs) override;
  void ViECapturerError(const std::string& id, const std::string& text) override;
  void ViECapturerPOIStateChanged(const std::string& id, bool on, float x, float y) override;

 private:
  ViERefCount refCount_;
  talk_base::CriticalSection lock_;
  ViECaptureDeviceObserver* observer_ = nullptr;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENGINE_VIE_CAPTURE_IMPL_H_
