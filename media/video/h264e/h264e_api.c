/* Entry points of the encoder: configuration checks and the memory layout. */
#include <limits.h>
#include <stddef.h>

#include "h264e.h"
#include "h264e_internal.h"


static int is_flag(int32_t v) { return v == 0 || v == 1; }

static int64_t align16(int64_t v) { return (v + 15) & ~(int64_t)15; }

int h264e_check_config(const H264E_config* c) {
  if (c->width <= 0 || c->height <= 0 || c->idr_period < 0 || c->vbv_bytes < 0 ||
      !is_flag(c->vbv_allow_overflow) || !is_flag(c->vbv_fill_underflow) ||
      !is_flag(c->mb_rate_control) || !is_flag(c->pad_to_mb) ||
      c->long_term_count < 0 || c->long_term_count > H264E_MAX_LONG_TERM ||
      !is_flag(c->temporal_denoise) || c->sps_id < 0 || c->sps_id > H264E_MAX_SPS_ID ||
      (c->layer_count != 1 && c->layer_count != 2) || !is_flag(c->inter_layer_prediction) ||
      c->thread_count < 1 || c->thread_count > H264E_MAX_THREADS ||
      (c->thread_count >= 2 && !c->run_jobs))
    return H264E_STATUS_BAD_ARGUMENT;
  /* Pictures this large cannot be described by the level table's last row
   * twice over; refusing them keeps every size below within int. */
  if (c->width > 16384 || c->height > 16384) return H264E_STATUS_BAD_ARGUMENT;
  if ((c->width & 1) || (c->height & 1)) return H264E_STATUS_SIZE_NOT_EVEN;
  if (!c->pad_to_mb && ((c->width & 15) || (c->height & 15))) return H264E_STATUS_SIZE_NOT_MB_ALIGNED;
  return H264E_STATUS_SUCCESS;
}

void h264e_layer_config(const H264E_config* top, H264E_config* base) {
  *base = *top;
  base->width = ((top->width / 2) + 1) & ~1;
  base->height = ((top->height / 2) + 1) & ~1;
  base->vbv_bytes = top->vbv_bytes * 4;
  base->pad_to_mb = 0;
  base->temporal_denoise = 0;
}

void h264e_layout(const H264E_config* c, int is_base, h264e_layout_t* out) {
  out->mb_cols = (c->width + 15) / 16;
  out->mb_rows = (c->height + 15) / 16;
  int64_t mbs = (int64_t)out->mb_cols * out->mb_rows;
  out->frame_bytes = align16((int64_t)(out->mb_rows + 2) * (384 * out->mb_cols + 768));
  out->frames = 1 + c->long_term_count + (c->pad_to_mb ? 1 : 0) + (c->temporal_denoise ? 1 : 0);
  out->state_bytes = align16(sizeof(h264e_state_t)) + out->frames * out->frame_bytes;
  if (is_base) out->state_bytes += align16(384 * mbs);
  /* Bitstream of one area: the average budget plus, for each band the
   * picture may be split into, room for the macroblock the space guard
   * admits last and the headers, so that the bands of a threaded picture
   * still fit one area when they are joined. The escaped units may grow by
   * half, plus a start code and header byte per unit (at most one slice per
   * macroblock, and the parameter sets and filler). */
  out->raw_bytes = align16(mbs * H264E_MB_BYTES + H264E_MAX_THREADS * H264E_BAND_SLACK);
  out->out_bytes = align16(out->raw_bytes * 3 / 2 + 5 * (mbs + 16) + 64);
  out->area_bytes = align16(sizeof(h264e_state_t)) + align16(sizeof(h264e_mb_t)) +
                    align16((int64_t)(out->mb_cols + 1) * sizeof(h264e_nbr_t)) + out->raw_bytes + out->out_bytes + 64;
  out->work_bytes = 5 * out->area_bytes;
}

int H264E_sizeof(const H264E_config* config, int* state_bytes, int* work_bytes) {
  if (!config || !state_bytes || !work_bytes) return H264E_STATUS_NULL_ARGUMENT;
  int rc = h264e_check_config(config);
  if (rc != H264E_STATUS_SUCCESS) return rc;
  h264e_layout_t top, base;
  h264e_layout(config, 0, &top);
  /* 16 bytes of slack: the blocks are aligned inside whatever they are given */
  int64_t state = top.state_bytes + 16, work = top.work_bytes + 16;
  if (config->layer_count == 2) {
    H264E_config bc;
    h264e_layer_config(config, &bc);
    h264e_layout(&bc, 1, &base);
    state += base.state_bytes;
    /* the layers are coded one after the other in the same work areas,
     * into one output region behind them */
    if (base.work_bytes > top.work_bytes) work = base.work_bytes + 16;
    work += top.out_bytes + base.out_bytes;
  }
  if (state > INT_MAX || work > INT_MAX) return H264E_STATUS_BAD_ARGUMENT;
  *state_bytes = (int)state;
  *work_bytes = (int)work;
  return H264E_STATUS_SUCCESS;
}
