/* AVX2 forms of the kernels the motion search spends its time in: SAD of
 * two rows per instruction and the half-sample planes of a 16-wide block in
 * one pass instead of two. Each gives the SSE2 kernel's result for every
 * input; the table is offered only when the CPU runs AVX2, and falls back
 * to the SSE2 kernels for the shapes it does not cover. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_AVX2
#include <immintrin.h>
#include <string.h>

#include "h264e_kernels_internal.h"

#define AVX2_FN __attribute__((target("avx2")))

AVX2_FN static __m256i rows2(const uint8_t* a, const uint8_t* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)a)),
                                 _mm_loadu_si128((const __m128i*)b), 1);
}

/* The four 8x8 SADs of two accumulators whose lanes are the left and right
 * halves of the top and bottom rows; returns their total. */
AVX2_FN static int quarter_sads(__m256i top, __m256i bot, int* sad8x8) {
  __m128i t = _mm_add_epi64(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
  __m128i b = _mm_add_epi64(_mm256_castsi256_si128(bot), _mm256_extracti128_si256(bot, 1));
  sad8x8[0] = _mm_cvtsi128_si32(t);
  sad8x8[1] = _mm_cvtsi128_si32(_mm_srli_si128(t, 8));
  sad8x8[2] = _mm_cvtsi128_si32(b);
  sad8x8[3] = _mm_cvtsi128_si32(_mm_srli_si128(b, 8));
  return sad8x8[0] + sad8x8[1] + sad8x8[2] + sad8x8[3];
}

/* Each 64-bit lane of a 256-bit SAD: row y left, row y right, row y + 1
 * left, row y + 1 right. */
AVX2_FN int h264e_sad_mb_unlaign_8x8_avx2(const uint8_t* src, int ss, const uint8_t* pred, int* sad8x8) {
  __m256i top = _mm256_setzero_si256(), bot = _mm256_setzero_si256();
  for (int y = 0; y < 8; y += 2) {
    top = _mm256_add_epi64(top, _mm256_sad_epu8(rows2(src + y * ss, src + (y + 1) * ss),
                                                _mm256_loadu_si256((const __m256i*)(pred + y * H264E_WORK_STRIDE))));
    bot = _mm256_add_epi64(bot, _mm256_sad_epu8(rows2(src + (y + 8) * ss, src + (y + 9) * ss),
                                                _mm256_loadu_si256((const __m256i*)(pred + (y + 8) * H264E_WORK_STRIDE))));
  }
  return quarter_sads(top, bot, sad8x8);
}

/* The same lanes with the prediction made as the average of two rows of a
 * (any stride) and of b (stride 16) on the way. */
AVX2_FN int h264e_sad_average_16x16_avx2(const uint8_t* a, int as, const uint8_t* b, const uint8_t* src,
                                         int* sad8x8) {
  __m256i top = _mm256_setzero_si256(), bot = _mm256_setzero_si256();
  for (int y = 0; y < 8; y += 2) {
    __m256i pt = _mm256_avg_epu8(rows2(a + y * as, a + (y + 1) * as),
                                 _mm256_loadu_si256((const __m256i*)(b + y * H264E_WORK_STRIDE)));
    __m256i pb = _mm256_avg_epu8(rows2(a + (y + 8) * as, a + (y + 9) * as),
                                 _mm256_loadu_si256((const __m256i*)(b + (y + 8) * H264E_WORK_STRIDE)));
    top = _mm256_add_epi64(top, _mm256_sad_epu8(_mm256_loadu_si256((const __m256i*)(src + y * H264E_WORK_STRIDE)), pt));
    bot = _mm256_add_epi64(bot, _mm256_sad_epu8(_mm256_loadu_si256((const __m256i*)(src + (y + 8) * H264E_WORK_STRIDE)), pb));
  }
  return quarter_sads(top, bot, sad8x8);
}

AVX2_FN int h264e_sad_mb_unlaign_wh_avx2(const uint8_t* src, int ss, const uint8_t* pred, int w, int h) {
  if (w != 16 || (h & 1)) return h264e_sad_mb_unlaign_wh_sse2(src, ss, pred, w, h);
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < h; y += 2)
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(rows2(src + y * ss, src + (y + 1) * ss),
                                                _mm256_loadu_si256((const __m256i*)(pred + y * H264E_WORK_STRIDE))));
  __m128i a = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return _mm_cvtsi128_si32(a) + _mm_cvtsi128_si32(_mm_srli_si128(a, 8));
}

/* 16 samples widened to 16 bits. */
AVX2_FN static __m256i load16w(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
}

