// The frame path's hand-over points on their own: fan-out to the frame
// callbacks of a peer, the one-frame pending slot, and the render rate rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "window/render/drawing_thread.h"
#include "window/render/render_mgr.h"
#include "window/render/render_view.h"

namespace webrtc {
namespace {

void Number(VideoFrame& frame, uint32_t n) {
  frame.SetVideoData(4, reinterpret_cast<const uint8_t*>(&n));
}

uint32_t NumberOf(const VideoFrame& frame) {
  uint32_t n = 0;
  if (frame.Length() >= 4) std::memcpy(&n, frame.Buffer(), 4);
  return n;
}

// Keeps what it is given by swapping, as a channel render does.
class Keeper : public ViEFrameCallback {
 public:
  void DeliverVideoFrameI420(VideoFrame& frame) override {
    kept.SwapFrame(frame);
    buffers.push_back(kept.Buffer());
    ++calls;
  }
  VideoFrame kept;
  std::vector<const uint8_t*> buffers;
  int calls = 0;
};

TEST(FrameRouting, FanOutCopiesForAllButTheLast) {
  layout::RenderMgr routing;
  Keeper first, last;
  routing.RegisterRenderFrameCallback("a", &first);
  routing.RegisterRenderFrameCallback("a", &last);
  routing.RegisterRenderFrameCallback("a", &first);  // listed once only
  VideoFrame frame;
  Number(frame, 7);
  const uint8_t* original = frame.Buffer();
  routing.RenderVideoFrameI420("a", frame);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(last.calls, 1);
  EXPECT_EQ(NumberOf(first.kept), 7u);
  EXPECT_EQ(NumberOf(last.kept), 7u);
  EXPECT_NE(first.kept.Buffer(), original);  // a copy
  EXPECT_EQ(last.kept.Buffer(), original);   // the caller's own buffer

  // Another peer's frames do not reach them; removing the last callback of
  // a peer drops the peer, and a callback not listed changes nothing.
  routing.RenderVideoFrameI420("b", frame);
  routing.DeregisterRenderFrameCallback("a", &first);
  routing.DeregisterRenderFrameCallback("a", &first);
  routing.DeregisterRenderFrameCallback("zzz", &last);
  Number(frame, 8);
  routing.RenderVideoFrameI420("a", frame);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(NumberOf(last.kept), 8u);
  routing.DeregisterRenderFrameCallback("a", &last);
  routing.RenderVideoFrameI420("a", frame);
  EXPECT_EQ(last.calls, 2);
  // Registered again, the peer gets a fresh spare frame.
  routing.RegisterRenderFrameCallback("a", &first);
  routing.RegisterRenderFrameCallback("a", &last);
  Number(frame, 9);
  routing.RenderVideoFrameI420("a", frame);
  EXPECT_EQ(NumberOf(first.kept), 9u);
}

TEST(PendingSlot, OnlyTheNewestWaitsAndBuffersAreRecycled) {
  VideoDataSink slot;
  VideoFrame target;
  bool got = true;
  slot.GetFrameForDrawing(target, &got);
  EXPECT_FALSE(got);

  VideoFrame frame;
  std::vector<const uint8_t*> handedIn;
  for (uint32_t n = 1; n <= 3; ++n) {
    Number(frame, n);
    handedIn.push_back(frame.Buffer());
    EXPECT_EQ(slot.RenderFrame(frame), 0);
  }
  // The deliverer got back the buffer of the frame it displaced.
  EXPECT_EQ(frame.Buffer(), handedIn[1]);
  slot.GetFrameForDrawing(target, &got);
  EXPECT_TRUE(got);
  EXPECT_EQ(NumberOf(target), 3u);
  EXPECT_EQ(target.Buffer(), handedIn[2]);
  slot.GetFrameForDrawing(target, &got);
  EXPECT_FALSE(got);
  EXPECT_EQ(NumberOf(target), 3u);  // the last one stays for drawing again
}

TEST(DrawingThreadRate, OnlyOneToSixtyIsTakenAndSetsThePeriod) {
  DrawingThread thread;
  EXPECT_EQ(thread.MaxRenderFps(), 23u);
  for (unsigned refused : {0u, 61u, 1000u}) {
    thread.SetMaxRenderFps(refused);
    EXPECT_EQ(thread.MaxRenderFps(), 23u);
  }
  thread.SetMaxRenderFps(1);
  EXPECT_EQ(thread.MaxRenderFps(), 1u);
  thread.SetMaxRenderFps(60);
  EXPECT_EQ(thread.MaxRenderFps(), 60u);
  EXPECT_EQ(FramePeriodMs(23), 43u);
  EXPECT_EQ(FramePeriodMs(60), 16u);
  EXPECT_EQ(FramePeriodMs(0), 50u);
}

}  // namespace
}  // namespace webrtc
