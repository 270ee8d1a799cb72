/* AVX2 form of the forward transform and quantiser for the 16x16 luma
 * modes (inter and intra 16x16) and the 8x8 chroma mode: four 4x4 blocks
 * per register (a block row of luma, a whole chroma block), the dequantised
 * rows and the zig-zag levels stored as whole vectors. Results equal the
 * SSE2 kernel's (and so the portable one's) for every input; the
 * single-block intra 4x4 mode goes to the SSE2 kernel. The reconstruction
 * runs the inverse transform of two neighbouring blocks at once. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_AVX2
#include <immintrin.h>

#define AVX2_FN __attribute__((target("avx2")))
/* the helpers keep their vectors in registers only when inlined */
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

/* four blocks of a block row are 256 contiguous bytes, cleared as eight vectors */
_Static_assert(sizeof(h264e_coef_t) == 64, "a block is 64 bytes");

/* Residual rows of the four blocks of one block row: lane 0 holds columns
 * 0-7, lane 1 columns 8-15. */
AVX2_INLINE static void residual_row4(const uint8_t* src, int ss, const uint8_t* pred, __m256i r[4]) {
  for (int y = 0; y < 4; y++) {
    __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(src + y * ss)));
    __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(pred + y * H264E_WORK_STRIDE)));
    r[y] = _mm256_sub_epi16(s, p);
  }
}

/* The 8x8 chroma block as one row of four blocks: lane 0 holds rows 0-3
 * (blocks 0 and 1), lane 1 rows 4-7 (blocks 2 and 3). */
AVX2_INLINE static void residual_chroma(const uint8_t* src, int ss, const uint8_t* pred, __m256i r[4]) {
  for (int y = 0; y < 4; y++) {
    __m128i s8 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(src + y * ss)),
                                    _mm_loadl_epi64((const __m128i*)(src + (y + 4) * ss)));
    __m128i p8 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(pred + y * H264E_WORK_STRIDE)),
                                    _mm_loadl_epi64((const __m128i*)(pred + (y + 4) * H264E_WORK_STRIDE)));
    r[y] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(s8), _mm256_cvtepu8_epi16(p8));
  }
}

/* Transposes the two 4x4 blocks of each lane (in-lane unpacks). */
AVX2_INLINE static void transpose_blocks4(__m256i t[4]) {
  __m256i u0 = _mm256_unpacklo_epi16(t[0], t[1]);
  __m256i u1 = _mm256_unpacklo_epi16(t[2], t[3]);
  __m256i u2 = _mm256_unpackhi_epi16(t[0], t[1]);
  __m256i u3 = _mm256_unpackhi_epi16(t[2], t[3]);
  __m256i v0 = _mm256_unpacklo_epi32(u0, u1);
  __m256i v1 = _mm256_unpackhi_epi32(u0, u1);
  __m256i v2 = _mm256_unpacklo_epi32(u2, u3);
  __m256i v3 = _mm256_unpackhi_epi32(u2, u3);
  t[0] = _mm256_unpacklo_epi64(v0, v2);
  t[1] = _mm256_unpackhi_epi64(v0, v2);
  t[2] = _mm256_unpacklo_epi64(v1, v3);
  t[3] = _mm256_unpackhi_epi64(v1, v3);
}

AVX2_INLINE static void forward_butterfly4(__m256i r[4]) {
  __m256i s03 = _mm256_add_epi16(r[0], r[3]), d03 = _mm256_sub_epi16(r[0], r[3]);
  __m256i s12 = _mm256_add_epi16(r[1], r[2]), d12 = _mm256_sub_epi16(r[1], r[2]);
  r[0] = _mm256_add_epi16(s03, s12);
  r[1] = _mm256_add_epi16(_mm256_add_epi16(d03, d03), d12);
  r[2] = _mm256_sub_epi16(s03, s12);
  r[3] = _mm256_sub_epi16(d03, _mm256_add_epi16(d12, d12));
}

/* |x| as the SSE2 kernel takes it: -32768 stays 0x8000, read unsigned. */
AVX2_INLINE static __m256i abs16(__m256i x) { return _mm256_max_epi16(x, _mm256_sub_epi16(_mm256_setzero_si256(), x)); }

/* Per-class constants along a row of four blocks: even rows 0,2,0,2; odd
 * rows 2,1,2,1. */
AVX2_INLINE static __m256i class_row(const uint16_t* k, int odd_row) {
  int a = odd_row ? k[2] : k[0], b = odd_row ? k[1] : k[2];
  return _mm256_set1_epi32((int)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16));
}

/* Bytes of the four blocks where some |c| > t: bits 8j..8j+7 block j; the
 * DC positions left out when skip_dc. */
