#include "codecs/g711plus.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "codecs/g711.h"

/* Field order and sizes are part of the state's contract (272 bytes). */
struct g711plus_enc_state {
  int16_t hist[80];  /* reconstructed signal of the last two blocks, older first */
  int16_t gain;      /* Q12 */
  int16_t a[4];      /* noise-feedback filter a1..a4, Q12 */
  int16_t k1;        /* high part of the first reflection coefficient, Q15 */
  int16_t e[4];      /* feedback errors e[n-1]..e[n-4] */
  int16_t hp_prev;   /* previous input sample of the high-pass */
  int32_t hp_mem;
  int16_t in[G711PLUS_BLOCK];
  int32_t in_count;
};

_Static_assert(sizeof(struct g711plus_enc_state) == G711PLUS_STATE_BYTES, "state layout");

/* Analysis window, Q15 (entries 1..79 are used). */
static const int16_t NS_window[80] = {
    0,     668,   1142,  1636,  2152,  2688,  3245,  3820,  4414,  5026,  5654,  6299,  6959,  7634,
    8321,  9020,  9731,  10451, 11181, 11917, 12660, 13408, 14160, 14913, 15668, 16423, 17176, 17925,
    18671, 19410, 20142, 20866, 21579, 22282, 22971, 23646, 24306, 24950, 25575, 26181, 26767, 27332,
    27873, 28391, 28884, 29352, 29793, 30206, 30590, 30946, 31271, 31566, 31830, 32061, 32261, 32428,
    32562, 32663, 32730, 32764, 32730, 32428, 31830, 30946, 29793, 28391, 26767, 24950, 22971, 20866,
    18671, 16423, 14160, 11917, 9731,  7634,  5654,  3820,  2152,  668};

/* Lag window for lags 1..4, Q31. */
static const int32_t NS_lag_32[4] = {2137753334, 2109458896, 2063131258, 1999976846};

#define Q31_STOP 2146304000LL /* 0.99945 */

static int16_t sat16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
static int64_t sat_range(int64_t v, int64_t lo, int64_t hi) { return v > hi ? hi : v < lo ? lo : v; }

g711plus_enc_state* g711plus_enc_alloc(void) {
  g711plus_enc_state* st = (g711plus_enc_state*)calloc(1, sizeof(*st));
  g711plus_enc_reset(st);
  return st;
}

void g711plus_enc_free(g711plus_enc_state* st) { free(st); }

void g711plus_enc_reset(g711plus_enc_state* st) {
  if (!st) return;
  memset(st, 0, sizeof(*st));
  st->gain = 4096;
}

/* Levinson-Durbin recursion of order 4 on r[0..4] (r[0] normalised into
 * [2^30, 2^31)); predictor in Q24. Returns 0 and fills a_q12 / k1 when every
 * reflection coefficient stays inside the stop threshold, else -1. */
static int levinson4(const int64_t r[5], int16_t a_q12[4], int16_t* k1) {
  int64_t a[5] = {0}, tmp[5];
  int64_t err = r[0];
  int64_t first = 0;
  for (int i = 1; i <= 4; ++i) {
    __int128 acc = (__int128)r[i] * (1 << 24);
    for (int j = 1; j < i; ++j) acc += (__int128)a[j] * r[i - j];
    if (err <= 0) return -1;
    /* k in Q31 */
    const __int128 kk = -(acc * 128) / err;
    if (kk > Q31_STOP || kk < -Q31_STOP) return -1;
    const int64_t k = (int64_t)kk;
    if (i == 1) first = k;
    for (int j = 1; j < i; ++j) tmp[j] = a[j] + (int64_t)(((__int128)k * a[i - j]) >> 31);
    for (int j = 1; j < i; ++j) a[j] = tmp[j];
    a[i] = k >> 7;
    err = (int64_t)(((__int128)err * (((__int128)1 << 62) - (__int128)k * k)) >> 62);
  }
  for (int i = 0; i < 4; ++i) a_q12[i] = sat16((a[i + 1] + 2048) >> 12);
  /* The recursion's own coefficient, -r1/r0: near 1 when the pre-emphasised
   * history is dominated by content close to half the sampling rate, where
   * the shaping filter's gain would otherwise run away. */
  *k1 = sat16(first >> 16);
  return 0;
}

/* Derives this block's feedback filter from the history; returns whether the
 * block is quiet. */
