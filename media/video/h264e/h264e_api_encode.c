/* H264E_init, H264E_encode and H264E_set_vbv_state: the memory layout of
 * both blocks, frame kinds with their reference slots, and the order of
 * work inside one call. */
#include <string.h>

#include "h264e_internal.h"

static uint8_t* align_ptr(uint8_t* p) { return (uint8_t*)(((uintptr_t)p + 15) & ~(uintptr_t)15); }

/* Lays a padded frame (luma border 16, chroma border 8) at p. */
static void frame_at(const h264e_state_t* st, uint8_t* p, h264e_planes_t* f) {
  int ls = st->mb_cols * 16 + 2 * H264E_LUMA_BORDER, lh = st->mb_rows * 16 + 2 * H264E_LUMA_BORDER;
  int cs = st->mb_cols * 8 + 2 * H264E_CHROMA_BORDER, ch = st->mb_rows * 8 + 2 * H264E_CHROMA_BORDER;
  f->stride[0] = ls;
  f->stride[1] = f->stride[2] = cs;
  f->yuv[0] = p + H264E_LUMA_BORDER * ls + H264E_LUMA_BORDER;
  uint8_t* u = p + (size_t)ls * lh;
  f->yuv[1] = u + H264E_CHROMA_BORDER * cs + H264E_CHROMA_BORDER;
  f->yuv[2] = u + (size_t)cs * ch + H264E_CHROMA_BORDER * cs + H264E_CHROMA_BORDER;
}

/* The base layer's state of a two-layer stream lies behind the top
 * layer's footprint. */
static h264e_state_t* base_layer(h264e_state_t* top) {
  if (top->cfg.layer_count != 2) return NULL;
  h264e_layout_t lay;
  h264e_layout(&top->cfg, 0, &lay);
  return (h264e_state_t*)align_ptr((uint8_t*)top + lay.state_bytes);
}

static void init_layer(h264e_state_t* st, const H264E_config* config, int role) {
  h264e_layout_t lay;
  h264e_layout(config, role == H264E_LAYER_BASE, &lay);
  memset(st, 0, sizeof(*st));
  st->cfg = *config;
  st->layer_role = role;
  st->k = h264e_kernels_best();
  st->mb_cols = lay.mb_cols;
  st->mb_rows = lay.mb_rows;
  st->mb_count = lay.mb_cols * lay.mb_rows;
  st->width = lay.mb_cols * 16;
  st->height = lay.mb_rows * 16;
  st->qp = -1;
  st->fc.qp_max = 51;
  st->fc.qp_min = 10;
  uint8_t* p = align_ptr((uint8_t*)st + sizeof(h264e_state_t));
  frame_at(st, p, &st->ref);
  p += lay.frame_bytes;
  for (int i = 0; i < config->long_term_count; i++, p += lay.frame_bytes) frame_at(st, p, &st->lt[i]);
  if (config->pad_to_mb) frame_at(st, p, &st->own_rec), p += lay.frame_bytes;
  if (config->temporal_denoise) frame_at(st, p, &st->hist), p += lay.frame_bytes;
  if (role == H264E_LAYER_BASE) {
    /* the downsampled input, macroblock aligned and without borders */
    st->base_input.stride[0] = st->width;
    st->base_input.stride[1] = st->base_input.stride[2] = st->width / 2;
    st->base_input.yuv[0] = p;
    st->base_input.yuv[1] = p + (size_t)st->width * st->height;
    st->base_input.yuv[2] = st->base_input.yuv[1] + (size_t)st->width * st->height / 4;
  }
}

int H264E_init(void* state_block, const H264E_config* config) {
  if (!state_block || !config) return H264E_STATUS_NULL_ARGUMENT;
  int rc = h264e_check_config(config);
  if (rc != H264E_STATUS_SUCCESS) return rc;
  h264e_state_t* st = (h264e_state_t*)align_ptr((uint8_t*)state_block);
  init_layer(st, config, config->layer_count == 2 ? H264E_LAYER_TOP : H264E_LAYER_SINGLE);
  if (config->layer_count == 2) {
    H264E_config bc;
    h264e_layer_config(config, &bc);
    init_layer(base_layer(st), &bc, H264E_LAYER_BASE);
  }
  return H264E_STATUS_SUCCESS;
}

