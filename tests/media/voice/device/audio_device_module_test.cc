#include "device/audio_device_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_device/capture_backlog.h"
#include "audio_device/capture_clock.h"
#include "audio_device/playout_buffer_steps.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace webrtc {
namespace {

// A back-end whose readings and results the test sets.
class ScriptedBackend : public AudioDeviceGeneric {
 public:
  int32_t ActiveAudioLayer(AudioLayer& layer) const override {
    layer = kLinuxAlsaAudio;
    return 0;
  }
  int32_t Init() override { return init_rc; }
  int32_t Terminate() override { return terminate_rc; }
  bool Initialized() const override { return true; }
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override { attached = buffer; }
  void RegisterEventObserver(AudioDeviceObserver* observer) override { backend_observer = observer; }

  int32_t InitPlayout() override {
    play_init = true;
    return 0;
  }
  bool PlayoutIsInitialized() const override { return play_init; }
  int32_t InitRecording() override {
    rec_init = true;
    return 0;
  }
  bool RecordingIsInitialized() const override { return rec_init; }
  int32_t StopPlayout() override {
    ++calls;
    return 0;
  }
  int32_t StopRecording() override {
    ++calls;
    return 0;
  }
  bool Recording() const override { return recording; }
  bool Playing() const override { return playing; }
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMs) override {
    last_buffer_ms = sizeMs;
    return 0;
  }
  int32_t SetStereoPlayout(bool enable) override { return 0; }
  int32_t SetStereoRecording(bool enable) override { return 0; }
  int32_t StereoRecording(bool& enabled) const override {
    enabled = true;
    return 0;
  }
  int32_t SetLoudspeakerStatus(bool) override { return 5; }
  int32_t SpeakerVolumeStepSize(uint16_t& step) const override { return -1; }

  int32_t MicrophoneVolume(uint32_t& v) const override { return Read(mic_volume, v); }
  int32_t MaxMicrophoneVolume(uint32_t& v) const override { return Read(mic_max, v); }
  int32_t MinMicrophoneVolume(uint32_t& v) const override { return Read(mic_min, v); }
  int32_t SpeakerVolume(uint32_t& v) const override { return Read(spk_volume, v); }
  int32_t MaxSpeakerVolume(uint32_t& v) const override { return Read(spk_max, v); }
  int32_t MinSpeakerVolume(uint32_t& v) const override { return Read(spk_min, v); }
  int32_t MicrophoneMute(bool& m) const override { return ReadBool(mic_mute, m); }
  int32_t SpeakerMute(bool& m) const override { return ReadBool(spk_mute, m); }

  static int32_t Read(int64_t value, uint32_t& out) {
    if (value < 0) return -1;
    out = static_cast<uint32_t>(value);
    return 0;
  }
  static int32_t ReadBool(int value, bool& out) {
    if (value < 0) return -1;
    out = value != 0;
    return 0;
  }

  int32_t init_rc = 0, terminate_rc = 0;
  AudioDeviceBuffer* attached = nullptr;
  AudioDeviceObserver* backend_observer = nullptr;
  bool play_init = false, rec_init = false, recording = false, playing = false;
  int calls = 0;
  uint16_t last_buffer_ms = 0;
  // -1: the read fails
  int64_t mic_volume = 128, mic_max = 255, mic_min = 0;
  int64_t spk_volume = 60, spk_max = 110, spk_min = 10;
  int mic_mute = 0, spk_mute = 1;
};

class RecordingObserver : public AudioDeviceObserver {
 public:
  void OnAudioVolumeChanged(AudioDevice device, float level) override {
    events.push_back((device ? "speaker volume " : "mic volume ") + std::to_string(level));
  }
  void OnAudioMuteChanged(AudioDevice device, bool mute) override {
    events.push_back((device ? "speaker mute " : "mic mute ") + std::to_string(mute));
  }
  void OnAudioStatusUpdate(AudioDeviceState) override {}
  void OnAudioRouteUpdate(AudioRoute) override {}
  void OnAudioError(const std::string&) override {}
  std::vector<std::string> Take() { return std::move(events); }
  std::vector<std::string> events;
};

class AdmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<ScriptedBackend>();
    be = backend.get();
    adm.reset(AudioDeviceModuleImpl::CreateAudioDeviceModuleWithBackend(-1, thread, std::move(backend),
                                                                        kLinuxAlsaAudio));
    ASSERT_NE(nullptr, adm);
  }
  // Lets the polling thread (this one) run what is due after `ms`.
  void Advance(int ms) {
    clock.AdvanceTimeMillis(ms);
    thread.ProcessMessages(0);
  }

  talk_base::ScopedFakeClock clock{1000000000};
  talk_base::AutoThread thread;
  ScriptedBackend* be = nullptr;
  std::unique_ptr<AudioDeviceModule> adm;
  RecordingObserver observer;
};

TEST_F(AdmTest, GuardBeforeInitAndItsSixExceptions) {
  EXPECT_FALSE(adm->Initialized());
  uint32_t v = 77;
  bool b = true;
  EXPECT_EQ(-1, adm->SpeakerVolume(&v));
  EXPECT_EQ(77u, v);
  EXPECT_EQ(-1, adm->InitPlayout());
  EXPECT_FALSE(be->play_init) << "the guard keeps the back-end untouched";
  EXPECT_FALSE(adm->Playing());
  EXPECT_EQ(-1, adm->SetPlayoutBuffer(kFixedBufferSize, 20));
  EXPECT_EQ(-1, adm->StartRawInputFileRecording("never_written.wav"));
  EXPECT_EQ(-1, adm->SpeakerMute(&b));
  // The unguarded six.
  EXPECT_EQ(0, adm->RegisterEventObserver(&observer));
  EXPECT_EQ(&observer, be->backend_observer);
  EXPECT_EQ(0, adm->RegisterAudioCallback(nullptr));
  AudioLayer layer = kDummyAudio;
  EXPECT_EQ(0, adm->ActiveAudioLayer(&layer));
  EXPECT_EQ(kLinuxAlsaAudio, layer);
  EXPECT_EQ(0, adm->Terminate()) << "never initialised";
  EXPECT_EQ(0, adm->Init());
  EXPECT_EQ(0, adm->Init()) << "twice";
  EXPECT_TRUE(adm->Initialized());
  be->terminate_rc = -1;
  EXPECT_EQ(-1, adm->Terminate());
  EXPECT_TRUE(adm->Initialized()) << "a failed Terminate keeps the flag";
  be->terminate_rc = 0;
  EXPECT_EQ(0, adm->Terminate());
  EXPECT_FALSE(adm->Initialized());
  be->init_rc = -1;
  EXPECT_EQ(-1, adm->Init());
}

TEST_F(AdmTest, ExceptionsBeyondForwarding) {
  ASSERT_EQ(0, adm->Init());
  struct Case {
    uint16_t ms;
    int32_t rc;
  };
  for (const Case& c : {Case{9, -1}, Case{10, 0}, Case{250, 0}, Case{251, -1}}) {
    be->last_buffer_ms = 0;
    EXPECT_EQ(c.rc, adm->SetPlayoutBuffer(kFixedBufferSize, c.ms)) << c.ms;
    EXPECT_EQ(c.rc == 0 ? c.ms : 0, be->last_buffer_ms);
  }
  EXPECT_EQ(0, adm->SetPlayoutBuffer(kAdaptiveBufferSize, 900)) << "only a fixed size is bounded";
  EXPECT_EQ(0, adm->SetStereoPlayout(true));
  EXPECT_EQ(2, be->attached->PlayoutChannels());
  EXPECT_EQ(0, adm->SetStereoRecording(true));
  EXPECT_EQ(0, adm->SetRecordingChannel(kChannelLeft));
  ChannelType ch = kChannelBoth;
  EXPECT_EQ(0, adm->RecordingChannel(&ch));
  EXPECT_EQ(kChannelLeft, ch);
  EXPECT_EQ(-1, adm->SetLoudspeakerStatus(true)) << "any non-zero back-end result";
  uint16_t step = 9;
  EXPECT_EQ(-1, adm->SpeakerVolumeStepSize(&step));
  EXPECT_EQ(9, step) << "out-parameters only on success";
  EXPECT_EQ(-1, adm->StartRawOutputFileRecording(nullptr));
  EXPECT_EQ(0, adm->StopRawOutputFileRecording());
  uint32_t hz = 0;
  EXPECT_EQ(-1, adm->RecordingSampleRate(&hz)) << "the buffer has no rate yet";

  ASSERT_EQ(0, adm->InitPlayout());
  EXPECT_EQ(-1, adm->SetPlayoutBuffer(kFixedBufferSize, 20)) << "playout already initialised";
  EXPECT_EQ(-1, adm->SetStereoPlayout(false));
}

