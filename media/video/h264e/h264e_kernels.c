/* Portable kernels: the definition every faster path must match sample for
 * sample. */
#include "h264e_kernels.h"

#include <stdlib.h>
#include <string.h>

#include "h264e_kernels_internal.h"
#include "h264e_tables.h"

/* Does the encoder's sample work one value at a time: transform and quantisation, intra and inter
   prediction, SAD, border extension, denoising and deblocking. In the residual path tq_c turns
   source minus prediction into levels and dequantised coefficients, the DC quantisers then fill in
   the coefficient it left at zero, and transform_add_c adds the result back to the prediction. The
   functions keep nothing between calls; callers pass the buffers, and work-area blocks use rows
   H264E_WORK_STRIDE apart. kPortable gathers the kernels into one table, while the non-static
   helpers can also serve other kernel sets. */
static int clip255(int x) { return x < 0 ? 0 : x > 255 ? 255 : x; }

/* Position class of raster position i of a 4x4 block. */
static int pos_class(int i) {
  /* Class 0 has both coordinates even (0, 2, 8, 10), class 1 both odd (5, 7, 13, 15), class 2 the
     rest. The class indexes mf, v, t4 and t8. */
  int x = i & 3, y = i >> 2;
  if (!(x & 1) && !(y & 1)) return 0;
  if ((x & 1) && (y & 1)) return 1;
  return 2;
}

void h264e_quant_init(h264e_quant_t* q, int qp, int inter) {
  /* The remainder picks the table row and the quotient the shift, so a step of 6 in qp halves mf
     and doubles v. qp 28 uses row 4 with a shift of 4. */
  int m = qp % 6, e = qp / 6;
  for (int c = 0; c < 3; c++) {
    unsigned mf = (2u * h264e_g_mf[m][c]) >> e;
    q->mf[c] = (uint16_t)mf;
    q->v[c] = (uint16_t)(h264e_g_v[m][c] << e);
    /* Largest t with t * mf <= 98303 - threshold, kept within int16 so the
     * vector compares may treat it as signed. */
    unsigned t4 = (98303u - g_thr_inter[qp]) / mf;
    unsigned t8 = (98303u - g_thr_inter2[qp]) / mf;
    q->t4[c] = (uint16_t)(t4 > 32767 ? 32767 : t4);
    q->t8[c] = (uint16_t)(t8 > 32767 ? 32767 : t8);
  }
  /* This rounding term serves quant_block; the two DC quantisers use fixed rounding constants
     instead. */
  q->rnd = inter ? g_rnd_inter[qp] : g_deadzonei[qp];
  q->qp = (uint16_t)qp;
}

/* Forward core transform of one 4x4 residual (raster in, raster out). */
void h264e_fdct4x4(const int16_t* r, int16_t* c) {
  /* Rows are transformed first, then columns, with no scaling. A flat residual of 3 gives c[0] =
     48 and zeros elsewhere. For 8-bit differences the largest magnitude is 36 * 255 = 9180, so the
     int16 results cannot overflow. */
  int t[16];
  for (int y = 0; y < 4; y++) {
    const int16_t* p = r + 4 * y;
    int s03 = p[0] + p[3], d03 = p[0] - p[3];
    int s12 = p[1] + p[2], d12 = p[1] - p[2];
    t[4 * y + 0] = s03 + s12;
    t[4 * y + 1] = 2 * d03 + d12;
    t[4 * y + 2] = s03 - s12;
    t[4 * y + 3] = d03 - 2 * d12;
  }
  for (int x = 0; x < 4; x++) {
    int s03 = t[x] + t[12 + x], d03 = t[x] - t[12 + x];
    int s12 = t[4 + x] + t[8 + x], d12 = t[4 + x] - t[8 + x];
    c[x] = (int16_t)(s03 + s12);
    c[4 + x] = (int16_t)(2 * d03 + d12);
    c[8 + x] = (int16_t)(s03 - s12);
    c[12 + x] = (int16_t)(d03 - 2 * d12);
  }
}

/* Quantises the block's coefficients from position first on; returns
 * whether any level is non-zero. */
static int quant_block(const int16_t* c, h264e_coef_t* b, int first,
                       const h264e_quant_t* q) {
  int lev[16], nz = 0;
  for (int i = first; i < 16; i++) {
    int k = pos_class(i);
    /* The magnitude is quantised and the sign put back afterwards, so rounding is symmetric about
       zero. With mf 8192 and rnd 20000, both 100 and -100 get magnitude (819200 + 20000) >> 16 =
       12. */
    int l = (int)(((unsigned)abs(c[i]) * q->mf[k] + q->rnd) >> 16);
    lev[i] = c[i] < 0 ? -l : l;
    /* Dequantised values stay in raster order for the inverse transform, while the levels below go
       into scan order for the entropy coder. */
    b->dq[i] = (int16_t)(lev[i] * q->v[k]);
    nz |= l;
  }
  /* The scan must start at first as well: lev[0] is not set when first is 1, and the zigzag visits
     raster position 0 first. */
  for (int s = first; s < 16; s++) b->level[s] = (int16_t)lev[h264e_g_zigzag4x4[s]];
  return nz != 0;
}

static int under(const int16_t* c, const uint16_t* t, int first) {
  /* A coefficient equal to its threshold still counts as under; one larger value is enough to fail
     the block. */
  for (int i = first; i < 16; i++)
    if (abs(c[i]) > t[pos_class(i)]) return 0;
  return 1;
}

static void zero_block(h264e_coef_t* b, int first) {
  /* With first = 1 the DC entry stays as the caller left it. */
  for (int i = first; i < 16; i++) b->dq[i] = 0, b->level[i] = 0;
}

