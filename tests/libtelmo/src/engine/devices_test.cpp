// Sound devices and system events over the real engine with a scripted voice
// engine wrapper, in virtual time: the device list check (first reports,
// hot-plug, a selected device that went, a mute made outside), volumes on
// the engine's 0..255 scale, the media state that decides what flows out
// (outgoing audio, cellular calls, proximity), the voice engine's device
// status, the operating-system monitor's reports and the statistics codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "call_flow_fixture.h"
#include "engine/webrtc_to_stat_converter.h"
#include "null_voe_wrap.h"

namespace fakes {
namespace {

using voip::AudioDevice_Playout;
using voip::AudioDevice_Recording;

// The machine's sound devices as the scripted wrapper shows them; the test
// changes them between checks. Read on the worker, written by the test.
struct Devices {
  // Held by the wrapper around its reads and writes of the fields below and by the test around its
  // changes, because the two run on different threads. It is a plain mutex, so code that holds it
  // must not call SetUids(), which locks it again.
  std::mutex mutex;
  // The index is the AudioDeviceType value, here and in the arrays below; the same number stands
  // in script lines such as "select 0 [...]" for recording.
  std::vector<std::string> uids[2];  // recording, playout
  bool countFails[2] = {false, false};
  // Written from both sides: by SetAudioDeviceMute() for the engine and by a test that plays a
  // change made elsewhere on the machine.
  bool muted[2] = {false, false};
  // In the wrapper's own units, 0 to 255. SetAudioDeviceVolume() only logs and does not store
  // here, so a level the engine sets is not read back later.
  unsigned volume[2] = {0, 0};
  bool volumeReadFails = false;
};

// A voice engine wrapper over `Devices`; every device call it gets is a
// line in the script. Selection works as the real one: by uid, the empty uid
// is the first device, a uid nobody has fails and keeps the previous one.
class ScriptedVoE : public voip::NullVoEWrap {
 public:
  ScriptedVoE(Script& s, Devices& d) : s_(s), d_(d) {}
  void ConfigureAudioProcessing() override { s_.calls.Add("configure"); }
  bool GetNumOfAudioDevices(voip::AudioDeviceType type, unsigned& count) override {
    std::lock_guard<std::mutex> lock(d_.mutex);
    if (d_.countFails[type])
      return false;
    count = static_cast<unsigned>(d_.uids[type].size());
    return true;
  }
  bool GetAudioDeviceName(voip::AudioDeviceType type, unsigned index, std::string& name, std::string& uid) override {
    std::lock_guard<std::mutex> lock(d_.mutex);
    // The list may have shrunk since the count was taken, so an index past its end is an ordinary
    // failure.
    if (index >= d_.uids[type].size())
      return false;
    uid = d_.uids[type][index];
    name = "name of " + uid;
    return true;
  }
  bool SelectAudioDevice(voip::AudioDeviceType type, const std::string& uid) override {
    // Logged before the outcome is known, so a selection that fails also leaves a line; the
    // unplugging test relies on that to see the stored uid being tried.
    s_.calls.Add("select " + std::to_string(type) + " [" + uid + "]");
    std::lock_guard<std::mutex> lock(d_.mutex);
    const std::vector<std::string>& list = d_.uids[type];
    // The default is resolved to a real uid at once: with {"spk", "hdmi"} an empty uid stores
    // "spk", and GetAudioDevice() then answers "spk", not the empty string. Without devices the
    // call fails and the old selection stays.
    if (uid.empty()) {
      if (list.empty())
        return false;
      selected_[type] = list[0];
      return true;
    }
    for (const std::string& u : list) {
      if (u == uid) {
        selected_[type] = u;
        return true;
      }
    }
    // selected_ is left as it was, so GetAudioDevice() can go on naming a device that is no longer
    // in the list.
    return false;
  }
  // Takes no lock because selected_ is not part of the shared Devices record.
  void GetAudioDevice(voip::AudioDeviceType type, std::string& uid) override { uid = selected_[type]; }
  bool SetAudioDeviceVolume(voip::AudioDeviceType type, unsigned level) override {
    s_.calls.Add("set volume " + std::to_string(type) + " " + std::to_string(level));
    return true;
  }
  bool GetAudioDeviceVolume(voip::AudioDeviceType type, unsigned& level) override {
    std::lock_guard<std::mutex> lock(d_.mutex);
    if (d_.volumeReadFails)
      return false;
    level = d_.volume[type];
    return true;
  }
  bool SetAudioDeviceMute(voip::AudioDeviceType type, bool mute) override {
    s_.calls.Add("set mute " + std::to_string(type) + " " + std::to_string(mute));
    std::lock_guard<std::mutex> lock(d_.mutex);
    // Stored as well as logged, so the next GetAudioDeviceMute() agrees with what the engine asked
    // for and shows no outside change.
    d_.muted[type] = mute;
    return true;
  }
  bool GetAudioDeviceMute(voip::AudioDeviceType type, bool& mute) override {
    std::lock_guard<std::mutex> lock(d_.mutex);
    mute = d_.muted[type];
    return true;
  }