void H264E_set_vbv_state(void* state_block, int vbv_bytes, int level_bytes) {
  if (!state_block) return;
  h264e_state_t* st = (h264e_state_t*)align_ptr((uint8_t*)state_block);
  h264e_state_t* base = base_layer(st);
  st->cfg.vbv_bytes = vbv_bytes;
  if (level_bytes >= 0) st->rc_F = st->rc_E = 8 * level_bytes;
  if (base) {
    /* the base layer keeps its four-fold buffer */
    base->cfg.vbv_bytes = 4 * vbv_bytes;
    if (level_bytes >= 0) base->rc_F = base->rc_E = 8 * level_bytes;
  }
}

/* Lays slice work area `index` (0: single-slice coding, 1-4: slice
 * threads) of the work block out for this layer. Each area starts with the
 * state copy a slice job works on. */
static h264e_state_t* area_at(const h264e_state_t* st, uint8_t* work, int index, h264e_area_t* a) {
  h264e_layout_t lay;
  h264e_layout(&st->cfg, 0, &lay);
  uint8_t* p = align_ptr(work) + index * lay.area_bytes;
  h264e_state_t* job = (h264e_state_t*)p;
  p = align_ptr(p + sizeof(h264e_state_t));
  memset(a, 0, sizeof(*a));
  a->mb = (h264e_mb_t*)p;
  p = align_ptr(p + sizeof(h264e_mb_t));
  a->top = (h264e_nbr_t*)p;
  p = align_ptr(p + sizeof(h264e_nbr_t) * (size_t)(st->mb_cols + 1));
  a->raw = p;
  a->raw_bytes = lay.raw_bytes;
  p = align_ptr(p + lay.raw_bytes);
  a->out = p;
  a->out_bytes = lay.out_bytes;
  return job;
}

static void lay_out_work(h264e_state_t* st, uint8_t* work) {
  area_at(st, work, 0, &st->area);
  if (st->raw_cap > 0 && st->raw_cap < st->area.raw_bytes) st->area.raw_bytes = st->raw_cap;
  if (st->layer_role == H264E_LAYER_TOP) {
    /* Both layers write their units into one output region behind the
     * larger layer's areas, the base layer's first. */
    h264e_layout_t top, base;
    H264E_config bc;
    h264e_layer_config(&st->cfg, &bc);
    h264e_layout(&st->cfg, 0, &top);
    h264e_layout(&bc, 1, &base);
    st->area.out = align_ptr(work) + (top.work_bytes > base.work_bytes ? top.work_bytes : base.work_bytes);
    st->area.out_bytes = top.out_bytes + base.out_bytes;
  }
}

void h264e_band_rows(int rows, int n, int j, int* first, int* end) {
  int u = 0;
  for (int i = 0; i < j; i++) u += (rows - u) / (n - i);
  *first = u;
  *end = u + (rows - u) / (n - j);
}

void encode_slice_thread_simple(void* job) { encode_slice((h264e_state_t*)job); }

/* Codes the picture: one slice on this thread, or one band per slice
 * thread through run_jobs, each band its own slice on its own copy of the
 * state and its own work area, joined in band order. */
static void code_slices(h264e_state_t* st, uint8_t* work) {
  const int n = st->cfg.thread_count;
  if (n < 2) {
    encode_slice(st);
    return;
  }
  int first[H264E_MAX_THREADS], end[H264E_MAX_THREADS], bands = 0;
  for (int j = 0; j < n; j++) {
    h264e_band_rows(st->mb_rows, n, j, &first[bands], &end[bands]);
    /* more threads than macroblock rows: no empty slices */
    if (end[bands] > first[bands]) bands++;
  }
  void* args[H264E_MAX_THREADS];
  for (int j = 0; j < bands; j++) {
    h264e_area_t a;
    h264e_state_t* job = area_at(st, work, j + 1, &a);
    *job = *st;
    job->area = a;
    int mbs = (end[j] - first[j]) * st->mb_cols;
    /* The bands together fit the area they are joined into. */
    int64_t cap = (int64_t)mbs * H264E_MB_BYTES + H264E_BAND_SLACK;
    if (cap < job->area.raw_bytes) job->area.raw_bytes = cap;
    job->mb_y = first[j];
    job->mb_x = 0;
    job->mb_index = first[j] * st->mb_cols;
    job->mb_end = end[j] * st->mb_cols;
    job->rc_H = st->rc_H / bands;
    job->rc_M = mbs;
    args[j] = job;
  }
  st->cfg.run_jobs(st->cfg.pool, encode_slice_thread_simple, args, bands);
  for (int j = 0; j < bands; j++) {
    const h264e_state_t* job = (const h264e_state_t*)args[j];
    memcpy(st->area.out + st->area.out_len, job->area.out, (size_t)job->area.out_len);
    st->area.out_len += job->area.out_len;
    st->area.raw_total += job->area.raw_total;
    st->mb_skipped += job->mb_skipped;
  }
}

