/* Slice coding: per macroblock in raster order the mode decision, the
 * residual and reconstruction, the macroblock layer with CAVLC, and the
 * neighbour context the next macroblocks predict from. */
#include <stdlib.h>
#include <string.h>

#include "h264e_internal.h"
#include "h264e_tables.h"

/* A 4x4 block holds at most 16 levels, so 64 cannot be mistaken for a real count, and it still
   fits the byte-wise memset of the context arrays. */
enum { NA = 64 }; /* coefficient count of a block that is not available */

/* Lambdas (sixteenths) and thresholds by QP. */
static const uint16_t g_lambda_i16_q4[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 7, 10, 14, 17, 14, 10, 7, 3, 50,
    20, 39, 59, 78, 98, 94, 89, 85, 80, 76, 118, 161, 203, 246, 288, 349, 410, 470, 531, 592,
    575, 558, 540, 523, 506, 506};
static const uint16_t g_lambda_i4_q4[52] = {
    27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 31, 34, 38, 41, 45, 76, 106, 137, 167,
    198, 220, 243, 265, 288, 310, 347, 384, 421, 458, 495, 584, 673, 763, 852, 941,
    1053, 1165, 1276, 1388, 1500, 1205, 910, 614, 319, 5000, 1448, 2872, 4296, 5720, 7144, 7144};
static const uint8_t g_skip_thr_i4x4[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  7,  7,  7,  7,  7,  7,  7,  7,
    7,  7,  24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 44, 44, 44, 44, 44, 44,
    44, 44, 44, 44, 68, 68, 68, 68, 68, 68, 68, 68, 68, 68, 100, 100};

/* coded_block_pattern to me(v) code number, intra 4x4 and inter columns. */
static const uint8_t cbp2code[2][48] = {
    {3, 29, 30, 17, 31, 18, 37, 8, 32, 38, 19, 9, 20, 10, 11, 2, 16, 33, 34, 21, 35, 22, 39, 4,
     36, 40, 23, 5, 24, 6, 7, 1, 41, 42, 43, 25, 44, 26, 46, 12, 45, 47, 27, 13, 28, 14, 15, 0},
    {0, 2, 3, 7, 4, 8, 17, 13, 5, 18, 9, 14, 10, 15, 16, 11, 1, 32, 33, 36, 34, 37, 44, 40,
     35, 45, 38, 41, 39, 42, 43, 19, 6, 24, 25, 20, 26, 21, 46, 28, 27, 47, 22, 29, 23, 30, 31, 12},
};

/* Raster block index of the n-th 4x4 block in decoding order. */
static const uint8_t dec2raster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
/* Equal to dec2raster because the permutation only swaps pairs (2 with 4, 3 with 5, 10 with 12, 11
   with 13) and so is its own inverse. Shifted right by 2, an entry gives the 8x8 quadrant of the
   block. */
static const uint8_t raster2dec[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};


static uint8_t* plane_at(const h264e_planes_t* p, int c, int x, int y) {
  return p->yuv[c] + (ptrdiff_t)y * p->stride[c] + x;
}

static void load_source(h264e_state_t* st, h264e_mb_t* mb) {
  const h264e_kernels_t* k = st->k;
  int x = st->mb_x * 16, y = st->mb_y * 16;
  /* Real samples left from this macroblock's origin. At height 1080 the last row starts at 1072,
     so ah is 8 and the lower eight rows have to be made up. */
  int aw = st->cfg.width - x, ah = st->cfg.height - y;
  const uint8_t* sy = plane_at(&st->input, 0, x, y);
  if (aw >= 16 && ah >= 16) {
    k->copy_16x16(mb->src, 16, sy, st->input.stride[0]);
    k->copy_8x8(mb->src_c, 16, plane_at(&st->input, 1, x / 2, y / 2), st->input.stride[1]);
    k->copy_8x8(mb->src_c + 8, 16, plane_at(&st->input, 2, x / 2, y / 2), st->input.stride[2]);
    return;
  }
  /* Beyond the real picture: repeat the last column and row. */
  pix_copy_cropped_mb(mb->src, sy, st->input.stride[0], aw < 16 ? aw : 16, ah < 16 ? ah : 16, 16);
  /* Chroma sizes round up so that an odd luma size keeps its last chroma column or row. */
  int cw = (aw + 1) / 2, ch = (ah + 1) / 2;
  cw = cw < 8 ? cw : 8;
  ch = ch < 8 ? ch : 8;
  pix_copy_cropped_mb(mb->src_c, plane_at(&st->input, 1, x / 2, y / 2), st->input.stride[1], cw, ch, 8);
  pix_copy_cropped_mb(mb->src_c + 8, plane_at(&st->input, 2, x / 2, y / 2), st->input.stride[2], cw, ch, 8);
}

/* Relies on the order of the type enum: a type counts as inter when its number is not above
   H264E_MB_P8x8. */
static int is_inter(int type) { return type <= H264E_MB_P8x8; }