TEST_F(AdmTest, PollingReportsChangesOnlyAndRetriesAfterFailures) {
  adm->RegisterEventObserver(&observer);
  ASSERT_EQ(0, adm->Init());
  Advance(5000);
  EXPECT_TRUE(observer.Take().empty()) << "no polling before InitPlayout/InitRecording";

  ASSERT_EQ(0, adm->InitPlayout());
  ASSERT_EQ(0, adm->InitRecording());  // replaces the chain, does not add one
  thread.ProcessMessages(0);
  EXPECT_EQ((std::vector<std::string>{"mic volume " + std::to_string(128.0f / 255), "speaker volume 0.600000",
                                      "mic mute 0", "speaker mute 1"}),
            observer.Take());
  Advance(1000);
  EXPECT_TRUE(observer.Take().empty()) << "nothing while unchanged";

  be->mic_mute = -1;  // one failed read ...
  Advance(1000);
  EXPECT_TRUE(observer.Take().empty());
  be->mic_mute = 0;  // ... then the old value again is news
  Advance(1000);
  EXPECT_EQ((std::vector<std::string>{"mic mute 0"}), observer.Take());

  be->spk_volume = 90;
  be->spk_max = 10;  // no usable range: no event, and the next poll tries again
  Advance(1000);
  EXPECT_TRUE(observer.Take().empty());
  be->spk_max = 110;
  Advance(1000);
  EXPECT_EQ((std::vector<std::string>{"speaker volume 0.900000"}), observer.Take());

  // One poll per second, not two chains.
  be->mic_volume = 0;
  Advance(999);
  EXPECT_TRUE(observer.Take().empty());
  Advance(1);
  EXPECT_EQ(1u, observer.Take().size());

  be->recording = true;
  adm->StopPlayout();
  be->mic_volume = 10;
  Advance(1000);
  EXPECT_EQ(1u, observer.Take().size()) << "recording still runs: polling stays on";
  be->recording = false;
  adm->StopRecording();
  be->mic_volume = 20;
  Advance(3000);
  EXPECT_TRUE(observer.Take().empty()) << "neither direction runs: the chain stops";
}

TEST_F(AdmTest, NoPollReachesADestroyedModule) {
  adm->RegisterEventObserver(&observer);
  ASSERT_EQ(0, adm->Init());
  ASSERT_EQ(0, adm->InitPlayout());
  thread.ProcessMessages(0);
  observer.Take();
  adm.reset();
  be = nullptr;
  Advance(5000);  // a pending poll would touch freed memory under ASan
  EXPECT_TRUE(observer.Take().empty());
}

TEST(AdmLayers, OnlyKnownLayersMakeAModule) {
  talk_base::AutoThread thread;
  struct Case {
    int layer;
    bool made;
    AudioLayer active = kPlatformDefaultAudio;
  };
  // No PulseAudio server runs for this test: layers 0 and 4 fall back to
  // ALSA and say so.
  for (const Case& c : {Case{6, true, kDummyAudio}, Case{0, true, kLinuxAlsaAudio}, Case{3, true, kLinuxAlsaAudio},
                        Case{4, true, kLinuxAlsaAudio}, Case{1, false}, Case{5, false}, Case{7, false}}) {
    AudioDeviceModule* adm =
        AudioDeviceModuleImpl::CreateAudioDeviceModule(-1, thread, static_cast<AudioLayer>(c.layer));
    EXPECT_EQ(c.made, adm != nullptr) << "layer " << c.layer;
    if (adm) {
      AudioLayer layer = kPlatformDefaultAudio;
      EXPECT_EQ(0, adm->ActiveAudioLayer(&layer));
      EXPECT_EQ(c.active, layer) << "layer " << c.layer;
    }
    AudioDeviceModuleImpl::DestroyAudioDeviceModule(adm);
  }
  AudioDeviceModuleImpl::DestroyAudioDeviceModule(nullptr);
}