static void swap_planes(h264e_planes_t* a, h264e_planes_t* b) {
  h264e_planes_t t = *a;
  *a = *b;
  *b = t;
}

static void pad_reference(h264e_state_t* st, h264e_planes_t* f) {
  st->k->copy_borders(f->yuv[0], st->width, st->height, f->stride[0], H264E_LUMA_BORDER);
  st->k->copy_borders(f->yuv[1], st->width / 2, st->height / 2, f->stride[1], H264E_CHROMA_BORDER);
  st->k->copy_borders(f->yuv[2], st->width / 2, st->height / 2, f->stride[2], H264E_CHROMA_BORDER);
}

/* Resolves the frame kind into reference slot r (-1: intra), store slot s
 * (-1: not kept) and whether the picture is an IDR picture. */
static void resolve_kind(const h264e_state_t* st, int* r, int* s, int* idr) {
  const H264E_frame_control* fc = &st->fc;
  *idr = 0;
  switch (fc->frame_kind) {
    case H264E_FRAME_AUTO:
      if (st->frame_counter == 0 || !st->have_idr) {
        *idr = 1, *r = -1, *s = 0;
      } else {
        *r = st->last_slot, *s = 0;
      }
      break;
    case H264E_FRAME_P_DROPPABLE: *r = st->last_slot, *s = -1; break;
    case H264E_FRAME_P: *r = st->last_slot, *s = 0; break;
    case H264E_FRAME_P_FROM_LT: *r = 1, *s = 0; break;
    case H264E_FRAME_P_LT: *r = 1, *s = 1; break;
    case H264E_FRAME_IDR_LT: *idr = 1, *r = -1, *s = st->cfg.long_term_count > 0 ? 1 : 0; break;
    case H264E_FRAME_EXPLICIT:
      *r = fc->ref_slot < 0 ? -1 : fc->ref_slot == 0 ? st->last_slot : fc->ref_slot;
      *s = fc->store_slot < -1 ? -1 : fc->store_slot;
      *idr = fc->ref_slot < 0;
      break;
    default: *r = -1, *s = 0; break;
  }
  /* an IDR picture is always a reference picture */
  if (*idr && *s < 0) *s = 0;
}

/* Resolves this call's picture for one layer: frame controls, the kind
 * with its slots, the IDR rhythm, where the reconstruction goes. */
static void start_picture(h264e_state_t* st, const H264E_frame_control* next, const h264e_planes_t* input,
                          int r, int s, int idr) {
  st->fc = *next;
  st->deblock_off = next->speed == 8 || next->speed == 10;
  st->input = *input;
  st->pic_intra = r < 0;
  st->pic_idr = idr;
  st->pic_ref = r;
  st->pic_store = s;
  st->pic_ref_change = r >= 0 && r != st->last_slot;
  st->nal_ref_idc = s >= 0 ? 3 : 0;
  st->base_mode = 0;
  if (idr) {
    st->frame_counter = 0;
    st->frame_num = 0;
    st->idr_pic_id = st->have_idr ? st->idr_pic_id ^ 1 : 0;
    int q = next->qp_max < 30 ? next->qp_max : 30;
    st->pic_init_qp = q < next->qp_min ? next->qp_min : q;
    st->have_idr = 1;
    st->lt_used = 0;
    st->last_kept_short = 0;
  }
  /* Where the reconstruction goes: the encoder's own frame for padded
   * pictures, the input planes otherwise. */
  st->rec = st->cfg.pad_to_mb ? st->own_rec : *input;
}

/* Codes one layer's picture into its output: rate control, the overflow
 * guard, the slices, the buffer update, keeping the reconstruction. */
