// The encoder's entry points: statuses, frame kinds and IDR rhythm, QP
// limits, where the reconstruction lands, NAL framing with emulation
// prevention, the level table and the CAVLC tables' shape. Decoding by
// outside decoders is proved by the stream check script.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "h264_nal/h264d_find_nal.h"
#include "h264e/h264e.h"
#include "h264e/h264e_internal.h"
#include "h264e/h264e_vlc_tables.h"

namespace {

struct Encoder {
  explicit Encoder(int w, int h, int idr_period = 0, int pad = 0, int lt = 0) {
    cfg.width = w;
    cfg.height = h;
    cfg.idr_period = idr_period;
    cfg.pad_to_mb = pad;
    cfg.long_term_count = lt;
    cfg.layer_count = 1;
    cfg.thread_count = 1;
    int sb = 0, wb = 0;
    status = H264E_sizeof(&cfg, &sb, &wb);
    if (status) return;
    state.assign(sb, 0);
    work.assign(wb, 0);
    status = H264E_init(state.data(), &cfg);
    fc.speed = 8;
    fc.qp_min = fc.qp_max = 30;
    fc.target_bytes = 2000;
    pixels.assign(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), 0);
    std::mt19937 rng(3);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  }
  H264E_picture Picture() {
    const int w = cfg.width, h = cfg.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    return {{pixels.data(), pixels.data() + w * h, pixels.data() + w * h + cw * ch}, {w, cw, cw}};
  }
  int Encode(int kind, std::vector<uint8_t>* out = nullptr) {
    fc.frame_kind = kind;
    H264E_picture pic = Picture();
    const uint8_t* coded = nullptr;
    int size = 0;
    int rc = H264E_encode(state.data(), work.data(), &fc, &pic, &coded, &size);
    if (out) out->assign(coded, coded + (rc ? 0 : size));
    return rc;
  }
  h264e_state_t* St() {
    return reinterpret_cast<h264e_state_t*>((reinterpret_cast<uintptr_t>(state.data()) + 15) & ~uintptr_t{15});
  }
  H264E_config cfg = {};
  H264E_frame_control fc = {};
  std::vector<uint8_t> state, work, pixels;
  int status = 0;
};

// NAL unit types of a coded frame, found with the start-code scanner.
std::vector<int> Types(const std::vector<uint8_t>& s) {
  std::vector<int> t;
  const uint8_t* p = s.data();
  const uint8_t* end = p + s.size();
  size_t size = 0;
  while (p < end) {
    const uint8_t* nal = find_nal_unit(p, static_cast<size_t>(end - p), &size);
    if (!size) break;
    t.push_back(nal[0]);
    p = nal + size;
  }
  return t;
}