/* a - 5b + 20c + 20d - 5e + f in 16 bits, as the SSE2 kernel does it. */
AVX2_FN static __m256i tap6w(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
  __m256i cd = _mm256_add_epi16(c, d), be = _mm256_add_epi16(b, e);
  __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(cd, 2), be);
  t = _mm256_add_epi16(t, _mm256_slli_epi16(t, 2));
  return _mm256_add_epi16(t, _mm256_add_epi16(a, f));
}

AVX2_FN static __m256i tap_h_raw(const uint8_t* p) {
  return tap6w(load16w(p - 2), load16w(p - 1), load16w(p), load16w(p + 1), load16w(p + 2), load16w(p + 3));
}

/* Sixteen 16-bit values (in column order) to bytes with unsigned
 * saturation, stored as one row. */
AVX2_FN static void store_row16(uint8_t* dst, __m256i v) {
  __m256i p = _mm256_packus_epi16(v, v); /* per lane: cols 0-7 | 8-15 */
  p = _mm256_permute4x64_epi64(p, 0x08);
  _mm_storeu_si128((__m128i*)dst, _mm256_castsi256_si128(p));
}

AVX2_FN static __m256i round5(__m256i t) {
  return _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5);
}

AVX2_FN static void half_b16(const uint8_t* p, int s, int h, uint8_t* out) {
  for (int y = 0; y < h; y++) store_row16(out + y * H264E_WORK_STRIDE, round5(tap_h_raw(p + y * s)));
}

AVX2_FN static void half_h16(const uint8_t* p, int s, int h, uint8_t* out) {
  __m256i r[16 + 5];
  for (int k = 0; k < h + 5; k++) r[k] = load16w(p + (k - 2) * s);
  for (int y = 0; y < h; y++)
    store_row16(out + y * H264E_WORK_STRIDE, round5(tap6w(r[y], r[y + 1], r[y + 2], r[y + 3], r[y + 4], r[y + 5])));
}

/* The vertical taps of the centre half samples: lo/hi[r] interleave the
 * horizontal taps of rows r - 2 and r - 1 of the block. */
AVX2_FN static void j_rows(const __m256i* lo, const __m256i* hi, int h, uint8_t* out) {
  const __m256i k01 = _mm256_setr_epi16(1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5);
  const __m256i k23 = _mm256_set1_epi16(20);
  const __m256i k45 = _mm256_setr_epi16(-5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1);
  const __m256i rnd = _mm256_set1_epi32(512);
  for (int y = 0; y < h; y++) {
    __m256i a = _mm256_add_epi32(_mm256_madd_epi16(lo[y], k01), _mm256_madd_epi16(lo[y + 2], k23));
    __m256i b = _mm256_add_epi32(_mm256_madd_epi16(hi[y], k01), _mm256_madd_epi16(hi[y + 2], k23));
    a = _mm256_add_epi32(a, _mm256_add_epi32(_mm256_madd_epi16(lo[y + 4], k45), rnd));
    b = _mm256_add_epi32(b, _mm256_add_epi32(_mm256_madd_epi16(hi[y + 4], k45), rnd));
    store_row16(out + y * H264E_WORK_STRIDE, _mm256_packs_epi32(_mm256_srai_epi32(a, 10), _mm256_srai_epi32(b, 10)));
  }
}

/* Centre half samples: the horizontal taps of the h + 5 rows once, then the
 * vertical taps as multiply-adds over interleaved row pairs in 32 bits. The
 * in-lane interleave and the in-lane pack undo each other, so the columns
 * come out in order. */
AVX2_FN static void half_j16(const uint8_t* p, int s, int h, uint8_t* out) {
  __m256i lo[16 + 4], hi[16 + 4];
  __m256i prev = tap_h_raw(p - 2 * s);
  for (int r = 0; r < h + 4; r++) {
    __m256i next = tap_h_raw(p + (r - 1) * s);
    lo[r] = _mm256_unpacklo_epi16(prev, next);
    hi[r] = _mm256_unpackhi_epi16(prev, next);
    prev = next;
  }
  j_rows(lo, hi, h, out);
}

/* j as half_j16 does it, with b rounded from the same horizontal taps (its
 * rows b_down .. b_down + 15 of the block lie among them). */
AVX2_FN void h264e_half_bj_16x16_avx2(const uint8_t* p, int s, int b_down, uint8_t* bout, uint8_t* out) {
  __m256i lo[16 + 4], hi[16 + 4];
  __m256i prev = tap_h_raw(p - 2 * s);
  for (int r = 0; r < 16 + 4; r++) {
    /* row r - 1 of the block */
    __m256i next = tap_h_raw(p + (r - 1) * s);
    int k = r - 1 - b_down;
    if (k >= 0 && k < 16) store_row16(bout + k * H264E_WORK_STRIDE, round5(next));
    lo[r] = _mm256_unpacklo_epi16(prev, next);
    hi[r] = _mm256_unpackhi_epi16(prev, next);
    prev = next;
  }
  j_rows(lo, hi, 16, out);
}

