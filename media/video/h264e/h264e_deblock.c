/* In-loop deblocking of one macroblock right after it is coded: boundary
 * strengths from the macroblock types, coefficients and vectors, then the
 * standard's luma and chroma edge filters (all vertical edges, then all
 * horizontal ones). */
#include <stdlib.h>
#include <string.h>

#include "h264e_kernels.h"
#include "h264e_internal.h"
#include "h264e_tables.h"


static int is_intra(int type) { return type == H264E_MB_I4x4 || type == H264E_MB_I16x16; }

static int mv_differ(const int16_t* a, const int16_t* b) {
  return abs(a[0] - b[0]) >= 4 || abs(a[1] - b[1]) >= 4;
}

/* Strengths of the first edge (against the left or top neighbour): the
 * macroblock-wide cases decided once, then per segment. */
static void outer_edge(const h264e_deblock_info_t* d, int dir, uint8_t* bs) {
  const h264e_nbr_t* n = dir ? &d->top : &d->left;
  int exists = dir ? d->filter_top : d->filter_left;
  /* the block right of / below segment s */
  static const uint8_t q_of[2][4] = {{0, 4, 8, 12}, {0, 1, 2, 3}};
  const uint8_t* q = q_of[dir];
  if (!exists) {
    memset(bs, 0, 4);
  } else if (d->type == H264E_MB_BASE) {
    /* Base-mode macroblocks (all of a picture's or none) filter only
     * where there are coefficients, and weakly. */
    for (int s = 0; s < 4; s++) bs[s] = (uint8_t)(n->nnz[s] || d->nnz[q[s]]);
  } else if (is_intra(d->type) || is_intra(n->mb_type)) {
    memset(bs, 4, 4);
  } else {
    for (int s = 0; s < 4; s++)
      bs[s] = (uint8_t)(n->nnz[s] || d->nnz[q[s]] ? 2 : mv_differ(n->mv[s], d->mv[q[s]]) ? 1 : 0);
  }
}

/* Strengths of the inner edges e = 1..3 in both directions. */
static void inner_edges(const h264e_deblock_info_t* d, uint8_t bs[2][4][4]) {
  if (is_intra(d->type)) {
    memset(bs[0][1], 3, 12);
    memset(bs[1][1], 3, 12);
    return;
  }
  uint64_t nz0, nz1;
  memcpy(&nz0, d->nnz, 8);
  memcpy(&nz1, d->nnz + 8, 8);
  if (!(nz0 | nz1)) {
    /* no coefficients: one vector for the whole macroblock filters nothing */
    int same = 1;
    for (int i = 1; i < 16 && same; i++) same = d->mv[i][0] == d->mv[0][0] && d->mv[i][1] == d->mv[0][1];
    if (same || d->type == H264E_MB_BASE) {
      memset(bs[0][1], 0, 12);
      memset(bs[1][1], 0, 12);
      return;
    }
  }
  if (d->type == H264E_MB_P16x16) {
    /* one vector for all blocks: only coefficients give strength */
    uint8_t n[16];
    for (int i = 0; i < 16; i++) n[i] = d->nnz[i] != 0;
    for (int e = 1; e < 4; e++)
      for (int s = 0; s < 4; s++) {
        bs[0][e][s] = (uint8_t)(2 * (n[s * 4 + e] | n[s * 4 + e - 1]));
        bs[1][e][s] = (uint8_t)(2 * (n[e * 4 + s] | n[e * 4 + s - 4]));
      }
    return;
  }
  int base_mode = d->type == H264E_MB_BASE;
  for (int dir = 0; dir < 2; dir++)
    for (int e = 1; e < 4; e++)
      for (int s = 0; s < 4; s++) {
        int q = dir ? e * 4 + s : s * 4 + e;
        int p = dir ? q - 4 : q - 1;
        int nz = d->nnz[p] || d->nnz[q];
        int v = base_mode ? nz : nz ? 2 : mv_differ(d->mv[p], d->mv[q]);
        bs[dir][e][s] = (uint8_t)v;
      }
}

void h264e_deblock_mb(h264e_state_t* st, const h264e_deblock_info_t* d) {
  /* bs[dir][edge][segment]: dir 0 vertical edges, 1 horizontal */
  uint8_t bs[2][4][4];
  outer_edge(d, 0, bs[0][0]);
  outer_edge(d, 1, bs[1][0]);
  inner_edges(d, bs);
  const h264e_planes_t* r = &st->rec;
  int qp = d->qp;
  /* A neighbour that is not filtered against (picture edge, another
   * slice's) has no QP of this picture. */
  uint8_t* y = r->yuv[0] + (ptrdiff_t)st->mb_y * 16 * r->stride[0] + st->mb_x * 16;
  int ys = r->stride[0];
  for (int e = 0; e < 4; e++) {
    int idx = e == 0 && d->filter_left ? (d->left.qp + qp + 1) >> 1 : qp;
    st->k->deblock_luma(y + 4 * e, ys, 1, bs[0][e], idx);
  }
  for (int e = 0; e < 4; e++) {
    int idx = e == 0 && d->filter_top ? (d->top.qp + qp + 1) >> 1 : qp;
    st->k->deblock_luma(y + 4 * e * ys, ys, 0, bs[1][e], idx);
  }
  int qc = qpy2qpc[qp];
  for (int c = 1; c <= 2; c++) {
    uint8_t* u = r->yuv[c] + (ptrdiff_t)st->mb_y * 8 * r->stride[c] + st->mb_x * 8;
    int us = r->stride[c];
    for (int e = 0; e < 2; e++) {
      int idx = e == 0 && d->filter_left ? (qpy2qpc[d->left.qp] + qc + 1) >> 1 : qc;
      st->k->deblock_chroma(u + 4 * e, us, 1, bs[0][2 * e], idx);
    }
    for (int e = 0; e < 2; e++) {
      int idx = e == 0 && d->filter_top ? (qpy2qpc[d->top.qp] + qc + 1) >> 1 : qc;
      st->k->deblock_chroma(u + 4 * e * us, us, 0, bs[1][2 * e], idx);
    }
  }
}
