/* SSE2 motion-compensated prediction, SAD, copies, border padding and the
 * denoiser's arithmetic. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_SSE2
#include <emmintrin.h>
#include <string.h>

#include "h264e_kernels_internal.h"
#include "h264e_tables.h"

/* Works on rows of eight samples: bytes are widened to 16 bits, filtered or weighted, then rounded
   and packed back with clipping. Luma prediction takes one or two planes (whole, horizontal,
   vertical or centre half samples) and averages them; blocks that do not fit the plane path go
   through an eight-wide kernel per position plus a scalar tail. Chroma blends four neighbours with
   eighth weights. The prediction, averaging and SAD routines share work buffers of stride
   H264E_WORK_STRIDE, while reference pictures keep their own stride. The denoiser supplies a row
   kernel to a generic driver. Nothing here keeps state between calls. */
static __m128i load8w(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}

/* Six-tap sum a - 5b + 20c + 20d - 5e + f over 16 bits (fits: -2550..10710). */
static __m128i tap6w(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  /* The weights are built from shifts and adds: 5 x (4cd - be) gives 20cd - 5be, so no multiply is
     needed. */
  __m128i cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e);
  __m128i t = _mm_sub_epi16(_mm_slli_epi16(cd, 2), be); /* 4cd - be */
  t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));           /* 20cd - 5be */
  return _mm_add_epi16(t, _mm_add_epi16(a, f));
}

/* Unrounded horizontal taps for eight positions. Reads from p - 2 to p + 10, so the reference must
   be readable two samples left of the block and three to the right. */
static __m128i tap_h_raw(const uint8_t* p) {
  return tap6w(load8w(p - 2), load8w(p - 1), load8w(p), load8w(p + 1), load8w(p + 2), load8w(p + 3));
}

/* The six weights add up to 32, hence the shift by 5 with 16 for rounding. The arithmetic shift
   keeps negative sums negative so the unsigned pack can clip them: -2550 becomes -80 and then 0,
   10710 becomes 335 and then 255, and a flat area of 100 gives 3216 >> 5 = 100. */
static __m128i round5(__m128i t) {
  t = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(16)), 5);
  return _mm_packus_epi16(t, t);
}

static __m128i half_b8(const uint8_t* p, int s) { (void)s; return round5(tap_h_raw(p)); }
/* The same filter run down a column: p[-2s] to p[3s], so two rows above and three below the block
   must be readable. */
static __m128i half_h8(const uint8_t* p, int s) {
  return round5(tap6w(load8w(p - 2 * s), load8w(p - s), load8w(p), load8w(p + s),
                      load8w(p + 2 * s), load8w(p + 3 * s)));
}

/* 32-bit twin of tap6w for the second pass, whose inputs are themselves tap sums up to 10710; 20
   times such a value no longer fits 16 bits. */
static __m128i tap6d(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  __m128i cd = _mm_add_epi32(c, d), be = _mm_add_epi32(b, e);
  __m128i t = _mm_sub_epi32(_mm_slli_epi32(cd, 2), be);
  t = _mm_add_epi32(t, _mm_slli_epi32(t, 2));
  return _mm_add_epi32(t, _mm_add_epi32(a, f));
}

/* Centre half samples: horizontal taps on six rows, then vertical taps over those unrounded sums.
   Rounding after the first pass would change the result, so all of it waits until the end. */
static __m128i half_j8(const uint8_t* p, int s) {
  __m128i lo[6], hi[6];
  for (int k = 0; k < 6; k++) {
    __m128i t = tap_h_raw(p + (k - 2) * s);
    /* Pairing each value with itself puts it in the top half of a 32-bit lane; the arithmetic
       shift by 16 then leaves it sign-extended, which SSE2 has no single instruction for. */
    lo[k] = _mm_srai_epi32(_mm_unpacklo_epi16(t, t), 16);
    hi[k] = _mm_srai_epi32(_mm_unpackhi_epi16(t, t), 16);
  }
  /* Two passes scale by 32 x 32 = 1024, so the result is shifted by 10 with 512 added. A flat area
     of 100 gives row sums of 3200, a total of 102400, and 102912 >> 10 = 100. */
  const __m128i r = _mm_set1_epi32(512);
  __m128i a = _mm_srai_epi32(_mm_add_epi32(tap6d(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]), r), 10);
  __m128i b = _mm_srai_epi32(_mm_add_epi32(tap6d(hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]), r), 10);
  __m128i w = _mm_packs_epi32(a, b);
  return _mm_packus_epi16(w, w);
}

