/* SSE2 deblocking filters: the luma and chroma edge filters over all the
 * samples of an edge at once (vertical edges through a transpose), with the
 * portable filters' results. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_SSE2
#include <emmintrin.h>
#include <string.h>

#include "h264e_kernels_internal.h"

/* What a luma edge filter changed, the samples to write back. */
enum { H264E_LUMA_NONE = 0, H264E_LUMA_NORMAL = 1, H264E_LUMA_STRONG = 2 };

static __m128i sel(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
static __m128i absd(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
static __m128i clipw(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

/* Eight lanes of the luma filter (h264e_deblock_luma_lanes.h). */
#define LV __m128i
#define LFN static int luma8
#define L_ZERO() _mm_setzero_si128()
#define L_SET1(x) _mm_set1_epi16((short)(x))
#define L_ADD _mm_add_epi16
#define L_SUB _mm_sub_epi16
#define L_SLLI _mm_slli_epi16
#define L_SRAI _mm_srai_epi16
#define L_AND _mm_and_si128
#define L_OR _mm_or_si128
#define L_ANDNOT _mm_andnot_si128
#define L_GT _mm_cmpgt_epi16
#define L_EQ _mm_cmpeq_epi16
#define L_MAX _mm_max_epi16
#define L_MIN _mm_min_epi16
#define L_MOVEMASK _mm_movemask_epi8
#include "h264e_deblock_luma_lanes.h"

/* Per-lane boundary strength and tC0 for lanes first..first+7 (lane k is
 * in segment k / spread); computed per segment, then spread over its lanes. */
static void lane_params(const uint8_t* bs4, const uint8_t* t, int first, int spread, __m128i* bs, __m128i* tc0) {
  int16_t b[4], c[4];
  for (int i = 0; i < 4; i++) {
    int v = bs4[i];
    b[i] = (int16_t)v;
    c[i] = (int16_t)(v >= 1 && v <= 3 ? t[v] : 0);
  }
  if (spread == 4) {
    int s0 = first / 4;
    *bs = _mm_setr_epi16(b[s0], b[s0], b[s0], b[s0], b[s0 + 1], b[s0 + 1], b[s0 + 1], b[s0 + 1]);
    *tc0 = _mm_setr_epi16(c[s0], c[s0], c[s0], c[s0], c[s0 + 1], c[s0 + 1], c[s0 + 1], c[s0 + 1]);
  } else {
    *bs = _mm_setr_epi16(b[0], b[0], b[1], b[1], b[2], b[2], b[3], b[3]);
    *tc0 = _mm_setr_epi16(c[0], c[0], c[1], c[1], c[2], c[2], c[3], c[3]);
  }
}

/* Filters 16 lanes held as 8 rows of 16 bytes (p3 .. q3); returns what
 * changed (H264E_LUMA_*). */
static int luma16(__m128i row[8], const uint8_t* bs4, int index) {
  const uint8_t* t = h264e_deblock_params(index);
  if (!t[0]) return H264E_LUMA_NONE;
  const __m128i z = _mm_setzero_si128();
  int changed = H264E_LUMA_NONE;
  for (int half = 0; half < 2; half++) {
    /* a half whose two segments are not filtered stays as it is */
    if (!(bs4[2 * half] | bs4[2 * half + 1])) continue;
    __m128i P[4], Q[4];
    for (int i = 0; i < 4; i++) {
      __m128i pr = row[3 - i], qr = row[4 + i];
      P[i] = half ? _mm_unpackhi_epi8(pr, z) : _mm_unpacklo_epi8(pr, z);
      Q[i] = half ? _mm_unpackhi_epi8(qr, z) : _mm_unpacklo_epi8(qr, z);
    }
    __m128i bs, tc0;
    lane_params(bs4, t, 8 * half, 4, &bs, &tc0);
    int c = luma8(P, Q, bs, tc0, t[0], t[4]);
    if (c == H264E_LUMA_NONE) continue;
    changed = c > changed ? c : changed;
    for (int i = 0; i < 3; i++) {
      __m128i* pr = &row[3 - i];
      __m128i* qr = &row[4 + i];
      if (half) {
        *pr = _mm_packus_epi16(_mm_unpacklo_epi8(*pr, z), P[i]);
        *qr = _mm_packus_epi16(_mm_unpacklo_epi8(*qr, z), Q[i]);
      } else {
        *pr = _mm_packus_epi16(P[i], _mm_unpackhi_epi8(*pr, z));
        *qr = _mm_packus_epi16(Q[i], _mm_unpackhi_epi8(*qr, z));
      }
    }
  }
  return changed;
}

/* Transposes 8 rows of 8 bytes: out[k] holds columns 2k (low half) and
 * 2k + 1 (high half). */
static void transpose8x8(const __m128i in[8], __m128i out[4]) {
  __m128i t0 = _mm_unpacklo_epi8(in[0], in[1]), t1 = _mm_unpacklo_epi8(in[2], in[3]);
  __m128i t2 = _mm_unpacklo_epi8(in[4], in[5]), t3 = _mm_unpacklo_epi8(in[6], in[7]);
  __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  out[0] = _mm_unpacklo_epi32(u0, u2);
  out[1] = _mm_unpackhi_epi32(u0, u2);
  out[2] = _mm_unpacklo_epi32(u1, u3);
  out[3] = _mm_unpackhi_epi32(u1, u3);
}

/* 16 rows of 8 bytes at p to 8 vectors of 16 (one per column). */
static inline __attribute__((always_inline)) void load_columns(const uint8_t* p, int stride, __m128i col[8]) {
  __m128i r[8], a[4], b[4];
  for (int i = 0; i < 8; i++) r[i] = _mm_loadl_epi64((const __m128i*)(p + i * stride));
  transpose8x8(r, a);
  for (int i = 0; i < 8; i++) r[i] = _mm_loadl_epi64((const __m128i*)(p + (i + 8) * stride));
  transpose8x8(r, b);
  for (int k = 0; k < 4; k++) {
    col[2 * k] = _mm_unpacklo_epi64(a[k], b[k]);
    col[2 * k + 1] = _mm_unpackhi_epi64(a[k], b[k]);
  }
}

/* The inverse: 8 column vectors back to 16 rows of 8 bytes. */
static inline __attribute__((always_inline)) void store_columns(uint8_t* p, int stride, const __m128i col[8]) {
  for (int half = 0; half < 2; half++) {
    __m128i c[8], rows[4];
    for (int k = 0; k < 8; k++) c[k] = half ? _mm_srli_si128(col[k], 8) : col[k];
    transpose8x8(c, rows); /* rows[k]: row 2k low, row 2k + 1 high */
    for (int k = 0; k < 4; k++) {
      uint8_t* r = p + (8 * half + 2 * k) * stride;
      _mm_storel_epi64((__m128i*)r, rows[k]);
      _mm_storel_epi64((__m128i*)(r + stride), _mm_srli_si128(rows[k], 8));
    }
  }
}

/* The four middle columns (p1 p0 q0 q1, row[2..5]) back to 16 rows of 4
 * bytes at p: all the normal filter changes across a vertical edge. */
static inline __attribute__((always_inline)) void store_inner_columns(uint8_t* p, int stride, const __m128i row[8]) {
  __m128i pp = _mm_unpacklo_epi8(row[2], row[3]), qq = _mm_unpacklo_epi8(row[4], row[5]);
  __m128i w[4] = {_mm_unpacklo_epi16(pp, qq), _mm_unpackhi_epi16(pp, qq), {0}, {0}};
  pp = _mm_unpackhi_epi8(row[2], row[3]);
  qq = _mm_unpackhi_epi8(row[4], row[5]);
  w[2] = _mm_unpacklo_epi16(pp, qq);
  w[3] = _mm_unpackhi_epi16(pp, qq);
  for (int k = 0; k < 4; k++) {
    int32_t v[4] = {_mm_cvtsi128_si32(w[k]), _mm_cvtsi128_si32(_mm_srli_si128(w[k], 4)),
                    _mm_cvtsi128_si32(_mm_srli_si128(w[k], 8)), _mm_cvtsi128_si32(_mm_srli_si128(w[k], 12))};
    for (int i = 0; i < 4; i++) memcpy(p + (4 * k + i) * stride, &v[i], 4);
  }
}

/* Writes back what a luma edge filter changed: the rows (horizontal edge)
 * or columns (vertical edge) p1..q1 after the normal filter, p2..q2 after
 * the strong one. */
static inline __attribute__((always_inline)) void store_luma_edge(uint8_t* q0, int stride, int vertical, const __m128i row[8], int changed) {
  if (changed == H264E_LUMA_NONE) return;
  if (!vertical) {
    int first = changed == H264E_LUMA_STRONG ? 1 : 2;
    for (int i = first; i < 8 - first; i++) _mm_storeu_si128((__m128i*)(q0 + (i - 4) * stride), row[i]);
  } else if (changed == H264E_LUMA_NORMAL) {
    store_inner_columns(q0 - 2, stride, row);
  } else {
    store_columns(q0 - 4, stride, row);
  }
}

void h264e_deblock_luma_sse2(uint8_t* q0, int stride, int vertical, const uint8_t* bs4, int index) {
  if (!(bs4[0] | bs4[1] | bs4[2] | bs4[3])) return;
  __m128i row[8];
  if (!vertical) {
    for (int i = 0; i < 8; i++) row[i] = _mm_loadu_si128((const __m128i*)(q0 + (i - 4) * stride));
  } else {
    load_columns(q0 - 4, stride, row);
  }
  store_luma_edge(q0, stride, vertical, row, luma16(row, bs4, index));
}

void h264e_deblock_chroma_sse2(uint8_t* q0, int stride, int vertical, const uint8_t* bs4, int index) {
  if (!(bs4[0] | bs4[1] | bs4[2] | bs4[3])) return;
  const uint8_t* t = h264e_deblock_params(index);
  if (!t[0]) return;
  /* p1 p0 q0 q1 of the 8 lanes: rows of a horizontal edge, the columns
   * of 8 rows of 4 bytes (a transpose) for a vertical one */
  const __m128i z = _mm_setzero_si128();
  __m128i p1, p0, qq0, q1;
  if (vertical) {
    __m128i r[8];
    for (int k = 0; k < 8; k++) {
      int32_t w;
      memcpy(&w, q0 + k * stride - 2, 4);
      r[k] = _mm_cvtsi32_si128(w);
    }
    __m128i a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[0], r[1]), _mm_unpacklo_epi8(r[2], r[3]));
    __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[4], r[5]), _mm_unpacklo_epi8(r[6], r[7]));
    __m128i c01 = _mm_unpacklo_epi32(a, b), c23 = _mm_unpackhi_epi32(a, b); /* columns 0|1, 2|3 */
    p1 = _mm_unpacklo_epi8(c01, z);
    p0 = _mm_unpackhi_epi8(c01, z);
    qq0 = _mm_unpacklo_epi8(c23, z);
    q1 = _mm_unpackhi_epi8(c23, z);
  } else {
    p1 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(q0 - 2 * stride)), z);
    p0 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(q0 - stride)), z);
    qq0 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)q0), z);
    q1 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(q0 + stride)), z);
  }
  __m128i bs, tc0;
  lane_params(bs4, t, 0, 2, &bs, &tc0);
  const __m128i va = _mm_set1_epi16(t[0]), vb = _mm_set1_epi16(t[4]), two = _mm_set1_epi16(2);
  const __m128i four = _mm_set1_epi16(4), k255 = _mm_set1_epi16(255);
  __m128i m = _mm_cmpgt_epi16(bs, z);
  m = _mm_and_si128(m, _mm_cmplt_epi16(absd(p0, qq0), va));
  m = _mm_and_si128(m, _mm_cmplt_epi16(absd(p1, p0), vb));
  m = _mm_and_si128(m, _mm_cmplt_epi16(absd(q1, qq0), vb));
  /* no lane passes the thresholds: nothing to filter or write back */
  if (!_mm_movemask_epi8(m)) return;
  __m128i tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
  __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(qq0, p0), 2), _mm_sub_epi16(p1, q1));
  d = clipw(_mm_srai_epi16(_mm_add_epi16(d, four), 3), _mm_sub_epi16(z, tc), tc);
  __m128i np0 = clipw(_mm_add_epi16(p0, d), z, k255), nq0 = clipw(_mm_sub_epi16(qq0, d), z, k255);
  __m128i sp0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
  __m128i sq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), qq0), _mm_add_epi16(p1, two)), 2);
  __m128i strong = _mm_cmpeq_epi16(bs, four);
  p0 = sel(m, sel(strong, sp0, np0), p0);
  qq0 = sel(m, sel(strong, sq0, nq0), qq0);
  if (vertical) {
    /* p0 and q0 of each row side by side: two bytes a row */
    __m128i pq = _mm_unpacklo_epi8(_mm_packus_epi16(p0, z), _mm_packus_epi16(qq0, z));
    for (int k = 0; k < 8; k++) {
      uint16_t w = (uint16_t)_mm_extract_epi16(pq, 0);
      memcpy(q0 + k * stride - 1, &w, 2);
      pq = _mm_srli_si128(pq, 2);
    }
  } else {
    _mm_storel_epi64((__m128i*)(q0 - stride), _mm_packus_epi16(p0, z));
    _mm_storel_epi64((__m128i*)q0, _mm_packus_epi16(qq0, z));
  }
}
#if H264E_HAVE_AVX2
#include <immintrin.h>