TEST(H264eEncode, FirstFrameMustBeIdrAndRefusedFramesChangeNothing) {
  Encoder e(176, 144);
  ASSERT_EQ(e.status, 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(e.Encode(H264E_FRAME_P, &out), H264E_STATUS_BAD_FRAME_KIND);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(e.Encode(H264E_FRAME_AUTO, &out), 0);
  EXPECT_EQ(Types(out), (std::vector<int>{0x67, 0x68, 0x65}));
  // A store slot beyond the long-term frames is refused, and the last slot
  // stays what it was: the next kind 2 frame still predicts from slot 0.
  e.fc.ref_slot = 0;
  e.fc.store_slot = 1;
  EXPECT_EQ(e.Encode(H264E_FRAME_EXPLICIT), H264E_STATUS_BAD_FRAME_KIND);
  EXPECT_EQ(e.St()->last_slot, 0);
  e.fc.ref_slot = 9;
  e.fc.store_slot = 0;
  EXPECT_EQ(e.Encode(H264E_FRAME_EXPLICIT), H264E_STATUS_BAD_FRAME_KIND);
  ASSERT_EQ(e.Encode(H264E_FRAME_P, &out), 0);
  EXPECT_EQ(Types(out), (std::vector<int>{0x61}));
  ASSERT_EQ(e.Encode(H264E_FRAME_P_DROPPABLE, &out), 0);
  EXPECT_EQ(Types(out), (std::vector<int>{0x01})) << "not kept: nal_ref_idc 0";
  ASSERT_EQ(e.Encode(7, &out), 0);
  EXPECT_EQ(Types(out), (std::vector<int>{0x61})) << "an intra picture that is not IDR";
}

TEST(H264eEncode, NullArguments) {
  Encoder e(32, 32);
  H264E_picture pic = e.Picture();
  const uint8_t* out = nullptr;
  int size = 0;
  EXPECT_EQ(H264E_encode(nullptr, e.work.data(), &e.fc, &pic, &out, &size), H264E_STATUS_NULL_ARGUMENT);
  EXPECT_EQ(H264E_encode(e.state.data(), e.work.data(), &e.fc, nullptr, &out, &size), H264E_STATUS_NULL_ARGUMENT);
  EXPECT_EQ(H264E_encode(e.state.data(), e.work.data(), &e.fc, &pic, nullptr, &size), H264E_STATUS_NULL_ARGUMENT);
  pic.yuv[1] = nullptr;
  EXPECT_EQ(H264E_encode(e.state.data(), e.work.data(), &e.fc, &pic, &out, &size), H264E_STATUS_BAD_ARGUMENT);
  pic = e.Picture();
  pic.stride[0] = 16;  // shorter than a row
  EXPECT_EQ(H264E_encode(e.state.data(), e.work.data(), &e.fc, &pic, &out, &size), H264E_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(H264E_init(nullptr, &e.cfg), H264E_STATUS_NULL_ARGUMENT);
  H264E_set_vbv_state(nullptr, 1000, 10);  // does nothing
}

TEST(H264eEncode, IdrRhythmAndAlternatingIdentifier) {
  for (int period : {0, 3}) {
    Encoder e(48, 32, period);
    std::vector<int> idr_frames, ids;
    for (int n = 0; n < 8; n++) {
      std::vector<uint8_t> out;
      ASSERT_EQ(e.Encode(H264E_FRAME_AUTO, &out), 0);
      if (Types(out).back() == 0x65) idr_frames.push_back(n), ids.push_back(e.St()->idr_pic_id);
    }
    const std::vector<int> want = period ? std::vector<int>{0, 3, 6} : std::vector<int>{0};
    EXPECT_EQ(idr_frames, want) << "period " << period;
    if (period) {
      EXPECT_EQ(ids, (std::vector<int>{0, 1, 0}));
    }
  }
}

TEST(H264eEncode, QpLimitsDefaultTo10And51) {
  Encoder e(32, 32);
  e.fc.qp_min = 0;
  e.fc.qp_max = 0;
  ASSERT_EQ(e.Encode(0), 0);
  EXPECT_EQ(e.St()->fc.qp_min, 10);
  EXPECT_EQ(e.St()->fc.qp_max, 51);
  EXPECT_EQ(e.St()->pic_init_qp, 30);
  h264e_state_t* st = e.St();
  EXPECT_EQ(rc_set_qp(st, 60), 51);
  EXPECT_EQ(rc_set_qp(st, 3), 10);
  EXPECT_EQ(st->q_chroma.qp, 10);
  EXPECT_EQ(rc_set_qp(st, 51), 51);
  EXPECT_EQ(st->q_chroma.qp, 39) << "chroma QP from the standard's table";
}

TEST(H264eEncode, InputPlanesHoldTheReconstructionAndTheReferenceKeepsIt) {
  Encoder e(32, 32);
  std::vector<uint8_t> before = e.pixels;
  ASSERT_EQ(e.Encode(0), 0);
  EXPECT_NE(e.pixels, before) << "noise at QP 30 cannot come back unchanged";
  const h264e_planes_t& ref = e.St()->ref;
  for (int y = 0; y < 32; y++) ASSERT_EQ(0, std::memcmp(ref.yuv[0] + y * ref.stride[0], e.pixels.data() + 32 * y, 32));
  // the borders repeat the edges
  EXPECT_EQ(ref.yuv[0][-16 * ref.stride[0] - 16], e.pixels[0]);
  EXPECT_EQ(ref.yuv[2][8 * ref.stride[2] + 15 + 8], e.pixels[32 * 32 + 16 * 16 + 8 * 16 + 15]);
}

TEST(H264eEncode, EmulationPreventionGoesToASeparateBuffer) {
  // Payloads with many escapes: every inserted byte shifts the rest, which
  // would overwrite unread payload if the escaping were done in place.
  Encoder e(32, 32);
  h264e_state_t* st = e.St();
  std::vector<uint8_t> raw(4096), out(8192);
  st->area.raw = raw.data();
  st->area.raw_bytes = 4096;
  st->area.out = out.data();
  st->area.out_bytes = 8192;
  st->area.out_len = 0;
  struct Case {
    std::vector<uint8_t> payload, escaped;
  } cases[] = {
      {{0, 0, 2}, {0, 0, 3, 2}},
      {{0, 0, 4}, {0, 0, 4}},
      {{0, 0, 0, 0, 0, 0, 1}, {0, 0, 3, 0, 0, 3, 0, 0, 3, 1}},
      {{0, 0, 3, 0, 0, 1, 9}, {0, 0, 3, 3, 0, 0, 3, 1, 9}},
  };
  for (const Case& c : cases) {
    st->area.out_len = 0;
    h264e_bs_t bs;
    nal_start(st, &bs, 0x06);
    for (uint8_t b : c.payload) h264e_bs_put_bits_sse2(&bs, 8, b);
    nal_end(st, &bs);
    std::vector<uint8_t> want = {0, 0, 0, 1, 6};
    want.insert(want.end(), c.escaped.begin(), c.escaped.end());
    want.push_back(0x80);  // rbsp stop bit and alignment
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + st->area.out_len), want);
  }
  // A long run of zero words: a third of the payload is escape bytes.
  st->area.out_len = 0;
  h264e_bs_t bs;
  nal_start(st, &bs, 0x06);
  for (int i = 0; i < 999; i++) h264e_bs_put_bits_sse2(&bs, 8, 0);
  nal_end(st, &bs);
  EXPECT_EQ(st->area.out_len, 5 + 999 + 499 + 1);
}

