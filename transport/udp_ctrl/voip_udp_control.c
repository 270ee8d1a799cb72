/* UDP congestion control and retransmission: see voip_udp_control.h. */
#include "transport/udp_ctrl/voip_udp_control.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* ------------------------------------------------------------------------ */
/* Small helpers                                                            */

static int16_t diff16(uint32_t later, uint32_t earlier) { return (int16_t)(uint16_t)(later - earlier); }
/* Signed distance between two wrapping counters: 5 after 0xFFFFFFFB gives 10. It holds as long as
   the two are less than half the range apart. */
static int32_t diff32(uint32_t later, uint32_t earlier) { return (int32_t)(later - earlier); }

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
static float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Converting an out-of-range double to an integer is undefined in C, so the limits are applied
   first. */
static int32_t saturate32(double v) {
  if (v > (double)INT32_MAX) return INT32_MAX;
  if (v < (double)INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

/* Header fields of a report are little-endian, whereas the bit list behind them is written most
   significant bit first. */
static uint16_t read_le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static void write_le16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)(v & 0xFF);
  p[1] = (uint8_t)(v >> 8);
}

/* ------------------------------------------------------------------------ */
/* Rate estimator                                                           */

#define RATE_EST_UNSET INT32_MIN

static void rate_est_init(udp_ctrl_rate_est* est) {
  memset(est, 0, sizeof(*est));
  /* Zero is a valid time, so an unused estimator needs its own mark; times are kept as 16-bit
     values and can never equal INT32_MIN. */
  est->last_time = RATE_EST_UNSET;
}

/* Gathers bytes until at least 51 ms have passed, then moves the rate by gain times the error.
   From rate 0, 1500 bytes followed by a call 60 ms later give an error of 12,000,000, and at gain
   0.01 a rate of 120,000 bit/s, returned as 120. Bytes may be negative: acknowledgements are taken
   off the flight and queue rates that way. */
int udp_ctrl_estimate_kbps_ex(udp_ctrl_rate_est* est, int bytes, uint32_t time) {
  int32_t t = (int16_t)(uint16_t)time;
  if (est->last_time == RATE_EST_UNSET) est->last_time = t;
  /* Taken modulo 65536, so the peer's 16-bit arrival times work as well as local ones. A time
     slightly before the last gives a negative value and joins the current interval. */
  int32_t elapsed = (int16_t)(uint16_t)(t - est->last_time);
  if (elapsed < 51) {
    est->bytes += bytes;
    return est->rate_bps / 1000;
  }
  float gain = est->gain == 0.0f ? 0.01f : est->gain;
  /* After a long silence the old rate is charged for one second at most, so a single call does not
     pull it down without limit. */
  int32_t dt = clamp_int(elapsed, 0, 1000);
  double err = (double)est->bytes * 8.0 * 1000.0 - (double)dt * (double)est->rate_bps;
  double rate = (double)est->rate_bps + (double)gain * err;
  est->rate_bps = saturate32(rate < 0 ? 0 : rate);
  est->avg_err = saturate32(est->avg_err + (err - est->avg_err) / 8.0);
  est->avg_abs_err = saturate32(est->avg_abs_err + (fabs(err) - est->avg_abs_err) / 8.0);
  /* Near 1 when the errors keep one sign, near 0 when they cancel out. The gain drifts towards a
     hundredth of this, so a steady bias is followed faster than noise. */
  double ratio = fabs((double)est->avg_err / ((double)est->avg_abs_err + 0.000001));
  gain = (float)(gain + 0.1 * (0.01 * ratio - gain));
  est->gain = clamp_float(gain, 0.001f, 0.25f);
  /* The bytes of this call open the next interval; they are not part of the one just measured. */
  est->bytes = bytes;
  est->last_time = t;
  return est->rate_bps / 1000;
}

/* ------------------------------------------------------------------------ */
/* Bit writer (32-bit big-endian words) and bit reader                      */

typedef struct bit_writer {
  uint8_t* out;
  int capacity; /* bytes */
  int bits;     /* written so far */
  uint32_t word;
  int word_bits;
  int failed;
} bit_writer;

static void bw_flush_word(bit_writer* w) {
  /* `bits` already includes the pending word, so its start is found by taking word_bits off: 64
     bits written and 32 pending give byte 4. A word that does not fit only sets `failed`, which
     the caller tests at the end. */
  int byte = (w->bits - w->word_bits) / 8;
  if (byte + 4 > w->capacity) {
    w->failed = 1;
  } else {
    w->out[byte] = (uint8_t)(w->word >> 24);
    w->out[byte + 1] = (uint8_t)(w->word >> 16);
    w->out[byte + 2] = (uint8_t)(w->word >> 8);
    w->out[byte + 3] = (uint8_t)w->word;
  }
  w->word = 0;
  w->word_bits = 0;
}

static void bw_put(bit_writer* w, uint32_t value, int count) {
  while (count > 0) {
    int room = 32 - w->word_bits;
    int take = count < room ? count : room;
    /* Takes the highest remaining bits first, so a value may straddle two words: with 30 bits
       used, the 5-bit value 10110 is split into 10 and 110. The 64-bit shifts keep a full 32-bit
       take defined. */
    uint32_t part = (uint32_t)((uint64_t)value >> (count - take)) & (uint32_t)((1ull << take) - 1);
    w->word = (uint32_t)(((uint64_t)w->word << take) | part);
    w->word_bits += take;
    w->bits += take;
    count -= take;
    if (w->word_bits == 32) bw_flush_word(w);
  }
}

