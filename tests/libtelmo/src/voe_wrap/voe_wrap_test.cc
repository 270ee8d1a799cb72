// The voice engine wrapper over a real voice engine whose sound device is the
// device-less back-end with a second, id-less speaker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_device/audio_device_dummy.h"
#include "base/thread.h"
#include "config/config.h"
#include "device/audio_device_impl.h"
#include "voe_wrap/voe_wrap.h"

namespace voip {
namespace {

// A second speaker that reports no unique id, as some sound servers do.
class TwoSpeakers : public webrtc::AudioDeviceDummy {
 public:
  // Index 0 is the base class's own speaker and index 1 the headset, so the name lookup and the
  // range check in SetPlayoutDevice have to agree with this count.
  int16_t PlayoutDevices() override { return 2; }
  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override {
    if (index != 1)
      return AudioDeviceDummy::PlayoutDeviceName(index, name, guid);
    std::snprintf(name, webrtc::kAdmMaxDeviceNameSize, "USB headset");
    // The caller may pass no guid buffer. A zero first byte makes the id an empty string, and that
    // is what sends the wrapper to its name fallback: "USB headset" is then listed with the id
    // "@name=USB headset".
    if (guid)
      guid[0] = 0;
    return 0;
  }
  int32_t SetPlayoutDevice(uint16_t index) override { return index < 2 ? 0 : -1; }
};

// Turns each callback into one short log entry, so a single vector comparison checks both which
// events came and their order. The device type is logged as its number; the level, mute flag,
// state and route values are dropped.
class Events : public IVoEDeviceObserver {
 public:
  void OnAudioDeviceVolumeChange(AudioDeviceType type, float) override { log.push_back("volume " + std::to_string(type)); }
  void OnAudioDeviceMuteChange(AudioDeviceType type, bool) override { log.push_back("mute " + std::to_string(type)); }
  void OnAudioDeviceError(const std::string& text) override { log.push_back("error " + text); }
  void OnAudioDeviceStatusChanged(AudioDeviceState) override { log.push_back("status"); }
  void OnAudioRouteChanged(AudioRoute) override { log.push_back("route"); }
  std::vector<std::string> log;
};

// Builds the stack for one test from the bottom up: both threads run before the engine is created
// on them, and the wrapper is built on the finished engine.
struct Wrapped {
  explicit Wrapped(bool noDevice) {
    media.Start();
    worker.Start();
    engine = webrtc::VoiceEngine::CreateVoiceEngine(media, worker);
    // Installed before Init, so the engine already has the two-speaker back-end to make when it
    // needs a sound device.
    webrtc::VoiceEngine::SetAudioDeviceFactory(
        *engine, [](int32_t id, talk_base::Thread& thread, webrtc::AudioLayer layer) {
          return webrtc::AudioDeviceModuleImpl::CreateAudioDeviceModuleWithBackend(
              id, thread, std::make_unique<TwoSpeakers>(), layer);
        });
    wrap = std::make_unique<VoEWrapImpl>(*engine);
    // Kept rather than asserted, because gtest's ASSERT macros return from the function and cannot
    // be used in a constructor. A test that depends on Init asserts ok itself.
    ok = wrap->Init(noDevice, nullptr, false);
  }
  // Takes the stack down in reverse. The explicit reset is needed because members are destroyed
  // only after this body, when the engine under the wrapper would already be gone. The threads
  // stop last since the engine was created on them.
  ~Wrapped() {
    wrap.reset();
    EXPECT_TRUE(webrtc::VoiceEngine::DestroyVoiceEngine(engine, false));
    worker.Stop();
    media.Stop();
  }
  talk_base::Thread media, worker;
  webrtc::VoiceEngine* engine = nullptr;
  std::unique_ptr<VoEWrapImpl> wrap;
  bool ok = false;
};

TEST(VoEWrap, ListsAndSelectsDevicesByIdWithTheNameFallback) {
  Wrapped w(false);
  ASSERT_TRUE(w.ok);
  unsigned n = 0;
  ASSERT_TRUE(w.wrap->GetNumOfAudioDevices(AudioDevice_Playout, n));
  EXPECT_EQ(2u, n);
  std::string name, id;
  ASSERT_TRUE(w.wrap->GetAudioDeviceName(AudioDevice_Playout, 0, name, id));
  EXPECT_EQ("null-speaker", id);
  ASSERT_TRUE(w.wrap->GetAudioDeviceName(AudioDevice_Playout, 1, name, id));
  EXPECT_EQ("USB headset", name);
  EXPECT_EQ("@name=USB headset", id);
  EXPECT_FALSE(w.wrap->GetAudioDeviceName(AudioDevice_Playout, 2, name, id));

  // No selection has been made yet, and listing the devices above did not make one.
  EXPECT_EQ(-1, w.wrap->SelectedIndex(AudioDevice_Playout));
  EXPECT_TRUE(w.wrap->SelectAudioDevice(AudioDevice_Playout, "@name=USB headset"));
  EXPECT_EQ(1, w.wrap->SelectedIndex(AudioDevice_Playout));
  // An unknown id keeps the previous selection.
  EXPECT_FALSE(w.wrap->SelectAudioDevice(AudioDevice_Playout, "@name=USB"));
  // The refused "@name=USB" is only the beginning of a listed id, so ids have to match whole; the
  // headset is still the one read back.
  w.wrap->GetAudioDevice(AudioDevice_Playout, id);
  EXPECT_EQ("@name=USB headset", id);
  // An empty id is the first device.
  EXPECT_TRUE(w.wrap->SelectAudioDevice(AudioDevice_Playout, ""));
  EXPECT_EQ(0, w.wrap->SelectedIndex(AudioDevice_Playout));
  // The empty id is reported as it was given, not replaced by the "null-speaker" id of the device
  // it resolved to.
  w.wrap->GetAudioDevice(AudioDevice_Playout, id);
  EXPECT_EQ("", id);
  EXPECT_TRUE(w.wrap->SelectAudioDevice(AudioDevice_Recording, "null-microphone"));
  EXPECT_EQ(0, w.wrap->SelectedIndex(AudioDevice_Recording));

  // Neither recording nor playout: refused, nothing touched.
  const auto other = static_cast<AudioDeviceType>(7);
  unsigned level = 0;
  bool mute = false;
  EXPECT_FALSE(w.wrap->GetNumOfAudioDevices(other, n));
  EXPECT_FALSE(w.wrap->GetAudioDeviceName(other, 0, name, id));
  EXPECT_FALSE(w.wrap->SelectAudioDevice(other, ""));
  EXPECT_FALSE(w.wrap->SetAudioDeviceVolume(other, 10));
  EXPECT_FALSE(w.wrap->GetAudioDeviceVolume(other, level));
  EXPECT_FALSE(w.wrap->SetAudioDeviceMute(other, true));
  EXPECT_FALSE(w.wrap->GetAudioDeviceMute(other, mute));
  EXPECT_EQ(0, w.wrap->SelectedIndex(AudioDevice_Playout));
}

TEST(VoEWrap, ProcessingDefaultsAndTheForcedEchoMode) {
  Wrapped w(false);
  ASSERT_TRUE(w.ok);
  // GetInterface takes a reference on the engine, so Release has to come before the fixture's
  // destructor destroys the engine.
  webrtc::VoEAudioProcessing* apm = webrtc::VoEAudioProcessing::GetInterface(*w.engine);
  config::Config* config = config::current();
  // With forced at -1 the wrapper chooses the canceller itself, 0 turns it off, and kEcAecm is
  // passed as the mode to use.
  struct Case {
    int forced;
    bool ecOn;
    webrtc::EcModes ecMode;
  };
  // The engine reads the delay-adapting canceller back as the desktop one.
  for (const Case& c : {Case{-1, true, webrtc::kEcAec}, Case{0, false, webrtc::kEcUnchanged},
                        Case{webrtc::kEcAecm, true, webrtc::kEcAecm}}) {
    config->audioForceAecMode.set(c.forced);
    w.wrap->ConfigureAudioProcessing();
    bool on = false;
    webrtc::EcModes ec{};
    webrtc::AgcModes agc{};
    webrtc::NsModes ns{};
    ASSERT_EQ(0, apm->GetEcStatus(on, ec));
    EXPECT_EQ(c.ecOn, on) << c.forced;
    // The mode is compared only while the canceller is on, so the kEcUnchanged of the second case
    // is never checked.
    if (c.ecOn)
      EXPECT_EQ(c.ecMode, ec) << c.forced;
    // Gain control and noise suppression are expected on in every case: the forced value affects
    // the echo canceller alone.
    ASSERT_EQ(0, apm->GetAgcStatus(on, agc));
    EXPECT_TRUE(on);
    EXPECT_EQ(webrtc::kAgcAdaptiveDigital, agc);
    ASSERT_EQ(0, apm->GetNsStatus(on, ns));
    EXPECT_TRUE(on);
  }
  // The config object outlives this test, so a forced mode left in it would carry over into later
  // tests in the same process.
  config->audioForceAecMode.set(-1);
  apm->Release();
}

TEST(VoEWrap, WithoutASoundDeviceStartsSucceedAndProcessingStaysUntouched) {
  Wrapped w(true);
  ASSERT_TRUE(w.ok);
  webrtc::VoEAudioProcessing* apm = webrtc::VoEAudioProcessing::GetInterface(*w.engine);
  bool before = false, after = false;
  webrtc::AgcModes mode{};
  // Gain control is compared with its own earlier state, so the test holds whatever the engine's
  // default is.
  ASSERT_EQ(0, apm->GetAgcStatus(before, mode));
  w.wrap->ConfigureAudioProcessing();
  ASSERT_EQ(0, apm->GetAgcStatus(after, mode));
  EXPECT_EQ(before, after);
  apm->Release();
  // Success is reported although there is no device, so a caller can run its usual start sequence
  // unchanged.
  EXPECT_TRUE(w.wrap->StartPlayoutDevice());
  EXPECT_TRUE(w.wrap->StartRecordingDevice());
  EXPECT_TRUE(w.wrap->StartSend(0));
}

TEST(VoEWrap, DeviceEventsReachTheObserverAsRecordingOrPlayout) {
  Wrapped w(false);
  Events events;
  w.wrap->VEOnAudioDeviceVolumeChanged(webrtc::VoiceEngineObserver::kMicrophone, 0.5f);  // before: dropped
  w.wrap->EnableAudioDeviceObserver(&events);
  w.wrap->VEOnAudioDeviceVolumeChanged(webrtc::VoiceEngineObserver::kMicrophone, 0.5f);
  w.wrap->VEOnAudioDeviceMuteChanged(webrtc::VoiceEngineObserver::kSpeaker, true);
  w.wrap->VEOnAudioDeviceStatusChanged(webrtc::kAudioDeviceStateStarted);
  w.wrap->VEOnAudioRouteChanged(webrtc::kAudioRouteDefault);
  w.wrap->VEOnAudioDeviceError("gone");
  // Detaching also matters for lifetime: events is declared after w and so destroyed first, and
  // the wrapper must not be left with a pointer to it.
  w.wrap->EnableAudioDeviceObserver(nullptr);
  w.wrap->VEOnAudioDeviceError("after");
  // The microphone arrives as type 0 and the speaker as type 1. The volume sent before attaching
  // and the error sent after detaching are both absent.
  EXPECT_EQ((std::vector<std::string>{"volume 0", "mute 1", "status", "route", "error gone"}), events.log);
}

}  // namespace
}  // namespace voip
