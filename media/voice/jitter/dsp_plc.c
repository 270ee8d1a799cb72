/*
 * Fills gaps in a PCM stream and lengthens or shortens it by whole pitch periods, in place in the
 * caller's buffer. PLC_put_pcm checks the arguments and plc_put_pcm_frame settles the mode, then
 * conceals, slows down, accelerates or simply passes samples through the delay line. That ring
 * serves both as output queue and, behind the read position, as history for the pitch search. Some
 * samples are normally held back after a call so that the next one can still blend or remove them
 * before they are played.
 */
#include "jitter/dsp_plc.h"

#include <limits.h>
#include <string.h>

_Static_assert(sizeof(plc_state) == 2028, "the concealment state is 2028 bytes");

#define RESERVE 16
#define HIGH_RATE 33074
#define PREDICTABLE_Q31 1610612733

static int16_t sat16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }
static int imin(int a, int b) { return a < b ? a : b; }
static int imax(int a, int b) { return a > b ? a : b; }
static int iabs(int a) { return a < 0 ? -a : a; }

int PLC_sizeof(void) { return (int)sizeof(plc_state); }

/* ---- delay line ---------------------------------------------------------- */

static int wrap(int i) { return ((i % PLC_LINE) + PLC_LINE) % PLC_LINE; }
/* Index of the sample `lag` behind the newest queued one. */
static int lag_index(const plc_state* st, int lag) { return wrap(st->rd + st->fill - 1 - lag); }
/* Lag 0 is the newest queued sample. Lags of fill or more reach samples already output, which stay
   in the ring until a push overwrites them. */
static int16_t x_at(const plc_state* st, int lag) { return st->line[lag_index(st, lag)]; }

/* Needs fill below PLC_LINE; on a full line the write would land on the oldest unread sample. */
static void push(plc_state* st, int16_t s) {
  st->line[wrap(st->rd + st->fill)] = s;
  st->fill++;
}
static int16_t pop(plc_state* st) {
  const int16_t s = st->line[st->rd];
  st->rd = (int16_t)wrap(st->rd + 1);
  st->fill--;
  return s;
}

/* Pushes pcm[first..last) and writes the outputs to pcm from 0, oldest
 * first, keeping `reserve` samples queued. Outputs are taken only once the
 * line is full or the inputs are in, so an output never overwrites an input
 * not yet read. */
static int plc_pcm2z(plc_state* st, int16_t* pcm, int first, int last, int capacity, int reserve) {
  int total = st->fill + (last - first) - reserve;
  total = imax(0, imin(capacity, total));
  int out = 0;
  for (int i = first; i < last; ++i) {
    /* A full line must give up its oldest sample before the push; once the allowed outputs are
       written, that sample is dropped. */
    if (st->fill == PLC_LINE) {
      const int16_t s = pop(st);
      if (out < total) pcm[out++] = s;
    }
    push(st, pcm[i]);
  }
  while (out < total && st->fill > 0) pcm[out++] = pop(st);
  return out;
}

static void reverse(int16_t* a, int lo, int hi) {
  for (--hi; lo < hi; ++lo, --hi) {
    const int16_t t = a[lo];
    a[lo] = a[hi];
    a[hi] = t;
  }
}

/* Rotates the line so the newest queued sample sits at index 911. */
static void plc_rol(plc_state* st) {
  /* k is the next write position, and three reversals rotate the ring left by k without a second
     buffer. Both rd and the write position must move with the data, so rd is worked out again from
     fill. */
  const int k = wrap(st->rd + st->fill);
  if (k == 0) return;
  reverse(st->line, 0, k);
  reverse(st->line, k, PLC_LINE);
  reverse(st->line, 0, PLC_LINE);
  st->rd = (int16_t)wrap(PLC_LINE - st->fill);
}

/* ---- pitch --------------------------------------------------------------- */

static void lag_range(int frequency, int* lo, int* hi) {
  *lo = imax(2, imin(frequency / 650, PLC_PIECE));
  *hi = imax(*lo, imin(frequency / 75, PLC_PIECE));
}

/* P x (largest |x[n] - x[n - P]| over the newest P samples) / 8 */
static int64_t cost(const plc_state* st, int p) {
  int m = 0;
  for (int j = 0; j < p; ++j) m = imax(m, iabs(x_at(st, j) - x_at(st, j + p)));
  return (int64_t)p * m / 8;
}

