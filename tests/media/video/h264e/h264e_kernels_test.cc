// The encoder's pixel kernels held against the standard's definitions (the
// decoder-side scaling and reconstruction formulas) and the encoder's own
// quantiser tables. Both kernel sets run every check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "h264e/h264e_kernels.h"
#include "h264e/h264e_tables.h"

namespace {

constexpr int S = H264E_WORK_STRIDE;

class Kernels : public ::testing::TestWithParam<bool> {
 protected:
  const h264e_kernels_t& k() const {
    return *(GetParam() ? h264e_kernels_sse2() : h264e_kernels_portable());
  }
};

INSTANTIATE_TEST_SUITE_P(Both, Kernels, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "sse2" : "portable"; });

// LevelScale(m, i, j) of the flat scaling lists: 16 x the normative v.
int LevelScale(int qp, int pos) {
  static const int v[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                              {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
  int x = pos & 3, y = pos >> 2;
  int cls = (x % 2 == 0 && y % 2 == 0) ? 0 : (x % 2 == 1 && y % 2 == 1) ? 1 : 2;
  return 16 * v[qp % 6][cls];
}

// What a decoder makes of an AC level (residual 4x4 scaling, flat lists).
int DecoderScaleAc(int level, int qp, int pos) {
  int ls = LevelScale(qp, pos);
  if (qp >= 24) return level * ls * (1 << (qp / 6 - 4));
  return (level * ls + (1 << (3 - qp / 6))) >> (4 - qp / 6);
}

TEST(H264eQuant, RecordFollowsTheTables) {
  struct Case {
    int qp, inter;
    uint16_t mf[3], v[3], t4_0, t8_0, rnd;
  } cases[] = {
      // m = 4, e = 4: MF' = 2 MF >> 4, V' = V << 4
      {28, 1, {1024, 419, 655}, {256, 400, 320}, (98303 - 50467) / 1024, (98303 - 29590) / 1024, 15027},
      {28, 0, {1024, 419, 655}, {256, 400, 320}, (98303 - 50467) / 1024, (98303 - 29590) / 1024, 24153},
      {10, 0, {8192, 3355, 5243}, {32, 50, 40}, (98303 - 31878) / 8192, (98303 - 45352) / 8192, 30550},
      // m = 3, e = 8
      {51, 1, {73, 28, 45}, {14 << 8, 23 << 8, 18 << 8}, (98303 - 4165) / 73, (98303 - 526) / 73, 4088},
  };
  for (const Case& c : cases) {
    h264e_quant_t q;
    h264e_quant_init(&q, c.qp, c.inter);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(q.mf[i], c.mf[i]) << "qp " << c.qp << " class " << i;
      EXPECT_EQ(q.v[i], c.v[i]) << "qp " << c.qp << " class " << i;
    }
    EXPECT_EQ(q.t4[0], c.t4_0) << c.qp;
    EXPECT_EQ(q.t8[0], c.t8_0) << c.qp;
    EXPECT_EQ(q.rnd, c.rnd) << c.qp;
  }
}

// Forward transform by the matrix definition, C = A X A^T.
void MatrixForward(const int* x, int* c) {
  static const int A[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
  int t[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      t[i][j] = 0;
      for (int k = 0; k < 4; k++) t[i][j] += A[i][k] * x[4 * k + j];
    }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      c[4 * i + j] = 0;
      for (int k = 0; k < 4; k++) c[4 * i + j] += t[i][k] * A[j][k];
    }
}

TEST_P(Kernels, Intra4x4LevelsAreTheDeadZoneQuantOfTheTransformAndScaleAsADecoderDoes) {
  std::mt19937 rng(7);
  alignas(16) uint8_t src[4 * 16], pred[4 * S];
  for (int qp = 10; qp <= 51; qp++) {
    h264e_quant_t q;
    h264e_quant_init(&q, qp, qp & 1);
    for (int rep = 0; rep < 50; rep++) {
      for (auto& v : src) v = rng() & 255;
      for (auto& v : pred) v = rng() & 255;
      h264e_coef_t blk;
      int mask = k().transform_sub_quant_dequant(src, 16, pred, H264E_TQ_INTRA4x4, &blk, nullptr, &q);
      int x[16], c[16];
      for (int i = 0; i < 16; i++) x[i] = src[(i >> 2) * 16 + (i & 3)] - pred[(i >> 2) * S + (i & 3)];
      MatrixForward(x, c);
      int any = 0;
      for (int s = 0; s < 16; s++) {
        int pos = h264e_g_zigzag4x4[s];
        int cls = ((pos & 1) == 0 && ((pos >> 2) & 1) == 0) ? 0 : ((pos & 1) && ((pos >> 2) & 1)) ? 1 : 2;
        int lev = (std::abs(c[pos]) * q.mf[cls] + q.rnd) >> 16;
        if (c[pos] < 0) lev = -lev;
        ASSERT_EQ(blk.level[s], lev) << "qp " << qp << " scan " << s;
        ASSERT_EQ(blk.dq[pos], DecoderScaleAc(lev, qp, pos)) << "qp " << qp << " pos " << pos;
        any |= lev;
      }
      ASSERT_EQ(mask, any ? 1 : 0);
    }
  }
}

TEST_P(Kernels, ResidualWithinT4LeavesThePrediction) {
  h264e_quant_t q;
  h264e_quant_init(&q, 28, 1);
  alignas(16) uint8_t src[16 * 16], pred[16 * S], rec[16 * 16];
  std::mt19937 rng(3);
  for (int i = 0; i < 256; i++) pred[(i / 16) * S + i % 16] = 100 + rng() % 50;
  // A residual of +-1 transforms to coefficients far below T4 (46 at QP 28
  // for the DC class).
  for (int i = 0; i < 256; i++) src[i] = pred[(i / 16) * S + i % 16] + ((rng() & 1) ? 1 : -1);
  h264e_coef_t blk[16];
  int mask = k().transform_sub_quant_dequant(src, 16, pred, H264E_TQ_INTER, blk, nullptr, &q);
  EXPECT_EQ(mask, 0);
  k().transform_add(rec, 16, pred, blk, 4, mask);
  for (int i = 0; i < 256; i++) ASSERT_EQ(rec[i], pred[(i / 16) * S + i % 16]);
}

TEST_P(Kernels, InterQuarterUnderT8IsClearedWhole) {
  h264e_quant_t q;
  h264e_quant_init(&q, 28, 1);  // T4 (DC class) 46, T8 67
  alignas(16) uint8_t src[16 * 16], pred[16 * S];
  for (int step : {4, 5}) {
    memset(pred, 90, sizeof(pred));
    memset(src, 90, sizeof(src));
    // One constant 4x4 block of residual `step`: DC = 16 x step, nothing else.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) src[(4 + y) * 16 + 12 + x] = 90 + step;
    h264e_coef_t blk[16];
    int mask = k().transform_sub_quant_dequant(src, 16, pred, H264E_TQ_INTER, blk, nullptr, &q);
    if (step == 4) {
      EXPECT_EQ(mask, 0) << "DC 64: over T4, under T8: the quarter is cleared";
    } else {
      EXPECT_EQ(mask, 1 << 7) << "DC 80 is over T8: block 7 stays";
      EXPECT_EQ(blk[7].level[0], 1);
    }
  }
}

TEST_P(Kernels, LumaDcReconstructionEqualsTheDecoderScaling) {
  std::mt19937 rng(11);
  for (int qp = 10; qp <= 51; qp++) {
    h264e_quant_t q;
    h264e_quant_init(&q, qp, 0);
    for (int rep = 0; rep < 40; rep++) {
      int16_t dc[16], lev[16];
      for (auto& d : dc) d = (int16_t)((int)(rng() % 8161) - 4080);
      h264e_coef_t blk[16];
      k().quant_luma_dc(dc, lev, blk, &q);
      // Decoder: inverse zig-zag, inverse Hadamard f, then
      // dcY = (f * LS << qp/6) >> 6 (qp >= 36) or rounded right shift.
      int c[16] = {}, t[16], f[16];
      for (int s = 0; s < 16; s++) c[h264e_g_zigzag4x4[s]] = lev[s];
      static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
          t[4 * i + j] = 0;
          for (int m = 0; m < 4; m++) t[4 * i + j] += H[i][m] * c[4 * m + j];
        }
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
          f[4 * i + j] = 0;
          for (int m = 0; m < 4; m++) f[4 * i + j] += t[4 * i + m] * H[m][j];
        }
      int ls = LevelScale(qp, 0);
      for (int i = 0; i < 16; i++) {
        int want = qp >= 36 ? f[i] * ls * (1 << (qp / 6 - 6))
                            : (f[i] * ls + (1 << (5 - qp / 6))) >> (6 - qp / 6);
        ASSERT_EQ(blk[i].dq[0], want) << "qp " << qp << " block " << i;
      }
    }
  }
}