AVX2_INLINE static uint32_t over_bytes(const __m256i c[4], const uint16_t* t, int skip_dc) {
  uint32_t m = 0;
  for (int y = 0; y < 4; y++) {
    uint32_t b = (uint32_t)_mm256_movemask_epi8(_mm256_cmpgt_epi16(abs16(c[y]), class_row(t, y & 1)));
    if (y == 0 && skip_dc) b &= ~0x03030303u;
    m |= b;
  }
  return m;
}

static int block_bits(uint32_t bytes) {
  int b = 0;
  for (int j = 0; j < 4; j++) b |= ((bytes >> (8 * j)) & 0xFF) ? 1 << j : 0;
  return b;
}

/* Row y of the four blocks quantised; keep zeroes the dead blocks (and the
 * DC position in intra 16x16). */
AVX2_INLINE static __m256i quant_row(__m256i c, __m256i mf, __m256i rnd, __m256i keep) {
  const __m256i bias = _mm256_set1_epi16((short)0x8000);
  __m256i ab = abs16(c);
  __m256i lo = _mm256_mullo_epi16(ab, mf), hi = _mm256_mulhi_epu16(ab, mf);
  __m256i sum = _mm256_add_epi16(lo, rnd);
  /* the carry out of the low half's rounding, as a 16-bit compare */
  __m256i carry = _mm256_cmpgt_epi16(_mm256_xor_si256(lo, bias), _mm256_xor_si256(sum, bias));
  __m256i l = _mm256_sub_epi16(hi, carry);
  __m256i sg = _mm256_srai_epi16(c, 15);
  l = _mm256_sub_epi16(_mm256_xor_si256(l, sg), sg);
  return _mm256_and_si256(l, keep);
}

/* Zig-zag scan (0 1 4 8 5 2 3 6 | 9 12 13 10 7 11 14 15) of the block held
 * in x (raster 0-7) and y (raster 8-15) of each lane. */
AVX2_INLINE static void zigzag_pair(__m256i x, __m256i y, __m256i* o0, __m256i* o1) {
#define W(i) (char)(2 * (i)), (char)(2 * (i) + 1)
#define NO (char)-128, (char)-128
  const __m256i x0 = _mm256_setr_epi8(W(0), W(1), W(4), NO, W(5), W(2), W(3), W(6),
                                      W(0), W(1), W(4), NO, W(5), W(2), W(3), W(6));
  const __m256i y0 = _mm256_setr_epi8(NO, NO, NO, W(0), NO, NO, NO, NO, NO, NO, NO, W(0), NO, NO, NO, NO);
  const __m256i x1 = _mm256_setr_epi8(NO, NO, NO, NO, W(7), NO, NO, NO, NO, NO, NO, NO, W(7), NO, NO, NO);
  const __m256i y1 = _mm256_setr_epi8(W(1), W(4), W(5), W(2), NO, W(3), W(6), W(7),
                                      W(1), W(4), W(5), W(2), NO, W(3), W(6), W(7));
#undef W
#undef NO
  *o0 = _mm256_or_si256(_mm256_shuffle_epi8(x, x0), _mm256_shuffle_epi8(y, y0));
  *o1 = _mm256_or_si256(_mm256_shuffle_epi8(x, x1), _mm256_shuffle_epi8(y, y1));
}

/* Stores the four blocks of a block row: a and b hold, per lane, rows 0-1
 * and rows 2-3 of blocks 0|2 (lo) and 1|3 (hi) respectively. */
AVX2_INLINE static void store_pair(int16_t* first, int16_t* third, __m256i rows01, __m256i rows23) {
  _mm_storeu_si128((__m128i*)first, _mm256_castsi256_si128(rows01));
  _mm_storeu_si128((__m128i*)(first + 8), _mm256_castsi256_si128(rows23));
  _mm_storeu_si128((__m128i*)third, _mm256_extracti128_si256(rows01, 1));
  _mm_storeu_si128((__m128i*)(third + 8), _mm256_extracti128_si256(rows23, 1));
}

/* Quantises the block row (blocks n..n+3, live: bit j block n+j) and
 * stores dq and levels, the DC positions zero when dc_aside (their values
 * come from the DC path); returns the blocks with a level. */
