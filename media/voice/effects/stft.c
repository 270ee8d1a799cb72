/*
 * Turns PCM, one hop at a time, into overlapping windowed spectra and turns edited spectra back
 * into PCM. A hop enters history through STFT_input_pcm, then STFT_pcm2freq or the chirp-z pitch
 * shifter fills spec, the filters edit it in place, and STFT_freq2pcm adds the frame into accum
 * and returns the oldest hop. Analysis and synthesis must alternate once per hop, because each
 * slides its own buffer by one hop. The returned pointers are buffers inside the state,
 * overwritten by later calls.
 */
#include "effects/stft.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "effects/fx_fft.h"

static int is_pow2(int n) { return n >= 8 && (n & (n - 1)) == 0; }

/* scale is the reciprocal of the window's RMS, so windowing keeps the signal's power: the sine
   window has a mean square of 1/2 and gets about 1.414, the rectangle gets 1. */
static void make_window(float* w, float* scale, int N, int type) {
  double e = 0, mx = 0;
  for (int j = 0; j < N; ++j) {
    double v = 1.0;
    if (type == STFT_WIN_SINE) {
      v = sin((j + 0.5) * M_PI / N);
    } else if (type == STFT_WIN_FLATTOP) {
      double t = 2 * M_PI * j / (N - 1);
      v = 1 - 1.96138 * cos(t) + 1.59096 * cos(2 * t) - 0.8223 * cos(3 * t) + 0.208932 * cos(4 * t) -
          0.016155 * cos(5 * t);
    }
    w[j] = (float)v;
    if (fabs(v) > mx) mx = fabs(v);
  }
  if (type == STFT_WIN_FLATTOP)
    for (int j = 0; j < N; ++j) w[j] = (float)(w[j] / mx);
  for (int j = 0; j < N; ++j) e += (double)w[j] * w[j];
  *scale = (float)(1.0 / sqrt(e / N));
}

int STFT_init(stft_state* s, int N, int K, int aw, int sw) {
  /* Zeroing comes before the argument check so that a failed init leaves NULL pointers, which the
     close function can free. */
  memset(s, 0, sizeof(*s));
  if (!is_pow2(N) || K < 1 || N % K != 0) return STFT_ERR_ARG;
  s->N = N; s->K = K; s->hop = N / K; s->bins = N / 2 + 1;
  s->history = (int16_t*)calloc(N, sizeof(int16_t));
  s->accum = (float*)calloc(N, sizeof(float));
  s->out_hop = (int16_t*)calloc(s->hop, sizeof(int16_t));
  s->time = (float*)calloc(N, sizeof(float));
  s->spec = (float*)calloc(N + 2, sizeof(float));
  s->mag = (float*)calloc(s->bins, sizeof(float));
  s->scratch = (float*)calloc(N + 2, sizeof(float));
  s->twid = FFT_radix4_alloc_twid(N / 2);
  s->split = (float*)calloc(N, sizeof(float));
  s->win_a = (float*)calloc(N, sizeof(float));
  s->win_s = (float*)calloc(N, sizeof(float));
  if (!s->history || !s->accum || !s->out_hop || !s->time || !s->spec || !s->mag || !s->scratch ||
      !s->twid || !s->split || !s->win_a || !s->win_s) {
    STFT_close(s);
    return STFT_ERR_ALLOC;
  }
  for (int k = 0; k < N / 2; ++k) {
    s->split[2 * k] = (float)cos(2 * M_PI * k / N);
    s->split[2 * k + 1] = (float)-sin(2 * M_PI * k / N);
  }
  make_window(s->win_a, &s->scale_a, N, aw);
  make_window(s->win_s, &s->scale_s, N, sw);
  return STFT_OK;
}

void STFT_close(stft_state* s) {
  free(s->history); free(s->accum); free(s->out_hop); free(s->time); free(s->spec);
  free(s->mag); free(s->scratch); free(s->twid); free(s->split); free(s->win_a); free(s->win_s);
  s->history = NULL; s->out_hop = NULL;
  s->accum = s->time = s->spec = s->mag = s->scratch = s->twid = s->split = s->win_a = s->win_s = NULL;
}

