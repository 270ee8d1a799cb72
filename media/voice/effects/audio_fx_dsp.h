/* Time-domain voice effects: audio_fx_run runs one of thirteen effects over
 * 16-bit mono PCM, sample by sample in float, on a caller-owned state. The
 * state is plain memory (zero it, or let the first run with a new id do it);
 * no allocation, no locks: one owner thread per state. */
#ifndef MEDIA_VOICE_EFFECTS_AUDIO_FX_DSP_H_
#define MEDIA_VOICE_EFFECTS_AUDIO_FX_DSP_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_FX_OK 0
#define AUDIO_FX_ERR_ARG (-1)  /* null pointers, negative count, rate below 1 */

/* Effect ids of the time-domain effects (0 and ids above 13 pass through). */
enum {
  AUDIO_FX_NONE = 0, AUDIO_FX_CHORUS, AUDIO_FX_ECHO, AUDIO_FX_ENHANCER, AUDIO_FX_EXCITER,
  AUDIO_FX_FLANGER, AUDIO_FX_FULLWAVE_RECTIFIER, AUDIO_FX_HALFWAVE_RECTIFIER, AUDIO_FX_MOORER_REVERB,
  AUDIO_FX_NETWORK_REVERB, AUDIO_FX_PHASER, AUDIO_FX_SLAPBACK, AUDIO_FX_TREMOLO, AUDIO_FX_WAHWAH,
  AUDIO_FX_TIME_DOMAIN_LAST = AUDIO_FX_WAHWAH
};

#define FX_LINE 10000 /* delay-line length; stored twice so reads never wrap */

typedef struct { float phase, value; } fx_osc;
typedef struct { float s0, s1, y; } fx_filter;
typedef struct { float buf[2 * FX_LINE]; int32_t w; } fx_line;

typedef struct { fx_osc osc; fx_filter f[5]; } fx_wah;
typedef struct { fx_line line; fx_osc osc; } fx_flanger;
typedef struct { fx_line line; float v[4]; uint32_t seed; } fx_chorus;
typedef struct { float e1, e2; fx_osc osc; } fx_tremolo;
typedef struct { fx_filter hp1, hp2, low, peak, high; } fx_exciter;
#define FX_MAX_REFLECTIONS 64
typedef struct {
  float fir[2048]; int32_t fir_pos;
  /* The reflection table's non-zero taps, gathered on the first sample. */
  int32_t tap_len, ntaps;
  int16_t tap_at[FX_MAX_REFLECTIONS];
  float tap_gain[FX_MAX_REFLECTIONS];
  float comb[6][1024]; fx_filter comb_lp[6]; int32_t comb_pos;
  float ap[1024]; int32_t ap_pos;
  float late[2048]; int32_t late_pos;
} fx_moorer;
typedef struct { fx_line line[4]; fx_filter lp[4]; } fx_network;

typedef struct audio_fx_state {
  int32_t id;
  union {
    fx_wah wah; fx_flanger flanger; fx_chorus chorus; fx_tremolo tremolo; fx_exciter exciter;
    fx_line line; fx_moorer moorer; fx_network network;
  } u;
} audio_fx_state;

int audio_fx_sizeof(void);
/* in and out may be the same buffer. A change of effectId zeroes the state. */
int audio_fx_run(audio_fx_state* st, int effectId, int sampleRateHz, const int16_t* in, int count,
                 int16_t* out);

/* Building blocks, one sample each (x in -1..1 nominal). */
float oscillator_run(fx_osc* o, int rate, float f);
float filter_run(fx_filter* s, int rate, int type, float x, float f0, float fc, float gainDb);
float tremolo_run(fx_tremolo* s, int rate, float x, float f, float depth);
float wahwah_run(fx_wah* s, int rate, float x, float f, float mix);
float phaser_run(fx_wah* s, int rate, float x, float f, float mix);
float flanger_run(fx_flanger* s, int rate, float x, float f, float mix);
float chorus_run(fx_chorus* s, int rate, float x, int voices, float mix);
float echo_run(fx_line* s, int rate, float x, float ms, float mix);
float moorer_reverb_run(fx_moorer* s, int rate, float x, float wet);
float network_reverb_run(fx_network* s, int rate, float x, float wet);
float fullwave_rectifier_run(float x);
float halfwave_rectifier_run(float x);
float aphex_aural_exciter_run(fx_exciter* s, int rate, float x, float amount);
float spl_vitalizer_run(fx_exciter* s, int rate, float x, float lowDb, float peakDb, float highDb,
                        float amount);

extern const float kFxReflections16[683];
extern const float kFxReflections32[1366];
extern const float kFxReflections48[2048];

#ifdef __cplusplus
}
#endif
#endif
