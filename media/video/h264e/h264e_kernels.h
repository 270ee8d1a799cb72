/* Pixel kernels of the H.264 encoder: intra and motion-compensated
 * prediction, SAD, the forward transform with the encoder's dead-zone
 * quantiser and zero-block tests, the inverse path that rebuilds the picture
 * exactly as a decoder does, reference border padding and the temporal
 * denoiser.
 *
 * Each kernel exists as a portable one and an SSE2 one (some as AVX2 ones
 * too), with identical results for every input; h264e_kernels_best picks
 * the set this CPU runs fastest. Prediction and
 * work buffers have a stride of 16 (H264E_WORK_STRIDE) and the ones the
 * encoder lays out are 16-byte aligned; source and reference planes may have
 * any stride and alignment.
 *
 * Coefficient blocks are numbered in raster order inside their macroblock
 * (luma: 4 x 4 blocks, chroma: 2 x 2 per component); bit n of a non-zero mask
 * stands for block n. */
#ifndef MEDIA_VIDEO_H264E_H264E_KERNELS_H_
#define MEDIA_VIDEO_H264E_H264E_KERNELS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { H264E_WORK_STRIDE = 16 };

/* Transform modes of transform_sub_quant_dequant. */
enum {
  H264E_TQ_INTRA4x4 = 2, /* one 4x4 block, no zero test */
  H264E_TQ_CHROMA = 5,   /* 8x8: four blocks, DC set aside, 4x4 zero test */
  H264E_TQ_INTER = 8,    /* 16x16: sixteen blocks, 4x4 and 8x8 zero tests */
  H264E_TQ_INTRA16 = 9   /* 16x16: sixteen blocks, DC set aside, no test */
};

/* Intra directions shared by 16x16 luma and chroma prediction. */
enum { H264E_PRED_V = 0, H264E_PRED_H = 1, H264E_PRED_DC = 2 };

/* Neighbour availability bits for intra prediction. */
enum {
  H264E_AVAIL_LEFT = 1,
  H264E_AVAIL_TOP = 2,
  H264E_AVAIL_TOPLEFT = 4,
  H264E_AVAIL_TOPRIGHT = 8
};

/* Quantiser at one QP. mf, v, t4 and t8 per position class (0: both
 * coordinates even, 1: both odd, 2: mixed). */
typedef struct h264e_quant {
  uint16_t mf[3]; /* (2 * MF) >> (QP / 6) */
  uint16_t v[3];  /* V << (QP / 6): level to inverse-transform input */
  uint16_t t4[3]; /* |c| <= t4 everywhere: the 4x4 block is zero */
  uint16_t t8[3]; /* |c| <= t8 in four blocks: the 8x8 quarter is zero */
  uint16_t rnd;   /* rounding of levels, 1/65536 of a level */
  uint16_t qp;
} h264e_quant_t;

/* One 4x4 block after quantisation. */
typedef struct h264e_coef {
  int16_t dq[16];    /* levels times scale, raster: the inverse input */
  int16_t level[16]; /* levels in zig-zag scan order (level[0]: DC) */
} h264e_coef_t;

/* Builds the quantiser at qp (0..51); inter selects the P-slice rounding. */
void h264e_quant_init(h264e_quant_t* q, int qp, int inter);

