/* SSE2 intra prediction and the 4x4 mode choice. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_SSE2
#include <emmintrin.h>
#include <string.h>

#include "h264e_kernels_internal.h"

/* Fills the 16x16 luma and paired 8x8 chroma intra predictions a whole 16-byte row at a time, and
   supplies the 4x4 mode choice with a vector SAD. The chroma DC rule and the 4x4 mode search come
   from the shared scalar code, so this code differs from it in how samples are gathered, stored
   and summed, not in the decisions. Prediction rows lie H264E_WORK_STRIDE apart. */
static int sum16(const uint8_t* p) {
  __m128i s = _mm_sad_epu8(_mm_loadu_si128((const __m128i*)p), _mm_setzero_si128());
  return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
}

void h264e_intra_predict_16x16_sse2(uint8_t* pred, const uint8_t* top,
                                     const uint8_t* left, int avail, int mode) {
  __m128i row;
  if (mode == H264E_PRED_V) {
    row = _mm_loadu_si128((const __m128i*)top);
  } else if (mode == H264E_PRED_H) {
    /* Each row has its own value here, so this mode stores its rows itself; the other modes repeat
       one row sixteen times. */
    for (int y = 0; y < 16; y++)
      _mm_storeu_si128((__m128i*)(pred + y * H264E_WORK_STRIDE), _mm_set1_epi8((char)left[y]));
    return;
  } else {
    int s = 0, n = 0;
    if (avail & H264E_AVAIL_TOP) s += sum16(top), n++;
    if (avail & H264E_AVAIL_LEFT) s += sum16(left), n++;
    /* With both edges 32 samples are averaged, with one edge 16: a sum of 1600 from the top alone
       gives (1600 + 8) >> 4 = 100. */
    int v = n == 2 ? (s + 16) >> 5 : n == 1 ? (s + 8) >> 4 : 128;
    row = _mm_set1_epi8((char)v);
  }
  for (int y = 0; y < 16; y++) _mm_storeu_si128((__m128i*)(pred + y * H264E_WORK_STRIDE), row);
}

void h264e_intra_predict_chroma_sse2(uint8_t* pred, const uint8_t* top,
                                      const uint8_t* left, int avail, int mode) {
  if (mode == H264E_PRED_V) {
    __m128i row = _mm_loadu_si128((const __m128i*)top); /* U's 8 then V's 8 */
    for (int y = 0; y < 8; y++) _mm_storeu_si128((__m128i*)(pred + y * H264E_WORK_STRIDE), row);
    return;
  }
  if (mode == H264E_PRED_H) {
    for (int y = 0; y < 8; y++) {
      __m128i u = _mm_set1_epi8((char)left[y]), v = _mm_set1_epi8((char)left[8 + y]);
      _mm_storeu_si128((__m128i*)(pred + y * H264E_WORK_STRIDE), _mm_unpacklo_epi64(u, v));
    }
    return;
  }
  uint8_t dcv[2][4];
  for (int c = 0; c < 2; c++)
    for (int b = 0; b < 4; b++)
      dcv[c][b] = (uint8_t)h264e_chroma_dc4(top + 8 * c, left + 8 * c, avail, (b & 1) * 4, (b >> 1) * 4);
  /* Blocks 0 and 1 form the upper four rows, blocks 2 and 3 the lower four, so two distinct rows
     cover U and V together. */
  for (int half = 0; half < 2; half++) {
    uint8_t r[16];
    for (int c = 0; c < 2; c++) {
      memset(r + 8 * c, dcv[c][2 * half], 4);
      memset(r + 8 * c + 4, dcv[c][2 * half + 1], 4);
    }
    __m128i row = _mm_loadu_si128((const __m128i*)r);
    for (int y = 0; y < 4; y++)
      _mm_storeu_si128((__m128i*)(pred + (4 * half + y) * H264E_WORK_STRIDE), row);
  }
}

static __m128i rows4(const uint8_t* p, int stride) {
  /* Reads exactly four bytes per row, at any alignment, so nothing beyond the block is touched. */
  int32_t a, b, c, d;
  memcpy(&a, p, 4);
  memcpy(&b, p + stride, 4);
  memcpy(&c, p + 2 * stride, 4);
  memcpy(&d, p + 3 * stride, 4);
  /* built in vector registers: a set of four words can be compiled into
   * stack stores that a whole-vector load then waits for */
  __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
  __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c), _mm_cvtsi32_si128(d));
  return _mm_unpacklo_epi64(ab, cd);
}

static int sad4x4_sse2(const uint8_t* src, int src_stride, const uint8_t* pred) {
  __m128i d = _mm_sad_epu8(rows4(src, src_stride), rows4(pred, H264E_WORK_STRIDE));
  /* The SAD instruction leaves one sum per 64-bit half; the second is in 16-bit word 4. */
  return _mm_cvtsi128_si32(d) + _mm_extract_epi16(d, 4);
}

int h264e_intra_choose_4x4_sse2(const uint8_t* src, int src_stride,
                                uint8_t* pred, const uint8_t* edge, int avail,
                                int pred_mode, int penalty) {
  return h264e_intra_choose_4x4_generic(src, src_stride, pred, edge, avail,
                                        pred_mode, penalty, sad4x4_sse2);
}

#endif