static void gather_context(h264e_state_t* st, h264e_mbctx_t* c) {
  h264e_area_t* a = &st->area;
  int cols = st->mb_cols, i = st->mb_index, first = st->slice_first_mb;
  c->avail = 0;
  /* A neighbour counts only when it lies in the picture and in the current slice. With 10 columns
     and a slice starting at 15, macroblock 25 may use 15 above and 16 above right, but not 14
     above left. */
  if (st->mb_x > 0 && i - 1 >= first) c->avail |= H264E_AVAIL_LEFT;
  if (st->mb_y > 0 && i - cols >= first) c->avail |= H264E_AVAIL_TOP;
  if (st->mb_x > 0 && st->mb_y > 0 && i - cols - 1 >= first) c->avail |= H264E_AVAIL_TOPLEFT;
  if (st->mb_x + 1 < cols && st->mb_y > 0 && i - cols + 1 >= first) c->avail |= H264E_AVAIL_TOPRIGHT;
  const h264e_nbr_t* t = &a->top[st->mb_x];
  if (c->avail & H264E_AVAIL_TOP) {
    /* c->top holds 20 samples: 16 from above and 4 from above right. When the latter are
       unavailable, the last sample above is repeated. */
    memcpy(c->top, t->line_y, 16);
    if (c->avail & H264E_AVAIL_TOPRIGHT) memcpy(c->top + 16, a->top[st->mb_x + 1].line_y, 4);
    else memset(c->top + 16, t->line_y[15], 4);
    memcpy(c->top_c, t->line_u, 8);
    memcpy(c->top_c + 8, t->line_v, 8);
    /* An available neighbour that is not intra 4x4 counts as DC (2). The -1 for an unavailable one
       is kept distinct, because it forces the predicted mode to DC whatever the other neighbour
       holds. */
    for (int b = 0; b < 4; b++) c->top_i4[b] = t->mb_type == H264E_MB_I4x4 ? t->i4[b] : 2;
    memcpy(c->top_nnz, t->nnz, 8);
  } else {
    memset(c->top, 0, sizeof(c->top));
    memset(c->top_c, 0, sizeof(c->top_c));
    memset(c->top_i4, -1, 4);
    memset(c->top_nnz, NA, 8);
  }
  if (c->avail & H264E_AVAIL_LEFT) {
    memcpy(c->left, a->left.line_y, 16);
    memcpy(c->left_c, a->left.line_u, 8);
    memcpy(c->left_c + 8, a->left.line_v, 8);
    for (int b = 0; b < 4; b++) c->left_i4[b] = a->left.mb_type == H264E_MB_I4x4 ? a->left.i4[b] : 2;
    memcpy(c->left_nnz, a->left.nnz, 8);
  } else {
    memset(c->left, 0, sizeof(c->left));
    memset(c->left_c, 0, sizeof(c->left_c));
    memset(c->left_i4, -1, 4);
    memset(c->left_nnz, NA, 8);
  }
  /* The corner comes from its own store, since coding the left macroblock has already overwritten
     the top entry of that column. */
  c->corner = (c->avail & H264E_AVAIL_TOPLEFT) ? a->corner[0] : 0;

  /* copied from constant tables: a fixed-size copy compiles to a few vector
   * moves where a clear of this size becomes a slow-starting string store */
  static const int16_t no_mv[5][6][2];
  /* The grid has the neighbours above in row 0, those to the left in column 0 and the one above
     right in column 5; the macroblock's own blocks sit at rows and columns 1 to 4. A reference of
     -2 means not available, -1 available but not inter, and 0 inter. */
  static const int8_t no_ref[5][6] = {{-2, -2, -2, -2, -2, -2}, {-2, -2, -2, -2, -2, -2}, {-2, -2, -2, -2, -2, -2},
                                      {-2, -2, -2, -2, -2, -2}, {-2, -2, -2, -2, -2, -2}};
  memcpy(c->mv, no_mv, sizeof(c->mv));
  memcpy(c->ref, no_ref, sizeof(c->ref));
  if (c->avail & H264E_AVAIL_TOP)
    for (int b = 0; b < 4; b++) {
      c->ref[0][b + 1] = is_inter(t->mb_type) ? 0 : -1;
      c->mv[0][b + 1][0] = t->mv[b][0];
      c->mv[0][b + 1][1] = t->mv[b][1];
    }
  if (c->avail & H264E_AVAIL_LEFT)
    for (int b = 0; b < 4; b++) {
      c->ref[b + 1][0] = is_inter(a->left.mb_type) ? 0 : -1;
      c->mv[b + 1][0][0] = a->left.mv[b][0];
      c->mv[b + 1][0][1] = a->left.mv[b][1];
    }
  if (c->avail & H264E_AVAIL_TOPLEFT) {
    c->ref[0][0] = is_inter(a->left.corner_type) ? 0 : -1;
    c->mv[0][0][0] = a->left.corner_mv[0];
    c->mv[0][0][1] = a->left.corner_mv[1];
  }
  if (c->avail & H264E_AVAIL_TOPRIGHT) {
    const h264e_nbr_t* tr = &a->top[st->mb_x + 1];
    c->ref[0][5] = is_inter(tr->mb_type) ? 0 : -1;
    c->mv[0][5][0] = tr->mv[0][0];
    c->mv[0][5][1] = tr->mv[0][1];
  }
}

