/* Inter decision of P-slice macroblocks: the early skip test, motion
 * vector prediction, the diamond-then-diagonal integer search from a few
 * predicted candidates, the quarter-pel refinement, and the choice among
 * the 16x16, 16x8, 8x16 and 8x8 partitionings. */
#include <stdlib.h>
#include <string.h>

#include "h264e_internal.h"
#include "h264e_tables.h"

enum { INF = 0x3FFFFFFF };

static const uint16_t g_lambda_mv_q4[52] = {
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 15, 16, 17, 18, 20, 21, 23, 24,
    28, 32, 37, 41, 45, 53, 62, 70, 79, 87, 105, 123, 140, 158, 176, 195, 214, 234, 253,
    272, 406, 541, 675, 810, 944, 895, 845, 796, 746, 697, 697};
static const uint16_t g_skip_thr_inter[52] = {
    45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 44, 44, 44, 40, 37, 33, 30, 26, 32,
    38, 45, 51, 57, 58, 58, 59, 59, 60, 66, 73, 79, 86, 92, 95, 98, 100, 103, 106,
    1851, 3595, 5340, 7084, 8829, 7339, 5848, 4358, 2867, 1377, 1377, 1377};

/* ---- vector prediction ------------------------------------------------ */

static int median3(int a, int b, int c) {
  int mx = a > b ? a : b, mn = a < b ? a : b;
  return c > mx ? mx : c < mn ? mn : c;
}

void h264e_mv_pred(const h264e_mbctx_t* c, int x4, int y4, int w4, int h4, int16_t* mvp) {
#define REF(x, y) c->ref[(y) + 1][(x) + 1]
#define MV(x, y) c->mv[(y) + 1][(x) + 1]
  int ra = REF(x4 - 1, y4), rb = REF(x4, y4 - 1), rc = REF(x4 + w4, y4 - 1);
  const int16_t *a = MV(x4 - 1, y4), *b = MV(x4, y4 - 1), *cc = MV(x4 + w4, y4 - 1);
  if (rc == -2) {
    rc = REF(x4 - 1, y4 - 1);
    cc = MV(x4 - 1, y4 - 1);
  }
  if (rb == -2 && rc == -2 && ra != -2) {
    rb = rc = ra;
    b = cc = a;
  }
  static const int16_t zero[2] = {0, 0};
  if (ra < 0) a = zero;
  if (rb < 0) b = zero;
  if (rc < 0) cc = zero;
  const int16_t* pick = NULL;
  if (w4 == 4 && h4 == 2) pick = y4 == 0 ? (rb == 0 ? b : NULL) : (ra == 0 ? a : NULL);
  else if (w4 == 2 && h4 == 4) pick = x4 == 0 ? (ra == 0 ? a : NULL) : (rc == 0 ? cc : NULL);
  if (!pick) {
    int n = (ra == 0) + (rb == 0) + (rc == 0);
    if (n == 1) pick = ra == 0 ? a : rb == 0 ? b : cc;
  }
  if (pick) {
    mvp[0] = pick[0];
    mvp[1] = pick[1];
  } else {
    mvp[0] = (int16_t)median3(a[0], b[0], cc[0]);
    mvp[1] = (int16_t)median3(a[1], b[1], cc[1]);
  }
#undef REF
#undef MV
}

void h264e_skip_mv(const h264e_mbctx_t* c, int16_t* mv) {
  int ra = c->ref[1][0], rb = c->ref[0][1];
  const int16_t *a = c->mv[1][0], *b = c->mv[0][1];
  if (ra == -2 || rb == -2 || (ra == 0 && !a[0] && !a[1]) || (rb == 0 && !b[0] && !b[1])) {
    mv[0] = mv[1] = 0;
    return;
  }
  h264e_mv_pred(c, 0, 0, 4, 4, mv);
}

/* ---- prediction and costs --------------------------------------------- */

static void mc_chroma(h264e_state_t* st, h264e_mb_t* mb, int x4, int y4, int w4, int h4, const int16_t* mv) {
  const h264e_kernels_t* k = st->k;
  const h264e_planes_t* r = &st->ref;
  /* the same vector in eighths of a chroma sample */
  int cx = st->mb_x * 64 + x4 * 16 + mv[0], cy = st->mb_y * 64 + y4 * 16 + mv[1];
  for (int c = 1; c <= 2; c++) {
    const uint8_t* rc = r->yuv[c] + (ptrdiff_t)(cy >> 3) * r->stride[c] + (cx >> 3);
    k->qpel_interpolate_chroma(rc, r->stride[c], mb->pred_c + (c - 1) * 8 + y4 * 2 * 16 + x4 * 2, w4 * 2, h4 * 2, cx & 7, cy & 7);
  }
}

