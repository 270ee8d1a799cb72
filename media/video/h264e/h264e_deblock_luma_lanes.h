/* The luma edge filter of the standard over a vector of 16-bit lanes,
 * written once for the SSE2 (8 lanes) and AVX2 (16 lanes) deblocking
 * kernels of h264e_deblock_sse2.c, which include it with the lane type LV,
 * the function head LFN and the operations L_* defined (undefined again at
 * the end). P[i], Q[i] are p_i, q_i; bs and tc0 per lane. Returns which
 * samples it may have changed: H264E_LUMA_NONE, H264E_LUMA_NORMAL (p1..q1)
 * or H264E_LUMA_STRONG (p2..q2), so that the caller writes back no more.
 * No include guard: included once per width. */
#define L_SEL(m, a, b) L_OR(L_AND(m, a), L_ANDNOT(m, b))
#define L_ABSD(a, b) L_SUB(L_MAX(a, b), L_MIN(a, b))
#define L_CLIP(v, lo, hi) L_MIN(L_MAX(v, lo), hi)
#define L_LT(a, b) L_GT(b, a)
/* The strong filter's values on one side (x) of the edge, y the other:
 * x0' (s0), x1' (s1), x2' (s2) and the weak x0' (w0). */
#define L_STRONG_SIDE(x0, x1, x2, x3, y0, y1, s0, s1, s2, w0)                                          \
  LV s0 = L_SRAI(L_ADD(L_ADD(L_ADD(x2, L_SLLI(x1, 1)), L_ADD(L_SLLI(x0, 1), L_SLLI(y0, 1))), L_ADD(y1, four)), 3); \
  LV s1 = L_SRAI(L_ADD(L_ADD(x2, x1), L_ADD(L_ADD(x0, y0), two)), 2);                                    \
  LV s2 = L_SRAI(L_ADD(L_ADD(L_SLLI(x3, 1), L_ADD(L_SLLI(x2, 1), x2)), L_ADD(L_ADD(x1, x0), L_ADD(y0, four))), 3); \
  LV w0 = L_SRAI(L_ADD(L_ADD(L_SLLI(x1, 1), x0), L_ADD(y1, two)), 2)

LFN(LV P[4], LV Q[4], LV bs, LV tc0, int alpha, int beta) {
  const LV z = L_ZERO(), one = L_SET1(1), two = L_SET1(2);
  const LV four = L_SET1(4), k255 = L_SET1(255);
  const LV va = L_SET1((short)alpha), vb = L_SET1((short)beta);
  LV p0 = P[0], p1 = P[1], p2 = P[2], p3 = P[3], q0 = Q[0], q1 = Q[1], q2 = Q[2], q3 = Q[3];
  LV m = L_GT(bs, z);
  m = L_AND(m, L_LT(L_ABSD(p0, q0), va));
  m = L_AND(m, L_LT(L_ABSD(p1, p0), vb));
  m = L_AND(m, L_LT(L_ABSD(q1, q0), vb));
  /* no lane filtered: the samples stay */
  if (!L_MOVEMASK(m)) return H264E_LUMA_NONE;
  LV apm = L_LT(L_ABSD(p2, p0), vb), aqm = L_LT(L_ABSD(q2, q0), vb);
  LV strong_bs = L_AND(L_EQ(bs, four), m);

  /* bS < 4 */
  LV tc = L_SUB(L_SUB(tc0, apm), aqm);
  LV d = L_ADD(L_SLLI(L_SUB(q0, p0), 2), L_SUB(p1, q1));
  d = L_SRAI(L_ADD(d, four), 3);
  d = L_CLIP(d, L_SUB(z, tc), tc);
  LV np0 = L_CLIP(L_ADD(p0, d), z, k255), nq0 = L_CLIP(L_SUB(q0, d), z, k255);
  LV avg = L_SRAI(L_ADD(L_ADD(p0, q0), one), 1);
  LV ntc0 = L_SUB(z, tc0);
  LV np1 = L_ADD(p1, L_CLIP(L_SRAI(L_SUB(L_ADD(p2, avg), L_SLLI(p1, 1)), 1), ntc0, tc0));
  LV nq1 = L_ADD(q1, L_CLIP(L_SRAI(L_SUB(L_ADD(q2, avg), L_SLLI(q1, 1)), 1), ntc0, tc0));
  np1 = L_SEL(apm, np1, p1);
  nq1 = L_SEL(aqm, nq1, q1);
  if (!L_MOVEMASK(strong_bs)) {
    /* only the normal filter: the edges inside inter macroblocks */
    P[0] = L_SEL(m, np0, p0);
    P[1] = L_SEL(m, np1, p1);
    Q[0] = L_SEL(m, nq0, q0);
    Q[1] = L_SEL(m, nq1, q1);
    return H264E_LUMA_NORMAL;
  }

  /* bS 4 */
  LV st = L_LT(L_ABSD(p0, q0), L_SET1((short)((alpha >> 2) + 2)));
  LV sp = L_AND(apm, st), sq = L_AND(aqm, st);
  L_STRONG_SIDE(p0, p1, p2, p3, q0, q1, s_p0, s_p1, s_p2, w_p0);
  L_STRONG_SIDE(q0, q1, q2, q3, p0, p1, s_q0, s_q1, s_q2, w_q0);
  LV f_p0 = L_SEL(sp, s_p0, w_p0), f_p1 = L_SEL(sp, s_p1, p1), f_p2 = L_SEL(sp, s_p2, p2);
  LV f_q0 = L_SEL(sq, s_q0, w_q0), f_q1 = L_SEL(sq, s_q1, q1), f_q2 = L_SEL(sq, s_q2, q2);

  P[0] = L_SEL(m, L_SEL(strong_bs, f_p0, np0), p0);
  P[1] = L_SEL(m, L_SEL(strong_bs, f_p1, np1), p1);
  P[2] = L_SEL(m, L_SEL(strong_bs, f_p2, p2), p2);
  Q[0] = L_SEL(m, L_SEL(strong_bs, f_q0, nq0), q0);
  Q[1] = L_SEL(m, L_SEL(strong_bs, f_q1, nq1), q1);
  Q[2] = L_SEL(m, L_SEL(strong_bs, f_q2, q2), q2);
  return H264E_LUMA_STRONG;
}

#undef L_SEL
#undef L_ABSD
#undef L_CLIP
#undef L_LT
#undef L_STRONG_SIDE
/* the includer's definitions too */
#undef LV
#undef LFN
#undef L_ZERO
#undef L_SET1
#undef L_ADD
#undef L_SUB
#undef L_SLLI
#undef L_SRAI
#undef L_AND
#undef L_OR
#undef L_ANDNOT
#undef L_GT
#undef L_EQ
#undef L_MAX
#undef L_MIN
#undef L_MOVEMASK
