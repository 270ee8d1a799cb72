// Render timing in virtual time (the render frame buffer's choices, offsets,
// window and latency minimum), the receive histograms against a fake
// statistics sink and clock, and the render thread delivering and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "render/incoming_video_stream_buf.h"
#include "render/video_frame_buffer.h"
#include "render/video_hist.h"

namespace webrtc {
namespace {

void Fill(VideoFrame& f, uint32_t timestamp, uint32_t render_ms) {
  f.VerifyAndAllocate(CalcBufferSize(kVideoI420, 16, 16));
  f.SetWidth(16);
  f.SetHeight(16);
  f.SetLength(CalcBufferSize(kVideoI420, 16, 16));
  f.SetTimeStamp(timestamp);
  f.SetRenderTimeMs(render_ms);
}

void Add(VideoFrameBuffer& b, uint32_t timestamp, uint32_t render_ms) {
  VideoFrame f;
  Fill(f, timestamp, render_ms);
  ASSERT_GT(b.AddFrame(&f), 0);
}

TEST(RunningMinTest, MinimumOfTheLastSamples) {
  VideoFrameBuffer::RunningMin m(3, 30);
  const int samples[] = {40, 10, 50, 60, 70, 80, 20};
  const int minima[] = {30, 10, 10, 10, 50, 60, 20};  // the start value stands in until 3 are written
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(m.AddData(samples[i]), minima[i]) << i;
  VideoFrameBuffer::RunningMin ten(10, 2147483647);
  EXPECT_EQ(ten.GetMin(), 2147483647);
}

TEST(VideoFrameBufferTest, WithoutOffsetOnlyTheNewestQueuedFrameIsShown) {
  VideoFrameBuffer b;
  for (uint32_t i = 0; i < 3; ++i) Add(b, 3000 * i, 100);
  uint32_t wake = 0;
  auto frame = b.GetRenderFrame(&wake, 100, 1000);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->TimeStamp(), 6000u);
  EXPECT_EQ(wake, 1033u);
  EXPECT_EQ(b.Pooled(), 2u);
  b.ReleaseRenderFrame(std::move(frame));
  EXPECT_EQ(b.Pooled(), 3u);
  EXPECT_EQ(b.Queued(), 0u);
}

TEST(VideoFrameBufferTest, OffsetsWindowAndWakeTimes) {
  VideoFrameBuffer b;
  b.UpdateRenderDelay(1000);
  EXPECT_EQ(b.RenderOffset(), 1000);
  b.UpdateRenderDelay(1040);  // moves by 40: ignored
  EXPECT_EQ(b.RenderOffset(), 1000);
  b.UpdateRenderDelay(1060);  // by 60: taken
  EXPECT_EQ(b.RenderOffset(), 1060);
  b.UpdateRenderDelay(1000);
  // Due at 1000 + ts/90. At now 2000: ts 0 due 1000 (1000 ms late: kept),
  // ts 90*995 due 1995, ts 90*1005 due 2005 (within 10 ms), ts 90*1100 due
  // 2100 (later), ts 90*6000 due 7000 (more than 3 s ahead, dropped when it
  // reaches the head).
  Add(b, 90 * 995, 0);
  Add(b, 90 * 1005, 0);
  Add(b, 90 * 1100, 0);
  Add(b, 90 * 6000, 0);
  uint32_t wake = 0;
  auto frame = b.GetRenderFrame(&wake, 100, 2000);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->TimeStamp(), 90u * 1005);
  EXPECT_EQ(wake, 2102u);  // the next frame's due time + 2
  EXPECT_EQ(b.Queued(), 2u);
  b.ReleaseRenderFrame(std::move(frame));
  frame = b.GetRenderFrame(&wake, 100, 2101);
  ASSERT_TRUE(frame);
  EXPECT_EQ(b.Queued(), 0u);  // the far frame went unseen
  // More than 1000 ms late: dropped.
  Add(b, 90 * 500, 0);
  EXPECT_FALSE(b.GetRenderFrame(&wake, 100, 2600));
  EXPECT_EQ(b.Queued(), 0u);
}

TEST(VideoFrameBufferTest, LatencyMinimumPerSecondBecomesTheDecoderDelay) {
  VideoFrameBuffer b;
  uint32_t wake;
  EXPECT_EQ(b.UpdateRenderDelay(0), 0);
  // Frames received at now - 40 and now - 25 within the first period.
  Add(b, 0, 960);
  b.GetRenderFrame(&wake, 100, 1000);  // the first period starts here
  Add(b, 3000, 1975);
  b.GetRenderFrame(&wake, 100, 2000);
  Add(b, 6000, 2950);
  b.GetRenderFrame(&wake, 100, 3000);
  EXPECT_EQ(b.UpdateRenderDelay(0), 25);
}

TEST(VideoFrameBufferTest, At301QueuedFramesWithoutPoolTheFrameIsLost) {
  VideoFrameBuffer b;
  for (int i = 0; i < 301; ++i) {
    VideoFrame f;
  Fill(f, i, 0);
    ASSERT_EQ(b.AddFrame(&f), i + 1);
  }
  VideoFrame f;
  Fill(f, 999, 0);
  EXPECT_EQ(b.AddFrame(&f), -1);
  EXPECT_EQ(f.TimeStamp(), 999u);  // not taken
}