static void mc_luma(h264e_state_t* st, h264e_mb_t* mb, int x4, int y4, int w4, int h4, const int16_t* mv) {
  const h264e_planes_t* r = &st->ref;
  int px = st->mb_x * 64 + x4 * 16 + mv[0], py = st->mb_y * 64 + y4 * 16 + mv[1];
  const uint8_t* ref = r->yuv[0] + (ptrdiff_t)(py >> 2) * r->stride[0] + (px >> 2);
  st->k->qpel_interpolate_luma(ref, r->stride[0], mb->pred + y4 * 4 * 16 + x4 * 4, w4 * 4, h4 * 4, px & 3, py & 3);
}

void h264e_mc_block(h264e_state_t* st, h264e_mb_t* mb, int x4, int y4, int w4, int h4, const int16_t* mv) {
  mc_luma(st, mb, x4, y4, w4, h4, mv);
  mc_chroma(st, mb, x4, y4, w4, h4, mv);
}

static int golomb_len(int d) {
  unsigned k = d > 0 ? 2u * (unsigned)d : 1u - 2u * (unsigned)d;
  /* k >= 1: the index of its top bit */
  return 2 * (31 - __builtin_clz(k)) + 1;
}

static int me_mv_cost(const h264e_state_t* st, int mx, int my, const int16_t* p) {
  return ((golomb_len(mx - p[0]) + golomb_len(my - p[1])) * g_lambda_mv_q4[st->qp]) >> 4;
}

typedef struct search {
  h264e_state_t* st;
  h264e_mb_t* mb;
  int x4, y4, w4, h4;   /* the block */
  int bx, by;           /* its absolute position, quarter pels */
  int16_t mvp[2];
  int wx0, wx1, wy0, wy1; /* window of absolute positions */
  int hints;            /* partition hints (16x16 at speed 0) */
  uint8_t* qbest;       /* the luma prediction of the best quarter-pel candidate */
  int qbest_valid;      /* the search ended on that candidate */
} search_t;

/* Partition hints from the four 8x8 SADs of a 16x16 position. */
static int hints_of(const int* s) {
  int a = s[0], b = s[1], c = s[2], d = s[3];
  int f = abs(a + b - c - d), g = abs(a + c - b - d), sum = (a + b + c + d) >> 4;
  int h = 0;
  if (f - g > sum) h |= 1;   /* 16x8 */
  if (f - g < -sum) h |= 2;  /* 8x16 */
  if (abs(abs(d - a) - abs(c - b)) > sum && abs(f - g) <= sum) h |= 4; /* 8x8 */
  return h;
}

/* SAD of the block at absolute quarter-pel position (x, y). */
static int block_sad(search_t* s, int x, int y) {
  h264e_state_t* st = s->st;
  const h264e_kernels_t* k = st->k;
  const h264e_planes_t* r = &st->ref;
  const uint8_t* src = s->mb->src + s->y4 * 4 * 16 + s->x4 * 4;
  int w = s->w4 * 4, h = s->h4 * 4;
  const uint8_t* ref = r->yuv[0] + (ptrdiff_t)(y >> 2) * r->stride[0] + (x >> 2);
  if (!(x & 3) && !(y & 3)) {
    /* the quarters only feed the partition hints of speed 0 */
    if (w == 16 && h == 16 && st->fc.speed == 0) {
      int q[4];
      int sad = k->sad_mb_unlaign_8x8(ref, r->stride[0], src, q);
      s->hints |= hints_of(q);
      return sad;
    }
    return k->sad_mb_unlaign_wh(ref, r->stride[0], src, w, h);
  }
  k->qpel_interpolate_luma(ref, r->stride[0], s->mb->tmp, w, h, x & 3, y & 3);
  if (w == 16 && h == 16 && st->fc.speed == 0) {
    int q[4];
    int sad = k->sad_mb_unlaign_8x8(s->mb->tmp, 16, src, q);
    s->hints |= hints_of(q);
    return sad;
  }
  return k->sad_mb_unlaign_wh(s->mb->tmp, 16, src, w, h);
}

