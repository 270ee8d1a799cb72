// The voice engine's core pieces on real threads: the transmit mixer's block
// path and feedback rules, voice channels and their manager, the output mixer
// with the conference mixer and the keypad tone generator.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "apm/audio_processing.h"
#include "base/thread.h"
#include "codec_db/acm_codec_database.h"
#include "codecs/g711.h"
#include "voe/channel_manager.h"
#include "voe/output_mixer.h"
#include "voe/statistics.h"
#include "voe/transmit_mixer.h"
#include "voe/voice_engine_observer.h"

namespace webrtc {
namespace voe {
namespace {

using Bytes = std::vector<uint8_t>;

// Declared ahead of the mixer in each test that uses it, so it is destroyed after the mixer: the
// two threads still run while the mixer is torn down and stop only afterwards.
struct Threads {
  Threads() {
    worker.Start();
    media.Start();
  }
  ~Threads() {
    worker.Stop();
    media.Stop();
  }
  talk_base::Thread worker, media;
};

// What a channel sends, queued for the test to deliver.
class Sink : public VoiceChannelObserver {
 public:
  void OnApplicationDataReceived(uint8_t, uint32_t, const uint8_t*, uint32_t) override {}
  void CallbackOnTransportQualityChanged(uint8_t) override {}
  int SendAudioPacket(const void* d, int n) override { return Put(rtp, d, n); }
  int SendAudioRTCPPacket(const void* d, int n) override { return Put(rtcp, d, n); }
  // `from` must be this object's own `rtp` or `rtcp`, because the lock taken is this object's. The
  // swap leaves the queue empty, so a packet is handed out once and a second call returns only
  // what came in between.
  std::vector<Bytes> Take(std::vector<Bytes>& from) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Bytes> out;
    out.swap(from);
    return out;
  }
  std::mutex mutex;
  std::vector<Bytes> rtp, rtcp;

 private:
  // Copies the bytes, so a queued packet does not depend on the sender's buffer after the return.
  // Returning n reports the whole packet as sent.
  int Put(std::vector<Bytes>& to, const void* d, int n) {
    std::lock_guard<std::mutex> lock(mutex);
    auto p = static_cast<const uint8_t*>(d);
    to.emplace_back(p, p + n);
    return n;
  }
};

// Remembers the latest call only: `samples` is overwritten each time while `calls` adds up. There
// is no lock, so the tests read it on the thread that makes the audio call, after that call has
// returned. The initial channel of -2 differs from the -1 expected for a mixed tap, so a check for
// -1 proves that the tap was called.
class Tap : public VoEMediaProcess {
 public:
  void ExternalMediaProcessing(int channel, ProcessingTypes type, int16_t* audio, uint32_t length, uint32_t rate,
                               bool stereo) override {
    calls++;
    last_channel = channel;
    last_type = type;
    last_length = length;
    last_rate = rate;
    last_stereo = stereo;
    // `length` counts samples per channel and stereo is interleaved, so a stereo block of 160
    // holds 320 values.
    samples.assign(audio, audio + length * (stereo ? 2 : 1));
  }
  int calls = 0, last_channel = -2, last_type = -1;
  uint32_t last_length = 0, last_rate = 0;
  bool last_stereo = false;
  std::vector<int16_t> samples;
};

VoiceCodec Codec(const char* name, int rate) {
  const VoiceCodec* c = ACMCodecDB::GetCodecById(ACMCodecDB::CodecId(name, rate, 1));
  EXPECT_TRUE(c);
  return *c;
}

// One 10 ms block of a sine, the same on each channel. The phase runs from sample index * 480, so
// blocks with consecutive indexes join without a jump: 440 Hz makes 4.4 cycles per block and would
// click if each block began at phase zero. The amplitude must stay within 32767.
std::vector<int16_t> Block48k(int channels, double hz, double amplitude, int index) {
  std::vector<int16_t> v(480 * channels);
  for (int i = 0; i < 480; ++i) {
    const auto s = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * (index * 480 + i) / 48000));
    for (int c = 0; c < channels; ++c) v[i * channels + c] = s;
  }
  return v;
}

// ---- transmit mixer ----

TEST(TransmitMixer, NoSendCodecDropsTheBlockAfterTheRawTap) {
  Threads t;
  auto tx = TransmitMixer::CreateTransmitMixer(t.worker, t.media);
  Tap raw, processed;
  tx->RegisterExternalMediaProcessing(kRecordingAllChannelsMixed, raw);
  tx->RegisterExternalMediaProcessing(kRecordingPerChannel, processed);
  auto block = Block48k(2, 440, 8000, 0);
  // The call as a whole fails, yet the raw tap below has counted one block: it is served before
  // the missing codec ends the work. The processed tap, the level clock and the timestamp come
  // later in the path and stay at zero.
  EXPECT_EQ(-1, tx->EncodeAndSend(block.data(), 480, 2, 48000, 0, 0, 100));
  EXPECT_EQ(1, raw.calls);
  EXPECT_EQ(kRecordingAllChannelsMixed, raw.last_type);
  EXPECT_EQ(-1, raw.last_channel);
  EXPECT_TRUE(raw.last_stereo);
  EXPECT_EQ(0, processed.calls);
  EXPECT_EQ(0, tx->SendingAudioLevel_ProcessedMS());
  EXPECT_EQ(0u, tx->TimestampCounter());
}