#define AVX2_FN __attribute__((target("avx2")))

/* Sixteen lanes of the luma filter: a whole edge in one pass. */
#define LV __m256i
#define LFN AVX2_FN static int luma16w
#define L_ZERO() _mm256_setzero_si256()
#define L_SET1(x) _mm256_set1_epi16((short)(x))
#define L_ADD _mm256_add_epi16
#define L_SUB _mm256_sub_epi16
#define L_SLLI _mm256_slli_epi16
#define L_SRAI _mm256_srai_epi16
#define L_AND _mm256_and_si256
#define L_OR _mm256_or_si256
#define L_ANDNOT _mm256_andnot_si256
#define L_GT _mm256_cmpgt_epi16
#define L_EQ _mm256_cmpeq_epi16
#define L_MAX _mm256_max_epi16
#define L_MIN _mm256_min_epi16
#define L_MOVEMASK _mm256_movemask_epi8
#include "h264e_deblock_luma_lanes.h"

/* Sixteen words to sixteen bytes in order. */
AVX2_FN static __m128i pack16(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}

AVX2_FN void h264e_deblock_luma_avx2(uint8_t* q0, int stride, int vertical, const uint8_t* bs4, int index) {
  if (!(bs4[0] | bs4[1] | bs4[2] | bs4[3])) return;
  const uint8_t* t = h264e_deblock_params(index);
  if (!t[0]) return;
  __m128i row[8];
  if (vertical) {
    load_columns(q0 - 4, stride, row);
  } else {
    for (int i = 0; i < 8; i++) row[i] = _mm_loadu_si128((const __m128i*)(q0 + (i - 4) * stride));
  }
  __m256i P[4], Q[4];
  for (int i = 0; i < 4; i++) {
    P[i] = _mm256_cvtepu8_epi16(row[3 - i]);
    Q[i] = _mm256_cvtepu8_epi16(row[4 + i]);
  }
  int16_t b[4], c[4];
  for (int i = 0; i < 4; i++) {
    b[i] = bs4[i];
    c[i] = (int16_t)(bs4[i] >= 1 && bs4[i] <= 3 ? t[bs4[i]] : 0);
  }
  __m256i bs = _mm256_setr_epi16(b[0], b[0], b[0], b[0], b[1], b[1], b[1], b[1], b[2], b[2], b[2], b[2], b[3], b[3],
                                 b[3], b[3]);
  __m256i tc0 = _mm256_setr_epi16(c[0], c[0], c[0], c[0], c[1], c[1], c[1], c[1], c[2], c[2], c[2], c[2], c[3], c[3],
                                  c[3], c[3]);
  int changed = luma16w(P, Q, bs, tc0, t[0], t[4]);
  if (changed == H264E_LUMA_NONE) return;
  for (int i = 0; i < 3; i++) {
    row[3 - i] = pack16(P[i]);
    row[4 + i] = pack16(Q[i]);
  }
  store_luma_edge(q0, stride, vertical, row, changed);
}
#endif
#endif
