/* In-loop deblocking of one macroblock right after it is coded: boundary
 * strengths from the macroblock types, coefficients and vectors, then the
 * standard's luma and chroma edge filters (all vertical edges, then all
 * horizontal ones). */
#include <stdlib.h>

#include "h264e_internal.h"
#include "h264e_tables.h"

/* For indexA 10..51: alpha, tC0 for bS 1, 2, 3, beta. */
static const uint8_t g_a_tc0_b[42][5] = {
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {4, 0, 0, 0, 2},
    {4, 0, 0, 1, 2},
    {5, 0, 0, 1, 2},
    {6, 0, 0, 1, 3},
    {7, 0, 0, 1, 3},
    {8, 0, 1, 1, 3},
    {9, 0, 1, 1, 3},
    {10, 1, 1, 1, 4},
    {12, 1, 1, 1, 4},
    {13, 1, 1, 1, 4},
    {15, 1, 1, 1, 6},
    {17, 1, 1, 2, 6},
    {20, 1, 1, 2, 7},
    {22, 1, 1, 2, 7},
    {25, 1, 1, 2, 8},
    {28, 1, 2, 3, 8},
    {32, 1, 2, 3, 9},
    {36, 2, 2, 3, 9},
    {40, 2, 2, 4, 10},
    {45, 2, 3, 4, 10},
    {50, 2, 3, 4, 11},
    {56, 3, 3, 5, 11},
    {63, 3, 4, 6, 12},
    {71, 3, 4, 6, 12},
    {80, 4, 5, 7, 13},
    {90, 4, 5, 8, 13},
    {101, 4, 6, 9, 14},
    {113, 5, 7, 10, 14},
    {127, 6, 8, 11, 15},
    {144, 6, 8, 13, 15},
    {162, 7, 10, 14, 16},
    {182, 8, 11, 16, 16},
    {203, 9, 12, 18, 17},
    {226, 10, 13, 20, 17},
    {255, 11, 15, 23, 18},
    {255, 13, 17, 25, 18}
};

static int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
static int clip255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

static const uint8_t* params(int index) { return g_a_tc0_b[clip3(10, 51, index) - 10]; }

/* Filters n sample lines across one edge. p points at q0 of the first line;
 * step crosses the edge, next moves along it. */