TEST(H264eEncode, LevelFromTheTable) {
  struct Case {
    int w, h, vbv, lt, level;
  } cases[] = {
      {176, 144, 0, 0, 10},     {352, 288, 0, 0, 11},   {640, 480, 0, 0, 22},
      {1280, 720, 0, 0, 31},    {1920, 1088, 0, 0, 40}, {352, 288, 100 * 625 + 1, 0, 12},
      {352, 288, 0, 2, 12},     {176, 144, 0, 8, 11},   {8192, 8192, 0, 0, 51},
  };
  for (const Case& c : cases) {
    H264E_config cfg = {};
    cfg.width = c.w, cfg.height = c.h, cfg.vbv_bytes = c.vbv, cfg.long_term_count = c.lt;
    EXPECT_EQ(h264e_level_idc(&cfg, ((c.w + 15) / 16) * ((c.h + 15) / 16)), c.level) << c.w << "x" << c.h;
  }
}

TEST(H264eEncode, BitWriterAndExpGolomb) {
  alignas(4) uint8_t buf[64] = {};
  h264e_bs_t bs;
  h264e_bs_init_bits_sse2(&bs, buf);
  h264e_bs_put_golomb_sse2(&bs, 0);    // 1
  h264e_bs_put_golomb_sse2(&bs, 3);    // 00100
  h264e_bs_put_sgolomb_sse2(&bs, -2);  // code 4: 00101
  h264e_bs_put_sgolomb_sse2(&bs, 1);   // code 1: 010
  h264e_bs_put_bits_sse2(&bs, 32, 0xDEADBEEF);
  h264e_bs_put_golomb_sse2(&bs, 65534);  // 15 zeros, 16 bits
  EXPECT_EQ(h264e_bs_get_pos_bits_sse2(&bs), 1 + 5 + 5 + 3 + 32 + 31);
  h264e_bs_byte_align_sse2(&bs);
  h264e_bs_flush_sse2(&bs);
  // 1 00100 00101 010 | DEADBEEF | 000000000000000 1111111111111111 | pad
  const uint8_t want[] = {0x90, 0xAB, 0x7A, 0xB6, 0xFB, 0xBC, 0x00, 0x07, 0xFF, 0xF8};
  EXPECT_EQ(0, std::memcmp(buf, want, sizeof(want)));
}

