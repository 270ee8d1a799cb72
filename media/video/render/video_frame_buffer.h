// The render frame buffer of one video channel: decoded frames wait here for
// their render time (RTP timestamp in ms plus the channel's render offset).
// Picks the newest due frame, drops frames far outside the render window,
// and keeps running minima of the timestamp step and of the per-second
// receive-to-render latency (the decoder delay reported to the channel).
//
// Not thread-safe: the incoming stream buffer serialises every call under
// its buffer lock. Frames are pooled (at most 300 queued).
#ifndef MEDIA_VIDEO_RENDER_VIDEO_FRAME_BUFFER_H_
#define MEDIA_VIDEO_RENDER_VIDEO_FRAME_BUFFER_H_

#include <climits>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "frame/video_frame.h"

namespace webrtc {

class VideoFrameBuffer {
 public:
  // Minimum of the last N samples, the start value standing in for samples
  // not yet written.
  class RunningMin {
   public:
    RunningMin(int window, int start);
    int AddData(int value);
    int GetMin() const { return tree_[1]; }

   private:
    int window_;
    int next_ = 0;
    std::vector<int> tree_;  // leaves at window_..2*window_-1, root at 1
  };

  static constexpr size_t kMaxQueued = 300;
  static constexpr int kOffsetChangeMs = 50;
  static constexpr int kAheadMs = 3000;
  static constexpr int kLateMs = 1000;
  static constexpr int kDueWithinMs = 10;
  static constexpr uint32_t kDefaultWakeMs = 33;
  static constexpr int kStepWindow = 32;
  static constexpr int kStepStart = 30;
  static constexpr int kLatencyWindow = 10;
  static constexpr int kNoLatency = INT_MAX;
  static constexpr uint32_t kLatencyPeriodMs = 1000;

  VideoFrameBuffer();
  virtual ~VideoFrameBuffer();

  // Takes the frame's content (swapped out). The queue length, or -1 when
  // more than 300 frames wait and no pooled frame is free (frame lost).
  int AddFrame(VideoFrame* frame);
  // Takes a new render offset when it moved by more than 50 ms; returns the
  // latency minimum (0 without a sample).
  int UpdateRenderDelay(int offset);
  // The frame to render at `now` (null when none); `next_wake` when to look
  // again. Frames skipped over go back to the pool.
  std::unique_ptr<VideoFrame> GetRenderFrame(uint32_t* next_wake, int unused, uint32_t now);
  void ReleaseRenderFrame(std::unique_ptr<VideoFrame> frame);
  void ReleaseAllFrames();

  size_t Queued() const { return queue_.size(); }
  size_t Pooled() const { return pool_.size(); }
  int RenderOffset() const { return offset_; }

 private:
  std::list<std::unique_ptr<VideoFrame>> queue_;
  std::list<std::unique_ptr<VideoFrame>> pool_;
  int offset_ = 0;
  uint32_t lastTimestamp_ = 0;
  RunningMin stepMin_{kStepWindow, kStepStart};
  RunningMin latencyMin_{kLatencyWindow, kNoLatency};
  uint32_t periodStartMs_ = 0;
  int periodMinLatency_ = kNoLatency;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_RENDER_VIDEO_FRAME_BUFFER_H_
