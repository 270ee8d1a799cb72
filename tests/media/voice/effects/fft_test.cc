// The radix-4 FFT against FFTW on random data, both directions, for every
// size the effects use and the odd-power sizes that need a radix-2 stage.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "effects/fx_fft.h"

// Runs each transform in place on random interleaved complex data and compares it with what FFTW
// makes of the same input, then checks that invalid sizes are refused by both the table allocation
// and the transform.
TEST(FxFft, MatchesFftwBothDirections) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  for (int n : {2, 4, 8, 32, 128, 512, 1024, 4096}) {
    for (int dir : {1, -1}) {
      std::vector<float> x(2 * n);
      for (auto& v : x) v = u(rng);
      fftwf_complex* in = fftwf_alloc_complex(n);
      fftwf_complex* out = fftwf_alloc_complex(n);
      fftwf_plan p = fftwf_plan_dft_1d(n, in, out, dir > 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
      // Copied before FFT_radix4 overwrites x with its result.
      for (int i = 0; i < n; ++i) { in[i][0] = x[2 * i]; in[i][1] = x[2 * i + 1]; }
      fftwf_execute(p);
      float* tw = FFT_radix4_alloc_twid(n);
      ASSERT_NE(tw, nullptr);
      ASSERT_EQ(FFT_radix4(x.data(), n, dir, tw), FFT_OK);
      double err = 0, ref = 0;
      for (int i = 0; i < n; ++i) {
        err += std::pow(x[2 * i] - out[i][0], 2) + std::pow(x[2 * i + 1] - out[i][1], 2);
        ref += std::pow(out[i][0], 2) + std::pow(out[i][1], 2);
      }
      // The error is relative, so one bound serves all sizes. It also pins the scaling: FFTW
      // leaves its backward transform unnormalised, so an extra 1/n at n=8 would show as 0.875.
      EXPECT_LT(std::sqrt(err / ref), 1e-5) << "n=" << n << " dir=" << dir;
      free(tw);
      fftwf_destroy_plan(p);
      fftwf_free(in);
      fftwf_free(out);
    }
  }
}

TEST(FxFft, RefusesBadSizes) {
  for (int n : {0, 1, 3, 6, -4}) EXPECT_EQ(FFT_radix4_alloc_twid(n), nullptr) << n;
  // Room for four complex values, so size 3 fits the buffer and is refused for the size alone.
  float d[8] = {0};
  float* tw = FFT_radix4_alloc_twid(4);
  EXPECT_EQ(FFT_radix4(d, 3, 1, tw), FFT_ERR_SIZE);
  free(tw);
}