static int tq_c(const uint8_t* src, int src_stride, const uint8_t* pred,
                int mode, h264e_coef_t* blk, int16_t* dc,
                const h264e_quant_t* q) {
  /* A call covers one 4x4 block for intra 4x4, a 2x2 group for one chroma component and a 4x4
     group for a luma macroblock. Blocks are numbered in raster order, and bit n of the returned
     mask stands for block n. */
  int side = mode == H264E_TQ_INTRA4x4 ? 1 : mode == H264E_TQ_CHROMA ? 2 : 4;
  int first = (mode == H264E_TQ_CHROMA || mode == H264E_TQ_INTRA16) ? 1 : 0;
  /* Threshold tests that may drop a whole block apply to chroma and inter luma; the other modes
     quantise each block regardless. */
  int test = mode == H264E_TQ_CHROMA || mode == H264E_TQ_INTER;
  int16_t coef[16][16];
  int live = 0, mask = 0;
  for (int n = 0; n < side * side; n++) {
    int bx = (n % side) * 4, by = (n / side) * 4;
    int16_t r[16];
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        r[4 * y + x] = (int16_t)(src[(by + y) * src_stride + bx + x] -
                                 pred[(by + y) * H264E_WORK_STRIDE + bx + x]);
    h264e_fdct4x4(r, coef[n]);
    /* The DC goes out unquantised and its place in the block is cleared. The DC quantisers store
       into dq[0] later, so they have to run after this function; the opposite order would lose
       their values. */
    if (first) {
      dc[n] = coef[n][0];
      blk[n].dq[0] = 0;
      blk[n].level[0] = 0;
    }
    if (!test || !under(coef[n], q->t4, first)) live |= 1 << n;
  }
  /* Inter luma gets a second test per 8x8 quarter: when its four blocks all stay under the t8
     limits, the whole quarter is dropped even if single blocks passed the t4 test. */
  if (mode == H264E_TQ_INTER) {
    for (int qd = 0; qd < 4; qd++) {
      /* Quarter 3 gives b0 = 8 + 2 = 10 and so covers blocks 10, 11, 14 and 15. */
      int b0 = (qd >> 1) * 8 + (qd & 1) * 2; /* top-left block of the quarter */
      int qm = (1 << b0) | (1 << (b0 + 1)) | (1 << (b0 + 4)) | (1 << (b0 + 5));
      if (!(live & qm)) continue;
      if (under(coef[b0], q->t8, 0) && under(coef[b0 + 1], q->t8, 0) &&
          under(coef[b0 + 4], q->t8, 0) && under(coef[b0 + 5], q->t8, 0))
        live &= ~qm;
    }
  }
  for (int n = 0; n < side * side; n++) {
    if (!(live >> n & 1)) {
      zero_block(&blk[n], first);
      continue;
    }
    /* A live block may still quantise to nothing, so the mask bit follows the levels and not the
       live flag. Where the DC is split off, it does not count towards the bit. */
    if (quant_block(coef[n], &blk[n], first, q)) mask |= 1 << n;
  }
  return mask;
}

/* 4x4 Hadamard transform (its own inverse up to scale): rows, then columns. */
static void hadamard4x4(const int* in, int* out) {
  /* The output rows are ordered by sign changes: ++++, ++--, +--+, +-+-. That matrix is symmetric,
     so the same routine serves both directions, and applying it twice multiplies the block by 16. */
  int t[16];
  for (int y = 0; y < 4; y++) {
    const int* p = in + 4 * y;
    int s01 = p[0] + p[1], d01 = p[0] - p[1];
    int s23 = p[2] + p[3], d23 = p[2] - p[3];
    t[4 * y + 0] = s01 + s23;
    t[4 * y + 1] = s01 - s23;
    t[4 * y + 2] = d01 - d23;
    t[4 * y + 3] = d01 + d23;
  }
  for (int i = 0; i < 4; i++) {
    int s01 = t[i] + t[4 + i], d01 = t[i] - t[4 + i];
    int s23 = t[8 + i] + t[12 + i], d23 = t[8 + i] - t[12 + i];
    out[i] = s01 + s23;
    out[4 + i] = s01 - s23;
    out[8 + i] = d01 - d23;
    out[12 + i] = d01 + d23;
  }
}

static int quant_luma_dc_c(const int16_t* dc, int16_t* levels, h264e_coef_t* blk,
                           const h264e_quant_t* q) {
  int in[16], x[16], lev[16], f[16], nz = 0;
  for (int i = 0; i < 16; i++) in[i] = dc[i];
  hadamard4x4(in, x);
  for (int i = 0; i < 16; i++) {
    /* Adds one half before the shift, so ties go upwards for either sign, unlike the
       sign-and-magnitude rounding of the other quantisers. With mf[0] = 8192, x = 48 is 1.5 and
       becomes 2, while x = -48 is -1.5 and becomes -1. */
    lev[i] = (q->mf[0] * x[i] + (1 << 17)) >> 18;
    nz |= lev[i];
  }
  for (int s = 0; s < 16; s++) levels[s] = (int16_t)lev[h264e_g_zigzag4x4[s]];
  /* The DC values are rebuilt from the quantised levels, as a decoder must do, so the
     reconstruction stays in step with the stream. */
  hadamard4x4(lev, f);
  int scale = q->v[0] >> 2;
  /* dc and blk share the raster block order, so value i belongs to block i. The mask of tq_c knows
     nothing of these values: a block with only a DC needs its bit set before transform_add_c, or
     just its prediction is copied. */
  for (int i = 0; i < 16; i++) blk[i].dq[0] = (int16_t)(f[i] * scale);
  return nz != 0;
}

