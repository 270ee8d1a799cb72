/* Packet-loss concealment and time stretching. Every decoded sample of a
 * voice channel passes through here on its way to playout: a short delay
 * line keeps the newest samples, and on request the module synthesises audio
 * for missing packets (pitch-periodic extension that fades, plus background
 * noise), lengthens playout by repeating one pitch period, or shortens it by
 * removing one.
 *
 * Plain C, fixed point, state in caller memory (zeroed before first use),
 * no allocation, no locks: the owner serialises calls. Mono 16-bit PCM. */
#ifndef MEDIA_VOICE_JITTER_DSP_PLC_H_
#define MEDIA_VOICE_JITTER_DSP_PLC_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLC_LINE 912        /* samples of history and queue */
#define PLC_PIECE 440       /* longest concealment piece and pitch lag */
#define PLC_NOISE_LEN 80    /* background-noise template */
#define PLC_ERR_ARG (-1)    /* null pointers, negative counts or a bad rate */
#define PLC_MIN_RATE 4000
#define PLC_MAX_RATE 96000

/* PLC_put_pcm modes */
#define PLC_MODE_NORMAL 0
#define PLC_MODE_CONCEAL 1
#define PLC_MODE_SLOW 2             /* insert one period */
#define PLC_MODE_ACCELERATE 3       /* remove one period */
#define PLC_MODE_ACCELERATE_STRONG 4

typedef struct plc_state {
  int16_t noise[PLC_NOISE_LEN];
  int32_t bgn_rand;
  int32_t bgn_pos;
  int32_t bgn_gain; /* Q31 */
  int16_t bgn_lp;
  int16_t bgn_delay;
  uint8_t bgn_tlen;
  uint8_t bgn_idx;
  uint8_t bgn_seg;
  int32_t gain;      /* concealment gain, Q31 */
  int32_t gain_step;
  int32_t mode_count; /* samples in the current mode; -1 right after a stretch */
  int16_t rd;        /* delay line read position */
  int16_t fill;      /* queued, not yet output */
  int16_t pitch;
  int16_t env;
  int16_t env_count;
  uint8_t prev_mode;
  int16_t line[PLC_LINE];
} plc_state;

/* Bytes of the state, for callers that place it themselves. */
int PLC_sizeof(void);

/* Mode 1: synthesises `count` samples into pcm. Other modes: the `count`
 * decoded samples at pcm are replaced by the delayed, possibly stretched
 * output (at most `capacity` samples). Returns the samples now valid at pcm,
 * or PLC_ERR_ARG. */
int PLC_put_pcm(plc_state* st, int16_t* pcm, int count, int capacity, int sampling_frequency, int mode);

/* A call that stretched leaves mode_count at -1 and the period it inserted
 * or removed in `pitch`. */

/* Helpers, exposed for tests. */
int plc_put_pcm_frame(plc_state* st, int16_t* pcm, int count, int capacity, int frequency, int mode);
int plc_pitch(plc_state* st, int frequency);
void plc_crossfade_ex(const int16_t* a, const int16_t* b, int n, int start, int total, int16_t* out);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VOICE_JITTER_DSP_PLC_H_ */
