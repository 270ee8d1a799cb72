#include "effects/fx_fft.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define FFT_HAVE_AVX2 1
#endif

/* The table FFT_radix4_alloc_twid returns holds, after the 6 floats per j
 * every caller may read:
 *   - for every radix-4 pass with a quarter q of at least 2 (pass length
 *     L = 4q, from n down), the pass's twiddles laid out for vector loads:
 *     q values of e^(i m 2 pi j / L) for m = 1, 2, 3 in turn (6q floats);
 *   - the bit reversal as a list of swaps: their count, then (i, j) pairs
 *     with i < j (32-bit integers).
 * Both are derived from n alone, so the cores find them from n. */

static int is_pow2(int n) { return n >= 2 && (n & (n - 1)) == 0; }

static size_t spec_floats(int n) { return 6 * (size_t)(n / 4 > 0 ? n / 4 : 1); }

/* Floats of the vector twiddles of every pass with q >= 4. */
static size_t pass_floats(int n) {
  size_t total = 0;
  for (int L = n; L >= 8; L /= 4) total += 6 * (size_t)(L / 4);
  return total;
}

/* The vector twiddles of the pass of length L (q = L / 4 >= 2). */
static const float* pass_twiddles(const float* tw, int n, int L) {
  const float* p = tw + spec_floats(n);
  for (int l = n; l > L; l /= 4) p += 6 * (l / 4);
  return p;
}

static int bit_reverse(int i, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
  return r;
}

float* FFT_radix4_alloc_twid(int n) {
  if (!is_pow2(n)) return NULL;
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  int swaps = 0;
  for (int i = 0; i < n; ++i)
    if (i < bit_reverse(i, bits)) ++swaps;
  const size_t floats = spec_floats(n) + pass_floats(n);
  float* t = (float*)malloc(sizeof(float) * floats + sizeof(int32_t) * (1 + 2 * (size_t)swaps));
  if (!t) return NULL;
  const int q = n / 4;
  for (int j = 0; j < q; ++j) {
    for (int m = 1; m <= 3; ++m) {
      double th = 2.0 * M_PI * j * m / n;
      t[6 * j + 2 * (m - 1)] = (float)cos(th);
      t[6 * j + 2 * (m - 1) + 1] = (float)sin(th);
    }
  }
  if (q < 1) memset(t, 0, sizeof(float) * 6);
  float* p = t + spec_floats(n);
  for (int L = n; L >= 8; L /= 4) {
    const int lq = L / 4;
    for (int m = 1; m <= 3; ++m)
      for (int j = 0; j < lq; ++j) {
        double th = 2.0 * M_PI * j * m / L;
        p[2 * (m - 1) * lq + 2 * j] = (float)cos(th);
        p[2 * (m - 1) * lq + 2 * j + 1] = (float)sin(th);
      }
    p += 6 * lq;
  }
  int32_t* s = (int32_t*)(t + floats);
  s[0] = swaps;
  int k = 1;
  for (int i = 0; i < n; ++i) {
    const int r = bit_reverse(i, bits);
    if (i < r) {
      s[k++] = i;
      s[k++] = r;
    }
  }
  return t;
}

static void bitrev_swaps(float* d, int n, const float* tw) {
  const int32_t* s = (const int32_t*)(tw + spec_floats(n) + pass_floats(n));
  const int swaps = s[0];
  uint64_t* c = (uint64_t*)d; /* one complex value per 8 bytes */
  for (int k = 0; k < swaps; ++k) {
    const int32_t i = s[1 + 2 * k], j = s[2 + 2 * k];
    uint64_t v;
    memcpy(&v, c + i, 8);
    memcpy(c + i, c + j, 8);
    memcpy(c + j, &v, 8);
  }
}

void FFT_bitrev_permute(float* d, int n) {
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) {
      float r = d[2 * i], m = d[2 * i + 1];
      d[2 * i] = d[2 * j]; d[2 * i + 1] = d[2 * j + 1];
      d[2 * j] = r; d[2 * j + 1] = m;
    }
  }
}