// Vector prediction: the median of A, B, C with the standard's special
// cases, and the skip vector rule.
TEST(H264eEncode, MotionVectorPrediction) {
  auto ctx = [](int ra, int rb, int rc, int rd) {
    h264e_mbctx_t c = {};
    memset(c.ref, -2, sizeof(c.ref));
    auto put = [&](int x, int y, int ref, int mx, int my) {
      c.ref[y + 1][x + 1] = static_cast<int8_t>(ref);
      c.mv[y + 1][x + 1][0] = static_cast<int16_t>(mx);
      c.mv[y + 1][x + 1][1] = static_cast<int16_t>(my);
    };
    for (int i = 0; i < 4; i++) put(-1, i, ra, 4, 40);   // A: left column
    for (int i = 0; i < 4; i++) put(i, -1, rb, 8, -8);   // B: row above
    put(4, -1, rc, -12, 0);                              // C: above-right
    put(-1, -1, rd, 100, 100);                           // D: above-left
    return c;
  };
  struct Case {
    const char* what;
    int ra, rb, rc, rd, x4, y4, w4, h4, mx, my;
  } cases[] = {
      {"median of three", 0, 0, 0, 0, 0, 0, 4, 4, 4, 0},
      {"only A predicted", 0, -1, -1, -1, 0, 0, 4, 4, 4, 40},
      {"C missing: D stands in", 0, 0, -2, 0, 0, 0, 4, 4, 8, 40},
      {"B and C missing: A alone", 0, -2, -2, -2, 0, 0, 4, 4, 4, 40},
      {"nothing available", -2, -2, -2, -2, 0, 0, 4, 4, 0, 0},
      {"16x8 top takes B", 0, 0, 0, 0, 0, 0, 4, 2, 8, -8},
      {"16x8 bottom takes A", 0, 0, 0, 0, 0, 2, 4, 2, 4, 40},
      {"8x16 left takes A", 0, 0, 0, 0, 0, 0, 2, 4, 4, 40},
      {"8x16 right takes C", 0, 0, 0, 0, 2, 0, 2, 4, -12, 0},
      {"intra neighbours count as zero", -1, -1, 0, 0, 0, 0, 4, 4, -12, 0},
  };
  for (const Case& k : cases) {
    h264e_mbctx_t c = ctx(k.ra, k.rb, k.rc, k.rd);
    if (k.x4 == 2) {  // the right 8x16 half sees C above-right of itself
      c.ref[0][5] = static_cast<int8_t>(k.rc);
    }
    int16_t mv[2];
    h264e_mv_pred(&c, k.x4, k.y4, k.w4, k.h4, mv);
    EXPECT_EQ(mv[0], k.mx) << k.what;
    EXPECT_EQ(mv[1], k.my) << k.what;
  }
  int16_t skip[2];
  h264e_mbctx_t c = ctx(0, 0, 0, 0);
  h264e_skip_mv(&c, skip);
  EXPECT_EQ(skip[0], 4);
  c.mv[1][0][0] = c.mv[1][0][1] = 0;  // A predicted with the zero vector
  h264e_skip_mv(&c, skip);
  EXPECT_EQ(skip[0], 0);
  EXPECT_EQ(skip[1], 0);
  c = ctx(-2, 0, 0, 0);  // no left neighbour
  h264e_skip_mv(&c, skip);
  EXPECT_EQ(skip[0], 0);
  c = ctx(-1, -1, 0, 0);  // intra neighbours are not zero vectors
  h264e_skip_mv(&c, skip);
  EXPECT_EQ(skip[0], -12);
}