/* Exp-Golomb code: k + 1 in binary, preceded by one zero less than it has digits. k = 4 gives 5 =
   101, written as 00101; k = 0 costs a single bit. */
static void bw_put_ue(bit_writer* w, uint32_t k) {
  uint64_t v = (uint64_t)k + 1;
  int m = 0;
  while ((v >> (m + 1)) != 0) m++;
  bw_put(w, 0, m);
  bw_put(w, (uint32_t)v, m + 1);
}

static void bw_put_se(bit_writer* w, int32_t x) {
  /* Interleaves the signs so that small magnitudes get short codes: 0, 1, -1, 2, -2 become 0, 1,
     2, 3, 4. The 64-bit product avoids overflow at INT32_MIN. */
  bw_put_ue(w, x > 0 ? (uint32_t)(2 * x - 1) : (uint32_t)(-2 * (int64_t)x));
}

/* Pads the last word with zeros; returns the byte length of the list. */
static int bw_finish(bit_writer* w) {
  /* Taken before the padding: 37 bits return 5 bytes although 8 are written, so the buffer needs
     room up to the next whole word. */
  int bits = w->bits;
  if (w->word_bits > 0) {
    int pad = 32 - w->word_bits;
    w->word <<= pad;
    w->bits += pad;
    w->word_bits = 32;
    bw_flush_word(w);
  }
  return (bits + 7) / 8;
}

typedef struct bit_reader {
  const uint8_t* data;
  int limit_bits; /* min(bit count, bytes available * 8) */
  int pos;
} bit_reader;

static int br_get(bit_reader* r, int count, uint32_t* out) {
  uint32_t v = 0;
  /* Too few bits left consumes nothing and leaves `out` untouched. */
  if (count > r->limit_bits - r->pos) return 0;
  for (int i = 0; i < count; i++) {
    int bit = (r->data[(r->pos) >> 3] >> (7 - (r->pos & 7))) & 1;
    v = (v << 1) | (uint32_t)bit;
    r->pos++;
  }
  *out = v;
  return 1;
}

/* Longest prefix of zeros the writer can produce for one code. */
#define MAX_LEADING_ZEROS 16

static int br_get_ue(bit_reader* r, uint32_t* out) {
  int m = 0;
  for (;;) {
    uint32_t bit;
    if (!br_get(r, 1, &bit)) return 0;
    if (bit) break;
    /* Bounds the shift below as well as the loop. The writer gets this far: a sequence step of
       -32768 is coded as -32769, which maps to 65538, and 65539 has 17 digits, hence 16 zeros. */
    if (++m > MAX_LEADING_ZEROS) return 0;
  }
  uint32_t rest = 0;
  /* The 1 just read is the top digit of k + 1 and m more digits follow: 00101 has m = 2 and rest
     01, giving (4 | 1) - 1 = 4. */
  if (m > 0 && !br_get(r, m, &rest)) return 0;
  *out = ((1u << m) | rest) - 1;
  return 1;
}

static int br_get_se(bit_reader* r, int32_t* out) {
  uint32_t k;
  if (!br_get_ue(r, &k)) return 0;
  *out = (k & 1) ? (int32_t)((k + 1) / 2) : -(int32_t)(k / 2);
  return 1;
}

/* ------------------------------------------------------------------------ */
/* Report coding                                                            */

int udp_ctrl_report_read_header(const uint8_t* report, int length, udp_ctrl_report_header* out) {
  if (!report || length < UDP_CTRL_OVERFLOW_REPORT_BYTES) return UDP_CTRL_MALFORMED;
  out->number = read_le16(report);
  out->echo = read_le16(report + 2);
  out->bit_count = read_le16(report + 4);
  /* An overflow report ends after the bit count, so the drop field is filled in here instead of
     read. */
  if (out->bit_count == UDP_CTRL_BITS_OVERFLOW) {
    out->drop_before = UDP_CTRL_NO_DROP_BEFORE;
    return UDP_CTRL_OK;
  }
  if (length < UDP_CTRL_REPORT_HEADER_BYTES) return UDP_CTRL_MALFORMED;
  out->drop_before = read_le16(report + 6);
  return UDP_CTRL_OK;
}

/* Calls `pair` while it decodes, so a list that breaks off in the middle has already delivered its
   earlier pairs when UDP_CTRL_MALFORMED is returned. On success the result is the number of pairs,
   at least 1. */
int udp_ctrl_report_decode(const uint8_t* report, int length,
                           void (*pair)(void* ctx, uint16_t seq, uint16_t arrival), void* ctx) {
  udp_ctrl_report_header h;
  if (udp_ctrl_report_read_header(report, length, &h) != UDP_CTRL_OK) return UDP_CTRL_MALFORMED;
  int bits = h.bit_count;
  /* The first pair is stored raw as 16 + 16 bits, so a shorter list cannot be valid. */
  if (bits < 32 || bits >= UDP_CTRL_BITS_OVERFLOW) return UDP_CTRL_MALFORMED;
  /* The whole list must be inside the data the packet carried. */
  if (UDP_CTRL_REPORT_HEADER_BYTES + (bits + 7) / 8 > length) return UDP_CTRL_MALFORMED;
  bit_reader r = {report + UDP_CTRL_REPORT_HEADER_BYTES, bits, 0};
  uint32_t seq, arrival;
  br_get(&r, 16, &seq);
  br_get(&r, 16, &arrival);
  pair(ctx, (uint16_t)seq, (uint16_t)arrival);
  int count = 1;
  while (r.pos < r.limit_bits) {
    int32_t dseq, dt;
    if (!br_get_se(&r, &dseq) || !br_get_se(&r, &dt)) return UDP_CTRL_MALFORMED;
    /* Codes are relative to the expected step of one sequence number and 20 ms, so a packet
       exactly on that pace takes two bits. The casts wrap 65535 to 0. */
    seq = (uint16_t)(seq + (uint32_t)(dseq + 1));
    arrival = (uint16_t)(arrival + (uint32_t)(dt + 20));
    pair(ctx, (uint16_t)seq, (uint16_t)arrival);
    count++;
  }
  return count;
}

