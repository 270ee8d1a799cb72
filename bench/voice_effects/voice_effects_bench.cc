// One iteration of BM_Effect renders one second of speech-like noise in
// 10 ms blocks through the effect processor with one slot set (id 0 with
// pitch 2 is the pitch shifter alone); BM_Copy is the anchor: the same
// second copied block by block. BM_OurFft / BM_Fftw run one complex
// transform of the same size, so their ratio is the FFT's cost against
// FFTW's (planned with FFTW_MEASURE).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "effects/audio_effect.h"
#include "effects/fx_fft.h"

namespace {

std::vector<int16_t> Second(int rate) {
  std::mt19937 rng(1);
  std::normal_distribution<double> g(0, 3000);
  std::vector<int16_t> v(rate);
  double lp = 0;
  for (auto& s : v) { lp = 0.7 * lp + 0.3 * g(rng); s = static_cast<int16_t>(lp); }
  return v;
}

void BM_Effect(benchmark::State& state) {
  int rate = static_cast<int>(state.range(0)), id = static_cast<int>(state.range(1));
  auto fx = webrtc::AudioEffectInstWrap::Create();
  fx->SetEffect(0, id);
  if (id == 0) fx->SetPitch(2.0f);
  auto src = Second(rate);
  std::vector<int16_t> pcm(src.size());
  int block = rate / 100;
  for (auto _ : state) {
    pcm = src;
    for (int i = 0; i + block <= rate; i += block) fx->run(pcm.data() + i, block, rate);
    benchmark::DoNotOptimize(pcm.data());
  }
}
BENCHMARK(BM_Effect)->ArgsProduct({{16000, 48000}, benchmark::CreateDenseRange(0, 16, 1)})->Unit(benchmark::kMicrosecond);

void BM_Copy(benchmark::State& state) {
  int rate = static_cast<int>(state.range(0));
  auto src = Second(rate);
  std::vector<int16_t> pcm(src.size());
  for (auto _ : state) {
    pcm = src;
    benchmark::DoNotOptimize(pcm.data());
  }
}
BENCHMARK(BM_Copy)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);

void BM_OurFft(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<float> d(2 * n);
  for (int i = 0; i < 2 * n; ++i) d[i] = static_cast<float>(i % 7) - 3.f;
  float* tw = FFT_radix4_alloc_twid(n);
  for (auto _ : state) {
    FFT_radix4(d.data(), n, 1, tw);
    benchmark::DoNotOptimize(d.data());
  }
  std::free(tw);
}
BENCHMARK(BM_OurFft)->Arg(512)->Arg(1024)->Arg(4096);

void BM_Fftw(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  fftwf_plan p = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  for (int i = 0; i < n; ++i) { in[i][0] = static_cast<float>(i % 7) - 3.f; in[i][1] = 0; }
  for (auto _ : state) {
    fftwf_execute(p);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(p);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_Fftw)->Arg(512)->Arg(1024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
