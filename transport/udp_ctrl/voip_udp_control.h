/*
 * UDP congestion control and retransmission for video, with the coding of its
 * acknowledgement reports.
 *
 * The receiver (udp_ctrl_rx_) logs every media packet it gets and reports the
 * log back to the sender in compact acknowledgement reports carried as RTCP
 * APP data. The sender (udp_ctrl_tx_) learns from those reports which packets
 * arrived and when; from that it keeps a congestion window in packets, picks
 * the packets to send again (or for the first time, when the window held them
 * back), estimates round trip, delivery rate and available bandwidth, and
 * answers whether the encoder may send a new frame.
 *
 * Plain C in the codec-library shape: the caller owns the state records (a
 * size query is there for callers that place them in their own memory), every
 * call is given the time, nothing allocates, nothing locks. One owner calls
 * each state from one thread at a time.
 *
 * Times are u32 milliseconds of the local clock, compared with wrap-around;
 * arrival times inside reports are the peer's clock modulo 2^16. Sequence
 * numbers are RTP sequence numbers.
 *
 * Report layout (header little-endian):
 *   0  u16 report number (1, 2, ... ; 0 is skipped)
 *   2  u16 echo: last report number received from the peer (0 = none)
 *   4  u16 bit count of the coded list (0 = empty, 8191 = overflow)
 *   6  u16 drop-before sequence number (0xFFFF = none)
 *   8  coded list: first sequence number (16 bits), first arrival time
 *      (16 bits), then per further packet se(dseq - 1) and se(dt - 20) as
 *      Exp-Golomb codes, most significant bit first, zero-padded to a byte.
 * The overflow report is the first 6 bytes only.
 */
#ifndef TELMO_TRANSPORT_UDP_CTRL_VOIP_UDP_CONTROL_H_
#define TELMO_TRANSPORT_UDP_CTRL_VOIP_UDP_CONTROL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define UDP_CTRL_OK 0
#define UDP_CTRL_MALFORMED (-1)      /* a report that cannot be read */
#define UDP_CTRL_REPORT_OVERFLOW (-1) /* the log did not fit: overflow report written */
#define UDP_CTRL_BAD_ARGUMENT (-2)

/* Answers of udp_ctrl_tx_on_packet_retransmit. */
#define UDP_CTRL_RESEND_SENT 1
#define UDP_CTRL_RESEND_NOT_YET 0
#define UDP_CTRL_RESEND_MISSING (-1)

#define UDP_CTRL_TABLE_SIZE 1024
/* The minimum RTT before the first sample. */
#define UDP_CTRL_NO_RTT 0x3FFFFFFF
#define UDP_CTRL_REPORT_HEADER_BYTES 8
#define UDP_CTRL_OVERFLOW_REPORT_BYTES 6
#define UDP_CTRL_BITS_OVERFLOW 8191
/* More coded bits than this turn a report into an overflow report. */
#define UDP_CTRL_MAX_LIST_BITS 8158
/* Room for the longest report: the limit plus one pair of the longest codes
 * (two 33-bit codes), padded to whole 32-bit words. */
#define UDP_CTRL_MAX_REPORT_BYTES (UDP_CTRL_REPORT_HEADER_BYTES + 1032)
#define UDP_CTRL_NO_DROP_BEFORE 0xFFFF

#define UDP_CTRL_WINDOW_MIN 3
#define UDP_CTRL_WINDOW_MAX 50
#define UDP_CTRL_INITIAL_RTT_MS 100
#define UDP_CTRL_INITIAL_KBPS 300
/* B follows the queue read from the one-way delay: it probes up by an
 * eighth per update while the mean queue is under 15 ms and the flow
 * delivers over 90 % of B, and moves a quarter of the way to 95 % of the
 * delivery rate while a queue over 30 ms stands (the least one of 250 ms of
 * acknowledged packets). */
#define UDP_CTRL_PROBE_USED 0.9f
#define UDP_CTRL_PROBE_QUEUE_MS 15.0f
#define UDP_CTRL_PROBE_STEP 8.0f
#define UDP_CTRL_DRAIN_QUEUE_MS 30.0f
#define UDP_CTRL_DRAIN_SHARE 0.95f
#define UDP_CTRL_DRAIN_STEP 4.0f
#define UDP_CTRL_QUEUE_WINDOW_MS 250