AVX2_FN static const uint8_t* plane16(const uint8_t* ref, int rs, int h, int plane, int off, uint8_t* buf,
                                      int* stride) {
  const uint8_t* p = ref + (off == 1 ? 1 : off == 2 ? rs : 0);
  *stride = H264E_WORK_STRIDE;
  switch (plane) {
    case H264E_PL_G: *stride = rs; return p;
    case H264E_PL_B: half_b16(p, rs, h, buf); return buf;
    case H264E_PL_H: half_h16(p, rs, h, buf); return buf;
    default: half_j16(p, rs, h, buf); return buf;
  }
}

AVX2_FN void h264e_qpel_interpolate_luma_avx2(const uint8_t* ref, int rs, uint8_t* dst, int w, int h, int fx,
                                              int fy) {
  if (w != 16 || h > 16) {
    h264e_qpel_interpolate_luma_sse2(ref, rs, dst, w, h, fx, fy);
    return;
  }
  const uint8_t* pl = h264e_qpel_planes[fy * 4 + fx];
  uint8_t b1[16 * H264E_WORK_STRIDE], b2[16 * H264E_WORK_STRIDE];
  int s1, s2;
  /* a lone half-sample plane is made in place */
  const int alone = pl[2] == H264E_PL_NONE && pl[0] != H264E_PL_G;
  const uint8_t* a = plane16(ref, rs, h, pl[0], pl[1], alone ? dst : b1, &s1);
  if (alone) return;
  if (pl[2] == H264E_PL_NONE) {
    for (int y = 0; y < h; y++)
      _mm_storeu_si128((__m128i*)(dst + y * H264E_WORK_STRIDE), _mm_loadu_si128((const __m128i*)(a + y * s1)));
    return;
  }
  const uint8_t* b = plane16(ref, rs, h, pl[2], pl[3], b2, &s2);
  for (int y = 0; y < h; y++)
    _mm_storeu_si128((__m128i*)(dst + y * H264E_WORK_STRIDE),
                     _mm_avg_epu8(_mm_loadu_si128((const __m128i*)(a + y * s1)),
                                  _mm_loadu_si128((const __m128i*)(b + y * s2))));
}

/* (8 - fx) A + fx B of the 8 samples of a chroma row as one multiply-add
 * of interleaved neighbours (at most 8 x 255: no saturation). */
AVX2_FN static __m128i chroma_row_sum8(const uint8_t* p, __m128i w) {
  __m128i ab = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_loadl_epi64((const __m128i*)(p + 1)));
  return _mm_maddubs_epi16(ab, w);
}

/* 8-wide chroma blocks: two output rows per register, each row sum made
 * once; the same integers as the SSE2 kernel. */
AVX2_FN void h264e_qpel_interpolate_chroma_avx2(const uint8_t* ref, int rs, uint8_t* dst, int w, int h, int fx,
                                                int fy) {
  if (w != 8 || (h & 1) || h > 16 || (!fx && !fy)) {
    h264e_qpel_interpolate_chroma_sse2(ref, rs, dst, w, h, fx, fy);
    return;
  }
  const __m128i wx = _mm_set1_epi16((short)((8 - fx) | fx << 8));
  const __m256i wy0 = _mm256_set1_epi16((short)(8 - fy)), wy1 = _mm256_set1_epi16((short)fy);
  const __m256i k32 = _mm256_set1_epi16(32);
  __m128i prev = chroma_row_sum8(ref, wx);
  for (int y = 0; y < h; y += 2) {
    __m128i mid = chroma_row_sum8(ref + (y + 1) * rs, wx), next = chroma_row_sum8(ref + (y + 2) * rs, wx);
    __m256i top = _mm256_inserti128_si256(_mm256_castsi128_si256(prev), mid, 1);
    __m256i bot = _mm256_inserti128_si256(_mm256_castsi128_si256(mid), next, 1);
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(top, wy0), _mm256_mullo_epi16(bot, wy1));
    t = _mm256_srli_epi16(_mm256_add_epi16(t, k32), 6);
    __m256i packed = _mm256_packus_epi16(t, t); /* row y in lane 0, row y + 1 in lane 1 */
    _mm_storel_epi64((__m128i*)(dst + y * H264E_WORK_STRIDE), _mm256_castsi256_si128(packed));
    _mm_storel_epi64((__m128i*)(dst + (y + 1) * H264E_WORK_STRIDE), _mm256_extracti128_si256(packed, 1));
    prev = next;
  }
}

#endif