/* Slides one hop into the history and windows the whole frame at a full scale of 1.0. spec gets a
   copy because STFT_r2c works in place there. scale_a is not applied here: STFT_pcm2freq
   multiplies by it, and the pitch shifter carries it in its B chirp. */
void STFT_input_pcm(stft_state* s, const int16_t* hop) {
  memmove(s->history, s->history + s->hop, sizeof(int16_t) * (s->N - s->hop));
  memcpy(s->history + s->N - s->hop, hop, sizeof(int16_t) * s->hop);
  for (int j = 0; j < s->N; ++j) s->time[j] = s->history[j] * s->win_a[j] / 32768.f;
  memcpy(s->spec, s->time, sizeof(float) * s->N);
}

/* spec[0..N) holds N real samples; afterwards bins complex values scaled by
 * sqrt(2/N), DC and Nyquist halved. */
void STFT_r2c(stft_state* s) {
  /* Even samples serve as the real parts and odd samples as the imaginary parts of one N/2-point
     transform. Bin k and the conjugate of bin h - k separate into the even spectrum E and the odd
     spectrum O, and X[k] = E + e^(-2 pi i k / N) O. */
  int h = s->N / 2;
  float* z = s->spec;
  FFT_radix4(z, h, 1, s->twid);
  float* X = s->scratch;
  float sc = sqrtf(2.f / s->N);
  for (int k = 0; k <= h; ++k) {
    int a = k % h, b = (h - k) % h;
    float zr = z[2 * a], zi = z[2 * a + 1], cr = z[2 * b], ci = -z[2 * b + 1];
    float er = (zr + cr) / 2, ei = (zi + ci) / 2;
    /* (Z - conj) / 2i */
    float dr = (zr - cr) / 2, di = (zi - ci) / 2;
    float or_ = di, oi = -dr;
    float wr = k < h ? s->split[2 * k] : -1.f, wi = k < h ? s->split[2 * k + 1] : 0.f;
    X[2 * k] = (er + wr * or_ - wi * oi) * sc;
    X[2 * k + 1] = (ei + wr * oi + wi * or_) * sc;
  }
  X[0] *= 0.5f; X[1] = 0;
  X[2 * h] *= 0.5f; X[2 * h + 1] = 0;
  memcpy(s->spec, X, sizeof(float) * (s->N + 2));
}

void STFT_c2r(stft_state* s) {
  int h = s->N / 2;
  float* S = s->spec;
  float* Z = s->scratch;
  float inv = 1.f / sqrtf(2.f / s->N);
  for (int k = 0; k < h; ++k) {
    float xr = S[2 * k] * inv, xi = S[2 * k + 1] * inv;
    float yr = S[2 * (h - k)] * inv, yi = -S[2 * (h - k) + 1] * inv;
    /* k = 0 pairs DC with Nyquist, the two bins STFT_r2c halved, so both are doubled back. */
    if (k == 0) { xr *= 2; xi *= 2; yr *= 2; yi *= 2; }
    float er = (xr + yr) / 2, ei = (xi + yi) / 2;
    float dr = (xr - yr) / 2, di = (xi - yi) / 2;
    float wr = s->split[2 * k], wi = -s->split[2 * k + 1];
    float or_ = dr * wr - di * wi, oi = dr * wi + di * wr;
    Z[2 * k] = er - oi;
    Z[2 * k + 1] = ei + or_;
  }
  FFT_radix4(Z, h, -1, s->twid);
  for (int j = 0; j < s->N; ++j) s->time[j] = Z[j] / (float)h;
}

float* STFT_pcm2freq(stft_state* s, const int16_t* hop) {
  STFT_input_pcm(s, hop);
  for (int j = 0; j < s->N; ++j) s->spec[j] *= s->scale_a;
  STFT_r2c(s);
  return s->spec;
}

/* Overlap-adds the frame and returns the hop that has now received all K frames, so output trails
   input by N - hop samples. With sine windows and K = 4 the squared windows sum to 2 and the two
   scales multiply to 2, so 2 * 2 / 4 gives unity gain. */