struct FakeSink : HistogramSink {
  struct Call {
    std::string label;
    std::vector<uint32_t> keys, counts;
    HistogramInfo info;
  };
  void StoreHistogramInt(int, const std::string& label, const std::vector<uint32_t>& keys,
                         const std::vector<uint32_t>& counts, const HistogramInfo& info) override {
    calls.push_back({label, keys, counts, info});
  }
  std::vector<Call> calls;
};

TEST(VideoHistTest, BucketsAndBounds) {
  const struct {
    uint32_t ms;
    int bucket;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {24, 1}, {25, 2}, {33, 2}, {999, 50}, {1000, 51}, {60000, 51}};
  for (const auto& c : cases) EXPECT_EQ(VideoHist::Bucket(c.ms), c.bucket) << c.ms;
  EXPECT_EQ(VideoHist::Bound(0), 5u);
  EXPECT_EQ(VideoHist::Bound(1), 25u);
  EXPECT_EQ(VideoHist::Bound(50), 1000u);
  EXPECT_EQ(VideoHist::Bound(51), 9999u);
}

TEST(VideoHistTest, IntervalsSizesPauseAndUpload) {
  FakeSink sink;
  uint32_t now = 1000;
  VideoHist hist("peer", 0, 7, "v.Rx.FrameDelta", "v.Rx.FrameSize", &sink, [&] { return now; });
  hist.HistNewData(640, 480);  // not collecting: ignored
  hist.HistUploadStat(false);
  EXPECT_TRUE(sink.calls.empty());  // no interval: nothing sent
  hist.HistResume();
  for (uint32_t d : {0u, 30u, 40u}) {
    now += d;
    hist.HistNewData(640, 480);
  }
  hist.HistPause();
  now += 500;
  hist.HistResume();
  now += 10;
  hist.HistNewData(320, 240);  // no interval across the pause
  now += 4;
  hist.HistNewData(320, 240);
  hist.HistUploadStat(true);
  ASSERT_EQ(sink.calls.size(), 2u);
  const auto& delta = sink.calls[0];
  EXPECT_EQ(delta.label, "v.Rx.FrameDelta");
  ASSERT_EQ(delta.counts.size(), 52u);
  EXPECT_EQ(delta.counts[0], 1u);  // 4
  EXPECT_EQ(delta.counts[2], 2u);  // 30 and 40
  EXPECT_FLOAT_EQ(delta.info.mean, 74.0f / 3);
  const float m = 74.0f / 3;
  EXPECT_NEAR(delta.info.spread, std::sqrt(16 + 900 + 1600 - 2 * 74 * m + 3 * m * m) / 3, 1e-3);
  EXPECT_TRUE(delta.info.hasMean && delta.info.hasSpread && delta.info.hasStart && delta.info.hasEnd);
  EXPECT_FALSE(delta.info.hasValue1 || delta.info.hasValue2);
  EXPECT_EQ(delta.info.startMs, 1000u);
  EXPECT_EQ(delta.info.endMs, now);
  const auto& size = sink.calls[1];
  EXPECT_EQ(size.label, "v.Rx.FrameSize");
  EXPECT_EQ(size.keys, (std::vector<uint32_t>{(320u << 16) | 240, (640u << 16) | 480}));
  EXPECT_EQ(size.counts, (std::vector<uint32_t>{2, 3}));
  // Reset: the next upload has nothing to send.
  hist.HistUploadStat(true);
  EXPECT_EQ(sink.calls.size(), 2u);
}

struct Callback : IncomingVideoStreamBufCallback {
  void onTimeToRenderVideoFrame(VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(m);
    shown.push_back(frame.TimeStamp());
    cv.notify_all();
  }
  void GetAudioVideoJitter(int&) override {}
  void SetVideoDecoderDelay(int ms) override { delay = ms; }
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> shown;
  std::atomic<int> delay{-1};
};

TEST(IncomingVideoStreamBufTest, RenderThreadDeliversAndStops) {
  Callback callback;
  IncomingVideoStreamBuf buf(callback);
  VideoFrame early;
  Fill(early, 1, 0);
  EXPECT_EQ(buf.RenderToInternalBuffer(early), -1);  // stopped: ignored
  ASSERT_EQ(buf.StartVideoStream(), 0);
  VideoFrame f;
  Fill(f, 3000, 0);
  EXPECT_EQ(buf.RenderToInternalBuffer(f), 0);
  {
    std::unique_lock<std::mutex> lock(callback.m);
    ASSERT_TRUE(callback.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !callback.shown.empty(); }));
  }
  EXPECT_EQ(callback.shown, std::vector<uint32_t>{3000});
  EXPECT_GE(callback.delay, 0);
  EXPECT_EQ(buf.StopVideoStream(), 0);
  VideoFrame late;
  Fill(late, 6000, 0);
  EXPECT_EQ(buf.RenderToInternalBuffer(late), -1);
  ASSERT_EQ(buf.StartVideoStream(), 0);  // and again
}

}  // namespace
}  // namespace webrtc