static void code_picture(h264e_state_t* st, uint8_t* work, int guard) {
  const int r = st->pic_ref, s = st->pic_store;
  const int64_t start_len = st->area.out_len;
  if (r >= 1) swap_planes(&st->ref, &st->lt[r - 1]);
  h264e_rc_picture_start(st, st->pic_ref_change);
  st->mb_index = st->mb_x = st->mb_y = 0;
  st->mb_end = st->mb_count;
  /* A base layer counts its own units; the top (or only) layer everything
   * written in this call, parameter sets and base units included. */
  const int64_t counted_from = st->layer_role == H264E_LAYER_BASE ? start_len : 0;
  const int64_t R = 8 * (int64_t)st->fc.target_bytes, Vb = 8 * (int64_t)st->cfg.vbv_bytes;
  if (guard && st->cfg.vbv_bytes && r == 0 && s <= 0 && Vb < (int64_t)st->rc_F - R) {
    /* The buffer is too full for another coded picture: every macroblock
     * is skipped and the reference is shown again. */
    h264e_bs_t bs;
    h264e_open_slice(st, &bs);
    h264e_bs_put_golomb_sse2(&bs, (uint32_t)st->mb_count);
    nal_end(st, &bs);
    for (int c = 0; c < 3; c++) {
      int w = c ? st->width / 2 : st->width, h = c ? st->height / 2 : st->height;
      if (!st->cfg.pad_to_mb && st->layer_role != H264E_LAYER_BASE)
        w = c ? st->cfg.width / 2 : st->cfg.width, h = c ? st->cfg.height / 2 : st->cfg.height;
      for (int y = 0; y < h; y++)
        memcpy(st->rec.yuv[c] + (size_t)y * st->rec.stride[c], st->ref.yuv[c] + (size_t)y * st->ref.stride[c], (size_t)w);
    }
    h264e_rc_picture_end(st, (int)(st->area.out_len - counted_from), 1);
  } else {
    /* A picture whose macroblocks all came out skipped still teaches the
     * offsets: otherwise a QP that skips everything would never move. */
    code_slices(st, work);
    h264e_rc_picture_end(st, (int)(st->area.out_len - counted_from), 0);
  }

  if (r >= 1) swap_planes(&st->ref, &st->lt[r - 1]);
  if (s >= 0) {
    if (st->cfg.pad_to_mb) {
      swap_planes(&st->ref, &st->own_rec);
    } else {
      for (int c = 0; c < 3; c++) {
        int w = c ? st->width / 2 : st->width, h = c ? st->height / 2 : st->height;
        for (int y = 0; y < h; y++)
          memcpy(st->ref.yuv[c] + (size_t)y * st->ref.stride[c], st->rec.yuv[c] + (size_t)y * st->rec.stride[c], (size_t)w);
      }
    }
    pad_reference(st, &st->ref);
    if (s >= 1) {
      swap_planes(&st->ref, &st->lt[s - 1]);
      st->lt_used |= 1u << (s - 1);
      st->last_kept_short = 0;
    } else {
      st->last_kept_short = 1;
    }
    st->last_slot = s;
  }
  /* frame_num counts kept pictures: a picture that is not kept must not
   * leave a gap a decoder would have to fill. */
  if (s >= 0) st->frame_num = (st->frame_num + 1) & 31;
  st->frame_counter++;
  if (st->fc.frame_kind == H264E_FRAME_AUTO && st->cfg.idr_period && st->frame_counter >= st->cfg.idr_period)
    st->frame_counter = 0;
}