/* Q replaces P when its cost per sample of period is lower. */
static int move_pitch(const plc_state* st, int* p, int q, int lo, int hi) {
  if (q < lo || q > hi || q == *p) return 0;
  /* The period length cancels, so this compares the largest mismatches. A move needs a strict
     drop, so the search cannot circle back to a period it has left. */
  if (cost(st, q) * *p < (int64_t)q * cost(st, *p)) {
    *p = q;
    return 1;
  }
  return 0;
}

static int peak(const plc_state* st, int from_lag, int n) {
  int m = 0;
  for (int j = 0; j < n; ++j) m = imax(m, iabs(x_at(st, from_lag + j)));
  return m;
}

/* Finds the period in samples and stores it with its gain. A coarse pass compares only the running
   maximum and minimum with the samples k earlier; a finer pass then scores whole periods. It
   rotates the line, so ring indices taken before the call no longer hold. */
int plc_pitch(plc_state* st, int frequency) {
  int lo, hi;
  lag_range(frequency, &lo, &hi);
  plc_rol(st);

  int maxv = x_at(st, 0), minv = maxv, maxlag = 0, minlag = 0;
  for (int k = 1; k < lo; ++k) {
    const int v = x_at(st, k);
    if (v > maxv) maxv = v, maxlag = k;
    if (v < minv) minv = v, minlag = k;
  }
  int best = lo;
  int64_t best_score = INT64_MAX;
  for (int k = lo; k <= hi; ++k) {
    const int64_t score = (int64_t)iabs(minv - x_at(st, minlag + k)) + iabs(maxv - x_at(st, maxlag + k)) -
                          iabs(minv) - iabs(maxv);
    if (score < best_score) best_score = score, best = k;
    const int v = x_at(st, k);
    if (v > maxv) maxv = v, maxlag = k;
    if (v < minv) minv = v, minlag = k;
  }

  int p = best;
  for (int rounds = 0; rounds < 64; ++rounds) {
    int up = 0;
    while (move_pitch(st, &p, p + 1, lo, hi)) up = 1;
    if (!up) {
      while (move_pitch(st, &p, p - 1, lo, hi)) {
      }
    }
    /* Tries double, half and a third of the period to get out of a multiple the coarse pass may
       have picked; a success starts another round of single steps. */
    if (!move_pitch(st, &p, 2 * p, lo, hi) && !move_pitch(st, &p, 2 * p + 1, lo, hi) &&
        !move_pitch(st, &p, (p + 1) / 2, lo, hi) && !move_pitch(st, &p, (p + 2) / 3, lo, hi)) {
      break;
    }
  }

  const int64_t b = (int64_t)p * (peak(st, 0, p) + peak(st, p, p)) / 8;
  /* Gain is about (b - cost) / b in Q31, near 1 for an exact repeat. With b = 12800 and a cost of
     3200 it is 9600 * 256 / 101 = 24332 in Q15, about 0.74. The + 1 keeps silence from dividing by
     zero. */
  int64_t g = ((b - cost(st, p)) * 256 / (b / 128 + 1)) * 65536;
  st->gain = (int32_t)(g < 0 ? 0 : (g > INT32_MAX ? INT32_MAX : g));
  st->pitch = (int16_t)p;
  return p;
}

/* Tells whether a period can be inserted or removed. The gain needed starts at about 0.75 and
   falls toward 0 while the mode persists: at 16000 Hz between 500 and 4500 samples. Failing that,
   a quiet signal also passes, but pitch is cleared, so callers put it back. */
static int predictable(plc_state* st, int p, int frequency, int threshold) {
  const int quarter = frequency / 4;
  const int d = imin(st->mode_count - frequency / 32, quarter);
  const int64_t limit = PREDICTABLE_Q31 - (int64_t)imax(0, d) * (PREDICTABLE_Q31 / quarter);
  if (st->gain >= limit) return 1;
  st->pitch = 0;
  return peak(st, 0, p) < 8 * threshold;
}

void plc_crossfade_ex(const int16_t* a, const int16_t* b, int n, int start, int total, int16_t* out) {
  if (total <= 0) return;
  for (int j = 0; j < n; ++j) {
    /* With start = total = n, the weight of a climbs from 1/n to nearly 1, so b fades into a. Each
       output depends only on its own index, so out may be the same buffer as a. */
    const int64_t w = ((int64_t)(total - start + 1 + j) * 32767) / total;
    out[j] = sat16(b[j] + ((int64_t)(a[j] - b[j]) * w) / 32768);
  }
}

/* ---- background noise ---------------------------------------------------- */