const int16_t* STFT_freq2pcm(stft_state* s) {
  STFT_c2r(s);
  float g = s->scale_s / s->K;
  int N = s->N, hp = s->hop;
  for (int j = 0; j < N - hp; ++j) s->accum[j] = s->accum[j + hp] + s->time[j] * g * s->win_s[j];
  for (int j = N - hp; j < N; ++j) s->accum[j] = s->time[j] * g * s->win_s[j];
  for (int j = 0; j < hp; ++j) {
    float v = s->accum[j] * 32768.f + 0.5f;
    /* The negated comparison also sends NaN to -32768, so it never reaches the integer conversion. */
    if (!(v > -32768.f)) v = -32768.f;
    if (v > 32767.f) v = 32767.f;
    s->out_hop[j] = (int16_t)v;
  }
  return s->out_hop;
}

int STFT_pcm_hop_max_abs(const int16_t* p, int n) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    int a = p[i] < 0 ? -p[i] : p[i];
    if (a > m) m = a;
  }
  return m;
}

void STFT_FLT_bandpass_apply(float* spec, int lo, int hi, int rate) {
  for (int j = 0; j < STFT_NS_BINS; ++j) {
    long f = (long)j * rate / 1024;
    if (f < lo || f > hi) spec[2 * j] = spec[2 * j + 1] = 0;
  }
}

/* Acts only when the energy above the split bin exceeds the energy up to it. The gain then slopes
   from 1 at DC to d at the split and stays there: four times the energy above gives d = 0.5. The
   split lies near 800 Hz, bin 51 at 16000 Hz. */
void STFT_FLT_deesser_apply(float* spec, int rate) {
  if (rate <= 0) return;
  int sp = 820800 / rate;
  if (sp < 1) sp = 1;
  double lo = 0, hi = 0;
  for (int j = 0; j < STFT_NS_BINS; ++j) {
    double p = (double)spec[2 * j] * spec[2 * j] + (double)spec[2 * j + 1] * spec[2 * j + 1];
    if (j <= sp) lo += p; else hi += p;
  }
  if (!(hi > lo)) return;
  float d = (float)sqrt(lo / hi);
  if (d < 0.1f) d = 0.1f;
  for (int j = 0; j < STFT_NS_BINS; ++j) {
    float r = (float)j / sp;
    float g = (r < 1 ? r : 1) * d + (1 - r > 0 ? 1 - r : 0);
    spec[2 * j] *= g; spec[2 * j + 1] *= g;
  }
}

/* ---- pitch shift ---- */

static const float* phase_table(void) {
  static float t[512];
  static int ready;
  if (!ready) {  /* idempotent fill; a race writes the same values */
    for (int i = 0; i < 256; ++i) { t[2 * i] = (float)cos(i * M_PI / 255); t[2 * i + 1] = (float)sin(i * M_PI / 255); }
    ready = 1;
  }
  return t;
}

int STFT_PS_pitch_shift_chirpz_init(stft_ps_state* s, int N, int K) {
  memset(s, 0, sizeof(*s));
  int r = STFT_init(&s->st, N, K, STFT_WIN_SINE, STFT_WIN_SINE);
  if (r != STFT_OK) return r;
  /* m ends at 2N, so M is 4N; that is long enough for the circular convolution not to wrap into
     the bins that are read. */
  int m = 1;
  while (m <= 2 * N - 1) m *= 2;
  s->M = 2 * m; /* 4096 for N = 1024 */
  int bins = s->st.bins;
  s->A = (float*)calloc(2 * N, sizeof(float));
  s->B = (float*)calloc(2 * N, sizeof(float));
  s->C = (float*)calloc(2 * s->M, sizeof(float));
  s->work = (float*)calloc(2 * s->M, sizeof(float));
  s->fft_twid = FFT_radix4_alloc_twid(s->M);
  s->adv = (float*)calloc(2 * bins, sizeof(float));
  s->phase = (float*)calloc(2 * bins, sizeof(float));
  s->corr = (float*)calloc(2 * bins, sizeof(float));
  s->saved = (float*)calloc(2 * bins, sizeof(float));
  if (!s->A || !s->B || !s->C || !s->work || !s->fft_twid || !s->adv || !s->phase || !s->corr || !s->saved) {
    STFT_PS_pitch_shift_chirpz_close(s);
    return STFT_ERR_ALLOC;
  }
  /* Rotations are multiplied up frame by frame, so they must start at 1; from zero they would mute
     the output. */
  for (int l = 0; l < bins; ++l) s->phase[2 * l] = 1;
  s->pitch = 0;
  STFT_PS_pitch_shift_chirpz_setpitch_shift(s, 1.f);
  phase_table();
  return STFT_OK;
}

