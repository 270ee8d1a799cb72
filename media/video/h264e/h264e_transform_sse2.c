/* SSE2 transform, quantisation and reconstruction kernels. Results equal the
 * portable ones sample for sample; the inverse transform runs in 32 bits, as
 * the portable one does, so no coefficient the quantiser can produce wraps. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_SSE2
#include <emmintrin.h>
#include <string.h>

#include "h264e_tables.h"

/* Residual rows of two side-by-side 4x4 blocks (8 columns, 4 rows). */
static void load_residual8(const uint8_t* src, int ss, const uint8_t* pred,
                           int width, __m128i r[4]) {
  const __m128i z = _mm_setzero_si128();
  for (int y = 0; y < 4; y++) {
    __m128i s, p;
    if (width == 8) {
      s = _mm_loadl_epi64((const __m128i*)(src + y * ss));
      p = _mm_loadl_epi64((const __m128i*)(pred + y * H264E_WORK_STRIDE));
    } else {
      int32_t a, b;
      memcpy(&a, src + y * ss, 4);
      memcpy(&b, pred + y * H264E_WORK_STRIDE, 4);
      s = _mm_cvtsi32_si128(a);
      p = _mm_cvtsi32_si128(b);
    }
    r[y] = _mm_sub_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(p, z));
  }
}

/* Transposes the two 4x4 blocks held in the low and high halves. */
static void transpose2x4x4(__m128i t[4]) {
  __m128i u0 = _mm_unpacklo_epi16(t[0], t[1]);
  __m128i u1 = _mm_unpacklo_epi16(t[2], t[3]);
  __m128i u2 = _mm_unpackhi_epi16(t[0], t[1]);
  __m128i u3 = _mm_unpackhi_epi16(t[2], t[3]);
  __m128i v0 = _mm_unpacklo_epi32(u0, u1);
  __m128i v1 = _mm_unpackhi_epi32(u0, u1);
  __m128i v2 = _mm_unpacklo_epi32(u2, u3);
  __m128i v3 = _mm_unpackhi_epi32(u2, u3);
  t[0] = _mm_unpacklo_epi64(v0, v2);
  t[1] = _mm_unpackhi_epi64(v0, v2);
  t[2] = _mm_unpacklo_epi64(v1, v3);
  t[3] = _mm_unpackhi_epi64(v1, v3);
}

static void fwd_butterfly(__m128i r[4]) {
  __m128i s03 = _mm_add_epi16(r[0], r[3]), d03 = _mm_sub_epi16(r[0], r[3]);
  __m128i s12 = _mm_add_epi16(r[1], r[2]), d12 = _mm_sub_epi16(r[1], r[2]);
  r[0] = _mm_add_epi16(s03, s12);
  r[1] = _mm_add_epi16(_mm_add_epi16(d03, d03), d12);
  r[2] = _mm_sub_epi16(s03, s12);
  r[3] = _mm_sub_epi16(d03, _mm_add_epi16(d12, d12));
}

