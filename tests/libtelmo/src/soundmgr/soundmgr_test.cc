// The sound manager against a recording voice engine: which sound the calls
// hear (priorities, loops, one-shots, end sounds, mutes), what the mix
// holds, when the playout device runs and what the loudspeaker does.
//
// The test thread is the worker: posted messages run when Pump is called,
// and blocks are mixed by calling the playout entry directly. Each sound is
// raw PCM of one constant value at the mixing rate, so a mixed block says
// which sound played.
#include "soundmgr/soundmgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

#include "base/thread.h"
#include "null_voe_wrap.h"
#include "wav_fixtures.h"

namespace voip2 {
namespace {

constexpr unsigned kRate = 8000;
constexpr unsigned kBlock = kRate / 100;

class RecordingVoE : public voip::NullVoEWrap {
 public:
  bool StartPlayoutDevice() override {
    ++starts;
    playing = true;
    return true;
  }
  void StopPlayoutDevice() override {
    ++stops;
    playing = false;
  }
  bool SetLoudspeakerMode(bool on) override {
    loudspeaker = on;
    return true;
  }
  bool GetLoudspeakerMode(bool& on) override {
    on = loudspeaker;
    return true;
  }
  // Like the engine's mixer: the processor is called, set and cleared under
  // one lock.
  bool RegisterExternalMediaProcessing(int channel, voip::ProcessingTypes type,
                                       webrtc::VoEMediaProcess& p) override {
    std::lock_guard<std::mutex> lock(mixerLock);
    processor = channel == -1 && type == 1 ? &p : nullptr;
    return true;
  }
  void DeRegisterExternalMediaProcessing(int, voip::ProcessingTypes) override {
    std::lock_guard<std::mutex> lock(mixerLock);
    processor = nullptr;
  }
  void MixBlock(int16_t* block, uint32_t length, uint32_t rate) {
    std::lock_guard<std::mutex> lock(mixerLock);
    if (processor)
      processor->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, block, length, rate, false);
  }

  std::atomic<int> starts{0}, stops{0};
  std::atomic<bool> playing{false};
  bool loudspeaker = false;
  std::mutex mixerLock;
  webrtc::VoEMediaProcess* processor = nullptr;
};

class Speaker : public SoundMgrObserver {
 public:
  void OnSoundMgr_SpeakerphoneModeChanged(bool on) override { changes.push_back(on); }
  std::vector<bool> changes;
};

// The value each event's sound carries.
int16_t Mark(SoundEvent e) { return static_cast<int16_t>(100 * (e + 1)); }

class SoundMgrTest : public ::testing::Test {
 protected:
  SoundMgrTest() : mgr_(std::make_unique<SoundMgrImpl>(speaker_, voe_, worker_)) {}

  // `ms` of the event's mark at the mixing rate.
  void Register(SoundEvent e, int ms) {
    std::vector<int16_t> pcm(kRate * ms / 1000, Mark(e));
    ASSERT_TRUE(mgr_->RegisterSound(e, reinterpret_cast<const char*>(pcm.data()),
                                    static_cast<unsigned>(pcm.size() * 2), {}, kRate));
  }
  // Runs every message that is due (one per ProcessMessages(0)).
  void Pump() {
    for (int i = 0; i < 64; ++i)
      worker_.ProcessMessages(0);
  }
  // Mixes one block over `base` and returns it.
  std::vector<int16_t> Mix(int16_t base = 0) {
    std::vector<int16_t> block(kBlock, base);
    mgr_->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, block.data(), kBlock, kRate, false);
    Pump();
    return block;
  }
  // Mixes `blocks` blocks and returns the first sample of each.
  std::vector<int> Play(int blocks) {
    std::vector<int> heard;
    for (int i = 0; i < blocks; ++i)
      heard.push_back(Mix()[0]);
    return heard;
  }

  talk_base::AutoThread worker_;
  RecordingVoE voe_;
  Speaker speaker_;
  std::unique_ptr<SoundMgrImpl> mgr_;
};