/* Loads exactly eight bytes with no alignment requirement and zeroes the upper half of the
   register. */
static __m128i g8(const uint8_t* p) { return _mm_loadl_epi64((const __m128i*)p); }

/* Eight samples at quarter-pel fraction (fx, fy); the same cases as the
 * per-sample definition. */
static __m128i qpel8(const uint8_t* p, int s, int fx, int fy) {
  /* The index counts fx within fy, so fx = 3, fy = 1 is case 7: the half sample b of this row
     averaged with the vertical half sample h one column to the right. Fractions of 3 lean on the
     next column (p + 1) or next row (p + s). _mm_avg_epu8 rounds up, as (a + b + 1) >> 1. */
  switch (fy * 4 + fx) {
    case 0: return g8(p);
    case 1: return _mm_avg_epu8(g8(p), half_b8(p, s));
    case 2: return half_b8(p, s);
    case 3: return _mm_avg_epu8(half_b8(p, s), g8(p + 1));
    case 4: return _mm_avg_epu8(g8(p), half_h8(p, s));
    case 5: return _mm_avg_epu8(half_b8(p, s), half_h8(p, s));
    case 6: return _mm_avg_epu8(half_b8(p, s), half_j8(p, s));
    case 7: return _mm_avg_epu8(half_b8(p, s), half_h8(p + 1, s));
    case 8: return half_h8(p, s);
    case 9: return _mm_avg_epu8(half_h8(p, s), half_j8(p, s));
    case 10: return half_j8(p, s);
    case 11: return _mm_avg_epu8(half_j8(p, s), half_h8(p + 1, s));
    case 12: return _mm_avg_epu8(half_h8(p, s), g8(p + s));
    case 13: return _mm_avg_epu8(half_h8(p, s), half_b8(p + s, s));
    case 14: return _mm_avg_epu8(half_j8(p, s), half_b8(p + s, s));
    default: return _mm_avg_epu8(half_h8(p + 1, s), half_b8(p + s, s));
  }
}

/* The centre half-samples j of a w x h block (w a multiple of 8, h at most
 * 16) into j (stride 16): the horizontal taps of the h + 5 rows they need
 * are made once instead of six times, and the vertical taps run as three
 * multiply-adds over interleaved row pairs, exact in 32 bits as half_j8. */
static void half_j_block(const uint8_t* p, int s, int w, int h, uint8_t* j) {
  /* The six weights 1, -5, 20, 20, -5, 1 split into pairs, matching the order in which two
     consecutive rows are interleaved; swapping the unpack operands would swap the weights. */
  const __m128i k01 = _mm_setr_epi16(1, -5, 1, -5, 1, -5, 1, -5);
  const __m128i k23 = _mm_set1_epi16(20);
  const __m128i k45 = _mm_setr_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
  const __m128i rnd = _mm_set1_epi32(512);
  for (int x = 0; x < w; x += 8) {
    /* pair r interleaves the taps of rows r and r + 1 */
    __m128i lo[16 + 4], hi[16 + 4];
    /* Row numbering starts two rows above the block, so pair r holds block rows r - 2 and r - 1.
       The h + 5 rows give h + 4 pairs, at most 20, which is what the arrays hold. */
    __m128i prev = tap_h_raw(p - 2 * s + x);
    for (int r = 0; r < h + 4; r++) {
      __m128i next = tap_h_raw(p + (r - 1) * s + x);
      lo[r] = _mm_unpacklo_epi16(prev, next);
      hi[r] = _mm_unpackhi_epi16(prev, next);
      prev = next;
    }
    for (int y = 0; y < h; y++) {
      /* Output row y needs block rows y - 2 to y + 3: pairs y, y + 2 and y + 4. Pairs overlap by
         one row, so every output row finds its three pairs ready whether y is odd or even. */
      __m128i a = _mm_add_epi32(_mm_madd_epi16(lo[y], k01), _mm_madd_epi16(lo[y + 2], k23));
      __m128i b = _mm_add_epi32(_mm_madd_epi16(hi[y], k01), _mm_madd_epi16(hi[y + 2], k23));
      a = _mm_add_epi32(a, _mm_add_epi32(_mm_madd_epi16(lo[y + 4], k45), rnd));
      b = _mm_add_epi32(b, _mm_add_epi32(_mm_madd_epi16(hi[y + 4], k45), rnd));
      __m128i v = _mm_packs_epi32(_mm_srai_epi32(a, 10), _mm_srai_epi32(b, 10));
      _mm_storel_epi64((__m128i*)(j + y * H264E_WORK_STRIDE + x), _mm_packus_epi16(v, v));
    }
  }
}

