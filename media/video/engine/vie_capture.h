// The video engine's interface for cameras and for the mask engine, obtained
// from the engine with GetInterface and given back with Release.
#ifndef MEDIA_VIDEO_ENGINE_VIE_CAPTURE_H_
#define MEDIA_VIDEO_ENGINE_VIE_CAPTURE_H_

#include <string>

#include "capture/video_capture_defines.h"
#include "frame/frame_callback.h"
#include "input/mask_services.h"

namespace webrtc {

class VideoEngine;
class ViERecordingCallback;

// Implemented by the call engine's camera manager; called on "v.capturer"
// with the capture interface's lock held, so it must not register or
// deregister observers or sinks from inside.
class ViECaptureDeviceObserver {
 public:
  virtual void onCaptureDevice_StateChanged(const std::string& id, VideoCaptureState state, unsigned elapsedMs) = 0;
  virtual void onCaptureDevice_Error(const std::string& id, const std::string& text) = 0;
  virtual void onCaptureDevice_POIStateChanged(const std::string& id, bool on, float x, float y) = 0;

 protected:
  virtual ~ViECaptureDeviceObserver() = default;
};

class ViECapture {
 public:
  // Raises the interface's count; null for a null engine.
  static ViECapture* GetInterface(VideoEngine* engine);

  // Lowers the count: the new count, or -1 when it would fall below 0.
  virtual int Release() = 0;
  virtual int CapDev_RegisterCaptureDeviceObserver(ViECaptureDeviceObserver& observer,
                                                   ViEFrameCallback* renderSink) = 0;
  virtual int CapDev_DeregisterCaptureDeviceObserver() = 0;
  virtual int CapDev_GetDeviceNumber() = 0;
  virtual int CapDev_GetDeviceUniqueId(unsigned index, char* name, unsigned nameSize, char* uniqueId,
                                       unsigned idSize) = 0;
  virtual int CapDev_GetDeviceSupportedModes(const char* id, VideoCaptureFlashModes& modes,
                                             VideoCaptureDeviceLocation& location) = 0;
  virtual int CapDev_SetDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch,
                                   bool manualExposure) = 0;
  virtual int CapDev_SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode) = 0;
  virtual int CapDev_ShowSettingsDialog(const char* id, unsigned, const char* title, void* parent, unsigned x,
                                        unsigned y) = 0;
  virtual int CapDev_SetRecordingSink(ViERecordingCallback* sink) = 0;
  virtual bool CapDev_GetDeviceType(const char* id, VideoCaptureDeviceType& type) = 0;
  virtual int CapDev_Create(const char* id) = 0;
  virtual int CapDev_Destroy() = 0;
  virtual int CapDev_Start(unsigned width, unsigned height, unsigned frameRate, unsigned maskArea) = 0;
  virtual int CapDev_Stop() = 0;
  virtual int CapDev_StillImage(bool on) = 0;
  virtual int CapDev_FocusAtPoint(float x, float y) = 0;
  virtual int CapDev_SetZoom(float zoom) = 0;
  virtual int CapDev_SetFaceAngle(unsigned degrees) = 0;
  virtual int CapDev_EnableMonochromeMode(bool on) = 0;
  virtual int CapDev_InitializeMaskEngine(const std::string& folder) = 0;
  virtual int CapDev_SetAlwaysDetectFacePresence(bool on) = 0;
  virtual int CapDev_LoadMask(const std::string& maskFolder) = 0;
  virtual int CapDev_GetActiveMask(std::string& modelFolder, std::string& assetFolder, std::string& mask,
                                   bool& flag) = 0;
  virtual int CapDev_SetCameraAspectRatio(unsigned width, unsigned height) = 0;
  virtual int CapDev_NotifyMaskMouseEvent(MouseEvent event, float x, float y) = 0;

 protected:
  virtual ~ViECapture() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENGINE_VIE_CAPTURE_H_