/* ------------------------------------------------------------------------ */
/* Sender                                                                   */

int udp_ctrl_tx_sizeof(void) { return (int)sizeof(udp_ctrl_tx_state); }
int udp_ctrl_rx_sizeof(void) { return (int)sizeof(udp_ctrl_rx_state); }

static void clear_counters(udp_ctrl_tx_state* st) {
  st->sent_bytes = st->sent_packets = 0;
  st->acked_bytes = st->acked_packets = 0;
  st->given_up_bytes = st->given_up_packets = 0;
  st->resent_bytes = 0;
}

void udp_ctrl_tx_init(udp_ctrl_tx_state* st, int initial_rtt_ms, int initial_kbps) {
  /* Zeroing also matters to the RTT warm-up: follow_low and follow_high start at 0, so the first
     samples count as not falling and are copied. */
  memset(st, 0, sizeof(*st));
  st->rtt_timeout = (float)initial_rtt_ms;
  st->rtt_low = (float)initial_rtt_ms;
  st->rtt_high = (float)initial_rtt_ms;
  st->bandwidth_kbps = initial_kbps;
  st->min_rtt = UDP_CTRL_NO_RTT;
  st->window = UDP_CTRL_WINDOW_MIN;
  st->drop_before = UDP_CTRL_NO_DROP_BEFORE;
  rate_est_init(&st->send_rate);
  rate_est_init(&st->delivery_rate);
  rate_est_init(&st->flight_rate);
  rate_est_init(&st->queue_rate);
}

/* Forgets the packets and their counters together, since the in-flight figure is only meaningful
   if both agree. RTT, bandwidth and the send, delivery and flight rates survive. */
void udp_ctrl_tx_reset(udp_ctrl_tx_state* st, int restore_window) {
  memset(st->table, 0, sizeof(st->table));
  st->ack_seen = 0;
  clear_counters(st);
  rate_est_init(&st->queue_rate);
  st->drop_before = UDP_CTRL_NO_DROP_BEFORE;
  st->feedback_seen = 0;
  st->refusal_streak = 0;
  st->backlog = 0;
  if (restore_window) st->window = UDP_CTRL_WINDOW_MIN;
}

/* A packet enters this count at its first transmission, not when it is stored, and leaves by its
   first acknowledgement or by being given up. */
int udp_ctrl_tx_in_flight(const udp_ctrl_tx_state* st) {
  return (int)(st->sent_packets - st->acked_packets - st->given_up_packets);
}

static void record_packet(udp_ctrl_tx_state* st, uint16_t seq, uint32_t length, uint32_t now, uint32_t sent) {
  /* The slot is the sequence number modulo the table size, so a newer packet overwrites the one a
     full table earlier. */
  udp_ctrl_tx_packet* e = &st->table[seq % UDP_CTRL_TABLE_SIZE];
  e->seq = seq;
  e->first_tx_ms = now;
  e->last_tx_ms = now;
  e->arrival_ms = 0;
  e->length = length;
  e->resends = 0;
  e->acks = 0;
  e->sent = sent;
  st->last_sent_seq = seq;
}

/* The flight and queue rates are reduced again by each first acknowledgement, so they show net
   growth, whereas send_rate only adds. */
static void count_first_send(udp_ctrl_tx_state* st, uint32_t length, uint32_t now) {
  st->sent_bytes += length;
  st->sent_packets++;
  udp_ctrl_estimate_kbps_ex(&st->send_rate, (int)length, now);
  udp_ctrl_estimate_kbps_ex(&st->flight_rate, (int)length, now);
  udp_ctrl_estimate_kbps_ex(&st->queue_rate, (int)length, now);
}

void udp_ctrl_tx_on_packet_tx(udp_ctrl_tx_state* st, uint16_t seq, uint32_t length, uint32_t now) {
  record_packet(st, seq, length, now, 1);
  count_first_send(st, length, now);
}

void udp_ctrl_tx_on_packet_tx_fs(udp_ctrl_tx_state* st, uint16_t seq, uint32_t length, uint32_t now) {
  record_packet(st, seq, length, now, 0);
  /* A packet waiting in the store blocks udp_ctrl_tx_can_send until
     udp_ctrl_tx_get_packets_to_retransmit finds nothing left to send. */
  st->backlog = 1;
}

static udp_ctrl_tx_packet* find_entry(udp_ctrl_tx_state* st, uint16_t seq) {
  udp_ctrl_tx_packet* e = &st->table[seq % UDP_CTRL_TABLE_SIZE];
  /* Length 0 marks a free slot, and the sequence comparison rejects a slot that another packet has
     taken over. */
  return (e->length != 0 && e->seq == seq) ? e : NULL;
}

static void give_up(udp_ctrl_tx_state* st, udp_ctrl_tx_packet* e) {
  st->given_up_bytes += e->length;
  st->given_up_packets++;
  /* Freeing the slot makes a late acknowledgement find nothing, so the packet is not counted as
     acknowledged as well. */
  e->length = 0;
}