std::vector<int> Repeat(int value, int n) { return std::vector<int>(n, value); }
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SoundTables, PrioritiesKindsAndEndSounds) {
  const int priorities[] = {5, 4, 3, 2, 0, 1, 1, 1, 5, 5, 5, 5, 5, 6};
  for (int e = 0; e <= 13; ++e)
    EXPECT_EQ(SoundPriority(SoundEvent(e)), e == 0 ? 5 : priorities[e]) << e;
  EXPECT_EQ(SoundPriority(SoundEvent(40)), 5);
  for (int e : {0, 4, 8, 9, 10, 11, 12})
    EXPECT_EQ(SoundKindOf(SoundEvent(e)), SoundKind::OneShot) << e;
  for (int e : {1, 2, 3, 5, 6, 7})
    EXPECT_EQ(SoundKindOf(SoundEvent(e)), SoundKind::Looping) << e;
  EXPECT_EQ(EndSoundFor(SessionEvent_DeclinedByPeer), SoundEvent_EndedByPeer);
  EXPECT_EQ(EndSoundFor(SessionEvent_HandledByAnotherInstance), SoundEvent_AnsweredElsewhere);
  EXPECT_EQ(EndSoundFor(SessionEvent_PeerBusy), SoundEvent_PeerBusy);
  for (int r = 131; r <= 140; ++r)
    EXPECT_EQ(EndSoundFor(SessionEvent(r)), SoundEvent_CallFailed) << r;
  EXPECT_EQ(EndSoundFor(SessionEvent_DeclinedBusyHere), SoundEvent_EndedHere);
  EXPECT_EQ(EndSoundFor(SessionEvent_StoppedHere), SoundEvent_EndedHere);
  for (int r : {0, 21, 127, 143})
    EXPECT_EQ(EndSoundFor(SessionEvent(r)), SoundEvent_None) << r;
}

TEST_F(SoundMgrTest, AnOutgoingCallFromDialingToTheEndSound) {
  ASSERT_EQ(voe_.processor, static_cast<webrtc::VoEMediaProcess*>(mgr_.get()));
  Register(SoundEvent_Dialing, 30);
  Register(SoundEvent_Ringback, 40);
  Register(SoundEvent_Connected, 20);
  Register(SoundEvent_EndedHere, 30);
  // Starting without a sound of its own plays the dialing sound, which
  // loops and goes on unbroken when the invitation is sent.
  mgr_->AddPeer("bob", SoundEvent_CallStarting);
  EXPECT_EQ(mgr_->CurrentTrack(), SoundEvent_Dialing);
  EXPECT_EQ(voe_.starts, 1);
  EXPECT_EQ(Play(2), Repeat(Mark(SoundEvent_Dialing), 2));
  mgr_->SetChannelStatus("bob", SoundEvent_Dialing);
  EXPECT_EQ(Play(4), Repeat(Mark(SoundEvent_Dialing), 4));
  mgr_->SetChannelStatus("bob", SoundEvent_Ringback);
  EXPECT_EQ(Play(8), Repeat(Mark(SoundEvent_Ringback), 8));
  // Accepted: connecting has no sound (silence, no busy loop), then the
  // connected sound once.
  mgr_->SetChannelStatus("bob", SoundEvent_Connecting);
  Pump();
  EXPECT_EQ(mgr_->CurrentTrack(), SoundEvent_Connecting);
  EXPECT_EQ(worker_.size(), 0u);
  EXPECT_EQ(Play(2), Repeat(0, 2));
  mgr_->SetChannelStatus("bob", SoundEvent_Connected);
  EXPECT_EQ(Play(4), Join(Repeat(Mark(SoundEvent_Connected), 2), Repeat(0, 2)));
  EXPECT_TRUE(voe_.playing);
  // Hung up here: the end sound once, then the device stops and the
  // loudspeaker is switched off.
  mgr_->RemovePeer("bob", SessionEvent_StoppedHere);
  EXPECT_EQ(Play(3), Repeat(Mark(SoundEvent_EndedHere), 3));
  EXPECT_FALSE(voe_.playing);
  EXPECT_EQ(voe_.stops, 1);
  EXPECT_EQ(speaker_.changes, std::vector<bool>{false});
  EXPECT_EQ(Play(2), Repeat(0, 2));
  EXPECT_FALSE(mgr_->PlayoutStarted());
}

