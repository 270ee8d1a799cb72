// The capture path turns, crops, scales and converts every camera frame on
// one thread; at 30 fps all of it shares a 33 ms budget with face analysis
// and the mask. Each benchmark has a twin that calls libyuv directly, which
// is the floor the wrapper is measured against.
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <vector>

#include "frame/frame_conversions.h"
#include "frame/video_frame.h"

namespace {

using namespace webrtc;

void MakeI420(VideoFrame& f, uint32_t w, uint32_t h) {
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  std::vector<uint8_t> pixels(size);
  for (uint32_t i = 0; i < size; ++i) pixels[i] = static_cast<uint8_t>(i * 31);
  f.SetVideoData(size, pixels.data());
  f.SetType(kVideoI420);
  f.SetWidth(w);
  f.SetHeight(h);
}

// 1280x720 camera frame to the 640x480 encoder area, cropping to keep 4:3.
void BM_ScaleCropCenter(benchmark::State& state) {
  VideoFrame src, dst;
  MakeI420(src, 1280, 720);
  dst.VerifyAndAllocate(CalcBufferSize(kVideoI420, 640, 480));
  dst.SetWidth(640);
  dst.SetHeight(480);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScaleI420(src, dst, kScaleBilinear, kScaleCropCenter));
  }
}
BENCHMARK(BM_ScaleCropCenter);

void BM_LibyuvScaleSameCrop(benchmark::State& state) {
  VideoFrame src, dst;
  MakeI420(src, 1280, 720);
  dst.VerifyAndAllocate(CalcBufferSize(kVideoI420, 640, 480));
  // The centred 960x720 region.
  const uint8_t* y = src.Buffer() + 160;
  const uint8_t* u = src.Buffer() + 1280 * 720 + 80;
  const uint8_t* v = u + 640 * 360;
  uint8_t* dy = dst.Buffer();
  uint8_t* du = dy + 640 * 480;
  uint8_t* dv = du + 320 * 240;
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::I420Scale(y, 1280, u, 640, v, 640, 960, 720, dy, 640, du,
                                               320, dv, 320, 640, 480, libyuv::kFilterBilinear));
  }
}
BENCHMARK(BM_LibyuvScaleSameCrop);

// Upright copy of a front-camera frame (mirror) and of a turned one.
void BM_RotateAndCrop(benchmark::State& state) {
  VideoFrame src, dst;
  MakeI420(src, 1280, 720);
  src.SetLocation(state.range(0) ? kVideoCaptureLocationFront : kVideoCaptureLocationOther);
  src.SetRotation(static_cast<uint16_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(RotateAndCropI420(src, dst));
}
BENCHMARK(BM_RotateAndCrop)->Args({1, 0})->Args({0, 90});

void BM_ConvertToI420(benchmark::State& state) {
  const VideoType type = static_cast<VideoType>(state.range(0));
  const uint32_t w = 1280, h = 720;
  std::vector<uint8_t> in(w * h * 4, 77);
  std::vector<uint8_t> out(CalcBufferSize(kVideoI420, w, h));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ConvertToI420(type, in.data(), w, h, out.data(), 0, 0, nullptr, 0, false));
  }
}
BENCHMARK(BM_ConvertToI420)->Arg(kVideoYUY2)->Arg(kVideoNV12)->Arg(kVideoARGB32);

void BM_LibyuvYUY2ToI420(benchmark::State& state) {
  const int w = 1280, h = 720;
  std::vector<uint8_t> in(w * h * 2, 77);
  std::vector<uint8_t> out(CalcBufferSize(kVideoI420, w, h));
  uint8_t* u = out.data() + w * h;
  uint8_t* v = u + w * h / 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        libyuv::YUY2ToI420(in.data(), 2 * w, out.data(), w, u, w / 2, v, w / 2, w, h));
  }
}
BENCHMARK(BM_LibyuvYUY2ToI420);

// Moving a frame between stages: a swap against the copy a sink makes.
void BM_SwapFrame(benchmark::State& state) {
  VideoFrame a, b;
  MakeI420(a, 1280, 720);
  for (auto _ : state) {
    a.SwapFrame(b);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SwapFrame);

void BM_CopyFrame(benchmark::State& state) {
  VideoFrame a, b;
  MakeI420(a, 1280, 720);
  for (auto _ : state) benchmark::DoNotOptimize(b.CopyFrame(a));
}
BENCHMARK(BM_CopyFrame);

}  // namespace

BENCHMARK_MAIN();