// Counts the blocks each direction moves.
class CountingTransport : public AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, uint32_t nSamples, uint8_t, uint8_t, uint32_t rate, uint32_t,
                                  int32_t, uint32_t, uint32_t& newMicLevel) override {
    newMicLevel = 0;
    std::lock_guard<std::mutex> hold(lock);
    ++recorded;
    samples = nSamples;
    changed.notify_all();
    return 0;
  }
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t, uint32_t, void*, uint32_t& out) override {
    std::lock_guard<std::mutex> hold(lock);
    ++played;
    out = nSamples;
    changed.notify_all();
    return 0;
  }
  // Waits (bounded) until both counts reach n.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return recorded >= n && played >= n; });
  }
  std::mutex lock;
  std::condition_variable changed;
  int recorded = 0, played = 0;
  uint32_t samples = 0;
};

TEST(AdmDummy, BlocksFollowTheClockOnTheAudioThreads) {
  talk_base::ScopedFakeClock clock(1000000000);
  talk_base::AutoThread thread;
  std::unique_ptr<AudioDeviceModule> adm(AudioDeviceModuleImpl::CreateAudioDeviceModule(-1, thread, kDummyAudio));
  ASSERT_NE(nullptr, adm);
  CountingTransport transport;
  ASSERT_EQ(0, adm->Init());
  ASSERT_EQ(0, adm->RegisterAudioCallback(&transport));
  ASSERT_EQ(0, adm->InitRecording());
  ASSERT_EQ(0, adm->InitPlayout());
  ASSERT_EQ(0, adm->StartRecording());
  ASSERT_EQ(0, adm->StartPlayout());
  EXPECT_TRUE(adm->Recording());
  for (int k = 1; k <= 5; ++k) {
    clock.AdvanceTimeMillis(10);
    ASSERT_TRUE(transport.WaitFor(k)) << "block " << k;
  }
  {
    std::lock_guard<std::mutex> hold(transport.lock);
    EXPECT_EQ(5, transport.recorded) << "one block per 10 ms of the clock";
    EXPECT_EQ(480u, transport.samples);
  }
  EXPECT_EQ(0, adm->StopRecording());
  EXPECT_EQ(0, adm->StopPlayout());
  EXPECT_FALSE(adm->Recording());
  EXPECT_EQ(0, adm->Terminate());
}