TEST(TransmitMixer, BlockFollowsTheCaptureChannelsAtTheCodecRate) {
  Threads t;
  auto tx = TransmitMixer::CreateTransmitMixer(t.worker, t.media);
  ASSERT_EQ(0, tx->SetSendCodec(Codec("opus", 16000), false));
  Tap processed;
  tx->RegisterExternalMediaProcessing(kRecordingPerChannel, processed);
  // Other tap types are accepted and never called.
  Tap other;
  EXPECT_EQ(0, tx->RegisterExternalMediaProcessing(kPlaybackPerChannel, other));
  auto block = Block48k(2, 440, 8000, 0);
  ASSERT_EQ(0, tx->EncodeAndSend(block.data(), 480, 2, 48000, 0, 0, 100));
  // 480 samples at 48 kHz become 160 at the codec's 16 kHz. The block stays stereo like the
  // capture although the codec was looked up with one channel.
  EXPECT_EQ(160u, processed.last_length);
  EXPECT_EQ(16000u, processed.last_rate);
  EXPECT_TRUE(processed.last_stereo);
  EXPECT_EQ(0, other.calls);
  // Not sending: every processed block still moves the timestamp.
  ASSERT_EQ(0, tx->EncodeAndSend(block.data(), 480, 2, 48000, 0, 0, 100));
  // Two accepted blocks of 160 samples each make 320.
  EXPECT_EQ(320u, tx->TimestampCounter());
  // A block that is not 10 ms of its rate is dropped.
  EXPECT_EQ(-1, tx->EncodeAndSend(block.data(), 400, 2, 48000, 0, 0, 100));
  // 44150 / 100 is 441 in integer division, so the length seems to fit, but 10 ms at that rate is
  // 441.5 samples. A check that compared only the truncated quotient would let this block through.
  EXPECT_EQ(-1, tx->EncodeAndSend(block.data(), 441, 2, 44150, 0, 0, 100));
  EXPECT_EQ(320u, tx->TimestampCounter());
}

TEST(TransmitMixer, MuteSilencesWhatIsSentNotWhatTheMicrophoneTapHears) {
  Threads t;
  auto tx = TransmitMixer::CreateTransmitMixer(t.worker, t.media);
  ASSERT_EQ(0, tx->SetSendCodec(Codec("PCMU", 8000), false));
  Tap raw, processed;
  tx->RegisterExternalMediaProcessing(kRecordingAllChannelsMixed, raw);
  tx->RegisterExternalMediaProcessing(kRecordingPerChannel, processed);
  tx->SetInputMute(true);
  EXPECT_TRUE(tx->GetInputMute());
  for (int i = 0; i < 22; ++i) {
    auto block = Block48k(1, 440, 20000, i);
    ASSERT_EQ(0, tx->EncodeAndSend(block.data(), 480, 1, 48000, 0, 0, 100));
    // The raw tap must hear the exact input, at 48 kHz and full amplitude, in every muted round.
    EXPECT_EQ(block, raw.samples);
  }
  // The tap keeps only its latest block, so this looks at the last of the 22 muted ones.
  for (int16_t s : processed.samples) ASSERT_EQ(0, s);
  EXPECT_EQ(0, tx->SendingAudioLevel_GetLevel());
  EXPECT_EQ(0, tx->SendingAudioLevel_GetPeak());
  tx->SetInputMute(false);
  for (int i = 0; i < 22; ++i) {
    auto block = Block48k(1, 440, 20000, i);
    tx->EncodeAndSend(block.data(), 480, 1, 48000, 0, 0, 100);
  }
  // The unmuted run is as long as the muted one, 22 blocks or 220 ms, so only the mute explains
  // the difference in level.
  EXPECT_GT(tx->SendingAudioLevel_GetLevel(), 5);
}

