/*
 * Receive bandwidth estimation from packet arrival times: a converter from
 * RTP timestamps to sender milliseconds (timestamp2ms_) that follows steps
 * in the path delay, and a buffer model (vbv_bw_) that tries every
 * bottleneck rate from 1 to N - 1 kbit/s as a leaky bucket and keeps the one
 * whose predicted queueing delay best explains the measured delay.
 *
 * Plain C with caller-owned state, serialised by the owning session; the
 * buffer model's levels are allocated once by vbv_bw_alloc. The estimates
 * feed the call statistics only.
 */
#ifndef TELMO_TRANSPORT_BW_ESTIMATOR_VBV_BW_H_
#define TELMO_TRANSPORT_BW_ESTIMATOR_VBV_BW_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TIMESTAMP2MS_HISTORY 32

typedef struct timestamp2ms_state {
  uint32_t rate;
  int started;
  uint32_t first_timestamp;
  uint32_t base_ms;
  uint32_t adjust_ms;
  int min_diff;
  int diffs[TIMESTAMP2MS_HISTORY]; /* newest first */
} timestamp2ms_state;

void timestamp2ms_init(timestamp2ms_state* st, uint32_t rate);
uint32_t timestamp2ms_run(timestamp2ms_state* st, uint32_t timestamp, uint32_t now);

#define VBV_BW_AUDIO_LEVELS 200
#define VBV_BW_VIDEO_LEVELS 4000

typedef struct vbv_bw_level {
  int fill;
  float peak;
  float mean;
  float var;
  float ratio;
} vbv_bw_level;

typedef struct vbv_bw_state {
  int levels;
  vbv_bw_level* level;
  int started;
  uint32_t last_arrival;
  uint32_t last_timestamp;
  float acc;
  int run;
  float last_estimate;
} vbv_bw_state;

typedef struct vbv_bw_result {
  int estimate_kbps;
  float confidence;
  float residual_mean;
  int buffer_bytes;
  int buffer_ms;
} vbv_bw_result;

/* NULL when the levels cannot be allocated (levels must be 3..100000). */
vbv_bw_state* vbv_bw_alloc(int levels);
void vbv_bw_free(vbv_bw_state* st);
void vbv_bw_on_packet_rx3(vbv_bw_state* st, int bytes, uint32_t now, uint32_t timestamp_ms, vbv_bw_result* out);

#ifdef __cplusplus
}
#endif

#endif /* TELMO_TRANSPORT_BW_ESTIMATOR_VBV_BW_H_ */
