/*
 * Runs one voice effect over 16-bit samples, one sample at a time. audio_fx_run scales each sample
 * to about -1..1, run_one picks the effect and its fixed settings by id, and the result is clipped
 * back to 16 bits. The effects are built from a sine oscillator, an all-pass based filter and an
 * interpolated delay line, whose memory lives in the caller's state between calls.
 */
#include "effects/audio_fx_dsp.h"

#include <math.h>
#include <string.h>

#define TWO_PI 6.283185307179586

/* The 1024-entry sine table (last entry 0 again), computed on demand. */
static float sint(int i) { return (float)sin(TWO_PI * i / 1023.0); }
/* Phase is in turns, 0 to 1. For 0.25, p is 255.75, so the result lies three quarters of the way
   from entry 255 to 256. Holding i at 1022 keeps i + 1 within the table. */
static float sin_phase(float ph) {
  float p = ph * 1023.f;
  int i = (int)p;
  if (i < 0) i = 0;
  if (i > 1022) i = 1022;
  float fr = p - (float)i;
  return sint(i) + (sint(i + 1) - sint(i)) * fr;
}
static float sin_angle(double a) {
  /* Rounds to the nearest entry without interpolation. The modulus is 1023 because the last entry
     repeats the first; C's % keeps the sign, so -1 has to be moved to 1022. */
  long k = lround(a / TWO_PI * 1023.0) % 1023;
  if (k < 0) k += 1023;
  return sint((int)k);
}
static float cos_angle(double a) { return sin_angle(a + TWO_PI / 4); }

float oscillator_run(fx_osc* o, int rate, float f) {
  o->value = sin_phase(o->phase);
  /* Advances after the value is taken, so a zeroed oscillator starts at 0. At 9 Hz and 16000
     samples a second, the step is 0.0005625 turns. */
  o->phase += f / (float)rate;
  if (o->phase >= 1.f) o->phase -= floorf(o->phase);
  if (o->phase < 0.f) o->phase = o->phase - floorf(o->phase);
  return o->value;
}

/* Mixes the input with an all-pass copy, which is in phase where the band passes and inverted
   where it cancels. Types 0 and 1 are low-pass and high-pass, 2 and 3 band-pass and band-reject
   around f0 with width fc, 4 a peak, 5 and 6 low and high shelves. Only types 4 to 6 use gainDb. */
float filter_run(fx_filter* s, int rate, int type, float x, float f0, float fc, float gainDb) {
  double a = M_PI * fc / rate;
  float T = sin_angle(a) / cos_angle(a);
  float G = 1.f;
  if (type >= 4 && type <= 6) {
    /* Decibels to amplitude: 3 dB gives about 1.41, and -3 dB its inverse, about 0.71. */
    G = powf(1.122018f, fabsf(gainDb));
    if (gainDb < 0) G = 1.f / G;
    T /= sqrtf(G / 2.f);
  }
  float t = (1.f - T) / (1.f + T);
  /* Types 1 and 6 keep the sign, which mirrors their corner: fc counts down from half the rate. At
     48000, fc = 19500 puts the high-pass corner at 4500 Hz. */
  if (type == 0 || type == 5) t = -t;
  float ap;
  if (type == 2 || type == 3 || type == 4) {
    float c = cos_angle(TWO_PI * f0 / rate);
    float v = (x - s->s0) * t;
    float B = (x + v - s->s1) * (-c);
    float old = s->s0;
    s->s0 = s->s1 + B;
    s->s1 = B + x + v;
    ap = old + v;
  } else {
    ap = s->s0 + (x - s->s0) * t;
    s->s0 = x + (x - s->s0) * t;
  }
  float y;
  switch (type) {
    case 0: case 3: y = (x + ap) / 2; break;
    case 1: case 2: y = (x - ap) / 2; break;
    case 5: y = (x + ap) * G / 2 + (x - ap) / 2; break;
    default: y = (x - ap) * G / 2 + (x + ap) / 2; break;
  }
  s->y = y;
  return y;
}