static int analyse(g711plus_enc_state* st, int16_t use[4]) {
  const int16_t* h = st->hist;
  int changes = 0;
  for (int k = 0; k < 79; ++k) changes += (h[k] < 0) != (h[k + 1] < 0);
  const int64_t mu = 256 * (79 - changes) + 12543; /* Q15 */

  int32_t s[79];
  for (int k = 0; k < 79; ++k) {
    const int16_t pre = sat16((int64_t)h[k + 1] - ((mu * h[k] + 16384) >> 15));
    s[k] = (int32_t)(((int64_t)pre * NS_window[k + 1] + 16384) >> 15);
  }

  const int64_t max31 = 2147483647LL;
  int64_t r0 = 10000;
  for (int k = 0; k < 79; ++k) r0 = sat_range(r0 + (int64_t)s[k] * s[k], 0, max31);
  int64_t B = 95, v = 100;
  if (r0 * 2 > max31) {
    for (int k = 0; k < 79; ++k) s[k] >>= 2;
    r0 = 625;
    for (int k = 0; k < 79; ++k) r0 = sat_range(r0 + (int64_t)s[k] * s[k], 0, max31);
    B = 23;
    v = 25;
  }
  r0 = r0 * 2 > max31 ? max31 : r0 * 2;

  int d = 0;
  while ((r0 << d) < (1LL << 30)) d++;
  const int quiet = d > 15;

  int64_t r[5];
  r[0] = r0 << d;
  int64_t Bl = B;
  for (int l = 1; l <= 4; ++l) {
    int64_t acc = v * Bl;
    for (int m = 0; m + l < 79; ++m) acc = sat_range(acc + (int64_t)s[m] * s[m + l], -(1LL << 30), 1LL << 30);
    acc = acc * 2 * (1LL << d);
    r[l] = (int64_t)(((__int128)acc * NS_lag_32[l - 1]) >> 31);
    Bl = Bl * 31130 / 32768;
  }

  int16_t a[4], k1;
  if (levinson4(r, a, &k1) == 0) {
    memcpy(st->a, a, sizeof(a));
    st->gain = 4096;
    st->k1 = k1;
  }

  if (quiet) {
    for (int i = 0; i < 4; ++i) use[i] = (int16_t)(st->a[i] >> (d - 15 + i));
    return 1;
  }
  int64_t gamma = 30147;
  if (st->k1 > 32256) gamma = (16LL * 30147 * (34303 - st->k1) + 16384) / 32768;
  int64_t g = gamma;
  for (int i = 0; i < 4; ++i) {
    use[i] = sat16(((int64_t)st->a[i] * g + 16384) >> 15);
    g = (g * gamma + 16384) >> 15;
  }
  return 0;
}

static void encode_block(g711plus_enc_state* st, int law, uint8_t* out) {
  int16_t* x = st->in;
  /* High-pass: removes DC before shaping. */
  for (int n = 0; n < G711PLUS_BLOCK; ++n) {
    int64_t m = st->hp_mem;
    m = m - 16384LL * st->hp_prev - (m >> 5) + 16384LL * x[n];
    st->hp_mem = (int32_t)sat_range(m, -2147483647LL - 1, 2147483647LL);
    st->hp_prev = x[n];
    x[n] = sat16(((int64_t)st->hp_mem + 8192) >> 14);
  }

  int16_t a[4];
  const int quiet = analyse(st, a);
  memmove(st->hist, st->hist + 40, 40 * sizeof(int16_t));

  const int bias = law == 'a' ? 8 : 0;
  for (int n = 0; n < G711PLUS_BLOCK; ++n) {
    int64_t acc = 4096LL * (x[n] + bias);
    for (int i = 0; i < 4; ++i) acc += (int64_t)a[i] * st->e[i];
    const int16_t v = sat16(acc >> 12);
    uint8_t code;
    int16_t rec;
    if (law == 'a') {
      if (quiet && v >= -3 && v <= 19) {
        code = 0xD5;
      } else {
        code = g711_linear_to_alaw(v);
      }
      rec = g711_alaw_to_linear(code);
    } else {
      code = quiet && v >= -7 && v <= 7 ? 0xFF : g711_linear_to_ulaw(v);
      rec = g711_ulaw_to_linear(code);
    }
    out[n] = code;
    const int16_t recon = sat16((int64_t)rec - bias);
    st->hist[40 + n] = recon;
    memmove(st->e + 1, st->e, 3 * sizeof(int16_t));
    st->e[0] = sat16((int64_t)x[n] - recon);
  }
}

int g711plus_enc_encode(g711plus_enc_state* st, int law, const int16_t* samples, int count, uint8_t* out) {
  if (!st || !samples || count <= 0 || (law != 'u' && law != 'a')) return 0;
  int written = 0;
  for (int i = 0; i < count; ++i) {
    st->in[st->in_count++] = samples[i];
    if (st->in_count == G711PLUS_BLOCK) {
      encode_block(st, law, out + written);
      written += G711PLUS_BLOCK;
      st->in_count = 0;
    }
  }
  return written;
}