/* One DIF butterfly over j of a pass with quarter q, twiddle w (6 floats). */
static inline void dif_butterfly(float* a, int q, const float* w) {
  float* b = a + 2 * q;
  float* c = b + 2 * q;
  float* e = c + 2 * q;
  float ar = a[0], ai = a[1], br = b[0], bi = b[1];
  float cr = c[0], ci = c[1], er = e[0], ei = e[1];
  float s0r = ar + cr, s0i = ai + ci, d0r = ar - cr, d0i = ai - ci;
  float s1r = br + er, s1i = bi + ei, d1r = br - er, d1i = bi - ei;
  float y0r = s0r + s1r, y0i = s0i + s1i;
  float y2r = s0r - s1r, y2i = s0i - s1i;
  /* a - ib - c + id = d0 - i d1 */
  float y1r = d0r + d1i, y1i = d0i - d1r;
  float y3r = d0r - d1i, y3i = d0i + d1r;
  /* forward: multiply by conj(e^(i m t)) */
  float w1r = w[0], w1i = -w[1], w2r = w[2], w2i = -w[3], w3r = w[4], w3i = -w[5];
  a[0] = y0r; a[1] = y0i;
  b[0] = y2r * w2r - y2i * w2i; b[1] = y2r * w2i + y2i * w2r;
  c[0] = y1r * w1r - y1i * w1i; c[1] = y1r * w1i + y1i * w1r;
  e[0] = y3r * w3r - y3i * w3i; e[1] = y3r * w3i + y3i * w3r;
}

static inline void dit_butterfly(float* a, int q, const float* w) {
  float* b = a + 2 * q;
  float* c = b + 2 * q;
  float* e = c + 2 * q;
  float u0r = a[0], u0i = a[1];
  float u2r = b[0] * w[2] - b[1] * w[3], u2i = b[0] * w[3] + b[1] * w[2];
  float u1r = c[0] * w[0] - c[1] * w[1], u1i = c[0] * w[1] + c[1] * w[0];
  float u3r = e[0] * w[4] - e[1] * w[5], u3i = e[0] * w[5] + e[1] * w[4];
  float s0r = u0r + u2r, s0i = u0i + u2i, d0r = u0r - u2r, d0i = u0i - u2i;
  float s1r = u1r + u3r, s1i = u1i + u3i, d1r = u1r - u3r, d1i = u1i - u3i;
  a[0] = s0r + s1r; a[1] = s0i + s1i;
  c[0] = s0r - s1r; c[1] = s0i - s1i;
  /* u0 + i u1 - u2 - i u3 = d0 + i d1 */
  b[0] = d0r - d1i; b[1] = d0i + d1r;
  e[0] = d0r + d1i; e[1] = d0i - d1r;
}


#ifdef FFT_HAVE_AVX2
/* Four complex values per register, (re, im) interleaved. */
#define FFT_VECTOR __attribute__((target("avx2,fma")))

FFT_VECTOR static inline __m256 swap_pairs(__m256 v) { return _mm256_permute_ps(v, 0xB1); }

/* v * w and v * conj(w), w given as (re, re) and (im, im) duplicates. */
FFT_VECTOR static inline __m256 cmul(__m256 v, __m256 wr, __m256 wi) {
  return _mm256_fmaddsub_ps(v, wr, _mm256_mul_ps(swap_pairs(v), wi));
}
FFT_VECTOR static inline __m256 cmul_conj(__m256 v, __m256 wr, __m256 wi) {
  return _mm256_fmsubadd_ps(v, wr, _mm256_mul_ps(swap_pairs(v), wi));
}

FFT_VECTOR static void dif_pass_vector(float* d, int n, int L, const float* pw) {
  const int q = L / 4;
  const __m256 odd = _mm256_castsi256_ps(_mm256_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000, 0,
                                                           (int)0x80000000, 0, (int)0x80000000));
  for (int base = 0; base < n; base += L) {
    for (int j = 0; j < q; j += 4) {
      float* a = d + 2 * (base + j);
      const __m256 va = _mm256_loadu_ps(a), vb = _mm256_loadu_ps(a + 2 * q);
      const __m256 vc = _mm256_loadu_ps(a + 4 * q), ve = _mm256_loadu_ps(a + 6 * q);
      const __m256 s0 = _mm256_add_ps(va, vc), d0 = _mm256_sub_ps(va, vc);
      const __m256 s1 = _mm256_add_ps(vb, ve), d1 = _mm256_sub_ps(vb, ve);
      const __m256 y0 = _mm256_add_ps(s0, s1), y2 = _mm256_sub_ps(s0, s1);
      const __m256 sd1 = swap_pairs(d1);                      /* (d1i, d1r) */
      const __m256 y3 = _mm256_addsub_ps(d0, sd1);            /* (d0r - d1i, d0i + d1r) */
      const __m256 y1 = _mm256_add_ps(d0, _mm256_xor_ps(sd1, odd)); /* (d0r + d1i, d0i - d1r) */
      const __m256 w1 = _mm256_loadu_ps(pw + 2 * j), w2 = _mm256_loadu_ps(pw + 2 * q + 2 * j);
      const __m256 w3 = _mm256_loadu_ps(pw + 4 * q + 2 * j);
      _mm256_storeu_ps(a, y0);
      _mm256_storeu_ps(a + 2 * q, cmul_conj(y2, _mm256_moveldup_ps(w2), _mm256_movehdup_ps(w2)));
      _mm256_storeu_ps(a + 4 * q, cmul_conj(y1, _mm256_moveldup_ps(w1), _mm256_movehdup_ps(w1)));
      _mm256_storeu_ps(a + 6 * q, cmul_conj(y3, _mm256_moveldup_ps(w3), _mm256_movehdup_ps(w3)));
    }
  }
}