// A recording stream's start (at 0 us): what arrives faster than real time
// beyond the source's first delivery is excess; late reads and late sources
// never are, and after the start-up window nothing is.
TEST(CaptureBacklogTest, OnlyWhatOutrunsTheClockAtTheStartIsExcess) {
  struct Arrival {
    int64_t at_us;
    size_t frames;
    size_t excess;
    size_t drop;  // what the back-end drops of it
  };
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
  };
  const std::vector<Case> cases = {
      {"a live source whose first read came late, read late now and then",
       {{8000, 480, 0, 0}, {10000, 480, 0, 0}, {20000, 480, 0, 0}, {38000, 480, 0, 0}, {40000, 480, 0, 0}}},
      {"a source that starts late and catches up in one go",
       {{50000, 480, 0, 0}, {60000, 480, 0, 0}, {80000, 1440, 0, 0}}},
      // A pipe of 42.7 ms read out in 512-frame pieces within 3 ms, then
      // the source's pace; once dropped, the excess is gone for good.
      {"a full pipe read out at once",
       {{400, 512, 0, 0}, {1000, 512, 464, 464}, {2000, 512, 464, 400}, {3000, 512, 528, 528}, {13667, 512, 0, 0}}},
      {"past the window nothing is excess", {{0, 480, 0, 0}, {CaptureBacklog::kWindowMs * 1000 + 1000, 48000, 0, 0}}},
  };
  for (const Case& c : cases) {
    CaptureBacklog backlog(48000);
    backlog.Start(0);
    for (size_t i = 0; i < c.arrivals.size(); ++i) {
      const Arrival& a = c.arrivals[i];
      EXPECT_EQ(a.excess, backlog.Arrived(a.frames, a.at_us)) << c.what << ", arrival " << i;
      backlog.Dropped(a.drop);
    }
  }
  // A restarted stream counts afresh.
  CaptureBacklog backlog(48000);
  backlog.Start(0);
  backlog.Arrived(480, 0);
  backlog.Start(500000);
  EXPECT_EQ(0u, backlog.Arrived(4800, 500000));
  EXPECT_EQ(480u, backlog.Arrived(480, 500000));
  // After a stall every frame beyond the clock is excess, the first
  // fragment too: the rest of the stall's sound arrives in pieces at once,
  // then the source's pace passes again.
  backlog.Resume(1000000);
  EXPECT_EQ(480u, backlog.Arrived(480, 1000000));
  backlog.Dropped(480);
  EXPECT_EQ(432u, backlog.Arrived(480, 1001000));
  backlog.Dropped(432);
  EXPECT_EQ(0u, backlog.Arrived(480, 1011000));
}

// A source's first fragment may be larger than its first delivery: all of
// it is allowed as the stream starts, and so is a paced source's next
// fragment after a stall.
TEST(CaptureBacklogTest, ASourcesGrantedFragmentIsNotExcess) {
  CaptureBacklog backlog(48000);
  backlog.Start(0, 96000);  // a 2 s fragment, handed over in pieces
  EXPECT_EQ(0u, backlog.Arrived(4800, 1000));
  EXPECT_EQ(0u, backlog.Arrived(91200, 5000));
  EXPECT_EQ(480u, backlog.Arrived(960, 10000)) << "beyond the fragment and the 10 ms since";
  EXPECT_FALSE(backlog.resumed());
  backlog.Resume(1000000, 96000);
  EXPECT_TRUE(backlog.resumed());
  EXPECT_EQ(0u, backlog.Arrived(96000, 1000000));
  EXPECT_FALSE(backlog.Settled(1000000 + CaptureBacklog::kWindowMs * 1000));
  EXPECT_TRUE(backlog.Settled(1000001 + CaptureBacklog::kWindowMs * 1000));
}

