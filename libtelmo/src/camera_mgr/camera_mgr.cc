#include "camera_mgr/camera_mgr.h"

#include <libyuv/convert_argb.h>

#include <cstring>

#include "frame/frame_conversions.h"

namespace voip2 {

namespace {

// The capture interface's name and id fields.
constexpr unsigned kDeviceTextSize = 512;

// The text up to its terminating zero, or the whole field without one.
std::string FieldText(const char* field) { return std::string(field, strnlen(field, kDeviceTextSize)); }

}  // namespace

CameraMgrImpl::CameraMgrImpl(webrtc::ViECapture& capture, CameraMgrObserver& observer, const CameraFormat& call,
                             const CameraFormat& mask, const CameraFormat& desktop)
    : capture_(capture), observer_(observer), callFormat_(call), maskFormat_(mask), desktopFormat_(desktop) {
  capture_.CapDev_RegisterCaptureDeviceObserver(*this, this);
}

CameraMgrImpl::~CameraMgrImpl() {
  capture_.CapDev_DeregisterCaptureDeviceObserver();
  capture_.Release();
}

bool CameraMgrImpl::CameraSelectByUid(const std::string& uid) {
  KIT_CHECK_THREAD(worker_);
  if (uid.empty()) return false;
  if (uid != selectedUid_ && created_) {
    stopAndDestroy();
    if (capture_.CapDev_Create(uid.c_str()) != 0) return false;
    created_ = true;
    setSelectedUid(uid);
    if (!wanted_) {
      capture_.CapDev_Destroy();
      created_ = false;
    } else if (!cameraStart()) {
      stopAndDestroy();
    }
  }
  setSelectedUid(uid);
  return true;
}

bool CameraMgrImpl::CameraStart(bool maskMode) {
  KIT_CHECK_THREAD(worker_);
  if (selectedUid_.empty()) return false;
  if (created_ && wanted_ && maskMode_ != maskMode) capture_.CapDev_Stop();
  maskMode_ = maskMode;
  wanted_ = true;
  if (!created_) {
    if (capture_.CapDev_Create(selectedUid_.c_str()) != 0) return false;
    created_ = true;
  }
  if (cameraStart()) return true;
  stopAndDestroy();
  return false;
}

void CameraMgrImpl::CameraStop() {
  KIT_CHECK_THREAD(worker_);
  if (created_) stopAndDestroy();
  wanted_ = false;
}

void CameraMgrImpl::stopAndDestroy() {
  capture_.CapDev_Stop();
  capture_.CapDev_Destroy();
  created_ = false;
}

bool CameraMgrImpl::cameraStart() {
  const auto& aspect = maskMode_ ? maskAspect_ : callAspect_;
  capture_.CapDev_SetCameraAspectRatio(aspect.first, aspect.second);
  if (!updateCameraProperties(selectedUid_)) return false;
  const CameraFormat* format = &callFormat_;
  if (maskMode_)
    format = &maskFormat_;
  else if (propertiesOf(selectedUid_).kind == webrtc::kVideoCaptureDeviceDesktop)
    format = &desktopFormat_;
  if (capture_.CapDev_Start(format->width, format->height, format->frameRate, format->renderArea) != 0) return false;
  capture_.CapDev_EnableMonochromeMode(monochrome_);
  capture_.CapDev_SetDeviceMode(flashMode_, torchMode_, manualExposure_);
  capture_.CapDev_SetFaceAngle(faceAngle_);
  return true;
}

bool CameraMgrImpl::updateCameraProperties(const std::string& uid) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (properties_.count(uid)) return true;
  }
  CameraProperty p;
  if (!capture_.CapDev_GetDeviceType(uid.c_str(), p.kind)) return false;
  if (capture_.CapDev_GetDeviceSupportedModes(uid.c_str(), p.modes, p.location) != 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  properties_[uid] = p;
  return true;
}

CameraMgrImpl::CameraProperty CameraMgrImpl::propertiesOf(const std::string& uid) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto it = properties_.find(uid);
  return it == properties_.end() ? CameraProperty() : it->second;
}

// Also asked on the capture threads, to tell the selected camera's events.
std::string CameraMgrImpl::CameraGetSelectedDeviceUid() {
  std::lock_guard<std::mutex> lock(lock_);
  return selectedUid_;
}

void CameraMgrImpl::setSelectedUid(const std::string& uid) {
  std::lock_guard<std::mutex> lock(lock_);
  selectedUid_ = uid;
}

