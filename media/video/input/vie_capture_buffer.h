// Sits between the camera and everything that consumes camera pictures: keeps
// the newest camera frame, processes it and hands the result to the recording
// sink, the render sink (local preview) and the encoder sink, in that order.
// On the way a frame is cropped to the call's aspect, analysed by the face
// recognizer, drawn over by the mask renderer, optionally made grey, and the
// encoder's copy is shrunk to the encoder's area. Owns the mask engine (the
// recognizer and the renderer) and reports its state to the mask observer.
//
// Lives on the "v.capturer" message-queue thread given at construction: every
// operation runs there, a call from another thread is posted (GetActiveMask
// and DestroySelf are sent and waited for). Frames arrive on the camera's
// thread through PushCameraFrame; the newest waits, and while the face
// worker analyses the one before it, that one is held and processed first.
// Sinks are called on "v.capturer" with the sinks lock held and must not
// call the sink setters.
// Heap only, destroyed through DestroySelf (or ViECaptureBufferPtr).
#ifndef MEDIA_VIDEO_INPUT_VIE_CAPTURE_BUFFER_H_
#define MEDIA_VIDEO_INPUT_VIE_CAPTURE_BUFFER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/criticalsection.h"
#include "base/messagehandler.h"
#include "base/messagequeue.h"
#include "frame/frame_callback.h"
#include "frame/video_frame.h"
#include "input/mask_services.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

// The recording sink (snap recordings, the mask-preview channel). The callee
// may take the frame's contents by swapping.
class ViERecordingCallback {
 public:
  virtual void RecordVideoFrameI420(VideoFrame& frame) = 0;

 protected:
  virtual ~ViERecordingCallback() = default;
};

class ViECaptureBuffer : public talk_base::MessageHandler, public mask::Rudi3RMaskRenderObserver {
 public:
  enum MessageId : uint32_t {
    kMsgFlush = 0,
    kMsgInitializeMaskEngine = 1,
    kMsgDestroyMaskEngine = 2,
    kMsgDestroySelf = 3,
    kMsgSetAlwaysDetectFacePresence = 4,
    kMsgSetAspectRatio = 5,
    kMsgSetMaxAreas = 6,
    kMsgEnableMonochromeMode = 7,
    kMsgLoadMask = 8,
    kMsgGetActiveMask = 9,
    kMsgNotifyMaskMouseEvent = 10,
    kMsgProcessFrame = 11,
    kMsgMaskLoadStatus = 12,
    kMsgMaskCleared = 13,
  };
  // Waits for face analysis: no mask loaded, a still image with a mask.
  static constexpr uint32_t kNoMaskFaceWaitMs = 30;
  static constexpr uint32_t kStillFaceWaitMs = 300;

  ViECaptureBuffer(talk_base::Thread& thread, ViEMaskObserver* maskObserver, unsigned faceWaitMs,
                   mask::MaskEngineFactories factories = mask::MaskEngineFactories::Unavailable());

  // Any thread, effective for the next frame.
  void SetEncoderSink(ViEFrameCallback* sink);
  void SetRenderSink(ViEFrameCallback* sink);
  void SetRecordingSink(ViERecordingCallback* sink);

  void SetMaxAreas(unsigned encoderArea, unsigned maskArea);
  void SetAspectRatio(unsigned width, unsigned height);
  void EnableMonochromeMode(bool on);
  void SetAlwaysDetectFacePresence(bool on);
  void InitializeMaskEngine(const std::string& folder);
  void DestroyMaskEngine();
  void LoadMask(const std::string& path);
  void GetActiveMask(std::string* model, std::string* asset, std::string* mask, bool* flag);
  void NotifyMaskMouseEvent(MouseEvent event, float x, float y);

  // The camera's thread: takes the frame's contents (by swapping) unless a
  // still image still waits to be processed.
  void PushCameraFrame(VideoFrame& frame, bool firstAfterStart);

  // Clears the sinks and deletes the object (on its thread).
  void DestroySelf();
  // From another thread: returns once everything posted before has run.
  void flushMessageQueue();

  // mask::Rudi3RMaskRenderObserver (the renderer's thread).
  void RudiMaskLoadStatusChanged(const std::string& mask, mask::RudiMaskLoadStatus status,
                                 const mask::MaskProp* props) override;
  void RudiMaskCleared() override;

  void OnMessage(talk_base::Message* msg) override;

  // What a cleared mask and a status without properties report.
  static mask::MaskProp DefaultMaskProps();

 private:
  ~ViECaptureBuffer() override;
  // Runs the message at once on the thread, posts it otherwise.
  void Run(uint32_t id, talk_base::MessageData* data = nullptr);
  void Handle(uint32_t id, talk_base::MessageData* data);

  void DoInitializeMaskEngine(const std::string& folder);
  void DoDestroyMaskEngine();
  void DoLoadMask(const std::string& path);
  void DoMaskLoadStatus(const std::string& mask, mask::RudiMaskLoadStatus status, const mask::MaskProp& props);
  void DoMaskCleared();
  // Under the frame lock: places a camera frame as pending or held.
  void QueueFrame(VideoFrame& frame, bool previousTaken);
  void ProcessPendingFrame();
  // False when the frame is dropped.
  bool AnalyseFaces(VideoFrame& frame);
  // With the sinks lock held; false when the frame is dropped.
  bool Deliver(VideoFrame& frame);
  bool DeliverStill(VideoFrame& frame);
  void ReportFaceCount(unsigned faces);
  void ReleaseFrames();

  talk_base::Thread& thread_;
  ViEMaskObserver* const maskObserver_;
  const unsigned faceWaitMs_;
  const mask::MaskEngineFactories factories_;

  talk_base::CriticalSection sinksLock_;
  ViEFrameCallback* encoderSink_ = nullptr;
  ViEFrameCallback* renderSink_ = nullptr;
  ViERecordingCallback* recordingSink_ = nullptr;

  talk_base::CriticalSection frameLock_;
  VideoFrame pendingFrame_{kVideoI420};
  // Newer than the pending frame, which the face worker took: the frame
  // pushed last, waiting behind it.
  VideoFrame nextFrame_{kVideoI420};

  // "v.capturer" only.
  VideoFrame workingFrame_{kVideoI420};
  VideoFrame encoderFrame_{kVideoI420};
  VideoFrame croppedFrame_{kVideoI420};
  VideoFrame stillCropFrame_{kVideoI420};
  uint32_t encoderArea_ = 0;
  uint32_t maskArea_ = 0;
  bool monochrome_ = false;
  std::string engineFolder_;
  std::string activeMask_;
  std::unique_ptr<mask::Rudi3RMaskRender> renderer_;
  unsigned reportedCount_ = 0;

  // Written on "v.capturer", read on the camera's thread too.
  talk_base::CriticalSection maskLock_;
  mask::FaceRecognizerAsync* recognizer_ = nullptr;
  bool maskLoaded_ = false;
  bool alwaysDetect_ = false;
  uint32_t aspectWidth_ = 0;
  uint32_t aspectHeight_ = 0;

  // Cleared by a capture start on the camera's thread.
  std::atomic<bool> countReported_{false};
};

struct ViECaptureBufferDeleter {
  void operator()(ViECaptureBuffer* buffer) const { buffer->DestroySelf(); }
};
using ViECaptureBufferPtr = std::unique_ptr<ViECaptureBuffer, ViECaptureBufferDeleter>;

}  // namespace webrtc

#endif  // MEDIA_VIDEO_INPUT_VIE_CAPTURE_BUFFER_H_
