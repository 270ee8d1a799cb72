/* Rate control: the quantiser of every picture (and, on request, of every
 * macroblock) from a fixed model of macroblock cost per QP and two learned
 * offsets, under a leaky-bucket buffer model. */
#include "h264e_internal.h"
#include "h264e_tables.h"

/* Expected bits of one macroblock at QP i + 10: predicted, intra. */
static const uint16_t bits_per_mb[2][41] = {
    {664, 597, 530, 484, 432, 384, 341, 297, 262, 235, 198, 173, 153, 131,
     114, 102, 84,  74,  64,  54,  47,  42,  35,  31,  26,  22,  20,  17,
     15,  13,  12,  10,  9,   9,   7,   7,   6,   5,   4,   1,   1},
    {1057, 975, 925, 868, 803, 740, 694, 630, 586, 547, 496, 457, 420, 378,
     345,  318, 284, 258, 234, 210, 190, 178, 155, 141, 129, 115, 102, 95,
     82,   75,  69,  60,  55,  51,  45,  41,  40,  35,  31,  28,  24},
};
#define P_COL 0
#define I_COL 1

/* Depends on both st->qp and st->pic_intra, so the tables go stale as soon as either changes. */
static void build_quant(h264e_state_t* st) {
  int inter = !st->pic_intra;
  h264e_quant_init(&st->q_luma, st->qp, inter);
  h264e_quant_init(&st->q_chroma, qpy2qpc[st->qp], inter);
}

int rc_set_qp(h264e_state_t* st, int qp) {
  /* The maximum is applied after the minimum, so it wins when the two conflict. An unchanged QP
     returns early and keeps the tables. */
  if (qp < st->fc.qp_min) qp = st->fc.qp_min;
  if (qp > st->fc.qp_max) qp = st->fc.qp_max;
  if (qp > 51) qp = 51;
  if (qp == st->qp) return qp;
  st->qp = qp;
  build_quant(st);
  return qp;
}

void h264e_rc_force_qp(h264e_state_t* st, int qp) {
  /* -1 defeats the early return in rc_set_qp, so the tables are rebuilt even at an equal QP; the
     picture type may have changed since. */
  st->qp = -1;
  rc_set_qp(st, qp);
}

static int first_index(int64_t m, const uint16_t* col, int64_t limit, int strict, int none) {
  /* The columns never rise with the index, so the first hit is the lowest QP whose modelled cost
     fits. */
  for (int i = 0; i <= 40; i++) {
    int64_t v = m * col[i];
    if (strict ? v < limit : v <= limit) return i;
  }
  return none;
}

static int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

void h264e_rc_picture_start(h264e_state_t* st, int ref_change) {
  const int64_t R = 8 * (int64_t)st->fc.target_bytes, M = st->mb_count;
  const int64_t Vb = 8 * (int64_t)st->cfg.vbv_bytes;
  const int intra = st->pic_intra;
  int N = (st->cfg.idr_period >= 1 && st->cfg.idr_period <= 64) ? st->cfg.idr_period : 64;
  int t = N - 1;
  int i = 40;
  for (int k = 0; k <= 40; k++)
    if (M * (t * (int64_t)bits_per_mb[P_COL][k] + bits_per_mb[I_COL][k]) <= N * R) {
      i = k;
      break;
    }
  /* With i = 20 the ratio is 190/47, about 4.04. For N = 64 a P picture's share B is then
     64R/67.04, about 0.95R, and an intra picture's rho * B about 3.86R. */
  int64_t rho = ((int64_t)bits_per_mb[I_COL][i] << 16) / bits_per_mb[P_COL][i]; /* Q16 */
  int64_t B = N * R * 65536 / (rho + ((int64_t)t << 16));
  int64_t m = Vb / 16 < R ? Vb / 16 : R;
  int64_t F = st->rc_F, E = st->rc_E, L;
  if (intra) {
    L = ((rho * B) >> 16) - R;
  } else if (ref_change) {
    int64_t d = (int64_t)st->rc_Oi - st->rc_Op;
    d = d < 2 ? 2 : d > 12 ? 12 : d;
    /* c runs from 2 to 15 sixteenths and places the budget between the P share and the intra
       share: d = 12 gives 4080 >> 8 = 15. */
    int64_t c = (d * 340) >> 8;
    L = B + ((((rho - 65536) * c / 16) * B) >> 16) - R;
  } else {
    L = B - R + (st->cfg.vbv_bytes ? (E - F) / 16 : 0);
  }
  /* Keeps the level F + H - R at or below seven eighths of the buffer, though the R / 4 floor
     below may still override this. */
  if (st->cfg.vbv_bytes && L > 7 * (int64_t)st->cfg.vbv_bytes - F) L = 7 * (int64_t)st->cfg.vbv_bytes - F;
  int64_t H = R + L;
  if (H > 16 * R) H = 16 * R;
  if (H < R / 4) H = R / 4;
  if (intra || ref_change) E = B + F + H - 2 * R;
  else E = B + E - R;
  if (E < m) E = m;
  st->rc_H = clamp32(H);
  st->rc_E = clamp32(E);

  int last = st->qp < 0 ? st->pic_init_qp : st->qp;
  int q;
  if (st->cfg.mb_rate_control && st->frame_counter != 0) {
    q = st->rc_A / 256;
  } else {
    if (ref_change) {
      int j = 41;
      for (int k = 0; k <= 40; k++)
        if (M * (bits_per_mb[I_COL][k] + bits_per_mb[P_COL][k]) / 2 < H) {
          j = k;
          break;
        }
      int off = st->rc_Oi > st->rc_Op ? st->rc_Oi : st->rc_Op;
      if (off > st->rc_Op + 6) off = st->rc_Op + 6;
      q = j + off + 10;
      if (q < last) q = last;
    } else {
      int j = first_index(M, bits_per_mb[intra ? I_COL : P_COL], H, 1, 41);
      q = j + st->rc_Op + 10;
    }
    /* A rise in QP takes effect at once, but a larger drop is halved: from 30 towards 20 gives (30
       + 20 + 1) / 2 = 25. */
    if (q + 1 < last) q = (last + q + 1) / 2;
  }
  if (q < 0) q = 0;
  h264e_rc_force_qp(st, q);
  st->last_qp = st->qp;
  st->rc_A = 256 * st->qp;
  st->mb_coded = 0;
  st->rc_M = st->mb_count;
  st->mb_skipped = 0;
}