/* Intra 16x16 direction from the source alone (plane prediction is never
 * used). */
static int i16_direction(const h264e_state_t* st, const h264e_mb_t* mb, int avail) {
#define SRC(r, c) mb->src[(r) * 16 + (c)]
  /* U sums the change from left to right over three rows, S the change from top to bottom over
     three columns. Vertical prediction suits a small S, horizontal a small U. With S = 10 and QP
     30, vertical needs U above 60 and a macroblock above; unclear cases fall to DC. */
  int U = abs(SRC(0, 0) - SRC(0, 15)) + abs(SRC(8, 0) - SRC(8, 15)) + abs(SRC(15, 0) - SRC(15, 15));
  int S = abs(SRC(0, 0) - SRC(15, 0)) + abs(SRC(0, 8) - SRC(15, 8)) + abs(SRC(0, 15) - SRC(15, 15));
#undef SRC
  int qp = st->qp;
  if (3 * S + 30 < U && S < 150 - qp && (avail & H264E_AVAIL_TOP)) return H264E_PRED_V;
  if (3 * U + 30 < S && U < 150 - qp && (avail & H264E_AVAIL_LEFT)) return H264E_PRED_H;
  return H264E_PRED_DC;
}

/* Availability of the neighbours of 4x4 block (bx, by) inside the
 * macroblock, as a decoder sees them in its decoding order. */
static int i4_avail(int mb_avail, int bx, int by) {
  int a = 0;
  if (bx > 0 || (mb_avail & H264E_AVAIL_LEFT)) a |= H264E_AVAIL_LEFT;
  if (by > 0 || (mb_avail & H264E_AVAIL_TOP)) a |= H264E_AVAIL_TOP;
  if (bx > 0 && by > 0) a |= H264E_AVAIL_TOPLEFT;
  else if (bx > 0 && by == 0 && (mb_avail & H264E_AVAIL_TOP)) a |= H264E_AVAIL_TOPLEFT;
  else if (bx == 0 && by > 0 && (mb_avail & H264E_AVAIL_LEFT)) a |= H264E_AVAIL_TOPLEFT;
  else if (bx == 0 && by == 0 && (mb_avail & H264E_AVAIL_TOPLEFT)) a |= H264E_AVAIL_TOPLEFT;
  if (by == 0) {
    if (bx < 3 ? (mb_avail & H264E_AVAIL_TOP) : (mb_avail & H264E_AVAIL_TOPRIGHT)) a |= H264E_AVAIL_TOPRIGHT;
  } else if (bx < 3) {
    /* Inside the macroblock the block above right helps only if it is decoded earlier. For bx = 0,
       by = 1 it has decoding index 1 against 2, so it is available; for bx = 1, by = 1 it has 4
       against 3, so it is not. Column 3 below the first row has none. */
    int cur = raster2dec[by * 4 + bx], tr = raster2dec[(by - 1) * 4 + bx + 1];
    if (tr < cur) a |= H264E_AVAIL_TOPRIGHT;
  }
  return a;
}


/* Intra 4x4 candidate: modes, coefficients and reconstruction of all 16
 * blocks in the macroblock work area. Returns its cost. */
static int try_intra4x4(h264e_state_t* st, h264e_mb_t* mb, const h264e_mbctx_t* c) {
  const h264e_kernels_t* k = st->k;
  int qp = st->qp;
  /* The starting value is a fixed charge that intra 4x4 must make up for against the other modes. */
  int cost = g_lambda_i4_q4[qp];
  int penalty = 3 * g_lambda_q4[qp] / 16;
  /* Blocks are visited in raster order, not decoding order. That works because a block reads only
     samples to its left and above, which are reconstructed by then, while i4_avail hides those
     above right that a decoder would not have yet. */
  for (int n = 0; n < 16; n++) {
    int bx = n & 3, by = n >> 2;
    int av = i4_avail(c->avail, bx, by);
    uint8_t edge[13];
    /* edge holds the left column from top to bottom in 0 to 3, the corner in 4, and the eight
       samples above and above right in 5 to 12. Later blocks predict from reconstructed samples,
       not from the source, to stay in step with a decoder. */
    for (int i = 0; i < 4; i++)
      edge[i] = bx > 0 ? mb->rec_i4[(4 * by + i) * 16 + 4 * bx - 1] : c->left[4 * by + i];
    if (bx > 0 && by > 0) edge[4] = mb->rec_i4[(4 * by - 1) * 16 + 4 * bx - 1];
    else if (by > 0) edge[4] = c->left[4 * by - 1];
    else if (bx > 0) edge[4] = c->top[4 * bx - 1];
    else edge[4] = c->corner;
    for (int i = 0; i < 8; i++) {
      int xx = 4 * bx + i;
      if (by > 0) edge[5 + i] = xx < 16 ? mb->rec_i4[(4 * by - 1) * 16 + xx] : 0;
      else edge[5 + i] = c->top[xx < 20 ? xx : 19];
    }
    /* The predicted mode is the smaller of the left and upper modes, or DC when either is -1.
       write_mb derives it again in the same way, and the two must agree or the mode chosen here is
       priced against the wrong prediction. */
    int ma = bx > 0 ? mb->i4_modes[n - 1] : c->left_i4[by];
    int mt = by > 0 ? mb->i4_modes[n - 4] : c->top_i4[bx];
    int pred_mode = (ma < 0 || mt < 0) ? 2 : (ma < mt ? ma : mt);
    uint8_t* pred = mb->pred_i4 + 4 * by * 16 + 4 * bx;
    int r = k->intra_choose_4x4(mb->src + 4 * by * 16 + 4 * bx, 16, pred, edge, av, pred_mode, penalty);
    /* The kernel packs its result: the mode in the low four bits, the cost above them. */
    mb->i4_modes[n] = (int8_t)(r & 15);
    int bcost = r >> 4;
    cost += bcost;
    uint8_t* rec = mb->rec_i4 + 4 * by * 16 + 4 * bx;
    int nz = 0;
    /* A block that is predicted well enough drops its residual. Its coefficients must be zeroed,
       because code_mb later counts the levels from this array and would otherwise see those of an
       earlier macroblock. */
    if (bcost > g_skip_thr_i4x4[qp]) {
      nz = k->transform_sub_quant_dequant(mb->src + 4 * by * 16 + 4 * bx, 16, pred,
                                          H264E_TQ_INTRA4x4, &mb->luma_i4[n], NULL, &st->q_luma);
    } else {
      memset(&mb->luma_i4[n], 0, sizeof(h264e_coef_t));
    }
    k->transform_add(rec, 16, pred, &mb->luma_i4[n], 1, nz);
  }
  return cost;
}