static void bgn_run(plc_state* st, int16_t* out, int n, int frequency) {
  int k = 0;
  if (st->bgn_delay > 0) {
    k = imin(n, st->bgn_delay);
    st->bgn_delay = (int16_t)(st->bgn_delay - k);
  }
  const int tlen = st->bgn_tlen;
  if (tlen == 0) return;
  const int s = frequency > 31999 ? 8 : (frequency > 8000 ? 7 : 6);
  const int ramp = frequency > 31999 ? 256 : (frequency > 8000 ? 128 : 64);
  for (; k < n; ++k) {
    int amplitude;
    if (st->bgn_pos < ramp) {
      amplitude = (st->bgn_pos * (st->bgn_gain / 65536)) >> s;
      st->bgn_pos++;
    } else {
      st->bgn_gain -= (int32_t)((((int64_t)1 << (s + 1)) + st->bgn_gain) >> (s + 2));
      if (st->bgn_gain < 0) st->bgn_gain = 0;
      amplitude = st->bgn_gain / 65536;
    }
    int len = st->bgn_seg ? st->bgn_seg : tlen;
    int i = st->bgn_idx;
    if (i >= len) i = 0;
    /* Blends the segment with its own reverse: the first value is noise[0] and the last is again
       close to noise[0], so the loop restarts without a jump. */
    const int tv = (i * st->noise[len - i - 1] + st->noise[i] * (len - i)) / len;
    if (++i >= len) {
      st->bgn_rand = (int32_t)((uint32_t)st->bgn_rand * 69069u + 1234567u);
      const int span = tlen - tlen / 2;
      /* The next length is drawn from tlen / 2 to tlen - 1, 40 to 79 for 80, so the loop has no
         fixed period to be heard as a tone. */
      len = tlen / 2 + (span > 0 ? (int)((uint32_t)st->bgn_rand % (uint32_t)span) : 0);
      st->bgn_seg = (uint8_t)imax(1, len);
      i = 0;
    }
    st->bgn_idx = (uint8_t)i;
    st->bgn_lp = sat16((3 * (int64_t)st->bgn_lp + (int64_t)amplitude * tv / 32768) / 4);
    out[k] = sat16((int64_t)out[k] + st->bgn_lp);
  }
}

/* Runs the background noise over the queued samples in place. */
static void bgn_queued(plc_state* st, int frequency) {
  int16_t tmp[PLC_LINE];
  const int n = st->fill;
  for (int j = 0; j < n; ++j) tmp[j] = st->line[wrap(st->rd + j)];
  bgn_run(st, tmp, n, frequency);
  for (int j = 0; j < n; ++j) st->line[wrap(st->rd + j)] = tmp[j];
}

/* ---- frames -------------------------------------------------------------- */

static int envelope_onset(plc_state* st, const int16_t* in, int count, int frequency) {
  int f = 0;
  for (int i = 0; i < count; ++i) f = imax(f, iabs(in[i]));
  if (f == 0) return 0;
  const int d = imin(f, 16384);
  if (st->env == 0) st->env = (int16_t)d;
  /* env drops to a quieter frame at once but rises only after a long louder run: at 16000 Hz,
     after more than 16000 samples, 1000 becomes 2024. A sudden loud frame therefore stands out as
     more than twice env. */
  if (d > st->env) {
    st->env_count = (int16_t)imin(st->env_count + count, 32767);
    if (st->env_count > frequency) {
      const int grow = imax(16, imin(2 * st->env, 1024));
      st->env = (int16_t)imin(st->env + grow, 16384);
      st->env_count = 0;
    }
  } else {
    st->env = (int16_t)d;
    st->env_count = 0;
  }
  return d > 2 * st->env;
}

static void start_concealment(plc_state* st, int frequency) {
  const int p = plc_pitch(st, frequency);
  const int len = imin(p, PLC_NOISE_LEN);
  for (int i = 0; i < len; ++i) {
    /* chronological sample i of the last period minus its twin one period
     * earlier */
    st->noise[i] = sat16((int)x_at(st, p - 1 - i) - x_at(st, 2 * p - 1 - i));
  }
  st->bgn_tlen = (uint8_t)len;
  st->bgn_seg = (uint8_t)len;
  st->bgn_idx = 0;
  st->bgn_pos = 0;
  /* The samples queued now are real signal, so the noise starts after them. */
  st->bgn_delay = st->fill;
  /* The less periodic the signal, the lower its pitch gain and the louder the noise that takes its
     place. */
  st->bgn_gain = INT32_MAX - st->gain;
  st->gain_step = 0;
}

