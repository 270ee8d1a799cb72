/*
 * Each chunk's peak updates the tracked levels and a target gain; the gain moves part of the way
 * to that target and scales the chunk in place. Levels and gain carry over between chunks and
 * calls, so agc_adaptive_init has to fill the state before the first agc_adaptive_run.
 */
#include "audio/agc_adaptive.h"

#include <stdlib.h>

#define FULL_SCALE 32767.0f
#define CHUNK 32

/* 10^(k/20), k = 0..5 */
static const float kSixthsOfSixDb[6] = {1.0f, 1.122018f, 1.258925f, 1.412538f, 1.584893f, 1.778279f};

int agc_adaptive_sizeof(void) { return (int)sizeof(agc_adaptive_state); }

float agc_adaptive_db_to_gain(int db) {
  /* Beyond +-126 dB the doubling alone leaves the float range. */
  long m = labs((long)db);
  if (m > 126) m = 126;
  float g = kSixthsOfSixDb[m % 6];
  for (long i = 0; i < m / 6; ++i) g *= 2.0f;
  return db < 0 ? 1.0f / g : g;
}

int agc_adaptive_init(agc_adaptive_state* st, int maxGainDb, int sampleRateHz) {
  if (!st || sampleRateHz <= 0) return AGC_ADAPTIVE_ERR_ARG;
  st->peak = 1.0f / FULL_SCALE;
  st->floor = 0.1f;
  st->average = 0.1f;
  st->max_gain = agc_adaptive_db_to_gain(maxGainDb);
  /* At 16000 Hz this is about 0.000133 per 32-sample chunk, so the peak needs roughly 15 s of
     non-silent sound to fall to 1/e. */
  st->decay = 64.0f / (30.0f * (float)sampleRateHz + 1.0f);
  st->gain = 1.0f;
  return AGC_ADAPTIVE_OK;
}

static float max_f(float a, float b) { return a > b ? a : b; }
static float min_f(float a, float b) { return a < b ? a : b; }

static void update_gain(agc_adaptive_state* st, float b) {
  st->average += (b - st->average) * 0.1f;

  /* The floor follows a falling average at once but rises by at most a factor of 1 + decay per
     chunk. */
  float f = min_f(st->average, (st->decay + 1.0f) * st->floor);
  float g, l;
  if (f > 1.0f / FULL_SCALE) {
    g = 2.0f * f;
    l = 1.0f / FULL_SCALE + 2.0f * f;
  } else {
    f = 1.0f / FULL_SCALE;
    g = 2.0f / FULL_SCALE;
    l = 3.0f / FULL_SCALE;
  }
  st->floor = f;

  float peak = (1.0f - st->decay) * st->peak;
  if (b > peak) peak = b;
  peak = max_f(min_f(peak, 1.0f), l);
  st->peak = peak;

  /* A chunk peak equal to the floor asks for half of max_gain, one at twice the floor for all of
     it, unless peak / 64 is the larger divisor. */
  float target = b / max_f(g, peak / 64.0f) * st->max_gain;
  target = max_f(min_f(target, st->max_gain), 0.125f);
  st->gain += (target - st->gain) * (target < st->gain ? 0.005f : 0.05f);
  /* The smoothed gain falls slowly, so a sudden peak needs this immediate cut: at peak 0.5 the
     gain cannot exceed 1.96. */
  if (peak * st->gain > 0.98f) st->gain = 0.98f / peak;
}

static void apply_gain(int16_t* pcm, int n, float gain) {
  for (int i = 0; i < n; ++i) {
    float v = (float)pcm[i] * gain + 0.5f;
    /* Truncation toward zero after adding 0.5, as the stored form was
     * defined; the clamp only guards gains set by hand. */
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    pcm[i] = (int16_t)(int)v;
  }
}

int agc_adaptive_run(agc_adaptive_state* st, int16_t* pcm, int count) {
  if (!st) return AGC_ADAPTIVE_ERR_ARG;
  if (count <= 0) return AGC_ADAPTIVE_OK;
  if (!pcm) return AGC_ADAPTIVE_ERR_ARG;
  while (count > 0) {
    const int n = count >= 2 * CHUNK ? CHUNK : count;
    int maxAbs = 0;
    for (int i = 0; i < n; ++i) {
      const int a = abs((int)pcm[i]);
      if (a > maxAbs) maxAbs = a;
    }
    const float b = (float)maxAbs / FULL_SCALE;
    /* Chunk peaks of 2 or less count as silence and leave every level untouched. */
    if (b > 2.0f / FULL_SCALE) update_gain(st, b);
    apply_gain(pcm, n, st->gain);
    pcm += n;
    count -= n;
  }
  return AGC_ADAPTIVE_OK;
}
