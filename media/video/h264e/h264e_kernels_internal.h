/* Pieces the portable and the SSE2 kernels share: the per-sample
 * definitions the vector paths fall back to at their edges. */
#ifndef MEDIA_VIDEO_H264E_H264E_KERNELS_INTERNAL_H_
#define MEDIA_VIDEO_H264E_H264E_KERNELS_INTERNAL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void h264e_fdct4x4(const int16_t* residual, int16_t* coef);
void h264e_idct4x4_add(uint8_t* dst, int dst_stride, const uint8_t* pred,
                       int pred_stride, const int16_t* dq);
int h264e_chroma_dc4(const uint8_t* top, const uint8_t* left, int avail,
                     int bx, int by);
void h264e_predict_4x4(uint8_t* pred, const uint8_t* edge, int avail, int mode);
void h264e_fill_edge_4x4(const uint8_t* edge, int avail, uint8_t* out);
extern const uint8_t h264e_g_i4_order[9];
extern const uint8_t h264e_g_i4_needs[9];
typedef int (*h264e_sad4x4_fn)(const uint8_t* src, int src_stride,
                               const uint8_t* pred);
int h264e_intra_choose_4x4_generic(const uint8_t* src, int src_stride,
                                   uint8_t* pred, const uint8_t* edge,
                                   int avail, int pred_mode, int penalty,
                                   h264e_sad4x4_fn sad);
/* alpha, tC0 (bS 1..3), beta for an edge's index */
const uint8_t* h264e_deblock_params(int index);
int h264e_qpel_sample(const uint8_t* p, int stride, int fx, int fy);

/* Each quarter-sample fraction (fy * 4 + fx) of the vector interpolation as
 * the rounded average of two planes (or one plane alone): plane, offset of
 * its source (0 here, 1 the next column, 2 the next row), plane, offset. */
enum { H264E_PL_G, H264E_PL_B, H264E_PL_H, H264E_PL_J, H264E_PL_NONE };
extern const uint8_t h264e_qpel_planes[16][4];

typedef void (*h264e_denoise_row_fn)(const uint8_t* s, int ss,
                                     const uint8_t* pu, const uint8_t* p,
                                     const uint8_t* pd, uint8_t* out, int x0,
                                     int x1);
void h264e_denoise_row_c(const uint8_t* s, int ss, const uint8_t* pu,
                         const uint8_t* p, const uint8_t* pd, uint8_t* out,
                         int x0, int x1);
void h264e_denoise_run_generic(const uint8_t* src, int src_stride,
                               uint8_t* hist, int hist_stride, int w, int h,
                               uint8_t* scratch, h264e_denoise_row_fn row);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_KERNELS_INTERNAL_H_ */