TEST_P(Kernels, ChromaDcReconstructionEqualsTheDecoderScaling) {
  std::mt19937 rng(5);
  for (int qpc = 10; qpc <= 39; qpc++) {
    h264e_quant_t q;
    h264e_quant_init(&q, qpc, 0);
    for (int rep = 0; rep < 200; rep++) {
      int16_t dc[4], lev[4];
      for (auto& d : dc) d = (int16_t)((int)(rng() % 8161) - 4080);
      h264e_coef_t blk[4];
      int nz = k().quant_chroma_dc(dc, lev, blk, &q);
      int f[4] = {lev[0] + lev[1] + lev[2] + lev[3], lev[0] - lev[1] + lev[2] - lev[3],
                  lev[0] + lev[1] - lev[2] - lev[3], lev[0] - lev[1] - lev[2] + lev[3]};
      for (int i = 0; i < 4; i++)
        ASSERT_EQ(blk[i].dq[0], (f[i] * LevelScale(qpc, 0) * (1 << (qpc / 6))) >> 5) << qpc;
      EXPECT_EQ(nz, (lev[0] | lev[1] | lev[2] | lev[3]) != 0);
      // The level is the one-sixth rounding of the 2x2 Hadamard.
      int x0 = dc[0] + dc[1] + dc[2] + dc[3];
      int l0 = (std::abs(x0) * 2 * q.mf[0] + 43690) >> 18;
      EXPECT_EQ(lev[0], x0 < 0 ? -l0 : l0);
    }
  }
}