static int in_window(const search_t* s, int x, int y) {
  return x >= s->wx0 && x <= s->wx1 && y >= s->wy0 && y <= s->wy1;
}

static int cost_at(search_t* s, int x, int y) {
  return block_sad(s, x, y) + me_mv_cost(s->st, x - s->bx, y - s->by, s->mvp);
}

/* The quarter-pel candidates of a 16x16 block around a whole-pel centre c
 * all lie in one quadrant, between c and its corner: each is the rounded
 * average of two of the planes G (whole), B (horizontal half), H (vertical
 * half) and J (centre half) of that quadrant, exactly as the standard's
 * interpolation builds it. The three half planes are made once for the
 * seven candidates. */
typedef struct quadrant {
  int cx, cy;
  const uint8_t* g;
  int gs;
  uint8_t b[256], h[256], j[256];
} quadrant_t;

static void quadrant_planes(search_t* s, int cx, int cy, int kx, int ky, quadrant_t* q) {
  const h264e_planes_t* r = &s->st->ref;
  const int rs = r->stride[0];
  /* the half samples lie at the quadrant's corner k, half a sample away */
  int hx = kx, hy = ky;
  q->cx = cx;
  q->cy = cy;
  q->g = r->yuv[0] + (ptrdiff_t)(cy >> 2) * rs + (cx >> 2);
  q->gs = rs;
  const h264e_kernels_t* k = s->st->k;
  k->qpel_interpolate_luma(r->yuv[0] + (ptrdiff_t)(hy >> 2) * rs + (cx >> 2), rs, q->h, 16, 16, 0, hy & 3);
  /* whole-sample centres: the corner is half a sample away on both axes,
   * and the b rows start at the centre's row, which is the j block's row
   * or the one below it */
  k->half_bj_16x16(r->yuv[0] + (ptrdiff_t)(hy >> 2) * rs + (hx >> 2), rs, (cy >> 2) - (hy >> 2), q->b, q->j);
}

/* The two planes whose rounded average is the candidate at (x, y). */
static void quadrant_pair(const quadrant_t* q, int x, int y, const uint8_t** p1, int* s1, const uint8_t** p2) {
  int ax = abs(x - q->cx), ay = abs(y - q->cy);
  *s1 = 16;
  switch (ay * 3 + ax) {
    case 1: *p1 = q->g, *s1 = q->gs, *p2 = q->b; break; /* (1, 0) */
    case 2: *p1 = *p2 = q->b; break;                    /* (2, 0) */
    case 3: *p1 = q->g, *s1 = q->gs, *p2 = q->h; break; /* (0, 1) */
    case 4: *p1 = q->b, *p2 = q->h; break;              /* (1, 1) */
    case 5: *p1 = q->b, *p2 = q->j; break;              /* (2, 1) */
    case 6: *p1 = *p2 = q->h; break;                    /* (0, 2) */
    case 7: *p1 = q->h, *p2 = q->j; break;              /* (1, 2) */
    default: *p1 = *p2 = q->j; break;                   /* (2, 2) */
  }
}

static int quadrant_cost(search_t* s, const quadrant_t* q, int x, int y) {
  const uint8_t *p1, *p2;
  int s1;
  quadrant_pair(q, x, y, &p1, &s1, &p2);
  int qs[4];
  int sad = s->st->k->sad_average_16x16(p1, s1, p2, s->mb->src, qs);
  if (s->st->fc.speed == 0) s->hints |= hints_of(qs);
  return sad + me_mv_cost(s->st, x - s->bx, y - s->by, s->mvp);
}

/* The prediction of a quadrant candidate, made again for the one that
 * became the best. */
static void quadrant_prediction(search_t* s, const quadrant_t* q, int x, int y, uint8_t* dst) {
  const uint8_t *p1, *p2;
  int s1;
  quadrant_pair(q, x, y, &p1, &s1, &p2);
  s->st->k->average_16x16(p1, s1, p2, dst);
}

static void limits(const h264e_state_t* st, int inner, int* x0, int* x1, int* y0, int* y1) {
  int m = inner ? 40 : 56, e = inner ? 24 : 8;
  *x0 = -m;
  *x1 = 64 * st->mb_cols - e;
  *y0 = -m;
  *y1 = 64 * st->mb_rows - e;
}

