/* The engine's own H.264 encoder: 8-bit 4:2:0 pictures in, an Annex B byte
 * stream of the Baseline profile out (CAVLC, I and P slices, one reference
 * picture per slice).
 *
 * Memory: the encoder allocates nothing. The caller asks H264E_sizeof for two
 * sizes, provides two zero-filled blocks of at least those sizes (16-byte
 * aligned), calls H264E_init on the first, then H264E_encode once per picture.
 * The state block persists across calls; the work block's contents need not,
 * but the coded frame H264E_encode returns lies inside it and stays valid only
 * until the next call. There is no close call: the caller frees both blocks.
 *
 * Threads: one encoder state is used by one thread at a time; no locks are
 * taken. Errors are return codes only (H264E_STATUS_*); nothing is logged. */
#ifndef MEDIA_VIDEO_H264E_H264E_H_
#define MEDIA_VIDEO_H264E_H264E_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  H264E_STATUS_SUCCESS = 0,
  /* a configuration, picture or output pointer is null */
  H264E_STATUS_NULL_ARGUMENT = 1,
  /* a configuration field is out of its range */
  H264E_STATUS_BAD_ARGUMENT = 2,
  /* the frame cannot be coded: no IDR picture yet for a non-IDR frame kind,
   * or a reference or store slot beyond long_term_count (or above 8) */
  H264E_STATUS_BAD_FRAME_KIND = 3,
  /* width or height not a multiple of 16 while pad_to_mb is 0 */
  H264E_STATUS_SIZE_NOT_MB_ALIGNED = 4,
  /* odd width or height */
  H264E_STATUS_SIZE_NOT_EVEN = 5
};

/* Frame kinds (H264E_frame_control.frame_kind). */
enum {
  H264E_FRAME_AUTO = 0,        /* IDR every idr_period frames, else as 2 */
  H264E_FRAME_P_DROPPABLE = 1, /* P picture, not kept (nal_ref_idc 0) */
  H264E_FRAME_P = 2,           /* P picture, kept as the short-term ref */
  H264E_FRAME_P_FROM_LT = 3,   /* from long-term 0, kept as short-term */
  H264E_FRAME_P_LT = 4,        /* from long-term 0, kept as long-term 0 */
  H264E_FRAME_IDR_LT = 6,      /* IDR, kept as long-term 0 when there is one */
  H264E_FRAME_EXPLICIT = 99    /* ref_slot / store_slot as given */
};

/* sps_id is a sequence parameter set identifier: the standard allows 0..31. */
enum { H264E_MAX_LONG_TERM = 8, H264E_MAX_THREADS = 4, H264E_MAX_SPS_ID = 31 };

typedef void (*H264E_job_fn)(void* arg);
typedef void (*H264E_run_jobs_fn)(void* pool, H264E_job_fn job, void** args,
                                  int count);

typedef struct H264E_config {
  int32_t width;                  /* luma pixels, > 0 and even */
  int32_t height;                 /* luma pixels, > 0 and even */
  int32_t idr_period;             /* frame kind 0: IDR every n frames; 0 never */
  int32_t vbv_bytes;              /* leaky-bucket size; 0 = no buffer model */
  int32_t vbv_allow_overflow;     /* 0 or 1 */
  int32_t vbv_fill_underflow;     /* 0 or 1 */
  int32_t mb_rate_control;        /* 0 or 1 */
  int32_t pad_to_mb;              /* 0 or 1; 1 needed for non-16-multiples */
  int32_t long_term_count;        /* 0 to 8 */
  int32_t temporal_denoise;       /* 0 or 1 */
  int32_t sps_id;                 /* 0 to H264E_MAX_SPS_ID */
  int32_t layer_count;            /* 1 or 2 */
  int32_t inter_layer_prediction; /* 0 or 1 */
  int32_t thread_count;           /* 1 to 4 */
  void* pool;                     /* handed back to run_jobs */
  H264E_run_jobs_fn run_jobs;     /* required with thread_count >= 2 */
} H264E_config;

typedef struct H264E_frame_control {
  int32_t speed;           /* 0 (most effort) to 10 */
  int32_t frame_kind;      /* H264E_FRAME_* */
  int32_t ref_slot;        /* kind 99: <0 IDR, 0 last slot, n long-term n-1 */
  int32_t store_slot;      /* kind 99: -1 none, 0 short-term, n long-term n-1 */
  int32_t target_bytes;    /* wanted size of the coded frame; below 0 means 0 */
  int32_t qp_min;          /* below 10 means 10 */
  int32_t qp_max;          /* 0 or above 51 means 51 */
  int32_t max_slice_bytes; /* 0 = one slice per frame (per thread) */
  void (*nal_sink)(const uint8_t* nal, int bytes, void* ctx);
  void* nal_sink_ctx;
} H264E_frame_control;

typedef struct H264E_picture {
  uint8_t* yuv[3];
  int32_t stride[3];
} H264E_picture;

/* Checks the configuration and writes the sizes of the state and work blocks.
 * Writes nothing unless it returns H264E_STATUS_SUCCESS. */
int H264E_sizeof(const H264E_config* config, int* state_bytes, int* work_bytes);

/* Starts a stream in the state block (zero-filled, H264E_sizeof's first
 * size) for the configuration H264E_sizeof accepted. */
int H264E_init(void* state_block, const H264E_config* config);

/* Codes one picture of the configured size. On success *out points to the
 * coded frame inside the work block (every NAL unit behind 00 00 00 01) and
 * *out_size is its length. A null frame control keeps the previous one
 * (not allowed with temporal_denoise). Without pad_to_mb the picture's
 * planes hold the reconstruction afterwards. A refused frame
 * (H264E_STATUS_BAD_FRAME_KIND) codes nothing and changes nothing. */
int H264E_encode(void* state_block, void* work_block,
                 const H264E_frame_control* fc, H264E_picture* picture,
                 const uint8_t** out, int* out_size);

/* Replaces the buffer size and, when level_bytes >= 0, sets the buffer level
 * and the expected level to level_bytes. Does nothing for a null state. */
void H264E_set_vbv_state(void* state_block, int vbv_bytes, int level_bytes);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_H_ */
