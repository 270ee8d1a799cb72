/*
 * Tests the sending side of AudioCodingModule: choosing a codec, feeding 10 ms frames and reading
 * the packet that comes out. A codec must be set with SetSendCodec first; Add10MsData then returns
 * 0 while a packet fills, a positive byte count when one is ready and -1 on refusal. The tests
 * check the packet's timestamps, payload type and redundant data, and how reported loss moves the
 * target rate. Row supplies codec descriptions and Frame the sound.
 */
#include "coding/audio_coding_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codec_db/acm_codec_database.h"

namespace webrtc {
namespace {

VoiceCodec Row(int index) { return *ACMCodecDB::GetCodecById(index); }

// A 440 Hz tone block; the frame is reused between calls.
const AudioFrame& Frame(int hz, int channels, int start) {
  // Each call overwrites the frame returned by the one before, so it must be used up first.
  // Passing the running sample position as start keeps the tone's phase continuous across blocks.
  static AudioFrame f;
  f.ResetAudioFrame(0, 0, hz / 100, hz, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, channels);
  for (int i = 0; i < hz / 100; ++i)
    for (int c = 0; c < channels; ++c)
      f.data_[i * channels + c] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * (start + i) / hz));
  return f;
}

TEST(AudioCodingModule, WrapperFactoryByName) {
  struct Case {
    const char* name;
    int hz, channels, index;
  };
  // An index of -1 means that no wrapper is created. Name, rate and channels count together: at
  // 32000 Hz opus-uwb gives row 16 but opus gives nothing.
  for (const Case& c : {Case{"pcmu", 8000, 2, 9}, Case{"G722", 16000, 1, 12}, Case{"opus", 32000, 1, -1},
                        Case{"opus-uwb", 32000, 1, 16}, Case{"speex", 32000, 1, -1}, Case{"L16", 32000, 2, 6},
                        Case{"L16", 48000, 1, -1}, Case{"ISAC", 16000, 1, -1}, Case{"G7221", 16000, 1, -1},
                        Case{"CN", 16000, 1, 20}, Case{"red", 8000, 1, 23}}) {
    VoiceCodec v{};
    // The zeroed struct and a copy limited to one less than the field keep the name terminated.
    std::strncpy(v.plname, c.name, sizeof(v.plname) - 1);
    v.plfreq = c.hz;
    v.channels = c.channels;
    auto w = CreateCodecInstance(v, 7);
    EXPECT_EQ(w ? w->CodecIndex() : -1, c.index) << c.name << " " << c.hz;
  }
}

TEST(AudioCodingModule, SendCodecRules) {
  auto acm = AudioCodingModule::CreateAudioCodingModule();
  EXPECT_EQ(acm->GetSendFrequency(), -1);
  // A refused codec leaves the module without one, as the frequency of -1 after the loop shows.
  for (int refused : {19, 22, 23, 0, 11}) EXPECT_EQ(acm->SetSendCodec(Row(refused)), -1) << refused;
  EXPECT_EQ(acm->GetSendFrequency(), -1);
  ASSERT_EQ(acm->SetSendCodec(Row(12)), 0);
  EXPECT_EQ(acm->GetSendFrequency(), 16000);
  VoiceCodec again = Row(12);
  // Setting the same codec again with another payload type must take effect on the packets that
  // follow.
  again.pltype = 100;
  ASSERT_EQ(acm->SetSendCodec(again), 0);
  EncodedAudioFrame out;
  int got = 0;
  for (int b = 0; b < 4 && got == 0; ++b) got = acm->Add10MsData(Frame(16000, 1, b * 160), b * 160, out);
  EXPECT_EQ(got, 160);
  EXPECT_EQ(out.payloadType, 100);
  EXPECT_EQ(acm->InitializeSender(), 0);
  // InitializeSender forgets the codec, so the next frame is refused until one is set again.
  EXPECT_EQ(acm->GetSendFrequency(), -1);
  EXPECT_EQ(acm->Add10MsData(Frame(16000, 1, 0), 0, out), -1);
}

// 48 kHz stereo capture into mono PCMU: resampled, mixed down, and the codec
// clock advancing by the scaled capture clock.
TEST(AudioCodingModule, ResamplesAndScalesTimestamps) {
  auto acm = AudioCodingModule::CreateAudioCodingModule();
  ASSERT_EQ(acm->SetSendCodec(Row(7)), 0);
  EncodedAudioFrame out;
  EXPECT_EQ(acm->Add10MsData(Frame(44100, 1, 0), 0, out), -1);  // not a capture rate
  std::vector<uint32_t> stamps;
  for (int b = 0; b < 10; ++b) {
    const int r = acm->Add10MsData(Frame(48000, 2, b * 480), 90000 + b * 480, out);
    ASSERT_GE(r, 0);
    if (r > 0) {
      EXPECT_EQ(r, 160);
      EXPECT_EQ(out.frameType, 1);
      EXPECT_EQ(out.fragmentation, nullptr);
      stamps.push_back(out.timeStamp);
    }
  }
  // Ten blocks of 10 ms make five 20 ms packets. Each block moves the capture clock by 480 at 48
  // kHz, which is 80 at 8 kHz, so the stamps lie 160 apart.
  ASSERT_EQ(stamps.size(), 5u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 160u);
}

