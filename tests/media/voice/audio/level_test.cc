#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/audio_frame.h"
#include "audio/audio_level.h"
#include "audio/rms_level.h"

namespace webrtc {
namespace {

std::unique_ptr<AudioFrame> Block(int channels, int16_t peak, int spc = 160, int rate = 16000) {
  auto f = std::make_unique<AudioFrame>();
  f->ResetAudioFrame(0, 0, spc, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, channels);
  f->data_[f->TotalSamples() / 2] = peak;
  return f;
}

std::unique_ptr<AudioFrame> Sine(double amplitude, int spc = 480, int rate = 48000) {
  auto f = std::make_unique<AudioFrame>();
  f->ResetAudioFrame(0, 0, spc, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
  for (int i = 0; i < spc; ++i) {
    f->data_[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / rate)));
  }
  return f;
}

TEST(RmsLevel, FullScaleSineSilenceAndMutedFrames) {
  RmsLevelEstimator rms;
  EXPECT_EQ(127, rms.RMS_dB());  // nothing accumulated
  EXPECT_EQ(0, rms.RMS());
  for (int i = 0; i < 10; ++i) rms.UpdateRMS(*Sine(32767));
  EXPECT_NEAR(23170, rms.RMS(), 2);  // reading does not reset
  EXPECT_EQ(3, rms.RMS_dB());
  EXPECT_EQ(127, rms.RMS_dB());  // the read reset it

  rms.UpdateRMS(*Block(1, 0));
  EXPECT_EQ(127, rms.RMS_dB());

  // Muted samples count as silence: half the frames muted is 3 dB lower.
  auto sine = Sine(32767);
  rms.ProcessMuted(*sine);
  rms.UpdateRMS(*sine);
  EXPECT_EQ(6, rms.RMS_dB());
}

TEST(RmsLevel, StereoSamplesAreHalvedAndQuietLevelsStopAt127) {
  RmsLevelEstimator rms;
  auto stereo = std::make_unique<AudioFrame>();
  stereo->ResetAudioFrame(0, 0, 480, 48000, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 2);
  for (int i = 0; i < 960; ++i) stereo->data_[i] = (i & 1) ? -32768 : 32767;
  rms.UpdateRMS(*stereo);
  EXPECT_EQ(16384, rms.RMS());
  EXPECT_EQ(6, rms.RMS_dB());

  // One sample of 1 in 38400 is below -127 dB.
  rms.UpdateRMS(*Block(1, 1, 3840));
  for (int i = 0; i < 9; ++i) rms.UpdateRMS(*Block(1, 0, 3840));
  EXPECT_EQ(127, rms.RMS_dB());
}

TEST(AudioLevel, UpdatesOnEveryEleventhBlockThroughTheTable) {
  struct Case {
    int16_t peak;
    int level;
  };
  const Case cases[] = {{0, 0},     {250, 0},    {251, 1},    {999, 1},   {1000, 1},
                        {2000, 2},  {4999, 4},   {5000, 4},   {6000, 5},   {10000, 6}, {21999, 8},
                        {22000, 9}, {32767, 9},  {-32768, 9}};
  for (const Case& c : cases) {
    voe::AudioLevel meter(false);
    for (int block = 1; block <= 10; ++block) meter.ComputeLevel(*Block(1, c.peak));
    EXPECT_EQ(0, meter.Level()) << "no update before block 11";
    EXPECT_EQ(0, meter.LevelFullRange());
    meter.ComputeLevel(*Block(1, c.peak));
    EXPECT_EQ(c.level, meter.Level()) << c.peak;
    EXPECT_EQ(c.peak == -32768 ? 32767 : c.peak, meter.LevelFullRange());
    EXPECT_EQ(0, meter.RMS());
  }
}

TEST(AudioLevel, DecaysTheWindowMaximumAndKeepsThePeakMean) {
  voe::AudioLevel meter(true);
  meter.ComputeLevel(*Block(1, 8000));
  for (int i = 0; i < 10; ++i) meter.ComputeLevel(*Block(1, 0));
  EXPECT_EQ(8000, meter.LevelFullRange());
  EXPECT_EQ(8000 / 11, meter.Peak());
  EXPECT_EQ(110, meter.ProcessedMS());
  EXPECT_GT(meter.RMS(), 0);

  // The next window starts from a quarter of the last maximum.
  for (int i = 0; i < 11; ++i) meter.ComputeLevel(*Block(1, 100));
  EXPECT_EQ(2000, meter.LevelFullRange());
  EXPECT_EQ(2, meter.Level());
  EXPECT_EQ(8000 / 11, meter.Peak());  // the larger window mean stays
  for (int i = 0; i < 11; ++i) meter.ComputeLevel(*Block(1, 100));
  EXPECT_EQ(500, meter.LevelFullRange());
  EXPECT_EQ(1, meter.Level());  // below 1000 but above 250

  meter.Clear();
  EXPECT_EQ(0, meter.Level());
  EXPECT_EQ(0, meter.Peak());
  EXPECT_EQ(0, meter.ProcessedMS());
  EXPECT_EQ(0, meter.RMS());
}

}  // namespace
}  // namespace webrtc