void STFT_PS_pitch_shift_chirpz_close(stft_ps_state* s) {
  STFT_close(&s->st);
  free(s->A); free(s->B); free(s->C); free(s->work); free(s->fft_twid);
  free(s->adv); free(s->phase); free(s->corr); free(s->saved);
  s->A = s->B = s->C = s->work = s->fft_twid = s->adv = s->phase = s->corr = s->saved = NULL;
}

/* Chirps carry the negative exponent so the result matches the forward
 * real transform's sign (bin l holds the input's content at l/p bins); the
 * phase advance and the per-frame correction turn the other way with it. */
void STFT_PS_pitch_shift_chirpz_setpitch_shift(stft_ps_state* s, float p) {
  /* A zero, negative or NaN pitch leaves the former tables in force, which is why the frame code
     reads s->pitch and not its argument. */
  if (!s->A || p == s->pitch || !(p > 0)) return;
  s->pitch = p;
  int N = s->st.N, M = s->M, bins = s->st.bins, K = s->st.K;
  /* As kl = (k^2 + l^2 - (l - k)^2) / 2, a transform with bins spaced 1/p apart becomes a chirp on
     the input (A), a convolution with the opposite chirp (C) and a chirp on the output (B). With p
     = 2, output bin 100 reads the input near bin 50. */
  double w = (double)(M - 1) / M * M_PI / (N * (double)p);
  double ga = p < 1 ? 1.0 / p : 1.0, gb = 2.0 * sqrt(1.0 / N) / M;
  for (int k = 0; k < N; ++k) {
    double a = fmod(w * (double)k * k, 2 * M_PI);
    s->A[2 * k] = (float)(cos(a) * ga); s->A[2 * k + 1] = (float)(-sin(a) * ga);
    s->B[2 * k] = (float)(cos(a) * gb); s->B[2 * k + 1] = (float)(-sin(a) * gb);
  }
  memset(s->C, 0, sizeof(float) * 2 * M);
  for (int l = 0; l < N; ++l) {
    double a = fmod(w * (double)l * l, 2 * M_PI);
    s->C[2 * l] = (float)cos(a); s->C[2 * l + 1] = (float)sin(a);
  }
  for (int j = 1; j <= N; ++j) {
    double a = fmod(w * (double)j * j, 2 * M_PI);
    s->C[2 * (M - j)] = (float)cos(a); s->C[2 * (M - j) + 1] = (float)sin(a);
  }
  /* C stays in bit-reversed order: each frame is multiplied by it in that same order, and the DIT
     core then restores natural order. */
  FFT_radix4_dif4_core(s->C, M, s->fft_twid);
  for (int l = 0; l < bins; ++l) {
    /* Content moved from bin l / p to l advanced by 2 pi l / (p K) per hop but has to advance by 2
       pi l / K; adv holds the difference, pi / 4 for p = 2, K = 4, l = 1. */
    double a = 2 * M_PI * l * (1 - 1.0 / p) / K;
    s->adv[2 * l] = (float)cos(a); s->adv[2 * l + 1] = (float)sin(a);
  }
}

static void cmul(float* a, const float* b) {
  float r = a[0] * b[0] - a[1] * b[1], i = a[0] * b[1] + a[1] * b[0];
  a[0] = r; a[1] = i;
}