static __m128i absw(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

/* Per-class constants laid out along a row: even rows 0,2,0,2; odd rows
 * 2,1,2,1 (twice, for the two blocks of a strip). */
static __m128i row_const(const uint16_t* k, int odd_row) {
  if (odd_row) return _mm_setr_epi16(k[2], k[1], k[2], k[1], k[2], k[1], k[2], k[1]);
  return _mm_setr_epi16(k[0], k[2], k[0], k[2], k[0], k[2], k[0], k[2]);
}

/* Byte mask from _mm_movemask_epi8 of "|c| > t": low 8 bits block A,
 * high 8 bits block B. Returns per-block "some coefficient over". */
static int over_mask(const __m128i c[4], const uint16_t* t, int skip_dc) {
  int m = 0;
  for (int y = 0; y < 4; y++) {
    __m128i gt = _mm_cmpgt_epi16(absw(c[y]), row_const(t, y & 1));
    int b = _mm_movemask_epi8(gt);
    if (y == 0 && skip_dc) b &= ~0x0303;
    m |= b;
  }
  return ((m & 0xFF) ? 1 : 0) | ((m & 0xFF00) ? 2 : 0);
}

/* Forward transform of the strip (two blocks) into raster rows c[4]. */
static void strip_forward(const uint8_t* src, int ss, const uint8_t* pred,
                          int width, __m128i c[4]) {
  load_residual8(src, ss, pred, width, c);
  fwd_butterfly(c);
  transpose2x4x4(c);
  fwd_butterfly(c);
  transpose2x4x4(c);
}

/* Quantises a strip; live: bit 0 block A, bit 1 block B. Writes the two
 * blocks (when live, else zeros) and returns their non-zero bits. */
/* A block the thresholds declared zero: its coefficients (the DC aside
 * when first) without quantising them. */
static void zero_block(h264e_coef_t* x, int first) {
  /* whole vectors, the DC put back: a short fixed store instead of a
   * variable-length clear */
  const int16_t dq0 = x->dq[0], level0 = x->level[0];
  const __m128i z = _mm_setzero_si128();
  _mm_storeu_si128((__m128i*)x->dq, z);
  _mm_storeu_si128((__m128i*)(x->dq + 8), z);
  _mm_storeu_si128((__m128i*)x->level, z);
  _mm_storeu_si128((__m128i*)(x->level + 8), z);
  if (first) {
    x->dq[0] = dq0;
    x->level[0] = level0;
  }
}

/* The zig-zag scan of one block held as raster positions 0-7 (x) and 8-15
 * (y): out = 0 1 4 8 5 2 3 6 | 9 12 13 10 7 11 14 15 (h264e_g_zigzag4x4). */
static void zigzag_store(__m128i x, __m128i y, int16_t* out) {
  __m128i u = _mm_unpacklo_epi16(_mm_srli_si128(x, 8), y); /* 4 8 5 9 6 10 7 11 */
  __m128i v = _mm_unpacklo_epi32(x, u);                    /* 0 1 4 8 2 3 5 9 */
  __m128i o0 = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 0, 2));  /* 0 1 4 8 5 2 3 9 */
  o0 = _mm_insert_epi16(o0, _mm_extract_epi16(x, 6), 7);
  __m128i z = _mm_shuffle_epi32(y, _MM_SHUFFLE(3, 1, 2, 0)); /* 8 9 12 13 10 11 14 15 */
  __m128i o1 = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(z), _mm_castsi128_pd(_mm_srli_si128(z, 2))));
  o1 = _mm_insert_epi16(o1, _mm_extract_epi16(x, 7), 4);  /* 9 12 13 10 7 11 14 15 */
  _mm_storeu_si128((__m128i*)out, o0);
  _mm_storeu_si128((__m128i*)(out + 8), o1);
}

