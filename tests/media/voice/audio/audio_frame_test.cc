#include "audio/audio_frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace webrtc {
namespace {

std::unique_ptr<AudioFrame> Filled(int spc, int channels, int16_t value,
                                   AudioFrame::VADActivity vad = AudioFrame::kVadPassive) {
  auto f = std::make_unique<AudioFrame>();
  f->ResetAudioFrame(7, 0, spc, 48000, AudioFrame::kNormalSpeech, vad, channels);
  for (int i = 0; i < f->TotalSamples(); ++i) f->data_[i] = value;
  return f;
}

TEST(AudioFrame, StartsEmptyMonoWithUnknownActivity) {
  AudioFrame f;
  EXPECT_EQ(-1, f.id_);
  EXPECT_EQ(0, f.samples_per_channel_);
  EXPECT_EQ(0, f.sample_rate_hz_);
  EXPECT_EQ(1, f.num_channels_);
  EXPECT_EQ(AudioFrame::kVadUnknown, f.vad_activity_);
}

TEST(AudioFrame, CountsAreBoundedOverAllChannels) {
  struct Case {
    int spc, channels, kept;
  };
  // Stereo above 1920 per channel would run past the sample array.
  const Case cases[] = {{3840, 1, 3840}, {1920, 2, 1920}, {1921, 2, 0}, {3841, 1, 0},
                        {-1, 1, 0},      {480, 0, 0},     {480, -2, 0}};
  for (const Case& c : cases) {
    auto f = Filled(10, 1, 5);
    f->ResetAudioFrame(3, 0, c.spc, 16000, AudioFrame::kPLC, AudioFrame::kVadActive, c.channels);
    EXPECT_EQ(c.kept, f->samples_per_channel_) << c.spc << "x" << c.channels;
    EXPECT_EQ(3, f->id_);
    EXPECT_EQ(16000, f->sample_rate_hz_);
    EXPECT_EQ(c.channels, f->num_channels_);
    if (c.kept) {
      EXPECT_EQ(0, f->data_[c.kept * c.channels - 1]);
    }

    AudioFrame copy;
    copy.CopyAudioFrame(*f);
    EXPECT_EQ(c.kept, copy.samples_per_channel_);
  }
}

TEST(AudioFrame, CopyRefusesAnOversizedSource) {
  auto big = Filled(100, 2, 9);
  big->samples_per_channel_ = 1921;  // set by hand past what fits
  auto f = Filled(10, 1, 4);
  f->CopyAudioFrame(*big);
  EXPECT_EQ(10, f->samples_per_channel_);
  EXPECT_EQ(4, f->data_[0]);
  big->Mute();  // must not write past the array either
  f->CopyAudioFrame(*f);
  EXPECT_EQ(4, f->data_[9]);
}

TEST(AudioFrame, MuteZeroesEveryChannel) {
  auto f = Filled(480, 2, 1234);
  f->Mute();
  for (int i = 0; i < 960; ++i) ASSERT_EQ(0, f->data_[i]);
}

TEST(AudioFrame, AddSaturatesShiftsAndMergesActivity) {
  auto a = Filled(4, 1, 10000);
  auto b = Filled(4, 1, 30000, AudioFrame::kVadActive);
  a->AddAudioFrame(*b, 0);
  EXPECT_EQ(32767, a->data_[0]);
  EXPECT_EQ(AudioFrame::kVadActive, a->vad_activity_);

  auto c = Filled(4, 1, -30000);
  auto d = Filled(4, 1, -20000);
  c->AddAudioFrame(*d, 0);
  EXPECT_EQ(-32768, c->data_[3]);

  auto e = Filled(4, 1, 100);
  auto g = Filled(4, 1, -400, AudioFrame::kVadUnknown);
  e->AddAudioFrame(*g, 2);
  EXPECT_EQ(0, e->data_[1]);
  EXPECT_EQ(AudioFrame::kVadUnknown, e->vad_activity_);
  // Shifts past the sample width leave the sign only.
  e->AddAudioFrame(*g, 40);
  EXPECT_EQ(-1, e->data_[1]);
}

TEST(AudioFrame, AddIntoAnEmptyFrameCopiesAndMismatchesChangeNothing) {
  AudioFrame empty;
  auto src = Filled(160, 1, 77);
  empty.AddAudioFrame(*src, 3);  // the shift applies only to sums
  EXPECT_EQ(160, empty.samples_per_channel_);
  EXPECT_EQ(77, empty.data_[159]);

  auto stereo = Filled(160, 2, 5);
  auto mono = Filled(160, 1, 5);
  mono->AddAudioFrame(*stereo, 0);
  EXPECT_EQ(5, mono->data_[0]);
  auto shorter = Filled(80, 1, 5);
  mono->AddAudioFrame(*shorter, 0);
  EXPECT_EQ(5, mono->data_[0]);
  EXPECT_EQ(160, mono->samples_per_channel_);
}

}  // namespace
}  // namespace webrtc
