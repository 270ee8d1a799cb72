// The camera layer's types: capabilities, raw pixel formats, the raw frame a
// platform capturer hands in, and the module's observer.
#ifndef MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_DEFINES_H_
#define MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_DEFINES_H_

#include <cstdint>
#include <string>

#include "frame/video_types.h"

namespace webrtc {

class VideoFrame;

// The kind of camera list a device is in.
enum VideoCaptureDeviceType : int32_t {
  kVideoCaptureDeviceCamera = 0,
  kVideoCaptureDeviceVirtual = 1,
  kVideoCaptureDeviceDesktop = 2,
};

// What a capturer reports about its camera.
enum VideoCaptureState : int32_t {
  kVideoCaptureStarted = 0,
  kVideoCaptureRunning = 1,
  kVideoCaptureStopped = 2,
  kVideoCaptureFailed = 3,
};

enum RawPixelFormat : int32_t {
  kRawI420 = 0,
  kRawYV12 = 1,
  kRawYUY2 = 2,
  kRawUYVY = 3,
  kRawIYUV = 4,
  kRawARGB = 5,
  kRawRGB24 = 6,
  kRawRGB565 = 7,
  kRawARGB4444 = 8,
  kRawARGB1555 = 9,
  kRawMJPEG = 10,
  kRawNV12 = 11,
  kRawNV21 = 12,
  kRawBGRA = 13,
  kRawUnknown = 99,
};

// The frame layout a raw format converts from; false for none (MJPEG,
// unknown).
bool RawTypeToVideoType(int32_t raw, VideoType* type);

struct VideoCaptureCapability {
  virtual ~VideoCaptureCapability() = default;
  void CopyPlatformSpecificCapability(const VideoCaptureCapability& other) {
    width = other.width;
    height = other.height;
    maxFPS = other.maxFPS;
    rawType = other.rawType;
    platform = other.platform;
  }
  int32_t width = 0;
  int32_t height = 0;
  // 0: unspecified.
  int32_t maxFPS = 0;
  int32_t rawType = kRawUnknown;
  int32_t platform = 0;
};

enum VideoCaptureResolutionSelect : int32_t {
  kResolutionSelectDefault = 0,
  kResolutionSelectRequestedAspect = 1,
  kResolutionSelectLargestAspect = 2,
};

// A raw frame from a platform capturer.
struct VideoCaptureFrameInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t rawType = kRawUnknown;
  uint16_t rotation = 0;
  const uint8_t* data = nullptr;
  // Chroma plane of semi-planar layouts.
  const uint8_t* secondPlane = nullptr;
  uint32_t stride = 0;             // 0: the width
  uint32_t secondPlaneStride = 0;  // 0: the stride
  void* platformBuffer = nullptr;
};

using VideoCaptureFlashModes = uint32_t;
enum VideoCaptureFlashFlag : int32_t { kFlashOff = 0, kFlashOn = 1, kFlashAuto = 2 };
enum VideoCaptureTorchFlag : int32_t { kTorchOff = 0, kTorchOn = 1 };
enum VideoCaptureFocusAndExposureMode : int32_t { kFocusLocked = 0, kFocusAuto = 1, kFocusContinuous = 2 };

class VideoCaptureModuleObserver {
 public:
  virtual void OnVideoCaptureModuleStateChanged(VideoCaptureState state) = 0;
  // On the module's capture thread; the callee may take the frame's contents.
  virtual void OnVideoCaptureModuleFrame(VideoFrame& frame) = 0;
  virtual void OnVideoCaptureModuleError(const std::string& text) = 0;
  virtual void OnVideoCapturePOIStateChanged(bool on, float x, float y) = 0;
  virtual void OnVideoCaptureExposureChanged(float, float, float, bool) {}

 protected:
  virtual ~VideoCaptureModuleObserver() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_DEFINES_H_
