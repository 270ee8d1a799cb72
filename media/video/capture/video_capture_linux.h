// Cameras through Video4Linux2 (the nodes /dev/video0 to /dev/video63):
// DeviceInfoLinux names the nodes and lists what each delivers;
// VideoCaptureModuleV4L2 opens one, negotiates format and rate, maps four
// kernel buffers and runs the capture thread "v.cap.camera", which waits for
// filled buffers, turns MJPEG pictures into I420 and hands every frame to the
// common processing of VideoCaptureImpl.
//
// The module's lock is held by the capture thread for each iteration (its
// poll waits up to 1000 ms) and by start and stop; frames are delivered on
// the capture thread. The module owns the descriptor, the mapped buffers, the
// MJPEG conversion buffer and the thread.
#ifndef MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_LINUX_H_
#define MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_LINUX_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/criticalsection.h"
#include "capture/video_capture.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {

class DeviceInfoLinux : public CaptureDeviceInfoImpl {
 public:
  static constexpr int kMaxNodes = 64;
  static constexpr size_t kMaxUniqueIdLength = 1024;

  explicit DeviceInfoLinux(int32_t id) : CaptureDeviceInfoImpl(id) {}
  int32_t Init() override { return 0; }
  uint32_t GetNumberOfDevices() override;
  // The card name (a name that does not fit with its terminator: -1) and
  // the bus information as unique id (left untouched when the device has
  // none).
  int32_t GetDeviceUniqueId(uint32_t index, char* name, uint32_t nameLen, char* uniqueId,
                            uint32_t uniqueIdLen) override;

 protected:
  int32_t CreateCapabilityMap(const char* uniqueId, std::vector<VideoCaptureCapability>& list) override;
};

class VideoCaptureModuleV4L2 : public VideoCaptureImpl {
 public:
  static constexpr int kMaxBuffers = 4;
  static constexpr int kPollTimeoutMs = 1000;

  explicit VideoCaptureModuleV4L2(int32_t id);
  ~VideoCaptureModuleV4L2() override;

  int32_t StartCapture(const VideoCaptureCapability& capability) override;
  int32_t StopCapture() override;

  // The size the device delivers (-1 before the first start).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 protected:
  int32_t InitCapture(const char* uniqueId) override;

 private:
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };
  static bool CaptureThread(void* obj);
  bool CaptureProcess();
  bool AllocateVideoBuffers();
  void DeAllocateVideoBuffers();
  void HandleMjpeg(const uint8_t* data, size_t length, uint32_t captureTimeMs);

  const int32_t id_;
  talk_base::CriticalSection lock_;
  std::unique_ptr<ThreadWrapper> thread_;
  int deviceIndex_ = -1;
  int fd_ = -1;
  int32_t width_ = -1;
  int32_t height_ = -1;
  bool capturing_ = false;
  // The device went away while capturing (unplugged): reported once, then
  // the thread idles until the capture is stopped.
  bool lost_ = false;
  int32_t rawType_ = kRawI420;
  Buffer buffers_[kMaxBuffers];
  int bufferCount_ = 0;
  std::vector<uint8_t> converted_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CAPTURE_VIDEO_CAPTURE_LINUX_H_