AVX2_INLINE static int quant_blocks4(const __m256i c[4], int live, int dc_aside, h264e_coef_t* blk,
                                     const h264e_quant_t* q) {
  if (!live) {
    /* most block rows of a well-predicted macroblock: four zero blocks */
    /* written out: as a loop the compiler turns it into a string store,
     * which costs more than these eight to start */
    const __m256i z = _mm256_setzero_si256();
    __m256i* d = (__m256i*)blk;
    _mm256_storeu_si256(d, z);
    _mm256_storeu_si256(d + 1, z);
    _mm256_storeu_si256(d + 2, z);
    _mm256_storeu_si256(d + 3, z);
    _mm256_storeu_si256(d + 4, z);
    _mm256_storeu_si256(d + 5, z);
    _mm256_storeu_si256(d + 6, z);
    _mm256_storeu_si256(d + 7, z);
    return 0;
  }
  const __m256i rnd = _mm256_set1_epi16((short)q->rnd);
  __m256i keep = _mm256_setr_epi64x(live & 1 ? -1 : 0, live & 2 ? -1 : 0, live & 4 ? -1 : 0, live & 8 ? -1 : 0);
  __m256i lev[4], dq[4];
  __m256i any = _mm256_setzero_si256();
  for (int y = 0; y < 4; y++) {
    __m256i k = keep;
    if (y == 0 && dc_aside) k = _mm256_and_si256(k, _mm256_set1_epi64x(~(long long)0xFFFF));
    lev[y] = quant_row(c[y], class_row(q->mf, y & 1), rnd, k);
    dq[y] = _mm256_mullo_epi16(lev[y], class_row(q->v, y & 1));
    any = _mm256_or_si256(any, lev[y]);
  }
  /* blocks 0 and 2 in the low 64 bits of each lane, 1 and 3 in the high */
  __m256i d01a = _mm256_unpacklo_epi64(dq[0], dq[1]), d23a = _mm256_unpacklo_epi64(dq[2], dq[3]);
  __m256i d01b = _mm256_unpackhi_epi64(dq[0], dq[1]), d23b = _mm256_unpackhi_epi64(dq[2], dq[3]);
  store_pair(blk[0].dq, blk[2].dq, d01a, d23a);
  store_pair(blk[1].dq, blk[3].dq, d01b, d23b);
  __m256i za0, za1, zb0, zb1;
  zigzag_pair(_mm256_unpacklo_epi64(lev[0], lev[1]), _mm256_unpacklo_epi64(lev[2], lev[3]), &za0, &za1);
  zigzag_pair(_mm256_unpackhi_epi64(lev[0], lev[1]), _mm256_unpackhi_epi64(lev[2], lev[3]), &zb0, &zb1);
  store_pair(blk[0].level, blk[2].level, za0, za1);
  store_pair(blk[1].level, blk[3].level, zb0, zb1);
  uint32_t nz = ~(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi16(any, _mm256_setzero_si256()));
  return block_bits(nz);
}

/* Forward transform of the four blocks of a block row; their DC
 * coefficients to dc[0..3] when it is given. */
AVX2_INLINE static void forward4(__m256i c[4], int16_t* dc) {
  forward_butterfly4(c);
  transpose_blocks4(c);
  forward_butterfly4(c);
  transpose_blocks4(c);
  if (dc) {
    int16_t r0[16];
    _mm256_storeu_si256((__m256i*)r0, c[0]);
    for (int j = 0; j < 4; j++) dc[j] = r0[4 * j];
  }
}

AVX2_FN int h264e_transform_sub_quant_dequant_avx2(const uint8_t* src, int ss, const uint8_t* pred, int mode,
                                                   h264e_coef_t* blk, int16_t* dc, const h264e_quant_t* q) {
  if (mode == H264E_TQ_CHROMA) {
    __m256i c[4];
    residual_chroma(src, ss, pred, c);
    forward4(c, dc);
    return quant_blocks4(c, block_bits(over_bytes(c, q->t4, 1)), 1, blk, q);
  }
  if (mode != H264E_TQ_INTER && mode != H264E_TQ_INTRA16)
    return h264e_transform_sub_quant_dequant_sse2(src, ss, pred, mode, blk, dc, q);
  const int intra16 = mode == H264E_TQ_INTRA16;
  __m256i c[4][4];
  int live4 = intra16 ? 0xFFFF : 0;
  for (int by = 0; by < 4; by++) {
    residual_row4(src + 4 * by * ss, ss, pred + 4 * by * H264E_WORK_STRIDE, c[by]);
    forward4(c[by], intra16 ? dc + 4 * by : NULL);
    if (!intra16) live4 |= block_bits(over_bytes(c[by], q->t4, 0)) << (4 * by);
  }
  if (!intra16) {
    /* An 8x8 quarter with a live block but no coefficient over the 8x8
     * threshold is zero as a whole; a block row's 8x8 test is made once,
     * and only for a quarter that has a live block. */
    uint32_t over8[4];
    int tested = 0;
    for (int qd = 0; qd < 4; qd++) {
      int rows = (qd >> 1) * 2, cols = (qd & 1) * 2;
      int qmask = (0x3 << (4 * rows + cols)) | (0x3 << (4 * (rows + 1) + cols));
      if (!(live4 & qmask)) continue;
      for (int h = rows; h < rows + 2; h++)
        if (!(tested >> h & 1)) over8[h] = over_bytes(c[h], q->t8, 0), tested |= 1 << h;
      uint32_t lane = (qd & 1) ? 0xFFFF0000u : 0x0000FFFFu;
      if (!((over8[rows] | over8[rows + 1]) & lane)) live4 &= ~qmask;
    }
  }
  int mask = 0;
  for (int by = 0; by < 4; by++)
    mask |= quant_blocks4(c[by], (live4 >> (4 * by)) & 0xF, intra16, blk + 4 * by, q) << (4 * by);
  return mask;
}
/* Inverse transform in 32 bits of two side-by-side blocks (a: lane 0, b:
 * lane 1; a missing block reads as zeros) plus their 8 prediction samples
 * per row, clipped, as the SSE2 kernel does it one block at a time. */
