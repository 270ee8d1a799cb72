/*
 * Estimates when packets should have arrived and which bottleneck rate fits their delays.
 * timestamp2ms_run predicts an arrival time from the RTP timestamp and keeps correcting its base.
 * vbv_bw_on_packet_rx3 compares arrival gaps with send gaps, runs one simulated queue per rate and
 * picks the rate whose error varies least. Both change their state on every call, so a packet must
 * be passed in only once.
 */
#include "transport/bw_estimator/vbv_bw.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

void timestamp2ms_init(timestamp2ms_state* st, uint32_t rate) {
  memset(st, 0, sizeof(*st));
  st->rate = rate ? rate : 1;
}

uint32_t timestamp2ms_run(timestamp2ms_state* st, uint32_t timestamp, uint32_t now) {
  if (!st->started) {
    st->started = 1;
    st->first_timestamp = timestamp;
    st->base_ms = now;
    st->adjust_ms = now;
  }
  /* The 32-bit subtraction carries over a timestamp wrap, and the 64-bit product cannot overflow.
     At 8000 Hz, 160 ticks add 20 ms. */
  uint32_t expected =
      st->base_ms + (uint32_t)((uint64_t)(uint32_t)(timestamp - st->first_timestamp) * 1000 / st->rate);
  int diff = (int)(int32_t)(now - expected);
  memmove(st->diffs + 1, st->diffs, sizeof(st->diffs) - sizeof(st->diffs[0]));
  st->diffs[0] = diff;

  /* Newest 16 against oldest 16: a ramp in the newest half is a step. */
  long f = 0;
  double g = 0;
  int newest_min = st->diffs[0];
  for (int k = 0; k < 16; k++) {
    int old_k = st->diffs[TIMESTAMP2MS_HISTORY - 1 - k];
    int new_l = st->diffs[15 - k]; /* l counts from the oldest of the newest half */
    f += st->diffs[k] - old_k;
    g += -0.25 * old_k + ((double)k / 16.0 - 0.25) * new_l;
    if (st->diffs[k] < newest_min) newest_min = st->diffs[k];
  }
  if (g > 2.0 * (double)f && g > 320.0) {
    st->base_ms += (uint32_t)newest_min;
    st->adjust_ms = now;
    /* A min_diff of 0 also stands for not set, so the next packet's value replaces it. */
    st->min_diff = diff;
  } else if (st->min_diff == 0 || diff < st->min_diff) {
    st->min_diff = diff;
  }
  /* A packet earlier than predicted shows that the base is too late. Adding the negative diff
     pulls it back: expected 1020 and now 1015 lower it by 5. Returning now keeps the result from
     lying after the arrival. */
  if ((int32_t)(now - expected) < 0) {
    st->base_ms += (uint32_t)diff;
    st->adjust_ms = now;
    st->min_diff = 0;
    return now;
  }
  /* After more than a second without a correction the base creeps up by an eighth of the smallest
     lateness plus 1 ms, so 40 gives 6. The change counts from the next packet, as expected is
     already computed. */
  if ((int32_t)(now - st->adjust_ms) > 1000) {
    st->base_ms += (uint32_t)((st->min_diff >> 3) + 1);
    st->adjust_ms = now;
    st->min_diff = 0;
  }
  return expected;
}

vbv_bw_state* vbv_bw_alloc(int levels) {
  /* Level 0 holds the raw delay and level 1 cannot be chosen, so 3 levels are the fewest that
     leave a candidate. */
  if (levels < 3 || levels > 100000) return NULL;
  vbv_bw_state* st = (vbv_bw_state*)calloc(1, sizeof(vbv_bw_state));
  if (!st) return NULL;
  st->level = (vbv_bw_level*)calloc((size_t)levels, sizeof(vbv_bw_level));
  if (!st->level) {
    free(st);
    return NULL;
  }
  st->levels = levels;
  return st;
}