void udp_ctrl_tx_on_packet_retransmit(udp_ctrl_tx_state* st, uint16_t seq, uint32_t now, int result) {
  udp_ctrl_tx_packet* e = find_entry(st, seq);
  if (!e) return;
  if (result == UDP_CTRL_RESEND_SENT) {
    if (!e->sent) {
      /* Its first transmission: it left the store, so it counts from now. */
      e->sent = 1;
      e->first_tx_ms = now;
      e->last_tx_ms = now;
      count_first_send(st, e->length, now);
      return;
    }
    /* first_tx_ms stays as it was: the RTT sample needs both times, and the one-way delay is
       skipped once `resends` is above zero. */
    e->last_tx_ms = now;
    e->resends++;
    st->resent_bytes += e->length;
    udp_ctrl_estimate_kbps_ex(&st->queue_rate, (int)e->length, now);
  } else if (result == UDP_CTRL_RESEND_MISSING) {
    if (e->sent) {
      give_up(st, e);
    } else {
      /* Never sent, so never counted as sent: drop it without a give-up. */
      e->length = 0;
    }
  }
}

static void on_rtt_sample(udp_ctrl_tx_state* st, float s, uint32_t now) {
  float e = s - st->rtt_avg;
  st->rtt_avg += 0.01f * e;
  st->rtt_dev += 0.1f * (e - st->rtt_dev);
  st->rtt_abs_dev += 0.1f * (fabsf(e) - st->rtt_abs_dev);

  /* The minimum falls at once but rises by only 1 ms for more than a second of samples, so a queue
     that builds up quickly still shows against it. */
  if ((int)s < st->min_rtt) st->min_rtt = (int)s;
  if (diff32(now, st->min_rtt_step_ms) > 1000) {
    st->min_rtt++;
    st->min_rtt_step_ms = now;
  }

  /* Two averages that lean to opposite sides: a sample above the high one barely lifts the low
     one, and a sample below the low one barely pulls down the high one. From 100 and 100, a sample
     of 200 gives 101 and 110. */
  st->rtt_low += (s - st->rtt_low) * (st->rtt_high < s ? 0.01f : 0.1f);
  st->rtt_high += (s - st->rtt_high) * (s < st->rtt_low ? 0.01f : 0.1f);

  /* The follow values copy both averages while neither falls; the first drop ends that for good.
     Afterwards they trail by 1% per sample, and this lag lets the bandwidth update see whether the
     delay rises or falls. */
  if (!st->warmup_done) {
    if (st->rtt_low >= st->follow_low && st->rtt_high >= st->follow_high) {
      st->follow_low = st->rtt_low;
      st->follow_high = st->rtt_high;
    } else {
      st->warmup_done = 1;
    }
  } else {
    st->follow_low += 0.01f * (st->rtt_low - st->follow_low);
    st->follow_high += 0.01f * (st->rtt_high - st->follow_high);
  }
}

/* The one-way delay seen against the peer's clock (offset unknown, so only
 * its rise over the lowest value matters): the queue the path holds now,
 * free of the wait for the next report that the round trip carries. */
static void on_one_way_sample(udp_ctrl_tx_state* st, uint16_t one_way, uint32_t now) {
  /* A new lowest value becomes the base at once, so the rise `q` below starts from zero there. The
     comparison wraps with the 16-bit clocks. */
  if (!st->one_way_seen || diff16(one_way, st->one_way_base) < 0) {
    st->one_way_base = one_way;
    st->one_way_step_ms = now;
    st->one_way_seen = 1;
  } else if (diff32(now, st->one_way_step_ms) > 1000) {
    /* Like the minimum RTT, the base creeps up so a moved path is learnt. */
    st->one_way_base++;
    st->one_way_step_ms = now;
  }
  /* The mean rise says whether there is room to probe; the least rise over
   * a window longer than a frame interval says whether a queue stands: a
   * frame's own packets queue behind each other at a slow link (64 ms a
   * packet at 150 kbit/s), but only a standing queue delays the first of
   * each, and only that one is drained. */
  const int q = diff16(one_way, st->one_way_base);
  st->queue_delay_ms += 0.1f * ((float)q - st->queue_delay_ms);
  if (!st->queue_window_open || diff32(now, st->queue_window_ms) >= UDP_CTRL_QUEUE_WINDOW_MS) {
    /* The minimum is published only when its window closes; the sample that closes it also opens
       the next window with its own rise. */
    if (st->queue_window_open) st->standing_queue_ms = st->queue_window_min;
    st->queue_window_open = 1;
    st->queue_window_ms = now;
    st->queue_window_min = q;
  } else if (q < st->queue_window_min) {
    st->queue_window_min = q;
  }
}

typedef struct ack_ctx {
  udp_ctrl_tx_state* st;
  uint32_t now;
  int newly;
} ack_ctx;

