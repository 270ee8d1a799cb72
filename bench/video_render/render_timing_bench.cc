// How punctually the render thread releases frames: 30 frames per second
// arrive as from a decoder, each due 60 ms after its arrival (the render
// offset a channel would give), and the delivery time is held against the
// due time. Prints the error's median, 99th percentile and worst case beside
// the 10 ms window the render buffer allows; also frames shown and lost.
//
// usage: video_render_bench [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/timeutils.h"
#include "render/incoming_video_stream_buf.h"

namespace {

constexpr int kOffsetMs = 60;

class Probe : public webrtc::IncomingVideoStreamBufCallback {
 public:
  explicit Probe(int offset) : offset_(offset) {}
  void onTimeToRenderVideoFrame(webrtc::VideoFrame& frame) override {
    const int due = offset_ + static_cast<int>(frame.TimeStamp() / 90);
    std::lock_guard<std::mutex> lock(m_);
    errors_.push_back(static_cast<int>(talk_base::Time()) - due);
  }
  void GetAudioVideoJitter(int& offset) override { offset = offset_; }
  void SetVideoDecoderDelay(int) override {}
  std::vector<int> Errors() {
    std::lock_guard<std::mutex> lock(m_);
    return errors_;
  }

 private:
  const int offset_;
  std::mutex m_;
  std::vector<int> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int frames = seconds * 30;
  // RTP timestamps count from the start; the offset maps them to the clock.
  const uint32_t start = talk_base::Time();
  Probe probe(static_cast<int>(start) + kOffsetMs);
  webrtc::IncomingVideoStreamBuf buf(probe);
  if (buf.StartVideoStream() != 0) return 1;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(33333LL * i));
    webrtc::VideoFrame f;
    f.VerifyAndAllocate(webrtc::CalcBufferSize(webrtc::kVideoI420, 64, 48));
    f.SetWidth(64);
    f.SetHeight(48);
    f.SetLength(webrtc::CalcBufferSize(webrtc::kVideoI420, 64, 48));
    const uint32_t now = talk_base::Time();
    f.SetRenderTimeMs(now);
    f.SetTimeStamp((now - start) * 90);  // as if sent at arrival: due = arrival + 60 ms
    buf.RenderToInternalBuffer(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  buf.StopVideoStream();
  std::vector<int> e = probe.Errors();
  if (e.empty()) return 1;
  std::sort(e.begin(), e.end());
  auto pct = [&](double p) { return e[std::min(e.size() - 1, static_cast<size_t>(p * (e.size() - 1) + 0.5))]; };
  std::printf("frames %d shown %zu\n", frames, e.size());
  std::printf("release - due (ms): p50 %d  p99 %d  worst %d  earliest %d  (allowed: within 10)\n", pct(0.5),
              pct(0.99), e.back(), e.front());
  return 0;
}