/* Block positions are limited as a whole-macroblock would be: the block's
 * own offset inside the macroblock moves the limits with it. */
static int inside(const search_t* s, int inner, int x, int y) {
  int x0, x1, y0, y1;
  limits(s->st, inner, &x0, &x1, &y0, &y1);
  int ox = s->x4 * 16, oy = s->y4 * 16;
  return x - ox >= x0 && x - ox <= x1 && y - oy >= y0 && y - oy <= y1;
}

static int round_whole(int v) { return (v + 1) & ~3; }

/* Integer diamond search then the diagonal step, from (cx, cy) with cost c;
 * then the quarter-pel refinement. Returns the cost; *ox, *oy the position. */
static int search_block(search_t* s, int cx, int cy, int c, int* ox, int* oy) {
  static const int dx[4] = {4, -4, 0, 0}, dy[4] = {0, 0, 4, -4};
  int known[4], cost[4];
  for (int i = 0; i < 4; i++) known[i] = 0, cost[i] = INF;
  int dir = 0;
  for (;;) {
    int moved = 0;
    for (int n = 0; n < 4; n++) {
      int i = (dir + n) & 3;
      if (!known[i]) {
        int x = cx + dx[i], y = cy + dy[i];
        cost[i] = in_window(s, x, y) ? cost_at(s, x, y) : INF;
        known[i] = 1;
      }
      if (cost[i] < c) {
        /* after the move only the old centre, now in the opposite
         * direction, has a known cost */
        int old = c;
        c = cost[i];
        cx += dx[i];
        cy += dy[i];
        for (int j = 0; j < 4; j++) known[j] = 0, cost[j] = INF;
        cost[i ^ 1] = old;
        known[i ^ 1] = 1;
        dir = i;
        moved = 1;
        break;
      }
    }
    if (moved) continue;
    int ix = cost[1] < cost[0] ? 1 : 0, iy = cost[3] < cost[2] ? 3 : 2;
    int x = cx + dx[ix], y = cy + dy[iy];
    if (in_window(s, x, y)) {
      int cd = cost_at(s, x, y);
      if (cd < c) {
        c = cd;
        cx = x;
        cy = y;
        for (int j = 0; j < 4; j++) known[j] = 0, cost[j] = INF;
        continue;
      }
    }
    break;
  }
  *ox = cx;
  *oy = cy;
  if (s->st->fc.speed > 8 || !inside(s, 1, cx, cy)) return c;
  /* Quarter-pel refinement in the quadrant of the cheaper neighbours. */
  int bx = cost[1] < cost[0] ? -1 : 1, by = cost[3] < cost[2] ? -1 : 1;
  int mx = cost[1] < cost[0] ? cost[1] : cost[0], my = cost[3] < cost[2] ? cost[3] : cost[2];
  int Xx, Xy, Wx, Wy;
  if (mx <= my) Xx = bx, Xy = 0, Wx = 0, Wy = by;
  else Xx = 0, Xy = by, Wx = bx, Wy = 0;
  const int steps[7][2] = {{2, 0}, {1, 0}, {0, 2}, {0, 1}, {1, 1}, {2, 2}, {2, 1}};
  int best_x = cx, best_y = cy;
  quadrant_t q;
  const int cached = s->w4 == 4 && s->h4 == 4;
  if (cached) quadrant_planes(s, cx, cy, cx + 2 * (Xx + Wx), cy + 2 * (Xy + Wy), &q);
  for (int i = 0; i < 7; i++) {
    int x = cx + steps[i][0] * Xx + steps[i][1] * Wx;
    int y = cy + steps[i][0] * Xy + steps[i][1] * Wy;
    int cq = cached ? quadrant_cost(s, &q, x, y) : cost_at(s, x, y);
    if (cq < c) c = cq, best_x = x, best_y = y;
  }
  /* the final prediction of a whole-macroblock block is the winning
   * average: made once here instead of interpolated again */
  if (cached && s->qbest && (best_x != cx || best_y != cy)) {
    quadrant_prediction(s, &q, best_x, best_y, s->qbest);
    s->qbest_valid = 1;
  }
  *ox = best_x;
  *oy = best_y;
  return c;
}

