/* The encoder's private records: the layer state kept in the state block,
 * the slice work area laid out in the work block, and the functions the
 * coding layers share. */
#ifndef MEDIA_VIDEO_H264E_H264E_INTERNAL_H_
#define MEDIA_VIDEO_H264E_H264E_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

#include "h264e.h"
#include "h264e_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reference frames carry a border of repeated edge samples so that motion
 * vectors may point outside the picture. */
enum { H264E_LUMA_BORDER = 16, H264E_CHROMA_BORDER = 8 };

/* Largest coded size of one macroblock in bytes before emulation
 * prevention: 27 residual blocks of at most 16 levels of 28 bits with their
 * token, zero and run codes, sixteen 4x4 modes, eight vector differences and
 * the macroblock header, rounded up. The per-macroblock space guard keeps
 * this much free in the slice buffer. */
enum { H264E_MAX_MB_BYTES = 2400 };
/* Average bytes per macroblock the slice buffers are sized for. */
enum { H264E_MB_BYTES = 594 };
/* Room a slice buffer keeps beyond its macroblocks' average: the space
 * guard's two worst-case macroblocks and the headers. */
enum { H264E_BAND_SLACK = 2 * H264E_MAX_MB_BYTES + 1024 };

/* Sizes of one layer's blocks for a checked configuration. */
typedef struct h264e_layout {
  int mb_cols, mb_rows;
  int64_t frame_bytes;  /* one padded frame (luma + chroma with borders) */
  int frames;           /* padded frames the layer keeps */
  int64_t state_bytes;  /* state record plus frames */
  int64_t raw_bytes;    /* one slice area's bitstream (before escaping) */
  int64_t out_bytes;    /* one slice area's escaped NAL units */
  int64_t area_bytes;   /* one slice work area with its job's state copy */
  int64_t work_bytes;   /* five areas */
} h264e_layout_t;

typedef struct h264e_planes {
  uint8_t* yuv[3];
  int stride[3];
} h264e_planes_t;

/* Bit writer: whole 32-bit words, stored big-endian. */
typedef struct h264e_bs {
  uint32_t* p;     /* next word */
  uint32_t* start; /* 4-byte aligned buffer start */
  uint32_t acc;
  int free;        /* free bits in acc, 32 when empty */
} h264e_bs_t;

void h264e_bs_init_bits_sse2(h264e_bs_t* bs, void* buffer);
void h264e_bs_put_bits_sse2(h264e_bs_t* bs, int n, uint32_t value);
void h264e_bs_put_golomb_sse2(h264e_bs_t* bs, uint32_t v);
void h264e_bs_put_sgolomb_sse2(h264e_bs_t* bs, int v);
int h264e_bs_byte_align_sse2(h264e_bs_t* bs);
void h264e_bs_flush_sse2(h264e_bs_t* bs);
int h264e_bs_get_pos_bits_sse2(const h264e_bs_t* bs);

/* Residual block kinds of h264e_vlc_encode_sse2. */
enum { H264E_BLK_LUMA4x4 = 16, H264E_BLK_AC = 15, H264E_BLK_CHROMA_DC = 4 };
/* Writes one block (levels in scan order, count of coded positions n: 16,
 * 15 or 4) with nC (-1 for chroma DC); returns its total coefficient count. */
int h264e_vlc_encode_sse2(h264e_bs_t* bs, const int16_t* levels, int n, int nc);
/* Non-zero levels of a 16-level block from position from (0 or 1) on. */
int h264e_count_levels(const int16_t* levels, int from);

/* Macroblock types as the slice layer keeps them. */
enum {
  H264E_MB_SKIP = 0,
  H264E_MB_P16x16 = 1,
  H264E_MB_P16x8 = 2,
  H264E_MB_P8x16 = 3,
  H264E_MB_P8x8 = 4,
  H264E_MB_I4x4 = 5,
  H264E_MB_I16x16 = 6,
  /* top layer of a two-layer stream: predicted from the upsampled base */
  H264E_MB_BASE = 7
};

/* What a layer state is to the stream. */
enum { H264E_LAYER_SINGLE = 0, H264E_LAYER_BASE = 1, H264E_LAYER_TOP = 2 };

/* Per macroblock column (and once for the left neighbour): what the next
 * macroblock needs of its neighbour. */
typedef struct h264e_nbr {
  int8_t nnz[8];     /* total coefficients: 4 luma, 2 U, 2 V along the edge */
  int16_t corner_mv[2]; /* left neighbour only: vector of the block above-left */
  uint8_t corner_type;
  int8_t i4[4];      /* intra 4x4 modes along the edge (2 when not 4x4) */
  int16_t mv[4][2];  /* vectors along the edge */
  uint8_t mb_type;
  uint8_t qp;
  uint8_t line_y[16], line_u[8], line_v[8]; /* unfiltered edge samples */
} h264e_nbr_t;