/* Horizontal half samples b of a w x h block into out (stride 16). */
static void half_b_block(const uint8_t* p, int s, int w, int h, uint8_t* out) {
  /* No row is shared between outputs here, so the eight-wide kernel is called directly. Each step
     stores eight bytes, which is why w has to be a multiple of 8. */
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x += 8)
      _mm_storel_epi64((__m128i*)(out + y * H264E_WORK_STRIDE + x), half_b8(p + y * s + x, s));
}

/* Vertical half samples h of a w x h block into out (stride 16): each row
 * is widened once for the six outputs that use it. */
static void half_h_block(const uint8_t* p, int s, int w, int h, uint8_t* out) {
  for (int x = 0; x < w; x += 8) {
    /* Sized for h up to 16: row k holds block row k - 2, so output y uses entries y to y + 5. */
    __m128i r[16 + 5];
    for (int k = 0; k < h + 5; k++) r[k] = load8w(p + (k - 2) * s + x);
    for (int y = 0; y < h; y++)
      _mm_storel_epi64((__m128i*)(out + y * H264E_WORK_STRIDE + x),
                       round5(tap6w(r[y], r[y + 1], r[y + 2], r[y + 3], r[y + 4], r[y + 5])));
  }
}

/* The planes of each fraction (h264e_kernels_internal.h). */
const uint8_t h264e_qpel_planes[16][4] = {
    {H264E_PL_G, 0, H264E_PL_NONE, 0}, {H264E_PL_G, 0, H264E_PL_B, 0}, {H264E_PL_B, 0, H264E_PL_NONE, 0},
    {H264E_PL_B, 0, H264E_PL_G, 1}, {H264E_PL_G, 0, H264E_PL_H, 0}, {H264E_PL_B, 0, H264E_PL_H, 0},
    {H264E_PL_B, 0, H264E_PL_J, 0}, {H264E_PL_B, 0, H264E_PL_H, 1}, {H264E_PL_H, 0, H264E_PL_NONE, 0},
    {H264E_PL_H, 0, H264E_PL_J, 0}, {H264E_PL_J, 0, H264E_PL_NONE, 0}, {H264E_PL_J, 0, H264E_PL_H, 1},
    {H264E_PL_H, 0, H264E_PL_G, 2}, {H264E_PL_H, 0, H264E_PL_B, 2}, {H264E_PL_J, 0, H264E_PL_B, 2},
    {H264E_PL_H, 1, H264E_PL_B, 2}};

/* One plane of the block: a pointer and stride to read it from. */
static const uint8_t* plane_block(const uint8_t* ref, int rs, int w, int h, int plane, int off,
                                  uint8_t* buf, int* stride) {
  /* Offset 1 moves one sample right and 2 moves one row down. Fraction fx = 3, fy = 3 reads h with
     offset 1 and b with offset 2. */
  const uint8_t* p = ref + (off == 1 ? 1 : off == 2 ? rs : 0);
  *stride = H264E_WORK_STRIDE;
  switch (plane) {
    /* Whole samples need no filtering, so the reference itself is returned with its own stride and
       buf stays unwritten. Callers must read through the returned pointer and stride, not through
       buf. */
    case H264E_PL_G: *stride = rs; return p;
    case H264E_PL_B: half_b_block(p, rs, w, h, buf); return buf;
    case H264E_PL_H: half_h_block(p, rs, w, h, buf); return buf;
    default: half_j_block(p, rs, w, h, buf); return buf;
  }
}

