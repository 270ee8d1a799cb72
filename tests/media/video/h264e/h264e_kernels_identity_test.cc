// The SSE2 kernels, and the AVX2 ones on CPUs that run them, give the
// portable kernels' results for every input: each
// kernel runs over random blocks of three kinds (uniform noise, extremes of
// 0 and 255, and small residuals around the zero-block thresholds) at every
// QP and every fraction. H264E_IDENTITY_ROUNDS scales the count for soaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "h264e/h264e_kernels.h"

namespace {

// Each test gives the same pseudo-random input to the portable set, C(), and to a vector set, V(),
// then requires equal return values and equal output bytes. V() reads the shared pointer g_vector:
// H264eKernelSets points it at SSE2 or AVX2 before a parameterised test and back to SSE2
// afterwards, so the plain TESTs compare against SSE2. Where kernels form a chain, each side is
// fed its own earlier output, and the intermediate results are compared first so that a mismatch
// shows at the stage that caused it.
constexpr int S = H264E_WORK_STRIDE;

// An unset, non-numeric, zero or negative variable gives a factor of 1; 10 turns a base of 300
// into 3000. The product is an int, so the largest base here, 1000000, allows factors up to 2147.
int Rounds(int base) {
  const char* e = std::getenv("H264E_IDENTITY_ROUNDS");
  int m = e ? std::atoi(e) : 1;
  return base * (m > 0 ? m : 1);
}

// The seed is a constant in each test, so a failing iteration number leads to the same data on the
// next run.
class Fill {
 public:
  explicit Fill(uint32_t seed) : rng_(seed) {}
  // kind 0: noise, 1: extremes, 2: close to ref (small residual)
  void Run(uint8_t* p, int n, int kind, const uint8_t* ref = nullptr) {
    for (int i = 0; i < n; i++) {
      uint32_t r = rng_();
      // Kind 2 without a ref falls back to noise.
      if (kind == 0 || (kind == 2 && !ref)) p[i] = r & 255;
      else if (kind == 1) p[i] = (r & 1) ? 255 : 0;
      else p[i] = (uint8_t)std::min(255, std::max(0, ref[i] + (int)(r % 9) - 4));
    }
  }
  uint32_t Next() { return rng_(); }

 private:
  std::mt19937 rng_;
};

const h264e_kernels_t& C() { return *h264e_kernels_portable(); }
const h264e_kernels_t* g_vector = h264e_kernels_sse2();
const h264e_kernels_t& V() { return *g_vector; }

// The kernels that have AVX2 forms run once per vector set (0: SSE2,
// 1: AVX2); the others are the SSE2 ones in both.
class H264eKernelSets : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    g_vector = GetParam() ? h264e_kernels_avx2() : h264e_kernels_sse2();
    if (g_vector) return;
    // V() dereferences this pointer, so the null from a missing AVX2 set must not stay in it.
    g_vector = h264e_kernels_sse2();
    // CI runs where AVX2 exists: a missing set there is a fault, not a skip.
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "no AVX2 kernel set on this CPU";
    GTEST_SKIP() << "this CPU has no AVX2";
  }
  void TearDown() override { g_vector = h264e_kernels_sse2(); }
};

// If the vector set handed out the portable functions, every comparison in these tests would pass
// without testing anything.
TEST(H264eKernelIdentity, TheSse2SetIsReallyDifferentCode) {
  EXPECT_NE(C().transform_sub_quant_dequant, V().transform_sub_quant_dequant);
  EXPECT_NE(C().qpel_interpolate_luma, V().qpel_interpolate_luma);
}

