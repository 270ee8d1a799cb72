// The visual effect's picture as every paint makes it: a context whose discs
// live 10 s (500 entries) started every 10000 / discs ms, at a time when
// that many are alive.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "window/render/visual_effect_render.h"

namespace {

std::unique_ptr<voip::VisualEffectContext> Discs(uint32_t size, uint32_t discs) {
  auto c = std::make_unique<voip::VisualEffectContext>();
  std::memset(c.get(), 0, sizeof(*c));
  c->period = 10000 / discs;
  c->imageWidth = c->imageHeight = c->drawnWidth = c->drawnHeight = size;
  c->samples = voip::kMaxEffectSamples;
  for (uint32_t i = 0; i < voip::kMaxEffectSamples; ++i) {
    // Growing and fading, as a ripple does.
    c->scales[i] = 0.05f + 0.95f * static_cast<float>(i) / voip::kMaxEffectSamples;
    c->colours[i] = ((255u - i / 2) << 24) | 0x30A0F0u;
  }
  return c;
}

void BM_calculateAnimationFrame(benchmark::State& state) {
  const auto c = Discs(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  webrtc::VideoFrame frame;
  for (auto _ : state) {
    webrtc::VisualEffectRender::calculateAnimationFrame(*c, 20000, frame);
    benchmark::DoNotOptimize(frame.Buffer());
  }
}
BENCHMARK(BM_calculateAnimationFrame)
    ->ArgsProduct({{200, 400}, {1, 10, 25}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
