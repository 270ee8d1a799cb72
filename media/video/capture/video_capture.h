// Camera capture, platform-neutral half: the factory of capture modules and
// device information, the module's common frame processing (rate limit,
// conversion to I420, stills, placement) and the device information's cache
// of capabilities with the two ways of choosing one for a request.
//
// A module processes frames on its platform's capture thread and calls its
// observer there. The device information may be asked from any thread: its
// cache is guarded by a shared/exclusive lock.
#ifndef MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_H_
#define MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/criticalsection.h"
#include "capture/video_capture_defines.h"
#include "frame/video_frame.h"
#include "video_coding/video_decimator.h"

namespace webrtc {

struct PlatformObjects;
class CaptureDeviceInfo;

class VideoCaptureModule {
 public:
  static constexpr int32_t kModuleId = 111;
  // The longest unique id a module takes.
  static constexpr size_t kMaxUniqueIdLength = 1023;

  // A started-able module for a camera (type 0) whose id names a device,
  // or null.
  static VideoCaptureModule* CreateVideoCaptureModule(VideoCaptureModuleObserver& observer, const char* uniqueId,
                                                      VideoCaptureDeviceType type, bool unused);
  static CaptureDeviceInfo* CreateDeviceInfo(VideoCaptureDeviceType type);
  static void SetPlatformObjects(PlatformObjects&) {}

  virtual ~VideoCaptureModule() = default;
  virtual bool GetDevicePlacementBack() const = 0;
  virtual void SetMaxCaptureFrameRate(uint32_t fps) = 0;
  virtual void SetFlashMode(VideoCaptureFlashFlag) {}
  virtual void SetTorchMode(VideoCaptureTorchFlag) {}
  virtual void SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode) {}
  virtual void SetPointOfInterest(float, float, bool) {}
  virtual void SetZoom(float) {}
  virtual void SetManualExposureMode(bool) {}
  virtual int32_t GetPhotoLimits(float&, float&, float&, float&) { return 0; }
  virtual void SetExposureParams(float, float) {}
  virtual int32_t StartCapture(const VideoCaptureCapability& capability) = 0;
  virtual int32_t StopCapture() = 0;
  virtual int32_t StillImageCapture(bool) { return -1; }
};

// What a platform capturer hands its frames to.
class VideoCaptureExternal {
 public:
  virtual int32_t IncomingCapturedFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs) = 0;
  virtual int32_t IncomingStillFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs) = 0;

 protected:
  virtual ~VideoCaptureExternal() = default;
};

class VideoCaptureImpl : public VideoCaptureModule, public VideoCaptureExternal {
 public:
  bool GetDevicePlacementBack() const override { return false; }
  void SetMaxCaptureFrameRate(uint32_t fps) override;
  int32_t IncomingCapturedFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs) override;
  int32_t IncomingStillFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs) override;
  // -1 for a null or over-long id; otherwise the platform's InitCapture.
  int32_t Init(const char* uniqueId, VideoCaptureModuleObserver& observer, VideoCaptureDeviceType type);

 protected:
  VideoCaptureImpl() = default;
  virtual int32_t InitCapture(const char* uniqueId) = 0;
  const std::string& DeviceUniqueId() const { return uniqueId_; }
  // To the observer given at Init, from the platform's capture thread.
  void ReportState(VideoCaptureState state);

  VideoCaptureCapability requested_;

 private:
  int32_t ProcessFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs, bool still);

  std::string uniqueId_;
  VideoCaptureModuleObserver* observer_ = nullptr;
  VideoCaptureDeviceType type_ = kVideoCaptureDeviceCamera;
  VPMVideoDecimator decimator_;
  bool haveLastFrame_ = false;
  uint32_t lastFrameMs_ = 0;
  bool firstFrame_ = true;
  bool placementBack_ = false;
  VideoFrame frame_{kVideoI420};
};

class CaptureDeviceInfo {
 public:
  virtual ~CaptureDeviceInfo() = default;
  virtual uint32_t GetNumberOfDevices() = 0;
  virtual int32_t GetDeviceUniqueId(uint32_t index, char* name, uint32_t nameLen, char* uniqueId,
                                    uint32_t uniqueIdLen) = 0;
  virtual int32_t ShowSettingsDialog(const char*, const char*, void*, uint32_t, uint32_t) { return -1; }
  virtual int32_t GetSupportedModes(const char*, VideoCaptureFlashModes& modes) {
    modes = 0;
    return 1;
  }
  virtual int32_t GetCameraLocation(const char*, VideoCaptureDeviceLocation& location) {
    location = kVideoCaptureLocationUnknown;
    return 1;
  }
  virtual int32_t Init() = 0;
  virtual int32_t GetNumberOfCapabilities(const char* uniqueId) = 0;
  virtual int32_t GetCapability(const char* uniqueId, uint32_t index, VideoCaptureCapability& capability) = 0;
  // The index of the chosen capability (copied into result), or -1.
  virtual int32_t GetBestMatchedCapability(const char* uniqueId, const VideoCaptureCapability& requested,
                                           VideoCaptureCapability& result, VideoCaptureResolutionSelect select) = 0;
};

class CaptureDeviceInfoImpl : public CaptureDeviceInfo {
 public:
  int32_t GetNumberOfCapabilities(const char* uniqueId) override;
  int32_t GetCapability(const char* uniqueId, uint32_t index, VideoCaptureCapability& capability) override;
  int32_t GetBestMatchedCapability(const char* uniqueId, const VideoCaptureCapability& requested,
                                   VideoCaptureCapability& result, VideoCaptureResolutionSelect select) override;

  // The two choices over a list (exposed for tests).
  static int32_t DefaultChoice(const std::vector<VideoCaptureCapability>& list, const VideoCaptureCapability& requested);
  static int32_t AspectRatioChoice(const std::vector<VideoCaptureCapability>& list,
                                   const VideoCaptureCapability& requested, VideoCaptureResolutionSelect select);

 protected:
  explicit CaptureDeviceInfoImpl(int32_t id) : id_(id) {}
  // The platform's list for a device; 0, or -1 when it cannot be made.
  virtual int32_t CreateCapabilityMap(const char* uniqueId, std::vector<VideoCaptureCapability>& list) = 0;

 private:
  bool CachedFor(const char* uniqueId) const;
  // With the exclusive lock held.
  int32_t createCapabilityMapHelper(const char* uniqueId);
  // Ensures the cache holds uniqueId's list; false when it cannot be made.
  bool EnsureList(const char* uniqueId);

  const int32_t id_;
  talk_base::SharedExclusiveLock lock_;
  std::vector<VideoCaptureCapability> capabilities_;
  std::string cachedId_;
  bool haveCachedId_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_H_
