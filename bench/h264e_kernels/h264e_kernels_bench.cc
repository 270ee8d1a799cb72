// Cost of each encoder kernel per block, the SSE2 path against the portable
// path (the anchor) in the same run. After the table a summary line per
// kernel gives portable time / SSE2 time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "h264e/h264e_kernels.h"

namespace {

// Times encoder kernels on fixed pseudo-random data, running each benchmark once per kernel set.
// The benchmark argument reaches K, which picks the function table, while Data supplies the source
// plane, prediction, coefficients and quantiser state. Buffers are built before the timed loop, so
// the loops hold only kernel calls and the table lookup. Results are kept alive with DoNotOptimize
// or ClobberMemory, without which the compiler could drop work whose output is never read. The
// BOTH lines register the functions, and main runs them through a reporter derived from the
// console one.
constexpr int S = H264E_WORK_STRIDE;

struct Data {
  Data() {
    // A fixed seed gives every kernel set the same bytes, so their times can be compared.
    std::mt19937 rng(1);
    for (auto& v : plane) v = rng() & 255;
    // The XOR touches only the low three bits, so a byte moves by at most 7: 200 ^ 5 is 205. The
    // bytes come in one run from offset 4096, not from the block at Src, so the residual against
    // Src is still noise.
    for (int i = 0; i < 16 * S; i++) pred[i] = plane[64 * 64 + i] ^ (rng() & 7);
    h264e_quant_init(&q, 28, 1);
  }
  // This initializer runs before the constructor body, so the plane already has its size when the
  // body fills it.
  std::vector<uint8_t> plane = std::vector<uint8_t>(128 * 128);
  // Aligned SSE loads and stores fault on an address that is not a multiple of 16, hence the
  // alignas on the block buffers.
  alignas(16) uint8_t pred[16 * S];
  alignas(16) uint8_t out[16 * S];
  h264e_coef_t blk[16];
  int16_t dc[16], lev[16];
  h264e_quant_t q;
};

const h264e_kernels_t& K(const benchmark::State& s) {
  // Without AVX2 the pointer is null and argument 2 falls through to the line below, where any
  // nonzero value selects SSE2.
  if (s.range(0) == 2 && h264e_kernels_avx2()) return *h264e_kernels_avx2();
  return *(s.range(0) ? h264e_kernels_sse2() : h264e_kernels_portable());
}
// Row 32, column 32 of the 128-wide plane. The margin matters to the interpolation kernels:
// H.264's six-tap luma filter reads two samples before the block and three after it.
const uint8_t* Src(Data& d) { return d.plane.data() + 32 * 128 + 32; }

void BM_TransformInter16x16(benchmark::State& s) {
  Data d;
  for (auto _ : s) benchmark::DoNotOptimize(K(s).transform_sub_quant_dequant(Src(d), 128, d.pred, H264E_TQ_INTER, d.blk, d.dc, &d.q));
}
// A well-predicted macroblock (residual of -1..1): most blocks come out zero,
// as at the encoder's usual rates.
void BM_TransformInter16x16Quiet(benchmark::State& s) {
  Data d;
  std::mt19937 rng(2);
  // i / S is the row and i % S the column, mapping the prediction's stride to the plane's 128. The
  // cast to int lets 0 - 1 become -1 and clamp to 0; likewise 255 + 1 clamps to 255.
  for (int i = 0; i < 16 * S; i++) d.pred[i] = (uint8_t)std::min(255, std::max(0, Src(d)[(i / S) * 128 + i % S] + (int)(rng() % 3) - 1));
  for (auto _ : s) benchmark::DoNotOptimize(K(s).transform_sub_quant_dequant(Src(d), 128, d.pred, H264E_TQ_INTER, d.blk, d.dc, &d.q));
}
void BM_TransformIntra16x16WithDc(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    // Both calls use the same d.blk and d.dc, so the time reported is for the pair, transform
    // first.
    K(s).transform_sub_quant_dequant(Src(d), 128, d.pred, H264E_TQ_INTRA16, d.blk, d.dc, &d.q);
    benchmark::DoNotOptimize(K(s).quant_luma_dc(d.dc, d.lev, d.blk, &d.q));
  }
}
void BM_TransformChroma8x8WithDc(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    K(s).transform_sub_quant_dequant(Src(d), 128, d.pred, H264E_TQ_CHROMA, d.blk, d.dc, &d.q);
    benchmark::DoNotOptimize(K(s).quant_chroma_dc(d.dc, d.lev, d.blk, &d.q));
  }
}
void BM_Reconstruct16x16(benchmark::State& s) {
  Data d;
  // Done once outside the loop, so that transform_add has coefficients to work on and only the
  // reconstruction is timed.
  K(s).transform_sub_quant_dequant(Src(d), 128, d.pred, H264E_TQ_INTER, d.blk, d.dc, &d.q);
  for (auto _ : s) {
    K(s).transform_add(d.out, 16, d.pred, d.blk, 4, 0xFFFF);
    benchmark::ClobberMemory();
  }
}
void BM_Intra16x16Dc(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    K(s).intra_predict_16x16(d.out, Src(d), Src(d) + 16, 3, H264E_PRED_DC);
    benchmark::ClobberMemory();
  }
}
void BM_IntraChromaDc(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    K(s).intra_predict_chroma(d.out, Src(d), Src(d) + 16, 3, H264E_PRED_DC);
    benchmark::ClobberMemory();
  }
}
void BM_Intra4x4Choice(benchmark::State& s) {
  Data d;
  for (auto _ : s) benchmark::DoNotOptimize(K(s).intra_choose_4x4(Src(d), 128, d.out, Src(d) + 300, 15, 2, 30));
}
void BM_LumaQpelCentre16x16(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    // Offset 2, 2 in quarter samples is the half-sample point in both directions, which needs
    // filtering both across and down.
    K(s).qpel_interpolate_luma(Src(d), 128, d.out, 16, 16, 2, 2);
    benchmark::ClobberMemory();
  }
}
void BM_LumaQpelQuarter16x16(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    // At a diagonal quarter position such as 1, 3, H.264 averages two half-sample values, one
    // filtered across and one down.
    K(s).qpel_interpolate_luma(Src(d), 128, d.out, 16, 16, 1, 3);
    benchmark::ClobberMemory();
  }
}
void BM_ChromaEighthPel8x8(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    // With offsets 3 and 5 in eighths the four neighbours weigh 15, 9, 25 and 15, together 64.
    // None is zero, so the full bilinear case is timed.
    K(s).qpel_interpolate_chroma(Src(d), 128, d.out, 8, 8, 3, 5);
    benchmark::ClobberMemory();
  }
}
void BM_Average16x16(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    K(s).qpel_average_wh_align(d.pred, d.pred + 1, d.out, 16, 16);
    benchmark::ClobberMemory();
  }
}
void BM_Sad16x16Quarters(benchmark::State& s) {
  Data d;
  int q[4];
  // The extra 1 puts the source at an odd address, as a motion vector may, so the kernel cannot
  // rely on aligned loads.
  for (auto _ : s) benchmark::DoNotOptimize(K(s).sad_mb_unlaign_8x8(Src(d) + 1, 128, d.pred, q));
}
void BM_SadOfAverage16x16(benchmark::State& s) {
  Data d;
  int q[4];
  for (auto _ : s) benchmark::DoNotOptimize(K(s).sad_average_16x16(Src(d) + 1, 128, d.pred, d.out, q));
}
void BM_HalfPlanesBJ16x16(benchmark::State& s) {
  Data d;
  alignas(16) uint8_t b[16 * S];
  for (auto _ : s) {
    K(s).half_bj_16x16(Src(d), 128, 1, b, d.out);
    benchmark::ClobberMemory();
  }
}
void BM_Sad8x8(benchmark::State& s) {
  Data d;
  for (auto _ : s) benchmark::DoNotOptimize(K(s).sad_mb_unlaign_wh(Src(d) + 1, 128, d.pred, 8, 8));
}
void BM_Copy16x16(benchmark::State& s) {
  Data d;
  for (auto _ : s) {
    K(s).copy_16x16(d.out, 16, Src(d) + 3, 128);
    benchmark::ClobberMemory();
  }
}
// Per 640x480 luma plane, as after every stored reference.
void BM_BordersVga(benchmark::State& s) {
  std::vector<uint8_t> buf((640 + 32) * (480 + 32), 7);
  for (auto _ : s) {
    // The picture starts 16 rows down and 16 columns in, at 16 * 672 + 16 = 10768, which leaves 16
    // samples on every side for the border.
    K(s).copy_borders(buf.data() + 16 * 672 + 16, 640, 480, 672, 16);
    benchmark::ClobberMemory();
  }
}
void BM_DenoiseVga(benchmark::State& s) {
  std::vector<uint8_t> src(640 * 480), hist(640 * 480), scratch(1280);
  std::mt19937 rng(2);
  // The comma makes src[i] get its value before hist[i] is derived from it. The two differ by at
  // most 3, like a nearly still scene.
  for (size_t i = 0; i < src.size(); i++) src[i] = rng() & 255, hist[i] = src[i] ^ (rng() & 3);
  for (auto _ : s) {
    K(s).denoise_run(src.data(), 640, hist.data(), 640, 640, 480, scratch.data());
    benchmark::ClobberMemory();
  }
}

