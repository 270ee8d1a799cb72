/* The SSE2 kernels, each the vector form of the portable kernel of the same
 * role in h264e_kernels.h. */
#ifndef MEDIA_VIDEO_H264E_H264E_SSE2_H_
#define MEDIA_VIDEO_H264E_H264E_SSE2_H_

#include "h264e_kernels.h"

#if defined(__SSE2__) && !defined(H264E_NO_SSE2)
/* The macro is defined as 1 or 0 in either case, so it has to be tested with #if; #ifdef would be
   true on every build. Defining H264E_NO_SSE2 turns the AVX2 kernels off as well, because their
   condition includes this one. */
#define H264E_HAVE_SSE2 1
#else
/* The AVX2 kernels cannot stay on without SSE2, since the AVX2 transforms hand their single-block
   cases to the SSE2 functions. */
#define H264E_HAVE_SSE2 0
#endif

/* AVX2 kernels are compiled beside the SSE2 ones (per-function target) and
 * used only on CPUs that run them. */
#if H264E_HAVE_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define H264E_HAVE_AVX2 1
#else
/* 32-bit x86 builds end up here even with SSE2 on. The body of h264e_transform_avx2.c then
   compiles to nothing, so calls to the AVX2 names need the same #if. */
#define H264E_HAVE_AVX2 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if H264E_HAVE_SSE2
/* Also serves the AVX2 form, which passes on every mode but inter, intra 16x16 and chroma. Both
   must round alike: a level is (|c| * mf + rnd) >> 16 with the sign of c put back. With |c| = 100,
   mf = 13107 and rnd = 21845, 1332545 >> 16 gives 20. */
int h264e_transform_sub_quant_dequant_sse2(const uint8_t* src, int src_stride,
                                           const uint8_t* pred, int mode,
                                           h264e_coef_t* blk, int16_t* dc,
                                           const h264e_quant_t* q);
int h264e_quant_luma_dc_sse2(const int16_t* dc, int16_t* levels,
                             h264e_coef_t* blk, const h264e_quant_t* q);
int h264e_quant_chroma_dc_sse2(const int16_t* dc, int16_t* levels,
                               h264e_coef_t* blk, const h264e_quant_t* q);
/* The AVX2 form calls this for side 1, as it works on pairs of blocks and one block has no
   neighbour. */
void h264e_transform_add_sse2(uint8_t* dst, int dst_stride, const uint8_t* pred,
                              const h264e_coef_t* blk, int side, int mask);
void h264e_intra_predict_16x16_sse2(uint8_t* pred, const uint8_t* top,
                                    const uint8_t* left, int avail, int mode);
void h264e_intra_predict_chroma_sse2(uint8_t* pred, const uint8_t* top,
                                     const uint8_t* left, int avail, int mode);
int h264e_intra_choose_4x4_sse2(const uint8_t* src, int src_stride,
                                uint8_t* pred, const uint8_t* edge, int avail,
                                int pred_mode, int penalty);
void h264e_qpel_interpolate_luma_sse2(const uint8_t* ref, int ref_stride,
                                      uint8_t* dst, int w, int h, int fx, int fy);
void h264e_qpel_interpolate_chroma_sse2(const uint8_t* ref, int ref_stride,
                                        uint8_t* dst, int w, int h, int fx,
                                        int fy);
void h264e_qpel_average_wh_align_sse2(const uint8_t* a, const uint8_t* b,
                                      uint8_t* dst, int w, int h);
int h264e_sad_mb_unlaign_8x8_sse2(const uint8_t* src, int src_stride,
                                  const uint8_t* pred, int* sad8x8);
int h264e_sad_mb_unlaign_wh_sse2(const uint8_t* src, int src_stride,
                                 const uint8_t* pred, int w, int h);
void h264e_average_16x16_sse2(const uint8_t* a, int a_stride, const uint8_t* b,
                              uint8_t* dst);
int h264e_sad_average_16x16_sse2(const uint8_t* a, int a_stride, const uint8_t* b,
                                 const uint8_t* src, int* sad8x8);
void h264e_half_bj_16x16_sse2(const uint8_t* ref, int ref_stride, int b_down, uint8_t* b, uint8_t* j);
void h264e_copy_8x8_sse2(uint8_t* dst, int dst_stride, const uint8_t* src,
                         int src_stride);
void h264e_copy_16x16_sse2(uint8_t* dst, int dst_stride, const uint8_t* src,
                           int src_stride);
void h264e_copy_borders_sse2(uint8_t* plane, int w, int h, int stride,
                             int border);
void h264e_denoise_run_sse2(const uint8_t* src, int src_stride, uint8_t* hist,
                            int hist_stride, int w, int h, uint8_t* scratch);
void h264e_deblock_luma_sse2(uint8_t* q0, int stride, int vertical,
                             const uint8_t* bs4, int index);
void h264e_deblock_chroma_sse2(uint8_t* q0, int stride, int vertical,
                               const uint8_t* bs4, int index);
#endif

#if H264E_HAVE_AVX2
/* Returns a mask with bit n set when block n has a nonzero level. Every dq and level is
   overwritten, zeros included, so DC results may go into blk only afterwards. Intra 16x16 writes
   16 values to dc and chroma 4, with those positions zero in blk; inter leaves dc alone. Inter
   drops a block with no |c| above t4, then a whole 8x8 quarter with none above t8: the top right
   quarter is mask 0xCC, blocks 2, 3, 6 and 7. */
int h264e_transform_sub_quant_dequant_avx2(const uint8_t* src, int src_stride,
                                           const uint8_t* pred, int mode,
                                           h264e_coef_t* blk, int16_t* dc,
                                           const h264e_quant_t* q);
/* Copies the prediction to dst, then rewrites the block pairs that have coefficients. A block
   whose mask bit is clear stays pure prediction even if its dq is not zero, so a block with only a
   DC value needs its bit set. With side 4 and mask 0x40, blocks 6 and 7 are redone at x 8, y 4,
   block 7 as zeros. */
void h264e_transform_add_avx2(uint8_t* dst, int dst_stride, const uint8_t* pred,
                              const h264e_coef_t* blk, int side, int mask);
int h264e_sad_mb_unlaign_8x8_avx2(const uint8_t* src, int src_stride,
                                  const uint8_t* pred, int* sad8x8);
int h264e_sad_mb_unlaign_wh_avx2(const uint8_t* src, int src_stride,
                                 const uint8_t* pred, int w, int h);
int h264e_sad_average_16x16_avx2(const uint8_t* a, int a_stride, const uint8_t* b,
                                 const uint8_t* src, int* sad8x8);
void h264e_half_bj_16x16_avx2(const uint8_t* ref, int ref_stride, int b_down, uint8_t* b, uint8_t* j);
void h264e_deblock_luma_avx2(uint8_t* q0, int stride, int vertical, const uint8_t* bs4, int index);
void h264e_qpel_interpolate_chroma_avx2(const uint8_t* ref, int ref_stride,
                                        uint8_t* dst, int w, int h, int fx, int fy);
void h264e_qpel_interpolate_luma_avx2(const uint8_t* ref, int ref_stride,
                                      uint8_t* dst, int w, int h, int fx, int fy);
#endif

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_SSE2_H_ */
