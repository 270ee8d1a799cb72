// Drives one camera: creates its capture module, starts and stops it,
// forwards camera settings, stamps each frame with the face angle, hands
// frames to the input manager and reports the camera's state.
//
// Lives on the "v.capturer" message-queue thread given at creation: a call
// from another thread is posted there as a numbered message (flush and
// destroy are sent and waited for). Frames arrive on the module's capture
// thread and are delivered there under the capturer's lock, as are the
// reports that stop delivery. Owns the module; the observer, the frame
// callback and the thread are not owned and must outlive it.
#ifndef MEDIA_VIDEO_CAPTURE_VIE_CAPTURER_H_
#define MEDIA_VIDEO_CAPTURE_VIE_CAPTURER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/criticalsection.h"
#include "base/messagehandler.h"
#include "base/messagequeue.h"
#include "capture/video_capture.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class ViECapturerObserver {
 public:
  virtual void ViECapturerStateChanged(const std::string& id, VideoCaptureState state, unsigned elapsedMs) = 0;
  virtual void ViECapturerError(const std::string& id, const std::string& text) = 0;
  virtual void ViECapturerPOIStateChanged(const std::string& id, bool on, float x, float y) {}

 protected:
  virtual ~ViECapturerObserver() = default;
};

class ViECapturerFrameCallback {
 public:
  virtual void OnCameraFrame(VideoFrame& frame, bool firstAfterStart) = 0;

 protected:
  virtual ~ViECapturerFrameCallback() = default;
};

class ViECapturer : public VideoCaptureModuleObserver, public talk_base::MessageHandler {
 public:
  enum MessageId : uint32_t {
    kMsgFlush = 0,
    kMsgInit = 1,
    kMsgDestroy = 2,
    kMsgStartCapture = 3,
    kMsgStopCapture = 4,
    kMsgStillImageCapture = 5,
    kMsgSetPointOfInterest = 6,
    kMsgSetZoom = 7,
    kMsgSetFaceAngle = 8,
    kMsgModuleState = 10,
    kMsgModuleError = 11,
    kMsgPOIState = 12,
    kMsgSetCaptureDeviceMode = 13,
    kMsgSetFocusAndExposureMode = 14,
    kMsgCaptureStarted = 16,
  };
  // Makes the module for a device (tests hand in stand-ins); the default is
  // VideoCaptureModule::CreateVideoCaptureModule.
  using ModuleFactory =
      std::function<VideoCaptureModule*(VideoCaptureModuleObserver&, const char*, VideoCaptureDeviceType)>;

  static ViECapturer* CreateViECapture(ViECapturerObserver& observer, const char* id, talk_base::Thread& thread,
                                       ViECapturerFrameCallback* callback, VideoCaptureDeviceType type,
                                       ModuleFactory factory = nullptr);
  // Stops delivery at once, then deletes the capturer on its thread.
  static void DestroyViECapture(ViECapturer* capturer);

  void StartCapture(unsigned width, unsigned height, unsigned frameRate);
  void StopCapture();
  void StillImageCapture(bool on);
  void SetPointOfInterest(float x, float y);
  void SetZoom(float zoom);
  void SetFaceAngle(unsigned degrees);
  void SetCaptureDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch, bool manualExposure);
  void SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode);
  // Returns once everything posted before has run.
  void Flush();

  // VideoCaptureModuleObserver (the module's thread).
  void OnVideoCaptureModuleStateChanged(VideoCaptureState state) override;
  void OnVideoCaptureModuleFrame(VideoFrame& frame) override;
  void OnVideoCaptureModuleError(const std::string& text) override;
  void OnVideoCapturePOIStateChanged(bool on, float x, float y) override;

  void OnMessage(talk_base::Message* msg) override;

 private:
  ViECapturer(ViECapturerObserver& observer, talk_base::Thread& thread, ViECapturerFrameCallback* callback,
              ModuleFactory factory);
  ~ViECapturer() override;
  void init(const std::string& id, VideoCaptureDeviceType type);
  void Run(uint32_t id, talk_base::MessageData* data);
  void DoStart(unsigned width, unsigned height, unsigned frameRate);
  void DoStop();
  unsigned SinceStart() const;
  float MirrorX(float x) const { return backCamera_ ? x : 1.0f - x; }

  ViECapturerObserver& observer_;
  talk_base::Thread& thread_;
  ViECapturerFrameCallback* const callback_;
  ModuleFactory factory_;
  // The capturer's thread only.
  std::unique_ptr<VideoCaptureModule> module_;
  VideoCaptureDeviceType type_ = kVideoCaptureDeviceCamera;
  std::string id_;
  bool capturing_ = false;
  bool moduleRunning_ = false;
  VideoCaptureCapability capability_;
  VideoCaptureFocusAndExposureMode focusMode_ = kFocusAuto;
  // Read on the module's thread too.
  std::atomic<bool> backCamera_{false};
  std::atomic<bool> firstFrameSeen_{false};
  std::atomic<uint32_t> startTimeMs_{0};
  std::atomic<unsigned> faceAngle_{0};
  // Guarded by lock_.
  talk_base::CriticalSection lock_;
  bool delivering_ = false;
  bool firstFrameDelivered_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CAPTURE_VIE_CAPTURER_H_