static void chroma_residual(h264e_state_t* st, h264e_mb_t* mb, int predict_only) {
  const h264e_kernels_t* k = st->k;
  int ac = 0, dc = 0;
  for (int comp = 0; comp < 2; comp++) {
    h264e_coef_t* blk = &mb->chroma[4 * comp];
    int m = k->transform_sub_quant_dequant(mb->src_c + 8 * comp, 16, mb->pred_c + 8 * comp,
                                           H264E_TQ_CHROMA, blk, mb->dc, &st->q_chroma);
    int d = k->quant_chroma_dc(mb->dc, mb->chroma_dc[comp], blk, &st->q_chroma);
    /* Clearing after quantisation leaves both the bitstream and the reconstruction with the
       prediction alone, so encoder and decoder still match. */
    if (predict_only) {
      memset(blk, 0, 4 * sizeof(h264e_coef_t));
      memset(mb->chroma_dc[comp], 0, sizeof(mb->chroma_dc[comp]));
      m = d = 0;
    }
    ac |= m;
    dc |= d;
  }
  /* 2 means that some block of either component has AC levels, 1 that only DC is present, 0 that
     nothing is coded. The value covers both components, so AC in one makes write_mb send the AC
     blocks of both. */
  mb->cbp_chroma = ac ? 2 : dc ? 1 : 0;
  if (mb->cbp_chroma < 2)
    for (int b = 0; b < 8; b++) memset(mb->chroma[b].level, 0, sizeof(mb->chroma[b].level));
  /* Counting starts at level 1 because DC is coded separately. The counts of the first component
     go to nnz[16..19], those of the second to nnz[20..23]. */
  for (int b = 0; b < 8; b++)
    mb->nnz[16 + b] = (int8_t)(mb->cbp_chroma == 2 ? h264e_count_levels(mb->chroma[b].level, 1) : 0);
}

static void luma_i16_residual(h264e_state_t* st, h264e_mb_t* mb, int predict_only) {
  const h264e_kernels_t* k = st->k;
  int m = k->transform_sub_quant_dequant(mb->src, 16, mb->pred, H264E_TQ_INTRA16, mb->luma, mb->dc, &st->q_luma);
  k->quant_luma_dc(mb->dc, mb->luma_dc, mb->luma, &st->q_luma);
  if (predict_only) {
    memset(mb->luma, 0, sizeof(mb->luma));
    memset(mb->luma_dc, 0, sizeof(mb->luma_dc));
    m = 0;
  }
  /* The macroblock type of intra 16x16 carries a single flag for luma AC, so the pattern is all
     four quadrants or none. Any AC level in one block causes all sixteen to be written. */
  mb->cbp_luma = m ? 15 : 0;
  for (int b = 0; b < 16; b++) {
    if (!m) memset(mb->luma[b].level, 0, sizeof(mb->luma[b].level));
    mb->nnz[b] = (int8_t)h264e_count_levels(mb->luma[b].level, 1);
  }
}

static int nc_of(int a, int b) {
  /* The average rounds up, so counts of 3 and 4 give 4. With one neighbour missing the other is
     used alone, and with both missing the result is 0. */
  if (a != NA && b != NA) return (a + b + 1) >> 1;
  if (a != NA) return a;
  if (b != NA) return b;
  return 0;
}

static int luma_nc(const h264e_mb_t* mb, const h264e_mbctx_t* c, int n) {
  int bx = n & 3, by = n >> 2;
  int a = bx > 0 ? mb->nnz[n - 1] : c->left_nnz[by];
  int b = by > 0 ? mb->nnz[n - 4] : c->top_nnz[bx];
  return nc_of(a, b);
}