// The recording clock, 48 kHz (480 frames a block, 4800 the 100 ms limit),
// step by step: what a device's fragment explains is never stale, a large
// fragment leaves a block per 10 ms, and only a reader that fell behind
// loses sound, and then only what is older than the limit.
TEST(CaptureClockTest, OnlyAReaderThatFellBehindLosesSound) {
  enum Op { kNext, kCame, kStalled, kDelivered };
  struct Step {
    Op op;
    int64_t at_us;
    size_t held = 0;  // kNext: frames held
    size_t drop = 0;  // kNext: expected
    int64_t wait_us = 0;
  };
  struct Case {
    const char* what;
    size_t fragment;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a 10 ms source read as it comes, now and then late",
       1920 / 2,
       {{kCame, 10000}, {kNext, 10000, 480, 0, 0}, {kDelivered, 10000},
        {kCame, 60000}, {kNext, 60000, 2880, 0, 0}, {kDelivered, 60000}, {kNext, 60000, 2400, 0, 0}}},
      {"a 10 ms source whose reader was stopped for 1.5 s while it waited",
       480,
       {{kCame, 1500000}, {kNext, 1500000, 72000, 72000 - 480 - 4800, 0}}},
      {"a late device is the device's delay, not the reader's",
       480,
       {{kCame, 900000}, {kNext, 900000, 480, 0, 0}}},
      {"a reader seen held up for 1.5 s: what it missed beyond 100 ms goes",
       480,
       {{kCame, 10000}, {kNext, 10000, 480, 0, 0}, {kDelivered, 10000},
        // a 20 ms wait from 20 ms on, over at 1.54 s: due since 20 ms
        {kStalled, 40000}, {kNext, 1540000, 72480, 68160, 0}}},
      {"a 2 s fragment: paced out a block per 10 ms, nothing dropped",
       96000,
       {{kNext, 0, 96000, 0, 0}, {kDelivered, 0}, {kNext, 3000, 95520, 0, 7000}, {kNext, 10000, 95520, 0, 0},
        {kDelivered, 10000}, {kNext, 10000, 95040, 0, 10000},
        // more than a fragment held goes at once, and keeps the next slot
        {kNext, 12000, 97000, 0, 0}, {kDelivered, 12000}, {kNext, 12000, 96000, 0, 8000}}},
      {"a 2 s fragment whose reader was stopped 1.5 s in its pacing",
       96000,
       {{kNext, 0, 96000, 0, 0}, {kDelivered, 0}, {kNext, 1510000, 95520, 72000 - 4800, 0}}},
  };
  for (const Case& c : cases) {
    CaptureClock clock(48000);
    clock.Start(c.fragment, 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      switch (st.op) {
        case kCame:
          clock.Came(st.at_us);
          break;
        case kStalled:
          clock.Stalled(st.at_us);
          break;
        case kDelivered:
          clock.Delivered(st.at_us);
          break;
        case kNext: {
          const CaptureClock::Plan plan = clock.Next(st.held, st.at_us);
          EXPECT_EQ(st.drop, plan.drop) << c.what << ", step " << i;
          EXPECT_EQ(st.wait_us, plan.wait_us) << c.what << ", step " << i;
          if (plan.drop) clock.Dropped(plan.drop, st.at_us);
          break;
        }
      }
    }
  }
}

// After a stall is dropped, what was kept (up to the limit) goes at once,
// then the pace resumes; a fragment seen larger than granted paces from then.
TEST(CaptureClockTest, AfterADropTheKeptSoundCatchesUp) {
  CaptureClock clock(48000);
  clock.Start(96000, 0);
  EXPECT_TRUE(clock.paced());
  clock.Delivered(0);
  const int64_t at = 1510000;
  CaptureClock::Plan plan = clock.Next(95520, at);
  ASSERT_EQ(67200u, plan.drop);
  clock.Dropped(plan.drop, at);
  // the 10 blocks behind by the limit and the one due now
  for (int k = 0; k < 11; ++k) {
    plan = clock.Next(95520 - 67200 - 480 * k, at);
    EXPECT_EQ(0u, plan.drop);
    EXPECT_EQ(0, plan.wait_us) << "kept block " << k << " goes at once";
    clock.Delivered(at);
  }
  EXPECT_EQ(10000, clock.Next(23040, at).wait_us) << "then a block per 10 ms";

  CaptureClock small(48000);
  small.Start(480, 0);
  EXPECT_FALSE(small.paced());
  EXPECT_FALSE(small.Handed(960));
  EXPECT_TRUE(small.Handed(96000));
  EXPECT_FALSE(small.Handed(48000)) << "told once";
  EXPECT_EQ(96000u, small.fragment_frames());
  EXPECT_EQ(0u, small.Next(96000 + 4800, 0).drop);
}

