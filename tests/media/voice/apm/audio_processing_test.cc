#include "apm/audio_processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace webrtc {
namespace voe {
namespace {

using Apm = AudioProcessing;

std::unique_ptr<Apm> Make() {
  auto apm = Apm::CreateAudioProcessing(0);
  EXPECT_TRUE(apm);
  return apm;
}

double Rms(const std::vector<int16_t>& v, size_t from = 0) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / std::max<size_t>(1, v.size() - from));
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// Runs `blocks` mono 10 ms blocks of `input` through the module, returning
// what came out.
std::vector<int16_t> Process(Apm& apm, const std::vector<int16_t>& input, int rate) {
  const int n = rate / 100;
  std::vector<int16_t> out(input);
  for (size_t at = 0; at + n <= out.size(); at += n) {
    int channels = 1, vad = 0;
    apm.gain_control()->set_stream_analog_level(128);
    EXPECT_EQ(Apm::kNoError, apm.ProcessCapturedStream(&out[at], n, rate, &channels, &vad));
  }
  return out;
}

std::vector<int16_t> Sine(int rate, double hz, double amplitude, int samples) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
  return v;
}

TEST(AudioProcessing, SettingsAreCheckedAndReadBack) {
  auto apm = Make();
  struct {
    int rate;
    int expected;
  } rates[] = {{8000, 0}, {16000, 0}, {32000, 0}, {48000, 0}, {44100, Apm::kBadSampleRateError},
               {0, Apm::kBadSampleRateError}, {-16000, Apm::kBadSampleRateError}};
  for (auto& r : rates) EXPECT_EQ(r.expected, apm->set_sample_rate_hz(r.rate)) << r.rate;
  EXPECT_EQ(48000, apm->sample_rate_hz());
  struct {
    int in, out, expected;
  } channels[] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, Apm::kBadNumberChannelsError},
                  {3, 1, Apm::kBadNumberChannelsError}, {0, 0, Apm::kBadNumberChannelsError}};
  for (auto& c : channels) EXPECT_EQ(c.expected, apm->set_num_channels(c.in, c.out)) << c.in << c.out;
  EXPECT_EQ(2, apm->num_input_channels());
  EXPECT_EQ(2, apm->num_output_channels());

  EXPECT_EQ(0, apm->echo_cancellation()->set_device_sample_rate_hz(48000));
  EXPECT_EQ(48000, apm->echo_cancellation()->device_sample_rate_hz());
  EXPECT_EQ(0, apm->noise_suppression()->set_level(Apm::NoiseSuppression::kVeryHigh));
  EXPECT_EQ(Apm::NoiseSuppression::kVeryHigh, apm->noise_suppression()->level());
  EXPECT_NE(0, apm->noise_suppression()->set_level(static_cast<Apm::NoiseSuppression::Level>(4)));
  EXPECT_EQ(0, apm->gain_control()->set_mode(Apm::GainControl::kFixedDigital));
  EXPECT_EQ(Apm::GainControl::kFixedDigital, apm->gain_control()->mode());
  EXPECT_EQ(0, apm->echo_control_mobile()->set_routing_mode(Apm::EchoControlMobile::kLoudSpeakerphone));
  EXPECT_EQ(Apm::EchoControlMobile::kLoudSpeakerphone, apm->echo_control_mobile()->routing_mode());
  EXPECT_NE(0, apm->echo_control_mobile()->set_routing_mode(static_cast<Apm::EchoControlMobile::RoutingMode>(5)));
  EXPECT_EQ(0, apm->echo_cancellation()->enable_delay_adaptation(true));
  EXPECT_TRUE(apm->echo_cancellation()->is_delay_adaptation_enabled());
  EXPECT_EQ(0, apm->high_pass_filter()->Enable(true, false));
  EXPECT_TRUE(apm->high_pass_filter()->is_enabled());
  EXPECT_FALSE(apm->audio_effect()->SetEffect(3, 1));
  EXPECT_FALSE(apm->audio_effect()->SetPitch(0.0f));
}