TEST_P(H264eKernelSets, TransformQuantAndReconstruction) {
  Fill f(1);
  alignas(16) uint8_t src[16 * 16], pred[16 * S], rc[16 * 16], rv[16 * 16];
  const int modes[] = {H264E_TQ_INTRA4x4, H264E_TQ_CHROMA, H264E_TQ_INTER, H264E_TQ_INTRA16};
  const int rounds = Rounds(30000);
  for (int it = 0; it < rounds; it++) {
    // QP runs through 10 to 51 and the kind changes after each full run. 126 iterations later both
    // repeat but the flag passed to h264e_quant_init is flipped (63 is odd), so 252 iterations
    // cover every combination.
    int qp = 10 + it % 42, kind = (it / 42) % 3;
    h264e_quant_t q;
    h264e_quant_init(&q, qp, (it >> 1) & 1);
    f.Run(pred, sizeof(pred), kind == 1 ? 1 : 0);
    uint8_t flat[16 * 16];
    // Fill pairs p[i] with ref[i], while pred has rows S apart and src rows 16 apart; flat holds
    // the prediction in the layout of src.
    for (int i = 0; i < 256; i++) flat[i] = pred[(i / 16) * S + i % 16];
    f.Run(src, 256, kind, flat);
    for (int mode : modes) {
      // Blocks per row and column: 1, 2 or 4, so 1, 4 or 16 coefficient blocks are in use.
      int side = mode == H264E_TQ_INTRA4x4 ? 1 : mode == H264E_TQ_CHROMA ? 2 : 4;
      h264e_coef_t bc[16], bv[16];
      int16_t dcc[16] = {}, dcv[16] = {};
      // Equal filler on both sides lets the structs be compared whole: bytes that neither kernel
      // writes still match, and a byte written by just one of them is likely to show.
      memset(bc, 0x5A, sizeof(bc));
      memset(bv, 0x5A, sizeof(bv));
      int mc = C().transform_sub_quant_dequant(src, 16, pred, mode, bc, dcc, &q);
      int mv = V().transform_sub_quant_dequant(src, 16, pred, mode, bv, dcv, &q);
      ASSERT_EQ(mc, mv) << "mode " << mode << " qp " << qp << " it " << it;
      ASSERT_EQ(0, memcmp(bc, bv, sizeof(h264e_coef_t) * side * side)) << "mode " << mode << " qp " << qp;
      if (mode == H264E_TQ_INTRA16) {
        ASSERT_EQ(0, memcmp(dcc, dcv, sizeof(dcc)));
        int16_t lc[16], lv[16];
        // The DC stage also works on the blocks that the transform filled, so they are compared
        // again before reconstruction uses them.
        ASSERT_EQ(C().quant_luma_dc(dcc, lc, bc, &q), V().quant_luma_dc(dcv, lv, bv, &q));
        ASSERT_EQ(0, memcmp(lc, lv, sizeof(lc)));
        ASSERT_EQ(0, memcmp(bc, bv, sizeof(bc)));
        mc = 0xFFFF;  // every block carries its DC
      } else if (mode == H264E_TQ_CHROMA) {
        ASSERT_EQ(0, memcmp(dcc, dcv, 4 * sizeof(int16_t)));
        int16_t lc[4], lv[4];
        ASSERT_EQ(C().quant_chroma_dc(dcc, lc, bc, &q), V().quant_chroma_dc(dcv, lv, bv, &q));
        ASSERT_EQ(0, memcmp(lc, lv, sizeof(lc)));
        mc = 0xF;
      }
      C().transform_add(rc, 16, pred, bc, side, mc);
      V().transform_add(rv, 16, pred, bv, side, mc);
      // rc and rv start uninitialised, so the comparison stops at the area in use, such as 8 rows
      // of 8 samples for chroma.
      for (int y = 0; y < 4 * side; y++)
        ASSERT_EQ(0, memcmp(rc + 16 * y, rv + 16 * y, 4 * side)) << "mode " << mode << " row " << y;
    }
  }
}

TEST_P(H264eKernelSets, InverseTransformOfArbitraryCoefficients) {
  // Coefficients anywhere in the 16-bit range, as a hostile stream could
  // make them: both paths work in 32 bits and clip alike.
  Fill f(2);
  alignas(16) uint8_t pred[16 * S], rc[16 * 16], rv[16 * 16];
  for (int it = 0; it < Rounds(20000); it++) {
    h264e_coef_t blk[16];
    // Odd iterations draw from -32768 to 32767, even ones from -1000 to 1000.
    for (auto& b : blk)
      for (auto& d : b.dq) d = (int16_t)(it & 1 ? (int)(f.Next() & 0xFFFF) - 32768 : (int)(f.Next() % 2001) - 1000);
    f.Run(pred, sizeof(pred), it % 2);
    int mask = f.Next() & 0xFFFF;
    // luma macroblocks, chroma planes and single intra blocks; the samples
    // around a smaller block stay as they were
    static const int kSides[] = {4, 2, 1};
    // The side changes every second iteration, so each size meets both coefficient ranges within
    // six iterations.
    const int side = kSides[(it >> 1) % 3];
    memset(rc, 0x5A, sizeof(rc));
    memset(rv, 0x5A, sizeof(rv));
    C().transform_add(rc, 16, pred, blk, side, mask);
    V().transform_add(rv, 16, pred, blk, side, mask);
    ASSERT_EQ(0, memcmp(rc, rv, sizeof(rc))) << it << " side " << side;
  }
}