FFT_VECTOR static void dit_pass_vector(float* d, int n, int L, const float* pw) {
  const int q = L / 4;
  const __m256 odd = _mm256_castsi256_ps(_mm256_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000, 0,
                                                           (int)0x80000000, 0, (int)0x80000000));
  for (int base = 0; base < n; base += L) {
    for (int j = 0; j < q; j += 4) {
      float* a = d + 2 * (base + j);
      const __m256 w1 = _mm256_loadu_ps(pw + 2 * j), w2 = _mm256_loadu_ps(pw + 2 * q + 2 * j);
      const __m256 w3 = _mm256_loadu_ps(pw + 4 * q + 2 * j);
      const __m256 u0 = _mm256_loadu_ps(a);
      const __m256 u2 = cmul(_mm256_loadu_ps(a + 2 * q), _mm256_moveldup_ps(w2), _mm256_movehdup_ps(w2));
      const __m256 u1 = cmul(_mm256_loadu_ps(a + 4 * q), _mm256_moveldup_ps(w1), _mm256_movehdup_ps(w1));
      const __m256 u3 = cmul(_mm256_loadu_ps(a + 6 * q), _mm256_moveldup_ps(w3), _mm256_movehdup_ps(w3));
      const __m256 s0 = _mm256_add_ps(u0, u2), d0 = _mm256_sub_ps(u0, u2);
      const __m256 s1 = _mm256_add_ps(u1, u3), d1 = _mm256_sub_ps(u1, u3);
      const __m256 sd1 = swap_pairs(d1); /* (d1i, d1r) */
      _mm256_storeu_ps(a, _mm256_add_ps(s0, s1));
      _mm256_storeu_ps(a + 4 * q, _mm256_sub_ps(s0, s1));
      _mm256_storeu_ps(a + 2 * q, _mm256_addsub_ps(d0, sd1));                     /* (d0r - d1i, d0i + d1r) */
      _mm256_storeu_ps(a + 6 * q, _mm256_add_ps(d0, _mm256_xor_ps(sd1, odd)));  /* (d0r + d1i, d0i - d1r) */
    }
  }
}

/* The same passes two complex values at a time, for q = 2. */
FFT_VECTOR static inline __m128 swap_pairs2(__m128 v) { return _mm_permute_ps(v, 0xB1); }

FFT_VECTOR static void dif_pass_q2(float* d, int n, const float* pw) {
  const __m128 odd = _mm_castsi128_ps(_mm_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000));
  const __m128 w1 = _mm_loadu_ps(pw), w2 = _mm_loadu_ps(pw + 4), w3 = _mm_loadu_ps(pw + 8);
  for (int base = 0; base < n; base += 8) {
    float* a = d + 2 * base;
    const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(a + 4), vc = _mm_loadu_ps(a + 8), ve = _mm_loadu_ps(a + 12);
    const __m128 s0 = _mm_add_ps(va, vc), d0 = _mm_sub_ps(va, vc);
    const __m128 s1 = _mm_add_ps(vb, ve), d1 = _mm_sub_ps(vb, ve);
    const __m128 sd1 = swap_pairs2(d1);
    const __m128 y2 = _mm_sub_ps(s0, s1), y3 = _mm_addsub_ps(d0, sd1), y1 = _mm_add_ps(d0, _mm_xor_ps(sd1, odd));
    _mm_storeu_ps(a, _mm_add_ps(s0, s1));
    _mm_storeu_ps(a + 4, _mm_fmsubadd_ps(y2, _mm_moveldup_ps(w2), _mm_mul_ps(swap_pairs2(y2), _mm_movehdup_ps(w2))));
    _mm_storeu_ps(a + 8, _mm_fmsubadd_ps(y1, _mm_moveldup_ps(w1), _mm_mul_ps(swap_pairs2(y1), _mm_movehdup_ps(w1))));
    _mm_storeu_ps(a + 12, _mm_fmsubadd_ps(y3, _mm_moveldup_ps(w3), _mm_mul_ps(swap_pairs2(y3), _mm_movehdup_ps(w3))));
  }
}