void h264e_qpel_interpolate_luma_sse2(const uint8_t* ref, int rs, uint8_t* dst,
                                       int w, int h, int fx, int fy) {
  /* The plane builders store eight columns at a time and their row arrays and the buffers below
     hold 16 rows, so other sizes must take the path at the end. */
  if ((w & 7) == 0 && h <= 16) {
    const uint8_t* pl = h264e_qpel_planes[fy * 4 + fx];
    uint8_t b1[16 * H264E_WORK_STRIDE], b2[16 * H264E_WORK_STRIDE];
    int s1, s2;
    /* a lone half-sample plane is made in place */
    const int alone = pl[2] == H264E_PL_NONE && pl[0] != H264E_PL_G;
    /* When alone is set the filter output goes straight into dst, and no averaging or copy remains
       to be done. */
    const uint8_t* a = plane_block(ref, rs, w, h, pl[0], pl[1], alone ? dst : b1, &s1);
    if (alone) return;
    /* Getting here without a second plane means fraction 0, 0: a plain copy from the reference
       stride to the work stride. */
    if (pl[2] == H264E_PL_NONE) {
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x += 8)
          _mm_storel_epi64((__m128i*)(dst + y * H264E_WORK_STRIDE + x), g8(a + y * s1 + x));
      return;
    }
    const uint8_t* b = plane_block(ref, rs, w, h, pl[2], pl[3], b2, &s2);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x += 8)
        _mm_storel_epi64((__m128i*)(dst + y * H264E_WORK_STRIDE + x),
                         _mm_avg_epu8(g8(a + y * s1 + x), g8(b + y * s2 + x)));
    return;
  }
  /* Handles widths such as 4, and heights above 16. A width of 12 takes one group of eight and
     then four single samples, because another eight-byte store would write past the block. */
  for (int y = 0; y < h; y++) {
    int x = 0;
    for (; x + 8 <= w; x += 8)
      _mm_storel_epi64((__m128i*)(dst + y * H264E_WORK_STRIDE + x), qpel8(ref + y * rs + x, rs, fx, fy));
    for (; x < w; x++)
      dst[y * H264E_WORK_STRIDE + x] = (uint8_t)h264e_qpel_sample(ref + y * rs + x, rs, fx, fy);
  }
}

/* Produces the two planes that fractions fx = 2, fy = 1 and fx = 2, fy = 3 average. b_down = 0
   gives b of the same rows for the first, b_down = 1 gives b one row lower for the second; j is
   the same for both, so a caller can reuse it. */
void h264e_half_bj_16x16_sse2(const uint8_t* ref, int rs, int b_down, uint8_t* b, uint8_t* j) {
  half_b_block(ref + b_down * rs, rs, 16, 16, b);
  half_j_block(ref, rs, 16, 16, j);
}

/* Reads four bytes and no more; memcpy avoids an unaligned integer access. The upper four lanes
   are zero. */