TEST_P(H264eKernelSets, Interpolation) {
  Fill f(3);
  const int W = 48, H = 48;
  std::vector<uint8_t> ref(W * H);
  alignas(16) uint8_t oc[16 * S], ov[16 * S];
  const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}};
  const int csizes[][2] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}};
  for (int it = 0; it < Rounds(20000); it++) {
    f.Run(ref.data(), W * H, it % 2);
    int fx = it & 3, fy = (it >> 2) & 3;
    const int* sz = sizes[(it >> 4) & 3];
    // The block starts 8 rows down and 8 to 15 columns in. A 16-wide block then ends at column 30
    // of 47 at most, which leaves room for the six-tap filter's two samples before and three
    // after.
    const uint8_t* at = ref.data() + 8 * W + 8 + (f.Next() % 8);
    memset(oc, 0, sizeof(oc));
    memset(ov, 0, sizeof(ov));
    C().qpel_interpolate_luma(at, W, oc, sz[0], sz[1], fx, fy);
    V().qpel_interpolate_luma(at, W, ov, sz[0], sz[1], fx, fy);
    ASSERT_EQ(0, memcmp(oc, ov, sizeof(oc))) << "luma " << fx << "," << fy << " " << sz[0] << "x" << sz[1];
    const int* cs = csizes[(it >> 4) & 3];
    int cx = f.Next() & 7, cy = f.Next() & 7;
    // oc and ov are not cleared again: the assertion above proved them equal, so whatever a
    // smaller block leaves in place still matches.
    C().qpel_interpolate_chroma(at, W, oc, cs[0], cs[1], cx, cy);
    V().qpel_interpolate_chroma(at, W, ov, cs[0], cs[1], cx, cy);
    ASSERT_EQ(0, memcmp(oc, ov, sizeof(oc))) << "chroma " << cx << "," << cy;
    alignas(16) uint8_t a[16 * S], b[16 * S];
    f.Run(a, sizeof(a), 0);
    f.Run(b, sizeof(b), 0);
    C().qpel_average_wh_align(a, b, oc, sz[0], sz[1]);
    V().qpel_average_wh_align(a, b, ov, sz[0], sz[1]);
    ASSERT_EQ(0, memcmp(oc, ov, sizeof(oc)));
    C().average_16x16(at, W, b, oc);
    V().average_16x16(at, W, b, ov);
    ASSERT_EQ(0, memcmp(oc, ov, sizeof(oc))) << "average of a plane and a block";
    int qc[4], qv[4];
    ASSERT_EQ(C().sad_average_16x16(at, W, b, a, qc), V().sad_average_16x16(at, W, b, a, qv));
    ASSERT_EQ(0, memcmp(qc, qv, sizeof(qc))) << "SAD against that average";
    // Both are compared over their full size without being filled first, so the kernel has to
    // write all of it.
    alignas(16) uint8_t bc[16 * S], bv[16 * S];
    const int down = it & 1;
    C().half_bj_16x16(at, W, down, bc, oc);
    V().half_bj_16x16(at, W, down, bv, ov);
    ASSERT_EQ(0, memcmp(oc, ov, sizeof(oc))) << "centre half samples";
    ASSERT_EQ(0, memcmp(bc, bv, sizeof(bc))) << "horizontal half samples " << down << " rows down";
  }
}

TEST_P(H264eKernelSets, SadCopyAndIntraPrediction) {
  Fill f(4);
  alignas(16) uint8_t src[32 * 32], pred[16 * S], pc[16 * S], pv[16 * S];
  for (int it = 0; it < Rounds(50000); it++) {
    f.Run(src, sizeof(src), it % 3 == 1);
    f.Run(pred, sizeof(pred), it % 3 == 1);
    // The offset of 0 to 15 gives the source every alignment within 16 bytes; the last column read
    // is 30 of a 32-byte row.
    const uint8_t* s = src + (f.Next() % 16);
    int qc[4], qv[4];
    ASSERT_EQ(C().sad_mb_unlaign_8x8(s, 32, pred, qc), V().sad_mb_unlaign_8x8(s, 32, pred, qv));
    ASSERT_EQ(0, memcmp(qc, qv, sizeof(qc)));
    int w = (it & 1) ? 16 : 8, h = (it & 2) ? 16 : 8;
    ASSERT_EQ(C().sad_mb_unlaign_wh(s, 32, pred, w, h), V().sad_mb_unlaign_wh(s, 32, pred, w, h));

    int avail = it & 15, mode = (it >> 4) % 3;
    // Vertical and horizontal prediction copy the top or left samples, so that edge has to be
    // marked available. DC keeps all 16 masks, including 0.
    if (mode == H264E_PRED_V) avail |= H264E_AVAIL_TOP;
    if (mode == H264E_PRED_H) avail |= H264E_AVAIL_LEFT;
    C().intra_predict_16x16(pc, src, src + 16, avail, mode);
    V().intra_predict_16x16(pv, src, src + 16, avail, mode);
    ASSERT_EQ(0, memcmp(pc, pv, sizeof(pc)));
    C().intra_predict_chroma(pc, src, src + 16, avail, mode);
    V().intra_predict_chroma(pv, src, src + 16, avail, mode);
    ASSERT_EQ(0, memcmp(pc, pv, 8 * S));
  }
}