FFT_VECTOR static void dit_pass_q2(float* d, int n, const float* pw) {
  const __m128 odd = _mm_castsi128_ps(_mm_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000));
  const __m128 w1 = _mm_loadu_ps(pw), w2 = _mm_loadu_ps(pw + 4), w3 = _mm_loadu_ps(pw + 8);
  for (int base = 0; base < n; base += 8) {
    float* a = d + 2 * base;
    const __m128 vb = _mm_loadu_ps(a + 4), vc = _mm_loadu_ps(a + 8), ve = _mm_loadu_ps(a + 12);
    const __m128 u0 = _mm_loadu_ps(a);
    const __m128 u2 = _mm_fmaddsub_ps(vb, _mm_moveldup_ps(w2), _mm_mul_ps(swap_pairs2(vb), _mm_movehdup_ps(w2)));
    const __m128 u1 = _mm_fmaddsub_ps(vc, _mm_moveldup_ps(w1), _mm_mul_ps(swap_pairs2(vc), _mm_movehdup_ps(w1)));
    const __m128 u3 = _mm_fmaddsub_ps(ve, _mm_moveldup_ps(w3), _mm_mul_ps(swap_pairs2(ve), _mm_movehdup_ps(w3)));
    const __m128 s0 = _mm_add_ps(u0, u2), d0 = _mm_sub_ps(u0, u2);
    const __m128 s1 = _mm_add_ps(u1, u3), d1 = _mm_sub_ps(u1, u3);
    const __m128 sd1 = swap_pairs2(d1);
    _mm_storeu_ps(a, _mm_add_ps(s0, s1));
    _mm_storeu_ps(a + 8, _mm_sub_ps(s0, s1));
    _mm_storeu_ps(a + 4, _mm_addsub_ps(d0, sd1));
    _mm_storeu_ps(a + 12, _mm_add_ps(d0, _mm_xor_ps(sd1, odd)));
  }
}

/* Transposes four registers of four complex values (64-bit elements). */
FFT_VECTOR static inline void transpose4(__m256* r0, __m256* r1, __m256* r2, __m256* r3) {
  const __m256d a = _mm256_castps_pd(*r0), b = _mm256_castps_pd(*r1);
  const __m256d c = _mm256_castps_pd(*r2), e = _mm256_castps_pd(*r3);
  const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
  const __m256d t2 = _mm256_unpacklo_pd(c, e), t3 = _mm256_unpackhi_pd(c, e);
  *r0 = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
  *r1 = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
  *r2 = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
  *r3 = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
}

/* The passes of length 4 (every twiddle 1), four butterflies at a time. With
 * x0..x3 the butterfly's inputs in the order the pass pairs them, s = x0 +
 * x2, d = x0 - x2 (and t, e of x1, x3), it makes s + t, s - t, d - ie and
 * d + ie: the decimation in frequency pairs (a, c) and (b, e) and stores
 * them in that order; the decimation in time pairs (a, b) and (c, e) and
 * stores s + t, d + ie, s - t, d - ie. */