void vbv_bw_free(vbv_bw_state* st) {
  if (!st) return;
  free(st->level);
  free(st);
}

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Running mean and variance with weight 0.1: from zero, x = 10 gives mean 1 and variance 0.1 * 9 *
   10 = 9. The mean is held at 0 or above, and a level at 0 is passed over in the choice of rate. */
static void track(vbv_bw_level* l, float x) {
  float old_mean = l->mean;
  l->mean += 0.1f * (x - l->mean);
  if (l->mean < 0) l->mean = 0;
  l->var += 0.1f * ((x - l->mean) * (x - old_mean) - l->var);
  if (l->var < 0) l->var = 0;
}

void vbv_bw_on_packet_rx3(vbv_bw_state* st, int bytes, uint32_t now, uint32_t timestamp_ms, vbv_bw_result* out) {
  const int n_levels = st->levels;
  float a = (float)(int32_t)(now - st->last_arrival);
  float t = (float)(int32_t)(timestamp_ms - st->last_timestamp);
  if (!st->started) a = t = 0;
  st->run = a > 0 ? st->run + 1 : 0;
  /* Statistics move only when the packet did not fall further behind, or from the fourth packet in
     a row with a positive arrival gap. */
  int update = a <= t || (a > 0 && st->run > 3);

  float m = clampf(t, -1000, 1000);
  float acc = 0.9999f * st->acc + (clampf(a, -1000, 1000) - m);
  /* Limits the growth of the accumulated delay and books the excess as drain time. With acc 5, an
     arrival gap of 100 and a send gap of 20, about 85 is cut to 20 and m rises from 20 to about
     85. */
  if (st->acc > 0 && acc > 2 * st->acc + 10) {
    m += acc - (2 * st->acc + 10);
    acc = 2 * st->acc + 10;
  }
  st->acc = acc > 0 ? acc : 0;
  float d = roundf(st->acc);

  int best = -1;
  if (st->started) {
    if (update) track(&st->level[0], d);
    /* Going downwards lets one fill pass through a whole run of levels without a positive mean. */
    for (int j = n_levels - 2; j >= 1; j--) {
      if (st->level[j].mean <= 0) st->level[j].fill = st->level[j + 1].fill;
    }
    float best_var = 0;
    for (int j = 1; j < n_levels; j++) {
      vbv_bw_level* l = &st->level[j];
      /* j kbit/s is j bits per ms, so level 64 drains 1280 bits in 20 ms. The fill is capped at
         500 ms of queue. */
      float e = (float)l->fill - (float)j * m;
      if (e < 0) e = 0;
      float n = 8.0f * (float)bytes + e;
      float cap = 500.0f * (float)j;
      l->fill = (int)(n < cap ? n : cap);
      l->ratio += 0.1f * (e / (n + 1) - l->ratio);
      l->peak = (float)l->fill > 0.95f * l->peak ? (float)l->fill : 0.95f * l->peak;
      /* The error is the measured delay less the time this level needs to empty its queue, this
         packet included. */
      if (update) track(l, d - n / (float)j);
      if (j >= 2 && l->mean > 0 && (best < 0 || l->var < best_var)) {
        best = j;
        best_var = l->var;
      }
    }
  }
  st->started = 1;
  st->last_arrival = now;
  st->last_timestamp = timestamp_ms;

  /* Without an update or a candidate the top level is reported, with confidence 0. */
  int estimate = (update && best >= 0) ? best : n_levels - 1;
  st->last_estimate = (float)estimate;
  if (out) {
    const vbv_bw_level* l = &st->level[estimate];
    out->estimate_kbps = estimate;
    out->confidence = estimate == n_levels - 1 ? 0.0f : clampf(l->ratio, 0, 1);
    out->residual_mean = l->mean;
    out->buffer_bytes = (int)lroundf(l->peak / 8);
    /* The peak is in bits, so dividing by kbit/s gives milliseconds. */
    out->buffer_ms = (int)lroundf(l->peak / (float)estimate);
  }
}
