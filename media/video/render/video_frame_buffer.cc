/*
 * Queues decoded frames in arrival order and hands out the newest one that is due. AddFrame swaps
 * content into a pooled or new frame, GetRenderFrame takes one out, and ReleaseRenderFrame blanks
 * it for reuse. UpdateRenderDelay belongs before GetRenderFrame in each round, since the offset it
 * stores sets the due times.
 */
#include "render/video_frame_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace webrtc {

VideoFrameBuffer::RunningMin::RunningMin(int window, int start)
    : window_(window), tree_(static_cast<size_t>(2 * window), start) {}

// Overwrites the oldest leaf, then recomputes only its ancestors: with a window of 32, leaf 37
// updates nodes 18, 9, 4, 2 and 1.
int VideoFrameBuffer::RunningMin::AddData(int value) {
  int i = window_ + next_;
  next_ = (next_ + 1) % window_;
  tree_[static_cast<size_t>(i)] = value;
  for (i /= 2; i >= 1; i /= 2) {
    tree_[static_cast<size_t>(i)] = std::min(tree_[static_cast<size_t>(2 * i)], tree_[static_cast<size_t>(2 * i + 1)]);
  }
  return GetMin();
}

VideoFrameBuffer::VideoFrameBuffer() = default;

VideoFrameBuffer::~VideoFrameBuffer() = default;

int VideoFrameBuffer::AddFrame(VideoFrame* frame) {
  std::unique_ptr<VideoFrame> slot;
  if (!pool_.empty()) {
    slot = std::move(pool_.front());
    pool_.pop_front();
  } else if (queue_.size() <= kMaxQueued) {
    slot = std::make_unique<VideoFrame>();
  } else {
    return -1;
  }
  slot->SwapFrame(*frame);
  queue_.push_back(std::move(slot));
  return static_cast<int>(queue_.size());
}

int VideoFrameBuffer::UpdateRenderDelay(int offset) {
  if (std::abs(offset - offset_) > kOffsetChangeMs) offset_ = offset;
  const int latency = latencyMin_.GetMin();
  return latency == kNoLatency ? 0 : latency;
}

std::unique_ptr<VideoFrame> VideoFrameBuffer::GetRenderFrame(uint32_t* next_wake, int, uint32_t now) {
  std::unique_ptr<VideoFrame> taken;
  while (!queue_.empty()) {
    VideoFrame& head = *queue_.front();
    const int latency = static_cast<int32_t>(now - head.RenderTimeMs());
    if (latency < periodMinLatency_) periodMinLatency_ = latency;
    // Offset 500 and timestamp 900000 make the frame due at 10500 ms. Without an offset every
    // queued frame is due now, so the newest wins.
    const uint32_t due = offset_ ? static_cast<uint32_t>(offset_) + head.TimeStamp() / 90 : now;
    const int32_t ahead = static_cast<int32_t>(due - now);
    if (ahead > kAheadMs || ahead < -kLateMs) {
      ReleaseRenderFrame(std::move(queue_.front()));
      queue_.pop_front();
      continue;
    }
    // Later frames are not examined, which relies on the queue holding them in display order.
    if (ahead > kDueWithinMs) break;
    // Only the newest due frame is shown.
    if (taken) ReleaseRenderFrame(std::move(taken));
    taken = std::move(queue_.front());
    queue_.pop_front();
  }

  *next_wake = now + kDefaultWakeMs;
  if (offset_) {
    if (!queue_.empty()) {
      *next_wake = static_cast<uint32_t>(offset_) + queue_.front()->TimeStamp() / 90 + 2;
    } else if (taken) {
      // The next frame is expected one (smallest recent) step later.
      const int step = stepMin_.GetMin();
      // The window starts filled with 30, so until 32 real steps are in, the minimum stays below
      // 90 and 33 ms is used. After that a step of 3600 ticks gives 40 ms.
      const uint32_t step_ms = step >= 90 ? static_cast<uint32_t>(step) / 90 : kDefaultWakeMs;
      *next_wake = static_cast<uint32_t>(offset_) + taken->TimeStamp() / 90 + step_ms;
    }
  }
  if (taken) {
    if (lastTimestamp_ != 0) stepMin_.AddData(static_cast<int>(taken->TimeStamp() - lastTimestamp_));
    lastTimestamp_ = taken->TimeStamp();
  }
  if (now - periodStartMs_ >= kLatencyPeriodMs) {
    periodStartMs_ = now;
    // A period without frames stores kNoLatency, which cannot lower the minimum.
    latencyMin_.AddData(periodMinLatency_);
    periodMinLatency_ = kNoLatency;
  }
  return taken;
}

void VideoFrameBuffer::ReleaseRenderFrame(std::unique_ptr<VideoFrame> frame) {
  if (!frame) return;
  // Blanked because AddFrame later swaps this object's content into its caller's frame.
  frame->SetWidth(0);
  frame->SetHeight(0);
  frame->SetRenderTimeMs(0);
  frame->SetLength(0);
  frame->SetPlatformBuffer(nullptr);
  pool_.push_front(std::move(frame));
}

void VideoFrameBuffer::ReleaseAllFrames() {
  queue_.clear();
  pool_.clear();
}

}  // namespace webrtc