TEST_P(Kernels, DcOnlyBlockReconstructsFlatAndClips) {
  struct Case {
    int pred, dq, want;
  } cases[] = {{100, 64, 101}, {100, -64, 99}, {100, 31, 100}, {100, 32, 101},
               {250, 640, 255}, {5, -640, 0},  {0, -33, 0},    {128, 0, 128}};
  for (const Case& c : cases) {
    alignas(16) uint8_t pred[4 * S], rec[4 * 8];
    memset(pred, c.pred, sizeof(pred));
    h264e_coef_t blk = {};
    blk.dq[0] = (int16_t)c.dq;
    k().transform_add(rec, 8, pred, &blk, 1, 1);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) ASSERT_EQ(rec[y * 8 + x], c.want) << c.pred << " " << c.dq;
  }
}

TEST_P(Kernels, Intra16x16AndChromaPrediction) {
  uint8_t top[16], left[16];
  for (int i = 0; i < 16; i++) top[i] = (uint8_t)(10 * i), left[i] = (uint8_t)(200 - i);
  alignas(16) uint8_t p[16 * S];
  int st = 0, sl = 0;
  for (int i = 0; i < 16; i++) st += top[i], sl += left[i];
  struct Case {
    int avail, want;
  } dc[] = {{0, 128}, {H264E_AVAIL_TOP, (st + 8) >> 4}, {H264E_AVAIL_LEFT, (sl + 8) >> 4},
            {H264E_AVAIL_TOP | H264E_AVAIL_LEFT, (st + sl + 16) >> 5}};
  for (const Case& c : dc) {
    k().intra_predict_16x16(p, top, left, c.avail, H264E_PRED_DC);
    EXPECT_EQ(p[0], c.want) << c.avail;
    EXPECT_EQ(p[15 * S + 15], c.want) << c.avail;
  }
  k().intra_predict_16x16(p, top, left, 3, H264E_PRED_V);
  EXPECT_EQ(p[9 * S + 7], top[7]);
  k().intra_predict_16x16(p, top, left, 3, H264E_PRED_H);
  EXPECT_EQ(p[9 * S + 7], left[9]);

  // Chroma DC per 4x4 block: the top-right block prefers the top samples,
  // the bottom-left the left ones; the corners use both when they can.
  uint8_t ct[16], cl[16];
  for (int i = 0; i < 16; i++) ct[i] = (uint8_t)(i < 4 || (i >= 8 && i < 12) ? 40 : 80), cl[i] = (uint8_t)(i % 8 < 4 ? 120 : 160);
  struct ChromaCase {
    int avail, tl, tr, bl, br;
  } cc[] = {
      {0, 128, 128, 128, 128},
      {H264E_AVAIL_TOP, 40, 80, 40, 80},
      {H264E_AVAIL_LEFT, 120, 120, 160, 160},
      {3, (160 + 480 + 4) >> 3, 80, 160, (320 + 640 + 4) >> 3},
  };
  for (const ChromaCase& c : cc) {
    k().intra_predict_chroma(p, ct, cl, c.avail, H264E_PRED_DC);
    for (int comp = 0; comp < 2; comp++) {
      EXPECT_EQ(p[comp * 8 + 0], c.tl) << c.avail;
      EXPECT_EQ(p[comp * 8 + 4], c.tr) << c.avail;
      EXPECT_EQ(p[4 * S + comp * 8 + 0], c.bl) << c.avail;
      EXPECT_EQ(p[7 * S + comp * 8 + 7], c.br) << c.avail;
    }
  }
}

