/*
 * Moves decoded frames to a render thread that delivers them at their due time.
 * RenderToInternalBuffer queues a frame and wakes the thread if the queue was empty; RenderPass
 * waits, asks the callback for the render offset, picks a frame, delivers it and works out the
 * next wait. Stopping takes the thread away, wakes it, joins it and only then empties the buffer.
 */
#include "render/incoming_video_stream_buf.h"

#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {

IncomingVideoStreamBuf::IncomingVideoStreamBuf(IncomingVideoStreamBufCallback& callback,
                                               std::function<uint32_t()> clock)
    : callback_(callback),
      clock_(clock ? std::move(clock) : std::function<uint32_t()>([] { return talk_base::Time(); })),
      renderEvent_(EventWrapper::Create()) {}

IncomingVideoStreamBuf::~IncomingVideoStreamBuf() { StopVideoStream(); }

int IncomingVideoStreamBuf::StartVideoStream() {
  std::lock_guard<std::mutex> start_stop(startStopLock_);
  if (running_) return 0;
  std::unique_ptr<ThreadWrapper> thread(CreateWebrtcThread(RenderThreadRun, this, "render.buf"));
  if (!thread) return -1;
  nextWaitMs_ = kFirstWaitMs;
  {
    std::lock_guard<std::mutex> lock(threadLock_);
    // Stored before Start, because a pass that finds no thread_ ends the loop.
    thread_ = std::move(thread);
  }
  running_ = true;
  if (!thread_->Start()) {
    running_ = false;
    std::lock_guard<std::mutex> lock(threadLock_);
    thread_.reset();
    return -1;
  }
  return 0;
}

int IncomingVideoStreamBuf::StopVideoStream() {
  std::lock_guard<std::mutex> start_stop(startStopLock_);
  if (!running_) return 0;
  running_ = false;
  std::unique_ptr<ThreadWrapper> thread;
  {
    // Waits for a pass in progress; the next pass sees no thread and ends.
    std::lock_guard<std::mutex> lock(threadLock_);
    thread = std::move(thread_);
  }
  thread->SetNotAlive();
  // Cuts short a wait of up to 100 ms so that the join is quick.
  renderEvent_->Set();
  // Joined whatever Stop reports: the thread never outlives the buffer.
  thread->Stop();
  thread.reset();
  std::lock_guard<std::mutex> lock(bufferLock_);
  frames_.ReleaseAllFrames();
  return 0;
}

int IncomingVideoStreamBuf::RenderToInternalBuffer(VideoFrame& frame) {
  if (!running_) return -1;
  int queued;
  {
    std::lock_guard<std::mutex> lock(bufferLock_);
    queued = frames_.AddFrame(&frame);
  }
  // Only a frame that enters an empty queue wakes the thread; later ones are found at the wake
  // time already planned.
  if (queued == 1) renderEvent_->Set();
  return queued < 0 ? -1 : 0;
}

bool IncomingVideoStreamBuf::RenderPass() {
  const uint32_t wait = nextWaitMs_ < kMaxWaitMs ? nextWaitMs_ : kMaxWaitMs;
  // A timeout goes on like a signal. The wait happens before threadLock_ is taken, so a stop is
  // not held up by it.
  if (renderEvent_->Wait(wait) == kEventError) return true;
  std::lock_guard<std::mutex> pass(threadLock_);
  if (!thread_) return false;
  int offset = 0;
  callback_.GetAudioVideoJitter(offset);
  const uint32_t now = clock_();
  uint32_t next_wake = now;
  std::unique_ptr<VideoFrame> frame;
  {
    std::lock_guard<std::mutex> lock(bufferLock_);
    callback_.SetVideoDecoderDelay(frames_.UpdateRenderDelay(offset));
    frame = frames_.GetRenderFrame(&next_wake, 100, now);
    offset = frames_.RenderOffset();
  }
  if (frame) {
    const uint32_t ts = frame->TimeStamp();
    callback_.PictureDue(ts, offset != 0 ? static_cast<uint32_t>(offset) + ts / 90 : now, clock_());
    callback_.onTimeToRenderVideoFrame(*frame);
    std::lock_guard<std::mutex> lock(bufferLock_);
    frames_.ReleaseRenderFrame(std::move(frame));
  }
  // The signed difference turns a wake time already past into no wait at all, even when the clock
  // wraps.
  const int32_t ahead = static_cast<int32_t>(next_wake - now);
  nextWaitMs_ = ahead > 0 ? static_cast<uint32_t>(ahead) : 0;
  return true;
}

}  // namespace webrtc