static int strip_quant(const __m128i c[4], int live, int first, int nblk,
                       h264e_coef_t* a, h264e_coef_t* b,
                       const h264e_quant_t* q) {
  if (!live) {
    zero_block(a, first);
    if (nblk > 1) zero_block(b, first);
    return 0;
  }
  const __m128i bias = _mm_set1_epi16((short)0x8000);
  const __m128i rnd = _mm_set1_epi16((short)q->rnd);
  __m128i keep = _mm_setr_epi32(live & 1 ? -1 : 0, live & 1 ? -1 : 0,
                                live & 2 ? -1 : 0, live & 2 ? -1 : 0);
  __m128i lev[4];
  int nzm = 0;
  for (int y = 0; y < 4; y++) {
    __m128i mf = row_const(q->mf, y & 1), v = row_const(q->v, y & 1);
    __m128i ab = absw(c[y]);
    __m128i lo = _mm_mullo_epi16(ab, mf), hi = _mm_mulhi_epu16(ab, mf);
    __m128i sum = _mm_add_epi16(lo, rnd);
    __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(sum, bias), _mm_xor_si128(lo, bias));
    __m128i l = _mm_sub_epi16(hi, carry);
    __m128i sg = _mm_srai_epi16(c[y], 15);
    l = _mm_sub_epi16(_mm_xor_si128(l, sg), sg);
    __m128i k = keep;
    if (y == 0 && first) k = _mm_and_si128(k, _mm_setr_epi16(0, -1, -1, -1, 0, -1, -1, -1));
    l = _mm_and_si128(l, k);
    __m128i dq = _mm_mullo_epi16(l, v);
    nzm |= _mm_movemask_epi8(_mm_cmpeq_epi16(l, _mm_setzero_si128())) ^ 0xFFFF;
    lev[y] = l;
    int16_t d[8];
    _mm_storeu_si128((__m128i*)d, dq);
    if (first) {
      /* the DC positions stay as the DC quantiser leaves them */
      if (y == 0) {
        memcpy(a->dq + 1, d + 1, 6);
        if (nblk > 1) memcpy(b->dq + 1, d + 5, 6);
        continue;
      }
    }
    memcpy(a->dq + 4 * y, d, 8);
    if (nblk > 1) memcpy(b->dq + 4 * y, d + 4, 8);
  }
  /* blocks without a level skip the scan; a first-coefficient-less block
   * scans a zero DC (the keep mask cleared it), as the DC path left it */
  if (nzm & 0xFF) {
    zigzag_store(_mm_unpacklo_epi64(lev[0], lev[1]), _mm_unpacklo_epi64(lev[2], lev[3]), a->level);
  } else {
    memset(a->level + first, 0, sizeof(a->level) - first * sizeof(a->level[0]));
  }
  if (nblk > 1) {
    if (nzm & 0xFF00) {
      zigzag_store(_mm_unpackhi_epi64(lev[0], lev[1]), _mm_unpackhi_epi64(lev[2], lev[3]), b->level);
    } else {
      memset(b->level + first, 0, sizeof(b->level) - first * sizeof(b->level[0]));
    }
  }
  return ((nzm & 0xFF) ? 1 : 0) | ((nzm & 0xFF00) ? 2 : 0);
}

static void take_dc(const __m128i c[4], int16_t* dc, h264e_coef_t* a,
                    h264e_coef_t* b, int nblk) {
  int16_t r0[8];
  _mm_storeu_si128((__m128i*)r0, c[0]);
  dc[0] = r0[0];
  a->dq[0] = 0;
  a->level[0] = 0;
  if (nblk > 1) {
    dc[1] = r0[4];
    b->dq[0] = 0;
    b->level[0] = 0;
  }
}

int h264e_transform_sub_quant_dequant_sse2(const uint8_t* src, int ss, const uint8_t* pred, int mode,
                   h264e_coef_t* blk, int16_t* dc, const h264e_quant_t* q) {
  __m128i c[2][4];
  if (mode == H264E_TQ_INTRA4x4) {
    strip_forward(src, ss, pred, 4, c[0]);
    h264e_coef_t dummy;
    return strip_quant(c[0], 1, 0, 1, blk, &dummy, q) & 1;
  }
  int side = mode == H264E_TQ_CHROMA ? 2 : 4;
  int first = mode != H264E_TQ_INTER;
  int test = mode != H264E_TQ_INTRA16;
  int mask = 0;
  /* One 8x8 quarter at a time: two strips of two blocks. */
  for (int qd = 0; qd < side * side / 4; qd++) {
    int qx = (qd & 1) * 8, qy = (qd >> 1) * 8;
    int b0 = (qy / 4) * side + qx / 4; /* raster index of the top-left block */
    int live = 0;
    for (int h = 0; h < 2; h++) {
      strip_forward(src + (qy + 4 * h) * ss + qx, ss,
                    pred + (qy + 4 * h) * H264E_WORK_STRIDE + qx, 8, c[h]);
      if (first) take_dc(c[h], dc + b0 + h * side, &blk[b0 + h * side], &blk[b0 + h * side + 1], 2);
      int lv = test ? over_mask(c[h], q->t4, first) : 3;
      live |= lv << (2 * h);
    }
    if (mode == H264E_TQ_INTER && live) {
      int over = over_mask(c[0], q->t8, 0) | over_mask(c[1], q->t8, 0);
      if (!over) live = 0;
    }
    for (int h = 0; h < 2; h++) {
      int n = b0 + h * side;
      int nz = strip_quant(c[h], (live >> (2 * h)) & 3, first, 2, &blk[n], &blk[n + 1], q);
      mask |= (nz & 1) << n | ((nz >> 1) & 1) << (n + 1);
    }
  }
  return mask;
}