float tremolo_run(fx_tremolo* s, int rate, float x, float f, float depth) {
  /* Two smoothers in a row follow the level, so modulation deepens with loudness and silence gets
     none. */
  s->e1 += (fabsf(x) - s->e1) * 0.001f;
  s->e2 += (s->e1 - s->e2) * 0.001f;
  float g = 1.f + depth * oscillator_run(&s->osc, rate, f) * s->e2;
  if (g < 0.01f) g = 0.01f;
  return g * x;
}

static float bands(fx_wah* s, int rate, float x, float f, int series) {
  float o = oscillator_run(&s->osc, rate, f);
  float acc = series ? x : 0.f;
  for (int k = 0; k < 5; ++k) {
    float b = 250.f * (float)(1 << k);
    /* Band k sweeps its centre from b to 3b. It is used only if 4b fits below half the rate: at
       16000 the bands 250 to 2000 run and 4000 is dropped. */
    if (k > 0 && rate / 2.f < 8.f * (b / 2.f)) break;
    float f0 = 2.f * b + o * b;
    if (series) acc = filter_run(&s->f[k], rate, 3, acc, f0, b, 0);
    else acc += filter_run(&s->f[k], rate, 2, x, f0, b, 0);
  }
  return acc;
}

float wahwah_run(fx_wah* s, int rate, float x, float f, float mix) {
  float w = rate / 2.f < 1000.f ? 0.f : bands(s, rate, x, f, 0);
  return mix * w + (1 - mix) * x;
}

float phaser_run(fx_wah* s, int rate, float x, float f, float mix) {
  if (rate / 2.f < 1000.f) return x;
  return mix * bands(s, rate, x, f, 1) + (1 - mix) * x;
}

static void line_write(fx_line* l, float x) {
  /* Writing moves downwards and stores each sample twice, FX_LINE apart, so line_read can walk
     forward into older samples without wrapping. */
  if (--l->w < 0) l->w = FX_LINE - 1;
  l->buf[l->w] = x;
  l->buf[l->w + FX_LINE] = x;
}
/* d samples back (d >= 0, below FX_LINE - 1), linearly interpolated. */
static float line_read(const fx_line* l, float d) {
  if (d < 0) d = 0;
  if (d > FX_LINE - 2) d = FX_LINE - 2;
  int i = (int)d;
  float fr = d - (float)i;
  const float* p = l->buf + l->w + i;
  return p[0] + (p[1] - p[0]) * fr;
}

float flanger_run(fx_flanger* s, int rate, float x, float f, float mix) {
  line_write(&s->line, x);
  float o = oscillator_run(&s->osc, rate, f);
  float d = (o + 1.f) / 2.f * 0.015f * rate;
  return mix * line_read(&s->line, d) + (1 - mix) * x;
}

float chorus_run(fx_chorus* s, int rate, float x, int voices, float mix) {
  line_write(&s->line, x);
  float sum = 0;
  for (int j = 0; j < voices && j < 4; ++j) {
    /* The generator relies on unsigned wrap-around. Each voice drifts by at most 0.0001 per sample
       within its own 5 ms window; voice 3 stays between about 15 and 20 ms. */
    s->seed = s->seed * 69069u + 1234567u;
    float v = s->v[j] + ((float)s->seed / 4294967296.f * 2.f - 1.f) * 0.0001f;
    s->v[j] = v < -1.f ? -1.f : v > 1.f ? 1.f : v;
    float d = 0.005f * j * rate + 0.01f + 0.005f * rate * (s->v[j] + 1.f) / 2.f;
    sum += line_read(&s->line, d);
  }
  return mix * 0.5f * sum + (1 - mix) * x;
}

float echo_run(fx_line* s, int rate, float x, float ms, float mix) {
  /* Stores the dry input, not the output, so there is a single repeat. */
  line_write(s, x);
  int d = (int)(ms * 0.001f * rate);
  return mix * line_read(s, (float)d) + (1 - mix) * x;
}

