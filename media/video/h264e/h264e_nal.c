/* NAL units (Annex B framing with emulation prevention), parameter sets and
 * slice headers. */
#include <string.h>

#include "h264e_internal.h"

/* The payload of a unit is written to the area's raw buffer by the bit
 * writer and escaped into the output behind its start code, so an inserted
 * emulation-prevention byte can never overwrite payload not yet read. */
void nal_start(h264e_state_t* st, h264e_bs_t* bs, int header) {
  h264e_area_t* a = &st->area;
  uint8_t* o = a->out + a->out_len;
  o[0] = 0, o[1] = 0, o[2] = 0, o[3] = 1, o[4] = (uint8_t)header;
  a->out_len += 5;
  h264e_bs_init_bits_sse2(bs, a->raw);
}

void nal_end(h264e_state_t* st, h264e_bs_t* bs) {
  h264e_area_t* a = &st->area;
  h264e_bs_put_bits_sse2(bs, 1, 1); /* rbsp_stop_one_bit */
  int bits = h264e_bs_byte_align_sse2(bs);
  h264e_bs_flush_sse2(bs);
  int n = bits / 8;
  uint8_t* unit = a->out + a->out_len - 1; /* header byte */
  uint8_t* o = a->out + a->out_len;
  int zeros = 0;
  for (int i = 0; i < n; i++) {
    uint8_t b = a->raw[i];
    if (zeros >= 2 && b <= 3) {
      *o++ = 3;
      zeros = 0;
    }
    *o++ = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  int64_t size = o - unit;
  a->out_len = o - a->out;
  a->raw_total += n;
  if (st->fc.nal_sink) st->fc.nal_sink(unit, (int)size, st->fc.nal_sink_ctx);
}

/* level_idc, frame size in macroblocks, buffer in 625-byte units, DPB in
 * macroblocks; the first row that fits is used. */
static const int32_t limit[16][4] = {
    {10, 99, 35, 396},      {10, 99, 70, 396},      {11, 396, 100, 900},
    {12, 396, 200, 2376},   {13, 396, 400, 2376},   {20, 396, 400, 2376},
    {21, 792, 800, 4752},   {22, 1620, 800, 8100},  {30, 1620, 2000, 8100},
    {31, 3600, 2800, 18000}, {32, 5120, 4000, 20480}, {40, 8192, 5000, 32768},
    {41, 8192, 12500, 32768}, {42, 8704, 12500, 34816}, {50, 22080, 27000, 110400},
    {51, 36864, 48000, 184320},
};

int h264e_level_idc(const H264E_config* cfg, int mb_count) {
  for (int i = 0; i < 16; i++) {
    if (limit[i][1] >= mb_count && (int64_t)limit[i][2] * 625 >= cfg->vbv_bytes &&
        (int64_t)limit[i][3] >= (int64_t)mb_count * (cfg->long_term_count + 1))
      return limit[i][0];
  }
  return limit[15][0];
}

/* The fields from log2_max_frame_num_minus4 to vui_parameters_present_flag,
 * shared by the SPS and the subset SPS. */
static void sps_body(h264e_state_t* st, h264e_bs_t* bs) {
  h264e_bs_put_golomb_sse2(bs, 1); /* log2_max_frame_num_minus4: 5-bit frame_num */
  h264e_bs_put_golomb_sse2(bs, 2); /* pic_order_cnt_type: output order = decoding order */
  h264e_bs_put_golomb_sse2(bs, (uint32_t)st->cfg.long_term_count + 1);
  h264e_bs_put_bits_sse2(bs, 1, 0); /* gaps_in_frame_num_value_allowed_flag */
  h264e_bs_put_golomb_sse2(bs, (uint32_t)st->mb_cols - 1);
  h264e_bs_put_golomb_sse2(bs, (uint32_t)st->mb_rows - 1);
  h264e_bs_put_bits_sse2(bs, 1, 1); /* frame_mbs_only_flag */
  h264e_bs_put_bits_sse2(bs, 1, 1); /* direct_8x8_inference_flag */
  int crop_r = (st->width - st->cfg.width) / 2, crop_b = (st->height - st->cfg.height) / 2;
  int crop = crop_r || crop_b;
  h264e_bs_put_bits_sse2(bs, 1, (uint32_t)crop);
  if (crop) {
    h264e_bs_put_golomb_sse2(bs, 0);
    h264e_bs_put_golomb_sse2(bs, (uint32_t)crop_r);
    h264e_bs_put_golomb_sse2(bs, 0);
    h264e_bs_put_golomb_sse2(bs, (uint32_t)crop_b);
  }
  h264e_bs_put_bits_sse2(bs, 1, 0); /* vui_parameters_present_flag */
}

static void sps_head(h264e_state_t* st, h264e_bs_t* bs, int profile) {
  h264e_bs_put_bits_sse2(bs, 8, (uint32_t)profile);
  h264e_bs_put_bits_sse2(bs, 8, 0); /* constraint flags */
  h264e_bs_put_bits_sse2(bs, 8, (uint32_t)h264e_level_idc(&st->cfg, st->mb_count));
  h264e_bs_put_golomb_sse2(bs, (uint32_t)st->cfg.sps_id);
}

void encode_sps(h264e_state_t* st, int profile) {
  h264e_bs_t bs;
  nal_start(st, &bs, 0x67);
  sps_head(st, &bs, profile);
  sps_body(st, &bs);
  nal_end(st, &bs);
}

void encode_subset_sps(h264e_state_t* st) {
  h264e_bs_t bs;
  nal_start(st, &bs, 0x6F);
  sps_head(st, &bs, 83);
  h264e_bs_put_golomb_sse2(&bs, 1); /* chroma_format_idc: 4:2:0 */
  h264e_bs_put_golomb_sse2(&bs, 0); /* bit_depth_luma_minus8 */
  h264e_bs_put_golomb_sse2(&bs, 0); /* bit_depth_chroma_minus8 */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* qpprime_y_zero_transform_bypass_flag */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* seq_scaling_matrix_present_flag */
  sps_body(st, &bs);
  h264e_bs_put_bits_sse2(&bs, 1, 1); /* inter_layer_deblocking_filter_control_present_flag */
  h264e_bs_put_bits_sse2(&bs, 2, 0); /* extended_spatial_scalability_idc */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* chroma_phase_x_plus1_flag */
  h264e_bs_put_bits_sse2(&bs, 2, 0); /* chroma_phase_y_plus1 */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* seq_tcoeff_level_prediction_flag */
  h264e_bs_put_bits_sse2(&bs, 1, 1); /* slice_header_restriction_flag */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* svc_vui_parameters_present_flag */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* additional_extension2_flag */
  nal_end(st, &bs);
}

void encode_pps(h264e_state_t* st, int layer) {
  h264e_bs_t bs;
  nal_start(st, &bs, 0x68);
  h264e_bs_put_golomb_sse2(&bs, (uint32_t)(st->cfg.sps_id * 4 + layer));
  h264e_bs_put_golomb_sse2(&bs, (uint32_t)st->cfg.sps_id);
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* entropy_coding_mode_flag: CAVLC */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* bottom_field_pic_order_in_frame_present_flag */
  h264e_bs_put_golomb_sse2(&bs, 0);  /* num_slice_groups_minus1 */
  h264e_bs_put_golomb_sse2(&bs, 0);  /* num_ref_idx_l0_default_active_minus1 */
  h264e_bs_put_golomb_sse2(&bs, 0);  /* num_ref_idx_l1_default_active_minus1 */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* weighted_pred_flag */
  h264e_bs_put_bits_sse2(&bs, 2, 0); /* weighted_bipred_idc */
  h264e_bs_put_sgolomb_sse2(&bs, st->pic_init_qp - 26);
  h264e_bs_put_sgolomb_sse2(&bs, 0); /* pic_init_qs_minus26 */
  h264e_bs_put_sgolomb_sse2(&bs, 0); /* chroma_qp_index_offset */
  h264e_bs_put_bits_sse2(&bs, 1, 1); /* deblocking_filter_control_present_flag */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* constrained_intra_pred_flag */
  h264e_bs_put_bits_sse2(&bs, 1, 0); /* redundant_pic_cnt_present_flag */
  nal_end(st, &bs);
}

void encode_slice_header(h264e_state_t* st, h264e_bs_t* bs, int first_mb) {
  int p_slice = !st->pic_intra;
  h264e_bs_put_golomb_sse2(bs, (uint32_t)first_mb);
  h264e_bs_put_golomb_sse2(bs, p_slice ? 0 : 2);
  h264e_bs_put_golomb_sse2(bs, (uint32_t)(st->cfg.sps_id * 4 + (st->layer_role == H264E_LAYER_TOP)));
  h264e_bs_put_bits_sse2(bs, 5, (uint32_t)(st->frame_num & 31));
  if (st->pic_idr) h264e_bs_put_golomb_sse2(bs, (uint32_t)st->idr_pic_id);
  if (p_slice) {
    h264e_bs_put_bits_sse2(bs, 1, 0); /* num_ref_idx_active_override_flag */
    int modify = st->pic_ref >= 1;
    h264e_bs_put_bits_sse2(bs, 1, (uint32_t)modify);
    if (modify) {
      h264e_bs_put_golomb_sse2(bs, 2); /* long-term picture follows */
      h264e_bs_put_golomb_sse2(bs, (uint32_t)(st->pic_ref - 1));
      h264e_bs_put_golomb_sse2(bs, 3); /* end of modifications */
    }
  }
  if (st->nal_ref_idc) {
    if (st->pic_idr) {
      h264e_bs_put_bits_sse2(bs, 1, 0); /* no_output_of_prior_pics_flag */
      h264e_bs_put_bits_sse2(bs, 1, st->cfg.long_term_count > 0 && st->pic_store >= 1);
    } else {
      int s = st->pic_store;
      h264e_bs_put_bits_sse2(bs, 1, s >= 1);
      if (s >= 1) {
        if (st->last_kept_short) {
          h264e_bs_put_golomb_sse2(bs, 1); /* drop the short-term reference */
          h264e_bs_put_golomb_sse2(bs, 0);
        }
        if (st->lt_used >> (s - 1) & 1) {
          h264e_bs_put_golomb_sse2(bs, 2); /* drop what long-term slot s-1 held */
          h264e_bs_put_golomb_sse2(bs, (uint32_t)(s - 1));
        } else {
          h264e_bs_put_golomb_sse2(bs, 4); /* make room for the long-term slots */
          h264e_bs_put_golomb_sse2(bs, (uint32_t)st->cfg.long_term_count);
        }
        h264e_bs_put_golomb_sse2(bs, 6); /* this picture becomes long-term s-1 */
        h264e_bs_put_golomb_sse2(bs, (uint32_t)(s - 1));
        h264e_bs_put_golomb_sse2(bs, 0);
      }
    }
  }
  h264e_bs_put_sgolomb_sse2(bs, st->qp - st->pic_init_qp);
  int idc = h264e_deblock_idc(st);
  h264e_bs_put_golomb_sse2(bs, (uint32_t)idc);
  if (idc != 1) {
    h264e_bs_put_sgolomb_sse2(bs, 0);
    h264e_bs_put_sgolomb_sse2(bs, 0);
  }
  if (st->layer_role == H264E_LAYER_TOP && st->cfg.inter_layer_prediction) {
    h264e_bs_put_golomb_sse2(bs, 0); /* ref_layer_dq_id */
    /* The base picture is filtered before it is upsampled exactly as the
     * base layer filtered its own reconstruction. */
    h264e_bs_put_golomb_sse2(bs, (uint32_t)st->base_deblock_idc);
    if (st->base_deblock_idc != 1) {
      h264e_bs_put_sgolomb_sse2(bs, 0); /* inter_layer_slice_alpha_c0_offset_div2 */
      h264e_bs_put_sgolomb_sse2(bs, 0); /* inter_layer_slice_beta_offset_div2 */
    }
    h264e_bs_put_bits_sse2(bs, 1, 0); /* constrained_intra_resampling_flag */
    h264e_bs_put_bits_sse2(bs, 1, 0); /* slice_skip_flag */
    h264e_bs_put_bits_sse2(bs, 1, 1); /* adaptive_base_mode_flag */
    h264e_bs_put_bits_sse2(bs, 1, 0); /* adaptive_motion_prediction_flag */
    h264e_bs_put_bits_sse2(bs, 1, 0); /* default_motion_prediction_flag */
    h264e_bs_put_bits_sse2(bs, 1, 0); /* adaptive_residual_prediction_flag */
    h264e_bs_put_bits_sse2(bs, 1, 0); /* default_residual_prediction_flag */
  }
  st->slice_first_mb = first_mb;
  st->last_qp = st->qp;
  st->skip_run = 0;
}

int h264e_deblock_idc(const h264e_state_t* st) {
  if (st->deblock_off) return 1;
  return st->cfg.thread_count >= 2 ? 2 : 0;
}

/* The three bytes of the SVC NAL unit header extension. */
static void svc_header(h264e_bs_t* bs, int idr, int no_inter_layer_pred, int dependency_id, int use_ref_base,
                       int discardable) {
  h264e_bs_put_bits_sse2(bs, 1, 1);                   /* svc_extension_flag */
  h264e_bs_put_bits_sse2(bs, 1, (uint32_t)idr);       /* idr_flag */
  h264e_bs_put_bits_sse2(bs, 6, 0);                   /* priority_id */
  h264e_bs_put_bits_sse2(bs, 1, (uint32_t)no_inter_layer_pred);
  h264e_bs_put_bits_sse2(bs, 3, (uint32_t)dependency_id);
  h264e_bs_put_bits_sse2(bs, 4, 0);                   /* quality_id */
  h264e_bs_put_bits_sse2(bs, 3, 0);                   /* temporal_id */
  h264e_bs_put_bits_sse2(bs, 1, (uint32_t)use_ref_base);
  h264e_bs_put_bits_sse2(bs, 1, (uint32_t)discardable);
  h264e_bs_put_bits_sse2(bs, 1, 1);                   /* output_flag */
  h264e_bs_put_bits_sse2(bs, 2, 3);                   /* reserved_three_2bits */
}

void h264e_open_slice(h264e_state_t* st, h264e_bs_t* bs) {
  if (st->layer_role == H264E_LAYER_BASE) {
    nal_start(st, bs, 0x4E); /* prefix NAL unit */
    svc_header(bs, st->pic_idr, 1, 0, 1, 0);
    h264e_bs_put_bits_sse2(bs, 1, 0); /* store_ref_base_pic_flag */
    if (!st->pic_idr) h264e_bs_put_bits_sse2(bs, 1, 0); /* adaptive_ref_base_pic_marking_mode_flag */
    h264e_bs_put_bits_sse2(bs, 1, 0); /* additional_prefix_nal_unit_extension_flag */
    nal_end(st, bs);
  }
  if (st->layer_role == H264E_LAYER_TOP) {
    nal_start(st, bs, st->nal_ref_idc ? 0x74 : 0x14);
    svc_header(bs, st->pic_idr, !st->cfg.inter_layer_prediction, 1, 0, 1);
  } else {
    nal_start(st, bs, st->pic_idr ? 0x65 : st->nal_ref_idc ? 0x61 : 0x01);
  }
  encode_slice_header(st, bs, st->mb_index);
}
