/* Short-time Fourier processing for the voice effects' spectral chain: STFT
 * with overlap-add resynthesis, a chirp-z pitch shifter with a peak-locked
 * phase vocoder, a spectral noise suppressor with a peak normaliser, and
 * band-pass / de-esser filters on the spectrum.
 * Plain C on caller-owned records; *_init allocates (and reports exhaustion),
 * *_close frees and may be called twice. One owner thread per record. */
#ifndef MEDIA_VOICE_EFFECTS_STFT_H_
#define MEDIA_VOICE_EFFECTS_STFT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STFT_OK 0
#define STFT_ERR_ARG (-1)    /* N not a power of two >= 8, K not dividing N */
#define STFT_ERR_ALLOC (-2)

#define STFT_WIN_SINE 0
#define STFT_WIN_RECT 1
#define STFT_WIN_FLATTOP 2

typedef struct stft_state {
  int N, K, hop, bins;
  int16_t* history;  /* N */
  float* accum;      /* N */
  int16_t* out_hop;  /* hop */
  float* time;       /* N */
  float* spec;       /* N + 2: bins complex (re, im), DC first */
  float* mag;        /* bins */
  float* scratch;    /* N + 2 */
  float* twid;       /* N/2-point FFT */
  float* split;      /* N/2 complex: e^(-2 pi i k / N) */
  float* win_a;
  float* win_s;
  float scale_a, scale_s;
} stft_state;

int STFT_init(stft_state* s, int N, int K, int analysisWindow, int synthesisWindow);
void STFT_close(stft_state* s);
void STFT_input_pcm(stft_state* s, const int16_t* hop);
float* STFT_pcm2freq(stft_state* s, const int16_t* hop);
const int16_t* STFT_freq2pcm(stft_state* s);
void STFT_r2c(stft_state* s);
void STFT_c2r(stft_state* s);
int STFT_pcm_hop_max_abs(const int16_t* pcm, int n);
/* On 513 bins (a 1024-point frame). */
void STFT_FLT_bandpass_apply(float* spec, int lowHz, int highHz, int sampleRateHz);
void STFT_FLT_deesser_apply(float* spec, int sampleRateHz);

#define STFT_NS_BINS 513
#define STFT_NS_NUM_OPTIONS 6
typedef struct stft_ns_state {
  int rate;
  int32_t opt[STFT_NS_NUM_OPTIONS];
  float fA, fB, fH, fK0, gmax;
  float S[STFT_NS_BINS], U[STFT_NS_BINS], T[STFT_NS_BINS], Nn[STFT_NS_BINS], G[STFT_NS_BINS];
  float Q[STFT_NS_BINS];        /* smoothed power */
  float Cre[STFT_NS_BINS], Cim[STFT_NS_BINS]; /* smoothed cross-spectrum */
  float prev[2 * STFT_NS_BINS]; /* previous frame */
  float periodicity;
  float slow, fast, J, cap, X;
  int prev_peak, peak, hops, counter, period, first, skip;
  float smooth, smooth2;
} stft_ns_state;

void STFT_NS_get_default_options(int32_t opt[STFT_NS_NUM_OPTIONS]);
void STFT_NS_get_options(const stft_ns_state* s, int32_t opt[STFT_NS_NUM_OPTIONS]);
void STFT_NS_set_options(stft_ns_state* s, const int32_t opt[STFT_NS_NUM_OPTIONS]);
/* options NULL = defaults. */
void STFT_NS_init(stft_ns_state* s, int sampleRateHz, const int32_t* options);
void STFT_NS_estimate(stft_ns_state* s, const float* spec, int hopPeak);
void STFT_NS_apply(stft_ns_state* s, float* spec);

typedef struct stft_ps_state {
  stft_state st;
  int M;
  float *A, *B, *C, *work, *fft_twid;
  float pitch;
  float *adv, *phase, *corr, *saved;
  int frames;
} stft_ps_state;

int STFT_PS_pitch_shift_chirpz_init(stft_ps_state* s, int N, int K);
void STFT_PS_pitch_shift_chirpz_setpitch_shift(stft_ps_state* s, float pitch);
float* STFT_PS_pitch_shift_chirpz_pcm2freq(stft_ps_state* s, const int16_t* hop, float pitch);
void STFT_PS_pitch_shift_chirpz_close(stft_ps_state* s);

#ifdef __cplusplus
}
#endif
#endif