// The standard's code tables: every table is a prefix code, so a decoder
// reads each code back unambiguously.
TEST(H264eEncode, CavlcTablesArePrefixCodes) {
  auto check = [](std::vector<h264e_vlc_t> codes, const std::string& name) {
    double kraft = 0;
    for (size_t i = 0; i < codes.size(); i++) {
      kraft += 1.0 / (1u << codes[i].len);
      for (size_t j = 0; j < codes.size(); j++) {
        if (i == j || codes[i].len > codes[j].len) continue;
        ASSERT_FALSE(codes[j].code >> (codes[j].len - codes[i].len) == codes[i].code)
            << name << ": code " << i << " is a prefix of " << j;
      }
    }
    EXPECT_LE(kraft, 1.0) << name;
  };
  for (int t = 0; t < 5; t++) {
    std::vector<h264e_vlc_t> v;
    for (int tc = 0; tc <= (t == 4 ? 4 : 16); tc++)
      for (int t1 = 0; t1 <= (tc < 3 ? tc : 3); t1++) v.push_back(h264e_g_coeff_token[t][tc][t1]);
    check(v, "coeff_token " + std::to_string(t));
  }
  for (int tc = 1; tc <= 15; tc++) check({h264e_g_total_zeros[tc], h264e_g_total_zeros[tc] + 17 - tc}, "total_zeros");
  for (int tc = 1; tc <= 3; tc++) check({h264e_g_total_zeros_cr_2x2[tc], h264e_g_total_zeros_cr_2x2[tc] + 5 - tc}, "chroma total_zeros");
  for (int z = 0; z < 7; z++) check({h264e_g_run_before[z], h264e_g_run_before[z] + (z < 6 ? z + 2 : 15)}, "run_before");
}

// Flat planes stay flat through both resampling filters; a step in the base
// stays a step, with the picture's edges clamped.
TEST(H264eEncode, LayerResamplingKeepsFlatPlanesAndEdges) {
  const int wt = 64, ht = 48, wb = 32, hb = 32;  // base 32x24 coded as 32x32
  std::vector<uint8_t> top(wt * ht * 3 / 2, 77), base(wb * hb * 3 / 2, 0), up(wt * ht * 3 / 2, 0);
  std::vector<int16_t> tmp(wt * hb);
  h264e_planes_t tp = {{top.data(), top.data() + wt * ht, top.data() + wt * ht * 5 / 4}, {wt, wt / 2, wt / 2}};
  h264e_planes_t bp = {{base.data(), base.data() + wb * hb, base.data() + wb * hb * 5 / 4}, {wb, wb / 2, wb / 2}};
  h264e_frame_downsampling(&tp, wt, ht, &bp, 32, 24, hb);
  EXPECT_TRUE(std::all_of(base.begin(), base.end(), [](uint8_t v) { return v == 77; }));
  // A step in the base: the upsampled edge columns repeat the edge sample.
  for (int y = 0; y < hb; y++)
    for (int x = 0; x < wb; x++) base[y * wb + x] = x < wb / 2 ? 10 : 200;
  h264e_planes_t upp = {{up.data(), up.data() + wt * ht, up.data() + wt * ht * 5 / 4}, {wt, wt / 2, wt / 2}};
  h264e_intra_upsampling(&bp, wb, hb, &upp, wt, ht, tmp.data());
  for (int y = 0; y < ht; y++) {
    EXPECT_EQ(up[y * wt], 10);
    EXPECT_EQ(up[y * wt + wt - 1], 200);
    // away from the step the four taps see one level only
    for (int x = 0; x < wt; x++)
      if (x < wt / 2 - 4 || x > wt / 2 + 3) {
        EXPECT_EQ(up[y * wt + x], x < wt / 2 ? 10 : 200) << x;
      }
  }
  EXPECT_TRUE(std::all_of(up.begin() + wt * ht, up.end(), [](uint8_t v) { return v == 77; }));
}

