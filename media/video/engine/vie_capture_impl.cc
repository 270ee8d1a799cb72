#include "engine/vie_capture_impl.h"

namespace webrtc {

int ViECaptureImpl::Release() { return refCount_.DecreaseRefCount(); }

int ViECaptureImpl::CapDev_RegisterCaptureDeviceObserver(ViECaptureDeviceObserver& observer,
                                                         ViEFrameCallback* renderSink) {
  talk_base::CritScope cs(&lock_);
  observer_ = &observer;
  InputManager().CapDev_SetRenderSink(renderSink);
  return 0;
}

int ViECaptureImpl::CapDev_DeregisterCaptureDeviceObserver() {
  talk_base::CritScope cs(&lock_);
  InputManager().CapDev_SetRenderSink(nullptr);
  observer_ = nullptr;
  return 0;
}

int ViECaptureImpl::CapDev_GetDeviceNumber() {
  if (!IsInitialized()) return -1;
  return InputManager().CapDev_GetDeviceNumber();
}

int ViECaptureImpl::CapDev_GetDeviceUniqueId(unsigned index, char* name, unsigned nameSize, char* uniqueId,
                                             unsigned idSize) {
  if (!IsInitialized()) return -1;
  return InputManager().CapDev_GetDeviceUniqueId(index, name, nameSize, uniqueId, idSize);
}

int ViECaptureImpl::CapDev_GetDeviceSupportedModes(const char* id, VideoCaptureFlashModes& modes,
                                                   VideoCaptureDeviceLocation& location) {
  if (!IsInitialized()) return -1;
  return InputManager().CapDev_GetDeviceSupportedModes(id, modes, location);
}

int ViECaptureImpl::CapDev_SetDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch,
                                         bool manualExposure) {
  return InputManager().CapDev_SetDeviceMode(flash, torch, manualExposure);
}

int ViECaptureImpl::CapDev_SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode) {
  return InputManager().CapDev_SetFocusAndExposureMode(mode);
}

int ViECaptureImpl::CapDev_ShowSettingsDialog(const char* id, unsigned flags, const char* title, void* parent,
                                              unsigned x, unsigned y) {
  return InputManager().CapDev_ShowSettingsDialog(id, flags, title, parent, x, y);
}

int ViECaptureImpl::CapDev_SetRecordingSink(ViERecordingCallback* sink) {
  talk_base::CritScope cs(&lock_);
  InputManager().CapDev_SetRecordingSink(sink);
  return 0;
}

bool ViECaptureImpl::CapDev_GetDeviceType(const char* id, VideoCaptureDeviceType& type) {
  if (!IsInitialized()) return false;
  return InputManager().CapDev_GetDeviceType(id, type);
}

int ViECaptureImpl::CapDev_Create(const char* id) {
  if (!IsInitialized()) return -1;
  const int result = InputManager().CapDev_Create(id, *this);
  if (result == -1) {
    talk_base::CritScope cs(&lock_);
    if (observer_) observer_->onCaptureDevice_StateChanged(id ? id : "", kVideoCaptureFailed, 0);
  }
  return result;
}

int ViECaptureImpl::CapDev_Destroy() { return InputManager().CapDev_Destroy(); }

int ViECaptureImpl::CapDev_Start(unsigned width, unsigned height, unsigned frameRate, unsigned maskArea) {
  return InputManager().CapDev_StartCapture(width, height, frameRate, maskArea);
}

int ViECaptureImpl::CapDev_Stop() { return InputManager().CapDev_StopCapture(); }

int ViECaptureImpl::CapDev_StillImage(bool on) { return InputManager().CapDev_StillImage(on); }

int ViECaptureImpl::CapDev_FocusAtPoint(float x, float y) { return InputManager().CapDev_FocusAtPoint(x, y); }

int ViECaptureImpl::CapDev_SetZoom(float zoom) { return InputManager().CapDev_SetZoom(zoom); }

int ViECaptureImpl::CapDev_SetFaceAngle(unsigned degrees) { return InputManager().CapDev_SetFaceAngle(degrees); }

int ViECaptureImpl::CapDev_EnableMonochromeMode(bool on) {
  InputManager().CapDev_EnableMonochromeMode(on);
  return 0;
}

int ViECaptureImpl::CapDev_InitializeMaskEngine(const std::string& folder) {
  InputManager().CapDev_InitializeMaskEngine(folder);
  return 0;
}

int ViECaptureImpl::CapDev_SetAlwaysDetectFacePresence(bool on) {
  InputManager().CapDev_SetAlwaysDetectFacePresence(on);
  return 0;
}

int ViECaptureImpl::CapDev_LoadMask(const std::string& maskFolder) {
  InputManager().CapDev_LoadMask(maskFolder);
  return 0;
}

int ViECaptureImpl::CapDev_GetActiveMask(std::string& modelFolder, std::string& assetFolder, std::string& mask,
                                         bool& flag) {
  InputManager().CapDev_GetActiveMask(modelFolder, assetFolder, mask, flag);
  return 0;
}

int ViECaptureImpl::CapDev_SetCameraAspectRatio(unsigned width, unsigned height) {
  InputManager().CapDev_SetAspectRatio(width, height);
  return 0;
}

int ViECaptureImpl::CapDev_NotifyMaskMouseEvent(MouseEvent event, float x, float y) {
  InputManager().CapDev_NotifyMaskMouseEvent(event, x, y);
  return 0;
}

void ViECaptureImpl::ViECapturerStateChanged(const std::string& id, VideoCaptureState state, unsigned elapsedMs) {
  talk_base::CritScope cs(&lock_);
  if (observer_) observer_->onCaptureDevice_StateChanged(id, state, elapsedMs);
}

void ViECaptureImpl::ViECapturerError(const std::string& id, const std::string& text) {
  talk_base::CritScope cs(&lock_);
  if (observer_) observer_->onCaptureDevice_Error(id, text);
}

void ViECaptureImpl::ViECapturerPOIStateChanged(const std::string& id, bool on, float x, float y) {
  talk_base::CritScope cs(&lock_);
  if (observer_) observer_->onCaptureDevice_POIStateChanged(id, on, x, y);
}

}  // namespace webrtc