unsigned CameraMgrImpl::CameraGetDeviceNumber() {
  KIT_CHECK_THREAD(worker_);
  const int n = capture_.CapDev_GetDeviceNumber();
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

bool CameraMgrImpl::CameraGetDeviceUid(unsigned index, std::string& uid, std::string& name) {
  KIT_CHECK_THREAD(worker_);
  char nameField[kDeviceTextSize] = {};
  char uidField[kDeviceTextSize] = {};
  if (capture_.CapDev_GetDeviceUniqueId(index, nameField, kDeviceTextSize, uidField, kDeviceTextSize) != 0)
    return false;
  name = FieldText(nameField);
  uid = FieldText(uidField);
  return true;
}

bool CameraMgrImpl::CameraGetType(const std::string& uid, webrtc::VideoCaptureDeviceType& kind) {
  KIT_CHECK_THREAD(worker_);
  return capture_.CapDev_GetDeviceType(uid.c_str(), kind);
}

void CameraMgrImpl::CameraCaptureStillImage(bool flag) {
  KIT_CHECK_THREAD(worker_);
  if (created_) {
    capture_.CapDev_StillImage(flag);
    return;
  }
  webrtc::VideoFrame empty;
  observer_.onCameraMgr_NewStillFrame(empty);
}

void CameraMgrImpl::CameraSetParams(webrtc::VideoCaptureFlashFlag flash, webrtc::VideoCaptureTorchFlag torch,
                                    bool manualExposure) {
  KIT_CHECK_THREAD(worker_);
  flashMode_ = flash;
  torchMode_ = torch;
  manualExposure_ = manualExposure;
  capture_.CapDev_SetDeviceMode(flash, torch, manualExposure);
}

void CameraMgrImpl::EnableMinimalBandwidthMode(bool on) {
  KIT_CHECK_THREAD(worker_);
  monochrome_ = on;
  capture_.CapDev_EnableMonochromeMode(on);
}

void CameraMgrImpl::CameraSetFaceRotationAngle(unsigned angle) {
  KIT_CHECK_THREAD(worker_);
  if (angle == faceAngle_) return;
  capture_.CapDev_SetFaceAngle(angle);
  faceAngle_ = angle;
}

void CameraMgrImpl::CameraSetFocusAndExposureMode(webrtc::VideoCaptureFocusAndExposureMode mode) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_SetFocusAndExposureMode(mode);
}

void CameraMgrImpl::CameraFocusAtPoint(float x, float y) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_FocusAtPoint(x, y);
}

void CameraMgrImpl::CameraSetZoom(float zoom) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_SetZoom(zoom);
}

void CameraMgrImpl::SetZambrelAspectRatio(unsigned w, unsigned h) {
  KIT_CHECK_THREAD(worker_);
  maskAspect_ = {w, h};
  if (created_ && maskMode_) capture_.CapDev_SetCameraAspectRatio(w, h);
}

void CameraMgrImpl::SetCallAspectRatio(unsigned w, unsigned h) {
  KIT_CHECK_THREAD(worker_);
  callAspect_ = {w, h};
  if (created_ && !maskMode_) capture_.CapDev_SetCameraAspectRatio(w, h);
}

void CameraMgrImpl::SetAlwaysDetectFacePresence(bool on) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_SetAlwaysDetectFacePresence(on);
}

void CameraMgrImpl::InitializeMaskEngine(const std::string& folder) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_InitializeMaskEngine(folder);
}

void CameraMgrImpl::LoadMask(const std::string& path) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_LoadMask(path);
}

void CameraMgrImpl::NotifyMaskMouseEvent(webrtc::MouseEvent event, float x, float y) {
  KIT_CHECK_THREAD(worker_);
  capture_.CapDev_NotifyMaskMouseEvent(event, x, y);
}

// A device with no properties yet (one that failed before it could be read)
// is described as zeros without caching them, so its real properties are
// still read when it starts.
void CameraMgrImpl::onCaptureDevice_StateChanged(const std::string& uid, webrtc::VideoCaptureState state,
                                                 unsigned value) {
  const CameraProperty p = propertiesOf(uid);
  if (state == webrtc::kVideoCaptureStarted) observer_.onCameraMgr_CapabilityChanged(uid, p.modes, p.location);
  observer_.onCameraMgr_StateChanged(uid, p.kind, p.location, state, value);
}

void CameraMgrImpl::onCaptureDevice_Error(const std::string& uid, const std::string& text) {
  observer_.onCameraMgr_Error(uid, text);
}

void CameraMgrImpl::onCaptureDevice_POIStateChanged(const std::string& uid, bool shown, float x, float y) {
  observer_.onCameraMgr_POIStateChanged(uid, shown, x, y);
}

void CameraMgrImpl::DeliverVideoFrameI420(webrtc::VideoFrame& frame) {
  if (frame.Still()) {
    processPhotoFrame(frame);
    return;
  }
  observer_.onCameraMgr_NewFrameI420(frame);
}

void CameraMgrImpl::processPhotoFrame(webrtc::VideoFrame& frame) {
  if (webrtc::RotateAndCropI420(frame, rotatedFrame_) != 0) return;
  const uint32_t w = rotatedFrame_.Width();
  const uint32_t h = rotatedFrame_.Height();
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoARGB, w, h);
  if (w == 0 || h == 0 || convertedFrame_.VerifyAndAllocate(size) != 0) return;
  convertedFrame_.CopyFramePrms(rotatedFrame_, true);
  convertedFrame_.SetType(webrtc::kVideoARGB);
  const uint8_t* y = rotatedFrame_.Buffer();
  const uint8_t* u = y + size_t{w} * h;
  const uint8_t* v = u + size_t{(w + 1) / 2} * ((h + 1) / 2);
  if (rotatedFrame_.Length() < webrtc::CalcBufferSize(webrtc::kVideoI420, w, h)) return;
  if (libyuv::I420ToARGB(y, static_cast<int>(w), u, static_cast<int>((w + 1) / 2), v, static_cast<int>((w + 1) / 2),
                         convertedFrame_.Buffer(), static_cast<int>(w * 4), static_cast<int>(w),
                         static_cast<int>(h)) != 0)
    return;
  convertedFrame_.SetLength(size);
  observer_.onCameraMgr_NewStillFrame(convertedFrame_);
}

}  // namespace voip2