static int quant_chroma_dc_c(const int16_t* dc, int16_t* levels,
                             h264e_coef_t* blk, const h264e_quant_t* q) {
  int x[4], f[4], nz = 0;
  /* 2x2 Hadamard transform over the four blocks in raster order; the same signs are used again
     below for the way back. */
  x[0] = dc[0] + dc[1] + dc[2] + dc[3];
  x[1] = dc[0] - dc[1] + dc[2] - dc[3];
  x[2] = dc[0] + dc[1] - dc[2] - dc[3];
  x[3] = dc[0] - dc[1] - dc[2] + dc[3];
  for (int i = 0; i < 4; i++) {
    int a = abs(x[i]);
    /* 43690 is one sixth of 1 << 18, so a value must reach about 5/6 of a step to round up. With
       mf[0] = 8192, a = 14 gives (229376 + 43690) >> 18 = 1, while a = 13 gives 0. */
    int l = (int)(((unsigned)a * 2u * q->mf[0] + 43690u) >> 18);
    levels[i] = (int16_t)(x[i] < 0 ? -l : l);
    nz |= l;
  }
  f[0] = levels[0] + levels[1] + levels[2] + levels[3];
  f[1] = levels[0] - levels[1] + levels[2] - levels[3];
  f[2] = levels[0] + levels[1] - levels[2] - levels[3];
  f[3] = levels[0] - levels[1] - levels[2] + levels[3];
  int scale = q->v[0] >> 1;
  for (int i = 0; i < 4; i++) blk[i].dq[0] = (int16_t)(f[i] * scale);
  return nz != 0;
}

/* Inverse core transform of one block plus prediction, clipped. */
void h264e_idct4x4_add(uint8_t* dst, int dst_stride, const uint8_t* pred,
                       int pred_stride, const int16_t* d) {
  int t[16];
  /* The halving shifts drop a low bit, so rows must come before columns to reproduce a decoder's
     samples exactly. */
  for (int y = 0; y < 4; y++) {
    const int16_t* p = d + 4 * y;
    int e0 = p[0] + p[2], e1 = p[0] - p[2];
    int e2 = (p[1] >> 1) - p[3], e3 = p[1] + (p[3] >> 1);
    t[4 * y + 0] = e0 + e3;
    t[4 * y + 1] = e1 + e2;
    t[4 * y + 2] = e1 - e2;
    t[4 * y + 3] = e0 - e3;
  }
  for (int x = 0; x < 4; x++) {
    int e0 = t[x] + t[8 + x], e1 = t[x] - t[8 + x];
    int e2 = (t[4 + x] >> 1) - t[12 + x], e3 = t[4 + x] + (t[12 + x] >> 1);
    int r[4] = {e0 + e3, e1 + e2, e1 - e2, e0 - e3};
    /* The transform's gain of 64 is removed here with rounding, after both passes. A block holding
       only d[0] = 64 adds (64 + 32) >> 6 = 1 to each sample. */
    for (int y = 0; y < 4; y++)
      dst[y * dst_stride + x] =
          (uint8_t)clip255(pred[y * pred_stride + x] + ((r[y] + 32) >> 6));
  }
}

static void transform_add_c(uint8_t* dst, int dst_stride, const uint8_t* pred,
                            const h264e_coef_t* blk, int side, int mask) {
  for (int n = 0; n < side * side; n++) {
    int bx = (n % side) * 4, by = (n / side) * 4;
    uint8_t* d = dst + by * dst_stride + bx;
    const uint8_t* p = pred + by * H264E_WORK_STRIDE + bx;
    /* A clear bit means dq is not looked at, and the reconstruction is the prediction itself. */
    if (mask >> n & 1) {
      h264e_idct4x4_add(d, dst_stride, p, H264E_WORK_STRIDE, blk[n].dq);
    } else {
      for (int y = 0; y < 4; y++) memcpy(d + y * dst_stride, p + y * H264E_WORK_STRIDE, 4);
    }
  }
}

static void intra_predict_16x16_c(uint8_t* pred, const uint8_t* top,
                                  const uint8_t* left, int avail, int mode) {
  int dc = 128;
  /* Only DC looks at avail. For the vertical and horizontal modes the caller must make sure that
     the edge exists, since the samples are used unchecked. */
  if (mode == H264E_PRED_DC) {
    int s = 0, n = 0;
    if (avail & H264E_AVAIL_TOP) {
      for (int i = 0; i < 16; i++) s += top[i];
      n++;
    }
    if (avail & H264E_AVAIL_LEFT) {
      for (int i = 0; i < 16; i++) s += left[i];
      n++;
    }
    /* The divisor follows the number of edges found: 32 samples, 16 samples, or mid-grey 128 when
       there is no neighbour. */
    dc = n == 2 ? (s + 16) >> 5 : n == 1 ? (s + 8) >> 4 : 128;
  }
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      pred[y * H264E_WORK_STRIDE + x] =
          (uint8_t)(mode == H264E_PRED_V ? top[x] : mode == H264E_PRED_H ? left[y] : dc);
}

