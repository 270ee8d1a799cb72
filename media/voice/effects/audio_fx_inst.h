/* The voice effect processor: takes 16-bit mono PCM in blocks of any size,
 * re-cuts it into 128-sample hops in a 1024-sample buffer, runs up to three
 * effect slots and a pitch factor over each hop and hands back the same
 * number of samples, delayed by a fixed 128 samples (plus the pitch
 * shifter's 896 when the spectral chain runs).
 *
 * Codec-library shape: audio_fx_inst_size() bytes of caller memory, then
 * audio_fx_inst_init (allocates the pitch shifter's buffers; fails cleanly
 * when memory is exhausted), audio_fx_inst_run per block, audio_fx_inst_close.
 * One owner thread per instance; no allocation per block. */
#ifndef MEDIA_VOICE_EFFECTS_AUDIO_FX_INST_H_
#define MEDIA_VOICE_EFFECTS_AUDIO_FX_INST_H_

#include <stdint.h>

#include "effects/audio_fx_dsp.h"
#include "effects/stft.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_FX_INST_OK 0
#define AUDIO_FX_INST_ERR_ARG (-1)
#define AUDIO_FX_INST_ERR_ALLOC (-2)

#define AUDIO_FX_HOP 128
#define AUDIO_FX_BUFFER 1024
#define AUDIO_FX_DELAY 128
#define AUDIO_FX_SLOTS 3
#define AUDIO_FX_CHUNK 640         /* larger blocks are processed in pieces of this size */
#define AUDIO_FX_SPECTRAL_DELAY 896
#define AUDIO_FX_OLD_PHONE 14
#define AUDIO_FX_DEESSER 15
#define AUDIO_FX_TROLL_VOICE 16
#define AUDIO_FX_NUM_IDS 17

typedef struct audio_fx_inst {
  audio_fx_state fx[AUDIO_FX_SLOTS];
  stft_ps_state ps;
  stft_ns_state ns;
  int16_t pcm[AUDIO_FX_BUFFER];
  int32_t wpos, rpos, hops;
  int32_t ready;
} audio_fx_inst;

int audio_fx_inst_size(void);
/* Zeroes the instance and sets up its pitch shifter (1024, overlap 8) and its
 * noise suppressor (16000 Hz, default options). May be called again to reset. */
int audio_fx_inst_init(audio_fx_inst* inst);
void audio_fx_inst_close(audio_fx_inst* inst);
/* In place. Pass-through (no delay) while no slot is set and pitch is 1. */
int audio_fx_inst_run(audio_fx_inst* inst, int16_t* pcm, int count, int rateHz, const int32_t slots[3],
                      float pitch);

/* Display names of ids 0..13 ("None", "Chorus", ...), NULL-terminated. */
extern const char* const audio_fx_display_names[];
/* Names the call engine parses ("CHORUS" ... "TROLL_VOICE"); id 0 has none. */
const char* audio_fx_effect_name(int id);
int audio_fx_effect_from_name(const char* name); /* -1 when unknown */

#ifdef __cplusplus
}
#endif
#endif