/* The macroblock work area (stride 16 everywhere). */
typedef struct h264e_mb {
  uint8_t src[16 * 16];
  uint8_t src_c[8 * 16]; /* U columns 0-7, V 8-15 */
  uint8_t pred[16 * 16];
  uint8_t pred_c[8 * 16];
  uint8_t pred_i4[16 * 16];
  uint8_t rec_i4[16 * 16];
  h264e_coef_t luma[16];
  h264e_coef_t luma_i4[16];
  h264e_coef_t chroma[8];
  int16_t dc[16];
  int16_t luma_dc[16];
  int16_t chroma_dc[2][4];
  int8_t i4_modes[16];   /* raster */
  int8_t nnz[24];        /* total coefficients per block: 16 luma, 4 U, 4 V */
  int i16_dir;
  int type;
  int cbp_luma, cbp_chroma;
  /* inter */
  int16_t mv[16][2];     /* per 4x4 block, raster */
  int16_t mvd[4][2];     /* per partition, in coding order */
  int16_t skip_mv[2];
  int nparts;
  int cost;
  uint8_t tmp[16 * 16];  /* interpolation scratch */
  uint8_t tmp2[16 * 16];
} h264e_mb_t;

/* Neighbourhood of the macroblock being coded. */
typedef struct h264e_mbctx {
  int avail;              /* H264E_AVAIL_* of the macroblock */
  uint8_t top[16 + 4];    /* luma row above, then 4 of the top-right */
  uint8_t left[16];
  uint8_t corner;
  uint8_t top_c[16], left_c[16]; /* U 8 then V 8 */
  int8_t top_i4[4], left_i4[4];  /* -1: not available */
  int8_t top_nnz[8], left_nnz[8];
  /* Vectors around and inside the macroblock in 4x4 units: rows -1..3,
   * columns -1..4 at [row + 1][col + 1]. ref: -2 not available, -1 not
   * predicted from the reference (intra), 0 predicted. */
  int16_t mv[5][6][2];
  int8_t ref[5][6];
} h264e_mbctx_t;

typedef struct h264e_deblock_info {
  int type, qp;
  int8_t nnz[16];
  int16_t mv[16][2];
  h264e_nbr_t left, top;
  int filter_left, filter_top;
} h264e_deblock_info_t;


/* One slice work area. */
typedef struct h264e_area {
  h264e_mb_t* mb;
  h264e_nbr_t* top; /* mb_cols entries */
  h264e_nbr_t left;
  uint8_t corner[3]; /* unfiltered top-left samples of the current MB */
  uint8_t* raw;      /* bit writer buffer */
  int64_t raw_bytes;
  uint8_t* out;      /* escaped NAL units with start codes */
  int64_t out_bytes;
  int64_t out_len;
  int64_t raw_total; /* payload bytes of the finished units */
} h264e_area_t;

/* Per-layer state, kept in the state block. */
typedef struct h264e_state {
  H264E_config cfg;
  H264E_frame_control fc;
  const h264e_kernels_t* k;
  int mb_cols, mb_rows, mb_count;
  int width, height; /* coded (padded) size */
  int frame_counter; /* frames since the last IDR picture (the IDR rhythm) */
  int frame_num;     /* advances after each kept picture only */
  int idr_pic_id;
  int have_idr;
  int last_slot;
  uint32_t lt_used;     /* bit n: long-term frame n in use */
  int last_kept_short;  /* most recent kept picture went to slot 0 */
  int deblock_off;
  int layer_role;     /* H264E_LAYER_* */
  int base_mode;      /* this picture's macroblocks copy the upsampled base */
  int base_deblock_idc; /* top layer: the base picture's deblocking idc */
  /* current picture */
  int pic_intra, pic_idr, pic_ref, pic_store, pic_ref_change, pic_init_qp;
  int nal_ref_idc;
  /* quantiser and rate state */
  int qp, last_qp;
  h264e_quant_t q_luma, q_chroma;
  int32_t rc_F, rc_E, rc_H, rc_Op, rc_Oi, rc_A, rc_D, rc_trend;
  int mb_coded; /* macroblocks coded in this picture (rate step position) */
  int rc_M;     /* macroblocks the picture budget rc_H covers (a band's share) */
  int mb_skipped; /* macroblocks of this picture coded as skipped */
  /* slice position */
  int mb_index, mb_x, mb_y, slice_first_mb, mb_end;
  int skip_run;
  h264e_area_t area;
  /* frames */
  h264e_planes_t ref;                     /* short-term reference */
  h264e_planes_t lt[H264E_MAX_LONG_TERM]; /* long-term frames */
  h264e_planes_t own_rec;                 /* with pad_to_mb */
  h264e_planes_t hist;                    /* denoiser history */
  h264e_planes_t input;                   /* this call's picture */
  h264e_planes_t base_input;              /* base layer: the downsampled input */
  h264e_planes_t rec;                     /* where the reconstruction goes */
  int hist_valid;         /* the denoiser history holds a picture */
  int64_t raw_cap;        /* tests: a smaller bitstream budget, 0 = none */
  int16_t avg_mv[2][2];   /* slowly moving average vectors (search candidates) */
} h264e_state_t;