/* Chroma DC of the 4x4 block at (bx, by) of one component. */
int h264e_chroma_dc4(const uint8_t* top, const uint8_t* left, int avail,
                     int bx, int by) {
  int st = 0, sl = 0;
  int has_t = avail & H264E_AVAIL_TOP, has_l = avail & H264E_AVAIL_LEFT;
  for (int i = 0; i < 4; i++) {
    if (has_t) st += top[bx + i];
    if (has_l) sl += left[by + i];
  }
  /* The two blocks on the diagonal, (0, 0) and (4, 4), average both edges when they can. The other
     two take a single edge even if both exist, each preferring the one it touches. */
  if (bx == by) {
    if (has_t && has_l) return (st + sl + 4) >> 3;
    if (has_l) return (sl + 2) >> 2;
    if (has_t) return (st + 2) >> 2;
    return 128;
  }
  if (by == 0) { /* top-right block prefers the top */
    if (has_t) return (st + 2) >> 2;
    if (has_l) return (sl + 2) >> 2;
    return 128;
  }
  if (has_l) return (sl + 2) >> 2; /* bottom-left block prefers the left */
  if (has_t) return (st + 2) >> 2;
  return 128;
}

static void intra_predict_chroma_c(uint8_t* pred, const uint8_t* top,
                                   const uint8_t* left, int avail, int mode) {
  for (int c = 0; c < 2; c++) {
    const uint8_t* t = top + 8 * c;
    const uint8_t* l = left + 8 * c;
    uint8_t* p = pred + 8 * c;
    int dc[4] = {128, 128, 128, 128};
    /* Bit 0 of b is the block column and bit 1 the block row, matching the index (y >> 2) * 2 + (x
       >> 2) used below. */
    if (mode == H264E_PRED_DC)
      for (int b = 0; b < 4; b++) dc[b] = h264e_chroma_dc4(t, l, avail, (b & 1) * 4, (b >> 1) * 4);
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        int v;
        if (mode == H264E_PRED_V) v = t[x];
        else if (mode == H264E_PRED_H) v = l[y];
        else v = dc[(y >> 2) * 2 + (x >> 2)];
        p[y * H264E_WORK_STRIDE + x] = (uint8_t)v;
      }
    }
  }
}

/* The nine 4x4 modes of the standard; e: edge[0..3] left, [4] corner,
 * [5..12] top and top-right (already replaced when missing). One loop per
 * mode: the mode choice runs every mode of every block. */
void h264e_predict_4x4(uint8_t* p, const uint8_t* e, int avail, int mode) {
  const uint8_t* L = e;      /* L[y] */
  const uint8_t* T = e + 5;  /* T[x], x 0..7 */
  int Q = e[4];
  /* Each row gathered in a word and stored at once: the mode choice reads
   * the rows back as words at once, and a word load from four byte stores
   * would wait for them. */
  uint32_t rows[4] = {0, 0, 0, 0};
/* Values are ORed into words that start at zero, so each position may be put only once per call.
   Column x takes bits 8x to 8x + 7. */
#define PUT(x, y, v) (rows[y] |= (uint32_t)(uint8_t)(v) << (8 * (x)))
  /* z-index helpers for the diagonal modes: index -1 is the corner. */
#define TT(i) ((i) < 0 ? Q : T[i])
/* The formulas below never go further than index -1, so one corner test is enough. */
#define LL(i) ((i) < 0 ? Q : L[i])
#define EACH for (int y = 0; y < 4; y++) for (int x = 0; x < 4; x++)
  switch (mode) {
    case 0: EACH PUT(x, y, T[x]); break;
    case 1: EACH PUT(x, y, L[y]); break;
    case 2: {
      int st = T[0] + T[1] + T[2] + T[3], sl = L[0] + L[1] + L[2] + L[3];
      int ht = avail & H264E_AVAIL_TOP, hl = avail & H264E_AVAIL_LEFT;
      /* avail matters only in this mode: edges that are missing may hold anything, and their sums
         are left out. */
      int v = (ht && hl) ? (st + sl + 4) >> 3 : hl ? (sl + 2) >> 2 : ht ? (st + 2) >> 2 : 128;
      EACH PUT(x, y, v);
      break;
    }
    /* The last sample would need T[8], which does not exist, so T[7] is used in its place and gets
       weight 3. */
    case 3:
      EACH PUT(x, y, x == 3 && y == 3 ? (T[6] + 3 * T[7] + 2) >> 2
                                     : (T[x + y] + 2 * T[x + y + 1] + T[x + y + 2] + 2) >> 2);
      break;
    /* Runs down to the right from the corner: samples above the diagonal come from the top, those
       below it from the left. At x = 1, y = 0 the result is (Q + 2 * T[0] + T[1] + 2) >> 2. */
    case 4:
      EACH {
        int v;
        if (x > y) v = (TT(x - y - 2) + 2 * TT(x - y - 1) + T[x - y] + 2) >> 2;
        else if (x < y) v = (LL(y - x - 2) + 2 * LL(y - x - 1) + L[y - x] + 2) >> 2;
        else v = (T[0] + 2 * Q + L[0] + 2) >> 2;
        PUT(x, y, v);
      }
      break;
    /* z chooses the filter: even values average two top samples, odd ones smooth three, -1 is
       centred on the corner, and -2 and -3 (column 0, rows 2 and 3) come from the left edge. */
    case 5:
      EACH {
        int z = 2 * x - y, v;
        if (z >= 0 && !(z & 1)) v = (TT(x - (y >> 1) - 1) + T[x - (y >> 1)] + 1) >> 1;
        else if (z >= 0) v = (TT(x - (y >> 1) - 2) + 2 * TT(x - (y >> 1) - 1) + T[x - (y >> 1)] + 2) >> 2;
        else if (z == -1) v = (L[0] + 2 * Q + T[0] + 2) >> 2;
        else v = (L[y - 1] + 2 * L[y - 2] + LL(y - 3) + 2) >> 2;
        PUT(x, y, v);
      }
      break;
    /* Mode 5 with the roles of x and y, and of left and top, exchanged. */
    case 6:
      EACH {
        int z = 2 * y - x, v;
        if (z >= 0 && !(z & 1)) v = (LL(y - (x >> 1) - 1) + L[y - (x >> 1)] + 1) >> 1;
        else if (z >= 0) v = (LL(y - (x >> 1) - 2) + 2 * LL(y - (x >> 1) - 1) + L[y - (x >> 1)] + 2) >> 2;
        else if (z == -1) v = (L[0] + 2 * Q + T[0] + 2) >> 2;
        else v = (T[x - 1] + 2 * T[x - 2] + TT(x - 3) + 2) >> 2;
        PUT(x, y, v);
      }
      break;
    /* Even rows average two samples and odd rows smooth three, and the start moves right by one
       every two rows. The furthest sample read is T[6], at x = 3, y = 3. */
    case 7:
      EACH PUT(x, y, !(y & 1) ? (T[x + (y >> 1)] + T[x + (y >> 1) + 1] + 1) >> 1
                              : (T[x + (y >> 1)] + 2 * T[x + (y >> 1) + 1] + T[x + (y >> 1) + 2] + 2) >> 2);
      break;
    /* Works down the left edge alone. From z = 5 on the samples below L[3] would be needed, so
       L[3] is repeated: z = 5 gives it weight 3 and larger z copy it. */
    case 8:
      EACH {
        int z = x + 2 * y, v;
        if (z < 5 && !(z & 1)) v = (L[y + (x >> 1)] + L[y + (x >> 1) + 1] + 1) >> 1;
        else if (z < 5) v = (L[y + (x >> 1)] + 2 * L[y + (x >> 1) + 1] + L[y + (x >> 1) + 2] + 2) >> 2;
        else if (z == 5) v = (L[2] + 3 * L[3] + 2) >> 2;
        else v = L[3];
        PUT(x, y, v);
      }
      break;
    /* An unknown mode leaves the words at zero, and the block is then stored as zeros. */
    default: break;
  }
#undef EACH
#undef PUT
  for (int y = 0; y < 4; y++) {
    uint8_t* row = p + y * H264E_WORK_STRIDE;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* PUT places column 0 in the low byte, which is already memory order on a little-endian
       machine; otherwise the bytes are taken out one by one. */
    memcpy(row, &rows[y], 4);
#else
    for (int x = 0; x < 4; x++) row[x] = (uint8_t)(rows[y] >> 8 * x);
#endif
  }
#undef TT
#undef LL
}

