/* Spectral noise suppressor with a peak normaliser, on 513-bin spectra. */
#include <math.h>
#include <string.h>

#include "effects/stft.h"

static const int32_t kDefaults[STFT_NS_NUM_OPTIONS] = {0, -80, 20, -90, 10, 1};

void STFT_NS_get_default_options(int32_t opt[STFT_NS_NUM_OPTIONS]) {
  memcpy(opt, kDefaults, sizeof(kDefaults));
}
void STFT_NS_get_options(const stft_ns_state* s, int32_t opt[STFT_NS_NUM_OPTIONS]) {
  memcpy(opt, s->opt, sizeof(s->opt));
}
/* Options 0 to 4 are decibels and become linear factors here; option 5 is a switch tested as it
   stands. The running estimates are kept, so options can change between frames. The defaults give
   fA = 1, fH = 0.1 and gmax of about 3.16. */
void STFT_NS_set_options(stft_ns_state* s, const int32_t opt[STFT_NS_NUM_OPTIONS]) {
  memcpy(s->opt, opt, sizeof(s->opt));
  s->fA = powf(10.f, -opt[0] / 20.f);
  s->fB = powf(10.f, opt[1] / 20.f);
  s->fH = powf(10.f, -opt[2] / 20.f);
  s->fK0 = powf(10.f, opt[3] / 20.f);
  s->gmax = powf(10.f, opt[4] / 20.f);
}

void STFT_NS_init(stft_ns_state* s, int rate, const int32_t* options) {
  memset(s, 0, sizeof(*s));
  s->rate = rate > 0 ? rate : 16000;
  STFT_NS_set_options(s, options ? options : kDefaults);
  s->smooth = 0.984375f;
  s->smooth2 = s->rate > 24000 ? 0.96875f : 0.9375f;
  s->period = 16;
  s->counter = 16;
  s->slow = s->fast = 1.f;
  s->first = 1;
  for (int k = 0; k < STFT_NS_BINS; ++k) {
    s->U[k] = s->T[k] = s->Nn[k] = 1000.f / 32767.f;
    s->G[k] = 1.f;
  }
  s->cap = 1.f;
}

static int switched_off(const stft_ns_state* s) { return s->opt[0] < 1 && s->opt[2] < 1 && s->opt[4] < 1; }

/* Updates the level, noise and gain estimates from one frame without changing it; STFT_NS_apply
   must follow on the same frame to use them. */