// One 16-sample luma edge (bS 2 everywhere), across rows and across columns.
void BM_DeblockLumaEdges(benchmark::State& s) {
  Data d;
  std::vector<uint8_t> plane(64 * 64);
  std::mt19937 rng(3);
  // Values of 100 to 105 keep steps across the edge at 5 or less. H.264 deblocking leaves large
  // steps alone, so full-range noise would mostly time the skip.
  for (auto& v : plane) v = static_cast<uint8_t>(100 + rng() % 6);
  const uint8_t bs[4] = {2, 2, 2, 2};
  for (auto _ : s) {
    // Starting at row 16, column 16 leaves samples on both sides of the edge, which the filter
    // needs.
    K(s).deblock_luma(plane.data() + 16 * 64 + 16, 64, 1, bs, 30);
    K(s).deblock_luma(plane.data() + 16 * 64 + 16, 64, 0, bs, 30);
    benchmark::ClobberMemory();
  }
}
void BM_DeblockChromaEdges(benchmark::State& s) {
  std::vector<uint8_t> plane(64 * 64);
  std::mt19937 rng(4);
  for (auto& v : plane) v = static_cast<uint8_t>(100 + rng() % 6);
  // Strength 4 takes H.264's strong filter and 1 the clipped one, so a single edge exercises both.
  const uint8_t bs[4] = {4, 4, 1, 1};
  for (auto _ : s) {
    K(s).deblock_chroma(plane.data() + 16 * 64 + 16, 64, 1, bs, 30);
    K(s).deblock_chroma(plane.data() + 16 * 64 + 16, 64, 0, bs, 30);
    benchmark::ClobberMemory();
  }
}