static void transpose4_epi32(__m128i r[4]) {
  __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
  __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t1);
  r[1] = _mm_unpackhi_epi64(t0, t1);
  r[2] = _mm_unpacklo_epi64(t2, t3);
  r[3] = _mm_unpackhi_epi64(t2, t3);
}

/* Inverse transform of one block in 32 bits plus prediction (4 bytes per
 * row), clipped. */
static void idct_add_one(uint8_t* dst, int ds, const uint8_t* pred, const int16_t* d) {
  const __m128i z = _mm_setzero_si128();
  __m128i r[4];
  for (int y = 0; y < 4; y++) {
    __m128i w = _mm_loadl_epi64((const __m128i*)(d + 4 * y));
    r[y] = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
  }
  for (int pass = 0; pass < 2; pass++) {
    /* transposed, each register holds one position of every row (then of
     * every column) */
    transpose4_epi32(r);
    __m128i e0 = _mm_add_epi32(r[0], r[2]), e1 = _mm_sub_epi32(r[0], r[2]);
    __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(r[1], 1), r[3]);
    __m128i e3 = _mm_add_epi32(r[1], _mm_srai_epi32(r[3], 1));
    r[0] = _mm_add_epi32(e0, e3);
    r[1] = _mm_add_epi32(e1, e2);
    r[2] = _mm_sub_epi32(e1, e2);
    r[3] = _mm_sub_epi32(e0, e3);
  }
  /* After two transposes r[k] holds row k again. */
  const __m128i k32 = _mm_set1_epi32(32);
  for (int y = 0; y < 4; y++) {
    __m128i v = _mm_srai_epi32(_mm_add_epi32(r[y], k32), 6);
    int32_t pb;
    memcpy(&pb, pred + y * H264E_WORK_STRIDE, 4);
    __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pb), z), z);
    v = _mm_add_epi32(v, p);
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    int32_t o = _mm_cvtsi128_si32(v);
    memcpy(dst + y * ds, &o, 4);
  }
}