static __m128i load4w(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

/* (8 - fx) A + fx B over n (8 or 4) samples of a chroma row. */
static __m128i chroma_row_sum(const uint8_t* p, int n, __m128i wa, __m128i wb) {
  /* Touches n + 1 samples, since B is the right-hand neighbour, even when its weight is zero. */
  if (n == 8) return _mm_add_epi16(_mm_mullo_epi16(load8w(p), wa), _mm_mullo_epi16(load8w(p + 1), wb));
  return _mm_add_epi16(_mm_mullo_epi16(load4w(p), wa), _mm_mullo_epi16(load4w(p + 1), wb));
}

void h264e_qpel_interpolate_chroma_sse2(const uint8_t* ref, int rs, uint8_t* dst,
                                         int w, int h, int fx, int fy) {
  if (!fx && !fy) {
    /* whole chroma samples: the weights reduce to a copy, 8 bytes a move
     * where the block is that wide */
    for (int y = 0; y < h; y++) {
      int x = 0;
      for (; x + 8 <= w; x += 8) {
        const __m128i row = _mm_loadl_epi64((const __m128i*)(ref + y * rs + x));
        _mm_storel_epi64((__m128i*)(dst + y * H264E_WORK_STRIDE + x), row);
      }
      /* The tail moves four bytes at a time, so w must be a multiple of 4; a width of 12 is one
         move of 8 and one of 4. */
      for (; x < w; x += 4) memcpy(dst + y * H264E_WORK_STRIDE + x, ref + y * rs + x, 4);
    }
    return;
  }
  /* (8 - fy) x row sum + fy x next row sum, each row sum (8 - fx) A + fx B
   * made once for the two output rows that use it: the same integer as the
   * four-weight form (at most 64 x 255, no 16-bit overflow) */
  const __m128i k32 = _mm_set1_epi16(32);
  const __m128i wa = _mm_set1_epi16((short)(8 - fx)), wb = _mm_set1_epi16((short)fx);
  const __m128i wy0 = _mm_set1_epi16((short)(8 - fy)), wy1 = _mm_set1_epi16((short)fy);
  /* Works in columns of eight, or four for a narrow remainder, so that one row sum can be carried
     down to the next output row. With fx = 2, fy = 4 and samples 10, 20 above 30, 40, the row sums
     are 100 and 260, the blend is 4 x 100 + 4 x 260 = 1440, and (1440 + 32) >> 6 = 23. */
  for (int x = 0; x < w; x += 8) {
    const int n = w - x < 8 ? 4 : 8;
    const uint8_t* p = ref + x;
    __m128i prev = chroma_row_sum(p, n, wa, wb);
    for (int y = 0; y < h; y++) {
      /* Moving on before the load means h + 1 reference rows are read, the last one also when fy
         is 0. */
      p += rs;
      __m128i next = chroma_row_sum(p, n, wa, wb);
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(prev, wy0), _mm_mullo_epi16(next, wy1));
      t = _mm_srli_epi16(_mm_add_epi16(t, k32), 6);
      t = _mm_packus_epi16(t, t);
      if (n == 8) {
        _mm_storel_epi64((__m128i*)(dst + y * H264E_WORK_STRIDE + x), t);
      } else {
        /* Only four bytes may be written here; the packed register holds eight. */
        int32_t o = _mm_cvtsi128_si32(t);
        memcpy(dst + y * H264E_WORK_STRIDE + x, &o, 4);
      }
      prev = next;
    }
  }
}

void h264e_qpel_average_wh_align_sse2(const uint8_t* a, const uint8_t* b,
                                       uint8_t* dst, int w, int h) {
  for (int y = 0; y < h; y++) {
    /* One offset serves both inputs and the output because all three use the work stride. */
    int i = y * H264E_WORK_STRIDE;
    if (w == 16) {
      _mm_storeu_si128((__m128i*)(dst + i), _mm_avg_epu8(_mm_loadu_si128((const __m128i*)(a + i)),
                                                         _mm_loadu_si128((const __m128i*)(b + i))));
      continue;
    }
    int x = 0;
    for (; x + 8 <= w; x += 8)
      _mm_storel_epi64((__m128i*)(dst + i + x), _mm_avg_epu8(g8(a + i + x), g8(b + i + x)));
    /* Same upward rounding as _mm_avg_epu8: 10 and 13 give 12 on either path. */
    for (; x < w; x++) dst[i + x] = (uint8_t)((a[i + x] + b[i + x] + 1) >> 1);
  }
}

/* The four 8x8 SADs of two accumulators (top and bottom halves, one 64-bit
 * lane per side); returns their total. */
static int quarter_sads(__m128i top, __m128i bot, int* sad8x8) {
  /* Order is top left, top right, bottom left, bottom right. _mm_sad_epu8 leaves the left eight
     columns in the low lane and the right eight in the high one. A quarter is at most 64 x 255 =
     16320, so reading the low 32 bits loses nothing. */
  sad8x8[0] = _mm_cvtsi128_si32(top);
  sad8x8[1] = _mm_cvtsi128_si32(_mm_srli_si128(top, 8));
  sad8x8[2] = _mm_cvtsi128_si32(bot);
  sad8x8[3] = _mm_cvtsi128_si32(_mm_srli_si128(bot, 8));
  return sad8x8[0] + sad8x8[1] + sad8x8[2] + sad8x8[3];
}

int h264e_sad_mb_unlaign_8x8_sse2(const uint8_t* src, int ss, const uint8_t* pred, int* sad8x8) {
  __m128i top = _mm_setzero_si128(), bot = _mm_setzero_si128();
  for (int y = 0; y < 16; y++) {
    __m128i d = _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(src + y * ss)),
                             _mm_loadu_si128((const __m128i*)(pred + y * H264E_WORK_STRIDE)));
    /* Changing accumulator after eight rows is what separates the upper quarters from the lower
       ones. */
    if (y < 8) top = _mm_add_epi64(top, d);
    else bot = _mm_add_epi64(bot, d);
  }
  return quarter_sads(top, bot, sad8x8);
}

