// A 1280x720 camera frame through the capture buffer to the encoder sink at
// a 640x480 encoder area (640x360, bilinear, on "v.capturer"), beside
// libswscale scaling the same picture bilinearly to 640x360. The ratio of the
// two per-frame times is what to read: at 30 fps the capture thread shares
// its 33 ms with face analysis and the mask.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>
#include <vector>

#include "base/thread.h"
#include "input/vie_capture_buffer.h"
#include "system_wrappers/thread_factory.h"

namespace {

using namespace webrtc;

// The output halves both sides and so keeps 16:9. It is the target of the swscale run and also the
// exact size that Counter accepts.
constexpr uint32_t kW = 1280, kH = 720, kOutW = 640, kOutH = 360;

// The pattern is the same on every run. The shifted term changes it every 2048 bytes; i * 31 alone
// would repeat every 256, so byte 2048 is 1 where byte 0 is 0.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> pixels(CalcBufferSize(kVideoI420, kW, kH));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 31) ^ (i >> 11));
  return pixels;
}

// A frame of another size is not counted, so wrong scaling shows up as a missing frame in the
// check after the loop.
class Counter : public ViEFrameCallback {
 public:
  void DeliverVideoFrameI420(VideoFrame& frame) override {
    if (frame.Width() == kOutW && frame.Height() == kOutH) ++frames;
  }
  int frames = 0;
};

void BM_CaptureBufferEncoderCopy(benchmark::State& state) {
  std::unique_ptr<talk_base::Thread> thread(CreateLibjingleThread("v.capturer"));
  thread->Start();
  Counter encoder;
  ViECaptureBufferPtr buffer(new ViECaptureBuffer(*thread, nullptr, 100));
  buffer->SetEncoderSink(&encoder);
  buffer->SetMaxAreas(640 * 480, 0);
  const std::vector<uint8_t> pixels = Picture();
  VideoFrame frame(kVideoI420);
  for (auto _ : state) {
    // Refilling the frame copies 1382400 bytes, which must not count. It also gives each push the
    // same picture, whatever the previous push did to the frame.
    state.PauseTiming();
    frame.SetVideoData(static_cast<uint32_t>(pixels.size()), pixels.data());
    frame.SetWidth(kW);
    frame.SetHeight(kH);
    frame.SetType(kVideoI420);
    state.ResumeTiming();
    buffer->PushCameraFrame(frame, false);
    // The flush sits inside the timed part, so its time counts along with the push.
    buffer->flushMessageQueue();
  }
  buffer->flushMessageQueue();
  // The sink is detached while encoder still exists, and the buffer is released before the thread
  // it was given stops.
  buffer->SetEncoderSink(nullptr);
  buffer.reset();
  thread->Stop();
  if (encoder.frames < static_cast<int>(state.iterations())) state.SkipWithError("frames were not delivered");
}
// Real time is needed because CPU time would by default cover only the benchmark's own thread, not
// work done on "v.capturer".
BENCHMARK(BM_CaptureBufferEncoderCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SwscaleBilinear(benchmark::State& state) {
  const std::vector<uint8_t> pixels = Picture();
  std::vector<uint8_t> out(CalcBufferSize(kVideoI420, kOutW, kOutH));
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kOutW, kOutH, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
  // The planes lie back to back: Y takes 921600 bytes, U starts there, and V starts at 5/4 of
  // that, 1152000.
  const uint8_t* src[3] = {pixels.data(), pixels.data() + kW * kH, pixels.data() + kW * kH * 5 / 4};
  const int srcStride[3] = {static_cast<int>(kW), static_cast<int>(kW / 2), static_cast<int>(kW / 2)};
  uint8_t* dst[3] = {out.data(), out.data() + kOutW * kOutH, out.data() + kOutW * kOutH * 5 / 4};
  const int dstStride[3] = {static_cast<int>(kOutW), static_cast<int>(kOutW / 2), static_cast<int>(kOutW / 2)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, kH, dst, dstStride));
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleBilinear)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<benchmark::BenchmarkReporter::Run> runs;
  // Still prints the usual table, but also copies the runs into main's vector so the ratio can be
  // worked out afterwards.
  class Collect : public benchmark::ConsoleReporter {
   public:
    explicit Collect(std::vector<Run>& runs) : runs_(runs) {}
    void ReportRuns(const std::vector<Run>& report) override {
      ConsoleReporter::ReportRuns(report);
      runs_.insert(runs_.end(), report.begin(), report.end());
    }

   private:
    std::vector<Run>& runs_;
  } reporter(runs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = 0, anchor = 0;
  for (const auto& r : runs) {
    // The last matching run wins. Both benchmarks must keep the same time unit, since the adjusted
    // times are divided directly.
    if (r.benchmark_name().find("CaptureBuffer") != std::string::npos) ours = r.GetAdjustedRealTime();
    if (r.benchmark_name().find("Swscale") != std::string::npos) anchor = r.GetAdjustedRealTime();
  }
  // If a filter leaves out either benchmark its time stays 0, and no ratio is printed.
  if (ours > 0 && anchor > 0) std::printf("ratio capture buffer / libswscale: %.2fx (goal <= 1.0x)\n", ours / anchor);
  benchmark::Shutdown();
  return 0;
}