/* Candidate order of the 4x4 mode choice and what each mode needs. */
const uint8_t h264e_g_i4_order[9] = {2, 0, 3, 7, 1, 8, 4, 6, 5};
/* A mode is tried only if each bit listed for it is set in avail. DC needs none, so the choice
   always has at least one candidate. */
const uint8_t h264e_g_i4_needs[9] = {
    H264E_AVAIL_TOP,  /* 0 vertical */
    H264E_AVAIL_LEFT, /* 1 horizontal */
    0,                /* 2 DC */
    H264E_AVAIL_TOP,  /* 3 diagonal down-left */
    7, 7, 7,          /* 4, 5, 6: top, left and corner */
    H264E_AVAIL_TOP,  /* 7 vertical-left */
    H264E_AVAIL_LEFT, /* 8 horizontal-up */
};

/* Copies the 13 edge samples and, when the top exists but the top-right does not, repeats the last
   top sample T[3] over T[4..7]. Without a top edge those bytes stay as given, since no mode that
   depends on them is then tried. */
void h264e_fill_edge_4x4(const uint8_t* edge, int avail, uint8_t* e) {
  memcpy(e, edge, 13);
  if ((avail & H264E_AVAIL_TOP) && !(avail & H264E_AVAIL_TOPRIGHT))
    memset(e + 9, e[8], 4);
}

static int sad4x4(const uint8_t* s, int ss, const uint8_t* p) {
  int sad = 0;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) sad += abs(s[y * ss + x] - p[y * H264E_WORK_STRIDE + x]);
  return sad;
}

int h264e_intra_choose_4x4_generic(const uint8_t* src, int src_stride,
                                   uint8_t* pred, const uint8_t* edge,
                                   int avail, int pred_mode, int penalty,
                                   h264e_sad4x4_fn sad) {
  /* Candidates are built in tmp so that pred keeps the best block so far; on return pred holds the
     winner's prediction. */
  uint8_t e[13], tmp[4 * H264E_WORK_STRIDE];
  h264e_fill_edge_4x4(edge, avail, e);
  int best = -1, best_cost = 0;
  for (int k = 0; k < 9; k++) {
    int m = h264e_g_i4_order[k];
    if ((avail & h264e_g_i4_needs[m]) != h264e_g_i4_needs[m]) continue;
    h264e_predict_4x4(tmp, e, avail, m);
    /* The predicted mode is free of the penalty, so another mode has to beat it by more than its
       signalling cost. The returned cost includes this penalty. */
    int cost = sad(src, src_stride, tmp) + (m == pred_mode ? 0 : penalty);
    /* The comparison is strict, so on a tie the mode earlier in h264e_g_i4_order wins. A faster
       version must keep the same order to pick the same modes. */
    if (best < 0 || cost < best_cost) {
      best = m;
      best_cost = cost;
      for (int y = 0; y < 4; y++)
        memcpy(pred + y * H264E_WORK_STRIDE, tmp + y * H264E_WORK_STRIDE, 4);
    }
  }
  /* Cost and mode share one integer: cost 300 with mode 2 returns 4802, read back as 4802 >> 4 and
     4802 & 15. Modes go up to 8 and so fit the four low bits. */
  return best_cost * 16 + best;
}