TEST(TransmitMixer, RedundancyFollowsReportedLoss) {
  Threads t;
  auto tx = TransmitMixer::CreateTransmitMixer(t.worker, t.media);
  ASSERT_EQ(0, tx->SetSendCodec(Codec("PCMU", 8000), false));
  struct {
    uint32_t lost;
    bool red;
  } cases[] = {{0, false}, {25, false}, {26, true}, {255, true}, {25, false}};
  // The time moves on by 6000 before each report, so the first arrives at 7000 and the fifth at
  // 31000. The cases share one mixer and run in order: the last returns to 25 after 255 to show
  // that redundancy is switched off again, not just on.
  uint32_t now = 1000;
  for (auto& c : cases) {
    tx->OnStatisticsUpdate(c.lost, 20, 0, now += 6000);
    EXPECT_EQ(c.red, tx->Encoder().REDEnabled()) << c.lost;
  }
  // Every peer's flag bit 1: the loss goes to bit-rate control instead.
  tx->OnStatisticsUpdate(200, 20, 2, now += 6000);
  // A loss of 200 is well above the 26 that switched redundancy on, and the last case left it off,
  // so it is the third argument that keeps it off here.
  EXPECT_FALSE(tx->Encoder().REDEnabled());
}

TEST(TransmitMixer, DigitalGainStageOnlyForOneChannelAndObserverOnce) {
  Threads t;
  auto tx = TransmitMixer::CreateTransmitMixer(t.worker, t.media);
  auto apm = AudioProcessing::CreateAudioProcessing(0);
  tx->SetAudioProcessingModule(apm.get());
  tx->UpdateConferenceChannesNumber(1);
  EXPECT_TRUE(apm->gain_control()->is_digital_agc_enabled());
  tx->UpdateConferenceChannesNumber(2);
  EXPECT_FALSE(apm->gain_control()->is_digital_agc_enabled());
  // No channel counts like one: the digital stage comes back on, so only two or more turn it off.
  tx->UpdateConferenceChannesNumber(0);
  EXPECT_TRUE(apm->gain_control()->is_digital_agc_enabled());

  struct Observer : VoiceEngineObserver {
    void VEOnAudioDeviceVolumeChanged(Device, float) override {}
    void VEOnAudioDeviceMuteChanged(Device, bool) override {}
    void VEOnAudioDeviceStatusChanged(AudioDeviceState) override {}
    void VEOnAudioRouteChanged(AudioRoute) override {}
    void VEOnAudioDeviceError(const std::string&) override {}
  } observer;
  EXPECT_EQ(0, tx->RegisterVoiceEngineObserver(observer));
  // There is one observer slot. A second registration is refused even for the same observer, until
  // the slot is cleared.
  EXPECT_EQ(-1, tx->RegisterVoiceEngineObserver(observer));
  EXPECT_EQ(0, tx->DeRegisterVoiceEngineObserver());
  EXPECT_EQ(0, tx->RegisterVoiceEngineObserver(observer));
  // `apm` is declared after `tx` and so is destroyed first. The mixer has to let go of the pointer
  // before that.
  tx->SetAudioProcessingModule(nullptr);
}

// ---- channels ----

// A channel of a receiving stack, fed by hand-made packets.
struct ChannelFixture {
  // The session is created under id 0 and the channel takes the manager's first free id, which is
  // 0 in a fresh manager. The two must agree, since the rest of the fixture addresses both as 0.
  ChannelFixture() : tx(TransmitMixer::CreateTransmitMixer(t.worker, t.media)) {
    rtp = tx->CreateAudioRtpRtcpChannel(0);
    id = manager.CreateAudioChannel(manager.GetFreeChannelId(), stats, mixer, nullptr, *rtp, sink);
  }
  // The channel was given the session by reference, so the channel goes first and its session
  // second.
  ~ChannelFixture() {
    manager.DestroyAudioChannel(0);
    tx->DestroyAudioRtpRtcpChannel(0);
  }
  // The ScopedChannel ends with this statement, so the returned reference is good only while
  // channel 0 is not destroyed.
  Channel& channel() { return *ScopedChannel(manager, 0).ChannelPtr(); }
  // A PCMU packet of a 1 kHz tone.
  static Bytes Rtp(uint16_t seq, uint32_t ssrc, int amplitude = 8000) {
    // A 12-byte RTP header and 160 mu-law bytes, which is 20 ms at 8 kHz.
    Bytes p(12 + 160);
    // Version 2, with no padding, extension or contributing sources. The next byte is payload type
    // 0, PCMU, with the marker clear.
    p[0] = 0x80;
    p[1] = 0;
    p[2] = seq >> 8;
    p[3] = seq & 0xFF;
    // The timestamp follows from the sequence number, so consecutive packets are contiguous:
    // packet 3 starts at sample 480. The tone's phase uses the same count and runs on from packet
    // to packet.
    const uint32_t ts = seq * 160u;
    // Network byte order: the shifts are 24, 16, 8 and 0, so the highest byte comes first.
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 160; ++i) {
      p[12 + i] = g711_linear_to_ulaw(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 1000 * (ts + i) / 8000.0)));
    }
    return p;
  }
  static Bytes SenderReport(uint32_t ssrc, uint32_t ntp_seconds, uint32_t ntp_fraction) {
    // An RTCP sender report without report blocks: 8 bytes of header and SSRC, then 20 of sender
    // information. The RTP timestamp and the packet and octet counts in the last 12 bytes stay
    // zero.
    Bytes p(28, 0);
    p[0] = 0x80;
    p[1] = 200;
    // RTCP gives the length in 32-bit words less one: 28 / 4 - 1 = 6.
    p[3] = 6;
    auto put = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(4, ssrc);
    put(8, ntp_seconds);
    put(12, ntp_fraction);
    return p;
  }
  int Deliver(const Bytes& p, uint32_t now) {
    return channel().IncomingPacket(p.data(), static_cast<int>(p.size()), now);
  }

  // `t` is declared before `tx`, so its threads outlive the mixer. The channel is already
  // destroyed in the destructor's body, so the order in which the sink, manager, output mixer and
  // statistics go does not matter to it.
  Threads t;
  std::unique_ptr<TransmitMixer> tx;
  Statistics stats;
  OutputMixer mixer;
  ChannelManager manager;
  Sink sink;
  RtpRtcpImpl* rtp = nullptr;
  int id = -1;
};

