/* Voice jitter buffer: stores the received payloads of one voice channel in
 * a word ring and decides, once per 10 ms playout step, which payload is
 * decoded next, how long to wait for a missing one, and whether playout
 * should run at normal speed, slow down or accelerate (the stretch state).
 *
 * It filters the stream by SSRC and sequence number, tracks network jitter
 * from arrival times and RTP timestamps, derives a target delay from it,
 * drops packets that come too late, and rebuffers after a stall.
 *
 * Plain C, no locks, no allocation after creation. Every time is given by
 * the caller in milliseconds of its own clock, so the buffer runs in virtual
 * time as readily as in real time. The owner serialises every call (the
 * decoder glue holds its lock around them). */
#ifndef MEDIA_VOICE_JITTER_VOIP_JITTER_BUFFER_H_
#define MEDIA_VOICE_JITTER_VOIP_JITTER_BUFFER_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JB_RING_BYTES 131072   /* the ring a voice channel creates */
#define JB_HEADER_BYTES 26     /* stored in front of every payload */
#define JB_MAX_PAYLOAD 32767   /* the header keeps the length in 16 bits */
#define JB_PLAYOUT_STEP_MS 10  /* the interval of the playout calls, ms */

/* jb_put_data results */
#define JB_REJECTED 0 /* filtered out, malformed, or the ring is full */
#define JB_QUEUED 1

/* Stretch states (jb_state.stretch) */
#define JB_STRETCH_SLOW (-1)
#define JB_STRETCH_NORMAL 0
#define JB_STRETCH_ACCELERATE 1
#define JB_STRETCH_ACCELERATE_STRONG 2

/* The header in front of each queued payload (native byte order, in memory
 * only); the payload follows at byte 26. */
typedef struct __attribute__((packed)) jb_packet_header {
  int32_t arrival_ms;
  uint32_t rtp_timestamp;
  int32_t seq; /* 0..65535 */
  uint32_t ssrc;
  int32_t payload_type;
  int32_t clock_rate; /* Hz */
  int16_t length;     /* payload bytes */
} jb_packet_header;

/* The word ring. Positions run over twice the size so a full ring differs
 * from an empty one. Each entry is a length word then its bytes padded to
 * whole words; a negative length word skips that many words (padding at the
 * end of the ring, released entries), 0 skips one word. */
typedef struct pkt_queue {
  int32_t rd;
  int32_t wr;
  int32_t size; /* words */
  int32_t* w;
} pkt_queue;

typedef struct jb_state {
  pkt_queue q;
  void* owned_ring; /* set by jb_new only */

  /* receive filter */
  uint32_t missing[16]; /* bit set: expected and not yet received */
  int32_t highest;
  uint32_t ssrc;
  uint32_t cand_ssrc;
  int32_t cand_count;
  int32_t last_accept_ms;
  int32_t filter_started;

  /* jitter tracker (peak, J and lt_peak in ms x 512) */
  int32_t last_arrival;
  uint32_t last_ts;
  int32_t acc;
  int32_t acc_min;
  int32_t integ;
  int32_t reset_threshold;
  int32_t level;
  int32_t peak;
  int32_t jitter;
  int32_t lt_peak;
  int32_t lt_snapshot;
  int32_t lt_decay_ms;

  /* call timing */
  int32_t last_call_ms;
  int32_t run_max;
  int32_t run_min;
  int32_t win_max;
  int32_t calls;

  /* playout */
  int32_t started;
  int32_t ever_started;
  uint32_t play_ssrc;
  int32_t next_seq;
  int32_t level_up;
  int32_t peak_down;
  int32_t stretch;
  int32_t delay; /* D, the reported delay */
  int32_t misses; /* U */
  int32_t first_miss_ms; /* T0 */
  int32_t packet_ms; /* V, at most 50 */
  uint32_t last_delivered_ts;
  int32_t playing;
  int32_t last_short;
  int32_t stall; /* 0 playing, 1..3 stalled */
} jb_state;

/* A new buffer with a ring of `bytes` (at least 64, a multiple of 4 is
 * used); null when out of memory or `bytes` is unusable. */
jb_state* jb_new(int bytes);
/* Zeroes the filter, the ring and the state on caller memory: `ring` holds
 * `bytes` bytes. */
void jb_init(jb_state* jb, void* ring, int bytes);
/* Drops every queued packet and all state. */
void jb_reset(jb_state* jb);
void jb_delete(jb_state* jb);

/* Queues one received payload; JB_QUEUED or JB_REJECTED. Payloads longer
 * than JB_MAX_PAYLOAD and negative lengths are rejected. */
int jb_put_data(jb_state* jb, const void* payload, int len, uint32_t ssrc, int payload_type, int seq,
                int arrival_ms, uint32_t rtp_timestamp, int clock_rate);

/* The packet to decode now (payload at +JB_HEADER_BYTES), or null. The
 * reported delay goes to *out_delay (if not null) in every case. Mode 1 lets
 * a packet out as soon as the buffer delay reaches min_delay; mode 0 waits
 * for the target delay as well. */
const jb_packet_header* jb_get_packet(jb_state* jb, int mode, int min_delay, int max_delay,
                                      int margin, int now, int* out_delay);
/* The target delay, ms, jb_get_packet steers playout to with these
 * arguments: the jitter peak with margin, within min_delay..max_delay, at
 * most 1000. */
int jb_target_delay(const jb_state* jb, int min_delay, int max_delay, int margin);
/* Releases a packet jb_get_packet returned, once it has been decoded. A
 * pointer that is not a live entry of this ring is ignored. */
void jb_free_packet(jb_state* jb, const jb_packet_header* header);

/* Appends one entry of len1 + len2 bytes; 1, or 0 when it does not fit. */
int pkt_queue_put_pair(pkt_queue* q, const void* piece1, int len1, const void* piece2, int len2);
/* Words in use. */
int pkt_queue_used(const pkt_queue* q);

/* The jitter tracker, fed once for each packet delivered or dropped late. */
void jitter_est(jb_state* jb, int arrival, uint32_t rtp_timestamp, int clock_rate, int now);

/* The concealment mode (PLC_MODE_* of dsp_plc.h) that plays a stretch state. */
int jb_plc_mode(int stretch);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VOICE_JITTER_VOIP_JITTER_BUFFER_H_ */