/* Widths are 16 or 8: a value other than 16 compares the first eight columns. */
int h264e_sad_mb_unlaign_wh_sse2(const uint8_t* src, int ss, const uint8_t* pred, int w, int h) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < h; y++) {
    if (w == 16) {
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(src + y * ss)),
                                            _mm_loadu_si128((const __m128i*)(pred + y * H264E_WORK_STRIDE))));
    } else {
      acc = _mm_add_epi64(acc, _mm_sad_epu8(g8(src + y * ss), g8(pred + y * H264E_WORK_STRIDE)));
    }
  }
  /* For the narrow case both loads have zero upper halves, so the high lane adds 0 and the same
     final sum serves both widths. */
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

/* Input a has its own stride and can therefore be read directly from a picture; b and dst use the
   work stride. */
void h264e_average_16x16_sse2(const uint8_t* a, int as, const uint8_t* b, uint8_t* dst) {
  for (int y = 0; y < 16; y++)
    _mm_storeu_si128((__m128i*)(dst + y * H264E_WORK_STRIDE),
                     _mm_avg_epu8(_mm_loadu_si128((const __m128i*)(a + y * as)),
                                  _mm_loadu_si128((const __m128i*)(b + y * H264E_WORK_STRIDE))));
}

/* Scores the rounded average of a and b against src without storing it. The rounding matches
   h264e_average_16x16_sse2, so the cost is that of the block that routine would write. Here src
   also uses the work stride. */
int h264e_sad_average_16x16_sse2(const uint8_t* a, int as, const uint8_t* b, const uint8_t* src, int* sad8x8) {
  __m128i top = _mm_setzero_si128(), bot = _mm_setzero_si128();
  for (int y = 0; y < 16; y++) {
    __m128i p = _mm_avg_epu8(_mm_loadu_si128((const __m128i*)(a + y * as)),
                             _mm_loadu_si128((const __m128i*)(b + y * H264E_WORK_STRIDE)));
    __m128i d = _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(src + y * H264E_WORK_STRIDE)), p);
    if (y < 8) top = _mm_add_epi64(top, d);
    else bot = _mm_add_epi64(bot, d);
  }
  return quarter_sads(top, bot, sad8x8);
}

void h264e_copy_8x8_sse2(uint8_t* dst, int ds, const uint8_t* src, int ss) {
  for (int y = 0; y < 8; y++) _mm_storel_epi64((__m128i*)(dst + y * ds), g8(src + y * ss));
}

void h264e_copy_16x16_sse2(uint8_t* dst, int ds, const uint8_t* src, int ss) {
  for (int y = 0; y < 16; y++)
    _mm_storeu_si128((__m128i*)(dst + y * ds), _mm_loadu_si128((const __m128i*)(src + y * ss)));
}

/* Writes exactly border bytes in steps of 16, 8 and 1; a border of 29 takes 16 + 8 + 5. */
static void fill_border(uint8_t* p, int v, int border) {
  __m128i x = _mm_set1_epi8((char)v);
  int i = 0;
  for (; i + 16 <= border; i += 16) _mm_storeu_si128((__m128i*)(p + i), x);
  for (; i + 8 <= border; i += 8) _mm_storel_epi64((__m128i*)(p + i), x);
  for (; i < border; i++) p[i] = (uint8_t)v;
}

/* plane points at the first picture sample, not at the start of the allocation: border rows above
   and below, and border bytes on both sides of each row, must belong to the buffer. */
void h264e_copy_borders_sse2(uint8_t* plane, int w, int h, int stride, int border) {
  for (int y = 1; y <= border; y++) {
    memcpy(plane - y * stride, plane, (size_t)w);
    memcpy(plane + (h - 1 + y) * stride, plane + (h - 1) * stride, (size_t)w);
  }
  /* Runs after the rows above and below are filled, and covers them too. Their end samples are
     then valid, so the corners take the value of the nearest picture corner; doing the sides first
     would leave the corners unset. */
  for (int y = -border; y < h + border; y++) {
    uint8_t* row = plane + y * stride;
    fill_border(row - border, row[0], border);
    fill_border(row + w, row[w - 1], border);
  }
}

/* Eight outputs of the denoiser: differences in 16 bits, the gain table by
 * lookup, the blend in 32 bits. */