TEST_F(SoundMgrTest, AnUnansweredRingEndsWithoutAnEndSound) {
  Register(SoundEvent_IncomingRing, 20);
  Register(SoundEvent_EndedHere, 30);
  Register(SoundEvent_EndedByPeer, 30);
  for (SessionEvent reason : {SessionEvent_StoppedHere, SessionEvent_DeclinedByPeer}) {
    mgr_->AddPeer("alice", SoundEvent_IncomingRing);
    EXPECT_EQ(Play(5), Join(Repeat(Mark(SoundEvent_IncomingRing), 2), Join(Repeat(Mark(SoundEvent_IncomingRing), 2),
                                                                           {Mark(SoundEvent_IncomingRing)})));
    mgr_->RemovePeer("alice", reason);
    EXPECT_EQ(Play(3), Repeat(0, 3)) << reason;
    EXPECT_FALSE(voe_.playing) << reason;
  }
  // A busy peer is not a missed ring: its end sound plays.
  Register(SoundEvent_PeerBusy, 20);
  mgr_->AddPeer("carol", SoundEvent_Ringback);
  mgr_->RemovePeer("carol", SessionEvent_PeerBusy);
  EXPECT_EQ(Play(3), Join(Repeat(Mark(SoundEvent_PeerBusy), 2), {0}));
}

TEST_F(SoundMgrTest, TheBestPriorityPlaysAndLoopsResumeInOrder) {
  Register(SoundEvent_IncomingRing, 20);
  Register(SoundEvent_Connecting, 30);
  Register(SoundEvent_EndedByPeer, 20);
  mgr_->AddPeer("alice", SoundEvent_IncomingRing);
  EXPECT_EQ(Play(1), Repeat(Mark(SoundEvent_IncomingRing), 1));
  mgr_->AddPeer("bob", SoundEvent_Connecting);
  EXPECT_EQ(mgr_->CurrentTrack(), SoundEvent_Connecting);
  EXPECT_EQ(Play(1), Repeat(Mark(SoundEvent_Connecting), 1));
  // bob's call ends: its end sound loses to alice's ring; the connecting
  // pass finishes and the ring comes back.
  mgr_->RemovePeer("bob", SessionEvent_DeclinedByPeer);
  EXPECT_EQ(Play(4), Join(Repeat(Mark(SoundEvent_Connecting), 2), Repeat(Mark(SoundEvent_IncomingRing), 2)));
  EXPECT_TRUE(voe_.playing);
}

TEST_F(SoundMgrTest, AMissedRingsSilenceIsForItsOwnEndSoundOnly) {
  Register(SoundEvent_IncomingRing, 20);
  Register(SoundEvent_Connected, 20);
  Register(SoundEvent_EndedByPeer, 20);
  // bob's call is connecting (silent, but it outranks the ring) while carol's
  // offer rings unheard; carol gives up: her end sound loses to bob's call.
  mgr_->AddPeer("bob", SoundEvent_Connecting);
  mgr_->AddPeer("carol", SoundEvent_IncomingRing);
  mgr_->RemovePeer("carol", SessionEvent_DeclinedByPeer);
  Pump();
  // bob's call connects: its sound is heard.
  mgr_->SetChannelStatus("bob", SoundEvent_Connected);
  EXPECT_EQ(Play(3), Join(Repeat(Mark(SoundEvent_Connected), 2), {0}));
}

TEST_F(SoundMgrTest, ASoundReplacedWhilePlayingHandsOverAtOnce) {
  Register(SoundEvent_Connected, 100);
  Register(SoundEvent_Ringback, 100);
  mgr_->AddPeer("bob", SoundEvent_Connected);
  EXPECT_EQ(Play(1), Repeat(Mark(SoundEvent_Connected), 1));
  // The one-shot loses its sound: it ends rather than holding the track.
  EXPECT_FALSE(mgr_->RegisterSound(SoundEvent_Connected, std::string("/nonexistent/x.wav"), {}));
  Pump();
  mgr_->SetChannelStatus("bob", SoundEvent_Ringback);
  EXPECT_EQ(Play(2), Repeat(Mark(SoundEvent_Ringback), 2));
  // A loop whose sound is replaced goes on with the new one.
  std::vector<int16_t> pcm(kRate / 10, 77);
  ASSERT_TRUE(mgr_->RegisterSound(SoundEvent_Ringback, reinterpret_cast<const char*>(pcm.data()),
                                  static_cast<unsigned>(pcm.size() * 2), {}, kRate));
  Pump();
  EXPECT_EQ(Play(2), Repeat(77, 2));
}