TEST_P(Kernels, Intra4x4ChoiceOrderAvailabilityAndPenalty) {
  alignas(16) uint8_t src[4 * 4], pred[4 * S];
  uint8_t edge[13];
  // Flat neighbourhood and source: every mode predicts alike, DC is tried
  // first and only a strictly cheaper mode could replace it.
  memset(edge, 77, sizeof(edge));
  memset(src, 77, sizeof(src));
  int r = k().intra_choose_4x4(src, 4, pred, edge, 15, 2, 0);
  EXPECT_EQ(r & 15, 2);
  EXPECT_EQ(r >> 4, 0);
  // Nothing available: only DC, predicting 128.
  r = k().intra_choose_4x4(src, 4, pred, edge, 0, 0, 5);
  EXPECT_EQ(r & 15, 2);
  EXPECT_EQ(pred[0], 128);
  EXPECT_EQ(r >> 4, 16 * (128 - 77) + 5);
  // Vertical stripes from the top: vertical is exact, unless the penalty
  // outweighs the SAD against the predicted mode.
  for (int i = 0; i < 13; i++) edge[i] = (uint8_t)(i < 5 ? 50 : 20 * (i - 4));
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) src[4 * y + x] = edge[5 + x];
  r = k().intra_choose_4x4(src, 4, pred, edge, 15, 2, 10);
  EXPECT_EQ(r & 15, 0);
  EXPECT_EQ(r >> 4, 10);
  for (int x = 0; x < 4; x++) EXPECT_EQ(pred[3 * S + x], edge[5 + x]);
  // Left only: modes needing the top cannot be chosen.
  r = k().intra_choose_4x4(src, 4, pred, edge, H264E_AVAIL_LEFT, 0, 0);
  EXPECT_TRUE((r & 15) == 1 || (r & 15) == 2 || (r & 15) == 8) << (r & 15);
}