static void denoise_row_sse2(const uint8_t* s, int ss, const uint8_t* pu,
                             const uint8_t* p, const uint8_t* pd, uint8_t* out,
                             int x0, int x1) {
  int x = x0;
  const __m128i z = _mm_setzero_si128();
  for (; x + 8 <= x1; x += 8) {
    /* s is the source row and p the history row, with pu and pd the rows above and below it.
       Neighbours at x - 1, x + 1 and one row up and down are read, so the range x0 to x1 must stay
       inside the picture edge. */
    __m128i sv = load8w(s + x), pv = load8w(p + x);
    /* Larger minus smaller gives the absolute difference without needing a signed absolute value. */
    __m128i d1 = _mm_sub_epi16(_mm_max_epi16(sv, pv), _mm_min_epi16(sv, pv));
    __m128i np = _mm_add_epi16(_mm_add_epi16(load8w(pu + x), load8w(p + x - 1)),
                               _mm_add_epi16(load8w(p + x + 1), load8w(pd + x)));
    __m128i ns = _mm_add_epi16(_mm_add_epi16(load8w(s + x - ss), load8w(s + x - 1)),
                               _mm_add_epi16(load8w(s + x + 1), load8w(s + x + ss)));
    /* The four-neighbour sums are compared first and divided by 4 after, so opposite differences
       among neighbours cancel: +8 and -8 with two zeros give 0. */
    __m128i n = _mm_srli_epi16(_mm_sub_epi16(_mm_max_epi16(np, ns), _mm_min_epi16(np, ns)), 2);
    /* SSE2 cannot index a table by lane, so the differences go through memory for the lookups. */
    int16_t di[8], ni[8], g1[8], g2[8];
    _mm_storeu_si128((__m128i*)di, d1);
    _mm_storeu_si128((__m128i*)ni, n);
    for (int i = 0; i < 8; i++) {
      g1[i] = (int16_t)(255 - g_diff_to_gainQ8[di[i]]);
      /* The neighbourhood gain counts four times and is capped at 255 so that g2 does not go
         negative. */
      int t = 4 * g_diff_to_gainQ8[ni[i]];
      g2[i] = (int16_t)(255 - (t > 255 ? 255 : t));
    }
    /* w is the weight of the history sample. With factors of at most 255 it reaches at most 65025,
       which fits 16 bits unsigned but not signed; hence the unsigned high multiplies below. */
    __m128i w = _mm_mullo_epi16(_mm_loadu_si128((const __m128i*)g1), _mm_loadu_si128((const __m128i*)g2));
    __m128i wc = _mm_sub_epi16(_mm_set1_epi16(-1), w); /* 65535 - w */
    /* Low and high product halves are interleaved later into full 32-bit products. If both gains
       were 0, w = 65025 and its complement 510: history 100 and source 110 give (6502500 + 56100 +
       32768) >> 16 = 100. With w = 0 the source value comes out unchanged. */
    __m128i plo = _mm_mullo_epi16(pv, w), phi = _mm_mulhi_epu16(pv, w);
    __m128i slo = _mm_mullo_epi16(sv, wc), shi = _mm_mulhi_epu16(sv, wc);
    const __m128i r = _mm_set1_epi32(32768);
    __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(plo, phi), _mm_unpacklo_epi16(slo, shi)), r);
    __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(plo, phi), _mm_unpackhi_epi16(slo, shi)), r);
    a = _mm_srli_epi32(a, 16);
    b = _mm_srli_epi32(b, 16);
    __m128i o = _mm_packs_epi32(a, b);
    o = _mm_packus_epi16(o, z);
    _mm_storel_epi64((__m128i*)(out + x), o);
  }
  /* Finishes the last columns, fewer than eight, from where the vector loop stopped; x is an index
     into the same row pointers, so they are passed unadjusted. A range shorter than eight is done
     wholly here. */
  h264e_denoise_row_c(s, ss, pu, p, pd, out, x, x1);
}

void h264e_denoise_run_sse2(const uint8_t* src, int src_stride, uint8_t* hist,
                             int hist_stride, int w, int h, uint8_t* scratch) {
  h264e_denoise_run_generic(src, src_stride, hist, hist_stride, w, h, scratch, denoise_row_sse2);
}

#endif