int H264E_encode(void* state_block, void* work_block, const H264E_frame_control* fc,
                 H264E_picture* pic, const uint8_t** out, int* out_size) {
  if (!state_block || !work_block || !pic || !out || !out_size) return H264E_STATUS_NULL_ARGUMENT;
  h264e_state_t* st = (h264e_state_t*)align_ptr((uint8_t*)state_block);
  h264e_state_t* base = base_layer(st);
  uint8_t* work = (uint8_t*)work_block;
  if (!fc && st->cfg.temporal_denoise) return H264E_STATUS_NULL_ARGUMENT;
  for (int c = 0; c < 3; c++) {
    int w = c ? (st->cfg.width + 1) / 2 : st->cfg.width;
    if (!pic->yuv[c] || pic->stride[c] < w) return H264E_STATUS_BAD_ARGUMENT;
  }

  H264E_frame_control next = fc ? *fc : st->fc;
  /* A negative target asks for the smallest pictures the QP range allows. */
  if (next.target_bytes < 0) next.target_bytes = 0;
  if (next.qp_max <= 0 || next.qp_max > 51) next.qp_max = 51;
  if (next.qp_min <= 9) next.qp_min = 10;
  if (next.qp_min > next.qp_max) next.qp_min = next.qp_max;

  /* Check the frame before anything changes, so a refused frame leaves the
   * stream's state as it was. Both layers resolve kinds alike. */
  h264e_state_t probe = *st;
  probe.fc = next;
  int r, s, idr;
  resolve_kind(&probe, &r, &s, &idr);
  if (!idr && !st->have_idr) return H264E_STATUS_BAD_FRAME_KIND;
  /* Slots are checked for every kind, IDR pictures too: a store slot
   * beyond the long-term frames has no planes to swap with. */
  if (st->cfg.long_term_count < r || st->cfg.long_term_count < s || r > H264E_MAX_LONG_TERM)
    return H264E_STATUS_BAD_FRAME_KIND;
  /* A long-term slot that holds no picture cannot be predicted from: a
   * decoder would have no such reference. */
  if (!idr && r >= 1 && !(st->lt_used >> (r - 1) & 1)) return H264E_STATUS_BAD_FRAME_KIND;

  lay_out_work(st, work);
  h264e_planes_t input;
  for (int c = 0; c < 3; c++) input.yuv[c] = pic->yuv[c], input.stride[c] = pic->stride[c];
  if (st->cfg.temporal_denoise && next.speed <= 1) {
    /* The first picture seeds the history, so that it is not blended with
     * an empty one. */
    int seed = !st->hist_valid;
    for (int c = 0; c < 3; c++) {
      int w = c ? st->cfg.width / 2 : st->cfg.width, h = c ? st->cfg.height / 2 : st->cfg.height;
      if (seed)
        for (int y = 0; y < h; y++) memcpy(st->hist.yuv[c] + (size_t)y * st->hist.stride[c], pic->yuv[c] + (size_t)y * pic->stride[c], (size_t)w);
      else
        st->k->denoise_run(pic->yuv[c], pic->stride[c], st->hist.yuv[c], st->hist.stride[c], w, h, st->area.raw);
      input.yuv[c] = st->hist.yuv[c];
      input.stride[c] = st->hist.stride[c];
    }
    st->hist_valid = 1;
  }
  start_picture(st, &next, &input, r, s, idr);
  if (!st->cfg.pad_to_mb)
    for (int c = 0; c < 3; c++) st->rec.yuv[c] = pic->yuv[c], st->rec.stride[c] = pic->stride[c];

  if (!base) {
    if (idr) {
      encode_sps(st, 66);
      encode_pps(st, 0);
    }
    code_picture(st, work, 1);
  } else {
    /* The base layer: a quarter of the target, the input downsampled to
     * half the size; its units go first into the shared output. */
    H264E_frame_control bnext = next;
    bnext.target_bytes = next.target_bytes / 4;
    lay_out_work(base, work);
    base->area.out = st->area.out;
    base->area.out_bytes = st->area.out_bytes;
    h264e_frame_downsampling(&st->input, st->cfg.width, st->cfg.height, &base->base_input, base->cfg.width,
                             base->cfg.height, base->height);
    start_picture(base, &bnext, &base->base_input, r, s, idr);
    base->rec = base->base_input;
    if (idr) {
      encode_sps(base, 66);
      encode_pps(base, 0);
      st->area.out_len = base->area.out_len;
      encode_subset_sps(st);
      encode_pps(st, 1);
      base->area.out_len = st->area.out_len;
    }
    code_picture(base, work, 0);
    st->area.out_len = base->area.out_len;
    st->area.raw_total = base->area.raw_total;
    st->base_deblock_idc = h264e_deblock_idc(base);
    if (st->cfg.inter_layer_prediction && st->pic_intra) {
      /* Intra pictures of the top layer predict every macroblock from the
       * upsampled base reconstruction, held in the reference planes. */
      h264e_area_t scratch;
      area_at(st, work, 1, &scratch);
      h264e_intra_upsampling(&base->base_input, base->width, base->height, &st->ref, st->width, st->height,
                             (int16_t*)scratch.raw);
      st->base_mode = 1;
    }
  }
  if (base) code_picture(st, work, 1);
  *out = st->area.out;
  *out_size = (int)st->area.out_len;
  return H264E_STATUS_SUCCESS;
}

void h264e_reconstruction(const void* state_block, const H264E_picture* input, H264E_picture* out) {
  const h264e_state_t* st = (const h264e_state_t*)align_ptr((uint8_t*)state_block);
  const h264e_planes_t* p = &st->own_rec;
  if (!st->cfg.pad_to_mb) {
    *out = *input;
    return;
  }
  if (st->pic_store >= 1) p = &st->lt[st->pic_store - 1];
  else if (st->pic_store == 0) p = &st->ref;
  for (int c = 0; c < 3; c++) out->yuv[c] = p->yuv[c], out->stride[c] = p->stride[c];
}

int h264e_base_reconstruction(const void* state_block, H264E_picture* out, int* width, int* height) {
  h264e_state_t* st = (h264e_state_t*)align_ptr((uint8_t*)state_block);
  const h264e_state_t* base = base_layer(st);
  if (!base) return 0;
  for (int c = 0; c < 3; c++) out->yuv[c] = base->base_input.yuv[c], out->stride[c] = base->base_input.stride[c];
  *width = base->cfg.width;
  *height = base->cfg.height;
  return 1;
}