 private:
  Script& s_;
  Devices& d_;
  std::string selected_[2];  // worker only
};

// A media channel that tells what it is asked to send.
class SwitchedMedia : public RecordingMedia {
 public:
  SwitchedMedia(Script& s, const std::string& peer, bool audioOnly) : RecordingMedia(s, peer, audioOnly), s_(s), peer_(peer) {}
  void EnableOutgoingVoice(bool on) override { s_.calls.Add("voice " + peer_ + " " + std::to_string(on)); }
  void EnableOutgoingVideo(bool on) override { s_.calls.Add("video " + peer_ + " " + std::to_string(on)); }

 private:
  Script& s_;
  std::string peer_;
};

// Reads its count through a reference into DeviceParts, so a later change of DeviceParts::cameras
// shows here too, and the parts object must outlive this one.
class Cameras : public voip2::CameraMgr {
 public:
  explicit Cameras(unsigned& count) : count_(count) {}
  void CameraStop() override {}
  unsigned CameraGetDeviceNumber() override { return count_; }

 private:
  unsigned& count_;
};

// Logs the overall outgoing state as two digits, audio then video: "outgoing media 10" means audio
// on and video off.
class DeviceTransport : public ScriptedTransport {
 public:
  DeviceTransport(Script& s, voip::TransportMgrObserver& observer) : ScriptedTransport(s, observer), s_(s) {}
  void UpdateOutgoingMediaState(bool audio, bool video) override {
    s_.calls.Add("outgoing media " + std::to_string(audio) + std::to_string(video));
  }

 private:
  Script& s_;
};

// Puts the calls made to the sound manager into the same script as the media and device calls, so
// that a test can compare their order as well as their number.
class DeviceSounds : public RecordingSounds {
 public:
  explicit DeviceSounds(Script& s) : RecordingSounds(s), s_(s) {}
  void SetProximityNear(bool near) override { s_.calls.Add("sound proximity " + std::to_string(near)); }
  void SetAppInactive(bool inactive) override { s_.calls.Add("sound inactive " + std::to_string(inactive)); }
  void SetSpeakerphoneMode(bool on) override { s_.calls.Add("sound speakerphone " + std::to_string(on)); }
  void SetWiredHeadsetOn(bool on) override { s_.calls.Add("sound wired " + std::to_string(on)); }

 private:
  Script& s_;
};

// Hands the engine the scripted objects of this file in place of real ones. They share one Script,
// which gives a single ordered list of calls across devices, media, transport and sounds. The
// objects keep references to the script and the devices, so both must live longer than the
// engine's parts.
class DeviceParts : public ScriptedParts {
 public:
  DeviceParts(CallLog& log, Script& s, Devices& d) : ScriptedParts(log, s), s_(s), d_(d) {}
  std::unique_ptr<voip::VoEWrap> CreateVoEWrap(webrtc::VoiceEngine&) override {
    return std::make_unique<ScriptedVoE>(s_, d_);
  }
  std::unique_ptr<voip::MediaChannel> CreateMediaChannel(voip::VoEWrap*, voip::ViEWrap*, int, bool audioOnly,
                                                         const std::string& peer, voip::MediaChannelObserver&,
                                                         layout::TLayoutManager*) override {
    return std::make_unique<SwitchedMedia>(s_, peer, audioOnly);
  }
  std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine*, voip2::CameraMgrObserver&,
                                                    const voip2::CameraFormat&, const voip2::CameraFormat&,
                                                    const voip2::CameraFormat&) override {
    return std::make_unique<Cameras>(cameras);
  }
  std::unique_ptr<voip::TransportMgr> CreateTransportMgr(voip::TransportMgrObserver& observer, talk_base::Thread&,
                                                         const voip2::CodecsConfig*) override {
    return std::make_unique<DeviceTransport>(s_, observer);
  }
  std::unique_ptr<voip2::SoundMgr> CreateSoundMgr(voip2::SoundMgrObserver&, voip::VoEWrap*,
                                                  talk_base::Thread&) override {
    return std::make_unique<DeviceSounds>(s_);
  }
  // The platform's own monitor, so its reports are the real ones.
  std::unique_ptr<voip2::OsMonitor> CreateOsMonitor(voip2::OsMonitorObserver& observer, bool flag) override {
    return voip2::OsMonitor::CreateOsMonitor(observer, flag);
  }
  unsigned cameras = 0;  // read on the worker after the test set it