TEST_P(Kernels, Intra4x4DiagonalModesFollowTheStandardsFormulas) {
  // A ramp with distinct samples; expected values worked out by hand from
  // the standard's equations for a few positions of each directional mode.
  uint8_t edge[13] = {/*left*/ 100, 110, 120, 130, /*corner*/ 90, /*top*/ 80, 70, 60, 50, 40, 30, 20, 10};
  alignas(16) uint8_t p[4 * S];
  struct Case {
    int mode, x, y, want;
  } cases[] = {
      {3, 0, 0, (80 + 2 * 70 + 60 + 2) >> 2},    {3, 3, 3, (20 + 3 * 10 + 2) >> 2},
      {4, 0, 0, (80 + 2 * 90 + 100 + 2) >> 2},   {4, 2, 0, (80 + 2 * 70 + 60 + 2) >> 2},
      {4, 0, 3, (130 + 2 * 120 + 110 + 2) >> 2}, {5, 0, 0, (90 + 80 + 1) >> 1},
      {5, 0, 2, (110 + 2 * 100 + 90 + 2) >> 2},  {5, 0, 1, (100 + 2 * 90 + 80 + 2) >> 2},
      {6, 0, 0, (90 + 100 + 1) >> 1},            {6, 3, 0, (60 + 2 * 70 + 80 + 2) >> 2},
      {7, 0, 0, (80 + 70 + 1) >> 1},             {7, 3, 3, (40 + 2 * 30 + 20 + 2) >> 2},
      {8, 0, 0, (100 + 110 + 1) >> 1},           {8, 1, 2, (120 + 3 * 130 + 2) >> 2},
      {8, 3, 3, 130},
  };
  for (const Case& c : cases) {
    // Force the mode by making it the predicted one with a prohibitive
    // penalty on every other.
    alignas(16) uint8_t src[16] = {};
    int r = k().intra_choose_4x4(src, 4, p, edge, 15, c.mode, 100000);
    ASSERT_EQ(r & 15, c.mode);
    EXPECT_EQ(p[c.y * S + c.x], c.want) << "mode " << c.mode << " at " << c.x << "," << c.y;
  }
  // A missing top-right repeats the last top sample.
  alignas(16) uint8_t src[16] = {};
  k().intra_choose_4x4(src, 4, p, edge, 7, 3, 100000);
  EXPECT_EQ(p[3 * S + 3], 50);
}

TEST_P(Kernels, LumaInterpolationSixTapAndAverages) {
  // A constant plane stays constant at every fraction; on a horizontal
  // ramp the half-pel sample between two ramp samples is their mean and the
  // quarter samples average it with the nearer whole sample.
  std::vector<uint8_t> plane(32 * 32);
  for (int fy = 0; fy < 4; fy++)
    for (int fx = 0; fx < 4; fx++) {
      std::fill(plane.begin(), plane.end(), 173);
      alignas(16) uint8_t out[16 * S];
      k().qpel_interpolate_luma(plane.data() + 8 * 32 + 8, 32, out, 16, 16, fx, fy);
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(out[y * S + x], 173) << fx << fy;
    }
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) plane[y * 32 + x] = (uint8_t)(8 * x);
  alignas(16) uint8_t out[16 * S];
  k().qpel_interpolate_luma(plane.data() + 8 * 32 + 8, 32, out, 8, 8, 2, 0);
  EXPECT_EQ(out[0], 8 * 8 + 4);
  k().qpel_interpolate_luma(plane.data() + 8 * 32 + 8, 32, out, 8, 8, 1, 0);
  EXPECT_EQ(out[0], (64 + 68 + 1) >> 1);
  k().qpel_interpolate_luma(plane.data() + 8 * 32 + 8, 32, out, 8, 8, 3, 0);
  EXPECT_EQ(out[0], (68 + 72 + 1) >> 1);
}