/* A vector's two components as the 32-bit word they are stored as. */
static uint32_t pack_mv(int16_t x, int16_t y) {
  const int16_t v[2] = {x, y};
  uint32_t w;
  memcpy(&w, v, sizeof(w));
  return w;
}

/* Stores a decided block's vector into the macroblock and the context. */
static void set_block(h264e_mb_t* mb, h264e_mbctx_t* c, int x4, int y4, int w4, int h4, const int16_t* mv) {
  /* both components as one 32-bit store */
  uint32_t v;
  memcpy(&v, mv, sizeof(v));
  for (int y = y4; y < y4 + h4; y++)
    for (int x = x4; x < x4 + w4; x++) {
      memcpy(mb->mv[y * 4 + x], &v, sizeof(v));
      memcpy(c->mv[y + 1][x + 1], &v, sizeof(v));
      c->ref[y + 1][x + 1] = 0;
    }
}

static void clear_inside(h264e_mbctx_t* c) {
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) c->ref[y + 1][x + 1] = -2;
}

static void update_averages(h264e_state_t* st, const int16_t* v) {
  int16_t* a1 = st->avg_mv[0];
  int16_t* a2 = st->avg_mv[1];
  int64_t vv = (int64_t)v[0] * v[0] + (int64_t)v[1] * v[1];
  int64_t n1 = (int64_t)a1[0] * a1[0] + (int64_t)a1[1] * a1[1];
  int64_t n2 = (int64_t)a2[0] * a2[0] + (int64_t)a2[1] * a2[1];
  int move1 = vv < n2, move2 = vv >= n1;
  for (int i = 0; i < 2; i++) {
    if (move1) a1[i] = (int16_t)((v[i] + 63 * a1[i] + 32) >> 6);
    if (move2) a2[i] = (int16_t)((v[i] + 63 * a2[i] + 32) >> 6);
  }
}