static void on_ack_pair(void* opaque, uint16_t seq, uint16_t arrival) {
  ack_ctx* c = (ack_ctx*)opaque;
  udp_ctrl_tx_state* st = c->st;
  udp_ctrl_tx_packet* e = find_entry(st, seq);
  /* Ignores pairs for packets no longer in the table or stored but not yet sent. */
  if (!e || !e->sent) return;
  /* The receiver repeats an arrival until the peer confirms a report carrying it, so only the
     first mention may count bytes or give samples. */
  int first = e->acks == 0;
  if (first) {
    st->acked_bytes += e->length;
    st->acked_packets++;
    udp_ctrl_estimate_kbps_ex(&st->queue_rate, -(int)e->length, c->now);
    c->newly++;
  }
  e->arrival_ms = arrival;
  e->acks++;
  if (first) {
    /* Timed by the arrival at the peer, so reports that come in bunches do not distort the
       delivery rate. */
    udp_ctrl_estimate_kbps_ex(&st->delivery_rate, (int)e->length, arrival);
    udp_ctrl_estimate_kbps_ex(&st->flight_rate, -(int)e->length, arrival);
    /* After a resend it is unknown which copy arrived, so the ages of the first and last are
       averaged: sent at 1000, resent at 1200 and acknowledged at 1300 gives (300 + 100) / 2 = 200
       ms. */
    float s = ((float)diff16(c->now, e->first_tx_ms) + (float)diff16(c->now, e->last_tx_ms)) / 2.0f;
    on_rtt_sample(st, s, c->now);
    if (e->resends == 0) on_one_way_sample(st, (uint16_t)(arrival - (uint16_t)e->first_tx_ms), c->now);
    /* Remembers the latest send time known to have arrived; unacknowledged packets sent clearly
       before it are later taken as lost. */
    if (!st->ack_seen || diff32(e->last_tx_ms, st->last_acked_tx_ms) > 0) st->last_acked_tx_ms = e->last_tx_ms;
    st->ack_seen = 1;
  }
}

static int acked(const udp_ctrl_tx_packet* e) { return e->length != 0 && e->acks != 0; }

/* The delivery rate of the oldest back-to-back train of the last 2 s. */
static void update_burst_rate(udp_ctrl_tx_state* st, uint32_t now) {
  /* Stays 0 when no train is found, and the bandwidth update then uses its probing rule instead. */
  st->burst_kbps = 0;
  uint16_t seq = (uint16_t)(st->last_sent_seq - 1);
  for (int walked = 0; walked < UDP_CTRL_TABLE_SIZE - 1; walked++, seq--) {
    udp_ctrl_tx_packet* e = find_entry(st, seq);
    if (!e) continue;
    if (diff32(now, e->first_tx_ms) > 1999) break;
    udp_ctrl_tx_packet* prev = find_entry(st, (uint16_t)(seq - 1));
    if (!prev || !acked(e) || !acked(prev) || abs(diff32(e->first_tx_ms, prev->first_tx_ms)) > 1) continue;
    uint32_t bytes = e->length;
    int lo = e->arrival_ms, hi = e->arrival_ms;
    int steps = 0;
    /* Extends the train backwards while packets were first sent within 1 ms of `e`. A member
       counts only if the packet before it is also in the train, so the oldest one is left out:
       five packets give steps = 3, the fewest accepted. */
    for (int k = 1; k < UDP_CTRL_TABLE_SIZE - 1; k++) {
      udp_ctrl_tx_packet* before = find_entry(st, (uint16_t)(seq - k - 1));
      if (!before || abs(diff32(before->first_tx_ms, e->first_tx_ms)) > 1) break;
      udp_ctrl_tx_packet* member = find_entry(st, (uint16_t)(seq - k));
      steps = k;
      if (member && acked(member)) {
        bytes += member->length;
        if (diff16((uint32_t)member->arrival_ms, (uint32_t)lo) < 0) lo = member->arrival_ms;
        if (diff16((uint32_t)member->arrival_ms, (uint32_t)hi) > 0) hi = member->arrival_ms;
      }
    }
    if (steps >= 3) {
      /* Bits per millisecond are kbit/s: 4800 bytes arriving over a span of 31 ms give 38400 / 32
         = 1200. The added 1 also prevents a division by zero. */
      int span = (uint16_t)(hi - lo);
      st->burst_kbps = (int)((uint64_t)bytes * 8 / (uint32_t)(span + 1));
    }
    /* Go on past the train. */
    walked += steps;
    seq = (uint16_t)(seq - steps);
  }
}

int udp_ctrl_tx_on_ack_recieved(udp_ctrl_tx_state* st, const uint8_t* report, int length, uint32_t now) {
  udp_ctrl_report_header h;
  if (udp_ctrl_report_read_header(report, length, &h) != UDP_CTRL_OK) return UDP_CTRL_MALFORMED;
  /* Between 1 and 31 bits cannot hold the raw first pair, and an overflow report carries no list. */
  if ((h.bit_count >= 1 && h.bit_count <= 31) || h.bit_count == UDP_CTRL_BITS_OVERFLOW) return UDP_CTRL_MALFORMED;
  /* Returns before any state is touched, so such a report does not count as feedback. */
  if (h.bit_count == 0 || h.bit_count >= 8192) return 0;
  st->feedback_seen = 1;
  st->drop_before = h.drop_before;
  st->last_report_ms = now;
  ack_ctx c = {st, now, 0};
  if (udp_ctrl_report_decode(report, length, on_ack_pair, &c) < 0) return UDP_CTRL_MALFORMED;
  /* Must follow the decoding, since the trains are measured from the arrival times it has just
     stored. */
  update_burst_rate(st, now);
  return c.newly;
}

/* Packets first sent within the last minimum round trip: no report can
 * have covered them yet, however short the queue. */
static int packets_in_pipe(const udp_ctrl_tx_state* st, uint32_t now) {
  if (st->min_rtt == UDP_CTRL_NO_RTT) return 0;
  int count = 0;
  uint16_t seq = st->last_sent_seq;
  for (int walked = 0; walked < UDP_CTRL_TABLE_SIZE; walked++, seq--) {
    const udp_ctrl_tx_packet* e = &st->table[seq % UDP_CTRL_TABLE_SIZE];
    if (e->seq != seq || e->length == 0 || !e->sent) continue;
    /* The walk goes from the newest packet back, so the first one older than the minimum round
       trip ends it. */
    if (diff32(now, e->first_tx_ms) >= st->min_rtt) break;
    if (e->acks == 0) count++;
  }
  return count;
}