 private:
  Script& s_;
  Devices& d_;
};

using Strings = std::vector<std::string>;

// Runs the engine on DeviceParts. A test usually calls StartWith(), then Mark(), then acts and
// settles, and compares Reports(), what the application was told, and Calls(), what the scripted
// parts were asked to do. Both lists cover everything since the latest Mark().
class DevicesTest : public CallFlowTest {
 protected:
  void SetUp() override {
    CallFlowTest::SetUp();
    // The engine gets a pointer to a fixture member, not a copy. It has to be in place before
    // StartWith() starts the engine, or the scripted devices would not be used.
    voip::SetEngineParts(&deviceParts_);
  }
  // Starts the engine with these devices and lets the first check run.
  void StartWith(Strings recording, Strings playout, unsigned cameras = 0) {
    {
      // The lists are filled before Start() so that the first check finds them. The inner block
      // releases the lock before the engine runs, since the wrapper takes the same mutex on the
      // worker and would otherwise wait while Settle() waits for it.
      std::lock_guard<std::mutex> lock(devices_.mutex);
      devices_.uids[AudioDevice_Recording] = std::move(recording);
      devices_.uids[AudioDevice_Playout] = std::move(playout);
    }
    deviceParts_.cameras = cameras;
    Start();
    Settle();
  }
  // Changes the machine without telling the engine; a test follows it with HotPlug() to make the
  // engine look again.
  void SetUids(voip::AudioDeviceType type, Strings uids) {
    std::lock_guard<std::mutex> lock(devices_.mutex);
    devices_.uids[type] = std::move(uids);
  }
  // A hot-plug report from the device monitor's thread, handled.
  void HotPlug() {
    impl()->DeviceMonitoringListChanged();
    Settle();
  }
  // Marks where the next Since() starts.
  void Mark() {
    // The logs are not cleared but their present lengths kept, so entries from before the mark
    // remain available through All().
    reportsAt_ = app_.devices.All().size();
    callsAt_ = script_.calls.All().size();
  }
  // Reading does not move the mark. Two equal results with a HotPlug() between them therefore
  // prove that the second check reported nothing new.
  Strings Reports() { return Tail(app_.devices.All(), reportsAt_); }
  Strings Calls() { return Tail(script_.calls.All(), callsAt_); }
  static Strings Tail(const Strings& all, size_t from) {
    // Nothing logged since the mark gives an empty list; otherwise the entries from the mark to
    // the end are copied.
    return from >= all.size() ? Strings() : Strings(all.begin() + from, all.end());
  }