TEST(ChannelManager, ThirtyTwoIdsAndScopedChannels) {
  ChannelManager manager;
  EXPECT_EQ(32, manager.MaxNumOfChannels());
  for (int i = 0; i < 32; ++i) ASSERT_EQ(i, manager.GetFreeChannelId());
  EXPECT_EQ(-1, manager.GetFreeChannelId());
  // Ids outside 0 to 31 are ignored; the next request still finds the pool empty.
  manager.ReturnChannelId(40);
  manager.ReturnChannelId(-1);
  EXPECT_EQ(-1, manager.GetFreeChannelId());
  manager.ReturnChannelId(5);
  manager.ReturnChannelId(3);
  // The lowest free id comes first, whatever the order of return: 5 went back before 3.
  EXPECT_EQ(3, manager.GetFreeChannelId());
  EXPECT_EQ(5, manager.GetFreeChannelId());
  // Id 7 is taken, but no channel was created under it. Reserving an id and creating its channel
  // are separate steps.
  EXPECT_EQ(nullptr, ScopedChannel(manager, 7).ChannelPtr());
  manager.DestroyAudioChannel(7);  // unknown: ignored
}

TEST(Channel, JoinsAndLeavesTheMixerAndForwardsItsPackets) {
  ChannelFixture f;
  ASSERT_EQ(0, f.id);
  EXPECT_EQ(1, f.manager.NumOfChannels());
  EXPECT_EQ(0, f.manager.NumOfSendingChannels());
  EXPECT_EQ(0, f.channel().StartSend());
  // Starting twice succeeds and the channel still counts once as sending.
  EXPECT_EQ(0, f.channel().StartSend());
  EXPECT_EQ(1, f.manager.NumOfSendingChannels());
  EXPECT_TRUE(f.rtp->GetSendingStatus());
  // The transmit mixer's packets leave through this channel's session.
  ASSERT_EQ(0, f.tx->SetSendCodec(Codec("PCMU", 8000), false));
  f.tx->StartSend();
  for (int i = 0; i < 4; ++i) {
    auto block = Block48k(1, 440, 8000, i);
    f.tx->EncodeAndSend(block.data(), 480, 1, 48000, 0, 0, 100);
  }
  f.tx->RtpManager().Flush();
  // Four 10 ms blocks leave as two packets, 20 ms of PCMU in each. The count is taken after the
  // flush, so it does not depend on when packets are handed over.
  EXPECT_EQ(2u, f.sink.Take(f.sink.rtp).size());
  EXPECT_EQ(0, f.channel().StopSend());
  EXPECT_FALSE(f.rtp->GetSendingStatus());
  // Leaving the mixer: the mix no longer asks the channel.
  struct Count : MixerParticipant {
    // Delivers no audio, yet the mixer still counts it as a participant: the test expects 2 with
    // the channel and 1 without.
    int32_t GetAudioFrame(int, AudioFrame&, uint32_t) override { return -1; }
    void ConfigureForConference(int n) override { participants = n; }
    int participants = 0;
  } other;
  f.mixer.SetMixabilityStatus(other, true);
  f.mixer.DoOperationsOnCombinedSignal(0);
  EXPECT_EQ(2, other.participants);
  // The fixture's destructor destroys channel 0 once more, which is harmless because the manager
  // ignores an id without a channel.
  f.manager.DestroyAudioChannel(0);
  f.mixer.DoOperationsOnCombinedSignal(10);
  EXPECT_EQ(1, other.participants);
  // `other` is destroyed before the fixture and its mixer, so it must leave the mix first.
  f.mixer.SetMixabilityStatus(other, false);
}