TEST(AudioProcessing, BlocksMustMatchTheModule) {
  auto apm = Make();
  apm->set_sample_rate_hz(16000);
  std::vector<int16_t> block(960, 100);
  int channels = 1, vad = -1;
  EXPECT_EQ(Apm::kBadSampleRateError, apm->ProcessCapturedStream(block.data(), 320, 32000, &channels, &vad));
  EXPECT_EQ(Apm::kBadDataLengthError, apm->ProcessCapturedStream(block.data(), 159, 16000, &channels, &vad));
  channels = 2;
  EXPECT_EQ(Apm::kBadNumberChannelsError, apm->ProcessCapturedStream(block.data(), 160, 16000, &channels, &vad));
  EXPECT_EQ(Apm::kNullPointerError, apm->ProcessCapturedStream(nullptr, 160, 16000, &channels, &vad));
  EXPECT_EQ(Apm::kBadDataLengthError, apm->AnalyzeReverseStream10ms(block.data(), 100, 16000, 1));
  EXPECT_EQ(Apm::kBadNumberChannelsError, apm->AnalyzeReverseStream10ms(block.data(), 160, 16000, 3));
  // Nothing enabled: the block passes, voice activity unknown.
  channels = 1;
  std::vector<int16_t> tone = Sine(16000, 440, 8000, 160);
  std::vector<int16_t> copy = tone;
  EXPECT_EQ(0, apm->ProcessCapturedStream(copy.data(), 160, 16000, &channels, &vad));
  EXPECT_EQ(Apm::kVadUnknown, vad);
  for (int i = 0; i < 160; ++i) ASSERT_NEAR(tone[i], copy[i], 1) << i;
}

TEST(AudioProcessing, StereoCaptureLeavesWithTheOutputChannelCount) {
  auto apm = Make();
  apm->set_sample_rate_hz(48000);
  apm->set_num_channels(2, 1);
  std::vector<int16_t> block(960);
  for (int i = 0; i < 480; ++i) block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(4000 * std::sin(i * 0.1));
  int channels = 2, vad = 0;
  ASSERT_EQ(0, apm->ProcessCapturedStream(block.data(), 480, 48000, &channels, &vad));
  EXPECT_EQ(1, channels);
  EXPECT_NEAR(4000 * std::sin(100 * 0.1), block[100], 2);
}

TEST(AudioProcessing, NoiseSuppressionLowersSteadyNoise) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 2000);
  std::vector<int16_t> in(16000 * 3);
  for (auto& s : in) s = static_cast<int16_t>(noise(rng));
  auto off = Make();
  auto on = Make();
  for (auto* apm : {off.get(), on.get()}) apm->set_sample_rate_hz(16000);
  on->noise_suppression()->set_level(Apm::NoiseSuppression::kHigh);
  on->noise_suppression()->Enable(true);
  const auto a = Process(*off, in, 16000);
  const auto b = Process(*on, in, 16000);
  EXPECT_NEAR(Rms(in, 16000), Rms(a, 16000), 1.0);
  EXPECT_LT(Db(Rms(b, 16000) / Rms(in, 16000)), -10.0);
}

TEST(AudioProcessing, DigitalStageGainFollowsItsSwitch) {
  const auto in = Sine(16000, 300, 300, 16000 * 2);  // about -40 dBFS
  auto apm = Make();
  apm->set_sample_rate_hz(16000);
  apm->gain_control()->set_mode(Apm::GainControl::kFixedDigital);
  ASSERT_EQ(0, apm->gain_control()->set_compression_gain_db(20));
  apm->gain_control()->Enable(true);
  const double lifted = Db(Rms(Process(*apm, in, 16000), 8000) / Rms(in, 8000));
  EXPECT_GT(lifted, 12.0);
  apm->gain_control()->enable_digital_agc(false);
  EXPECT_EQ(20, apm->gain_control()->compression_gain_db());
  const double flat = Db(Rms(Process(*apm, in, 16000), 8000) / Rms(in, 8000));
  EXPECT_NEAR(0.0, flat, 1.5);
  apm->gain_control()->enable_digital_agc(true);
  EXPECT_GT(Db(Rms(Process(*apm, in, 16000), 8000) / Rms(in, 8000)), 12.0);
}

// Bursts of noise, 200 ms on and 200 ms off, like syllables; two seeds give
// two talkers with nothing in common.
std::vector<int16_t> Talker(unsigned seed, int samples, int rate) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 3000);
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) v[i] = (i / (rate / 5)) % 2 ? 0 : static_cast<int16_t>(noise(rng));
  return v;
}