static float fx_corner(int rate) {
  float q = rate / 4.f;
  /* Given as a distance from half the rate, to suit type 1 of filter_run. */
  return rate / 2.f - (q < 4500.f ? q : 4500.f);
}

float aphex_aural_exciter_run(fx_exciter* s, int rate, float x, float amount) {
  float fc = fx_corner(rate);
  float h = filter_run(&s->hp1, rate, 1, x, 0, fc, 0);
  /* Squaring creates harmonics but also a constant offset, which the second high-pass removes. */
  float n = h * h * (h / 2.f + 1.f) * 4.f;
  return x + amount * filter_run(&s->hp2, rate, 1, n, 0, fc, 0);
}

float spl_vitalizer_run(fx_exciter* s, int rate, float x, float lowDb, float peakDb, float highDb,
                        float amount) {
  float fc = fx_corner(rate);
  float h = filter_run(&s->hp1, rate, 1, x, 0, fc, 0);
  float v = x + amount * filter_run(&s->hp2, rate, 1, fabsf(h), 0, fc, 0);
  /* The high shelf's rate / 2 - 3000 would reach zero at 6000 and go negative below it. */
  if (rate < 8000) return v;
  v = filter_run(&s->low, rate, 5, v, 0, 250.f, lowDb);
  v = filter_run(&s->peak, rate, 4, v, 1250.f, 1000.f, peakDb);
  return filter_run(&s->high, rate, 6, v, 0, rate / 2.f - 3000.f, highDb);
}

float fullwave_rectifier_run(float x) { return fabsf(x); }
float halfwave_rectifier_run(float x) { return x > 0 ? x : 0; }

float moorer_reverb_run(fx_moorer* s, int rate, float x, float wet) {
  static const int kHigh[6] = {503, 577, 641, 701, 769, 839};
  static const int kLow[6] = {251, 283, 317, 349, 383, 419};
  const float* h;
  int L;
  if (rate > 39999) { h = kFxReflections48; L = 2048; }
  else if (rate >= 24000) { h = kFxReflections32; L = 1366; }
  else { h = kFxReflections16; L = 683; }
  /* A zeroed tap_len never equals L, so the first sample builds the list of non-zero reflections;
     after that the sum costs ntaps steps, not L. */
  if (s->tap_len != L) {
    s->tap_len = L;
    s->ntaps = 0;
    for (int k = 0; k < L && s->ntaps < FX_MAX_REFLECTIONS; ++k) {
      if (h[k] != 0.f) {
        s->tap_at[s->ntaps] = (int16_t)k;
        s->tap_gain[s->ntaps++] = h[k];
      }
    }
  }
  s->fir_pos = (s->fir_pos + 1) % L;
  s->fir[s->fir_pos] = x;
  float early = 0;
  for (int t = 0; t < s->ntaps; ++t) {
    int p = s->fir_pos - s->tap_at[t];
    early += s->tap_gain[t] * s->fir[p < 0 ? p + L : p];
  }
  const int* dl = rate >= 24000 ? kHigh : kLow;
  float sum = 0;
  for (int c = 0; c < 6; ++c) {
    /* The mask wraps negative positions too, which needs a power-of-two ring and delays below
       1024. */
    int r = (s->comb_pos - dl[c]) & 1023;
    float f = filter_run(&s->comb_lp[c], rate, 0, s->comb[c][r], 0, 0.15f * rate / 2.f, 0);
    /* Feedback of 0.7 around a low-pass makes each pass quieter and duller, so the tail dies away. */
    s->comb[c][s->comb_pos] = 0.7f * f + early;
    sum += f;
  }
  s->comb_pos = (s->comb_pos + 1) & 1023;
  sum *= 0.05f;
  int ad = (int)(0.006 * rate);
  if (ad > 1023) ad = 1023;
  float line = s->ap[(s->ap_pos - ad) & 1023];
  float m = line - 0.7f * sum;
  s->ap[s->ap_pos] = 0.7f * m + sum;
  s->ap_pos = (s->ap_pos + 1) & 1023;
  s->late_pos = (s->late_pos + 1) % L;
  /* Read before the overwrite below; the delay of L starts the late tail after the early
     reflections. */
  float delayed = s->late[s->late_pos]; /* written L samples ago */
  s->late[s->late_pos] = m;
  return (0.5f * early + 0.5f * delayed) * wet + x;
}