  // Must be declared before deviceParts_, which binds a reference to it on construction and is
  // destroyed first.
  Devices devices_;
  DeviceParts deviceParts_{log_, script_, devices_};
  // Starts at 1,000,000 ms, written in nanoseconds. That is 10^12, more than 32 bits hold, hence
  // the int64_t.
  talk_base::ScopedFakeClock clock_{int64_t(1000000) * talk_base::kNumNanosecsPerMillisec};
  size_t reportsAt_ = 0;
  size_t callsAt_ = 0;
};

// ---- the device list check

TEST_F(DevicesTest, FirstCheckReportsEveryTypeWithADevicePlaybackFirst) {
  struct Case {
    Strings recording, playout;
    unsigned cameras;
    Strings reports;
  };
  // In the reports 1 is playback, 0 recording and 2 cameras. A type without devices gives no line,
  // and several devices of one type give a single line, as the two cameras of the third case show.
  const Case cases[] = {
      {{"mic"}, {"spk", "hdmi"}, 1, {"list 1", "list 0", "list 2"}},
      {{}, {"spk"}, 0, {"list 1"}},
      {{"mic"}, {}, 2, {"list 0", "list 2"}},
      {{}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    // Set before the engine starts, because the first check already runs inside StartWith().
    Mark();
    StartWith(c.recording, c.playout, c.cameras);
    EXPECT_EQ(Reports(), c.reports) << c.recording.size() << c.playout.size() << c.cameras;
    for (const std::string& thread : app_.deviceThreads.All())
      EXPECT_EQ(thread, "#voip.s") << "reports reach the application on the signal thread";
    // A first check needs a new engine, so this one is destroyed before the next case, and the
    // pointer is cleared so that nobody uses it afterwards.
    voip2::Voip2::DestroyVoip2(engine_);
    engine_ = nullptr;
  }
}

TEST_F(DevicesTest, UnpluggingTheSelectedMicrophoneSelectsTheDefaultOnce) {
  StartWith({"mic-a", "headset-mic"}, {"spk"});
  // Done before Mark(), so the selection asked for by the application is not among the calls
  // compared below.
  engine_->SetDevice(voip2::AudioRecording, "headset-mic");
  Settle();
  Mark();
  SetUids(AudioDevice_Recording, {"mic-a"});
  HotPlug();
  // The first selection fails because "headset-mic" is gone from the list; the empty uid then
  // succeeds and picks "mic-a".
  EXPECT_EQ(Calls(), (Strings{"select 0 [headset-mic]", "select 0 []", "configure"}))
      << "the stored uid is tried, then the system default with processing set up again";
  EXPECT_EQ(Reports(), Strings{"list 0"});
  HotPlug();
  EXPECT_EQ(Reports(), Strings{"list 0"}) << "reported once";

  // A second headset: both lists grow, and what is selected stays.
  Mark();
  SetUids(AudioDevice_Recording, {"mic-a", "usb-mic"});
  SetUids(AudioDevice_Playout, {"spk", "usb-spk"});
  HotPlug();
  // Both counts went from 1 to 2, and playback is again reported before recording.
  EXPECT_EQ(Reports(), (Strings{"list 1", "list 0"}));
  EXPECT_EQ(Calls(), Strings{}) << "nothing reselected when devices arrive";

  // An unplugged device that is not the selected one keeps the selection.
  Mark();
  SetUids(AudioDevice_Playout, {"spk"});
  HotPlug();
  // The list shrank from 2 to 1, so the stored uid is tried again. It is empty here and succeeds
  // with "spk", so there is no second attempt and no "configure" line.
  EXPECT_EQ(Calls(), Strings{"select 1 []"}) << "the default playback device was selected (empty uid) and stays";
  EXPECT_EQ(Reports(), Strings{"list 1"});
}

TEST_F(DevicesTest, ListChangesThatKeepTheCountOrCannotBeReadWaitForALaterCheck) {
  StartWith({"mic"}, {"spk"});
  Mark();
  // The count stays 1 although the device is another one; the check goes by the count and so
  // reports nothing.
  SetUids(AudioDevice_Playout, {"usb-spk"});  // one out, one in between two checks
  HotPlug();
  EXPECT_EQ(Reports(), Strings{});
  {
    std::lock_guard<std::mutex> lock(devices_.mutex);
    devices_.countFails[AudioDevice_Recording] = true;
    devices_.muted[AudioDevice_Recording] = true;
  }
  // Outside the block above because SetUids() takes the mutex itself.
  SetUids(AudioDevice_Recording, {"mic", "usb-mic"});
  HotPlug();
  EXPECT_EQ(Reports(), Strings{}) << "a failing count skips the whole check of its type, mute included";
  {
    std::lock_guard<std::mutex> lock(devices_.mutex);
    devices_.countFails[AudioDevice_Recording] = false;
  }
  HotPlug();
  // Once the count can be read, the same check catches up on both: first the mute that was
  // waiting, then the growth from 1 to 2 microphones.
  EXPECT_EQ(Reports(), (Strings{"mute 0 1", "list 0"}));
}

TEST_F(DevicesTest, AMuteMadeOutsideTheEngineIsFoundAndReported) {
  StartWith({"mic"}, {"spk"});
  Mark();
  {
    std::lock_guard<std::mutex> lock(devices_.mutex);
    devices_.muted[AudioDevice_Recording] = true;  // the system mixer
  }
  // The hot-plug check reads the mute state too, so it finds the change although the device list
  // is the same.
  HotPlug();
  EXPECT_EQ(Reports(), Strings{"mute 0 1"});
  EXPECT_TRUE(engine_->GetDeviceMute(voip2::AudioRecording));
  HotPlug();
  EXPECT_EQ(Reports(), Strings{"mute 0 1"}) << "reported once";

  // The voice engine's own report, from its thread; other types are ignored.
  impl()->OnAudioDeviceMuteChange(AudioDevice_Playout, true);
  // 7 is neither recording nor playout, so the reports expected below gain just the playout line.
  impl()->OnAudioDeviceMuteChange(static_cast<voip::AudioDeviceType>(7), true);
  Settle();
  EXPECT_EQ(Reports(), (Strings{"mute 0 1", "mute 1 1"}));
  EXPECT_TRUE(engine_->GetDeviceMute(voip2::AudioPlayback));
  EXPECT_FALSE(engine_->GetDeviceMute(voip2::VideoCapturing));

  // The application's own request changes the device and is not reported back.
  Mark();
  // The first request changes true to false and reaches the wrapper. The second asks for the state
  // already held and the third names a type without a mute, so one call is expected for the three.
  engine_->SetDeviceMute(voip2::AudioRecording, false);
  engine_->SetDeviceMute(voip2::AudioRecording, false);
  engine_->SetDeviceMute(voip2::VideoCapturing, true);
  Settle();
  EXPECT_EQ(Calls(), Strings{"set mute 0 0"});
  EXPECT_EQ(Reports(), Strings{});
  EXPECT_FALSE(engine_->GetDeviceMute(voip2::AudioRecording));
}

// ---- volumes

TEST_F(DevicesTest, VolumesMapOntoTheEngineScale) {
  StartWith({"mic"}, {"spk"});
  struct Set {
    voip2::DeviceType type;
    float level;
    const char* call;  // null: the wrapper is not called
  };
  // The level is multiplied by 255 and the fraction cut off, not rounded: 0.5 gives 127.5 and so
  // 127, 0.25 gives 63.75 and so 63. Types other than playback and recording do not reach the
  // wrapper.
  const Set sets[] = {
      {voip2::AudioPlayback, 1.0f, "set volume 1 255"},
      {voip2::AudioPlayback, 0.5f, "set volume 1 127"},
      {voip2::AudioRecording, 0.25f, "set volume 0 63"},
      {voip2::AudioPlayback, 0.0f, "set volume 1 0"},
      // Outside 0..1 (or no number at all) is held to the nearest end.
      {voip2::AudioPlayback, -0.5f, "set volume 1 0"},
      {voip2::AudioRecording, 7.0f, "set volume 0 255"},
      {voip2::AudioPlayback, std::numeric_limits<float>::quiet_NaN(), "set volume 1 0"},
      {voip2::AudioPlayback, std::numeric_limits<float>::infinity(), "set volume 1 255"},
      {voip2::VideoCapturing, 0.5f, nullptr},
      {static_cast<voip2::DeviceType>(9), 0.5f, nullptr},
  };
  for (const Set& s : sets) {
    Mark();
    engine_->SetDeviceVolume(s.type, s.level);
    Settle();
    EXPECT_EQ(Calls(), s.call ? Strings{s.call} : Strings{}) << s.type << " " << s.level;
  }

  struct Get {
    unsigned device;
    bool readFails;
    voip2::DeviceType type;
    float level;
  };
  // The way back divides by 255, so 128 reads as about 0.502. A failed read gives 0 even though
  // the device holds 200, and so does a type that has no volume.
  const Get gets[] = {
      {128, false, voip2::AudioPlayback, 128 / 255.0f},
      {255, false, voip2::AudioRecording, 1.0f},
      {0, false, voip2::AudioPlayback, 0.0f},
      {200, true, voip2::AudioPlayback, 0.0f},
      {200, false, voip2::VideoCapturing, 0.0f},
  };
  for (const Get& g : gets) {
    {
      std::lock_guard<std::mutex> lock(devices_.mutex);
      // Both audio types get the same value, so a row can ask for either one.
      devices_.volume[0] = devices_.volume[1] = g.device;
      devices_.volumeReadFails = g.readFails;
    }
    // There is no Settle() here: the getter has to return the device's present value by itself.
    EXPECT_FLOAT_EQ(engine_->GetDeviceVolume(g.type), g.level) << g.device << " " << g.readFails << " " << g.type;
  }
  EXPECT_NEAR(128 / 255.0f, 0.502f, 0.001f);

  // The voice engine's volume report goes to the application as it came.
  Mark();
  impl()->OnAudioDeviceVolumeChange(AudioDevice_Recording, 0.25f);
  Settle();
  // This report is already a fraction, so it is not scaled by 255; the six decimals come from
  // std::to_string.
  EXPECT_EQ(Reports(), Strings{"volume 0 0.250000"});
}

// ---- what flows out

TEST_F(DevicesTest, OutgoingAudioChangesOnlyWhenItDiffers) {
  StartWith({"mic"}, {"spk"});
  engine_->CallStart("bob");
  Settle();
  Mark();
  engine_->EnableOutgoingAudio(true);
  Settle();
  EXPECT_EQ(Calls(), Strings{}) << "already on: nobody is called";
  // Two equal requests in a row should cause one switch: one line for the call's media channel and
  // one for the transport.
  engine_->EnableOutgoingAudio(false);
  engine_->EnableOutgoingAudio(false);
  Settle();
  EXPECT_EQ(Calls(), (Strings{"voice bob 0", "outgoing media 00"}));
  Mark();
  engine_->EnableOutgoingAudio(true);
  Settle();
  // The first digit returns to 1 while the second stays 0, as outgoing video was not enabled in
  // this test.
  EXPECT_EQ(Calls(), (Strings{"voice bob 1", "outgoing media 10"}));
}

TEST_F(DevicesTest, ACellularCallMutesBothDevicesAndItsEndRestoresTheWishes) {
  StartWith({"mic"}, {"spk"});
  engine_->CallStart("bob");
  // With two calls the expected lines show that each channel is switched separately while the
  // transport is told once.
  engine_->CallStart("carol");
  Settle();
  // The user muted the microphone before the cellular call.
  engine_->SetDeviceMute(voip2::AudioRecording, true);
  Settle();
  Mark();
  impl()->OsMonitor_GsmCallStarted(true);
  Settle();
  // There is no "set mute 0 1": the microphone is muted already. Outgoing voice stops on both
  // calls even so, because the cellular call switches it off independently of the device mutes.
  EXPECT_EQ(Calls(), (Strings{"voice bob 0", "voice carol 0", "outgoing media 00", "set mute 1 1"}));
  EXPECT_EQ(Reports(), (Strings{"mute 1 1", "gsm 1"})) << "only the device that was not muted already";
  EXPECT_TRUE(engine_->GetDeviceMute(voip2::AudioPlayback));

  Mark();
  impl()->OsMonitor_GsmCallStarted(true);
  Settle();
  EXPECT_EQ(Calls(), Strings{});
  EXPECT_EQ(Reports(), Strings{"gsm 1"}) << "the interruption is told even when nothing changed";

  Mark();
  impl()->OsMonitor_GsmCallStarted(false);
  Settle();
  // Only playback is unmuted, since the user's wish for the microphone is still "muted". Outgoing
  // voice comes back on both calls, as it follows the application's setting and not the
  // microphone's mute.
  EXPECT_EQ(Calls(), (Strings{"voice bob 1", "voice carol 1", "outgoing media 10", "set mute 1 0"}));
  EXPECT_EQ(Reports(), (Strings{"mute 1 0", "gsm 0"}));
  EXPECT_TRUE(engine_->GetDeviceMute(voip2::AudioRecording)) << "what the user muted stays muted";
  EXPECT_FALSE(engine_->GetDeviceMute(voip2::AudioPlayback));

  // With both wished unmuted, both come back.
  engine_->SetDeviceMute(voip2::AudioRecording, false);
  impl()->OsMonitor_GsmCallStarted(true);
  impl()->OsMonitor_GsmCallStarted(false);
  Mark();
  Settle();
  EXPECT_FALSE(engine_->GetDeviceMute(voip2::AudioRecording));
  EXPECT_FALSE(engine_->GetDeviceMute(voip2::AudioPlayback));
}

TEST_F(DevicesTest, ProximityAndApplicationStateSwitchTheCameraOnce) {
  StartWith({"mic"}, {"spk"});
  // Video has to be on before the sensor can switch it off; otherwise no "video bob" line would
  // appear below.
  engine_->EnableOutgoingVideo(true);
  engine_->CallStart("bob");
  Settle();
  Mark();
  impl()->OsMonitor_ProximitySensorChanged(true);
  impl()->OsMonitor_ProximitySensorChanged(true);
  Settle();
  EXPECT_EQ(Calls(), (Strings{"video bob 0", "outgoing media 10", "sound proximity 1"}))
      << "the same value twice makes one update";
  Mark();
  impl()->OsMonitor_ApplicationStateChanged(true);  // still hidden by the proximity sensor
  Settle();
  // Video was off already, so neither the channel nor the transport is called; the sound manager
  // still hears of the new state.
  EXPECT_EQ(Calls(), Strings{"sound inactive 1"});
  Mark();
  impl()->OsMonitor_ProximitySensorChanged(false);
  impl()->OsMonitor_ApplicationStateChanged(false);
  Settle();
  // The order shows that both conditions count: after the sensor clears, the application is still
  // inactive and only the sound manager is told. Video returns once the second condition clears
  // too.
  EXPECT_EQ(Calls(), (Strings{"sound proximity 0", "video bob 1", "outgoing media 11", "sound inactive 0"}));
}

TEST_F(DevicesTest, TheMonitorsReportsAtCallStartRunAfterTheCallStarted) {
  // Makes the engine's handlers leave entries such as "onAppStartCall(bob)@#voip.w" in log_, the
  // name, argument and thread that are compared below.
  voip2::SetHandlerTrace(&trace_);
  StartWith({"mic"}, {"spk"});
  // With this on, the platform's monitor reports the sensor when started as well as the
  // application state; without it the proximity entry expected below would not come.
  engine_->EnableProximityMonitoring(true);
  Mark();
  engine_->CallStart("bob");
  Settle();
  // Keeps the call-start and operating-system handlers from the start of the call onwards and
  // drops other entries; rfind(prefix, 0) == 0 is a test for "starts with".
  Strings handlers;
  for (const std::string& e : log_.From("onAppStartCall(bob)@#voip.w"))
    if (e.rfind("onAppStartCall", 0) == 0 || e.rfind("onVoip", 0) == 0)
      handlers.push_back(e);
  EXPECT_EQ(handlers, (Strings{"onAppStartCall(bob)@#voip.w", "onVoipProximitySensorChanged(0)@#voip.w",
                               "onVoipApplicationStateChanged(0)@#voip.w"}));
  // The allowed prefixes leave out "voice", "video" and "outgoing media", so any switching of what
  // flows out fails here. "outgoing media" does not pass as "media", because the match is at the
  // start of the line.
  for (const std::string& c : Calls())
    EXPECT_TRUE(c == "sound wired 0" || c.rfind("sound add", 0) == 0 || c.rfind("create", 0) == 0 ||
                c.rfind("media", 0) == 0)
        << c << ": a far sensor and a foreground application change no media";
}

// ---- other device events

TEST_F(DevicesTest, VoiceEngineDeviceStatusBecomesAPlaybackStatus) {
  StartWith({"mic"}, {"spk"});
  Mark();
  for (int state : {0, 1, 2, 4, 9})
    impl()->OnAudioDeviceStatusChanged(static_cast<voip::AudioDeviceState>(state));
  impl()->OnAudioRouteChanged(static_cast<voip::AudioRoute>(7));
  impl()->OnAudioDeviceError("device gone");
  Settle();
  // The five states give two reports, so those without a playback status are dropped; the route
  // change and the device error add none.
  EXPECT_EQ(Reports(), (Strings{"status 1 [] 0", "status 1 [] 3"}));

  Mark();
  engine_->SetLoudspeakerMode(true);
  Settle();
  EXPECT_EQ(Calls(), Strings{"sound speakerphone 1"});
  impl()->OnSoundMgr_SpeakerphoneModeChanged(true);
  impl()->DeviceMonitoringBluetoothHeadsetChanged(true);
  impl()->OsMonitor_AudioPathChanged(true);
  Settle();
  EXPECT_EQ(Reports(), Strings{"speakerphone 1"});
  // Calls() still starts at the mark above, so the first line is from SetLoudspeakerMode(). The
  // sound manager's own mode report is passed to the application without calling the sound manager
  // again, and the audio path change becomes "sound wired 1".
  EXPECT_EQ(Calls(), (Strings{"sound speakerphone 1", "sound wired 1"}));
}

// Each output starts at -7, a value outside the tables, so a result of -7 proves that the
// converter left the variable untouched for an input it does not know.
TEST(WebrtcToStatNamespaceConverterTest, TablesAndInputsOutsideThem) {
  namespace conv = voip2::WebrtcToStatNamespaceConverter;
  using Stat = voip::call_stat::CallStatInt;
  // Routes 1 and 2 change places, so a plain cast would be wrong here; 4 and -1 lie just outside
  // the table on either side.
  const int route[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, -7}, {-1, -7}};
  for (const auto& r : route) {
    auto code = static_cast<Stat::AudioDevicePathCode>(-7);
    conv::AudioPath(static_cast<voip::AudioRoute>(r[0]), code);
    EXPECT_EQ(code, r[1]) << r[0];
  }
  const int state[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, -7}};
  for (const auto& s : state) {
    auto code = static_cast<Stat::DeviceStatusCode>(-7);
    conv::AudioDeviceState(static_cast<voip::AudioDeviceState>(s[0]), code);
    EXPECT_EQ(code, s[1]) << s[0];
  }
  // States 3 and 4 both become 5 while 5 becomes 4, so the numbers cannot be passed through. The
  // three outputs are converted independently: with state 6 the status stays untouched but the
  // type is still set.
  const int capture[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {4, 5}, {5, 4}, {6, -7}};
  for (const auto& c : capture) {
    auto type = static_cast<Stat::VideoCaptureDeviceType>(-7);
    auto location = static_cast<Stat::VideoCaptureDeviceLocation>(-7);
    auto status = static_cast<Stat::DeviceStatusCode>(-7);
    conv::VideoCaptureDevice(static_cast<webrtc::VideoCaptureDeviceType>(2),
                             static_cast<webrtc::VideoCaptureDeviceLocation>(3),
                             static_cast<webrtc::VideoCaptureState>(c[0]), type, location, status);
    EXPECT_EQ(status, c[1]) << c[0];
    EXPECT_EQ(type, 2);
    EXPECT_EQ(location, -7) << "location 3 is outside the table";
  }
}

