// The packed grid searches every split of the viewports into rows, so its
// time grows exponentially with their count. Each run also times the uniform
// grid on the same viewports (the anchor) and reports the packed grid's time
// as a multiple of it ("x_uniform") and as a share of one frame period at 23
// frames per second ("frame_share"; above 1 the layout pass alone misses a
// frame and the window stops being interactive).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "window/layout/viewport_grid.h"

namespace {

using webrtc::rectF;
using webrtc::Viewport;

constexpr double kFramePeriodSeconds = 0.043;

// mix 0: every camera at 16:9; 1: shapes of a real call (16:9, 4:3, a phone
// upright); 2: wide 3:1 strips, which make thin rows and the deepest search.
std::vector<Viewport> Viewports(int n, int mix) {
  static const float shapes[] = {16.0f / 9.0f, 4.0f / 3.0f, 9.0f / 16.0f};
  std::vector<Viewport> views(n);
  for (int k = 0; k < n; ++k) {
    views[k].SetViewportAspectRatio(mix == 2 ? 3.0f : mix ? shapes[k % 3] : shapes[0]);
    views[k].SetViewportIdx(k);
  }
  return views;
}

double SecondsPerCall(const std::function<void()>& call, int minCalls) {
  const auto start = std::chrono::steady_clock::now();
  int calls = 0;
  do {
    call();
    ++calls;
  } while (calls < minCalls || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_PackedGrid(benchmark::State& state) {
  std::vector<Viewport> storage = Viewports(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<Viewport*> views;
  for (Viewport& v : storage) views.push_back(&v);
  std::vector<rectF> out;
  for (auto _ : state) {
    webrtc::CreateGridAdvance(1280, 720, views, out);
    benchmark::DoNotOptimize(out.data());
  }
  const double packed = SecondsPerCall([&] { webrtc::CreateGridAdvance(1280, 720, views, out); }, 1);
  const double uniform =
      SecondsPerCall([&] { webrtc::CreateGrid(1280, 720, views, 0.0f, out, false, false, 4.0f, 4.0f); }, 100);
  state.counters["x_uniform"] = packed / uniform;
  state.counters["frame_share"] = packed / kFramePeriodSeconds;
}
BENCHMARK(BM_PackedGrid)->ArgsProduct({{4, 6, 8, 10, 12, 16, 20, 24, 30}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

void BM_UniformGrid(benchmark::State& state) {
  std::vector<Viewport> storage = Viewports(static_cast<int>(state.range(0)), 1);
  std::vector<Viewport*> views;
  for (Viewport& v : storage) views.push_back(&v);
  std::vector<rectF> out;
  for (auto _ : state) {
    webrtc::CreateGrid(1280, 720, views, 0.0f, out, false, false, 4.0f, 4.0f);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_UniformGrid)->Arg(4)->Arg(12)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