FFT_VECTOR static void pass_q1(float* d, int n, int in_time) {
  const __m256 odd = _mm256_castsi256_ps(_mm256_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000, 0,
                                                           (int)0x80000000, 0, (int)0x80000000));
  for (int base = 0; base < n; base += 16) {
    float* p = d + 2 * base;
    __m256 r0 = _mm256_loadu_ps(p), r1 = _mm256_loadu_ps(p + 8), r2 = _mm256_loadu_ps(p + 16),
           r3 = _mm256_loadu_ps(p + 24);
    transpose4(&r0, &r1, &r2, &r3);
    const __m256 x1 = in_time ? r2 : r1, x2 = in_time ? r1 : r2;
    const __m256 s0 = _mm256_add_ps(r0, x2), d0 = _mm256_sub_ps(r0, x2);
    const __m256 s1 = _mm256_add_ps(x1, r3), sd1 = swap_pairs(_mm256_sub_ps(x1, r3));
    __m256 sum = _mm256_add_ps(s0, s1), diff = _mm256_sub_ps(s0, s1);
    __m256 minus = _mm256_add_ps(d0, _mm256_xor_ps(sd1, odd)), plus = _mm256_addsub_ps(d0, sd1);
    if (in_time)
      transpose4(&sum, &plus, &diff, &minus);
    else
      transpose4(&sum, &diff, &minus, &plus);
    _mm256_storeu_ps(p, sum);
    _mm256_storeu_ps(p + 8, in_time ? plus : diff);
    _mm256_storeu_ps(p + 16, in_time ? diff : minus);
    _mm256_storeu_ps(p + 24, in_time ? minus : plus);
  }
}

/* Pairs (a, b) become (a + b, a - b), two pairs per register. */
FFT_VECTOR static void radix2_pass_vector(float* d, int n) {
  for (int i = 0; i < n; i += 4) {
    const __m256 v = _mm256_loadu_ps(d + 2 * i);
    const __m256 w = _mm256_permute_ps(v, 0x4E); /* the pair's other value */
    _mm256_storeu_ps(d + 2 * i, _mm256_blend_ps(_mm256_add_ps(v, w), _mm256_sub_ps(w, v), 0xCC));
  }
}

/* Whether this processor runs the vector passes, asked once. */
static int use_vector(void) {
  static int chosen = -1;
  int c = __atomic_load_n(&chosen, __ATOMIC_RELAXED);
  if (c < 0) {
    __builtin_cpu_init();
    c = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    __atomic_store_n(&chosen, c, __ATOMIC_RELAXED);
  }
  return c;
}
#endif

static void radix2_pass(float* d, int n) {
#ifdef FFT_HAVE_AVX2
  if (n >= 4 && use_vector()) {
    radix2_pass_vector(d, n);
    return;
  }
#endif
  for (int i = 0; i < n; i += 2) {
    float* a = d + 2 * i;
    float r = a[0], m = a[1];
    a[0] = r + a[2]; a[1] = m + a[3];
    a[2] = r - a[2]; a[3] = m - a[3];
  }
}

/* One radix-4 pass of length L, decimating in time or in frequency. */
static void run_pass(float* d, int n, int L, const float* tw, int in_time) {
  const int q = L / 4, step = n / L;
#ifdef FFT_HAVE_AVX2
  if (use_vector() && n >= 16) {
    if (q >= 4)
      (in_time ? dit_pass_vector : dif_pass_vector)(d, n, L, pass_twiddles(tw, n, L));
    else if (q == 2)
      (in_time ? dit_pass_q2 : dif_pass_q2)(d, n, pass_twiddles(tw, n, L));
    else
      pass_q1(d, n, in_time);
    return;
  }
#endif
  for (int base = 0; base < n; base += L)
    for (int j = 0; j < q; ++j)
      (in_time ? dit_butterfly : dif_butterfly)(d + 2 * (base + j), q, tw + 6 * (j * step));
}

/* Outputs of each radix-4 butterfly are stored in the order 0, 2, 1, 3 so the
 * whole transform ends in plain binary bit-reversed order even when a final
 * radix-2 stage is needed. */
void FFT_radix4_dif4_core(float* d, int n, const float* tw) {
  int L = n;
  for (; L >= 4; L /= 4) run_pass(d, n, L, tw, 0);
  if (L == 2) radix2_pass(d, n);
}

void FFT_radix4_dit4_core(float* d, int n, const float* tw) {
  int L = 4;
  int k = 0;
  for (int m = n; m > 1; m >>= 1) ++k;
  if (k & 1) {
    radix2_pass(d, n);
    L = 8;
  }
  for (; L <= n; L *= 4) run_pass(d, n, L, tw, 1);
}

int FFT_radix4(float* d, int n, int direction, const float* tw) {
  if (!is_pow2(n) || !d || !tw) return FFT_ERR_SIZE;
  if (direction >= 0) {
    FFT_radix4_dif4_core(d, n, tw);
    bitrev_swaps(d, n, tw);
  } else {
    bitrev_swaps(d, n, tw);
    FFT_radix4_dit4_core(d, n, tw);
  }
  return FFT_OK;
}