void STFT_NS_estimate(stft_ns_state* s, const float* X, int hopPeak) {
  s->skip = 0;
  if (switched_off(s)) return;
  const int B = STFT_NS_BINS;
  double e = (double)X[0] * X[0] + (double)X[2 * (B - 1)] * X[2 * (B - 1)];
  double mid = 0;
  for (int k = 1; k < B - 1; ++k) mid += (double)X[2 * k] * X[2 * k] + (double)X[2 * k + 1] * X[2 * k + 1];
  e = (e + 2 * mid) / 1024.0;
  /* A nearly silent hop leaves the trackers as they are, so silence does not pull the noise
     estimate down, and skip makes the apply step pass the frame through. */
  if (hopPeak <= 16 && !(e > 5.17433e-11)) {
    s->prev_peak = hopPeak;
    s->skip = 1;
    return;
  }
  s->peak = hopPeak;
  if (s->hops++ % 8 == 0) {
    double num = 0, den = 0;
    int lim = (int)(769500.0 / (s->rate / 2.0));
    for (int k = 0; k < B; ++k) {
      float re = X[2 * k], im = X[2 * k + 1], pr = s->prev[2 * k], pi = s->prev[2 * k + 1];
      s->Q[k] = 0.98f * s->Q[k] + 0.02f * (re * re + im * im);
      /* The product with the previous frame's conjugate averages to a large value only where the
         phase advance is steady, so num / den nears 1 for tonal input and falls for noise. */
      s->Cre[k] = 0.98f * s->Cre[k] + 0.02f * (re * pr + im * pi);
      s->Cim[k] = 0.98f * s->Cim[k] + 0.02f * (im * pr - re * pi);
      if (k < lim) { num += (double)s->Cre[k] * s->Cre[k] + (double)s->Cim[k] * s->Cim[k]; den += (double)s->Q[k] * s->Q[k]; }
    }
    s->periodicity = den > 0 ? (float)(num / den) : 0.f;
  }
  memcpy(s->prev, X, sizeof(s->prev));
  float floor_pk = hopPeak / 32768.f;
  if (s->periodicity > 0.125f) s->slow *= 1.f - 128.f / (10.f * s->rate);
  s->fast *= 1.f - 128.f / (2.f * s->rate);
  if (s->slow < floor_pk) s->slow = floor_pk;
  if (s->fast < floor_pk) s->fast = floor_pk;

  for (int k = 0; k < B; ++k) {
    float m = fabsf(X[2 * k]) > fabsf(X[2 * k + 1]) ? fabsf(X[2 * k]) : fabsf(X[2 * k + 1]);
    s->S[k] = s->first ? m : 0.984375f * s->S[k] + 0.015625f * m;
    /* U follows the minimum: it moves halfway down to a lower S and does not rise until the period
       ends. */
    if (s->S[k] < s->U[k]) s->U[k] = (s->S[k] + s->U[k]) / 2;
  }
  s->first = 0;
  if (--s->counter <= 0) {
    s->counter = s->period;
    int cap = 2 * s->rate / 128;
    /* The counter was loaded before the doubling, so at 16000 Hz updates come after 16, 16, 32,
       64, 128 and then 250 counted frames. */
    s->period = 2 * s->period < cap ? 2 * s->period : cap;
    float E[STFT_NS_BINS];
    for (int k = 0; k < B; ++k) {
      /* Taking the lower minimum of two periods keeps speech that fills one period out of the
         noise estimate. */
      s->Nn[k] = s->U[k] < s->T[k] ? s->U[k] : s->T[k];
      s->T[k] = s->U[k];
      float c2 = s->Cre[k] * s->Cre[k] + s->Cim[k] * s->Cim[k];
      float ek = 1.f - 1.2f * c2 / (s->Q[k] * s->Q[k] + 1e-16f) - 0.1f;
      E[k] = ek < 0 ? 0 : ek > 1 ? 1 : ek;
    }
    if (s->opt[5] == 0) {
      /* From the top down, each bin takes the smallest factor at or above it. */
      for (int k = B - 2; k >= 0; --k) if (E[k + 1] < E[k]) E[k] = E[k + 1];
      for (int k = 0; k < B; ++k) s->Nn[k] *= E[k];
    }
    for (int k = 0; k < B; ++k) s->U[k] = 2 * s->Nn[k] + 32769.f / 1073741824.f;
  }
  float mx = s->slow > s->fast ? s->slow : s->fast;
  float n = 0.98f / (mx + 1e-6f);
  float L = 1.f / (n < s->gmax ? n : s->gmax);
  for (int k = 1; k < B - 1; ++k) {
    /* The gain is 1 from S = 18 Nn upward, 0.875 at 9 Nn, and drops to the floor fA by 2 Nn. */
    float r = 2.25f * s->Nn[k] / (s->S[k] + 32769.f / 8589934592.f) - 0.125f;
    float d = r > 0 ? 1 - r : 1;
    float g1 = d > s->fA ? d : s->fA;
    float t = 2 * g1 - 0.5f;
    /* L is the reciprocal of the normaliser's gain, so the extra cut is no deeper than the boost
       makes up: with L = 0.316, g1 = 0.4 gives g2 = 0.126, and a boost of 3.16 restores 0.4. */
    t = t > L ? t : L;
    float g2 = (t < 1 ? t : 1) * g1;
    float g3 = s->S[k] > 0 ? (g2 > s->fB / s->S[k] ? g2 : s->fB / s->S[k]) : 1.f;
    float g = s->S[k] > 0 ? 0.25f * g3 + 0.75f * s->G[k] : 1.f;
    s->G[k] = g < 1 ? g : 1;
  }
  s->G[0] = s->G[1];
  s->G[B - 1] = s->G[B - 2];
  float best = 0, nstar = 0;
  for (int k = 1; k < B - 1; ++k) {
    float ex = s->S[k] - s->Nn[k];
    if (ex > best) { best = ex; nstar = s->Nn[k]; }
  }
  float lo = 2 * nstar > 32769.f / 268435456.f ? 2 * nstar : 32769.f / 268435456.f;
  float hi = 4 * nstar;
  if (hi < 32769.f / 134217728.f) hi = 32769.f / 134217728.f;
  if (hi < 0.01f * s->X) hi = 0.01f * s->X;
  if (best > s->X) s->X = best;
  float q = hi > lo ? (best - lo) / (hi - lo) : 0.f;
  q = q < 0 ? 0 : q > 1 ? 1 : q;
  if (hopPeak > 2 * s->prev_peak + 8) {
    s->J = 0.9f * s->J + 0.1f;
  } else {
    /* q = 1 gives a = 0.9 and q = 0 gives a = 0.99, so the gate opens about ten times faster than
       it closes. */
    float a = 0.99f - 0.09f * q;
    s->J = a * s->J + (1 - a) * q;
  }
  if (s->J >= 0.995f) s->J = 1.f;
  if (s->J < s->fH) s->J = s->fH;
  float t = 2 * s->J - 0.5f;
  t = t > L ? t : L;
  float c = (t < 1 ? t : 1) * s->J;
  float c2 = 32767.f * s->fK0 / (hopPeak + 1);
  s->cap = c > c2 ? c : c2;
  s->prev_peak = hopPeak;
}

void STFT_NS_apply(stft_ns_state* s, float* X) {
  if (switched_off(s) || s->skip) return;
  float mx = s->slow > s->fast ? s->slow : s->fast;
  float c = 0.98f / (mx + 1e-6f);
  /* The peak is raised toward 0.98 and not lowered by c: an envelope of 0.5 gives 1.96, while 0.2
     asks for 4.9 and is held to gmax. */
  float g = c > 1 ? c : 1;
  if (g > s->gmax) g = s->gmax;
  for (int k = 0; k < STFT_NS_BINS; ++k) {
    float gk = (s->G[k] < s->cap ? s->G[k] : s->cap) * g;
    X[2 * k] *= gk;
    X[2 * k + 1] *= gk;
  }
}