TEST_P(Kernels, ChromaEighthPelIsTheBilinearRule) {
  uint8_t plane[4 * 16] = {};
  plane[0] = 0, plane[1] = 80, plane[16] = 160, plane[17] = 240;
  alignas(16) uint8_t out[S];
  struct Case {
    int fx, fy, want;
  } cases[] = {{0, 0, 0}, {4, 0, 40}, {0, 4, 80}, {4, 4, 120},
               {1, 7, (7 * 1 * 0 + 1 * 1 * 80 + 7 * 7 * 160 + 1 * 7 * 240 + 32) >> 6}};
  for (const Case& c : cases) {
    k().qpel_interpolate_chroma(plane, 16, out, 4, 1, c.fx, c.fy);
    EXPECT_EQ(out[0], c.want) << c.fx << "," << c.fy;
  }
}

TEST_P(Kernels, SadQuartersAndBorders) {
  alignas(16) uint8_t src[16 * 16], pred[16 * S];
  memset(pred, 10, sizeof(pred));
  for (int i = 0; i < 256; i++) src[i] = (uint8_t)(10 + ((i % 16) >= 8) + 2 * ((i / 16) >= 8));
  int q[4];
  EXPECT_EQ(k().sad_mb_unlaign_8x8(src, 16, pred, q), 64 * (0 + 1 + 2 + 3));
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 64);
  EXPECT_EQ(q[2], 128);
  EXPECT_EQ(q[3], 192);
  EXPECT_EQ(k().sad_mb_unlaign_wh(src + 8, 16, pred, 8, 16), 64 + 192);

  // Border padding: rows outward first, then columns including the border
  // rows, so corners take the corner sample.
  const int w = 24, h = 10, b = 16, stride = w + 2 * b;
  std::vector<uint8_t> buf(stride * (h + 2 * b), 0);
  uint8_t* p = buf.data() + b * stride + b;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p[y * stride + x] = (uint8_t)(y * 20 + x);
  k().copy_borders(p, w, h, stride, b);
  EXPECT_EQ(p[-b * stride - b], p[0]);
  EXPECT_EQ(p[(h + b - 1) * stride + w + b - 1], p[(h - 1) * stride + w - 1]);
  EXPECT_EQ(p[-3 * stride + 5], p[5]);
  EXPECT_EQ(p[4 * stride - 7], p[4 * stride]);
  EXPECT_EQ(p[4 * stride + w + 15], p[4 * stride + w - 1]);
}

TEST_P(Kernels, DenoiserKeepsAStillPictureAndPassesEdges) {
  const int w = 40, h = 12;
  std::vector<uint8_t> src(w * h), hist(w * h), scratch(2 * w);
  std::mt19937 rng(9);
  for (auto& v : src) v = rng() & 255;
  hist = src;
  k().denoise_run(src.data(), w, hist.data(), w, w, h, scratch.data());
  EXPECT_EQ(hist, src) << "a still, noise-free picture comes out unchanged";
  // A single changed inner sample is pulled toward the history; the edges
  // come from the input unchanged.
  std::vector<uint8_t> next = src;
  next[5 * w + 7] = (uint8_t)(src[5 * w + 7] ^ 0x08);
  next[0] = (uint8_t)(src[0] ^ 0x40);
  std::vector<uint8_t> prev = hist;
  k().denoise_run(next.data(), w, hist.data(), w, w, h, scratch.data());
  EXPECT_EQ(hist[0], next[0]);
  int s = next[5 * w + 7], pv = prev[5 * w + 7], o = hist[5 * w + 7];
  EXPECT_TRUE((o >= std::min(s, pv)) && (o <= std::max(s, pv)));
  EXPECT_NE(o, s) << "the history pulls the changed sample";
}

}  // namespace