// Drops are told as one once they stop, never as nothing, and the RTP gap
// carries every frame dropped.
// A reader of 10 ms blocks (480 frames) over a device's deliveries for 4 s:
// what it holds short of a block after a delivery of whole blocks waits a
// delivery each time, until the phase drops it, once; deliveries of no whole
// blocks, too few of them or an unsettled stream lose nothing, and a
// delivery handed over in pieces counts as one.
TEST(CapturePhaseTest, BlocksEndWhereWholeBlockDeliveriesEnd) {
  struct Case {
    const char* what;
    size_t first;     // frames held as the deliveries begin
    size_t frames;    // each delivery
    int64_t every_us;
    size_t piece;     // handed over first, the rest 20 us later (0: whole)
    bool settled;
    size_t dropped;
  };
  const std::vector<Case> cases = {
      {"10 ms deliveries, 451 frames behind", 451, 480, 10000, 0, true, 451},
      {"the same handed over in two pieces", 451, 480, 10000, 32, true, 451},
      {"20 ms deliveries, 200 frames behind", 200, 960, 20000, 0, true, 200},
      {"less than kLeastMs behind is left", 40, 480, 10000, 0, true, 0},
      {"a paced or restarted stream (not settled)", 451, 480, 10000, 0, false, 0},
      {"511-frame deliveries: the least held falls to nothing", 300, 511, 10646, 0, true, 0},
      {"a 2 s fragment: too few deliveries", 300, 96000, 2000000, 0, true, 0},
  };
  for (const Case& c : cases) {
    CapturePhase phase(48000);
    CaptureDrops drops;
    phase.Start();
    std::vector<int16_t> pending(c.first);
    size_t held_last = 0;
    int64_t at = 0;
    auto come = [&](size_t frames, int64_t now) {
      pending.resize(pending.size() + frames);
      LineUpBlocks(phase, drops, pending, 1, now, c.settled);
      while (pending.size() >= 480) pending.erase(pending.begin(), pending.begin() + 480);
      phase.Waiting(pending.size(), now);
      held_last = pending.size();
    };
    testing::internal::CaptureStderr();
    for (; at < 4000000; at += c.every_us) {
      if (c.piece) come(c.piece, at);
      come(c.frames - c.piece, at + (c.piece ? 20 : 0));
    }
    drops.Report("record stream", 48000);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, drops.TakeGap()) << c.what << ": the RTP clock does not move over it";
    if (c.dropped) {
      EXPECT_EQ(0u, held_last) << c.what;
      EXPECT_NE(std::string::npos, told.find("record stream: dropped " + std::to_string((c.dropped * 1000 + 47999) / 48000) +
                                             " ms of sound to end its 10 ms blocks where the source's deliveries end\n"))
          << c.what << ": " << told;
      EXPECT_EQ(1u, static_cast<size_t>(std::count(told.begin(), told.end(), '\n'))) << c.what << ": " << told;
    } else {
      EXPECT_EQ("", told) << c.what;
    }
  }
  // A stall's drop moves where the blocks begin: once the stream settles
  // again its new phase is lined up too, once.
  CapturePhase phase(48000);
  CaptureDrops drops;
  phase.Start();
  std::vector<int16_t> pending;
  size_t dropped = 0;
  for (int64_t at = 0; at < 5000000; at += 10000) {
    const bool settled = at < 2000000 || at > 2200000;
    if (at == 2000000) pending.resize(pending.size() + 123);  // what the stall's drop left over
    pending.resize(pending.size() + 480);
    const size_t before = pending.size();
    LineUpBlocks(phase, drops, pending, 1, at, settled);
    dropped += before - pending.size();
    while (pending.size() >= 480) pending.erase(pending.begin(), pending.begin() + 480);
    phase.Waiting(pending.size(), at);
  }
  EXPECT_EQ(123u, dropped);
  EXPECT_TRUE(pending.empty());
}

TEST(CaptureDropsTest, AStallsPiecesAreToldAsOne) {
  CaptureDrops drops;
  testing::internal::CaptureStderr();
  drops.Report("record stream", 48000, 1000000);
  drops.Add(67200, CaptureDrops::kNobodyRead, 1000000);
  drops.Add(10, CaptureDrops::kNobodyRead, 1050000);
  drops.Report("record stream", 48000, 1100000);
  EXPECT_EQ(67210u, drops.TakeGap());
  EXPECT_EQ(0u, drops.TakeGap());
  drops.Report("record stream", 48000, 1250001);
  drops.Report("record stream", 48000, 1300000);
  drops.Add(1, CaptureDrops::kBeforeStream, 2000000);
  drops.Report("record stream", 48000);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, told.find("record stream: dropped 1401 ms of sound nobody read in time\n")) << told;
  EXPECT_NE(std::string::npos, told.find("record stream: dropped 1 ms of sound the source held before")) << told;
  EXPECT_EQ(std::string::npos, told.find("dropped 0 ms")) << told;
  EXPECT_EQ(2u, static_cast<size_t>(std::count(told.begin(), told.end(), '\n'))) << told;
}

