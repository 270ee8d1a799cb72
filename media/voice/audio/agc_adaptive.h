/* Adaptive gain for 16-bit PCM: lifts quiet recordings towards a maximum
 * gain while holding the loudest peak below full scale (0.98). The MP4
 * recorder runs it over every 10 ms block before encoding.
 *
 * Plain C, state in caller memory, no allocation, no locks: the caller
 * serialises calls on one state. */
#ifndef MEDIA_VOICE_AUDIO_AGC_ADAPTIVE_H_
#define MEDIA_VOICE_AUDIO_AGC_ADAPTIVE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AGC_ADAPTIVE_OK 0
#define AGC_ADAPTIVE_ERR_ARG (-1) /* null state, null samples, or a rate <= 0 */

/* Levels are linear with full scale = 1. */
typedef struct agc_adaptive_state {
  float peak;     /* slowly decaying peak level */
  float floor;    /* tracked low level, bounded by the average */
  float average;  /* smoothed chunk peak */
  float max_gain; /* upper bound of the gain */
  float decay;    /* per-chunk decay of the peak */
  float gain;     /* current gain */
} agc_adaptive_state;

/* sizeof(agc_adaptive_state), for callers that place the state themselves. */
int agc_adaptive_sizeof(void);

/* Prepares the state for a gain of at most maxGainDb (negative: at least
 * that attenuation) at sampleRateHz. */
int agc_adaptive_init(agc_adaptive_state* st, int maxGainDb, int sampleRateHz);

/* Processes `count` samples in place, in chunks of 32 (the last chunk takes
 * the remainder once fewer than 64 samples are left). A silent chunk keeps
 * the gain it had. count <= 0 does nothing. */
int agc_adaptive_run(agc_adaptive_state* st, int16_t* pcm, int count);

/* The linear gain for an integer dB value: 2^(|dB| div 6) x 10^((|dB| mod 6)/20),
 * inverted for negative values (exact doublings, as the state uses it). */
float agc_adaptive_db_to_gain(int db);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VOICE_AUDIO_AGC_ADAPTIVE_H_ */