TEST(AudioProcessing, EchoCancellerRemovesTheEchoAndKeepsTheNearTalker) {
  const int rate = 16000, n = 160, blocks = 600, delay_blocks = 4;
  const auto far = Talker(3, n * blocks, rate);
  const auto talker = Talker(11, n * blocks, rate);
  std::vector<int16_t> echo(n * blocks, 0);
  for (size_t i = delay_blocks * n; i < echo.size(); ++i) echo[i] = far[i - delay_blocks * n] / 2;
  std::vector<int16_t> both(echo);
  for (size_t i = 0; i < both.size(); ++i) both[i] += talker[i];
  // As the engine sets it up: moderate suppression, delay found by the
  // canceller, a device delay that is not the echo's.
  auto run = [&](bool aec, const std::vector<int16_t>& near) {
    auto apm = Make();
    apm->set_sample_rate_hz(rate);
    apm->echo_cancellation()->Enable(aec);
    apm->echo_cancellation()->set_suppression_level(Apm::EchoCancellation::kModerateSuppression);
    apm->echo_cancellation()->enable_delay_adaptation(true);
    std::vector<int16_t> out;
    for (int b = 0; b < blocks; ++b) {
      EXPECT_EQ(0, apm->AnalyzeReverseStream10ms(&far[b * n], n, rate, 1));
      std::vector<int16_t> block(near.begin() + b * n, near.begin() + (b + 1) * n);
      apm->set_stream_delay_ms(20);
      int channels = 1, vad = 0;
      EXPECT_EQ(0, apm->ProcessCapturedStream(block.data(), n, rate, &channels, &vad));
      out.insert(out.end(), block.begin(), block.end());
    }
    return Rms(out, out.size() / 2);
  };
  const double talker_alone = Rms(talker, talker.size() / 2);
  EXPECT_LT(Db(run(true, echo) / run(false, echo)), -15.0);
  // Far and near talking at once with no echo path: nothing to remove.
  EXPECT_NEAR(0.0, Db(run(true, talker) / talker_alone), 2.0);
  // Double talk over a real echo path: the canceller's suppressor damps
  // the near talker some (about 5 dB here), it does not remove it.
  EXPECT_GT(Db(run(true, both) / talker_alone), -7.0);
}

TEST(AudioProcessing, VoiceDetectionDecidesEachBlock) {
  auto apm = Make();
  apm->set_sample_rate_hz(16000);
  apm->voice_detection()->Enable(true);
  std::vector<int16_t> silence(160, 0);
  int channels = 1, vad = -1;
  for (int i = 0; i < 20; ++i) {
    silence.assign(160, 0);
    ASSERT_EQ(0, apm->ProcessCapturedStream(silence.data(), 160, 16000, &channels, &vad));
  }
  EXPECT_EQ(Apm::kVadPassive, vad);
}

TEST(AudioProcessing, VoiceEffectIsTheLastStage) {
  const auto in = Sine(16000, 500, 8000, 16000);
  auto plain = Make();
  auto effect = Make();
  for (auto* apm : {plain.get(), effect.get()}) apm->set_sample_rate_hz(16000);
  effect->audio_effect()->Enable(true);
  // Enabled with nothing selected: untouched (no effect delay either).
  EXPECT_EQ(Process(*plain, in, 16000), Process(*effect, in, 16000));
  ASSERT_TRUE(effect->audio_effect()->SetPitch(2.0f));
  const auto shifted = Process(*effect, in, 16000);
  // A 500 Hz tone moved to 1000 Hz: correlate with both.
  auto power_at = [&](const std::vector<int16_t>& v, double hz) {
    double re = 0, im = 0;
    for (size_t i = 8000; i < v.size(); ++i) {
      re += v[i] * std::cos(2 * M_PI * hz * i / 16000);
      im += v[i] * std::sin(2 * M_PI * hz * i / 16000);
    }
    return re * re + im * im;
  };
  EXPECT_GT(power_at(shifted, 1000), 10 * power_at(shifted, 500));
  effect->audio_effect()->Enable(false);
  EXPECT_EQ(Process(*plain, in, 16000), Process(*effect, in, 16000));
}

}  // namespace
}  // namespace voe
}  // namespace webrtc