// The adaptive playout buffer from a 30 ms floor, a block every 10 ms: each
// underrun deepens it a step (up to the deepest), each quiet second steps it
// back, and each step back is told (for the transport to shed) with the
// next block, exactly as much as the target fell (the last step only down
// to the floor), and never for a deepening.
TEST(PlayoutBufferStepsTest, AStepBackIsToldWithTheNextBlock) {
  using Steps = PlayoutBufferSteps;
  struct Block {
    int64_t at_ms;
    bool ran_dry;
    uint32_t target_ms;  // after the block
    uint32_t stepped_back_ms;
  };
  struct Case {
    const char* what;
    std::vector<Block> blocks;
  };
  const int64_t q = Steps::kQuietMs;
  const std::vector<Case> cases = {
      {"one underrun, then a quiet second",
       {{10, true, 70, 0}, {20, false, 70, 0}, {10 + q - 10, false, 70, 0}, {10 + q, false, 30, 0},
        {20 + q, false, 30, 40}, {30 + q, false, 30, 0}, {30 + 3 * q, false, 30, 0}}},
      {"deepest, still running dry, then back a step a second with the last one short",
       {{10, true, 70, 0}, {20, true, 110, 0}, {30, true, 150, 0}, {40, true, 190, 0}, {50, true, 200, 0},
        {60, true, 200, 0}, {50 + q, false, 200, 0}, {60 + q, false, 160, 0}, {70 + q, false, 160, 40},
        {60 + 2 * q, false, 120, 0}, {60 + 3 * q, false, 80, 40}, {60 + 4 * q, false, 40, 40},
        {60 + 5 * q, false, 30, 40}, {70 + 5 * q, false, 30, 10}}},
      // The skip is owed for the step back even when the block after it
      // finds the stream dry (that underrun deepens it again).
      {"an underrun right after a step back",
       {{10, true, 70, 0}, {10 + q, false, 30, 0}, {20 + q, true, 70, 40}, {30 + q, false, 70, 0},
        {20 + 2 * q, false, 30, 0}}},
  };
  for (const Case& c : cases) {
    Steps steps;
    steps.Start(30, 0);
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const Block& b = c.blocks[i];
      const Steps::Answer answer = steps.Block(b.ran_dry, b.at_ms);
      EXPECT_EQ(b.target_ms, steps.target_ms()) << c.what << ", block " << i;
      EXPECT_EQ(b.stepped_back_ms, answer.stepped_back_ms) << c.what << ", block " << i;
    }
  }
  // A stream opened anew owes nothing of the old one's step back.
  Steps steps;
  steps.Start(30, 0);
  steps.Block(true, 10);
  steps.Block(false, 10 + q);
  steps.Start(30, 20 + q);
  EXPECT_EQ(0u, steps.Block(false, 30 + q).stepped_back_ms);
  EXPECT_EQ(30u, steps.target_ms());
}

// What the transport sheds of a 40 ms step back, from its wait measured
// before the device played down, against a 100 ms target: what the step put
// over the target, never what a deepening had already taken out.
TEST(PlayoutBufferStepsTest, AStepBackShedsOnlyWhatItPutOverTheTarget) {
  struct Case {
    int held_ms;
    int shed_ms;
  };
  const Case cases[] = {{100, 40}, {130, 40}, {85, 20}, {60, 0}, {44, 0}, {69, 0}, {75, 10}, {-1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.shed_ms, PlayoutBufferSteps::ToShedMs(c.held_ms, 100, 40)) << "held " << c.held_ms;
  EXPECT_EQ(10, PlayoutBufferSteps::ToShedMs(100, 100, 10)) << "the last step down to the floor";
  EXPECT_EQ(0, PlayoutBufferSteps::ToShedMs(100, 100, 0));
}

}  // namespace
}  // namespace webrtc