TEST(AudioCodingModule, RedCarriesThePreviousEncoding) {
  auto acm = AudioCodingModule::CreateAudioCodingModule();
  ASSERT_EQ(acm->SetSendCodec(Row(8)), 0);  // PCMA, 20 ms
  acm->SetFECStatus(true, 0);
  EncodedAudioFrame out;
  std::vector<std::vector<uint8_t>> sent;
  int packets = 0;
  for (int b = 0; b < 8; ++b) {
    const int r = acm->Add10MsData(Frame(8000, 1, b * 80), b * 80, out);
    if (r == 0) continue;
    if (packets++ == 0) {  // just after the reset: stored only
      EXPECT_EQ(r, 160);
      // The return value reports 160 encoded bytes, but a payload size of 0 says there is nothing
      // to send yet. The bytes are kept for comparison with the next packet's redundant part.
      EXPECT_EQ(out.payloadSize, 0);
      sent.emplace_back(out.payloadData, out.payloadData + 160);
      continue;
    }
    ASSERT_NE(out.fragmentation, nullptr);
    const RTPFragmentationHeader& f = *out.fragmentation;
    EXPECT_EQ(out.payloadType, 127);
    EXPECT_TRUE(f.FitsIn(out.payloadSize));
    EXPECT_EQ(f.fragmentationLength[0], 160u);
    EXPECT_EQ(f.fragmentationPlType[0], 8);
    EXPECT_EQ(f.fragmentationLength[1], 160u);
    EXPECT_EQ(f.fragmentationPlType[1], 8);
    // The redundant part is one packet older: 20 ms at 8 kHz is 160 ticks.
    EXPECT_EQ(f.fragmentationTimeDiff[1], 160);
    EXPECT_EQ(std::vector<uint8_t>(out.payloadData + f.fragmentationOffset[1],
                                   out.payloadData + f.fragmentationOffset[1] + 160),
              sent.back());
    // The new encoding sits at the front of the payload; it is copied because the next packet must
    // repeat it.
    sent.emplace_back(out.payloadData, out.payloadData + 160);
  }
  // Eight blocks of 80 samples make four packets of 160: one stored and three with redundancy.
  EXPECT_EQ(packets, 4);
}

// A capture gap between the two halves of a packet: the half from before it
// is dropped, so the packet holds only sound from after the gap, stamped so.
TEST(AudioCodingModule, SoundBeforeACaptureGapIsNotSentLate) {
  for (bool gap : {false, true}) {
    auto acm = AudioCodingModule::CreateAudioCodingModule();
    ASSERT_EQ(acm->SetSendCodec(Row(8)), 0);  // PCMA, 20 ms
    EncodedAudioFrame out;
    ASSERT_EQ(acm->Add10MsData(Frame(8000, 1, 0), 0, out), 0);
    if (gap) acm->DropPendingAudio();
    std::vector<uint32_t> stamps;
    for (uint32_t ts = 12000; ts < 12000 + 4 * 80; ts += 80)
      if (acm->Add10MsData(Frame(8000, 1, static_cast<int>(ts)), ts, out) > 0) stamps.push_back(out.timeStamp);
    // With the gap, the blocks pair up as 12000 with 12080 and 12160 with 12240. Without it, the
    // old block at 0 pairs with 12000, the next packet starts at 12080, and 12240 is left waiting.
    EXPECT_EQ(stamps, gap ? std::vector<uint32_t>({12000, 12160}) : std::vector<uint32_t>({0, 12080})) << gap;
  }
  // Nothing pending, or no send codec: nothing happens.
  auto acm = AudioCodingModule::CreateAudioCodingModule();
  acm->DropPendingAudio();
}

TEST(AudioCodingModule, OpusUwbRateFollowsLoss) {
  auto acm = AudioCodingModule::CreateAudioCodingModule();
  ASSERT_EQ(acm->SetSendCodec(Row(16)), 0);
  // Both smoothed values fit a whole-number mean of the old value and the new report: (0 + 6) / 2
  // = 3, then (3 + 0) / 2 = 1.
  acm->SetBiteRateContol(6, 0, 1000);  // smoothed 3
  EXPECT_TRUE(acm->REDEnabled());
  EXPECT_EQ(acm->TargetRate(), 16000);
  acm->SetBiteRateContol(0, 0, 2000);  // smoothed 1: RED off, climbing waits 5 s
  EXPECT_FALSE(acm->REDEnabled());
  uint32_t now = 2000;
  std::vector<int> rates;
  // Thirty loss-free reports one second apart leave time for four climbs with a 5 s wait before
  // each.
  for (int i = 0; i < 30; ++i, now += 1000) {
    acm->SetBiteRateContol(0, 0, now);
    rates.push_back(acm->TargetRate());
  }
  EXPECT_EQ(rates.back(), 32000);
  int changes = 0;
  for (size_t i = 1; i < rates.size(); ++i) {
    if (rates[i] != rates[i - 1]) {
      EXPECT_EQ(rates[i] - rates[i - 1], 4000);
      ++changes;
    }
  }
  // From 16000 to 32000 in steps of 4000 takes four changes, none of them downwards.
  EXPECT_EQ(changes, 4);
  // Minimum-bit-rate mode pins 16000 and ignores loss reports.
  acm->SetMinumunBitrateMode(true, now);
  EXPECT_EQ(acm->TargetRate(), 16000);
  // A loss of 6 was enough to turn RED on earlier, so RED staying off at 50 shows that the report
  // was not acted on.
  acm->SetBiteRateContol(50, 0, now + 10000);
  EXPECT_FALSE(acm->REDEnabled());
}

}  // namespace
}  // namespace webrtc