TEST(H264eEncode, TwoLayersRefuseAsOneAndNeedMoreMemory) {
  Encoder one(96, 64);
  H264E_config cfg = one.cfg;
  cfg.layer_count = 2;
  int s1 = 0, w1 = 0, s2 = 0, w2 = 0;
  ASSERT_EQ(H264E_sizeof(&one.cfg, &s1, &w1), 0);
  ASSERT_EQ(H264E_sizeof(&cfg, &s2, &w2), 0);
  EXPECT_GT(s2, s1);
  EXPECT_GT(w2, w1);
  std::vector<uint8_t> state(s2), work(w2), out;
  ASSERT_EQ(H264E_init(state.data(), &cfg), 0);
  H264E_picture pic = one.Picture();
  H264E_frame_control fc = one.fc;
  fc.frame_kind = H264E_FRAME_P;
  const uint8_t* coded = nullptr;
  int size = 0;
  EXPECT_EQ(H264E_encode(state.data(), work.data(), &fc, &pic, &coded, &size), H264E_STATUS_BAD_FRAME_KIND);
  fc.frame_kind = H264E_FRAME_AUTO;
  ASSERT_EQ(H264E_encode(state.data(), work.data(), &fc, &pic, &coded, &size), 0);
  out.assign(coded, coded + size);
  EXPECT_EQ(Types(out), (std::vector<int>{0x67, 0x68, 0x6F, 0x68, 0x4E, 0x65, 0x74}));
  H264E_picture b;
  int bw = 0, bh = 0;
  ASSERT_TRUE(h264e_base_reconstruction(state.data(), &b, &bw, &bh));
  EXPECT_EQ(bw, 48);
  EXPECT_EQ(bh, 32);
}

// Picture budgets and QPs of the rate control, worked from the model table
// for 640x480 (1200 macroblocks) at 2500 bytes a picture: the GOP window of
// 64 puts the model at index 28 (63 x 15 + 82 <= 64 x 20000 / 1200), so
// rho = 82/15 and the P budget B = 64R / (rho + 63).
TEST(H264eEncode, RateControlBudgetsAndQps) {
  Encoder e(640, 480);
  h264e_state_t* st = e.St();
  st->fc = e.fc;
  st->fc.qp_min = 10;
  st->fc.qp_max = 51;
  st->fc.target_bytes = 2500;
  const double R = 20000, rho = 82.0 / 15, B = 64 * R / (rho + 63);
  struct Case {
    const char* what;
    int intra, ref_change, vbv, F, E, Op, Oi, last_qp;
    double H;  // expected budget
    int qp;
  } cases[] = {
      // intra: H = rho B, first I[j] * 1200 < H is j = 28
      {"intra", 1, 0, 0, 0, 0, 0, 0, -1, rho * B, 38},
      // headroom to seven eighths of a small buffer: L = 7 x 10000 - 30000
      {"intra, buffer", 1, 0, 10000, 30000, 0, 0, 0, -1, R + 40000, 44},
      // ordinary P: B - R + (E - F) / 16, clamped below at R/4
      {"P", 0, 0, 25000, 0, 0, 0, 0, 38, B, 38},
      {"P, full buffer", 0, 0, 25000, 190000, 0, 0, 0, 38, R / 4, 48},
      // offsets: the P offset moves the QP; the fall is at most half the gap
      {"P, offset", 0, 0, 25000, 0, 0, -3, 0, 38, B, 37},
      {"P, falling", 0, 0, 25000, 0, 0, -8, 0, 40, B, 35},
      // reference change: B (1 + (rho - 1) c / 16) - R with c = (clamp(Oi - Op) x 340) >> 8
      {"reference change", 0, 1, 0, 0, 0, 0, 5, 30, B * (1 + (rho - 1) * ((5 * 340) >> 8) / 16.0), 45},
  };
  for (const Case& c : cases) {
    st->cfg.vbv_bytes = c.vbv;
    st->rc_F = c.F;
    st->rc_E = c.E;
    st->rc_Op = c.Op;
    st->rc_Oi = c.Oi;
    st->pic_intra = c.intra;
    st->qp = c.last_qp;
    st->pic_init_qp = 30;
    h264e_rc_picture_start(st, c.ref_change);
    EXPECT_NEAR(st->rc_H, c.H, c.H * 0.002 + 2) << c.what;
    EXPECT_EQ(st->qp, c.qp) << c.what;
  }

  // A target no model entry fits: index 40, QP 50 before offsets, then 51.
  st->fc.target_bytes = 10;
  st->cfg.vbv_bytes = 0;
  st->rc_F = st->rc_E = st->rc_Op = 0;
  st->pic_intra = 0;
  st->qp = 50;
  h264e_rc_picture_start(st, 0);
  EXPECT_EQ(st->qp, 51);
  EXPECT_EQ(st->rc_H, 64 * 80 / (24 + 63));
}

