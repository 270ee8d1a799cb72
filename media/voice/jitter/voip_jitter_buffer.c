/*
 * Buffers received packets in a ring and decides at each playout call whether to hand out the next
 * one or have the caller wait or conceal. jb_put_data drops duplicates and stray sources, then
 * queues header and payload as one entry. jb_get_packet scans the ring for the earliest sequence
 * number of the current source and weighs its delay against a target derived from jitter_est. The
 * pointer it returns lies inside the ring, so the caller must be done with the packet before
 * passing it to jb_free_packet. The same measurements pick the stretch state that jb_plc_mode
 * translates for the concealment module.
 */
#include "jitter/voip_jitter_buffer.h"

#include "jitter/dsp_plc.h"

#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

_Static_assert(sizeof(jb_packet_header) == JB_HEADER_BYTES, "the stored header is 26 bytes");

/* Bounds a delay sum a peer can push with wild timestamps, so the Q9
 * products below stay within 32 bits (35 minutes). */
#define ACC_LIMIT (1 << 21)

static int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
static int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
static int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return (int32_t)min64(max64(v, lo), hi); }

/* a - b for times of a wrapping millisecond clock. */
static int32_t ms_diff(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

/* Serial-number difference a - b in -32768..32767. */
static int seq_diff(int a, int b) { return (int16_t)(uint16_t)(a - b); }

/* ---- ring ---------------------------------------------------------------- */

static int q_index(const pkt_queue* q, int32_t pos) { return pos < q->size ? pos : pos - q->size; }
// Positions run from 0 to 2 * size - 1, twice round the ring, so that rd == wr means empty while a
// distance of size means full.
static int32_t q_advance(const pkt_queue* q, int32_t pos, int32_t words) {
  pos += words;
  return pos >= 2 * q->size ? pos - 2 * q->size : pos;
}

int pkt_queue_used(const pkt_queue* q) {
  int used = q->wr - q->rd;
  return used < 0 ? used + 2 * q->size : used;
}

static int q_free(const pkt_queue* q) { return q->size - pkt_queue_used(q); }

/* Words the entry whose length word is `lw` occupies. */
static int32_t entry_words(int32_t lw) {
  // A positive length word counts the bytes of a live entry, a negative one the words of a free
  // stretch. 27 bytes take 7 words plus the length word, so 8. Zero counts as one word so that a
  // walk keeps moving.
  if (lw > 0) return (lw + 3) / 4 + 1;
  if (lw < 0) return lw == INT32_MIN ? INT32_MAX : -lw;
  return 1;
}

int pkt_queue_put_pair(pkt_queue* q, const void* piece1, int len1, const void* piece2, int len2) {
  if (!q || !q->w || len1 < 0 || len2 < 0 || len1 + len2 <= 0 || len1 + len2 > INT32_MAX - 8) return 0;
  const int total = len1 + len2;
  const int32_t words = (total + 3) / 4 + 1;
  int idx = q_index(q, q->wr);
  int32_t need = words;
  int32_t pad = 0;
  // An entry has to be contiguous because its header is read in place. With 5 words left before
  // the end and 8 needed, the 5 become padding, the entry starts at index 0 and 13 words are used
  // up.
  if (q->size - idx < words) {
    pad = q->size - idx;
    need += pad;
  }
  // Checked before the first write, so a refused packet leaves the queue unchanged.
  if (q_free(q) < need) return 0;
  if (pad) {
    q->w[idx] = -pad;
    idx = 0;
  }
  q->w[idx] = total;
  uint8_t* body = (uint8_t*)&q->w[idx + 1];
  if (len1) memcpy(body, piece1, (size_t)len1);
  if (len2) memcpy(body + len1, piece2, (size_t)len2);
  q->wr = q_advance(q, q->wr, need);
  return 1;
}

/* ---- creation ------------------------------------------------------------ */

void jb_init(jb_state* jb, void* ring, int bytes) {
  if (!jb) return;
  // Saved across the memset so that jb_delete can still free the ring after a reset. The field is
  // read here, so it must already hold null or a valid pointer when jb_init is called.
  void* owned = jb->owned_ring;
  memset(jb, 0, sizeof(*jb));
  jb->owned_ring = owned;
  jb->q.w = (int32_t*)ring;
  jb->q.size = ring && bytes > 0 ? bytes / 4 : 0;
  if (jb->q.w && jb->q.size) memset(jb->q.w, 0, (size_t)jb->q.size * 4);
  // INT_MAX stands for "no minimum yet"; jitter_est lowers it on its first run.
  jb->acc_min = INT_MAX;
}

jb_state* jb_new(int bytes) {
  if (bytes < 64) return NULL;
  jb_state* jb = (jb_state*)calloc(1, sizeof(jb_state));
  void* ring = calloc((size_t)bytes / 4, 4);
  if (!jb || !ring) {
    free(jb);
    free(ring);
    return NULL;
  }
  jb->owned_ring = ring;
  jb_init(jb, ring, bytes);
  return jb;
}

void jb_reset(jb_state* jb) {
  // Ring and size are passed by value, so they outlive the clearing of the state; queued packets
  // are lost.
  if (jb) jb_init(jb, jb->q.w, jb->q.size * 4);
}

void jb_delete(jb_state* jb) {
  if (!jb) return;
  // Frees only a ring that jb_new allocated. The state itself goes to free too, so it must be a
  // heap block.
  free(jb->owned_ring);
  free(jb);
}

/* ---- receive filter ------------------------------------------------------ */

static void missing_set(jb_state* jb, int seq) { jb->missing[(seq >> 5) & 15] |= 1u << (seq & 31); }
static void missing_clear(jb_state* jb, int seq) { jb->missing[(seq >> 5) & 15] &= ~(1u << (seq & 31)); }
// The map covers 512 numbers, 16 words of 32 bits, so seq and seq + 512 share a bit.
static int missing_get(const jb_state* jb, int seq) { return (jb->missing[(seq >> 5) & 15] >> (seq & 31)) & 1; }

static int queue_packet(jb_state* jb, const void* payload, int len, uint32_t ssrc, int payload_type, int seq,
                        int arrival_ms, uint32_t ts, int clock_rate) {
  jb_packet_header h;
  h.arrival_ms = arrival_ms;
  h.rtp_timestamp = ts;
  h.seq = seq;
  h.ssrc = ssrc;
  h.payload_type = payload_type;
  h.clock_rate = clock_rate;
  h.length = (int16_t)len;
  // Moves even if the ring then has no room, so the timeouts in jb_put_data run from the last
  // packet that passed the filter.
  jb->last_accept_ms = arrival_ms;
  return pkt_queue_put_pair(&jb->q, &h, JB_HEADER_BYTES, payload, len) ? JB_QUEUED : JB_REJECTED;
}

int jb_put_data(jb_state* jb, const void* payload, int len, uint32_t ssrc, int payload_type, int seq,
                int arrival_ms, uint32_t rtp_timestamp, int clock_rate) {
  if (!jb || !jb->q.w || len < 0 || len > JB_MAX_PAYLOAD || (len > 0 && !payload)) return JB_REJECTED;
  seq &= 0xFFFF;

  if (!jb->filter_started) {
    jb->filter_started = 1;
    jb->ssrc = ssrc;
    jb->highest = seq;
    jb->cand_ssrc = ~ssrc;
    jb->cand_count = 0;
    return queue_packet(jb, payload, len, ssrc, payload_type, seq, arrival_ms, rtp_timestamp, clock_rate);
  }

  // A new source must send four packets without one accepted from the current source in between,
  // since that sets cand_count back to 0. The first three are queued already, but scan picks only
  // packets of jb->ssrc, so they wait in the ring until the switch.
  if (ssrc != jb->ssrc) {
    if (jb->cand_count == 0) {
      jb->cand_ssrc = ssrc;
      jb->cand_count = 1;
      return queue_packet(jb, payload, len, ssrc, payload_type, seq, arrival_ms, rtp_timestamp, clock_rate);
    }
    if (ssrc != jb->cand_ssrc) {
      // A third source is refused, but after 100 ms without an accepted packet it clears the
      // candidate, so the next foreign packet can take that place.
      if (ms_diff(arrival_ms, jb->last_accept_ms) > 99) jb->cand_count = 0;
      return JB_REJECTED;
    }
    if (++jb->cand_count <= 3) {
      return queue_packet(jb, payload, len, ssrc, payload_type, seq, arrival_ms, rtp_timestamp, clock_rate);
    }
    /* The fourth packet of the new source switches to it and is its first
     * accepted packet, not a duplicate of itself. */
    jb->ssrc = ssrc;
    jb->highest = seq;
    memset(jb->missing, 0, sizeof(jb->missing));
  } else {
    const int d = seq_diff(jb->highest, seq);
    if (d >= 0 && d <= 511) {
      // Numbers at or behind the highest pass only if they were marked missing; this stops
      // duplicates and packets older than the first one.
      if (!missing_get(jb, seq)) return JB_REJECTED;
    } else if (d >= -511 && d <= -1) {
      // s may run past 65535: seq_diff works modulo 65536 and the mask brings it back for the map.
      // From 65534 to 1 this marks 65535 and 0.
      for (int s = jb->highest + 1; seq_diff(s, seq) < 0; ++s) missing_set(jb, s & 0xFFFF);
      jb->highest = seq;
    } else {
      // A jump of more than 511 either way is taken as a restart of the numbering only after a
      // second without accepted packets.
      if (ms_diff(arrival_ms, jb->last_accept_ms) < 1000) return JB_REJECTED;
      memset(jb->missing, 0, sizeof(jb->missing));
      jb->highest = seq;
    }
  }
  missing_clear(jb, seq);
  jb->cand_count = 0;
  return queue_packet(jb, payload, len, ssrc, payload_type, seq, arrival_ms, rtp_timestamp, clock_rate);
}

/* ---- jitter tracker ------------------------------------------------------ */

void jitter_est(jb_state* jb, int arrival, uint32_t rtp_timestamp, int clock_rate, int now) {
  // A negative rate skips the measurement altogether; a zero rate keeps the last delay but still
  // runs the smoothing below.
  if (clock_rate < 0) return;
  if (clock_rate != 0) {
    const int per_ms = clock_rate / 1000 > 0 ? clock_rate / 1000 : 1;
    const int64_t ts_ms = (int32_t)(rtp_timestamp - jb->last_ts) / per_ms;
    // Sums how much later packets arrive than their timestamps say. At 8000 Hz, 160 ticks are 20
    // ms: arriving after 35 ms adds 15. The floor of 0 makes the earliest packet the new
    // reference.
    const int64_t acc = (int64_t)jb->acc + (int64_t)ms_diff(arrival, jb->last_arrival) - ts_ms;
    jb->last_arrival = arrival;
    jb->last_ts = rtp_timestamp;
    jb->acc = clamp32(acc, 0, ACC_LIMIT);
  }
  jb->integ = clamp32((int64_t)jb->integ + jb->acc - 5, 0, INT32_MAX);
  if (jb->acc < jb->acc_min) jb->acc_min = jb->acc;
  jb->reset_threshold = clamp32(
      max64(max64(32 * (int64_t)jb->level, 1000), jb->reset_threshold - jb->reset_threshold / 32), 0, INT32_MAX);
  // If acc has not touched 0 while integ passed the threshold, the delay has shifted for good
  // rather than jittered, so the shift is taken out: with acc at 60 and a minimum of 40, acc
  // becomes 20. Touching 0 just starts a new observation.
  if (jb->acc_min == 0 || jb->integ > jb->reset_threshold) {
    if (jb->acc_min != 0 && jb->acc_min > 5) jb->acc -= jb->acc_min;
    jb->acc_min = INT_MAX;
    jb->integ = 0;
    if (jb->reset_threshold <= 29999) jb->reset_threshold *= 2;
  }
  // One step per call, so a single outlier hardly moves it and level settles near the middle of
  // the delays.
  jb->level += jb->level < jb->acc ? 1 : -1;

  // Q9 milliseconds: rises to a new delay at once and decays slowly. ACC_LIMIT * 512 is 2^30,
  // which still fits.
  jb->peak = (int32_t)max64(jb->peak - 1 - jb->peak / 256, (int64_t)jb->acc * 512);
  const int64_t p = (int64_t)jb->peak * 9 / 8;
  // Limits the peak to between 3 and 6 times the usual level, so that a rare spike does not set
  // the delay. Below 100 ms (51200) the limit does not bite: at level 10 it is about 59 ms, yet a
  // padded peak of 90 ms passes.
  const int64_t cap = (1536 + max64(0, 4 * (384 - (int64_t)jb->level))) * jb->level;
  int64_t b = min64(cap, p);
  if (b <= 51199) b = min64(p, 51200);
  jb->jitter = (int32_t)min64(b, 512000);

  if (jb->jitter > jb->lt_peak) jb->lt_peak = jb->jitter;
  // Decays every 10 s, or every second once jitter reaches 500 ms. A step takes off at most an
  // eighth, 400 ms becoming 350, and never goes below the current jitter or that of the previous
  // step.
  const int decay_after = jb->jitter >= 256000 ? 1000 : 10000;
  if (ms_diff(now, jb->lt_decay_ms) > decay_after) {
    int64_t v = max64(jb->lt_snapshot, jb->jitter);
    v = max64(v, (int64_t)jb->lt_peak - 102400);
    v = max64(v, (int64_t)jb->lt_peak * 7 / 8);
    jb->lt_peak = (int32_t)v;
    jb->lt_snapshot = jb->jitter;
    jb->lt_decay_ms = now;
  }
}

/* ---- playout ------------------------------------------------------------- */

static void release_in_place(pkt_queue* q, int idx) {
  const int32_t lw = q->w[idx];
  // Yields minus the entry's size in words: 27 bytes give ~7 = -8, the same 8 words entry_words
  // found before, so walks over the ring stay aligned.
  if (lw > 0) q->w[idx] = ~((lw + 3) / 4);
}

void jb_free_packet(jb_state* jb, const jb_packet_header* header) {
  if (!jb || !header || !jb->q.w) return;
  pkt_queue* q = &jb->q;
  const uintptr_t byte = (uintptr_t)(const void*)header;
  const uintptr_t base = (uintptr_t)(const void*)q->w;
  // A pointer that cannot be the header of a live entry is ignored: it must be word-aligned within
  // the ring and follow a length word of at least a header's size.
  if (byte < base + 4 || (byte - base) % 4 != 0) return;
  const uintptr_t at = (byte - base) / 4 - 1;
  if (at >= (uintptr_t)q->size || q->w[at] < JB_HEADER_BYTES) return;
  const int32_t entry_len = q->w[at];
  release_in_place(q, (int)at);

  // Space comes back only at the front, so an entry freed out of order stays as a gap until those
  // before it are gone.
  while (q->rd != q->wr && q->w[q_index(q, q->rd)] <= 0) {
    q->rd = q_advance(q, q->rd, entry_words(q->w[q_index(q, q->rd)]));
  }
  int32_t needed = (entry_len + 3) / 4 + 1;
  if (needed < q->size / 8) needed = q->size / 8;
  // Keeps room for a packet as large as the freed one, or an eighth of the ring if that is more,
  // by dropping the oldest entries even if they have not been played.
  while (q->rd != q->wr && q_free(q) < needed) {
    q->rd = q_advance(q, q->rd, entry_words(q->w[q_index(q, q->rd)]));
  }
}

typedef struct scan_result {
  int best_idx; /* -1 when none */
  uint32_t newest_ts;
  uint32_t oldest_ts;
} scan_result;

static const jb_packet_header* header_at(const pkt_queue* q, int idx) {
  return (const jb_packet_header*)(const void*)&q->w[idx + 1];
}

static scan_result scan(jb_state* jb) {
  pkt_queue* q = &jb->q;
  scan_result r = {-1, 0, 0};
  for (int32_t pos = q->rd; pos != q->wr;) {
    const int idx = q_index(q, pos);
    const int32_t lw = q->w[idx];
    const int32_t words = entry_words(lw);
    if (lw > 0) {
      const jb_packet_header* h = header_at(q, idx);
      if (h->ssrc == jb->ssrc) {
        if (r.best_idx < 0) {
          r.best_idx = idx;
          r.newest_ts = r.oldest_ts = h->rtp_timestamp;
        } else {
          const jb_packet_header* best = header_at(q, r.best_idx);
          if (h->seq == best->seq) {
            // Copies can reach the ring because candidate packets are queued without a duplicate
            // check. words was read before the release, so the step onward is right.
            release_in_place(q, idx);
            pos = q_advance(q, pos, words);
            continue;
          }
          if (seq_diff(h->seq, best->seq) < 0) r.best_idx = idx;
          if ((int32_t)(h->rtp_timestamp - r.newest_ts) > 0) r.newest_ts = h->rtp_timestamp;
          if ((int32_t)(h->rtp_timestamp - r.oldest_ts) < 0) r.oldest_ts = h->rtp_timestamp;
        }
      } else {
        int32_t to_write = q->wr - pos;
        if (to_write < 0) to_write += 2 * q->size;
        // Packets of another source may belong to a candidate about to take over, so they are
        // dropped only once more than half the ring was written since.
        if (to_write > q->size / 2) release_in_place(q, idx);
      }
    }
    pos = q_advance(q, pos, words);
  }
  return r;
}

int jb_target_delay(const jb_state* jb, int min_delay, int max_delay, int margin) {
  if (!jb) return min_delay;
  // 17 / 2^13 turns Q9 into milliseconds and adds a sixteenth: a peak of 51200 (100 ms) gives 106,
  // plus margin and 5. max_delay is applied after min_delay and wins if they conflict.
  int64_t L = (((int64_t)17 * jb->lt_peak) >> 13) + margin + 5;
  if (L < min_delay) L = min_delay;
  if (L > max_delay) L = max_delay;
  return L > 1000 ? 1000 : (int)L;
}

static const jb_packet_header* no_packet(jb_state* jb, int now, int u, int counted, int* out_delay) {
  // counted is 1 when the caller has already booked this miss.
  if (!counted) {
    if (jb->misses == 0) jb->first_miss_ms = now;
    jb->misses++;
  }
  // After half a second without a delivery playout counts as stopped, and min_delay must be
  // reached again before it resumes. Kind 3, with audio queued, also makes jb_get_packet hold back
  // until more has built up.
  if (jb->stall == 0 && ms_diff(now, jb->first_miss_ms) > 500) {
    jb->stall = jb->last_short ? 1 : (u == 0 ? 2 : 3);
    jb->playing = 0;
  }
  if (out_delay) *out_delay = jb->delay;
  return NULL;
}

const jb_packet_header* jb_get_packet(jb_state* jb, int mode, int min_delay, int max_delay, int margin,
                                      int now, int* out_delay) {
  if (!jb || !jb->q.w) {
    if (out_delay) *out_delay = jb ? jb->delay : 0;
    return NULL;
  }
  pkt_queue* q = &jb->q;

  const int iv = ms_diff(now, jb->last_call_ms);
  jb->last_call_ms = now;
  if (iv > jb->run_max) jb->run_max = iv;
  if (iv < jb->run_min) jb->run_min = iv;
  // An interval over a second is a pause in playout, not jitter of the calls, so it is kept out of
  // the spread.
  if (jb->run_max > 1000) jb->run_max = 0;
  if (++jb->calls >= 101) {
    jb->win_max = jb->run_max;
    jb->run_max = jb->run_min = iv;
    jb->calls = 0;
  }
  const int64_t spread = max64(jb->win_max, jb->run_max) - (int64_t)jb->run_min;

  int u = 0;
  for (;;) {
    const scan_result s = scan(jb);
    if (s.best_idx < 0) return no_packet(jb, now, u, 0, out_delay);
    const jb_packet_header* best = header_at(q, s.best_idx);

    int n = 0;
    int32_t offset = 0;
    if (!jb->started || best->ssrc != jb->play_ssrc) {
      jb->play_ssrc = best->ssrc;
      jb->next_seq = best->seq;
      jb->started = 1;
      jb->misses = 0;
      jb->last_ts = best->rtp_timestamp;
      // Only the very first packet sets the arrival reference; after a change of source the gap
      // since the last measured arrival still counts.
      if (!jb->ever_started) jb->last_arrival = best->arrival_ms;
      jb->ever_started = 1;
    } else {
      n = seq_diff(best->seq, jb->next_seq);
      offset = (int32_t)(best->rtp_timestamp - jb->last_ts);
    }

    const int L = jb_target_delay(jb, min_delay, max_delay, margin);
    const int M = L / 8;
    const int H = L + 300;

    int64_t N;
    int is_short;
    if (best->clock_rate > 0) {
      const int per_ms = best->clock_rate / 1000 > 0 ? best->clock_rate / 1000 : 1;
      // Delay this packet would have if played now. With acc 10, 40 ms since the last arrival and
      // 20 ms of timestamp advance, N is 30.
      N = (int64_t)jb->acc + ms_diff(now, jb->last_arrival) - offset / per_ms;
      is_short = best->length <= 11;
      const int32_t since = (int32_t)(best->rtp_timestamp - jb->last_delivered_ts);
      if (n == 0 && since > 0) {
        const int d = since / per_ms;
        // Only a packet directly after the last delivered one shows the packet length; across a
        // gap, since would include the lost ones.
        jb->packet_ms = d < 50 ? d : 50;
        if (d >= 101) is_short = 1;
      }
      const int32_t span = (int32_t)(s.newest_ts - s.oldest_ts);
      u = span > 0 ? span / per_ms : 0;
    } else {
      N = jb->acc;
      is_short = best->clock_rate < 0 || best->length <= 11;
      u = 0;
    }
    const int W = ms_diff(now, best->arrival_ms) > 0 ? ms_diff(now, best->arrival_ms) : 0;
    const int O = (int)clamp32(max64(N, W), INT32_MIN, INT32_MAX);
    const int64_t M2 = (int64_t)M + margin + spread;

    // level_up falls at once and climbs by 1, so it follows the low side of the delay; peak_down
    // does the reverse and follows the high side. Playout speeds up only if even the low side is
    // above target, and slows only if even the high side is below it.
    jb->level_up = (int32_t)min64((int64_t)jb->level_up + 1, O);
    jb->peak_down = (int32_t)max64(jb->peak_down - 1 - jb->peak_down / 128, O);

    const int e = u - min_delay;
    if (e > H) {
      jb->stretch = JB_STRETCH_ACCELERATE_STRONG;
    } else {
      switch (jb->stretch) {
        case JB_STRETCH_ACCELERATE_STRONG:
          if (e < H) jb->stretch = JB_STRETCH_ACCELERATE;
          if (L >= jb->level_up) jb->stretch = JB_STRETCH_NORMAL;
          break;
        case JB_STRETCH_ACCELERATE:
          if (L >= jb->level_up) jb->stretch = JB_STRETCH_NORMAL;
          break;
        case JB_STRETCH_NORMAL:
          // Starting needs a distance of M2, stopping only a return to L, which prevents flapping.
          // With L 160 and M2 30, acceleration starts above 190 and ends at 160; slowing starts
          // below 130.
          if (jb->level_up > L + M2) {
            jb->stretch = JB_STRETCH_ACCELERATE;
          } else if (jb->peak_down < L - M2) {
            jb->stretch = JB_STRETCH_SLOW;
          }
          break;
        default:
          if (jb->peak_down >= L) jb->stretch = JB_STRETCH_NORMAL;
          break;
      }
    }

    if (n >= -512 && n <= -1) {
      // The packet's turn has passed, but its delay still has to raise the jitter estimate. Each
      // pass frees one entry, so the loop ends. A delivered packet the caller did not free also
      // ends up here, with n at -1.
      jitter_est(jb, best->arrival_ms, best->rtp_timestamp, best->clock_rate, now);
      jb_free_packet(jb, best);
      continue;
    }

    int deliver;
    if (jb->stall == 3) {
      if (ms_diff(now, jb->first_miss_ms) < 2000 && u < 500 && !is_short) return no_packet(jb, now, u, 0, out_delay);
      jb->stall = 0;
      deliver = 1;
    } else if (u >= 1000 || q_free(q) * 4 <= q->size) {
      // With a second of audio queued or three quarters of the ring in use, waiting longer would
      // only cost incoming packets their room.
      deliver = 1;
    } else {
      const int withheld = (mode == 0 && L > O) || (!jb->playing && min_delay > O);
      if (is_short && n == 0) {
        // A short packet (silence, comfort noise) plays at once, but only when
        // nothing is missing before it: a lost packet's time is waited for
        // and concealed like any other, or every loss in a pause would take a
        // packet's length off the playout delay.
        deliver = !withheld;
      } else if (jb->misses == 0) {
        if (n != 0) {
          // The miss is booked here, so no_packet is told not to count it again.
          jb->misses = 1;
          jb->first_miss_ms = now;
          return no_packet(jb, now, u, 1, out_delay);
        }
        deliver = !withheld;
      } else {
        const int g = ms_diff(now, jb->first_miss_ms);
        // Playing time of the lost packets: two missing at 20 ms each make 40 ms to conceal before
        // the next one is due.
        const int64_t gap_ms = (int64_t)n * jb->packet_ms;
        if (g > 1999) {
          deliver = !withheld;
        } else if (g <= 50 || 8 * ((int64_t)u + gap_ms + 50) >= 7 * (int64_t)g) {
          // Playout calls come about every 10 ms but not to the
          // millisecond: a call up to a step short of the gap delivers (the
          // decoder glue conceals what is left), so a call a millisecond
          // early does not conceal a whole extra frame.
          deliver = !withheld && g > gap_ms - JB_PLAYOUT_STEP_MS;
        } else {
          // The wait has outgrown what the gap and the queue account for, so playout holds on for
          // more audio, up to 2 s. At 100 ms, with 20 ms missing and nothing else queued, 8 * 70 =
          // 560 is below 700.
          jb->misses++;
          return no_packet(jb, now, u, 1, out_delay);
        }
      }
    }
    if (!deliver) return no_packet(jb, now, u, 0, out_delay);

    jitter_est(jb, best->arrival_ms, best->rtp_timestamp, best->clock_rate, now);
    const int diff = O - jb->delay;
    // The reported delay ignores changes up to 50 ms and moves by at most 200 per delivery: from
    // 100 towards 400 it goes to 300 first.
    if (diff > 50 || diff < -50) jb->delay += diff > 200 ? 200 : (diff < -200 ? -200 : diff);
    jb->misses = 0;
    jb->playing = 1;
    jb->last_short = is_short;
    jb->stall = 0;
    jb->next_seq = (best->seq + 1) & 0xFFFF;
    jb->last_delivered_ts = best->rtp_timestamp;
    if (out_delay) *out_delay = jb->delay;
    return best;
  }
}

// Unknown values play normally. No stretch state maps to PLC_MODE_CONCEAL.
int jb_plc_mode(int stretch) {
  switch (stretch) {
    case JB_STRETCH_SLOW:
      return PLC_MODE_SLOW;
    case JB_STRETCH_ACCELERATE:
      return PLC_MODE_ACCELERATE;
    case JB_STRETCH_ACCELERATE_STRONG:
      return PLC_MODE_ACCELERATE_STRONG;
    default:
      return PLC_MODE_NORMAL;
  }
}
