#include "coding/acm_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace webrtc {
namespace {

TEST(ACMResampler, RefusesWhatItCannotServe) {
  ACMResampler r;
  std::vector<int16_t> in(960 * 2, 100), out(480 * 2);
  struct Case {
    int in_hz, out_hz, channels;
  };
  for (const Case& c : {Case{0, 16000, 1}, Case{16000, -1, 1}, Case{16050, 16000, 1}, Case{48000, 96000, 1},
                        Case{16000, 8000, 3}, Case{16000, 8000, 0}}) {
    EXPECT_EQ(r.Resample10Msec(in.data(), c.in_hz, out.data(), c.out_hz, static_cast<uint8_t>(c.channels)), -1)
        << c.in_hz << "->" << c.out_hz << " x" << c.channels;
  }
  // Equal rates copy the block as it is.
  for (int i = 0; i < 320; ++i) in[i] = static_cast<int16_t>(i);
  ASSERT_EQ(r.Resample10Msec(in.data(), 16000, out.data(), 16000, 2), 160);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(out[i], i);
}

// A 1 kHz tone through consecutive blocks: every block is a whole 10 ms at the
// new rate, and the joined output is the tone again (after the filter delay),
// also when the rate pair or the layout changes between calls.
TEST(ACMResampler, ConsecutiveBlocksJoinIntoTheTone) {
  struct Case {
    int in_hz, out_hz, channels;
  };
  for (const Case& c : {Case{48000, 16000, 1}, Case{16000, 48000, 1}, Case{32000, 8000, 2}, Case{8000, 44100, 1}}) {
    ACMResampler r;
    const int in_n = c.in_hz / 100, out_n = c.out_hz / 100;
    std::vector<double> got;
    std::vector<int16_t> in(in_n * c.channels), out(480 * 2);
    for (int block = 0; block < 50; ++block) {
      if (block == 10) {  // another pair in between re-arms and comes back
        std::vector<int16_t> other(160);
        ASSERT_EQ(r.Resample10Msec(other.data(), 16000, out.data(), 8000, 1), 80);
      }
      for (int i = 0; i < in_n; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
          in[i * c.channels + ch] =
              static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000.0 * (block * in_n + i) / c.in_hz));
      ASSERT_EQ(r.Resample10Msec(in.data(), c.in_hz, out.data(), c.out_hz, static_cast<uint8_t>(c.channels)), out_n);
      if (block > 20)
        for (int i = 0; i < out_n; ++i) got.push_back(out[i * c.channels]);
    }
    // Fit the tone's phase at the output rate: the residue is the resampler's noise.
    double ss = 0, sc = 0;
    const double w = 2 * M_PI * 1000.0 / c.out_hz;
    for (size_t i = 0; i < got.size(); ++i) {
      ss += got[i] * std::sin(w * i);
      sc += got[i] * std::cos(w * i);
    }
    ss *= 2.0 / got.size();
    sc *= 2.0 / got.size();
    double sig = 0, err = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const double fit = ss * std::sin(w * i) + sc * std::cos(w * i);
      sig += fit * fit;
      err += (got[i] - fit) * (got[i] - fit);
    }
    EXPECT_NEAR(std::hypot(ss, sc), 10000, 300) << c.in_hz << "->" << c.out_hz;
    EXPECT_GT(10 * std::log10(sig / err), 50) << c.in_hz << "->" << c.out_hz;
  }
}

}  // namespace
}  // namespace webrtc