/* Running rate of a byte count over the peer's or the local clock (16-bit
 * ms), with a gain that adapts to how steady the measurements are. */
typedef struct udp_ctrl_rate_est {
  int32_t last_time;   /* 16-bit ms of the last update; INT32_MIN before the first call */
  int32_t bytes;       /* accumulated since last_time */
  float gain;
  int32_t avg_err;
  int32_t avg_abs_err;
  int32_t rate_bps;
} udp_ctrl_rate_est;

typedef struct udp_ctrl_tx_packet {
  uint16_t seq;
  uint32_t first_tx_ms;
  uint32_t last_tx_ms;
  int arrival_ms;     /* the peer's 16-bit clock */
  uint32_t length;    /* 0 = given up (or empty slot) */
  uint32_t resends;
  uint32_t acks;
  uint32_t sent;      /* 0 = stored but never sent */
} udp_ctrl_tx_packet;

typedef struct udp_ctrl_bandwidth_info {
  int send_kbps;      /* S */
  int bandwidth_kbps; /* B */
  int delivery_kbps;  /* D */
  int flight_kbps;    /* F */
  int rtt_ms;         /* R */
} udp_ctrl_bandwidth_info;

typedef struct udp_ctrl_tx_state {
  udp_ctrl_tx_packet table[UDP_CTRL_TABLE_SIZE];
  uint32_t last_acked_tx_ms;
  int ack_seen;

  uint32_t sent_bytes, sent_packets;
  uint32_t acked_bytes, acked_packets;
  uint32_t given_up_bytes, given_up_packets;
  uint32_t resent_bytes;

  int min_rtt;
  uint32_t min_rtt_step_ms;
  float rtt_low;      /* I */
  float rtt_high;     /* H */
  float follow_low;   /* Ki */
  float follow_high;  /* Kh */
  int warmup_done;
  float rtt_avg;
  float rtt_dev;      /* signed deviation */
  float rtt_abs_dev;
  float rtt_timeout;  /* R */

  udp_ctrl_rate_est send_rate;     /* S */
  udp_ctrl_rate_est delivery_rate; /* D */
  udp_ctrl_rate_est flight_rate;   /* F */
  udp_ctrl_rate_est queue_rate;    /* Q */

  int bandwidth_kbps; /* B */
  uint32_t bandwidth_update_ms;
  int bandwidth_updated_once;
  int refusal_streak;
  uint16_t last_sent_seq;
  int burst_kbps;
  uint16_t drop_before;
  int feedback_seen;
  int window;         /* W */
  int backlog;
  uint32_t last_report_ms; /* when the last acknowledgement report was taken */
  uint32_t window_cut_ms;  /* when a full window last shrank (or lowered B) */
  int window_cut;
  uint16_t one_way_base;   /* lowest peer arrival minus first send, 16-bit ms */
  int one_way_seen;
  uint32_t one_way_step_ms;
  float queue_delay_ms;    /* smoothed rise of the one-way delay over its base */
  int standing_queue_ms;   /* least rise in the last whole window */
  int queue_window_open;
  uint32_t queue_window_ms;
  int queue_window_min;
} udp_ctrl_tx_state;

typedef struct udp_ctrl_rx_entry {
  uint16_t seq;
  uint32_t arrival_ms;
} udp_ctrl_rx_entry;

typedef struct udp_ctrl_rx_state {
  udp_ctrl_rx_entry log[UDP_CTRL_TABLE_SIZE];
  uint32_t write_count;
  uint32_t confirmed_start;
  uint32_t report_counter;
  uint32_t report_write_count[UDP_CTRL_TABLE_SIZE];
  uint32_t peer_report;
} udp_ctrl_rx_state;

/* A decoded report header. */
typedef struct udp_ctrl_report_header {
  uint16_t number;
  uint16_t echo;
  uint16_t bit_count;
  uint16_t drop_before;
} udp_ctrl_report_header;