TEST(Channel, SenderReportTimeUntilANewPeerStream) {
  ChannelFixture f;
  NTPTimers ntp;
  int delay = 0;
  EXPECT_EQ(0, f.Deliver(ChannelFixture::Rtp(1, 0x1111), 1000));
  f.channel().GetAudioNtpAndDelay(ntp, delay);
  // Zero seconds means that no sender report has been received for the current stream.
  EXPECT_EQ(0u, ntp.remoteSeconds);
  EXPECT_EQ(100, delay);
  // RTCP only: nothing reaches the decoder, the time is kept.
  EXPECT_EQ(0, f.Deliver(ChannelFixture::SenderReport(0x1111, 3900000000u, 0x80000000u), 1010));
  f.channel().GetAudioNtpAndDelay(ntp, delay);
  EXPECT_EQ(3900000000u, ntp.remoteSeconds);
  EXPECT_EQ(0x80000000u, ntp.remoteFraction);
  EXPECT_EQ(0, f.Deliver(ChannelFixture::Rtp(2, 0x1111), 1020));
  f.channel().GetAudioNtpAndDelay(ntp, delay);
  EXPECT_EQ(3900000000u, ntp.remoteSeconds);
  // The sequence number simply continues; the new SSRC is what marks another stream and clears the
  // kept time.
  EXPECT_EQ(0, f.Deliver(ChannelFixture::Rtp(3, 0x2222), 1030));
  f.channel().GetAudioNtpAndDelay(ntp, delay);
  EXPECT_EQ(0u, ntp.remoteSeconds);
  // Garbage and impossible lengths are refused without harm.
  const Bytes junk = {1, 2, 3};
  EXPECT_EQ(-1, f.Deliver(junk, 1040));
  // A negative length has to be caught before it is used as a size, and below a null pointer is
  // refused despite a plausible length.
  EXPECT_EQ(-1, f.channel().IncomingPacket(junk.data(), -5, 1040));
  EXPECT_EQ(-1, f.channel().IncomingPacket(nullptr, 10, 1040));
}

TEST(Channel, ReceivedToneIsScaledMutedAndTapped) {
  ChannelFixture f;
  struct Vad : VoERxVadCallback {
    void OnRxVad(int channel, int decision) override { calls.push_back(decision); }
    std::vector<int> calls;
  } vad;
  ASSERT_EQ(0, f.channel().RegisterRxVadObserver(vad));
  Tap tap;
  ASSERT_EQ(0, f.channel().RegisterExternalMediaProcessing(kPlaybackPerChannel, tap));
  uint32_t now = 1000;
  uint16_t seq = 0;
  AudioFrame frame;
  // Feeds one 20 ms packet, takes two 10 ms frames and moves the clock 20 ms on. The result is the
  // peak of the second frame as the tap heard it, which at 1 kHz spans ten full cycles and so
  // contains the crest.
  auto pull = [&](float scale) {
    f.channel().SetChannelOutputVolumeScaling(scale);
    // Keep the jitter buffer fed: one 20 ms packet per two pulls.
    for (int i = 0; i < 2; ++i) {
      if (i == 0) f.Deliver(ChannelFixture::Rtp(seq++, 0x3333), now);
      EXPECT_EQ(0, f.channel().GetAudioFrame(32000, frame, now));
      now += 10;
    }
    double peak = 0;
    for (int16_t s : tap.samples) peak = std::max(peak, std::fabs(double(s)));
    return peak;
  };
  // 600 ms of playing first, so that the start of playout does not enter the measured peaks.
  for (int i = 0; i < 30; ++i) pull(1.0f);
  EXPECT_EQ(0, frame.id_);
  EXPECT_EQ(32000u, tap.last_rate);
  EXPECT_EQ(kPlaybackPerChannel, tap.last_type);
  EXPECT_EQ(0, tap.last_channel);
  const double unity = pull(1.0f);
  // Without this floor the ratio checks below could pass on near silence.
  ASSERT_GT(unity, 4000);
  EXPECT_NEAR(unity, pull(1.005f), 200);
  // Twice a peak of about 8000 is 16000, well inside 16 bits, so clipping does not disturb the
  // ratio.
  EXPECT_NEAR(2 * unity, pull(2.0f), 400);
  f.channel().MuteIncomingAudio(true);
  // The tap hears exact silence, so it sits after the scaling and the mute.
  EXPECT_EQ(0, pull(1.0f));
  f.channel().MuteIncomingAudio(false);
  EXPECT_GT(pull(1.0f), 4000);
  // Decoded frames are voice: the observer heard 1 once.
  EXPECT_EQ(std::vector<int>{1}, vad.calls);
  EXPECT_GT(f.channel().GetSpeechOutputLevel(), 0);
}