static int conceal(plc_state* st, int16_t* pcm, int capacity, int frequency, int starting) {
  if (starting) {
    start_concealment(st, frequency);
  } else {
    plc_rol(st);
    if (st->pitch <= 0) start_concealment(st, frequency);
  }
  const int p = st->pitch;
  const int g = st->gain / 65536; /* Q15 */
  /* e is 16 times the prediction error just before the newest 16 samples. Those samples then glide
     from their own values to the prediction while e shrinks by a quarter per sample, so the
     synthetic signal joins without a step. */
  int64_t e = 16 * ((int64_t)x_at(st, 16) - (int64_t)g * x_at(st, 16 + p) / 32768);
  for (int j = 0; j < 16; ++j) {
    const int lag = 15 - j;
    const int idx = lag_index(st, lag);
    const int64_t pred = e / 16 + (int64_t)g * x_at(st, lag + p) / 32768;
    st->line[idx] = sat16((pred * j + (16 - j) * (int64_t)st->line[idx]) / 16);
    e -= e / 4;
  }
  /* Makes enough for a full output plus a 32-sample tail: with capacity 160 and 16 queued, 176 are
     added, 160 go out and 32 remain. */
  int n = capacity - st->fill + 32;
  n = imin(n, PLC_LINE - st->fill);
  int32_t G = st->gain;
  int32_t step = st->gain_step;
  for (int k = 0; k < n; ++k) {
    const int16_t earlier = x_at(st, p - 1);
    push(st, sat16(e / 16 + ((int64_t)G * earlier) / 2147483648LL));
    /* The step itself grows by 32 p per sample, so the fade starts gently and speeds up; with p =
       100 a gain near 1 is gone after about 1160 samples. Both values are stored, so the fade
       carries on across calls. */
    G = G - step > 0 ? G - step : 0;
    step = (int32_t)imin(step + 32 * p, G);
    e -= e / 4;
  }
  st->gain = G;
  st->gain_step = step;
  const int out = plc_pcm2z(st, pcm, 0, 0, capacity, RESERVE);
  /* Noise goes into the output only; the line stays free of it, so later periods are not predicted
     from noise. */
  bgn_run(st, pcm, out, frequency);
  return out;
}

static int slow_down(plc_state* st, int16_t* pcm, int count, int capacity, int frequency, int onset) {
  int queued = 0;
  /* Waits until an earlier inserted period has drained from the queue before adding another. */
  if (st->fill <= RESERVE && st->mode_count >= 0) {
    queued = imin(count, imax(0, 472 - st->fill));
    for (int i = 0; i < queued; ++i) push(st, pcm[i]);
    const int p = plc_pitch(st, frequency);
    if (!onset && predictable(st, p, frequency, 40) && st->fill + p <= PLC_LINE) {
      const int old_fill = st->fill;
      for (int j = 0; j < p; ++j) push(st, x_at(st, p - 1));
      /* the n samples before the insertion glide into their twins one
       * period earlier, so the repeated period joins without a step */
      const int n = imin(old_fill, p);
      for (int j = 0; j < n; ++j) {
        const int lag = p + n - 1 - j;
        const int idx = lag_index(st, lag);
        st->line[idx] = (int16_t)(((int64_t)(n - j) * st->line[idx] + (int64_t)j * x_at(st, lag + p)) / n);
      }
      /* Restarts the wait: the next frame in this mode adds its length to -1, and the gain
         demanded is high again. */
      st->mode_count = -1;
      st->pitch = (int16_t)p; /* a quiet signal cleared it; keep what was inserted */
    }
  }
  return plc_pcm2z(st, pcm, queued, count, capacity, RESERVE);
}

static int accelerate(plc_state* st, int16_t* pcm, int count, int capacity, int frequency, int mode, int onset,
                      int* removed) {
  /* Strong mode gets its waiting time granted: at 16000 Hz a count of 2000 lowers the needed gain
     from 0.75 to about 0.47 at once, even right after a removal. */
  if (mode == PLC_MODE_ACCELERATE_STRONG && st->mode_count < frequency / 8) st->mode_count = frequency / 8;
  const int queued = imin(count, imax(0, 880 - st->fill));
  for (int i = 0; i < queued; ++i) push(st, pcm[i]);
  const int p = plc_pitch(st, frequency);
  const int strong = mode == PLC_MODE_ACCELERATE_STRONG;
  /* Both periods to be merged must still be queued, since samples already output cannot be
     changed. */
  const int enough = st->fill >= p + imax(p, 16);
  *removed = 0;
  if (enough && st->mode_count >= 0 && (strong || !onset) &&
      predictable(st, p, frequency, strong ? 160 : 40)) {
    int16_t older[PLC_PIECE], newer[PLC_PIECE];
    for (int j = 0; j < p; ++j) {
      older[j] = x_at(st, 2 * p - 1 - j);
      newer[j] = x_at(st, p - 1 - j);
    }
    int16_t merged[PLC_PIECE];
    plc_crossfade_ex(newer, older, p, p, p, merged);
    /* The merge starts as the older period and ends as the newer one, so it fits both the samples
       before it and the input to come. Cutting fill by p then drops the newer copy: 300 queued
       with p = 100 leaves 200. */
    for (int j = 0; j < p; ++j) st->line[lag_index(st, 2 * p - 1 - j)] = merged[j];
    st->fill = (int16_t)(st->fill - p);
    st->mode_count = -1;
    *removed = 1;
    st->pitch = (int16_t)p; /* a quiet signal cleared it; keep what was removed */
  }
  const int lr = frequency > HIGH_RATE ? PLC_PIECE : frequency / 75;
  int reserve = lr + RESERVE;
  if (*removed) {
    reserve -= imin(3 * p, lr);
  } else if (!strong && onset && enough && frequency > HIGH_RATE) {
    reserve = 456;
  }
  return plc_pcm2z(st, pcm, queued, count, capacity, reserve);
}