void udp_ctrl_tx_wind_est(udp_ctrl_tx_state* st, int newly_acked) {
  (void)newly_acked;
  /* The window holds the packets queued beyond the path's own round trip.
   * Counted whole, the packets of the last round trip kept any window below
   * packets a second x RTT "full": at 120 packets a second and a 50 ms round
   * trip it stayed at 3 and B lost 12 kbps each round trip, whatever the
   * link. */
  const int queued = udp_ctrl_tx_in_flight(st) - packets_in_pipe(st, st->last_report_ms);
  if (queued < st->window) {
    if (st->window < UDP_CTRL_WINDOW_MAX) st->window++;
  } else {
    /* A full window shrinks by one per round trip R, the pace at which the
     * path can answer, not per report (reports come every 5 to 100 ms). */
    const int rtt = st->rtt_timeout > 1.0f ? (int)st->rtt_timeout : 1;
    /* The flag lets the first cut happen at once; window_cut_ms alone could not tell "never cut"
       from a cut at time 0. */
    if (!st->window_cut || diff32(st->last_report_ms, st->window_cut_ms) >= rtt) {
      st->window_cut_ms = st->last_report_ms;
      st->window_cut = 1;
      /* A window that cannot shrink further returns to its minimum and the bandwidth pays instead:
         12 kbit/s per cut, and only while it is above 100. */
      if (st->window - 1 <= 2) {
        st->window = UDP_CTRL_WINDOW_MIN;
        if (st->bandwidth_kbps > 100) st->bandwidth_kbps -= 12;
      } else {
        st->window--;
      }
    }
  }
  st->bandwidth_kbps = clamp_int(st->bandwidth_kbps, 10, 4000);
}

/* Only lists candidates, oldest first; the caller reports what became of each through
   udp_ctrl_tx_on_packet_retransmit. Unsent packets are listed at once, sent ones when a later
   packet has arrived or the timeout has passed. */
int udp_ctrl_tx_get_packets_to_retransmit(udp_ctrl_tx_state* st, uint16_t* out, int max_count, uint32_t now) {
  int count = 0;
  int in_flight = udp_ctrl_tx_in_flight(st);
  float m = st->rtt_timeout;
  /* Allows 25 ms per packet in flight if that exceeds the RTT: 100 ms and 10 packets give 250 +
     200 = 450 ms. The total is capped at 1700. */
  if ((float)(25 * in_flight) > m) m = (float)(25 * in_flight);
  float timeout = m > 1500.0f ? 1700.0f : m + 200.0f;
  int drop = st->feedback_seen && st->drop_before != UDP_CTRL_NO_DROP_BEFORE;
  /* The slot after the newest packet holds the oldest one, so a list cut short by max_count keeps
     the oldest. */
  unsigned start = (st->last_sent_seq + 1u) % UDP_CTRL_TABLE_SIZE;
  for (unsigned i = 0; i < UDP_CTRL_TABLE_SIZE && count < max_count; i++) {
    udp_ctrl_tx_packet* e = &st->table[(start + i) % UDP_CTRL_TABLE_SIZE];
    /* Unacknowledged packets up to and including drop_before are released instead of resent. Only
       those already sent count as given up, as the others never entered the sent counters. */
    if (drop && diff16(st->drop_before, e->seq) >= 0) {
      if (e->acks == 0 && e->length != 0) {
        if (e->sent) {
          give_up(st, e);
        } else {
          e->length = 0;
        }
      }
    }
    if (e->acks != 0 || e->length == 0) continue;
    int select = !e->sent;
    /* Early loss detection: a packet sent more than 20 ms later has arrived. It applies to the
       first resend only; after that just the timeout selects the packet. */
    if (!select && st->ack_seen && e->resends == 0 && diff32(st->last_acked_tx_ms, e->last_tx_ms) > 20) select = 1;
    if (!select && (float)diff32(now, e->last_tx_ms) > timeout) select = 1;
    if (select) out[count++] = e->seq;
  }
  st->backlog = count > 0;
  return count;
}

int udp_ctrl_tx_can_send(udp_ctrl_tx_state* st) {
  if (st->backlog) return 0;
  int in_flight = udp_ctrl_tx_in_flight(st);
  int64_t in_flight_bytes = (int64_t)st->sent_bytes - st->acked_bytes - st->given_up_bytes;
  float t = st->rtt_timeout < 1500.0f ? st->rtt_timeout + 200.0f : 1700.0f;
  /* The byte and packet rules allow half of T at B: at least one round trip
   * must fit (as the acknowledgements see it, with the wait for the next
   * report: the high-biased RTT H), or at long round trips frames are
   * refused below B. */
  const float round_trip = st->rtt_timeout > st->rtt_high ? st->rtt_timeout : st->rtt_high;
  if (t < 2.0f * round_trip) t = 2.0f * round_trip;
  /* One unit of 20 packets a second for each started 240 kbit/s: 500 kbit/s gives n = 3, and with
     t = 400 ms wmax is 60 * 0.4 * 0.5 + 2 = 14 packets. */
  int n = (st->bandwidth_kbps + 239) / 240;
  float wmax = (float)(n < 1 ? 20 : 20 * n) * t / 1000.0f * 0.5f + 2.0f;
  /* Any one rule is enough. kbit/s times ms is bits, and dividing by 16 gives half of that in
     bytes: 500 * 400 / 16 + 1500 = 14000. Up to 7 packets in flight always pass. */
  int yes = (float)st->bandwidth_kbps * t / 16.0f + 1500.0f > (float)in_flight_bytes || in_flight <= 7 ||
            wmax >= (float)in_flight;
  /* Each refusal in a row lowers the count that is compared, so sending slows rather than stops.
     With r = 1, wmax 14 and 18 in flight, four calls are refused and the fifth passes. */
  if (!yes && st->refusal_streak != 0 && st->delivery_rate.rate_bps != 0) {
    int r = (st->send_rate.rate_bps + 239999) / 240000;
    if (r < 1) r = 1;
    if ((float)(in_flight - r * st->refusal_streak) <= wmax) yes = 1;
  }
  if (yes) {
    st->refusal_streak = 0;
    return 1;
  }
  st->refusal_streak = (st->refusal_streak + 1) % 6;
  return 0;
}