TEST(Channel, SettingsAndTheirErrorCodes) {
  ChannelFixture f;
  Channel& ch = f.channel();
  struct Vad : VoERxVadCallback {
    void OnRxVad(int, int) override {}
  } vad;
  Tap tap;
  struct Case {
    const char* what;
    int result;
    int error;  // last error after the call, 0: unchanged
  };
  f.stats.SetLastError(0);
  // A braced list is evaluated from left to right, so these calls run in the order written and
  // build on each other, as "vad twice" does on "vad once". All have run before the first result
  // is checked.
  std::vector<Case> cases = {
      {"ns mode 7", ch.SetRxNsStatus(true, static_cast<NsModes>(7)), VE_INVALID_ARGUMENT},
      {"agc analog", ch.SetRxAgcStatus(true, kAgcAdaptiveAnalog), VE_INVALID_ARGUMENT},
      {"vad once", ch.RegisterRxVadObserver(vad), 0},
      {"vad twice", ch.RegisterRxVadObserver(vad), VE_INVALID_OPERATION},
      {"vad off", ch.DeRegisterRxVadObserver(), VE_INVALID_OPERATION},
      {"vad off again (warning)", ch.DeRegisterRxVadObserver(), VE_INVALID_OPERATION},
      {"tap", ch.RegisterExternalMediaProcessing(kPlaybackPerChannel, tap), 0},
      {"tap twice", ch.RegisterExternalMediaProcessing(kPlaybackPerChannel, tap), VE_INVALID_OPERATION},
      {"tap of another type", ch.RegisterExternalMediaProcessing(kRecordingPerChannel, tap), 0},
  };
  // Matched to the cases by index, so a new case needs an entry at the same place here.
  const int expected_results[] = {-1, -1, 0, -1, 0, 0, 0, -1, 0};
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(expected_results[i], cases[i].result) << cases[i].what;
  // The code is left by the latest failing call; the successful tap registration after it did not
  // clear it.
  EXPECT_EQ(VE_INVALID_OPERATION, f.stats.LastError());

  // The rows share one channel and their order matters: kNsUnchanged reads back the level of the
  // row before it.
  struct {
    NsModes set;
    NsModes read;
  } ns[] = {{kNsDefault, kNsModerateSuppression},  {kNsConference, kNsHighSuppression},
            {kNsLowSuppression, kNsLowSuppression}, {kNsUnchanged, kNsLowSuppression},
            {kNsVeryHighSuppression, kNsVeryHighSuppression}};
  for (auto& c : ns) {
    ASSERT_EQ(0, ch.SetRxNsStatus(true, c.set));
    bool on = false;
    // No row expects kNsUnchanged back, so a getter that wrote nothing would be noticed.
    NsModes mode = kNsUnchanged;
    ASSERT_EQ(0, ch.GetRxNsStatus(on, mode));
    EXPECT_TRUE(on);
    EXPECT_EQ(c.read, mode) << c.set;
  }
  struct {
    AgcModes set;
    AgcModes read;
  } agc[] = {{kAgcDefault, kAgcAdaptiveDigital}, {kAgcFixedDigital, kAgcFixedDigital},
             {kAgcUnchanged, kAgcFixedDigital}, {kAgcAdaptiveDigital, kAgcAdaptiveDigital}};
  for (auto& c : agc) {
    ASSERT_EQ(0, ch.SetRxAgcStatus(false, c.set));
    // Starts as the opposite of what was set, so the getter has to write it.
    bool on = true;
    AgcModes mode = kAgcUnchanged;
    ASSERT_EQ(0, ch.GetRxAgcStatus(on, mode));
    EXPECT_FALSE(on);
    EXPECT_EQ(c.read, mode) << c.set;
  }
  AgcConfig config{6, 12, false};
  ASSERT_EQ(0, ch.SetRxAgcConfig(config));
  AgcConfig back;
  ch.GetRxAgcConfig(back);
  EXPECT_EQ(6, back.targetLeveldBOv);
  EXPECT_EQ(12, back.digitalCompressionGaindB);
  EXPECT_FALSE(back.limiterEnable);
  // The far-end digital gain stage: on for one participant, off for more.
  ch.ConfigureForConference(1);
  EXPECT_TRUE(ch.FarEndProcessing()->gain_control()->is_digital_agc_enabled());
  ch.ConfigureForConference(2);
  EXPECT_FALSE(ch.FarEndProcessing()->gain_control()->is_digital_agc_enabled());
}

// ---- output mixer ----

class ToneSource : public MixerParticipant {
 public:
  ToneSource(double hz, int channels) : hz_(hz), channels_(channels) {}
  // `n_` carries the sample position from call to call and keeps the tone continuous. It counts
  // samples at the requested frequency, so the phase would jump if that changed between calls.
  int32_t GetAudioFrame(int frequency, AudioFrame& frame, uint32_t) override {
    frame.ResetAudioFrame(-1, 0, frequency / 100, frequency, AudioFrame::kNormalSpeech, AudioFrame::kVadActive,
                          channels_);
    for (int i = 0; i < frequency / 100; ++i) {
      const auto s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz_ * (n_ + i) / frequency));
      for (int c = 0; c < channels_; ++c) frame.data_[i * channels_ + c] = s;
    }
    n_ += frequency / 100;
    return 0;
  }
  void ConfigureForConference(int n) override { told = n; }
  int told = 0;

 private:
  double hz_;
  int channels_;
  int n_ = 0;
};