int plc_put_pcm_frame(plc_state* st, int16_t* pcm, int count, int capacity, int frequency, int mode) {
  const int onset = count > 0 ? envelope_onset(st, pcm, count, frequency) : 0;

  int leaving_accel = 0;
  /* Acceleration holds a longer queue, so normal mode keeps accelerating until one more period has
     been removed. A count of -1 means that has just happened. */
  if ((st->prev_mode == PLC_MODE_ACCELERATE || st->prev_mode == PLC_MODE_ACCELERATE_STRONG) &&
      mode == PLC_MODE_NORMAL && st->mode_count >= 0) {
    mode = PLC_MODE_ACCELERATE;
    leaving_accel = 1;
  }

  if (st->prev_mode == PLC_MODE_CONCEAL && mode != PLC_MODE_CONCEAL) {
    bgn_queued(st, frequency);
    const int n = imin(imin(count, 16), st->fill);
    int16_t queued[16];
    /* These are the samples that would have played next; fading from them into the new input hides
       the change. The rest of the queue is then discarded but stays in the line as history. */
    for (int j = 0; j < n; ++j) queued[j] = st->line[wrap(st->rd + j)];
    plc_crossfade_ex(pcm, queued, n, n, n, pcm);
    st->rd = (int16_t)wrap(st->rd + st->fill);
    st->fill = 0;
  }

  if (mode == st->prev_mode) {
    st->mode_count = imin(2 * frequency, st->mode_count + (mode == PLC_MODE_CONCEAL ? capacity : count));
  } else {
    st->mode_count = 0;
  }

  int out;
  switch (mode) {
    case PLC_MODE_CONCEAL:
      out = conceal(st, pcm, capacity, frequency, st->prev_mode != PLC_MODE_CONCEAL);
      break;
    case PLC_MODE_SLOW:
      out = slow_down(st, pcm, count, capacity, frequency, onset);
      break;
    case PLC_MODE_ACCELERATE:
    case PLC_MODE_ACCELERATE_STRONG: {
      int removed;
      out = accelerate(st, pcm, count, capacity, frequency, mode, onset, &removed);
      if (leaving_accel && removed) mode = PLC_MODE_NORMAL;
      break;
    }
    default:
      out = plc_pcm2z(st, pcm, 0, count, capacity, RESERVE);
      break;
  }
  st->prev_mode = (uint8_t)mode;
  return out;
}

/* Returns the number of samples written or PLC_ERR_ARG. When concealing, count is the number
   wanted and pcm is not read; otherwise the result may differ from count, up to capacity. */
int PLC_put_pcm(plc_state* st, int16_t* pcm, int count, int capacity, int sampling_frequency, int mode) {
  if (!st || !pcm || count < 0 || capacity < 0 || sampling_frequency < PLC_MIN_RATE ||
      sampling_frequency > PLC_MAX_RATE || mode < PLC_MODE_NORMAL || mode > PLC_MODE_ACCELERATE_STRONG) {
    return PLC_ERR_ARG;
  }
  if (mode == PLC_MODE_CONCEAL) {
    count = imin(count, capacity);
    int done = 0;
    while (done < count) {
      const int piece = imin(count - done, PLC_PIECE);
      const int got = plc_put_pcm_frame(st, pcm + done, 0, piece, sampling_frequency, PLC_MODE_CONCEAL);
      if (got <= 0) break;
      done += got;
    }
    return done;
  }
  if (capacity < count) return PLC_ERR_ARG;
  return plc_put_pcm_frame(st, pcm, count, capacity, sampling_frequency, mode);
}