TEST_F(SoundMgrTest, OneShotsAreNeverCutAndSilentOnesEndAtOnce) {
  Register(SoundEvent_Connected, 30);
  Register(SoundEvent_Reconnecting, 20);
  mgr_->AddPeer("bob", SoundEvent_Connected);
  EXPECT_EQ(Play(1), Repeat(Mark(SoundEvent_Connected), 1));
  mgr_->SetChannelStatus("bob", SoundEvent_Reconnecting);
  // The connected sound plays to its end, then the reconnecting loop.
  EXPECT_EQ(Play(5), Join(Repeat(Mark(SoundEvent_Connected), 2), Repeat(Mark(SoundEvent_Reconnecting), 3)));
  // A one-shot with no sound ends at once and hands over to the loop.
  mgr_->AddPeer("carol", SoundEvent_CallFailed);
  Pump();
  EXPECT_EQ(Play(2), Repeat(Mark(SoundEvent_Reconnecting), 2));
}

TEST_F(SoundMgrTest, OneFileIsOneReaderThatContinuesAcrossEvents) {
  char dir[] = "/tmp/soundmgr_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/tone.wav";
  std::vector<int16_t> ramp(kRate / 10);  // 100 ms counting up by one per block
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<int16_t>(1 + i / kBlock);
  ASSERT_TRUE(soundtest::WriteFile(path, soundtest::MonoWav(kRate, ramp)));
  ASSERT_TRUE(mgr_->RegisterSound(SoundEvent_Dialing, path, {}));
  ASSERT_TRUE(mgr_->RegisterSound(SoundEvent_Ringback, path, {}));
  EXPECT_TRUE(mgr_->SharesReader(SoundEvent_Dialing, SoundEvent_Ringback));
  mgr_->AddPeer("bob", SoundEvent_Dialing);
  EXPECT_EQ(Play(3), (std::vector<int>{1, 2, 3}));
  mgr_->SetChannelStatus("bob", SoundEvent_Ringback);
  EXPECT_EQ(Play(2), (std::vector<int>{4, 5}));
  // A new registration of one event leaves the other its sound.
  ASSERT_FALSE(mgr_->RegisterSound(SoundEvent_Dialing, std::string(dir) + "/missing.wav", {}));
  EXPECT_FALSE(mgr_->HasSound(SoundEvent_Dialing));
  EXPECT_TRUE(mgr_->HasSound(SoundEvent_Ringback));
  EXPECT_EQ(Play(1), (std::vector<int>{6}));
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(SoundMgrTest, AMutedRingIsReadButNotHeardFromItsNextLoop) {
  Register(SoundEvent_IncomingRing, 30);
  mgr_->AddPeer("alice", SoundEvent_IncomingRing);
  EXPECT_EQ(Play(1), Repeat(Mark(SoundEvent_IncomingRing), 1));
  mgr_->MuteIncomingNotificationsForPeer("alice", true);
  // The pass under way is heard to its end, the next keeps time silently.
  EXPECT_EQ(Play(5), Join(Repeat(Mark(SoundEvent_IncomingRing), 2), Repeat(0, 3)));
  // Three passes so far; the third began muted and stays silent after the
  // unmute, the fourth is heard.
  mgr_->MuteIncomingNotificationsForPeer("alice", false);
  EXPECT_EQ(Play(6), Join(Repeat(0, 3), Repeat(Mark(SoundEvent_IncomingRing), 3)));
  // Mute all, then unmute all: also clears the peers muted one by one.
  mgr_->MuteIncomingNotificationsForPeer("alice", true);
  mgr_->MuteIncomingNotificationsForAllPeers(true);
  EXPECT_EQ(Play(6), Join(Repeat(Mark(SoundEvent_IncomingRing), 3), Repeat(0, 3)));
  mgr_->MuteIncomingNotificationsForAllPeers(false);
  EXPECT_EQ(Play(6), Join(Repeat(0, 3), Repeat(Mark(SoundEvent_IncomingRing), 3)));
}

TEST_F(SoundMgrTest, MixingSaturatesAndReachesBothStereoChannels) {
  std::vector<int16_t> pcm(kRate / 10, 10000);
  ASSERT_TRUE(mgr_->RegisterSound(SoundEvent_Dialing, reinterpret_cast<const char*>(pcm.data()),
                                  static_cast<unsigned>(pcm.size() * 2), {}, kRate));
  mgr_->AddPeer("bob", SoundEvent_Dialing);
  EXPECT_EQ(Mix(30000)[5], 32767);
  EXPECT_EQ(Mix(-100)[5], 9900);
  std::vector<int16_t> stereo(2 * kBlock, 1);
  mgr_->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, stereo.data(), kBlock, kRate, true);
  EXPECT_EQ(stereo.front(), 10001);
  EXPECT_EQ(stereo.back(), 10001);
  // Negative sounds clamp too.
  std::fill(pcm.begin(), pcm.end(), -20000);
  ASSERT_TRUE(mgr_->RegisterSound(SoundEvent_Ringback, reinterpret_cast<const char*>(pcm.data()),
                                  static_cast<unsigned>(pcm.size() * 2), {}, kRate));
  mgr_->SetChannelStatus("bob", SoundEvent_Ringback);
  EXPECT_EQ(Mix(-20000)[0], -32768);
}