static int intra_choose_4x4_c(const uint8_t* src, int src_stride, uint8_t* pred,
                              const uint8_t* edge, int avail, int pred_mode,
                              int penalty) {
  return h264e_intra_choose_4x4_generic(src, src_stride, pred, edge, avail,
                                        pred_mode, penalty, sad4x4);
}

/* Unscaled six-tap filter between p[0] and p[step], with a gain of 32. It reads from two steps
   before p to three after it. On a flat area of 100 it returns 3200, which (3200 + 16) >> 5 turns
   back into 100. */
static int tap6(const uint8_t* p, int step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] -
         5 * p[2 * step] + p[3 * step];
}

/* Half-pel samples: b (horizontal), h (vertical), j (centre), at the
 * integer position p. */
static int half_b(const uint8_t* p, int s) { (void)s; return clip255((tap6(p, 1) + 16) >> 5); }
static int half_h(const uint8_t* p, int s) { return clip255((tap6(p, s) + 16) >> 5); }
/* The six row results stay unrounded and unclipped until the vertical pass is done; rounding them
   early would change the samples. The two passes have a gain of 32 * 32 = 1024, hence the shift by
   10. */
static int half_j(const uint8_t* p, int s) {
  int v[6];
  for (int k = -2; k <= 3; k++) v[k + 2] = tap6(p + k * s, 1);
  int j1 = v[0] - 5 * v[1] + 20 * v[2] + 20 * v[3] - 5 * v[4] + v[5];
  return clip255((j1 + 512) >> 10);
}

/* fx and fy are quarter-sample offsets from 0 to 3. Quarter positions are the rounded-up average
   of two neighbouring integer or half samples: fx = 3, fy = 1 is case 7, between b and the
   vertical half sample one column to the right. */
int h264e_qpel_sample(const uint8_t* p, int s, int fx, int fy) {
  int G = p[0];
  switch (fy * 4 + fx) {
    case 0: return G;
    case 1: return (G + half_b(p, s) + 1) >> 1;                   /* a */
    case 2: return half_b(p, s);                                   /* b */
    case 3: return (half_b(p, s) + p[1] + 1) >> 1;                /* c */
    case 4: return (G + half_h(p, s) + 1) >> 1;                   /* d */
    case 5: return (half_b(p, s) + half_h(p, s) + 1) >> 1;        /* e */
    case 6: return (half_b(p, s) + half_j(p, s) + 1) >> 1;        /* f */
    case 7: return (half_b(p, s) + half_h(p + 1, s) + 1) >> 1;    /* g */
    case 8: return half_h(p, s);                                   /* h */
    case 9: return (half_h(p, s) + half_j(p, s) + 1) >> 1;        /* i */
    case 10: return half_j(p, s);                                  /* j */
    case 11: return (half_j(p, s) + half_h(p + 1, s) + 1) >> 1;   /* k */
    case 12: return (half_h(p, s) + p[s] + 1) >> 1;               /* n */
    case 13: return (half_h(p, s) + half_b(p + s, s) + 1) >> 1;   /* p */
    case 14: return (half_j(p, s) + half_b(p + s, s) + 1) >> 1;   /* q */
    default: return (half_h(p + 1, s) + half_b(p + s, s) + 1) >> 1; /* r */
  }
}

/* Computes each sample on its own. The source must be readable up to two samples before and three
   after the block in the directions being filtered, which the frame borders allow for. */
static void qpel_interpolate_luma_c(const uint8_t* ref, int ref_stride,
                                    uint8_t* dst, int w, int h, int fx, int fy) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      dst[y * H264E_WORK_STRIDE + x] =
          (uint8_t)h264e_qpel_sample(ref + y * ref_stride + x, ref_stride, fx, fy);
}

static void qpel_interpolate_chroma_c(const uint8_t* ref, int ref_stride,
                                      uint8_t* dst, int w, int h, int fx, int fy) {
  /* fx and fy are eighths from 0 to 7, and the four weights add up to 64. fx = 2, fy = 0 gives 48,
     16, 0, 0. The column to the right and the row below are read even when their weight is zero,
     so they must exist. */
  int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
  for (int y = 0; y < h; y++) {
    const uint8_t* p = ref + y * ref_stride;
    for (int x = 0; x < w; x++)
      dst[y * H264E_WORK_STRIDE + x] = (uint8_t)(
          (a * p[x] + b * p[x + 1] + c * p[x + ref_stride] + d * p[x + ref_stride + 1] + 32) >> 6);
  }
}

static void qpel_average_wh_align_c(const uint8_t* a, const uint8_t* b,
                                    uint8_t* dst, int w, int h) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      /* One index serves the three blocks because they share the work stride. Each position is
         read before it is written, so dst may be the same block as a or b. */
      int i = y * H264E_WORK_STRIDE + x;
      dst[i] = (uint8_t)((a[i] + b[i] + 1) >> 1);
    }
}

/* Unlike the kernel above, a has its own stride, so it can point straight into a reference frame. */
static void average_16x16_c(const uint8_t* a, int a_stride, const uint8_t* b, uint8_t* dst) {
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      dst[y * H264E_WORK_STRIDE + x] = (uint8_t)((a[y * a_stride + x] + b[y * H264E_WORK_STRIDE + x] + 1) >> 1);
}

/* Produces the horizontal half samples b and the centre samples j in one call. Averaging them
   gives position f of h264e_qpel_sample with b_down = 0 and position q with b_down = 1. */