// Checks the services this platform supplies, without an engine. The observer notes calls in
// order, and they are compared directly after StartOsMonitor(), so the monitor must report from
// within that call and not later from another thread.
TEST(OsServicesTest, TheDummiesAnswerAsThisPlatformHasNothing) {
  struct Observer : voip2::OsMonitorObserver {
    std::vector<std::string> calls;
    void OsMonitor_AudioPathChanged(bool) override { calls.push_back("path"); }
    void OsMonitor_ProximitySensorChanged(bool near) override { calls.push_back("proximity " + std::to_string(near)); }
    void OsMonitor_ApplicationStateChanged(bool inactive) override {
      calls.push_back("inactive " + std::to_string(inactive));
    }
    void OsMonitor_GsmCallStarted(bool) override { calls.push_back("gsm"); }
    void OsMonitor_ActiveNetworkChanged(voip2::NetworkInfo::NetworkType, voip2::NetworkInfo::NetworkSubtype) override {
      calls.push_back("network");
    }
    void OsMonitor_LowMemoryWarning(bool, int, int, int) override { calls.push_back("memory"); }
  } observer;
  std::unique_ptr<voip2::OsMonitor> monitor = voip2::OsMonitor::CreateOsMonitor(observer, true);
  // Starts as true so that the false expected below can only come from the monitor writing it.
  bool wired = true;
  EXPECT_TRUE(monitor->StartOsMonitor(wired, false));
  EXPECT_FALSE(wired);
  EXPECT_EQ(observer.calls, Strings{"inactive 0"});
  wired = true;
  EXPECT_TRUE(monitor->StartOsMonitor(wired, true));
  // The list carries on from the first start. The second start, with its flag set, adds the
  // proximity report ahead of the application state, the order the call-start test sees in the
  // engine's handlers.
  EXPECT_EQ(observer.calls, (Strings{"inactive 0", "proximity 0", "inactive 0"}));
  monitor->StopOsMonitor();
  // Instance() has to return the same object on repeated calls, which comparing the addresses
  // shows.
  EXPECT_EQ(&voip2::OsPermissionChecker::Instance(), &voip2::OsPermissionChecker::Instance());
  EXPECT_EQ(voip2::OsPermissionChecker::Instance().GetMicrophonePermission(), 1);
  EXPECT_EQ(voip2::OsPermissionChecker::Instance().GetCameraPermission(), 1);
  std::unique_ptr<voip2::DisplayWatchdog> watchdog = voip2::DisplayWatchdog::CreateDisplayWatchdog();
  ASSERT_NE(watchdog, nullptr);
  watchdog->BlockScreensaver(true);
  // Takes the unique_ptr itself by reference and leaves it null, so the caller keeps no pointer to
  // the destroyed object.
  voip2::DisplayWatchdog::DestroyDisplayWatchdog(watchdog);
  EXPECT_EQ(watchdog, nullptr);
}

}  // namespace
}  // namespace fakes