TEST_F(SoundMgrTest, AReadErrorDropsTheSound) {
  Register(SoundEvent_Dialing, 50);
  mgr_->AddPeer("bob", SoundEvent_Dialing);
  // A rate no converter takes fails the read: the block stays as it was and
  // the event is silent until registered again.
  std::vector<int16_t> block(5, 7);
  mgr_->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, block.data(), 5, 500, false);
  Pump();
  EXPECT_EQ(block, std::vector<int16_t>(5, 7));
  EXPECT_FALSE(mgr_->HasSound(SoundEvent_Dialing));
  EXPECT_EQ(Play(2), Repeat(0, 2));
  EXPECT_EQ(worker_.size(), 0u);
}

TEST_F(SoundMgrTest, RegistrationFromMemory) {
  // Null or empty data removes the sound.
  Register(SoundEvent_Dialing, 20);
  EXPECT_TRUE(mgr_->RegisterSound(SoundEvent_Dialing, nullptr, 0, {}, kRate));
  EXPECT_FALSE(mgr_->HasSound(SoundEvent_Dialing));
  // Raw data is mono 16-bit PCM at its rate: 160 bytes at 16 kHz are 5 ms.
  std::vector<int16_t> pcm(80, 900);
  EXPECT_TRUE(mgr_->RegisterSound(SoundEvent_Dialing, reinterpret_cast<const char*>(pcm.data()), 160, {}, 16000));
  // Without a rate it must be MP3.
  EXPECT_FALSE(mgr_->RegisterSound(SoundEvent_Ringback, reinterpret_cast<const char*>(pcm.data()), 160, {}, 0));
  EXPECT_FALSE(mgr_->HasSound(SoundEvent_Ringback));
  // Events outside the table are refused.
  EXPECT_FALSE(mgr_->RegisterSound(SoundEvent_None, reinterpret_cast<const char*>(pcm.data()), 160, {}, 16000));
  EXPECT_FALSE(mgr_->RegisterSound(SoundEvent(-1), std::string("x.wav"), {}));
  // A vibration pattern gives a sound without audio its length.
  EXPECT_TRUE(mgr_->RegisterSound(SoundEvent_PeerBusy, nullptr, 0, {30, 20}, 0));
  mgr_->AddPeer("bob", SoundEvent_PeerBusy);
  Pump();
  EXPECT_EQ(mgr_->CurrentTrack(), SoundEvent_PeerBusy);
}

TEST_F(SoundMgrTest, TheLoudspeakerFollowsHeadsetsVideoAndTheUser) {
  Register(SoundEvent_Dialing, 100);
  mgr_->AddPeer("bob", SoundEvent_Dialing);
  EXPECT_TRUE(speaker_.changes.empty());
  // Outgoing video with no headset, automatic: on.
  mgr_->SetOutgoingVideoEnabled(true);
  EXPECT_EQ(speaker_.changes, std::vector<bool>{true});
  // A wired headset: off; unplugged with video on: on again.
  mgr_->SetWiredHeadsetOn(true);
  EXPECT_FALSE(voe_.loudspeaker);
  mgr_->SetWiredHeadsetOn(false);
  EXPECT_TRUE(voe_.loudspeaker);
  // The user turns it off; something near: stays off; the user on: on.
  mgr_->SetSpeakerphoneMode(false);
  EXPECT_FALSE(voe_.loudspeaker);
  mgr_->SetProximityNear(true);
  mgr_->SetSpeakerphoneMode(true);
  EXPECT_FALSE(voe_.loudspeaker);
  mgr_->SetProximityNear(false);
  EXPECT_TRUE(voe_.loudspeaker);
  // While the application is away nothing changes; back, the decision runs
  // with what arrived meanwhile.
  mgr_->SetAppInactive(true);
  mgr_->SetBluetoothHeadsetOn(true);
  EXPECT_TRUE(voe_.loudspeaker);
  mgr_->SetAppInactive(false);
  mgr_->SetBluetoothHeadsetOn(false);
  mgr_->SetOutgoingVideoEnabled(false);
  mgr_->SetOutgoingVideoEnabled(true);
  EXPECT_TRUE(voe_.loudspeaker);
  // The call ends: off.
  mgr_->RemovePeer("bob", SessionEvent_StoppedHere);
  Pump();
  EXPECT_FALSE(voe_.loudspeaker);
}