static void half_bj_16x16_c(const uint8_t* ref, int rs, int b_down, uint8_t* b, uint8_t* j) {
  qpel_interpolate_luma_c(ref + b_down * rs, rs, b, 16, 16, 2, 0);
  qpel_interpolate_luma_c(ref, rs, j, 16, 16, 2, 2);
}

static int sad_wh_c(const uint8_t* src, int src_stride, const uint8_t* pred,
                    int w, int h) {
  int sad = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) sad += abs(src[y * src_stride + x] - pred[y * H264E_WORK_STRIDE + x]);
  return sad;
}

static int sad_mb_8x8_c(const uint8_t* src, int src_stride, const uint8_t* pred,
                        int* sad8x8) {
  int total = 0;
  /* Quarters go top-left, top-right, bottom-left, bottom-right. Their sum is the 16x16 SAD, so one
     pass yields the costs for the whole macroblock and for its 8x8 parts. */
  for (int q = 0; q < 4; q++) {
    int ox = (q & 1) * 8, oy = (q >> 1) * 8;
    sad8x8[q] = sad_wh_c(src + oy * src_stride + ox, src_stride,
                         pred + oy * H264E_WORK_STRIDE + ox, 8, 8);
    total += sad8x8[q];
  }
  return total;
}

static int sad_average_16x16_c(const uint8_t* a, int a_stride, const uint8_t* b, const uint8_t* src,
                               int* sad8x8) {
  uint8_t avg[16 * H264E_WORK_STRIDE];
  average_16x16_c(a, a_stride, b, avg);
  /* src is read with the work stride here, so it has to be a work-area block and not a plane of
     the picture. */
  return sad_mb_8x8_c(src, H264E_WORK_STRIDE, avg, sad8x8);
}

static void copy_8x8_c(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  for (int y = 0; y < 8; y++) memcpy(dst + y * dst_stride, src + y * src_stride, 8);
}

static void copy_16x16_c(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  for (int y = 0; y < 16; y++) memcpy(dst + y * dst_stride, src + y * src_stride, 16);
}

static void copy_borders_c(uint8_t* plane, int w, int h, int stride, int border) {
  for (int y = 1; y <= border; y++) {
    memcpy(plane - y * stride, plane, (size_t)w);
    memcpy(plane + (h - 1 + y) * stride, plane + (h - 1) * stride, (size_t)w);
  }
  /* The side borders come second and include the rows just added above and below, which fills the
     corners with the nearest corner sample. The plane needs border rows and columns of allocated
     memory on each side. */
  for (int y = -border; y < h + border; y++) {
    uint8_t* row = plane + y * stride;
    memset(row - border, row[0], (size_t)border);
    memset(row + w, row[w - 1], (size_t)border);
  }
}

/* One inner row of the denoiser: s, p the current rows, with their upper
 * and lower neighbours one stride away; out gets the w - 2 inner samples. */
void h264e_denoise_row_c(const uint8_t* s, int ss, const uint8_t* pu,
                         const uint8_t* p, const uint8_t* pd, uint8_t* out,
                         int x0, int x1) {
  for (int x = x0; x < x1; x++) {
    /* d1 measures the change of this sample and n the mean change of its four neighbours. Noise
       tends to cancel in the neighbour sum, while real movement shows in both. */
    int d1 = abs(s[x] - p[x]);
    int np = pu[x] + p[x - 1] + p[x + 1] + pd[x];
    int ns = s[x - ss] + s[x - 1] + s[x + 1] + s[x + ss];
    int n = abs(np - ns) >> 2;
    int g1 = g_diff_to_gainQ8[d1];
    int g2 = 4 * g_diff_to_gainQ8[n];
    if (g2 > 255) g2 = 255;
    /* w is the share of the old sample in 65535ths; a gain of 255 from either measure makes it 0
       and the input passes unchanged. With g1 = 55 and g2 = 155, w is 20000, and p = 100 with s =
       110 gives 107. */
    int w = (255 - g2) * (255 - g1);
    out[x] = (uint8_t)((p[x] * w + s[x] * (65535 - w) + 32768) >> 16);
  }
}

void h264e_denoise_run_generic(const uint8_t* src, int src_stride, uint8_t* hist,
                               int hist_stride, int w, int h, uint8_t* scratch,
                               h264e_denoise_row_fn row_fn) {
  /* Rows are written one row late, so every neighbour sum reads the
   * previous plane as it was before this pass; the two scratch lines hold
   * the finished row and the previous row's old samples. */
  uint8_t* done = scratch;      /* result of the row above the current one */
  uint8_t* old_up = scratch + w; /* the previous plane's row above */
  /* Such a plane has no inner samples with four neighbours, so the input is taken over as it is.
     Otherwise scratch must hold 2 * w bytes. */
  if (h <= 2 || w <= 2) {
    for (int y = 0; y < h; y++) memcpy(hist + y * hist_stride, src + y * src_stride, (size_t)w);
    return;
  }
  /* The old first row must be saved before the input overwrites it, because row 1 still needs it
     as its upper neighbour. */
  memcpy(old_up, hist, (size_t)w);
  memcpy(hist, src, (size_t)w); /* first row from the input */
  for (int y = 1; y < h - 1; y++) {
    const uint8_t* s = src + y * src_stride;
    uint8_t* p = hist + y * hist_stride;
    const uint8_t* pd = p + hist_stride;
    /* The row function covers columns 1 to w - 2; the outer two have no neighbour on one side and
       come from the input. */
    done[0] = s[0];
    done[w - 1] = s[w - 1];
    row_fn(s, src_stride, old_up, p, pd, done, 1, w - 1);
    /* Keep the old row for the next row's upper neighbour, then write. */
    memcpy(old_up, p, (size_t)w);
    memcpy(p, done, (size_t)w);
  }
  /* Has to wait until the loop is done: row h - 2 reads the old last row as its lower neighbour. */
  memcpy(hist + (h - 1) * hist_stride, src + (h - 1) * src_stride, (size_t)w);
}

