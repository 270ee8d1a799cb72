// The incoming stream buffer of one video channel: decoded frames (from
// "v.dec") wait in the render frame buffer and leave at their render time on
// the buffer's own thread "render.buf", which asks the channel for the
// render offset before every decision and tells it the decoder delay (the
// smallest recent receive-to-render latency).
//
// Start and stop run on the thread that creates and destroys the channel;
// StopVideoStream always joins the render thread before it returns, so no
// pass can call into a channel being destroyed. The buffer lock guards the
// frame buffer; the thread lock guards the thread and is held by the render
// loop for a whole pass. Frames are delivered outside the buffer lock.
#ifndef MEDIA_VIDEO_RENDER_INCOMING_VIDEO_STREAM_BUF_H_
#define MEDIA_VIDEO_RENDER_INCOMING_VIDEO_STREAM_BUF_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "render/video_frame_buffer.h"
#include "system_wrappers/event_wrapper.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {

class IncomingVideoStreamBufCallback {
 public:
  // A frame is due (render thread).
  virtual void onTimeToRenderVideoFrame(VideoFrame& frame) = 0;
  // The current render offset; left unchanged when there is none.
  virtual void GetAudioVideoJitter(int& render_offset) = 0;
  virtual void SetVideoDecoderDelay(int ms) = 0;
  // Just before a frame is delivered: when it was due (its RTP timestamp in
  // ms plus the render offset; now when there is no offset yet).
  virtual void PictureDue(uint32_t /*timestamp*/, uint32_t /*due_ms*/, uint32_t /*now_ms*/) {}
  virtual ~IncomingVideoStreamBufCallback() = default;
};

class IncomingVideoStreamBuf {
 public:
  static constexpr uint32_t kMaxWaitMs = 100;
  static constexpr uint32_t kFirstWaitMs = 10;

  // `clock` gives the time in ms the render decisions use (the kit's clock
  // when none is given).
  explicit IncomingVideoStreamBuf(IncomingVideoStreamBufCallback& callback,
                                  std::function<uint32_t()> clock = nullptr);
  virtual ~IncomingVideoStreamBuf();
  IncomingVideoStreamBuf(const IncomingVideoStreamBuf&) = delete;
  IncomingVideoStreamBuf& operator=(const IncomingVideoStreamBuf&) = delete;

  // 0, or -1 when the render thread cannot be made or started.
  virtual int StartVideoStream();
  virtual int StopVideoStream();
  // Takes the frame's content (swapped out); ignored while stopped.
  virtual int RenderToInternalBuffer(VideoFrame& frame);

 private:
  static bool RenderThreadRun(void* obj) { return static_cast<IncomingVideoStreamBuf*>(obj)->RenderPass(); }
  bool RenderPass();

  IncomingVideoStreamBufCallback& callback_;
  std::function<uint32_t()> clock_;
  std::mutex startStopLock_;
  std::mutex threadLock_;
  std::mutex bufferLock_;
  std::unique_ptr<EventWrapper> renderEvent_;
  std::unique_ptr<ThreadWrapper> thread_;  // null when stopped
  std::atomic<bool> running_{false};
  VideoFrameBuffer frames_;
  uint32_t nextWaitMs_ = kFirstWaitMs;  // render thread only
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_RENDER_INCOMING_VIDEO_STREAM_BUF_H_