static int chroma_nc(const h264e_mb_t* mb, const h264e_mbctx_t* c, int comp, int n) {
  int bx = n & 1, by = n >> 1;
  /* The neighbour arrays keep four luma counts first, then two per chroma component, hence the
     offset 4 + 2 * comp. */
  int a = bx > 0 ? mb->nnz[16 + 4 * comp + n - 1] : c->left_nnz[4 + 2 * comp + by];
  int b = by > 0 ? mb->nnz[16 + 4 * comp + n - 2] : c->top_nnz[4 + 2 * comp + bx];
  return nc_of(a, b);
}

static void write_mb(h264e_state_t* st, h264e_bs_t* bs, h264e_mb_t* mb, const h264e_mbctx_t* c) {
  int p_slice = !st->pic_intra;
  if (p_slice) {
    /* In a P slice the number of skipped macroblocks since the last coded one precedes each coded
       macroblock, even when it is 0. */
    h264e_bs_put_golomb_sse2(bs, (uint32_t)st->skip_run);
    st->skip_run = 0;
  }
  /* Intra types are numbered after the five inter types in a P slice and from 0 in an intra slice. */
  int base = p_slice ? 5 : 0;
  int inter = mb->type >= H264E_MB_P16x16 && mb->type <= H264E_MB_P8x8;
  int base_mode = mb->type == H264E_MB_BASE;
  if (st->layer_role == H264E_LAYER_TOP && st->cfg.inter_layer_prediction)
    h264e_bs_put_bits_sse2(bs, 1, (uint32_t)base_mode); /* base_mode_flag */
  if (base_mode) {
    /* no mb_type: the prediction is the upsampled base picture */
  } else if (inter) {
    h264e_bs_put_golomb_sse2(bs, (uint32_t)(mb->type - H264E_MB_P16x16));
    if (mb->type == H264E_MB_P8x8)
      for (int i = 0; i < 4; i++) h264e_bs_put_golomb_sse2(bs, 0); /* one 8x8 partition each */
    for (int p = 0; p < mb->nparts; p++) {
      h264e_bs_put_sgolomb_sse2(bs, mb->mvd[p][0]);
      h264e_bs_put_sgolomb_sse2(bs, mb->mvd[p][1]);
    }
  } else if (mb->type == H264E_MB_I16x16) {
    int a = mb->cbp_luma ? 1 : 0;
    /* The type number also carries direction and coded pattern: in a P slice, DC (2) with
       cbp_chroma 1 and luma AC gives 5 + 1 + 2 + 4 + 12 = 24. */
    h264e_bs_put_golomb_sse2(bs, (uint32_t)(base + 1 + mb->i16_dir + 4 * mb->cbp_chroma + 12 * a));
  } else {
    h264e_bs_put_golomb_sse2(bs, (uint32_t)base);
    for (int d = 0; d < 16; d++) {
      int n = dec2raster[d], bx = n & 3, by = n >> 2;
      int ma = bx > 0 ? mb->i4_modes[n - 1] : c->left_i4[by];
      int mt = by > 0 ? mb->i4_modes[n - 4] : c->top_i4[bx];
      int pm = (ma < 0 || mt < 0) ? 2 : (ma < mt ? ma : mt);
      int m = mb->i4_modes[n];
      if (m == pm) {
        h264e_bs_put_bits_sse2(bs, 1, 1);
      } else {
        h264e_bs_put_bits_sse2(bs, 1, 0);
        /* m cannot equal pm here, so modes above pm move down by one and nine modes fit in three
           bits: with pm = 2, mode 5 is sent as 4. */
        h264e_bs_put_bits_sse2(bs, 3, (uint32_t)(m < pm ? m : m - 1));
      }
    }
  }
  static const uint8_t chroma_mode[3] = {2, 1, 0}; /* V, H, DC to the syntax's codes */
  /* Chroma reuses the 16x16 direction even for intra 4x4, which is why code_mb sets i16_dir before
     it tries the 4x4 modes. */
  if (!inter && !base_mode) h264e_bs_put_golomb_sse2(bs, chroma_mode[mb->i16_dir]);
  int cbp = mb->cbp_luma + 16 * mb->cbp_chroma;
  if (mb->type != H264E_MB_I16x16) h264e_bs_put_golomb_sse2(bs, cbp2code[inter || base_mode][cbp]);
  if (cbp || mb->type == H264E_MB_I16x16) {
    /* The QP difference is sent only with a residual, or always for intra 16x16. last_qp therefore
       follows what a decoder knows, and stays behind st->qp when a macroblock sends no difference. */
    h264e_bs_put_sgolomb_sse2(bs, st->qp - st->last_qp);
    st->last_qp = st->qp;
  }
  if (mb->type == H264E_MB_I16x16) {
    h264e_vlc_encode_sse2(bs, mb->luma_dc, 16, luma_nc(mb, c, 0));
    if (mb->cbp_luma)
      for (int d = 0; d < 16; d++) {
        int n = dec2raster[d];
        /* DC was sent in its own block above, so each AC block starts at level 1 and has 15
           positions. */
        h264e_vlc_encode_sse2(bs, mb->luma[n].level + 1, 15, luma_nc(mb, c, n));
      }
  } else {
    const h264e_coef_t* blk = inter || base_mode ? mb->luma : mb->luma_i4;
    for (int d = 0; d < 16; d++) {
      int n = dec2raster[d];
      /* The pattern has one bit per 8x8 quadrant, and d >> 2 is the quadrant because d counts in
         decoding order. */
      if (mb->cbp_luma >> (d >> 2) & 1) h264e_vlc_encode_sse2(bs, blk[n].level, 16, luma_nc(mb, c, n));
    }
  }
  if (mb->cbp_chroma) {
    /* The context -1 stands for chroma DC, which does not use neighbour counts. */
    for (int comp = 0; comp < 2; comp++) h264e_vlc_encode_sse2(bs, mb->chroma_dc[comp], 4, -1);
  }
  if (mb->cbp_chroma == 2) {
    for (int comp = 0; comp < 2; comp++)
      for (int n = 0; n < 4; n++)
        h264e_vlc_encode_sse2(bs, mb->chroma[4 * comp + n].level + 1, 15, chroma_nc(mb, c, comp, n));
  }
}

