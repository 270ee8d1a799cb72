/* Radix-4 complex FFT under the voice effects' spectral chain.
 * In place on interleaved (re, im) floats, power-of-two sizes from 2 up, no
 * scaling. Forward is e^(-i...): a DIF core (natural order in, bit-reversed
 * out) and a bit reversal. Inverse: bit reversal, then the DIT core. The
 * chirp-z convolution uses the two cores without the permutations. */
#ifndef MEDIA_VOICE_EFFECTS_FX_FFT_H_
#define MEDIA_VOICE_EFFECTS_FX_FFT_H_

#ifdef __cplusplus
extern "C" {
#endif

#define FFT_OK 0
#define FFT_ERR_SIZE (-1)   /* not a power of two, or below 2 */
#define FFT_ERR_ALLOC (-2)

/* Twiddles for size n: for j < n/4, e^(i t), e^(2i t), e^(3i t), t = 2 pi j / n
 * (6 floats per j; at least 6 floats for n < 4), followed by what the passes
 * read on processors with AVX2 and FMA (each pass's twiddles laid out for
 * vector loads) and the bit reversal's swaps. NULL on a bad size or when
 * memory is exhausted; free() releases it. The transforms below take only
 * tables made here. */
float* FFT_radix4_alloc_twid(int n);
/* direction > 0 forward, < 0 inverse. */
int FFT_radix4(float* data, int n, int direction, const float* twid);
void FFT_radix4_dif4_core(float* data, int n, const float* twid);
void FFT_radix4_dit4_core(float* data, int n, const float* twid);
void FFT_bitrev_permute(float* data, int n);

#ifdef __cplusplus
}
#endif
#endif