int udp_ctrl_tx_get_bandwidth_info(udp_ctrl_tx_state* st, udp_ctrl_bandwidth_info* info, uint32_t now) {
  info->send_kbps = st->send_rate.rate_bps / 1000;
  info->delivery_kbps = st->delivery_rate.rate_bps / 1000;
  info->flight_kbps = st->flight_rate.rate_bps / 1000;
  /* With no starting values, -1 makes the update below begin from the measured send rate. */
  if (st->bandwidth_kbps == 0 && st->rtt_timeout == 0.0f) {
    st->rtt_timeout = 500.0f;
    st->bandwidth_kbps = -1;
  }
  float since = (float)diff32(now, st->bandwidth_update_ms);
  float wait = st->rtt_timeout < 300.0f ? st->rtt_timeout : 300.0f;
  /* The first call only starts the clock; changes come at least one wait later. */
  if (!st->bandwidth_updated_once) {
    st->bandwidth_updated_once = 1;
    st->bandwidth_update_ms = now;
  } else if (since > wait && st->min_rtt != UDP_CTRL_NO_RTT) {
    /* Not before the first RTT sample: until then the delay averages are
     * their initial values and the delivery rate is 0, which reads as a
     * rising delay with nothing delivered and halves B on no evidence. */
    st->rtt_timeout = clamp_float(st->rtt_low, 100.0f, 1000.0f);
    float d = (float)st->bandwidth_kbps;
    if (st->bandwidth_kbps <= 0) d = (float)(st->send_rate.rate_bps / 1000);
    if (d > 0.0f) {
      float delivery = (float)st->delivery_rate.rate_bps;
      float queue = (float)st->queue_rate.rate_bps;
      float low = st->rtt_low, high = st->rtt_high;
      int rising = 0, falling = 0, done = 0;
      /* Both averages must exceed their trailing values, the high one by a margin of more than 20
         ms that grows with the jitter. Moving the follow values a quarter of the way keeps one
         rise from being counted in full at each update. */
      if (low > st->follow_low &&
          high > (st->follow_high - st->follow_low) / 8.0f + st->follow_high + 20.0f + st->rtt_abs_dev -
                     fabsf(st->rtt_dev)) {
        rising = 1;
        st->follow_high += 0.25f * (high - st->follow_high);
        st->follow_low += 0.25f * (low - st->follow_low);
        /* The queue grows by more than an eighth of what is delivered, so go halfway to the
           delivery rate: 800 with 600 delivered becomes 700. `done` then blocks the steps further
           down. */
        if (delivery < 8.0f * queue) {
          d += (delivery / 1000.0f - d) / 2.0f;
          done = 1;
        }
      } else if (st->follow_high > high && st->follow_low > low) {
        falling = 1;
        st->follow_high += 0.25f * (high - st->follow_high);
        st->follow_low += 0.25f * (low - st->follow_low);
      } else if (low < 50.0f) {
        d += 2.0f;
      }
      if (!done && delivery > 8.0f * queue && low < 2.0f * (float)st->min_rtt + 100.0f) {
        if (falling) d += 2.0f;
        if (st->burst_kbps != 0 && (float)st->burst_kbps > d && !rising &&
            delivery / 1000.0f > (float)(st->bandwidth_kbps - 20)) {
          /* Approaches the measured train rate in parts: from 500 with a train at 900, an eighth
             adds 50 and, when the delay falls, a quarter adds 100. */
          d += ((float)st->burst_kbps - d) / (falling ? 4.0f : 8.0f);
        } else if (!rising && delivery / 1000.0f > UDP_CTRL_PROBE_USED * (float)st->bandwidth_kbps &&
                   st->queue_delay_ms < UDP_CTRL_PROBE_QUEUE_MS) {
          /* No train to measure the path by (frames of four packets or
           * fewer never make one), yet it queues nothing and the rate is
           * used: probe above it. Without this B rose 2 kbps per update,
           * and not at all above a 50 ms round trip. */
          d += d / UDP_CTRL_PROBE_STEP;
        }
      }
      /* A standing queue (the delay up, but no longer rising) is drained by
       * going below what the path delivers; held at the delivery rate it
       * would stay. */
      const float drain = UDP_CTRL_DRAIN_SHARE * delivery / 1000.0f;
      if (!done && st->standing_queue_ms > UDP_CTRL_DRAIN_QUEUE_MS && d > drain) d += (drain - d) / UDP_CTRL_DRAIN_STEP;
      st->bandwidth_kbps = clamp_int((int)d, 25, 4000);
      st->bandwidth_update_ms = now;
    }
  }
  info->bandwidth_kbps = st->bandwidth_kbps;
  info->rtt_ms = (int)st->rtt_timeout;
  return st->delivery_rate.rate_bps / 1000;
}