float network_reverb_run(fx_network* s, int rate, float x, float wet) {
  static const float kDelay[4] = {1049, 1193, 1429, 1559};
  float o[4];
  /* All four lines are read before any is written, hence the - 1: the newest sample is already one
     step old. */
  for (int i = 0; i < 4; ++i)
    o[i] = filter_run(&s->lp[i], rate, 0, line_read(&s->line[i], kDelay[i] - 1), 0, 0.25f * rate / 2.f, 0);
  float a = o[0], b = o[1], c = o[2], d = o[3];
  /* The cross-feed matrix has gain 0.49 times the square root of 2, about 0.69, so the loop
     decays. */
  line_write(&s->line[0], 0.49f * (b + c) + x);
  line_write(&s->line[1], -0.49f * (a + d) + x);
  line_write(&s->line[2], 0.49f * (a - d) + x);
  line_write(&s->line[3], 0.49f * (b - c) + x);
  return 0.25f * (a + b + c + d) * wet + x;
}

int audio_fx_sizeof(void) { return (int)sizeof(audio_fx_state); }

static float run_one(audio_fx_state* st, int id, int rate, float x) {
  switch (id) {
    case AUDIO_FX_CHORUS: return chorus_run(&st->u.chorus, rate, x, 4, 0.5f);
    case AUDIO_FX_ECHO: return echo_run(&st->u.line, rate, x, 50.f, 0.5f);
    case AUDIO_FX_ENHANCER: return spl_vitalizer_run(&st->u.exciter, rate, x, 3, 0, -3, 0.5f);
    case AUDIO_FX_EXCITER: return aphex_aural_exciter_run(&st->u.exciter, rate, x, 0.99f);
    case AUDIO_FX_FLANGER: return flanger_run(&st->u.flanger, rate, x, 9.f, 0.5f);
    case AUDIO_FX_FULLWAVE_RECTIFIER: return fullwave_rectifier_run(x);
    case AUDIO_FX_HALFWAVE_RECTIFIER: return halfwave_rectifier_run(x);
    case AUDIO_FX_MOORER_REVERB: return moorer_reverb_run(&st->u.moorer, rate, x, 0.9f);
    case AUDIO_FX_NETWORK_REVERB: return network_reverb_run(&st->u.network, rate, x, 0.9f);
    case AUDIO_FX_PHASER: return phaser_run(&st->u.wah, rate, x, 9.f, 0.99f);
    case AUDIO_FX_SLAPBACK: return echo_run(&st->u.line, rate, x, 25.f, 0.5f);
    /* Input is halved because the modulation can raise the gain well above 1. */
    case AUDIO_FX_TREMOLO: return tremolo_run(&st->u.tremolo, rate, x * 0.5f, 9.f, 10.f);
    case AUDIO_FX_WAHWAH: return wahwah_run(&st->u.wah, rate, x, 9.f, 0.99f);
    default: return x;
  }
}

int audio_fx_run(audio_fx_state* st, int effectId, int rate, const int16_t* in, int count, int16_t* out) {
  if (!st || !in || !out || count < 0 || rate < 1) return AUDIO_FX_ERR_ARG;
  /* Effects read the same state differently, so a new id starts from zeroes; returning to an
     earlier effect does not resume its tail. */
  if (effectId != st->id) {
    memset(st, 0, sizeof(*st));
    st->id = effectId;
  }
  for (int i = 0; i < count; ++i) {
    float x = (float)in[i] * (1.f / 32768.f);
    float y = run_one(st, effectId, rate, x) * 32768.f;
    /* Written as a negated test because every comparison with NaN is false. */
    if (!(y > -32768.f)) y = -32768.f; /* also catches NaN */
    if (y > 32767.f) y = 32767.f;
    out[i] = (int16_t)y;
  }
  return AUDIO_FX_OK;
}