float* STFT_PS_pitch_shift_chirpz_pcm2freq(stft_ps_state* s, const int16_t* hop, float p) {
  stft_state* st = &s->st;
  int N = st->N, M = s->M, bins = st->bins, K = st->K;
  STFT_PS_pitch_shift_chirpz_setpitch_shift(s, p);
  STFT_input_pcm(st, hop);
  float* w = s->work;
  memset(w, 0, sizeof(float) * 2 * M);
  for (int k = 0; k < N; ++k) { w[2 * k] = st->time[k] * s->A[2 * k]; w[2 * k + 1] = st->time[k] * s->A[2 * k + 1]; }
  FFT_radix4_dif4_core(w, M, s->fft_twid);
  for (int i = 0; i < M; ++i) cmul(w + 2 * i, s->C + 2 * i);
  FFT_radix4_dit4_core(w, M, s->fft_twid);
  float* sp = st->spec;
  for (int l = 0; l < bins; ++l) {
    sp[2 * l] = w[2 * l]; sp[2 * l + 1] = w[2 * l + 1];
    cmul(sp + 2 * l, s->B + 2 * l);
  }
  if (fabs((double)s->pitch - 1.0) <= 1e-6) return sp;
  double ps = s->pitch;
  /* With p below 1 these bins would read beyond the input's Nyquist; p = 0.5 clears bins 256 to
     512 of 513. */
  for (int l = (int)floor(bins * ps); l < bins; ++l) if (l >= 0) sp[2 * l] = sp[2 * l + 1] = 0;
  float* P = st->mag;
  for (int j = 0; j < bins; ++j) P[j] = sp[2 * j] * sp[2 * j] + sp[2 * j + 1] * sp[2 * j + 1];
  const float* tab = phase_table();
  for (int j = 1; j < bins - 1; ++j) {
    double d = (P[j + 1] - P[j - 1]) / (P[j - 1] + P[j] + P[j + 1] + 1e-8);
    /* Extends the advance from bin j to j + d, in table steps of pi / 255. With p = 2, K = 4 and d
       = 0.5, u is -31, a turn of about +0.38 radians. */
    int u = (int)((2.0 / K) * (1.0 / ps - 1) * d * 255 + 0.5);
    int a = (u < 0 ? -u : u) % 256;
    s->corr[2 * j] = tab[2 * a];
    s->corr[2 * j + 1] = u < 0 ? tab[2 * a + 1] : -tab[2 * a + 1];
  }
  s->corr[0] = 1; s->corr[1] = 0; s->corr[2 * (bins - 1)] = 1; s->corr[2 * (bins - 1) + 1] = 0;
  memcpy(s->saved, sp, sizeof(float) * 2 * bins);
  for (int j = 0; j < bins; ++j) { cmul(s->phase + 2 * j, s->adv + 2 * j); cmul(s->phase + 2 * j, s->corr + 2 * j); }
  int end = 0;
  for (int j = 1; j < bins - 1; ++j) {
    if (!(P[j] > P[j - 1] && P[j] > P[j + 1])) continue;
    /* The bins on a peak's falling flanks take its rotation so that one partial turns as a whole.
       The lower flank stops at the previous peak's reach: after a peak at 100, end is 110, and a
       peak at 105 changes nothing below itself. */
    int lo = j - 10 > end ? j - 10 : end;
    for (int i = j - 1; i >= lo && i >= 0 && P[i] < P[i + 1]; --i) {
      s->phase[2 * i] = s->phase[2 * j]; s->phase[2 * i + 1] = s->phase[2 * j + 1];
    }
    int hi = j + 10 < bins - 1 ? j + 10 : bins - 1;
    int i = j + 1;
    for (; i <= hi && P[i] < P[i - 1]; ++i) {
      s->phase[2 * i] = s->phase[2 * j]; s->phase[2 * i + 1] = s->phase[2 * j + 1];
    }
    end = hi;
  }
  for (int j = 0; j < bins; ++j) cmul(sp + 2 * j, s->phase + 2 * j);
  /* Repeated float products let the rotations drift from unit length, so they are normalised every
     1025 shifted frames. */
  if (++s->frames > 1024) {
    for (int j = 0; j < bins; ++j) {
      float n = sqrtf(s->phase[2 * j] * s->phase[2 * j] + s->phase[2 * j + 1] * s->phase[2 * j + 1] + 1e-12f);
      s->phase[2 * j] /= n; s->phase[2 * j + 1] /= n;
    }
    s->frames = 0;
  }
  return sp;
}