/* Keeps the unfiltered edges and the coding context for the neighbours. */
static void save_context(h264e_state_t* st, const h264e_mb_t* mb) {
  h264e_area_t* a = &st->area;
  h264e_nbr_t* t = &a->top[st->mb_x];
  const h264e_planes_t* r = &st->rec;
  const uint8_t* ry = plane_at(r, 0, st->mb_x * 16, st->mb_y * 16);
  const uint8_t* ru = plane_at(r, 1, st->mb_x * 8, st->mb_y * 8);
  const uint8_t* rv = plane_at(r, 2, st->mb_x * 8, st->mb_y * 8);
  /* the corner of the next macroblock is this column's old bottom-right */
  a->left.corner_mv[0] = t->mv[3][0];
  a->left.corner_mv[1] = t->mv[3][1];
  a->left.corner_type = t->mb_type;
  a->corner[0] = t->line_y[15];
  a->corner[1] = t->line_u[7];
  a->corner[2] = t->line_v[7];
  for (int i = 0; i < 16; i++) a->left.line_y[i] = ry[i * r->stride[0] + 15];
  for (int i = 0; i < 8; i++) {
    a->left.line_u[i] = ru[i * r->stride[1] + 7];
    a->left.line_v[i] = rv[i * r->stride[2] + 7];
  }
  memcpy(t->line_y, ry + 15 * r->stride[0], 16);
  memcpy(t->line_u, ru + 7 * r->stride[1], 8);
  memcpy(t->line_v, rv + 7 * r->stride[2], 8);
  for (int i = 0; i < 4; i++) {
    /* The macroblock below sees the bottom row of blocks (12 to 15), the next one to the right
       sees the right column (3, 7, 11, 15). */
    t->nnz[i] = mb->nnz[12 + i];
    a->left.nnz[i] = mb->nnz[4 * i + 3];
    t->i4[i] = mb->i4_modes[12 + i];
    a->left.i4[i] = mb->i4_modes[4 * i + 3];
    t->mv[i][0] = mb->mv[12 + i][0];
    t->mv[i][1] = mb->mv[12 + i][1];
    a->left.mv[i][0] = mb->mv[4 * i + 3][0];
    a->left.mv[i][1] = mb->mv[4 * i + 3][1];
  }
  for (int comp = 0; comp < 2; comp++)
    for (int i = 0; i < 2; i++) {
      t->nnz[4 + 2 * comp + i] = mb->nnz[16 + 4 * comp + 2 + i];
      a->left.nnz[4 + 2 * comp + i] = mb->nnz[16 + 4 * comp + 2 * i + 1];
    }
  t->mb_type = a->left.mb_type = (uint8_t)mb->type;
  /* Stores last_qp rather than st->qp, since a macroblock without a QP difference has the previous
     QP for a decoder. */
  t->qp = a->left.qp = (uint8_t)st->last_qp;
}

static void inter_residual(h264e_state_t* st, h264e_mb_t* mb, int predict_only) {
  const h264e_kernels_t* k = st->k;
  int m = k->transform_sub_quant_dequant(mb->src, 16, mb->pred, H264E_TQ_INTER, mb->luma, NULL, &st->q_luma);
  if (predict_only) {
    memset(mb->luma, 0, sizeof(mb->luma));
    m = 0;
  }
  int cbp = 0;
  for (int n = 0; n < 16; n++) {
    /* the mask names the blocks with a level */
    mb->nnz[n] = (int8_t)(m >> n & 1 ? h264e_count_levels(mb->luma[n].level, 0) : 0);
    /* Raster block 6 has decoding index 6, and 6 >> 2 sets bit 1, the upper right quadrant. */
    if (mb->nnz[n]) cbp |= 1 << (raster2dec[n] >> 2);
  }
  mb->cbp_luma = cbp;
  k->transform_add(plane_at(&st->rec, 0, st->mb_x * 16, st->mb_y * 16), st->rec.stride[0], mb->pred, mb->luma, 4, m);
}