int udp_ctrl_tx_sizeof(void);
int udp_ctrl_rx_sizeof(void);

/* ---- sender ---- */
void udp_ctrl_tx_init(udp_ctrl_tx_state* st, int initial_rtt_ms, int initial_kbps);
void udp_ctrl_tx_reset(udp_ctrl_tx_state* st, int restore_window);
void udp_ctrl_tx_on_packet_tx(udp_ctrl_tx_state* st, uint16_t seq, uint32_t length, uint32_t now);
void udp_ctrl_tx_on_packet_tx_fs(udp_ctrl_tx_state* st, uint16_t seq, uint32_t length, uint32_t now);
void udp_ctrl_tx_on_packet_retransmit(udp_ctrl_tx_state* st, uint16_t seq, uint32_t now, int result);
/* Newly acknowledged packets, or UDP_CTRL_MALFORMED. `length` is the number of
 * report bytes available (the APP data length); nothing beyond it is read. */
int udp_ctrl_tx_on_ack_recieved(udp_ctrl_tx_state* st, const uint8_t* report, int length, uint32_t now);
/* Once per report (the count is not used). The window is full when the
 * packets in flight beyond those first sent within the minimum RTT reach it;
 * a full window shrinks (and, at its minimum, lowers B by 12 kbps) at most
 * once per timeout RTT R, timed by the reports; it grows by one per report
 * while not full. */
void udp_ctrl_tx_wind_est(udp_ctrl_tx_state* st, int newly_acked);
int udp_ctrl_tx_get_packets_to_retransmit(udp_ctrl_tx_state* st, uint16_t* out, int max_count, uint32_t now);
int udp_ctrl_tx_can_send(udp_ctrl_tx_state* st);
int udp_ctrl_tx_get_bandwidth_info(udp_ctrl_tx_state* st, udp_ctrl_bandwidth_info* info, uint32_t now);
/* Packets sent and neither acknowledged nor given up. */
int udp_ctrl_tx_in_flight(const udp_ctrl_tx_state* st);

/* ---- receiver ---- */
void udp_ctrl_rx_init(udp_ctrl_rx_state* st);
void udp_ctrl_rx_reset(udp_ctrl_rx_state* st);
void udp_ctrl_rx_on_packet_rx(udp_ctrl_rx_state* st, uint16_t seq, uint32_t now);
/* Writes a report into `out` (room for `capacity` bytes, at least
 * UDP_CTRL_MAX_REPORT_BYTES) and returns its length; when the log does not fit
 * the 6-byte overflow report is written and UDP_CTRL_REPORT_OVERFLOW returned.
 * UDP_CTRL_BAD_ARGUMENT when the room is too small. */
int udp_ctrl_rx_get_ack_report(udp_ctrl_rx_state* st, uint8_t* out, int capacity, uint16_t drop_before);
void udp_ctrl_rx_on_ack_recieved(udp_ctrl_rx_state* st, const uint8_t* report, int length);

/* ---- report coding ---- */
/* Reads the header (6 bytes suffice for an overflow report); 0 or
 * UDP_CTRL_MALFORMED. */
int udp_ctrl_report_read_header(const uint8_t* report, int length, udp_ctrl_report_header* out);
/* Calls `pair(ctx, seq, arrival)` for each coded packet of a report whose bit
 * count is a list (32..8190). Returns the pair count, or UDP_CTRL_MALFORMED
 * when the list runs past the data, past its bit count, or holds a code
 * longer than any the writer makes. Pairs before the fault have been passed. */
int udp_ctrl_report_decode(const uint8_t* report, int length,
                           void (*pair)(void* ctx, uint16_t seq, uint16_t arrival), void* ctx);

/* The rate estimator on its own (bytes may be negative). Returns kbps. */
int udp_ctrl_estimate_kbps_ex(udp_ctrl_rate_est* est, int bytes, uint32_t time);

#ifdef __cplusplus
}
#endif

#endif /* TELMO_TRANSPORT_UDP_CTRL_VOIP_UDP_CONTROL_H_ */