static void denoise_run_c(const uint8_t* src, int src_stride, uint8_t* hist,
                          int hist_stride, int w, int h, uint8_t* scratch) {
  h264e_denoise_run_generic(src, src_stride, hist, hist_stride, w, h, scratch,
                            h264e_denoise_row_c);
}

static int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

/* The table starts at index 10, and lower indices share that first row. A row holds alpha at 0,
   the tc0 limits for strengths 1 to 3 at the same positions, and beta at 4. */
const uint8_t* h264e_deblock_params(int index) { return g_a_tc0_b[clip3(10, 51, index) - 10]; }

/* Filters n sample lines across one edge. p points at q0 of the first line;
 * step crosses the edge, next moves along it. */
static void filter_luma(uint8_t* p, int step, int next, const uint8_t* bs4, int index) {
  const uint8_t* t = h264e_deblock_params(index);
  int alpha = t[0], beta = t[4];
  for (int seg = 0; seg < 4; seg++) {
    int bs = bs4[seg];
    for (int k = 0; k < 4; k++, p += next) {
      /* Strength 0 leaves the line alone, but p still moves on through the loop header so the
         later segments stay aligned. */
      if (!bs) continue;
      int p0 = p[-step], p1 = p[-2 * step], p2 = p[-3 * step];
      int q0 = p[0], q1 = p[step], q2 = p[2 * step];
      /* A step of alpha or more across the edge, or of beta or more beside it, is taken for
         picture content and left unfiltered. */
      if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) continue;
      int ap = abs(p2 - p0), aq = abs(q2 - q0);
      if (bs < 4) {
        int tc0 = t[bs];
        /* Each smooth side widens the limit by one. For p1 = p0 = 100 and q0 = q1 = 108, the
           correction is (32 - 8 + 4) >> 3 = 3; with tc = 2 it is cut to 2, giving 102 and 106. */
        int tc = tc0 + (ap < beta) + (aq < beta);
        int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        p[-step] = (uint8_t)clip255(p0 + d);
        p[0] = (uint8_t)clip255(q0 - d);
        /* Works from the samples loaded before p0 was changed, and is limited by tc0 and not by
           the widened tc. */
        if (ap < beta) p[-2 * step] = (uint8_t)(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
        if (aq < beta) p[step] = (uint8_t)(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
      } else {
        int p3 = p[-4 * step], q3 = p[3 * step];
        /* The long filter changes three samples on a side, and needs a small step across the edge
           as well as a smooth side. Each side is decided separately; one that fails has only its
           edge sample changed. */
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
  const uint8_t* t = h264e_deblock_params(index);
  int alpha = t[0], beta = t[4];
  for (int k = 0; k < 8; k++, p += next) {
    int bs = bs4[k >> 1];
    if (!bs) continue;
    int p0 = p[-step], p1 = p[-2 * step], q0 = p[0], q1 = p[step];
    if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) continue;
    if (bs < 4) {
      /* Chroma does not test the samples further out, so the limit is always one above tc0, and
         just the two samples at the edge change. */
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

/* vertical means that the edge itself runs vertically: the filter then crosses it in steps of one
   sample and moves along it by the stride. */
static void deblock_luma_c(uint8_t* q0, int stride, int vertical, const uint8_t* bs4, int index) {
  if (vertical) filter_luma(q0, 1, stride, bs4, index);
  else filter_luma(q0, stride, 1, bs4, index);
}

static void deblock_chroma_c(uint8_t* q0, int stride, int vertical, const uint8_t* bs4, int index) {
  if (vertical) filter_chroma(q0, 1, stride, bs4, index);
  else filter_chroma(q0, stride, 1, bs4, index);
}

void pix_copy_cropped_mb(uint8_t* dst, const uint8_t* src, int src_stride,
                         int avail_w, int avail_h, int size) {
  for (int y = 0; y < size; y++) {
    /* Rows and columns beyond the available area repeat the last real one: with avail_w = 10 and
       size = 16, columns 10 to 15 copy column 9. Both avail_w and avail_h must be at least 1, or
       the index becomes -1. */
    const uint8_t* s = src + (y < avail_h ? y : avail_h - 1) * src_stride;
    for (int x = 0; x < size; x++) dst[y * H264E_WORK_STRIDE + x] = s[x < avail_w ? x : avail_w - 1];
  }
}

/* The entries are positional and must follow the member order of h264e_kernels_t. Several
   neighbours have the same signature, such as the luma and chroma deblocking or the two copies, so
   the compiler would accept them swapped. */
static const h264e_kernels_t kPortable = {
    tq_c,
    quant_luma_dc_c,
    quant_chroma_dc_c,
    transform_add_c,
    intra_predict_16x16_c,
    intra_predict_chroma_c,
    intra_choose_4x4_c,
    qpel_interpolate_luma_c,
    qpel_interpolate_chroma_c,
    qpel_average_wh_align_c,
    sad_mb_8x8_c,
    sad_wh_c,
    copy_8x8_c,
    copy_16x16_c,
    copy_borders_c,
    denoise_run_c,
    deblock_luma_c,
    deblock_chroma_c,
    average_16x16_c,
    sad_average_16x16_c,
    half_bj_16x16_c,
};

/* Returns a constant table with static lifetime, so callers may keep the pointer and never release
   it. */
const h264e_kernels_t* h264e_kernels_portable(void) { return &kPortable; }