static void deblock(h264e_state_t* st, const h264e_mb_t* mb, h264e_deblock_info_t* d) {
  int threads = st->cfg.thread_count >= 2;
  int left_in_slice = st->mb_index - 1 >= st->slice_first_mb;
  int top_in_slice = st->mb_index - st->mb_cols >= st->slice_first_mb;
  /* With several threads, edges on a slice boundary are left unfiltered so that a slice does not
     depend on samples another thread may still be working on. With one thread only the picture
     border is excluded. */
  d->filter_left = st->mb_x > 0 && (!threads || left_in_slice);
  d->filter_top = st->mb_y > 0 && (!threads || top_in_slice);
  d->type = mb->type;
  d->qp = st->last_qp;
  memcpy(d->nnz, mb->nnz, 16);
  memcpy(d->mv, mb->mv, sizeof(d->mv));
  h264e_deblock_mb(st, d);
}

static void code_mb(h264e_state_t* st, h264e_bs_t* bs) {
  const h264e_kernels_t* k = st->k;
  h264e_mb_t* mb = st->area.mb;
  h264e_mbctx_t c;
  load_source(st, mb);
  gather_context(st, &c);
  memset(mb->mv, 0, sizeof(mb->mv));
  memset(mb->mvd, 0, sizeof(mb->mvd));
  mb->nparts = 1;

  /* Space guard: when the slice buffers could not take a worst-case
   * macroblock any more, this one carries its prediction only. */
  int64_t used = st->area.raw_total + h264e_bs_get_pos_bits_sse2(bs) / 8;
  /* Keeps room for two worst-case macroblocks, counting both the finished bytes and those in the
     open bitstream. */
  int predict_only = used + 2 * H264E_MAX_MB_BYTES > st->area.raw_bytes;
  const int p_slice = !st->pic_intra;
  int best = 0x3FFFFFFF, inter = 0, skipped = 0;

  if (st->base_mode) {
    /* Every macroblock copies the co-located block of the upsampled base
     * picture, which lies in the reference planes. */
    int x = st->mb_x * 16, y = st->mb_y * 16;
    k->copy_16x16(mb->pred, 16, plane_at(&st->ref, 0, x, y), st->ref.stride[0]);
    k->copy_8x8(mb->pred_c, 16, plane_at(&st->ref, 1, x / 2, y / 2), st->ref.stride[1]);
    k->copy_8x8(mb->pred_c + 8, 16, plane_at(&st->ref, 2, x / 2, y / 2), st->ref.stride[2]);
    mb->type = H264E_MB_BASE;
  } else if (p_slice) {
    if (predict_only) {
      /* the zero vector is always inside the reference */
      int16_t zero[2] = {0, 0}, p[2];
      h264e_skip_mv(&c, mb->skip_mv);
      h264e_mv_pred(&c, 0, 0, 4, 4, p);
      /* The vector is zero, so the difference to send is the negated prediction. skip_mv is filled
         in as well because the skip test near the end compares against it. */
      mb->mvd[0][0] = (int16_t)-p[0];
      mb->mvd[0][1] = (int16_t)-p[1];
      h264e_mc_block(st, mb, 0, 0, 4, 4, zero);
      mb->type = H264E_MB_P16x16;
      inter = 1;
    } else if (inter_choose_mode(st, mb, &c)) {
      skipped = 1;
    } else {
      inter = 1;
      best = mb->cost;
    }
  }

  if (st->base_mode) {
    /* no other mode is considered */
  } else if (!skipped && !predict_only) {
    mb->i16_dir = i16_direction(st, mb, c.avail);
    /* In P pictures mb->pred still holds the best inter prediction, so the intra candidate is
       built in tmp2 and copied over only if it wins. */
    uint8_t* ipred = p_slice ? mb->tmp2 : mb->pred;
    k->intra_predict_16x16(ipred, c.top, c.left, c.avail, mb->i16_dir);
    int sad4[4];
    int cost16 = k->sad_mb_unlaign_8x8(mb->src, 16, ipred, sad4) + g_lambda_i16_q4[st->qp] +
                 g_lambda_q4[st->qp] * 3 / 16;
    if (!inter || cost16 < best) {
      mb->type = H264E_MB_I16x16;
      best = cost16;
      inter = 0;
      if (ipred != mb->pred) memcpy(mb->pred, ipred, sizeof(mb->pred));
    }
    /* Intra 4x4 is compared with the winner so far, inter or 16x16. It works in its own arrays, so
       losing leaves mb->pred intact; in P pictures it is tried only at speed 1 or below. */
    if ((st->pic_intra || st->fc.speed <= 1) && try_intra4x4(st, mb, &c) < best) {
      mb->type = H264E_MB_I4x4;
      inter = 0;
    }
  } else if (!p_slice) {
    mb->i16_dir = i16_direction(st, mb, c.avail);
    k->intra_predict_16x16(mb->pred, c.top, c.left, c.avail, mb->i16_dir);
    mb->type = H264E_MB_I16x16;
  }

  uint8_t* ry = plane_at(&st->rec, 0, st->mb_x * 16, st->mb_y * 16);
  uint8_t* ru = plane_at(&st->rec, 1, st->mb_x * 8, st->mb_y * 8);
  uint8_t* rv = plane_at(&st->rec, 2, st->mb_x * 8, st->mb_y * 8);
  /* A rejected 4x4 trial leaves its modes behind; resetting them to DC stops them from reaching
     the neighbour context. */
  if (mb->type != H264E_MB_I4x4) memset(mb->i4_modes, 2, sizeof(mb->i4_modes));
  if (skipped) {
    memset(mb->nnz, 0, sizeof(mb->nnz));
    mb->cbp_luma = mb->cbp_chroma = 0;
    k->copy_16x16(ry, st->rec.stride[0], mb->pred, 16);
    k->copy_8x8(ru, st->rec.stride[1], mb->pred_c, 16);
    k->copy_8x8(rv, st->rec.stride[2], mb->pred_c + 8, 16);
  } else {
    if (mb->type == H264E_MB_I16x16) {
      luma_i16_residual(st, mb, predict_only);
      /* All sixteen blocks are added whatever the AC mask says, because a block may carry DC
         without any AC level. */
      k->transform_add(ry, st->rec.stride[0], mb->pred, mb->luma, 4, 0xFFFF);
    } else if (mb->type == H264E_MB_I4x4) {
      int cbp = 0;
      for (int n = 0; n < 16; n++) {
        mb->nnz[n] = (int8_t)h264e_count_levels(mb->luma_i4[n].level, 0);
        if (mb->nnz[n]) cbp |= 1 << (raster2dec[n] >> 2);
      }
      mb->cbp_luma = cbp;
      k->copy_16x16(ry, st->rec.stride[0], mb->rec_i4, 16);
    } else {
      inter_residual(st, mb, predict_only);
    }
    if (mb->type == H264E_MB_I16x16 || mb->type == H264E_MB_I4x4) {
      /* The inter search may have left vectors here, and save_context would pass them on to the
         neighbours. */
      memset(mb->mv, 0, sizeof(mb->mv));
      k->intra_predict_chroma(mb->pred_c, c.top_c, c.left_c, c.avail, mb->i16_dir);
    }
    chroma_residual(st, mb, predict_only);
    k->transform_add(ru, st->rec.stride[1], mb->pred_c, mb->chroma, 2, 0xF);
    k->transform_add(rv, st->rec.stride[2], mb->pred_c + 8, mb->chroma + 4, 2, 0xF);
    /* A 16x16 macroblock at the skip vector without any coefficient is a
     * skipped macroblock. */
    if (mb->type == H264E_MB_P16x16 && !mb->cbp_luma && !mb->cbp_chroma &&
        mb->mv[0][0] == mb->skip_mv[0] && mb->mv[0][1] == mb->skip_mv[1])
      skipped = 1, mb->type = H264E_MB_SKIP;
  }
  if (skipped) {
    mb->type = H264E_MB_SKIP;
    st->skip_run++;
    st->mb_skipped++;
  } else {
    write_mb(st, bs, mb, &c);
  }
  if (mb->type <= H264E_MB_P8x8) h264e_inter_done(st, mb);

  h264e_deblock_info_t d;
  /* The neighbours must be copied before save_context replaces them with this macroblock's data,
     and save_context must run before deblocking, because intra prediction needs the unfiltered
     edges. */
  d.left = st->area.left;
  d.top = st->area.top[st->mb_x];
  save_context(st, mb);
  if (!st->deblock_off) deblock(st, mb, &d);
}