/* A slice thread's copy runs this over its own band: M and H are the
 * band's share, n counts from the band's first macroblock. */
void h264e_rc_mb_step(h264e_state_t* st, int bits) {
  const int64_t M = st->rc_M;
  int n = ++st->mb_coded;
  /* Compares the bits spent with an even spread of H over M macroblocks, multiplied by M to avoid
     a division. With M = 100, H = 20000 and n = 10 the share is 2000 bits. */
  int64_t d = ((int64_t)bits + 1) * M - (int64_t)st->rc_H * n;
  int q = st->qp;
  /* QP moves only while the deviation is growing away from zero. After three or more steps without
     such growth, the next one only clears rc_trend and leaves QP alone. */
  if (d - st->rc_D > 0 && d > 0) {
    if (st->rc_trend <= 2) q++;
    st->rc_trend = 0;
  } else if (d - st->rc_D < 0 && d < 0) {
    if (st->rc_trend <= 2) q--;
    st->rc_trend = 0;
  } else {
    st->rc_trend++;
  }
  st->rc_D = clamp32(d);
  st->rc_A = st->rc_A - st->rc_A / 256 + q;
  if (q < st->last_qp - 3) q = st->last_qp - 3;
  if (q > st->last_qp + 3) q = st->last_qp + 3;
  rc_set_qp(st, q);
}

/* Returns the filler bytes to write after the picture. */
static int buffer_update(h264e_state_t* st, int bytes) {
  const int64_t R = 8 * (int64_t)st->fc.target_bytes;
  const int64_t Vb = 8 * (int64_t)st->cfg.vbv_bytes;
  int64_t F = st->rc_F + 8 * (int64_t)bytes - R;
  int filler = 0;
  if (!st->cfg.vbv_bytes) {
    F = 0;
  } else {
    if (F < 0) {
      if (st->cfg.vbv_fill_underflow) {
        filler = (int)((-F + 7) / 8);
        F += 8 * (int64_t)filler;
      } else {
        F = 0;
      }
    }
    if (F > Vb && !st->cfg.vbv_allow_overflow) F = Vb;
  }
  st->rc_F = clamp32(F);
  return filler;
}

void h264e_rc_picture_end(h264e_state_t* st, int bytes, int guard_picture) {
  const int64_t M = st->mb_count;
  int ref_change = st->pic_ref_change;
  if (!guard_picture) {
    const uint16_t* col = bits_per_mb[st->pic_intra ? I_COL : P_COL];
    int u = first_index(M, col, 8 * (int64_t)bytes - 32, 0, 41);
    int avg = st->rc_A / 256;
    if (!ref_change) {
      /* rc_Op moves by one step per picture, and only outside a dead band of one QP around u + 10.
         With rc_Op = 0, avg = 30 and u = 18, w exceeds 29 and the offset rises. */
      int w = avg - st->rc_Op;
      if (w < u + 9) st->rc_Op--;
      else if (w > u + 11) st->rc_Op++;
    }
    if (st->pic_intra || ref_change) {
      st->rc_Oi = st->rc_Op;
    } else if (avg - u - 10 > st->rc_Oi) {
      st->rc_Oi = avg - u - 10;
    }
  }
  int filler = buffer_update(st, bytes);
  /* The filler must fit the output: a target far above what the picture
   * needs would otherwise ask for more bytes than the buffers hold. The
   * level keeps only what was written. */
  int64_t room = st->area.raw_bytes - st->area.raw_total - 16;
  int64_t room_out = st->area.out_bytes - st->area.out_len - 16;
  if (room_out < room) room = room_out;
  if (room < 0) room = 0;
  if (filler > room) {
    /* buffer_update counted the full filler, so the part that is not written is taken out of the
       level again. */
    st->rc_F = clamp32(st->rc_F - 8 * ((int64_t)filler - room));
    filler = (int)room;
  }
  if (filler > 0) {
    h264e_bs_t bs;
    nal_start(st, &bs, 0x0C);
    for (int i = 0; i < filler; i++) h264e_bs_put_bits_sse2(&bs, 8, 0xFF);
    nal_end(st, &bs);
  }
}