int inter_choose_mode(h264e_state_t* st, h264e_mb_t* mb, h264e_mbctx_t* c) {
  const h264e_kernels_t* k = st->k;
  const int qp = st->qp;
  const int mbx = st->mb_x * 64, mby = st->mb_y * 64;
  h264e_skip_mv(c, mb->skip_mv);
  search_t s;
  memset(&s, 0, sizeof(s));
  s.st = st;
  s.mb = mb;

  /* 1. Early skip. */
  int skip_sad = INF, skip_eval = 0, skip_chroma = 0, sad4[4];
  {
    search_t w = s;
    w.w4 = w.h4 = 4;
    if (inside(&w, 1, mbx + mb->skip_mv[0], mby + mb->skip_mv[1])) {
      skip_eval = 1;
      mc_luma(st, mb, 0, 0, 4, 4, mb->skip_mv);
      skip_sad = k->sad_mb_unlaign_8x8(mb->src, 16, mb->pred, sad4);
      if (st->fc.speed == 0) s.hints |= hints_of(sad4);
      int mx = sad4[0];
      for (int i = 1; i < 4; i++) mx = sad4[i] > mx ? sad4[i] : mx;
      int thr = g_skip_thr_inter[qp];
      /* the chroma prediction only when the luma passes: most macroblocks
       * of a moving picture end elsewhere */
      if (mx < thr) {
        mc_chroma(st, mb, 0, 0, 4, 4, mb->skip_mv);
        skip_chroma = 1;
      }
      if (mx < thr && k->sad_mb_unlaign_wh(mb->src_c, 16, mb->pred_c, 8, 8) < thr &&
          k->sad_mb_unlaign_wh(mb->src_c + 8, 16, mb->pred_c + 8, 8, 8) < thr) {
        mb->type = H264E_MB_SKIP;
        set_block(mb, c, 0, 0, 4, 4, mb->skip_mv);
        return 1;
      }
    }
  }

  /* 3. Starting candidates for 16x16. */
  s.x4 = s.y4 = 0;
  s.w4 = s.h4 = 4;
  s.bx = mbx;
  s.by = mby;
  clear_inside(c);
  h264e_mv_pred(c, 0, 0, 4, 4, s.mvp);
  int16_t cand[12][2];
  int nc = 0;
#define ADD(vx, vy) (cand[nc][0] = (int16_t)(vx), cand[nc][1] = (int16_t)(vy), nc++)
  if (skip_eval) ADD(mb->skip_mv[0], mb->skip_mv[1]);
  ADD(s.mvp[0], s.mvp[1]);
  ADD(0, 0);
  if (c->ref[1][0] == 0) ADD(c->mv[1][0][0], c->mv[1][0][1]);
  if (c->ref[0][1] == 0) ADD(c->mv[0][1][0], c->mv[0][1][1]);
  if (c->ref[0][5] == 0) ADD(c->mv[0][5][0], c->mv[0][5][1]);
  if (st->mb_x == 0) ADD(32, 0);
  if (st->mb_y == 0) ADD(0, 32);
  ADD(st->avg_mv[0][0], st->avg_mv[0][1]);
  ADD(st->avg_mv[1][0], st->avg_mv[1][1]);
#undef ADD
  int best = INF, best_x = mbx, best_y = mby;
  int skip_whole = skip_eval && !(mb->skip_mv[0] & 3) && !(mb->skip_mv[1] & 3);
  if (skip_whole) {
    best = skip_sad + me_mv_cost(st, mb->skip_mv[0], mb->skip_mv[1], s.mvp);
    best_x = mbx + mb->skip_mv[0];
    best_y = mby + mb->skip_mv[1];
  }
  int seen[12][2], nseen = 0;
  for (int i = 0; i < nc; i++) {
    int vx = round_whole(cand[i][0]), vy = round_whole(cand[i][1]);
    int dup = 0;
    for (int j = 0; j < nseen; j++) dup |= seen[j][0] == vx && seen[j][1] == vy;
    if (dup) continue;
    seen[nseen][0] = vx;
    seen[nseen][1] = vy;
    nseen++;
    if (i == 0 && skip_eval && skip_whole) continue; /* already costed */
    if (!inside(&s, 0, mbx + vx, mby + vy)) continue;
    int cost = cost_at(&s, mbx + vx, mby + vy);
    if (cost < best) best = cost, best_x = mbx + vx, best_y = mby + vy;
  }

  /* 4. Partitions. */
  static const int shapes[4][5] = {
      /* parts, w4, h4, nbits, hint bit */
      {1, 4, 4, 1, 0}, {2, 4, 2, 4, 1}, {2, 2, 4, 4, 2}, {4, 2, 2, 12, 4}};
  /* The best partitioning's part vectors and differences, each pair as one
   * 32-bit word: copied as whole words, written out once at the end (a
   * copy of the block vectors just stored two bytes at a time would wait
   * for those stores). */
  int best_mb = INF, best_shape = 0;
  uint32_t best_pv[4] = {0, 0, 0, 0}, best_pd[4] = {0, 0, 0, 0};
  int best_parts = 1;
  uint8_t qbest[256];
  int qbest_valid = 0, from_skip = 0;
  for (int shape = 0; shape < 4; shape++) {
    if (shape > 0 && (st->fc.speed != 0 || !(s.hints & shapes[shape][4]))) continue;
    const int parts = shapes[shape][0], w4 = shapes[shape][1], h4 = shapes[shape][2];
    int total = (shapes[shape][3] * g_lambda_q4[qp]) >> 4;
    uint32_t pv[4], pd[4];
    clear_inside(c);
    for (int p = 0; p < parts; p++) {
      search_t b = s;
      b.x4 = (p * w4) % 4;
      b.y4 = ((p * w4) / 4) * h4;
      b.w4 = w4;
      b.h4 = h4;
      b.bx = mbx + b.x4 * 16;
      b.by = mby + b.y4 * 16;
      b.qbest = shape == 0 ? qbest : NULL;
      h264e_mv_pred(c, b.x4, b.y4, w4, h4, b.mvp);
      int sx, sy, sc;
      if (shape == 0) {
        sx = best_x, sy = best_y;
      } else {
        sx = b.bx + round_whole(b.mvp[0]);
        sy = b.by + round_whole(b.mvp[1]);
      }
      /* Allowed positions of this block: the outer limits moved with it,
       * and +-63 pixels vertically around its own row. The start is pulled
       * inside (a far predictor), then the window is +-32 pixels around it. */
      int x0, x1, y0, y1;
      limits(st, 0, &x0, &x1, &y0, &y1);
      int ax0 = x0 + b.x4 * 16, ax1 = x1 + b.x4 * 16;
      int ay0 = y0 + b.y4 * 16, ay1 = y1 + b.y4 * 16;
      if (ay0 < b.by - 252) ay0 = b.by - 252;
      if (ay1 > b.by + 252) ay1 = b.by + 252;
      sx = sx < ax0 ? ax0 : sx > ax1 ? ax1 : sx;
      sy = sy < ay0 ? ay0 : sy > ay1 ? ay1 : sy;
      b.wx0 = sx - 128 > ax0 ? sx - 128 : ax0;
      b.wx1 = sx + 128 < ax1 ? sx + 128 : ax1;
      b.wy0 = sy - 128 > ay0 ? sy - 128 : ay0;
      b.wy1 = sy + 128 < ay1 ? sy + 128 : ay1;
      sc = cost_at(&b, sx, sy);
      int fx, fy;
      int cost = search_block(&b, sx, sy, sc, &fx, &fy);
      if (shape == 0) qbest_valid = b.qbest_valid;
      s.hints |= b.hints;
      total += cost;
      int16_t mv[2] = {(int16_t)(fx - b.bx), (int16_t)(fy - b.by)};
      pv[p] = pack_mv(mv[0], mv[1]);
      pd[p] = pack_mv((int16_t)(mv[0] - b.mvp[0]), (int16_t)(mv[1] - b.mvp[1]));
      set_block(mb, c, b.x4, b.y4, w4, h4, mv);
    }
    if (total < best_mb) {
      best_mb = total;
      best_shape = shape;
      for (int p = 0; p < parts; p++) best_pv[p] = pv[p], best_pd[p] = pd[p];
      best_parts = parts;
      mb->type = H264E_MB_P16x16 + shape;
    }
  }

  /* 5. The skip vector itself, when its plain SAD beats everything. */
  if (skip_eval && skip_sad < best_mb) {
    int16_t p[2];
    clear_inside(c);
    h264e_mv_pred(c, 0, 0, 4, 4, p);
    best_mb = skip_sad + me_mv_cost(st, mb->skip_mv[0], mb->skip_mv[1], p);
    best_shape = 0;
    best_pv[0] = pack_mv(mb->skip_mv[0], mb->skip_mv[1]);
    best_pd[0] = pack_mv((int16_t)(mb->skip_mv[0] - p[0]), (int16_t)(mb->skip_mv[1] - p[1]));
    best_parts = 1;
    mb->type = H264E_MB_P16x16;
    from_skip = 1;
  }

  /* The chosen partitioning's vectors, context and prediction. */
  static const uint8_t part_of[4][16] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
      {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}};
  for (int p = 0; p < 4; p++) memcpy(mb->mvd[p], &best_pd[p], sizeof(best_pd[p]));
  mb->nparts = best_parts;
  mb->cost = best_mb;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      const uint32_t* v = &best_pv[part_of[best_shape][y * 4 + x]];
      memcpy(mb->mv[y * 4 + x], v, sizeof(*v));
      memcpy(c->mv[y + 1][x + 1], v, sizeof(*v));
      c->ref[y + 1][x + 1] = 0;
    }
  static const int part_w4[5] = {4, 4, 4, 2, 2}, part_h4[5] = {4, 4, 2, 4, 2};
  int w4 = part_w4[mb->type], h4 = part_h4[mb->type];
  /* The skip test left the skip vector's prediction in place. */
  if (best_parts == 1 && skip_eval && best_pv[0] == pack_mv(mb->skip_mv[0], mb->skip_mv[1])) {
    if (!skip_chroma) mc_chroma(st, mb, 0, 0, 4, 4, mb->skip_mv);
    return 0;
  }
  if (best_parts == 1 && !from_skip && qbest_valid) {
    memcpy(mb->pred, qbest, sizeof(qbest));
    mc_chroma(st, mb, 0, 0, 4, 4, mb->mv[0]);
    return 0;
  }
  for (int p = 0; p < best_parts; p++) {
    int x4 = (p * w4) % 4, y4 = ((p * w4) / 4) * h4;
    h264e_mc_block(st, mb, x4, y4, w4, h4, mb->mv[y4 * 4 + x4]);
  }
  return 0;
}

void h264e_inter_done(h264e_state_t* st, const h264e_mb_t* mb) {
  if (mb->type <= H264E_MB_P8x8) update_averages(st, mb->mv[0]);
}