TEST(H264eKernelIdentity, Intra4x4Choice) {
  Fill f(5);
  alignas(16) uint8_t src[64], edge[16], pc[4 * S], pv[4 * S];
  for (int it = 0; it < Rounds(1000000); it++) {
    f.Run(src, sizeof(src), it % 3 == 1);
    f.Run(edge, sizeof(edge), it % 3 == 1);
    int avail = it & 15, pm = (it >> 4) % 9, pen = (int)(f.Next() % 300);
    // The result packs the chosen mode in the low four bits and the cost above them, so one
    // comparison checks both.
    ASSERT_EQ(C().intra_choose_4x4(src, 16, pc, edge, avail, pm, pen),
              V().intra_choose_4x4(src, 16, pv, edge, avail, pm, pen));
    for (int y = 0; y < 4; y++) ASSERT_EQ(0, memcmp(pc + y * S, pv + y * S, 4));
  }
}

TEST(H264eKernelIdentity, BordersAndDenoiser) {
  Fill f(6);
  for (int it = 0; it < Rounds(300); it++) {
    // Even sizes from 2x2 to 80x40 include widths smaller than a vector and widths that leave a
    // remainder.
    int w = 2 + 2 * (int)(f.Next() % 40), h = 2 + 2 * (int)(f.Next() % 20);
    int b = (it & 1) ? 16 : 8, stride = w + 2 * b + (int)(f.Next() % 5);
    std::vector<uint8_t> pc(stride * (h + 2 * b)), pv;
    f.Run(pc.data(), (int)pc.size(), 0);
    pv = pc;
    C().copy_borders(pc.data() + b * stride + b, w, h, stride, b);
    V().copy_borders(pv.data() + b * stride + b, w, h, stride, b);
    // The whole allocation is compared, including the 0 to 4 spare bytes of each row, so a write
    // past the border shows too.
    ASSERT_EQ(pc, pv);

    std::vector<uint8_t> s(w * h), hc(w * h), hv, scratch(2 * w);
    f.Run(s.data(), w * h, it % 3 == 1);
    f.Run(hc.data(), w * h, it % 3 == 2 ? 2 : 0, s.data());
    // denoise_run updates the history in place, so each side needs its own copy of the same
    // starting picture.
    hv = hc;
    C().denoise_run(s.data(), w, hc.data(), w, w, h, scratch.data());
    V().denoise_run(s.data(), w, hv.data(), w, w, h, scratch.data());
    ASSERT_EQ(hc, hv) << w << "x" << h;
  }
}

TEST_P(H264eKernelSets, Deblocking) {
  // Smooth planes with small steps, so that the filters' thresholds pass
  // and fail in every mix, and noise.
  Fill f(7);
  int changed = 0;
  const int rounds = Rounds(200000);
  for (int it = 0; it < rounds; it++) {
    alignas(16) uint8_t pc[32 * 32], pv[32 * 32], before[32 * 32];
    // With base 190 and spread 24 the samples lie between 190 and 213. The wide spread can push
    // the sum past 255, hence the clamp below.
    int base = static_cast<int>(f.Next() % 200), spread = 1 + static_cast<int>(f.Next() % ((it & 3) == 3 ? 255 : 24));
    for (auto& v : pc) v = static_cast<uint8_t>(std::min(255, base + static_cast<int>(f.Next() % spread)));
    std::memcpy(pv, pc, sizeof(pc));
    std::memcpy(before, pc, sizeof(pc));
    uint8_t bs[4];
    for (auto& b : bs) b = static_cast<uint8_t>(f.Next() % 5);
    int index = 10 + static_cast<int>(f.Next() % 42), vertical = it & 1;
    // The edge sits 8 samples inside the plane, so the filter can reach back across it, and stray
    // writes around the block are caught by the full compare.
    uint8_t* qc = pc + 8 * 32 + 8;
    uint8_t* qv = pv + 8 * 32 + 8;
    if (it & 2) {
      C().deblock_chroma(qc, 32, vertical, bs, index);
      V().deblock_chroma(qv, 32, vertical, bs, index);
    } else {
      C().deblock_luma(qc, 32, vertical, bs, index);
      V().deblock_luma(qv, 32, vertical, bs, index);
    }
    ASSERT_EQ(0, std::memcmp(pc, pv, sizeof(pc))) << "it " << it << " index " << index << " vertical " << vertical;
    // Two kernels that filtered nothing would agree on every case; counting the changed planes
    // lets the final check rule that out.
    changed += std::memcmp(pc, before, sizeof(pc)) != 0;
  }
  EXPECT_GT(changed, rounds / 4) << "the cases must mostly filter something";
}

// The suffixes follow the parameter's meaning in SetUp: 0 selects SSE2, anything else AVX2.
INSTANTIATE_TEST_SUITE_P(Sets, H264eKernelSets, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Avx2" : "Sse2"; });

}  // namespace
