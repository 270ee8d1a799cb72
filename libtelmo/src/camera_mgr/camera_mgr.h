// The call engine's single owner of the camera: which capture device is
// selected, creating, starting, restarting and destroying it in the capture
// format of the mode it runs in (a call, the mask preview, or a desktop
// source in a call), each device's properties as the capture interface
// reports them (read once per device), and the capture interface's device
// events and preview frames passed on to the engine.
//
// Threads: every selection and control operation runs on the engine worker
// "voip.w" (checked), but the selected uid may be asked anywhere; the capture callbacks and the frame callback arrive on
// the capture interface's threads and only read the property cache (under
// its lock) and call the observer. Preview frames are passed on in the
// capturing thread without copying; still-image frames never reach the
// preview: they are made upright and handed on as 32-bit ARGB.
//
// Lifetime: made by the engine when it initialises, after the video engine,
// and destroyed before it; it registers with the capture interface on
// construction and deregisters on destruction, leaving the device as it is
// (the engine stops the camera first).
//
// Errors: a camera that cannot be made, read or started makes CameraStart
// (or the restart inside CameraSelectByUid) fail and leaves no device made;
// the capture interface reports the failure as a state change itself.
#ifndef LIBTELMO_SRC_CAMERA_MGR_CAMERA_MGR_H_
#define LIBTELMO_SRC_CAMERA_MGR_CAMERA_MGR_H_

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/threadcheck.h"
#include "engine/engine_observers.h"
#include "engine/vie_capture.h"
#include "frame/video_frame.h"
#include "services/engine_parts.h"

namespace voip2 {

class CameraMgrImpl : public CameraMgr,
                      public webrtc::ViECaptureDeviceObserver,
                      public webrtc::ViEFrameCallback {
 public:
  // The properties of one device.
  struct CameraProperty {
    webrtc::VideoCaptureFlashModes modes = 0;
    webrtc::VideoCaptureDeviceType kind = webrtc::kVideoCaptureDeviceCamera;
    webrtc::VideoCaptureDeviceLocation location = webrtc::kVideoCaptureLocationUnknown;
  };

  // `capture` is the video engine's capture interface; the manager takes
  // over the reference the caller holds and releases it when it goes.
  CameraMgrImpl(webrtc::ViECapture& capture, CameraMgrObserver& observer, const CameraFormat& call,
                const CameraFormat& mask, const CameraFormat& desktop);
  ~CameraMgrImpl() override;
  CameraMgrImpl(const CameraMgrImpl&) = delete;
  CameraMgrImpl& operator=(const CameraMgrImpl&) = delete;

  // CameraMgr (engine worker).
  bool CameraSelectByUid(const std::string& uid) override;
  bool CameraStart(bool maskMode) override;
  void CameraStop() override;
  std::string CameraGetSelectedDeviceUid() override;
  unsigned CameraGetDeviceNumber() override;
  bool CameraGetDeviceUid(unsigned index, std::string& uid, std::string& name) override;
  bool CameraGetType(const std::string& uid, webrtc::VideoCaptureDeviceType& kind) override;
  void CameraCaptureStillImage(bool flag) override;
  void CameraSetParams(webrtc::VideoCaptureFlashFlag flash, webrtc::VideoCaptureTorchFlag torch,
                       bool manualExposure) override;
  void EnableMinimalBandwidthMode(bool on) override;
  void CameraSetFaceRotationAngle(unsigned angle) override;
  void CameraSetFocusAndExposureMode(webrtc::VideoCaptureFocusAndExposureMode mode) override;
  void CameraFocusAtPoint(float x, float y) override;
  void CameraSetZoom(float zoom) override;
  void SetZambrelAspectRatio(unsigned w, unsigned h) override;
  void SetCallAspectRatio(unsigned w, unsigned h) override;
  void SetAlwaysDetectFacePresence(bool on) override;
  void InitializeMaskEngine(const std::string& folder) override;
  void LoadMask(const std::string& path) override;
  void NotifyMaskMouseEvent(webrtc::MouseEvent event, float x, float y) override;

  // ViECaptureDeviceObserver (capture threads).
  void onCaptureDevice_StateChanged(const std::string& uid, webrtc::VideoCaptureState state,
                                    unsigned value) override;
  void onCaptureDevice_Error(const std::string& uid, const std::string& text) override;
  void onCaptureDevice_POIStateChanged(const std::string& uid, bool shown, float x, float y) override;

  // ViEFrameCallback (the capturing thread).
  void DeliverVideoFrameI420(webrtc::VideoFrame& frame) override;

 private:
  // Upright I420, then 32-bit ARGB to the observer; nothing when the
  // picture cannot be turned or converted.
  void processPhotoFrame(webrtc::VideoFrame& frame);
  // Aspect, properties, format, start, then the modes the device forgets
  // when it stops; false when the properties or the start fail.
  bool cameraStart();
  bool updateCameraProperties(const std::string& uid);
  void stopAndDestroy();
  void setSelectedUid(const std::string& uid);
  // The cached properties of `uid`, zeros when it has none.
  CameraProperty propertiesOf(const std::string& uid);

  webrtc::ViECapture& capture_;
  CameraMgrObserver& observer_;
  const CameraFormat callFormat_;
  const CameraFormat maskFormat_;
  const CameraFormat desktopFormat_;
  talk_base::ThreadChecker worker_;

  bool maskMode_ = false;
  std::string selectedUid_;  // written under lock_
  bool created_ = false;
  bool wanted_ = false;
  bool monochrome_ = false;
  webrtc::VideoCaptureTorchFlag torchMode_ = webrtc::kTorchOff;
  webrtc::VideoCaptureFlashFlag flashMode_ = webrtc::kFlashOff;
  bool manualExposure_ = false;
  // Still images, on the capturing thread only.
  webrtc::VideoFrame rotatedFrame_;
  webrtc::VideoFrame convertedFrame_;
  std::pair<unsigned, unsigned> maskAspect_{0, 0};
  std::pair<unsigned, unsigned> callAspect_{0, 0};
  unsigned faceAngle_ = 0;
  // Guards what the capture callbacks read: the selection (written on the
  // worker only, so the worker reads it freely) and the property cache.
  std::mutex lock_;
  std::map<std::string, CameraProperty> properties_;
};

}  // namespace voip2

#endif  // LIBTELMO_SRC_CAMERA_MGR_CAMERA_MGR_H_