TEST(OutputMixer, EmptyMixIsPlayedAndDeviceFormatsAreServed) {
  OutputMixer mixer;
  AudioFrame frame;
  mixer.DoOperationsOnCombinedSignal(0);
  // With no participants the mixer still works at 32 kHz and produces a block, which the processed
  // time counts as 10 ms.
  EXPECT_EQ(32000, mixer.MixingFrequency());
  EXPECT_EQ(10, mixer.ReceivingAudioLevel_ProcessedMS());
  ASSERT_EQ(0, mixer.GetMixedAudio(48000, 2, frame));
  EXPECT_EQ(480, frame.samples_per_channel_);
  EXPECT_EQ(2, frame.num_channels_);
  EXPECT_EQ(48000, frame.sample_rate_hz_);

  ToneSource tone(1000, 1);
  ASSERT_EQ(0, mixer.SetMixabilityStatus(tone, true));
  EXPECT_EQ(-1, mixer.SetMixabilityStatus(tone, true));
  Tap tap;
  mixer.RegisterExternalMediaProcessing(tap);
  std::vector<int16_t> left;
  for (int i = 0; i < 10; ++i) {
    mixer.DoOperationsOnCombinedSignal(i * 10);
    ASSERT_EQ(0, mixer.GetMixedAudio(48000, 2, frame));
    ASSERT_EQ(480, frame.samples_per_channel_);
    for (int s = 0; s < 480; ++s) {
      // A mono source must reach both sides of a stereo device unchanged.
      ASSERT_EQ(frame.data_[2 * s], frame.data_[2 * s + 1]);
      left.push_back(frame.data_[2 * s]);
    }
  }
  EXPECT_EQ(1, tone.told);
  EXPECT_EQ(-1, tap.last_channel);
  EXPECT_EQ(kPlaybackAllChannelsMixed, tap.last_type);
  // 10 ms at 32 kHz: the tap hears the mix before it is converted to the device's 48 kHz.
  EXPECT_EQ(320u, tap.last_length);
  // Still a 1 kHz tone after 32 -> 48 kHz: count zero crossings over 50 ms.
  int crossings = 0;
  // Only the last five of ten blocks are used, leaving out the start-up. A 1 kHz tone crosses zero
  // twice per cycle, so 50 cycles give 100; the tolerance covers the ends of the window.
  for (size_t i = 2400; i + 1 < 4800; ++i) crossings += (left[i] < 0) != (left[i + 1] < 0);
  EXPECT_NEAR(100, crossings, 2);
  // Mono device.
  ASSERT_EQ(0, mixer.GetMixedAudio(16000, 1, frame));
  EXPECT_EQ(160, frame.samples_per_channel_);
  EXPECT_EQ(1, frame.num_channels_);
  EXPECT_EQ(-1, mixer.GetMixedAudio(44150, 2, frame));
  // The tap and the tone are destroyed before the mixer, so both are taken out of it here.
  mixer.DeRegisterExternalMediaProcessing();
  mixer.SetMixabilityStatus(tone, false);
  EXPECT_EQ(-1, mixer.SetMixabilityStatus(tone, false));
}

TEST(OutputMixer, LocalToneReplacesTheMixLeftOnlyInStereo) {
  OutputMixer mixer;
  // One argument is out of range in each call: events end at 15, 99 ms is too short and an
  // attenuation of 37 is too large.
  EXPECT_EQ(-1, mixer.PlayDtmfTone(16, 200, 0));
  EXPECT_EQ(-1, mixer.PlayDtmfTone(5, 99, 0));
  EXPECT_EQ(-1, mixer.PlayDtmfTone(5, 200, 37));
  ToneSource stereo(300, 2);
  // The source has two channels, which makes the mix stereo; the tone then goes to the left side
  // only.
  mixer.SetAnonymousMixabilityStatus(stereo, true);
  ASSERT_EQ(0, mixer.PlayDtmfTone(5, 200, 0));
  AudioFrame frame;
  int tone_blocks = 0;
  for (int i = 0; i < 30; ++i) {
    mixer.DoOperationsOnCombinedSignal(i * 10);
    ASSERT_EQ(0, mixer.GetMixedAudio(32000, 2, frame));
    int right_peak = 0;
    for (int s = 0; s < frame.samples_per_channel_; ++s) right_peak = std::max(right_peak, std::abs(frame.data_[2 * s + 1]));
    // 200 ms of tone are 20 blocks, 0 to 19. The right side must be fully silent in them, which
    // shows that the tone replaces the mix instead of being added to it.
    if (i < 20) {
      EXPECT_EQ(0, right_peak) << i;
      tone_blocks++;
    } else {
      EXPECT_GT(right_peak, 4000) << i;  // the tone is over: the mix again
    }
  }
  EXPECT_EQ(20, tone_blocks);
  mixer.SetAnonymousMixabilityStatus(stereo, false);
}

