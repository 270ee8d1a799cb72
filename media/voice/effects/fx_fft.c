#include "effects/fx_fft.h"

#include <math.h>
#include <stdlib.h>

static int is_pow2(int n) { return n >= 2 && (n & (n - 1)) == 0; }

float* FFT_radix4_alloc_twid(int n) {
  if (!is_pow2(n)) return NULL;
  int q = n / 4 > 0 ? n / 4 : 1;
  float* t = (float*)malloc(sizeof(float) * 6 * (size_t)q);
  if (!t) return NULL;
  for (int j = 0; j < q; ++j) {
    for (int m = 1; m <= 3; ++m) {
      double th = 2.0 * M_PI * j * m / n;
      t[6 * j + 2 * (m - 1)] = (float)cos(th);
      t[6 * j + 2 * (m - 1) + 1] = (float)sin(th);
    }
  }
  return t;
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

/* Outputs of each radix-4 butterfly are stored in the order 0, 2, 1, 3 so the
 * whole transform ends in plain binary bit-reversed order even when a final
 * radix-2 stage is needed. */
void FFT_radix4_dif4_core(float* d, int n, const float* tw) {
  int L = n;
  for (; L >= 4; L /= 4) {
    int q = L / 4, step = n / L;
    for (int base = 0; base < n; base += L) {
      for (int j = 0; j < q; ++j) {
        float* a = d + 2 * (base + j);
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
        const float* w = tw + 6 * (j * step);
        /* forward: multiply by conj(e^(i m t)) */
        float w1r = w[0], w1i = -w[1], w2r = w[2], w2i = -w[3], w3r = w[4], w3i = -w[5];
        a[0] = y0r; a[1] = y0i;
        b[0] = y2r * w2r - y2i * w2i; b[1] = y2r * w2i + y2i * w2r;
        c[0] = y1r * w1r - y1i * w1i; c[1] = y1r * w1i + y1i * w1r;
        e[0] = y3r * w3r - y3i * w3i; e[1] = y3r * w3i + y3i * w3r;
      }
    }
  }
  if (L == 2) {
    for (int i = 0; i < n; i += 2) {
      float* a = d + 2 * i;
      float r = a[0], m = a[1];
      a[0] = r + a[2]; a[1] = m + a[3];
      a[2] = r - a[2]; a[3] = m - a[3];
    }
  }
}

void FFT_radix4_dit4_core(float* d, int n, const float* tw) {
  int L = 4;
  int k = 0;
  for (int m = n; m > 1; m >>= 1) ++k;
  if (k & 1) {
    for (int i = 0; i < n; i += 2) {
      float* a = d + 2 * i;
      float r = a[0], m = a[1];
      a[0] = r + a[2]; a[1] = m + a[3];
      a[2] = r - a[2]; a[3] = m - a[3];
    }
    L = 8;
  }
  for (; L <= n; L *= 4) {
    int q = L / 4, step = n / L;
    for (int base = 0; base < n; base += L) {
      for (int j = 0; j < q; ++j) {
        float* a = d + 2 * (base + j);
        float* b = a + 2 * q;
        float* c = b + 2 * q;
        float* e = c + 2 * q;
        const float* w = tw + 6 * (j * step);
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
    }
  }
}

int FFT_radix4(float* d, int n, int direction, const float* tw) {
  if (!is_pow2(n) || !d || !tw) return FFT_ERR_SIZE;
  if (direction >= 0) {
    FFT_radix4_dif4_core(d, n, tw);
    FFT_bitrev_permute(d, n);
  } else {
    FFT_bitrev_permute(d, n);
    FFT_radix4_dit4_core(d, n, tw);
  }
  return FFT_OK;
}