typedef struct h264e_kernels {
  /* Residual src - pred (pred stride 16), forward 4x4 transforms, zero tests
   * and quantisation into blk; in the chroma and intra 16x16 modes the
   * blocks' DC coefficients go to dc[] (raster) instead. Returns the mask of
   * blocks with a non-zero level (AC levels only where DC is set aside). */
  int (*transform_sub_quant_dequant)(const uint8_t* src, int src_stride,
                                     const uint8_t* pred, int mode,
                                     h264e_coef_t* blk, int16_t* dc,
                                     const h264e_quant_t* q);
  /* Intra 16x16 DC: Hadamard, quantisation (levels in zig-zag order into
   * levels[16]) and the reconstructed DC into each blk[i].dq[0]. Returns
   * non-zero when any level is. */
  int (*quant_luma_dc)(const int16_t* dc, int16_t* levels, h264e_coef_t* blk,
                       const h264e_quant_t* q);
  /* Chroma DC of one component: 2x2 Hadamard, quantisation into levels[4]
   * and the reconstructed DC into blk[0..3].dq[0]. */
  int (*quant_chroma_dc)(const int16_t* dc, int16_t* levels, h264e_coef_t* blk,
                         const h264e_quant_t* q);
  /* For each of side x side blocks: inverse transform plus prediction when
   * its mask bit is set, else the prediction copied. */
  void (*transform_add)(uint8_t* dst, int dst_stride, const uint8_t* pred,
                        const h264e_coef_t* blk, int side, int mask);

  /* 16x16 prediction in direction mode from top[16] and left[16]. */
  void (*intra_predict_16x16)(uint8_t* pred, const uint8_t* top,
                              const uint8_t* left, int avail, int mode);
  /* Both chroma components side by side (U columns 0-7, V 8-15, 8 rows);
   * top and left hold U's 8 samples then V's 8. */
  void (*intra_predict_chroma)(uint8_t* pred, const uint8_t* top,
                               const uint8_t* left, int avail, int mode);
  /* Chooses the 4x4 mode: edge[0..3] left (downwards), edge[4] top-left,
   * edge[5..12] top and top-right. A mode other than pred_mode costs
   * penalty more. Writes the chosen prediction (stride 16) and returns
   * cost * 16 + mode. */
  int (*intra_choose_4x4)(const uint8_t* src, int src_stride, uint8_t* pred,
                          const uint8_t* edge, int avail, int pred_mode,
                          int penalty);

  /* w x h luma prediction (stride 16) at quarter-pel fraction (fx, fy) from
   * the reference sample at ref; reads rows -2..h+3 and columns -2..w+3. */
  void (*qpel_interpolate_luma)(const uint8_t* ref, int ref_stride,
                                uint8_t* dst, int w, int h, int fx, int fy);
  /* w x h chroma prediction at eighth-pel fraction (fx, fy); reads one row
   * and one column beyond the block. */
  void (*qpel_interpolate_chroma)(const uint8_t* ref, int ref_stride,
                                  uint8_t* dst, int w, int h, int fx, int fy);
  /* dst = (a + b + 1) >> 1 over w x h, all stride 16. */
  void (*qpel_average_wh_align)(const uint8_t* a, const uint8_t* b,
                                uint8_t* dst, int w, int h);

  /* 16x16 SAD against pred (stride 16); sad8x8[4] gets the quarters in
   * raster order. Returns the total. */
  int (*sad_mb_unlaign_8x8)(const uint8_t* src, int src_stride,
                            const uint8_t* pred, int* sad8x8);
  /* SAD of a w x h block (w, h each 8 or 16). */
  int (*sad_mb_unlaign_wh)(const uint8_t* src, int src_stride,
                           const uint8_t* pred, int w, int h);
  void (*copy_8x8)(uint8_t* dst, int dst_stride, const uint8_t* src,
                   int src_stride);
  void (*copy_16x16)(uint8_t* dst, int dst_stride, const uint8_t* src,
                     int src_stride);
  /* Repeats the outermost rows, then the outermost columns (border rows
   * included), border samples outward around a w x h plane. */
  void (*copy_borders)(uint8_t* plane, int w, int h, int stride, int border);
  /* Temporal denoiser of one w x h plane: hist holds the previous denoised
   * plane and receives the new one. scratch: 2 * w bytes. */
  void (*denoise_run)(const uint8_t* src, int src_stride, uint8_t* hist,
                      int hist_stride, int w, int h, uint8_t* scratch);
  /* The standard's deblocking filter across one luma edge of 16 samples
   * (chroma: 8), q0 pointing at the first sample after the edge; vertical
   * edges filter along rows. bs4: boundary strength per 4 luma samples;
   * index: indexA = indexB (10..51). */
  void (*deblock_luma)(uint8_t* q0, int stride, int vertical,
                       const uint8_t* bs4, int index);
  void (*deblock_chroma)(uint8_t* q0, int stride, int vertical,
                         const uint8_t* bs4, int index);
  /* Rounded average of the 16x16 blocks a (any stride) and b (stride 16)
   * into dst (stride 16): a quarter-sample prediction from two planes. */
  void (*average_16x16)(const uint8_t* a, int a_stride, const uint8_t* b,
                        uint8_t* dst);
  /* SAD of src (stride 16) against that average, without storing it;
   * sad8x8[4] gets the quarters in raster order. Returns the total. */
  int (*sad_average_16x16)(const uint8_t* a, int a_stride, const uint8_t* b,
                           const uint8_t* src, int* sad8x8);
  /* The centre half samples (fraction 2, 2) of the 16x16 block at ref into
   * j, and the horizontal half samples (2, 0) of the block b_down (0 or 1)
   * rows lower into b, both stride 16: the planes of one quarter-sample
   * quadrant, which share their horizontal taps. */
  void (*half_bj_16x16)(const uint8_t* ref, int ref_stride, int b_down,
                        uint8_t* b, uint8_t* j);
} h264e_kernels_t;

/* The portable set; and the SSE2 set, or the portable one where the CPU or
 * the build has no SSE2. */
const h264e_kernels_t* h264e_kernels_portable(void);
const h264e_kernels_t* h264e_kernels_sse2(void);
/* The SSE2 set with AVX2 kernels where they exist, or null when the build
 * or this CPU has no AVX2. */
const h264e_kernels_t* h264e_kernels_avx2(void);
/* The fastest set this CPU runs: chosen at run time. */
const h264e_kernels_t* h264e_kernels_best(void);

/* Copies a size x size source block that reaches beyond the avail_w x
 * avail_h real samples, repeating the last real column and row (stride-16
 * destination). */
void pix_copy_cropped_mb(uint8_t* dst, const uint8_t* src, int src_stride,
                         int avail_w, int avail_h, int size);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_KERNELS_H_ */