TEST(DtmfInband, EveryEventHasItsTwoTones) {
  const char* keys = "0123456789*#ABCD";
  // Both tables are indexed by event number in the order of `keys`: event 5 is 770 and 1336 Hz,
  // event 10 is the star with 941 and 1209 Hz.
  const int low[] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 697, 770, 852, 941};
  const int high[] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
  for (int e = 0; e < 16; ++e) {
    DtmfInband dtmf;
    ASSERT_EQ(0, dtmf.SetSampleRate(16000));
    ASSERT_EQ(0, dtmf.AddTone(static_cast<uint8_t>(e), 100, 6));
    std::vector<int16_t> x;
    int16_t block[480];
    int n = 0;
    while (dtmf.Get10msTone(block, &n) == 0) x.insert(x.end(), block, block + n);
    // 100 ms at 16 kHz. The loop ends when the generator returns non-zero, so this also checks
    // that the tone stops on time.
    ASSERT_EQ(1600u, x.size());
    // Correlates with a cosine and a sine and adds the squares, so the result does not depend on
    // the tone's phase. 100 ms resolves about 10 Hz, while the nearest two tones, 697 and 770 Hz,
    // are 73 Hz apart.
    auto power = [&](double hz) {
      double re = 0, im = 0;
      for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * hz * i / 16000);
        im += x[i] * std::sin(2 * M_PI * hz * i / 16000);
      }
      return re * re + im * im;
    };
    const double lo = power(low[e]), hi = power(high[e]);
    for (double other : {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0}) {
      if (other == low[e] || other == high[e]) continue;
      // Each foreign tone must lie a factor of 50, about 17 dB, below the weaker of the two wanted
      // ones.
      EXPECT_LT(power(other) * 50, std::min(lo, hi)) << keys[e] << " " << other;
    }
  }
}

// Recording and playout threads run while the worker changes settings and
// creates and destroys channels (run under ThreadSanitizer).
TEST(VoiceStack, AudioThreadsAgainstWorkerChanges) {
  Threads t;
  auto tx = TransmitMixer::CreateTransmitMixer(t.worker, t.media);
  auto apm = AudioProcessing::CreateAudioProcessing(0);
  tx->SetAudioProcessingModule(apm.get());
  OutputMixer mixer;
  mixer.SetAudioProcessingModule(apm.get());
  Statistics stats;
  ChannelManager manager;
  Sink sink;
  ASSERT_EQ(0, tx->SetSendCodec(Codec("PCMU", 8000), false));
  tx->StartSend();
  std::atomic<bool> stop{false};
  std::thread recording([&] {
    for (int i = 0; !stop; ++i) {
      auto block = Block48k(2, 440, 8000, i);
      tx->EncodeAndSend(block.data(), 480, 2, 48000, 20, 0, 100);
    }
  });
  std::thread playout([&] {
    AudioFrame frame;
    for (uint32_t now = 0; !stop; now += 10) {
      mixer.DoOperationsOnCombinedSignal(now);
      mixer.GetMixedAudio(48000, 2, frame);
    }
  });
  for (int round = 0; round < 20; ++round) {
    const int id = manager.GetFreeChannelId();
    RtpRtcpImpl* rtp = tx->CreateAudioRtpRtcpChannel(id);
    ASSERT_EQ(id, manager.CreateAudioChannel(id, stats, mixer, nullptr, *rtp, sink));
    {
      // The braces end this hold on the channel before it is destroyed further down in the round.
      ScopedChannel sc(manager, id);
      sc.ChannelPtr()->StartSend();
    }
    tx->UpdateConferenceChannesNumber(static_cast<unsigned>(manager.NumOfChannels()));
    tx->SetInputMute(round % 2 == 0);
    // Odd rounds use PCMU at 8 kHz and even ones opus at 16 kHz, so the codec rate changes under
    // the recording thread every round.
    tx->SetSendCodec(Codec(round % 2 ? "PCMU" : "opus", round % 2 ? 8000 : 16000), false);
    mixer.PlayDtmfTone(static_cast<uint8_t>(round % 16), 100, 10);
    tx->SendingAudioLevel_GetLevel();
    mixer.ReceivingAudioLevel_GetRMS();
    std::this_thread::yield();
    // Undone in reverse: the channel, then the session it refers to, then the id, so that the id
    // cannot be given out again while either still exists.
    manager.DestroyAudioChannel(id);
    tx->DestroyAudioRtpRtcpChannel(id);
    manager.ReturnChannelId(id);
  }
  // Both threads use the locals by reference, so they are joined before the processing module is
  // detached and anything goes out of scope.
  stop = true;
  recording.join();
  playout.join();
  tx->SetAudioProcessingModule(nullptr);
}

}  // namespace
}  // namespace voe
}  // namespace webrtc