/* ------------------------------------------------------------------------ */
/* Receiver                                                                 */

void udp_ctrl_rx_init(udp_ctrl_rx_state* st) { memset(st, 0, sizeof(*st)); }

void udp_ctrl_rx_reset(udp_ctrl_rx_state* st) {
  /* Report numbers must keep rising across a reset, because the peer compares them with the last
     one it saw. */
  uint32_t counter = st->report_counter;
  memset(st, 0, sizeof(*st));
  st->report_counter = counter;
}

void udp_ctrl_rx_on_packet_rx(udp_ctrl_rx_state* st, uint16_t seq, uint32_t now) {
  /* Entries from confirmed_start up to write_count are not yet confirmed by the peer. When they
     fill the table, a new arrival is left out rather than overwriting one of them. */
  if (st->write_count - st->confirmed_start >= UDP_CTRL_TABLE_SIZE) return;
  udp_ctrl_rx_entry* e = &st->log[st->write_count % UDP_CTRL_TABLE_SIZE];
  e->seq = seq;
  e->arrival_ms = now;
  st->write_count++;
}

static int seq_before(uint16_t a, uint16_t b) { return (int16_t)(uint16_t)(a - b) < 0; }

int udp_ctrl_rx_get_ack_report(udp_ctrl_rx_state* st, uint8_t* out, int capacity, uint16_t drop_before) {
  if (!out || capacity < UDP_CTRL_MAX_REPORT_BYTES) return UDP_CTRL_BAD_ARGUMENT;
  uint32_t n = st->report_counter++;
  /* Number 0 is skipped because an echo of 0 means that no report has been received; the second
     increment keeps 1 from being used twice in a row. */
  if ((n & 0xFFFF) == 0) {
    n = 1;
    st->report_counter += 1;
  }
  udp_ctrl_rx_entry sorted[UDP_CTRL_TABLE_SIZE];
  uint32_t count = st->write_count - st->confirmed_start;
  if (count > UDP_CTRL_TABLE_SIZE) count = UDP_CTRL_TABLE_SIZE;
  for (uint32_t i = 0; i < count; i++) {
    udp_ctrl_rx_entry e = st->log[(st->confirmed_start + i) % UDP_CTRL_TABLE_SIZE];
    uint32_t j = i;
    /* Insertion sort by wrapping sequence number, cheap because arrivals are mostly in order.
       Sorting keeps the differences small and the codes short. */
    while (j > 0 && seq_before(e.seq, sorted[j - 1].seq)) {
      sorted[j] = sorted[j - 1];
      j--;
    }
    sorted[j] = e;
  }

  write_le16(out, (uint16_t)n);
  write_le16(out + 2, (uint16_t)st->peer_report);
  write_le16(out + 6, drop_before);
  int bits = 0, list_bytes = 0;
  if (count > 0) {
    bit_writer w = {out + UDP_CTRL_REPORT_HEADER_BYTES, capacity - UDP_CTRL_REPORT_HEADER_BYTES, 0, 0, 0, 0};
    bw_put(&w, sorted[0].seq, 16);
    bw_put(&w, sorted[0].arrival_ms & 0xFFFF, 16);
    for (uint32_t i = 1; i < count; i++) {
      bw_put_se(&w, (int32_t)diff16(sorted[i].seq, sorted[i - 1].seq) - 1);
      bw_put_se(&w, (int32_t)diff16(sorted[i].arrival_ms, sorted[i - 1].arrival_ms) - 20);
      /* Checked after each pair. Leaving here skips the bookkeeping at the end, so this report
         number is not tied to the arrivals it failed to carry. */
      if (w.bits > UDP_CTRL_MAX_LIST_BITS) {
        write_le16(out + 4, UDP_CTRL_BITS_OVERFLOW);
        return UDP_CTRL_REPORT_OVERFLOW;
      }
    }
    bits = w.bits;
    list_bytes = bw_finish(&w);
    if (w.failed) return UDP_CTRL_BAD_ARGUMENT;
  }
  write_le16(out + 4, (uint16_t)bits);
  /* Records how far the log reached: if report 5 went out at write_count 40, an echo of 5 confirms
     all entries before 40. */
  st->report_write_count[n % UDP_CTRL_TABLE_SIZE] = st->write_count;
  return UDP_CTRL_REPORT_HEADER_BYTES + list_bytes;
}

void udp_ctrl_rx_on_ack_recieved(udp_ctrl_rx_state* st, const uint8_t* report, int length) {
  udp_ctrl_report_header h;
  if (udp_ctrl_report_read_header(report, length, &h) != UDP_CTRL_OK) return;
  int valid_echo = 0;
  if (h.echo != 0) {
    uint32_t covered = st->report_write_count[h.echo % UDP_CTRL_TABLE_SIZE];
    /* One unsigned comparison tests both ends. With 40 confirmed and 50 written, 45 gives 5 <= 10
       and passes, while an outdated 30 wraps to a huge value and is ignored. */
    if (covered - st->confirmed_start <= st->write_count - st->confirmed_start) {
      st->confirmed_start = covered;
      valid_echo = 1;
    }
  }
  /* A valid echo is enough to take the number even if it is not newer; otherwise only a later
     number replaces the one echoed to the peer. */
  if (valid_echo || diff16(h.number, st->peer_report) > 0) st->peer_report = h.number;
}