static void close_slice(h264e_state_t* st, h264e_bs_t* bs) {
  /* Macroblocks skipped at the end of a slice have no coded one after them to carry the run, so it
     is written here. Clearing it keeps it out of the next slice. */
  if (st->skip_run) {
    h264e_bs_put_golomb_sse2(bs, (uint32_t)st->skip_run);
    st->skip_run = 0;
  }
  nal_end(st, bs);
}

void encode_slice(h264e_state_t* st) {
  h264e_bs_t bs;
  h264e_open_slice(st, &bs);
  int64_t pass_start = st->area.raw_total;
  while (st->mb_index < st->mb_end) {
    /* The size is tested before a macroblock is coded, so a slice can pass the limit by its last
       macroblock. The index test guarantees at least one macroblock per slice, so a tiny limit
       cannot loop forever. */
    if (st->fc.max_slice_bytes > 0 && st->mb_index > st->slice_first_mb &&
        h264e_bs_get_pos_bits_sse2(&bs) > 8 * st->fc.max_slice_bytes) {
      close_slice(st, &bs);
      h264e_open_slice(st, &bs);
    }
    code_mb(st, &bs);
    /* The rate step expects the bits of the whole pass, so the open slice's position is added to
       the growth of raw_total since the start. */
    if (st->cfg.mb_rate_control)
      h264e_rc_mb_step(st, h264e_bs_get_pos_bits_sse2(&bs) + 8 * (int)(st->area.raw_total - pass_start));
    st->mb_index++;
    if (++st->mb_x == st->mb_cols) {
      st->mb_x = 0;
      st->mb_y++;
    }
  }
  close_slice(st, &bs);
}