AVX2_INLINE static void idct_add_pair(uint8_t* dst, int ds, const uint8_t* pred, const int16_t* a, const int16_t* b) {
  const __m128i z = _mm_setzero_si128();
  __m256i r[4];
  for (int y = 0; y < 4; y++) {
    __m128i wa = a ? _mm_loadl_epi64((const __m128i*)(a + 4 * y)) : z;
    __m128i wb = b ? _mm_loadl_epi64((const __m128i*)(b + 4 * y)) : z;
    r[y] = _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(wa, wb));
  }
  for (int pass = 0; pass < 2; pass++) {
    /* transposed in each lane: one position of every row (then column) */
    __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpacklo_epi32(r[2], r[3]);
    __m256i t2 = _mm256_unpackhi_epi32(r[0], r[1]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm256_unpacklo_epi64(t0, t1);
    r[1] = _mm256_unpackhi_epi64(t0, t1);
    r[2] = _mm256_unpacklo_epi64(t2, t3);
    r[3] = _mm256_unpackhi_epi64(t2, t3);
    __m256i e0 = _mm256_add_epi32(r[0], r[2]), e1 = _mm256_sub_epi32(r[0], r[2]);
    __m256i e2 = _mm256_sub_epi32(_mm256_srai_epi32(r[1], 1), r[3]);
    __m256i e3 = _mm256_add_epi32(r[1], _mm256_srai_epi32(r[3], 1));
    r[0] = _mm256_add_epi32(e0, e3);
    r[1] = _mm256_add_epi32(e1, e2);
    r[2] = _mm256_sub_epi32(e1, e2);
    r[3] = _mm256_sub_epi32(e0, e3);
  }
  const __m256i k32 = _mm256_set1_epi32(32);
  for (int y = 0; y < 4; y++) {
    __m256i v = _mm256_srai_epi32(_mm256_add_epi32(r[y], k32), 6);
    v = _mm256_add_epi32(v, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(pred + y * H264E_WORK_STRIDE))));
    v = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
    /* lane 0's first four bytes, then lane 1's */
    __m128i o = _mm_unpacklo_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64((__m128i*)(dst + y * ds), o);
  }
}

AVX2_INLINE static int all_zero(const int16_t* d) {
  return _mm256_testz_si256(_mm256_loadu_si256((const __m256i*)d), _mm256_set1_epi8(-1));
}

AVX2_FN void h264e_transform_add_avx2(uint8_t* dst, int ds, const uint8_t* pred, const h264e_coef_t* blk, int side,
                                      int mask) {
  if (side == 1) {
    h264e_transform_add_sse2(dst, ds, pred, blk, side, mask);
    return;
  }
  /* the prediction first, whole rows; block pairs with coefficients then
   * overwrite their part */
  for (int y = 0; y < side * 4; y++) {
    const __m128i* p = (const __m128i*)(pred + y * H264E_WORK_STRIDE);
    if (side == 4) _mm_storeu_si128((__m128i*)(dst + y * ds), _mm_loadu_si128(p));
    else _mm_storel_epi64((__m128i*)(dst + y * ds), _mm_loadl_epi64(p));
  }
  mask &= (1 << (side * side)) - 1;
  while (mask) {
    /* the pair of the lowest block left: blocks 2k and 2k + 1 of a row */
    int n = __builtin_ctz((unsigned)mask) & ~1;
    const int16_t* a = (mask >> n & 1) && !all_zero(blk[n].dq) ? blk[n].dq : NULL;
    const int16_t* b = (mask >> (n + 1) & 1) && !all_zero(blk[n + 1].dq) ? blk[n + 1].dq : NULL;
    mask &= ~(3 << n);
    if (!a && !b) continue;
    int bx = (n % side) * 4, by = (n / side) * 4;
    idct_add_pair(dst + by * ds + bx, ds, pred + by * H264E_WORK_STRIDE + bx, a, b);
  }
}
#endif