TEST_F(SoundMgrTest, WithAutomaticChangeDisabledOnlyHeadsetsAndTheUserSwitch) {
  mgr_->SetDisableAutomaticSpeakerphoneModeChange();
  Register(SoundEvent_Dialing, 100);
  mgr_->AddPeer("bob", SoundEvent_Dialing);
  mgr_->SetOutgoingVideoEnabled(true);
  EXPECT_TRUE(speaker_.changes.empty());
  mgr_->SetSpeakerphoneMode(true);
  EXPECT_EQ(speaker_.changes, std::vector<bool>{true});
  mgr_->SetWiredHeadsetOn(true);
  EXPECT_EQ(speaker_.changes, (std::vector<bool>{true, false}));
}

TEST_F(SoundMgrTest, TheEndIsReportedOnceAndStaleEndsAreIgnored) {
  Register(SoundEvent_Dialing, 20);
  Register(SoundEvent_Ringback, 100);
  mgr_->AddPeer("bob", SoundEvent_Dialing);
  // The playout thread keeps asking after the end: one report only.
  std::vector<int16_t> block(kBlock);
  for (int i = 0; i < 4; ++i)
    mgr_->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, block.data(), kBlock, kRate, false);
  EXPECT_EQ(worker_.size(), 1u);
  // Before the worker sees it, the call moves on: the report is stale.
  mgr_->SetChannelStatus("bob", SoundEvent_Ringback);
  Pump();
  EXPECT_EQ(Play(3), Repeat(Mark(SoundEvent_Ringback), 3));
}

// The playout thread mixes while the worker registers sounds and moves calls
// through their sounds.
TEST(SoundMgrThreads, MixingRacesRegistrationAndCalls) {
  talk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  RecordingVoE voe;
  Speaker speaker;
  std::unique_ptr<SoundMgrImpl> mgr;
  struct Run : talk_base::MessageHandler {
    std::function<void()> fn;
    void OnMessage(talk_base::Message*) override { fn(); }
  } run;
  auto onWorker = [&](std::function<void()> fn) {
    run.fn = std::move(fn);
    worker.Send(&run);
  };
  onWorker([&] { mgr = std::make_unique<SoundMgrImpl>(speaker, voe, worker); });
  std::atomic<bool> stop{false};
  std::thread playout([&] {
    std::vector<int16_t> block(480);
    while (!stop) {
      voe.MixBlock(block.data(), 480, 48000);
      std::this_thread::yield();
    }
  });
  std::vector<int16_t> pcm(1600, 3000);
  for (int round = 0; round < 200; ++round) {
    onWorker([&] {
      mgr->RegisterSound(SoundEvent(round % 13), reinterpret_cast<const char*>(pcm.data()),
                         static_cast<unsigned>(pcm.size() * 2), {}, round % 2 ? 16000 : 8000);
      mgr->AddPeer("p" + std::to_string(round % 3), SoundEvent(round % 8));
      mgr->SetChannelStatus("p" + std::to_string((round + 1) % 3), SoundEvent(1 + round % 7));
      if (round % 5 == 4)
        mgr->RemovePeer("p" + std::to_string(round % 3), SessionEvent(128 + round % 15));
    });
  }
  stop = true;
  playout.join();
  onWorker([&] { mgr.reset(); });
  std::lock_guard<std::mutex> lock(voe.mixerLock);
  EXPECT_EQ(voe.processor, nullptr);
  worker.Stop();
}

}  // namespace
}  // namespace voip2