void h264e_transform_add_sse2(uint8_t* dst, int ds, const uint8_t* pred,
                               const h264e_coef_t* blk, int side, int mask) {
  /* the prediction first, whole rows; blocks with coefficients then
   * overwrite their part */
  for (int y = 0; y < side * 4; y++) {
    if (side == 4) {
      _mm_storeu_si128((__m128i*)(dst + y * ds), _mm_loadu_si128((const __m128i*)(pred + y * H264E_WORK_STRIDE)));
    } else if (side == 2) {
      _mm_storel_epi64((__m128i*)(dst + y * ds), _mm_loadl_epi64((const __m128i*)(pred + y * H264E_WORK_STRIDE)));
    } else {
      memcpy(dst + y * ds, pred + y * H264E_WORK_STRIDE, (size_t)side * 4);
    }
  }
  mask &= (1 << (side * side)) - 1;
  while (mask) {
    int n = __builtin_ctz((unsigned)mask);
    mask &= mask - 1;
    /* a block without coefficients reconstructs to its prediction */
    __m128i any = _mm_or_si128(_mm_loadu_si128((const __m128i*)blk[n].dq),
                               _mm_loadu_si128((const __m128i*)(blk[n].dq + 8)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) continue;
    int bx = (n % side) * 4, by = (n / side) * 4;
    idct_add_one(dst + by * ds + bx, ds, pred + by * H264E_WORK_STRIDE + bx, blk[n].dq);
  }
}

/* The DC paths work on 16 or 4 values; a vector form of the Hadamard stages
 * with the same 32-bit arithmetic. */
static void hadamard4_rows(__m128i r[4]) {
  __m128i s01 = _mm_add_epi32(r[0], r[1]), d01 = _mm_sub_epi32(r[0], r[1]);
  __m128i s23 = _mm_add_epi32(r[2], r[3]), d23 = _mm_sub_epi32(r[2], r[3]);
  r[0] = _mm_add_epi32(s01, s23);
  r[1] = _mm_sub_epi32(s01, s23);
  r[2] = _mm_sub_epi32(d01, d23);
  r[3] = _mm_add_epi32(d01, d23);
}

static void hadamard4x4(__m128i r[4]) {
  /* as the portable form: rows first (registers are columns after the
   * transpose), then columns */
  transpose4_epi32(r);
  hadamard4_rows(r);
  transpose4_epi32(r);
  hadamard4_rows(r);
}

/* Low 32 bits of a * b per lane (SSE2 has no 32-bit mullo). */
static __m128i mullo32(__m128i a, __m128i b) {
  __m128i even = _mm_mul_epu32(a, b);
  __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

int h264e_quant_luma_dc_sse2(const int16_t* dc, int16_t* levels,
                              h264e_coef_t* blk, const h264e_quant_t* q) {
  __m128i r[4];
  for (int y = 0; y < 4; y++) {
    __m128i w = _mm_loadl_epi64((const __m128i*)(dc + 4 * y));
    r[y] = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
  }
  hadamard4x4(r);
  const __m128i mf = _mm_set1_epi32(q->mf[0]), half = _mm_set1_epi32(1 << 17);
  __m128i any = _mm_setzero_si128();
  int32_t lev[16];
  for (int y = 0; y < 4; y++) {
    r[y] = _mm_srai_epi32(_mm_add_epi32(mullo32(r[y], mf), half), 18);
    any = _mm_or_si128(any, r[y]);
    _mm_storeu_si128((__m128i*)(lev + 4 * y), r[y]);
  }
  for (int s = 0; s < 16; s++) levels[s] = (int16_t)lev[h264e_g_zigzag4x4[s]];
  hadamard4x4(r);
  const __m128i scale = _mm_set1_epi32(q->v[0] >> 2);
  int32_t f[16];
  for (int y = 0; y < 4; y++) _mm_storeu_si128((__m128i*)(f + 4 * y), mullo32(r[y], scale));
  for (int i = 0; i < 16; i++) blk[i].dq[0] = (int16_t)f[i];
  return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
}

int h264e_quant_chroma_dc_sse2(const int16_t* dc, int16_t* levels,
                                h264e_coef_t* blk, const h264e_quant_t* q) {
  /* Four values: butterflies in scalar registers beat the vector form,
   * which has no 32-bit multiply and spends its time on shuffles. */
  int s01 = dc[0] + dc[1], d01 = dc[0] - dc[1], s23 = dc[2] + dc[3], d23 = dc[2] - dc[3];
  const int x[4] = {s01 + s23, d01 + d23, s01 - s23, d01 - d23};
  const unsigned mf2 = 2u * q->mf[0];
  int l[4];
  for (int i = 0; i < 4; i++) {
    unsigned a = (unsigned)(x[i] < 0 ? -x[i] : x[i]);
    int v = (int)((a * mf2 + 43690u) >> 18);
    l[i] = x[i] < 0 ? -v : v;
    levels[i] = (int16_t)l[i];
  }
  int t01 = l[0] + l[1], u01 = l[0] - l[1], t23 = l[2] + l[3], u23 = l[2] - l[3];
  const int scale = q->v[0] >> 1;
  blk[0].dq[0] = (int16_t)((t01 + t23) * scale);
  blk[1].dq[0] = (int16_t)((u01 + u23) * scale);
  blk[2].dq[0] = (int16_t)((t01 - t23) * scale);
  blk[3].dq[0] = (int16_t)((u01 - u23) * scale);
  return (l[0] | l[1] | l[2] | l[3]) != 0;
}

#endif