// set 0: portable, 1: SSE2, 2: AVX2 (the SSE2 set again where the CPU has none)
#define BOTH(f) BENCHMARK(f)->Arg(0)->Arg(1)->Arg(2)->ArgName("set")
// A new kernel benchmark needs its own line here; the macro also supplies the argument that K
// reads with range(0).
BOTH(BM_TransformInter16x16);
BOTH(BM_TransformInter16x16Quiet);
BOTH(BM_TransformIntra16x16WithDc);
BOTH(BM_TransformChroma8x8WithDc);
BOTH(BM_Reconstruct16x16);
BOTH(BM_Intra16x16Dc);
BOTH(BM_IntraChromaDc);
BOTH(BM_Intra4x4Choice);
BOTH(BM_LumaQpelCentre16x16);
BOTH(BM_LumaQpelQuarter16x16);
BOTH(BM_ChromaEighthPel8x8);
BOTH(BM_Average16x16);
BOTH(BM_Sad16x16Quarters);
BOTH(BM_SadOfAverage16x16);
BOTH(BM_HalfPlanesBJ16x16);
BOTH(BM_Sad8x8);
BOTH(BM_Copy16x16);
BOTH(BM_BordersVga);
BOTH(BM_DenoiseVga);
BOTH(BM_DeblockLumaEdges);
BOTH(BM_DeblockChromaEdges);

// Keeps each run's time to print portable / SSE2 per kernel at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base call keeps the usual results table, since this reporter takes the place of the
    // library's default.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      size_t slash = name.rfind("/sse2:");
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)][name.back() == '1'] = r.GetAdjustedCPUTime();
    }
  }
  void Summary() {
    std::printf("\n%-32s %12s %12s %8s\n", "kernel (per call)", "portable ns", "sse2 ns", "speed-up");
    for (auto& [name, t] : times_)
      if (t[1] > 0) std::printf("%-32s %12.1f %12.1f %7.2fx\n", name.c_str(), t[0], t[1], t[0] / t[1]);
  }

 private:
  std::map<std::string, double[2]> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv and has to come before the run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