int h264e_check_config(const H264E_config* config);
void h264e_layer_config(const H264E_config* top, H264E_config* base);
void h264e_layout(const H264E_config* config, int is_base, h264e_layout_t* out);

/* Quantiser and rate control. */
int rc_set_qp(h264e_state_t* st, int qp);
void h264e_rc_force_qp(h264e_state_t* st, int qp);
void h264e_rc_picture_start(h264e_state_t* st, int ref_change);
void h264e_rc_mb_step(h264e_state_t* st, int bits);
void h264e_rc_picture_end(h264e_state_t* st, int bytes, int guard_picture);

/* NAL units and headers. */
void nal_start(h264e_state_t* st, h264e_bs_t* bs, int header);
void nal_end(h264e_state_t* st, h264e_bs_t* bs);
int h264e_level_idc(const H264E_config* cfg, int mb_count);
void encode_sps(h264e_state_t* st, int profile);
void encode_pps(h264e_state_t* st, int layer);
void encode_slice_header(h264e_state_t* st, h264e_bs_t* bs, int first_mb);
/* Two-layer streams: the top layer's subset SPS (profile 83). */
void encode_subset_sps(h264e_state_t* st);
/* Starts a slice NAL unit at the current macroblock (with the prefix unit
 * before a base-layer slice) and writes its header. */
void h264e_open_slice(h264e_state_t* st, h264e_bs_t* bs);
/* disable_deblocking_filter_idc of this layer's slices. */
int h264e_deblock_idc(const h264e_state_t* st);

/* Layer resampling: the base input from the top input (out_rows: the
 * macroblock-aligned height the rows are repeated to), and the base
 * reconstruction (wb x hb, macroblock aligned) up to wt x ht with tmp of
 * wt x hb entries. */
void h264e_frame_downsampling(const h264e_planes_t* in, int in_w, int in_h, h264e_planes_t* out, int out_w,
                              int out_h, int out_rows);
void h264e_intra_upsampling(const h264e_planes_t* base, int wb, int hb, h264e_planes_t* top, int wt, int ht,
                            int16_t* tmp);

/* Where the last call's reconstruction lies (the caller's input, or one of
 * the encoder's frames with pad_to_mb), for tools that check it. */
void h264e_reconstruction(const void* state_block, const H264E_picture* input,
                          H264E_picture* out);
/* Two-layer streams: the base layer's reconstruction and its size; 0 for a
 * one-layer stream. */
int h264e_base_reconstruction(const void* state_block, H264E_picture* out, int* width, int* height);

/* Inter decision of a P-slice macroblock: the type with its vectors, the
 * luma and chroma prediction in the work area and the cost. Returns 1 when
 * the macroblock is skipped. */
int inter_choose_mode(h264e_state_t* st, h264e_mb_t* mb, h264e_mbctx_t* c);
void h264e_mv_pred(const h264e_mbctx_t* c, int x4, int y4, int w4, int h4, int16_t* mvp);
void h264e_skip_mv(const h264e_mbctx_t* c, int16_t* mv);
/* Updates the average vectors after a skipped or inter-coded macroblock. */
void h264e_inter_done(h264e_state_t* st, const h264e_mb_t* mb);
/* Motion-compensated luma and chroma prediction of the w4 x h4 block at
 * (x4, y4) of the current macroblock with vector mv. */
void h264e_mc_block(h264e_state_t* st, h264e_mb_t* mb, int x4, int y4, int w4, int h4, const int16_t* mv);

/* Deblocks the macroblock just coded, in the reconstruction. */
void h264e_deblock_mb(h264e_state_t* st, const h264e_deblock_info_t* d);

/* Slice coding: the band from the current macroblock to mb_end. */
void encode_slice(h264e_state_t* st);
/* The job function of slice threads: encode_slice on a job's state copy. */
void encode_slice_thread_simple(void* job);

/* Rows of band j when `rows` macroblock rows are split into n bands:
 * [first, end). Later bands take the remainder. */
void h264e_band_rows(int rows, int n, int j, int* first, int* end);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_INTERNAL_H_ */