static void filter_luma(uint8_t* p, int step, int next, const uint8_t* bs4, int index) {
  const uint8_t* t = params(index);
  int alpha = t[0], beta = t[4];
  for (int seg = 0; seg < 4; seg++) {
    int bs = bs4[seg];
    for (int k = 0; k < 4; k++, p += next) {
      if (!bs) continue;
      int p0 = p[-step], p1 = p[-2 * step], p2 = p[-3 * step];
      int q0 = p[0], q1 = p[step], q2 = p[2 * step];
      if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) continue;
      int ap = abs(p2 - p0), aq = abs(q2 - q0);
      if (bs < 4) {
        int tc0 = t[bs];
        int tc = tc0 + (ap < beta) + (aq < beta);
        int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        p[-step] = (uint8_t)clip255(p0 + d);
        p[0] = (uint8_t)clip255(q0 - d);
        if (ap < beta) p[-2 * step] = (uint8_t)(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
        if (aq < beta) p[step] = (uint8_t)(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
      } else {
        int p3 = p[-4 * step], q3 = p[3 * step];
        int strong = abs(p0 - q0) < ((alpha >> 2) + 2);
        if (ap < beta && strong) {
          p[-step] = (uint8_t)((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
          p[-2 * step] = (uint8_t)((p2 + p1 + p0 + q0 + 2) >> 2);
          p[-3 * step] = (uint8_t)((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
          p[-step] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (aq < beta && strong) {
          p[0] = (uint8_t)((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
          p[step] = (uint8_t)((p0 + q0 + q1 + q2 + 2) >> 2);
          p[2 * step] = (uint8_t)((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
          p[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
        }
      }
    }
  }
}

/* Chroma: 8 lines, two per luma segment. */
static void filter_chroma(uint8_t* p, int step, int next, const uint8_t* bs4, int index) {
  const uint8_t* t = params(index);
  int alpha = t[0], beta = t[4];
  for (int k = 0; k < 8; k++, p += next) {
    int bs = bs4[k >> 1];
    if (!bs) continue;
    int p0 = p[-step], p1 = p[-2 * step], q0 = p[0], q1 = p[step];
    if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) continue;
    if (bs < 4) {
      int tc = t[bs] + 1;
      int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      p[-step] = (uint8_t)clip255(p0 + d);
      p[0] = (uint8_t)clip255(q0 - d);
    } else {
      p[-step] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
      p[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

static int is_intra(int type) { return type == H264E_MB_I4x4 || type == H264E_MB_I16x16; }

static int mv_differ(const int16_t* a, const int16_t* b) {
  return abs(a[0] - b[0]) >= 4 || abs(a[1] - b[1]) >= 4;
}

void h264e_deblock_mb(h264e_state_t* st, const h264e_deblock_info_t* d) {
  /* bs[dir][edge][segment]: dir 0 vertical edges, 1 horizontal */
  uint8_t bs[2][4][4];
  int intra = is_intra(d->type);
  for (int dir = 0; dir < 2; dir++) {
    for (int e = 0; e < 4; e++) {
      for (int s = 0; s < 4; s++) {
        int q = dir ? e * 4 + s : s * 4 + e; /* block right of / below the edge */
        int v;
        if (e == 0) {
          const h264e_nbr_t* n = dir ? &d->top : &d->left;
          int exists = dir ? d->filter_top : d->filter_left;
          if (!exists) {
            v = 0;
          } else if (intra || is_intra(n->mb_type)) {
            v = 4;
          } else {
            int nz = n->nnz[s] || d->nnz[q];
            v = nz ? 2 : mv_differ(n->mv[s], d->mv[q]) ? 1 : 0;
          }
        } else {
          int p = dir ? q - 4 : q - 1;
          if (intra) v = 3;
          else v = (d->nnz[p] || d->nnz[q]) ? 2 : mv_differ(d->mv[p], d->mv[q]) ? 1 : 0;
        }
        bs[dir][e][s] = (uint8_t)v;
      }
    }
  }
  const h264e_planes_t* r = &st->rec;
  int qp = d->qp;
  uint8_t* y = r->yuv[0] + (ptrdiff_t)st->mb_y * 16 * r->stride[0] + st->mb_x * 16;
  int ys = r->stride[0];
  for (int e = 0; e < 4; e++) {
    int idx = e == 0 ? (d->left.qp + qp + 1) >> 1 : qp;
    filter_luma(y + 4 * e, 1, ys, bs[0][e], idx);
  }
  for (int e = 0; e < 4; e++) {
    int idx = e == 0 ? (d->top.qp + qp + 1) >> 1 : qp;
    filter_luma(y + 4 * e * ys, ys, 1, bs[1][e], idx);
  }
  int qc = qpy2qpc[qp];
  for (int c = 1; c <= 2; c++) {
    uint8_t* u = r->yuv[c] + (ptrdiff_t)st->mb_y * 8 * r->stride[c] + st->mb_x * 8;
    int us = r->stride[c];
    for (int e = 0; e < 2; e++) {
      int idx = e == 0 ? (qpy2qpc[d->left.qp] + qc + 1) >> 1 : qc;
      filter_chroma(u + 4 * e, 1, us, bs[0][2 * e], idx);
    }
    for (int e = 0; e < 2; e++) {
      int idx = e == 0 ? (qpy2qpc[d->top.qp] + qc + 1) >> 1 : qc;
      filter_chroma(u + 4 * e * us, us, 1, bs[1][2 * e], idx);
    }
  }
}