TEST(H264eEncode, RateControlMacroblockStepsAndBuffer) {
  Encoder e(640, 480);
  ASSERT_EQ(e.Encode(H264E_FRAME_AUTO), 0);  // lays the work areas out
  h264e_state_t* st = e.St();
  st->fc = e.fc;
  st->fc.qp_min = 10;
  st->fc.qp_max = 51;
  st->fc.target_bytes = 2500;
  st->pic_intra = 0;
  st->qp = 30;
  h264e_rc_picture_start(st, 0);
  const int start = st->qp;
  st->last_qp = start;
  // Every macroblock far over its share: the QP rises, never more than 3
  // above the last coded QP, and only while the trend allows.
  int prev = st->qp;
  for (int n = 1; n <= 40; n++) {
    h264e_rc_mb_step(st, n * 4000);
    EXPECT_LE(std::abs(st->qp - prev), 1);
    EXPECT_LE(st->qp, start + 3);
    prev = st->qp;
  }
  EXPECT_EQ(st->qp, start + 3);

  // Buffer: an underflow is topped up with whole 0xFF bytes of filler and
  // the level reaches zero; an overflow is clamped to the buffer.
  st->cfg.vbv_bytes = 8000;
  st->cfg.vbv_fill_underflow = 1;
  st->rc_F = 0;
  st->area.out_len = 0;
  h264e_rc_picture_end(st, 1000, 0);
  EXPECT_GE(st->rc_F, 0);
  EXPECT_LT(st->rc_F, 8);
  std::vector<uint8_t> filler(st->area.out, st->area.out + st->area.out_len);
  ASSERT_EQ(filler.size(), 5u + 1500 + 1);
  EXPECT_EQ(filler[4], 0x0C);
  EXPECT_TRUE(std::all_of(filler.begin() + 5, filler.end() - 1, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(filler.back(), 0x80);
  st->rc_F = 0;
  st->area.out_len = 0;
  const int32_t Op = st->rc_Op, Oi = st->rc_Oi;
  h264e_rc_picture_end(st, 20000, 0);
  EXPECT_EQ(st->rc_F, 8 * 8000);
  // The overflow guard's all-skip picture leaves the offsets alone...
  st->rc_Op = Op;
  st->rc_Oi = Oi;
  h264e_rc_picture_end(st, 10, 1);
  EXPECT_EQ(st->rc_Op, Op);
  EXPECT_EQ(st->rc_Oi, Oi);
  // ...but a coded picture whose macroblocks all came out skipped at QP 44
  // teaches the P offset to go down, or the QP would never move again.
  st->rc_Op = 0;
  st->rc_A = 256 * 44;
  h264e_rc_picture_end(st, 11, 0);
  EXPECT_EQ(st->rc_Op, -1);
}

// Hostile frame controls against every frame kind, after a stream whose
// long-term slots all hold pictures: a slot beyond long_term_count is
// refused with 3 for IDR pictures as for the others, and a refused frame
// leaves the state block exactly as it was. Run under the sanitizers, no
// combination may touch memory outside the blocks.
TEST(H264eEncode, HostileSlotsAreRefusedForEveryFrameKind) {
  const int slots[] = {INT_MIN, -2, -1, 0, 1, 2, 3, 8, 9, INT_MAX};
  const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 99, -1, INT_MAX};
  int refused = 0, coded = 0;
  for (int lt : {0, 2, 8}) {
    for (int kind : kinds) {
      for (int ref : slots) {
        for (int store : slots) {
          if (kind != 99 && (ref != 0 || store != 0)) continue;  // slots only count for kind 99
          Encoder e(32, 32, 0, 0, lt);
          ASSERT_EQ(e.status, 0);
          ASSERT_EQ(e.Encode(H264E_FRAME_AUTO), 0);
          for (int n = 1; n <= lt; n++) {  // fill every long-term slot
            e.fc.ref_slot = 0;
            e.fc.store_slot = n;
            ASSERT_EQ(e.Encode(H264E_FRAME_EXPLICIT), 0) << n;
          }
          // r and s as the frame-kind table resolves them (last slot lt)
          int r = -1, s = 0;
          if (kind == 0 || kind == 1 || kind == 2) r = lt, s = kind == 1 ? -1 : 0;
          if (kind == 3 || kind == 4) r = 1, s = kind == 4 ? 1 : 0;
          if (kind == 6) s = lt > 0 ? 1 : 0;
          if (kind == 99) r = ref < 0 ? -1 : ref == 0 ? lt : ref, s = store;
          const bool refuse = r > lt || s > lt;
          e.fc.ref_slot = ref;
          e.fc.store_slot = store;
          const std::vector<uint8_t> before = e.state;
          std::vector<uint8_t> out;
          const int rc = e.Encode(kind, &out);
          SCOPED_TRACE(::testing::Message() << "lt " << lt << " kind " << kind << " ref " << ref << " store " << store);
          if (refuse) {
            ASSERT_EQ(rc, H264E_STATUS_BAD_FRAME_KIND);
            ASSERT_TRUE(e.state == before) << "a refused frame changed the stream";
            ++refused;
          } else {
            ASSERT_EQ(rc, 0);
            ASSERT_FALSE(out.empty());
            ++coded;
          }
        }
      }
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(coded, 100);
}

// sps_id names a parameter set the standard numbers 0..31; targets come
// from rates and may be anything a 32-bit field holds.
TEST(H264eEncode, HostileIdentifiersAndTargets) {
  for (int id : {-1, 32, 63, INT_MAX, INT_MIN}) {
    for (int layers : {1, 2}) {
      H264E_config cfg = {};
      cfg.width = cfg.height = 32;
      cfg.layer_count = layers;
      cfg.thread_count = 1;
      cfg.sps_id = id;
      int sb = -7, wb = -7;
      EXPECT_EQ(H264E_sizeof(&cfg, &sb, &wb), H264E_STATUS_BAD_ARGUMENT) << id;
      EXPECT_EQ(sb, -7);
      std::vector<uint8_t> state(1 << 16);
      EXPECT_EQ(H264E_init(state.data(), &cfg), H264E_STATUS_BAD_ARGUMENT) << id;
    }
  }
  const int targets[] = {INT_MIN, -1, 0, 1, 2000, INT_MAX};
  for (int vbv : {0, 1000}) {
    for (int t : targets) {
      Encoder e(48, 32);
      e.cfg.vbv_bytes = vbv;
      e.cfg.vbv_fill_underflow = 1;
      e.cfg.sps_id = 31;
      ASSERT_EQ(H264E_init(e.state.data(), &e.cfg), 0);
      e.fc.qp_min = 0;
      e.fc.qp_max = 0;
      e.fc.target_bytes = t;
      for (int n = 0; n < 4; n++) {
        std::vector<uint8_t> out;
        ASSERT_EQ(e.Encode(n ? H264E_FRAME_P : H264E_FRAME_AUTO, &out), 0) << t;
        EXPECT_FALSE(out.empty());
      }
      // a negative target asks for the smallest pictures: the top QP
      if (t < 0) {
        EXPECT_EQ(e.St()->qp, 51) << t;
      }
    }
  }
}

}  // namespace
