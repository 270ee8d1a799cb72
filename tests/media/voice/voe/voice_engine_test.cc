// The voice engine's interfaces against their specified results and error
// codes, on a scripted sound device.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_device/audio_device_generic.h"
#include "base/thread.h"
#include "device/audio_device_impl.h"
#include "transport/rtp_rtcp/rtcp_receiver.h"
#include "voe/shared_data.h"
#include "voe/voe_errors.h"
#include "voe/voice_engine.h"
#include "voe/voice_engine_observer.h"

namespace webrtc {
namespace {

// A sound device whose answers the test sets; state shared with the test.
struct DeviceState {
  // Set, Get, Put and Take lock this for one access at a time. It is not recursive, so a method
  // that already holds it must touch the fields directly and not call those helpers.
  std::mutex mutex;
  bool playing = false, recording = false, stereo_recording = true, fail_names = false;
  // Signed so that a test can script -1, a failed device query. The device reports it for playout
  // and recording alike.
  int16_t devices = 2;
  // The two maxima differ so that a test can check the scaling from the engine's 0 to 255 range to
  // device units separately for microphone and speaker.
  uint32_t mic_volume = 0, mic_max = 65535, spk_volume = 0, spk_max = 1000;
  // Starts at a number that no test here selects, so any recorded choice stands out from it.
  int selected_recording = -9;
  // Counts starts as well as keeping the flag, because a needless second start would leave
  // recording at true and go unnoticed.
  int recording_starts = 0;
  // Counts calls because a repeated SetAGC with the same value would not show in agc.
  int agc_calls = 0;
  bool agc = false;
};

// A backend that answers from DeviceState and records what the engine asked of it. It moves no
// audio and starts no threads; the buffer it is handed is ignored, so a test that needs audio
// calls the engine's transport itself.
class ScriptedDevice : public AudioDeviceGeneric {
 public:
  explicit ScriptedDevice(std::shared_ptr<DeviceState> s) : s_(std::move(s)) {}
  int32_t ActiveAudioLayer(AudioLayer& layer) const override {
    layer = kLinuxPulseAudio;
    return 0;
  }
  int32_t Init() override { return 0; }
  int32_t Terminate() override { return 0; }
  bool Initialized() const override { return true; }
  void AttachAudioBuffer(AudioDeviceBuffer*) override {}
  // The count follows the script, but Name and the setters by index accept 0 and 1 whatever it
  // says. Scripting devices = -1 therefore breaks counting and nothing else.
  int16_t PlayoutDevices() override { return s_->devices; }
  int16_t RecordingDevices() override { return s_->devices; }
  int32_t PlayoutDeviceName(uint16_t i, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override {
    return Name(i, "speaker", name, guid);
  }
  int32_t RecordingDeviceName(uint16_t i, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override {
    return Name(i, "microphone", name, guid);
  }
  int32_t SetPlayoutDevice(uint16_t i) override { return i < 2 ? 0 : -1; }
  int32_t SetPlayoutDevice(WindowsDeviceType) override { return 0; }
  // Stores the index before judging it, so a refused index such as 5 still ends up in
  // selected_recording if the call gets this far.
  int32_t SetRecordingDevice(uint16_t i) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->selected_recording = i;
    return i < 2 ? 0 : -1;
  }
  // Keeps the enumerator as a plain int. A test that reads -2 back knows this overload was used,
  // since the uint16_t one would have turned -2 into 65534.
  int32_t SetRecordingDevice(WindowsDeviceType type) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->selected_recording = type;
    return 0;
  }
  // The comma expression writes the output first and then yields 0, the success code. The other
  // one-line getters use the same form.
  int32_t PlayoutIsAvailable(bool& a) override { return a = true, 0; }
  int32_t RecordingIsAvailable(bool& a) override { return a = true, 0; }
  int32_t InitPlayout() override { return 0; }
  bool PlayoutIsInitialized() const override { return true; }
  int32_t InitRecording() override { return 0; }
  bool RecordingIsInitialized() const override { return true; }
  int32_t StartPlayout() override { return Set(s_->playing, true); }
  int32_t StopPlayout() override { return Set(s_->playing, false); }
  bool Playing() const override { return Get(s_->playing); }
  // Takes the lock itself because the flag and the count change together. Calling Set here would
  // lock the same mutex twice.
  int32_t StartRecording() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->recording = true;
    s_->recording_starts++;
    return 0;
  }
  int32_t StopRecording() override { return Set(s_->recording, false); }
  bool Recording() const override { return Get(s_->recording); }
  int32_t SetAGC(bool enable) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->agc_calls++;
    s_->agc = enable;
    return 0;
  }
  int32_t InitSpeaker() override { return 0; }
  int32_t InitMicrophone() override { return 0; }
  // Stored as given, with no check against spk_max, so the test sees exactly the value the engine
  // computed.
  int32_t SetSpeakerVolume(uint32_t v) override { return Put(s_->spk_volume, v); }
  int32_t SpeakerVolume(uint32_t& v) const override { return Take(s_->spk_volume, v); }
  int32_t MaxSpeakerVolume(uint32_t& v) const override { return Take(s_->spk_max, v); }
  int32_t MinSpeakerVolume(uint32_t& v) const override { return v = 0, 0; }
  int32_t SetMicrophoneVolume(uint32_t v) override { return Put(s_->mic_volume, v); }
  int32_t MicrophoneVolume(uint32_t& v) const override { return Take(s_->mic_volume, v); }
  int32_t MaxMicrophoneVolume(uint32_t& v) const override { return Take(s_->mic_max, v); }
  int32_t MinMicrophoneVolume(uint32_t& v) const override { return v = 0, 0; }
  int32_t SpeakerMute(bool& m) const override { return m = false, 0; }
  int32_t MicrophoneMute(bool& m) const override { return m = false, 0; }
  int32_t StereoPlayoutIsAvailable(bool& a) override { return a = true, 0; }
  int32_t SetStereoPlayout(bool) override { return 0; }
  // Reads the script at the moment of the query, so a test has to set stereo_recording before the
  // engine asks.
  int32_t StereoRecordingIsAvailable(bool& a) override { return a = Get(s_->stereo_recording), 0; }
  int32_t SetStereoRecording(bool) override { return 0; }

 private:
  // Fails for an index of 2 or more, or when fail_names is set, and then leaves both buffers
  // untouched. Otherwise index 1 with kind "speaker" gives the name "speaker 1" and the guid
  // "speaker-1"; the different separators reveal a mix-up of the two.
  int32_t Name(uint16_t i, const char* kind, char* name, char* guid) {
    if (i >= 2 || Get(s_->fail_names)) return -1;
    std::snprintf(name, kAdmMaxDeviceNameSize, "%s %u", kind, i);
    std::snprintf(guid, kAdmMaxGuidSize, "%s-%u", kind, i);
    return 0;
  }
  int32_t Set(bool& field, bool value) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    field = value;
    return 0;
  }
  // Can lock inside a const method because const covers the pointer s_ and not the DeviceState it
  // points to.
  bool Get(const bool& field) const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return field;
  }
  int32_t Put(uint32_t& field, uint32_t value) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    field = value;
    return 0;
  }
  // Returns the value through the output argument, since the return value is the status code of
  // the device interface.
  int32_t Take(const uint32_t& field, uint32_t& out) const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    out = field;
    return 0;
  }
  // Shared with the test, so the state stays valid whichever of the two goes away first.
  std::shared_ptr<DeviceState> s_;
};

// A channel needs an observer to be created. This one drops received data and lets outgoing
// packets go nowhere.
class NullObserver : public VoiceChannelObserver {
 public:
  void OnApplicationDataReceived(uint8_t, uint32_t, const uint8_t*, uint32_t) override {}
  void CallbackOnTransportQualityChanged(uint8_t) override {}
  // Returning n reports the whole packet as sent, so the sending side sees no transport failure.
  int SendAudioPacket(const void*, int n) override { return n; }
  int SendAudioRTCPPacket(const void*, int n) override { return n; }
};

// Turns each callback into a short string in order of arrival, so that a test can compare a whole
// sequence at once.
class EventLog : public VoiceEngineObserver {
 public:
  // Writes the device number and leaves the volume out. The string shows which device the event
  // was for, not what level it carried.
  void VEOnAudioDeviceVolumeChanged(Device d, float v) override { events.push_back("volume " + std::to_string(d)); }
  void VEOnAudioDeviceMuteChanged(Device d, bool m) override { events.push_back("mute " + std::to_string(d)); }
  void VEOnAudioDeviceStatusChanged(AudioDeviceState s) override { events.push_back("status " + std::to_string(s)); }
  void VEOnAudioRouteChanged(AudioRoute r) override { events.push_back("route"); }
  void VEOnAudioDeviceError(const std::string& e) override { events.push_back("error " + e); }
  std::vector<std::string> events;
};

// An engine on a scripted device with four of its interfaces already taken. The constructor does
// not call Init, so a test can check what happens before it and choose whether to run with a
// device. A test that takes further interfaces must release them before this object is destroyed.
struct Engine {
  Engine() : state(std::make_shared<DeviceState>()) {
    // Both threads run before the engine is created, because it is handed them at creation.
    media.Start();
    worker.Start();
    engine = VoiceEngine::CreateVoiceEngine(media, worker);
    // A local copy lets the lambda below capture the shared pointer by value. The factory then
    // keeps the state alive without depending on this object.
    auto s = state;
    // Installed before a test can call Init. Every call makes a new ScriptedDevice on the same
    // state, so what the test scripts and reads does not depend on which device object is in use.
    VoiceEngine::SetAudioDeviceFactory(*engine, [s](int32_t id, talk_base::Thread& thread, AudioLayer layer) {
      return AudioDeviceModuleImpl::CreateAudioDeviceModuleWithBackend(id, thread,
                                                                      std::make_unique<ScriptedDevice>(s), layer);
    });
    base = VoEBase::GetInterface(*engine);
    hw = VoEHardware::GetInterface(*engine);
    volume = VoEVolumeControl::GetInterface(*engine);
    rtp = VoERTP_RTCP::GetInterface(*engine);
  }
  // The order matters. DestroyVoiceEngine without force refuses while an interface is held, so the
  // four are released first, and the threads stop last because the engine was built on them.
  ~Engine() {
    base->Release();
    hw->Release();
    volume->Release();
    rtp->Release();
    EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, false));
    worker.Stop();
    media.Stop();
  }
  // The last error is shared by the interfaces of one engine, so asking base also reports failures
  // of hw, volume, rtp and others.
  int Last() { return base->LastError(); }
  talk_base::Thread media, worker;
  std::shared_ptr<DeviceState> state;
  VoiceEngine* engine = nullptr;
  VoEBase* base = nullptr;
  VoEHardware* hw = nullptr;
  VoEVolumeControl* volume = nullptr;
  VoERTP_RTCP* rtp = nullptr;
  // A member, so it outlives the engine: members are destroyed after the destructor body, which
  // has by then destroyed the engine and any channel still pointing here.
  NullObserver observer;
};

// One call with its expected outcome. The call is a stored function, so it runs when RunTable
// reaches the row and not when the table is built.
struct Row {
  const char* what;
  std::function<int()> call;
  int result;
  int last_error;  // -1: not checked
};

// Runs the rows in order, and later rows build on the state left by earlier ones. EXPECT lets the
// table continue after a mismatch, so the first failure reported is the one to look at. The last
// error is read directly after its own call, before another row can replace it.
void RunTable(Engine& e, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(r.result, r.call()) << r.what;
    if (r.last_error >= 0) {
      EXPECT_EQ(r.last_error, e.Last()) << r.what;
    }
  }
}

// Walks through the life of an engine by hand instead of through the Engine fixture, because the
// reference counts and the pointer itself are what is checked.
TEST(VoiceEngine, InterfacesCountTheirReferences) {
  talk_base::Thread media, worker;
  media.Start();
  worker.Start();
  // Compared with the count at the start and not with 0, so the result does not depend on other
  // engines in the process.
  const int before = VoiceEngine::InstanceCount();
  VoiceEngine* engine = VoiceEngine::CreateVoiceEngine(media, worker);
  EXPECT_EQ(before + 1, VoiceEngine::InstanceCount());
  VoEBase* base = VoEBase::GetInterface(*engine);
  VoEDtmf* dtmf = VoEDtmf::GetInterface(*engine);
  VoECodec* codec = GetVoECodecInterface(*engine);
  // Indexes run from 0 to 23, so 24 below is the first one past the end.
  EXPECT_EQ(24, codec->NumOfCodecs());
  VoiceCodec c;
  EXPECT_EQ(-1, codec->GetCodecByIndex(24, c));
  EXPECT_EQ(VE_INVALID_LISTNR, base->LastError());
  EXPECT_EQ(0, codec->GetCodecByIndex(0, c));
  // The codec is a valid table entry, so the missing Init is what makes this fail.
  EXPECT_EQ(-1, codec->SetSendCodec(c, false));
  EXPECT_EQ(VE_NOT_INITED, base->LastError());
  // Three interfaces are held, so the unforced destroy is refused. The pointer is passed by
  // reference and must stay usable after a refusal.
  EXPECT_FALSE(VoiceEngine::DestroyVoiceEngine(engine, false));
  EXPECT_NE(nullptr, engine);
  // Release returns the references left on that interface. Each interface has its own count: this
  // one reaches 0 while codec and base are still held.
  EXPECT_EQ(0, dtmf->Release());
  EXPECT_EQ(0, codec->Release());
  EXPECT_EQ(0, base->Release());
  // Released beyond zero: the count stays 0, 9016.
  EXPECT_EQ(-1, base->Release());
  // The pointer still answers after its count has reached 0, because the engine behind it is alive
  // until the destroy call below.
  EXPECT_EQ(VE_INTERFACE_NOT_FOUND, base->LastError());
  EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, false));
  // A successful destroy clears the caller's pointer, which is why the second call below receives
  // null and reports false.
  EXPECT_EQ(nullptr, engine);
  EXPECT_FALSE(VoiceEngine::DestroyVoiceEngine(engine, false));
  EXPECT_EQ(before, VoiceEngine::InstanceCount());
  // Forced, with an interface held.
  engine = VoiceEngine::CreateVoiceEngine(media, worker);
  // The result is dropped on purpose: the reference stays counted, and an unforced destroy would
  // be refused here.
  VoEHardware::GetInterface(*engine);
  EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, true));
  worker.Stop();
  media.Stop();
}

// Covers the codes before Init, the checks after it, and then the exact device values and scripted
// device failures.
TEST(VoiceEngine, BaseHardwareAndVolumeCodes) {
  Engine e;
  unsigned u = 0;
  int n = 0;
  float f = 0;
  // Filled in by the "channel" row. The lambdas capture it by reference, so later rows see the new
  // id and not this -1.
  int channel = -1;
  // The row order is part of the test: the first rows need an engine without Init, and the channel
  // rows need the channel made midway. "mode control" returns 0 and still records
  // VE_FUNC_NOT_SUPPORTED, so a zero result does not mean that no error was stored.
  RunTable(e, {
      {"CreateChannel before Init", [&] { return e.base->CreateChannel(e.observer); }, -1, VE_NOT_INITED},
      {"StartSend before Init", [&] { return e.base->StartSend(0); }, -1, VE_NOT_INITED},
      {"MuteIncomingAudio before Init", [&] { return e.base->MuteIncomingAudio(0, true); }, -1, VE_NOT_INITED},
      {"SetSpeakerVolume before Init", [&] { return e.volume->SetSpeakerVolume(10); }, -1, VE_NOT_INITED},
      {"layer 8", [&] { return e.hw->SetAudioDeviceLayer(8); }, -1, VE_INVALID_ARGUMENT},
      {"layer 4", [&] { return e.hw->SetAudioDeviceLayer(4); }, 0, -1},
      {"Init", [&] { return e.base->Init(); }, 0, -1},
      {"Init again", [&] { return e.base->Init(); }, 0, -1},
      {"layer after Init", [&] { return e.hw->SetAudioDeviceLayer(6); }, -1, VE_ALREADY_INITED},
      {"layer read from the device", [&] { return e.hw->GetAudioDeviceLayer(n) == 0 && n == 4 ? 0 : -1; }, 0, -1},
      {"unknown channel", [&] { return e.base->StartSend(31); }, -1, VE_CHANNEL_NOT_VALID},
      {"speaker 256", [&] { return e.volume->SetSpeakerVolume(256); }, -1, VE_INVALID_ARGUMENT},
      {"speaker 255", [&] { return e.volume->SetSpeakerVolume(255); }, 0, -1},
      {"speaker reads 255", [&] { return e.volume->GetSpeakerVolume(u) == 0 && u == 255 ? 0 : -1; }, 0, -1},
      {"mic 128", [&] { return e.volume->SetMicrophoneVolume(128); }, 0, -1},
      {"mic reads 128", [&] { return e.volume->GetMicrophoneVolume(u) == 0 && u == 128 ? 0 : -1; }, 0, -1},
      {"mic 256", [&] { return e.volume->SetMicrophoneVolume(256); }, -1, VE_INVALID_ARGUMENT},
      {"mode control", [&] { return e.hw->EnableAudioModeControl(true); }, 0, VE_FUNC_NOT_SUPPORTED},
      {"loudspeaker", [&] { return e.hw->SetLoudspeakerStatus(true); }, -1, VE_FUNC_NOT_SUPPORTED},
      {"devices", [&] { return e.hw->GetNumOfPlayoutDevices(n) == 0 && n == 2 ? 0 : -1; }, 0, -1},
      {"channel", [&] { return (channel = e.base->CreateChannel(e.observer)); }, 0, -1},
      {"scaling 10.0", [&] { return e.volume->SetChannelOutputVolumeScaling(channel, 10.0f); }, 0, -1},
      {"scaling 10.01", [&] { return e.volume->SetChannelOutputVolumeScaling(channel, 10.01f); }, -1,
       VE_INVALID_ARGUMENT},
      {"scaling -0.1", [&] { return e.volume->SetChannelOutputVolumeScaling(channel, -0.1f); }, -1,
       VE_INVALID_ARGUMENT},
      {"scaling read", [&] { return e.volume->GetChannelOutputVolumeScaling(channel, f) == 0 && f == 10.0f ? 0 : -1; },
       0, -1},
      {"scaling unknown channel", [&] { return e.volume->SetChannelOutputVolumeScaling(9, 1.0f); }, -1,
       VE_CHANNEL_NOT_VALID},
      {"mixed level", [&] { return e.volume->GetSpeechOutputLevel(-1, u); }, 0, -1},
      {"3-byte packet", [&] { return e.rtp->ReceivedPacket(channel, "\x80\x00\x00", 3); }, -1, VE_INVALID_PACKET},
      {"4-byte packet", [&] { return e.rtp->ReceivedPacket(channel, "\x80\x00\x00\x01", 4); }, 0, -1},
      {"packet for no channel", [&] { return e.rtp->ReceivedPacket(7, "\x80\x00\x00\x01", 4); }, -1,
       VE_CHANNEL_NOT_VALID},
      {"delete", [&] { return e.base->DeleteChannel(channel); }, 0, -1},
  });
  // The exact device values behind the rounding.
  EXPECT_EQ(1000u, e.state->spk_volume);
  // Engine levels run from 0 to 255. Speaker level 255 maps to the device maximum of 1000, and
  // microphone level 128 gives 128 * 65535 / 255 = 128 * 257 = 32896. Reading back must invert
  // this to the same level.
  EXPECT_EQ(32896u, e.state->mic_volume);
  // With a device maximum of 0 there is no range to scale by, so the read must fail instead of
  // returning a level.
  e.state->mic_max = 0;
  EXPECT_EQ(-1, e.volume->GetMicrophoneVolume(u));
  EXPECT_EQ(VE_GET_MIC_VOL_ERROR, e.Last());
  // Index 0 is valid, so the scripted failure is the reason the name cannot be read.
  e.state->fail_names = true;
  std::string name, guid;
  EXPECT_EQ(-1, e.hw->GetRecordingDeviceName(0, name, guid));
  EXPECT_EQ(VE_CANNOT_RETRIEVE_DEVICE_NAME, e.Last());
  e.state->fail_names = false;
  // Index 1, because index 0 could also come from a value that was never passed on.
  EXPECT_EQ(0, e.hw->GetPlayoutDeviceName(1, name, guid));
  EXPECT_EQ("speaker 1", name);
  EXPECT_EQ("speaker-1", guid);
  e.state->devices = -1;
  EXPECT_EQ(-1, e.hw->GetNumOfPlayoutDevices(n));
  // The table left n at 2, so this shows that the failed query still writes its output, as 0.
  EXPECT_EQ(0, n);
}

// Running out of channels returns -1 without recording an error. A known error is planted first,
// because otherwise an untouched code could not be told from a new one.
TEST(VoiceEngine, ThirtyThirdChannelLeavesTheLastError) {
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  EXPECT_EQ(32, e.base->MaxNumOfChannels());
  // Ids are handed out from 0 upwards without gaps, so i is also the expected id. With 32 made, 0
  // to 31 are all taken.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(i, e.base->CreateChannel(e.observer));
  e.hw->SetAudioDeviceLayer(6);  // records 8112
  EXPECT_EQ(-1, e.base->CreateChannel(e.observer));
  EXPECT_EQ(VE_ALREADY_INITED, e.Last());
  for (int i = 0; i < 32; ++i) e.base->DeleteChannel(i);
  // Ids of deleted channels are used again, starting from the lowest.
  EXPECT_EQ(0, e.base->CreateChannel(e.observer));
  e.base->DeleteChannel(0);
}

// The microphone is shared by the channels: the first sender starts it and the last one to stop or
// be deleted stops it.
TEST(VoiceEngine, MicrophoneRunsWhileSomeChannelSends) {
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int a = e.base->CreateChannel(e.observer);
  const int b = e.base->CreateChannel(e.observer);
  // Creating channels is not enough to start the device.
  EXPECT_FALSE(e.state->recording);
  ASSERT_EQ(0, e.base->StartSend(a));
  EXPECT_TRUE(e.state->recording);
  ASSERT_EQ(0, e.base->StartSend(b));
  ASSERT_EQ(0, e.base->StartSend(b));  // already sending: the device is not touched
  // Three StartSend calls on two channels have led to one device start.
  EXPECT_EQ(1, e.state->recording_starts);
  ASSERT_EQ(0, e.base->StopSend(a));
  // Channel b is still sending, so the microphone must survive the stop of a.
  EXPECT_TRUE(e.state->recording);
  ASSERT_EQ(0, e.base->StopSend(b));
  EXPECT_FALSE(e.state->recording);
  // Deleting the last sender stops it too.
  ASSERT_EQ(0, e.base->StartSend(a));
  EXPECT_TRUE(e.state->recording);
  e.base->DeleteChannel(a);
  EXPECT_FALSE(e.state->recording);
  e.base->DeleteChannel(b);

  // A device switch while recording restarts it; a bad stereo channel is
  // refused before anything stops, so the microphone goes on.
  ASSERT_EQ(0, e.hw->StartRecording());
  // The first argument is the device index and the second the stereo channel, where 2 is accepted
  // and 3 is refused further down.
  ASSERT_EQ(0, e.hw->SetRecordingDevice(1, 2));
  EXPECT_TRUE(e.state->recording);
  EXPECT_EQ(1, e.state->selected_recording);
  // Negative numbers name a default device and not an index, and reach the backend through the
  // WindowsDeviceType overload.
  ASSERT_EQ(0, e.hw->SetRecordingDevice(-2, 2));
  EXPECT_EQ(-2, e.state->selected_recording);
  EXPECT_EQ(-1, e.hw->SetRecordingDevice(0, 3));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());
  EXPECT_TRUE(e.state->recording);
  // The selection is still that of the last accepted call, so the refused one never reached the
  // backend.
  EXPECT_EQ(-2, e.state->selected_recording);
  // A device the module refuses leaves the one that ran running.
  EXPECT_EQ(-1, e.hw->SetRecordingDevice(5, 2));
  // selected_recording is not compared here, because the backend stores an index even when it
  // refuses it.
  EXPECT_TRUE(e.state->recording);
  ASSERT_EQ(0, e.hw->StopRecording());
  ASSERT_EQ(0, e.hw->StartPlayout());
  EXPECT_TRUE(e.state->playing);
  ASSERT_EQ(0, e.hw->StopPlayout());
  EXPECT_FALSE(e.state->playing);
}

TEST(VoiceEngine, DeviceEventsReachTheObserverWithTheirDeviceNumbers) {
  Engine e;
  EventLog log;
  ASSERT_EQ(0, e.base->RegisterVoiceEngineObserver(log));
  // One observer at a time: a second registration is refused, even of the same object.
  EXPECT_EQ(-1, e.base->RegisterVoiceEngineObserver(log));
  EXPECT_EQ(VE_INVALID_OPERATION, e.Last());
  // The object behind base also implements AudioDeviceObserver. The cast gives the test that side,
  // so it can raise device events without a real device.
  auto* events = dynamic_cast<AudioDeviceObserver*>(e.base);
  ASSERT_NE(nullptr, events);
  events->OnAudioVolumeChanged(kAudioDeviceMicrophone, 0.5f);
  events->OnAudioMuteChanged(kAudioDeviceSpeaker, true);
  events->OnAudioStatusUpdate(kAudioDeviceStateStarted);
  events->OnAudioError("gone");
  // The numbers are the enumerators as ints: microphone 1, speaker 2, started 1. The volume 0.5 is
  // not in the text because EventLog leaves it out.
  EXPECT_EQ((std::vector<std::string>{"volume 1", "mute 2", "status 1", "error gone"}), log.events);
  EXPECT_EQ(0, e.base->DeRegisterVoiceEngineObserver());
  // Removing an observer that is not there returns 0 but records VE_INVALID_OPERATION, so the
  // difference shows in the last error and not in the result.
  EXPECT_EQ(0, e.base->DeRegisterVoiceEngineObserver());
  EXPECT_EQ(VE_INVALID_OPERATION, e.Last());
  events->OnAudioError("unheard");
  // Four events were logged before, so the one raised after removal did not arrive.
  EXPECT_EQ(4u, log.events.size());
}

// The shared block behind the interfaces, for what only the engine sees.
voe::SharedData& Shared(VoEBase* base) { return *dynamic_cast<voe::SharedData*>(base); }

TEST(VoiceEngine, ProcessingDefaultsFollowTheRecordingDevice) {
  using Apm = voe::AudioProcessing;
  // Every pass builds a new engine, because the defaults are set up by Init and later calls change
  // them.
  for (bool stereo : {true, false}) {
    Engine e;
    // Set before Init, which asks the device about stereo and chooses the number of input channels
    // from the answer.
    e.state->stereo_recording = stereo;
    ASSERT_EQ(0, e.base->Init());
    Apm* apm = Shared(e.base).audio_processing();
    ASSERT_NE(nullptr, apm);
    EXPECT_EQ(stereo ? 2 : 1, apm->num_input_channels());
    EXPECT_EQ(1, apm->num_output_channels());
    EXPECT_EQ(8000, apm->sample_rate_hz());
    EXPECT_EQ(48000, apm->echo_cancellation()->device_sample_rate_hz());
    EXPECT_TRUE(apm->high_pass_filter()->is_enabled());
    EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
    EXPECT_FALSE(apm->echo_cancellation()->is_drift_compensation_enabled());
    EXPECT_FALSE(apm->noise_suppression()->is_enabled());
    EXPECT_EQ(Apm::NoiseSuppression::kModerate, apm->noise_suppression()->level());
    EXPECT_TRUE(apm->gain_control()->is_enabled());
    EXPECT_EQ(Apm::GainControl::kAdaptiveAnalog, apm->gain_control()->mode());
    EXPECT_FALSE(apm->voice_detection()->is_enabled());
    EXPECT_TRUE(apm->audio_effect()->is_enabled());
    // The second channel switches the digital gain stage off; deleting it
    // leaves it off.
    const int a = e.base->CreateChannel(e.observer);
    EXPECT_TRUE(apm->gain_control()->is_digital_agc_enabled());
    const int b = e.base->CreateChannel(e.observer);
    EXPECT_FALSE(apm->gain_control()->is_digital_agc_enabled());
    e.base->DeleteChannel(b);
    // With one channel left the stage could run again, but it is not restored. Code that wants it
    // back has to switch it on itself.
    EXPECT_FALSE(apm->gain_control()->is_digital_agc_enabled());
    e.base->DeleteChannel(a);
  }
}

TEST(VoiceEngine, WithoutDevicesTheEngineStillMakesChannels) {
  Engine e;
  // The argument true asks for an engine without a sound device, so there is no device module to
  // find below.
  ASSERT_EQ(0, e.base->Init(true));
  EXPECT_EQ(nullptr, Shared(e.base).audio_device());
  // There is no device to ask about stereo here, and two input channels are used.
  EXPECT_EQ(2, Shared(e.base).audio_processing()->num_input_channels());
  const int ch = e.base->CreateChannel(e.observer);
  ASSERT_EQ(0, ch);
  // Sending works without a microphone: the audio can come in through the transport, as the level
  // statistics test does.
  EXPECT_EQ(0, e.base->StartSend(ch));
  // Raw output recording is refused without a device, while StopPlayout below has nothing to stop
  // and succeeds.
  EXPECT_EQ(-1, e.base->StartRawOutputFileRecording("x.wav"));
  EXPECT_EQ(0, e.hw->StopPlayout());
  e.base->DeleteChannel(ch);
}

TEST(VoiceEngine, ChannelsLeftAtTheEndAreDestroyedFirst) {
  talk_base::Thread media, worker;
  media.Start();
  worker.Start();
  VoiceEngine* engine = VoiceEngine::CreateVoiceEngine(media, worker);
  VoEBase* base = VoEBase::GetInterface(*engine);
  // Must live until the engine is destroyed, because both channels still refer to it then.
  NullObserver observer;
  ASSERT_EQ(0, base->Init(true));
  ASSERT_EQ(0, base->CreateChannel(observer));
  ASSERT_EQ(1, base->CreateChannel(observer));
  // Releasing the interface is enough for the unforced destroy to succeed. Channels do not count
  // as references, so the two left behind must not block it.
  base->Release();
  EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, false));
  worker.Stop();
  media.Stop();
}

// ---- processing control ----

// Sets the send codec by name (the transmit mixer encodes nothing before).
void UseSendCodec(Engine& e, const char* name) {
  VoECodec* codecs = GetVoECodecInterface(*e.engine);
  VoiceCodec c;
  // Stops at the first table entry with the wanted name, so c keeps that entry's rate, packet size
  // and channels.
  for (int i = 0; i < codecs->NumOfCodecs(); ++i) {
    if (codecs->GetCodecByIndex(i, c) == 0 && std::string(c.plname) == name) break;
  }
  // ASSERT_EQ returns from this helper on failure and not from the test that called it.
  ASSERT_EQ(0, codecs->SetSendCodec(c, false)) << name;
  codecs->Release();
}

// Adds the processing interface to the fixture. The derived destructor runs before ~Engine, so ap
// is released before the unforced destroy that would otherwise be refused.
struct Processing : Engine {
  Processing() {
    ap = VoEAudioProcessing::GetInterface(*engine);
  }
  ~Processing() { ap->Release(); }
  // Reaches the processing module behind the interfaces, so a test can compare what was requested
  // with what the module really does. It exists after Init.
  voe::AudioProcessing& Apm() { return *dynamic_cast<voe::SharedData*>(base)->audio_processing(); }
  VoEAudioProcessing* ap = nullptr;
};

TEST(VoiceProcessing, ModeTablesBothWays) {
  Processing e;
  bool on = false;
  NsModes ns = kNsUnchanged;
  EXPECT_EQ(-1, e.ap->SetNsStatus(true, kNsHighSuppression));
  EXPECT_EQ(VE_NOT_INITED, e.Last());
  ASSERT_EQ(0, e.base->Init());

  // Noise suppression: mode set → mode read back (the level's own mode).
  const struct {
    // Modes 1 and 2 are aliases: they select the levels that read back as 4 and 5. Mode 0 keeps
    // the current level, so its expected 6 comes from the row before it and the order must stay.
    int set, read;
  } ns_rows[] = {{1, 4}, {2, 5}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {0, 6}};
  for (const auto& r : ns_rows) {
    ASSERT_EQ(0, e.ap->SetNsStatus(true, static_cast<NsModes>(r.set))) << r.set;
    ASSERT_EQ(0, e.ap->GetNsStatus(on, ns));
    EXPECT_TRUE(on);
    EXPECT_EQ(r.read, ns) << "NS mode " << r.set;
  }
  ASSERT_EQ(0, e.ap->SetNsStatus(false, kNsLowSuppression));
  ASSERT_EQ(0, e.ap->GetNsStatus(on, ns));
  EXPECT_FALSE(on);
  // The level is applied even when suppression is switched off: the table left it at 6 and it now
  // reads low.
  EXPECT_EQ(kNsLowSuppression, ns);
  // The values next to the valid range of 0 to 6 on either side.
  for (int bad : {7, -1}) {
    EXPECT_EQ(-1, e.ap->SetNsStatus(true, static_cast<NsModes>(bad)));
    EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());
  }

  // Gain control: mode set → (enabled, mode read back); the sound device's
  // gain control follows except in fixed digital mode.
  AgcModes agc = kAgcUnchanged;
  // The order matters here too. Mode 1 reads back as 2. Mode 5 switches gain control off although
  // the call passes true, and leaves the mode at 2 from the row before. Mode 0 then switches it on
  // again with that same mode.
  const struct {
    int set;
    bool enabled;
    int read;
    bool device_called;
  } agc_rows[] = {{3, true, 3, true}, {1, true, 2, true}, {4, true, 4, false},
                  {2, true, 2, true}, {5, false, 2, true}, {0, true, 2, true}};
  for (const auto& r : agc_rows) {
    // Taken before the call, because the count grows over the rows. Mode 4 must leave it as it is
    // and the other modes must add exactly one.
    const int calls = e.state->agc_calls;
    ASSERT_EQ(0, e.ap->SetAgcStatus(true, static_cast<AgcModes>(r.set))) << r.set;
    ASSERT_EQ(0, e.ap->GetAgcStatus(on, agc));
    EXPECT_EQ(r.enabled, on) << "AGC mode " << r.set;
    EXPECT_EQ(r.read, agc) << "AGC mode " << r.set;
    EXPECT_EQ(r.device_called ? calls + 1 : calls, e.state->agc_calls) << "AGC mode " << r.set;
  }
  EXPECT_TRUE(e.state->agc);
  EXPECT_EQ(-1, e.ap->SetAgcStatus(true, static_cast<AgcModes>(6)));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());

  AgcConfig config{7, 12, false};
  ASSERT_EQ(0, e.ap->SetAgcConfig(config));
  AgcConfig read;
  ASSERT_EQ(0, e.ap->GetAgcConfig(read));
  EXPECT_EQ(7, read.targetLeveldBOv);
  EXPECT_EQ(12, read.digitalCompressionGaindB);
  EXPECT_FALSE(read.limiterEnable);
  // The refusal comes as VE_APM_ERROR and not as the VE_INVALID_ARGUMENT of a bad mode, so callers
  // cannot rely on one code for bad input.
  EXPECT_EQ(-1, e.ap->SetAgcConfig(AgcConfig{7, 91, true}));
  EXPECT_EQ(VE_APM_ERROR, e.Last());

  // The mobile canceller's routing modes.
  AecmModes aecm = kAecmEarpiece;
  bool cng = true;
  // The comfort noise flag alternates, true for even modes, so a getter that returned a fixed
  // value would fail on the next pass.
  for (int m = 0; m <= 4; ++m) {
    ASSERT_EQ(0, e.ap->SetAecmMode(static_cast<AecmModes>(m), m % 2 == 0));
    ASSERT_EQ(0, e.ap->GetAecmMode(aecm, cng));
    EXPECT_EQ(m, aecm);
    EXPECT_EQ(m % 2 == 0, cng);
  }
  EXPECT_EQ(-1, e.ap->SetAecmMode(static_cast<AecmModes>(5), true));
  EXPECT_EQ(VE_APM_ERROR, e.Last());

  // Voice effects: slot and pitch checked; 1 on success.
  EXPECT_EQ(1, e.ap->SetEffect(2, static_cast<voip::e_AudioEffect>(3)));
  EXPECT_EQ(-1, e.ap->SetEffect(3, static_cast<voip::e_AudioEffect>(3)));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());
  EXPECT_EQ(1, e.ap->SetPitch(1.5f));
  EXPECT_EQ(-1, e.ap->SetPitch(0.0f));
}

TEST(VoiceProcessing, EchoCancellerSwitching) {
  Processing e;
  ASSERT_EQ(0, e.base->Init());
  auto& apm = e.Apm();
  bool on = false;
  EcModes mode = kEcUnchanged;
  // Before any setting the canceller is off, yet a mode is already reported: the desktop one.
  ASSERT_EQ(0, e.ap->GetEcStatus(on, mode));
  EXPECT_FALSE(on);
  EXPECT_EQ(kEcAec, mode);

  // Desktop modes: suppression and delay adaptation per mode.
  const struct {
    // Each row also checks that the previous one leaves nothing behind: mode 5 must lower the high
    // suppression set by mode 2, and mode 1 must switch off the delay adaptation set by mode 5.
    int set;
    voe::AudioProcessing::EchoCancellation::SuppressionLevel level;
    bool delay_adaptation;
  } rows[] = {{3, voe::AudioProcessing::EchoCancellation::kModerateSuppression, false},
              {2, voe::AudioProcessing::EchoCancellation::kHighSuppression, false},
              {5, voe::AudioProcessing::EchoCancellation::kModerateSuppression, true},
              {1, voe::AudioProcessing::EchoCancellation::kModerateSuppression, false}};
  for (const auto& r : rows) {
    ASSERT_EQ(0, e.ap->SetEcStatus(true, static_cast<EcModes>(r.set))) << r.set;
    EXPECT_TRUE(apm.echo_cancellation()->is_enabled());
    EXPECT_FALSE(apm.echo_cancellation()->is_drift_compensation_enabled());
    EXPECT_EQ(r.level, apm.echo_cancellation()->suppression_level()) << "EC mode " << r.set;
    EXPECT_EQ(r.delay_adaptation, apm.echo_cancellation()->is_delay_adaptation_enabled()) << "EC mode " << r.set;
    ASSERT_EQ(0, e.ap->GetEcStatus(on, mode));
    EXPECT_TRUE(on);
    // All four modes read back as kEcAec, so the getter tells which canceller is chosen and not
    // which variant was asked for.
    EXPECT_EQ(kEcAec, mode);
  }

  // The mobile canceller while the desktop one is on: the desktop one goes
  // off with a warning, and the call still succeeds.
  EXPECT_EQ(0, e.ap->SetEcStatus(true, kEcAecm));
  EXPECT_EQ(VE_APM_ERROR, e.Last());
  EXPECT_FALSE(apm.echo_cancellation()->is_enabled());
  EXPECT_TRUE(apm.echo_control_mobile()->is_enabled());
  ASSERT_EQ(0, e.ap->GetEcStatus(on, mode));
  EXPECT_TRUE(on);
  EXPECT_EQ(kEcAecm, mode);
  // "Unchanged" means the canceller chosen last; switching off still
  // selects the mode's canceller.
  ASSERT_EQ(0, e.ap->SetEcStatus(false, kEcUnchanged));
  // The mobile canceller goes off, which shows that kEcUnchanged was resolved to it and not to the
  // desktop one.
  EXPECT_FALSE(apm.echo_control_mobile()->is_enabled());
  ASSERT_EQ(0, e.ap->GetEcStatus(on, mode));
  EXPECT_EQ(kEcAecm, mode);
  EXPECT_FALSE(on);
  // Changes the remembered choice without starting anything. The kEcUnchanged call below then
  // starts the desktop canceller; without this step it would start the mobile one.
  ASSERT_EQ(0, e.ap->SetEcStatus(false, kEcAec));
  ASSERT_EQ(0, e.ap->GetEcStatus(on, mode));
  EXPECT_EQ(kEcAec, mode);
  ASSERT_EQ(0, e.ap->SetEcStatus(true, kEcUnchanged));
  EXPECT_TRUE(apm.echo_cancellation()->is_enabled());
  EXPECT_FALSE(apm.echo_control_mobile()->is_enabled());

  // This sound device has no canceller of its own: 8097, and the module's
  // cancellers stay as they are.
  EXPECT_EQ(-1, e.ap->SetEcStatus(true, kEcDevice));
  EXPECT_EQ(VE_APM_ERROR, e.Last());
  EXPECT_TRUE(apm.echo_cancellation()->is_enabled());
  ASSERT_EQ(0, e.ap->GetEcStatus(on, mode));
  EXPECT_EQ(kEcAec, mode);
  EXPECT_EQ(-1, e.ap->SetEcStatus(true, static_cast<EcModes>(7)));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());

  // Metrics: both switches together; apart, reading them is an error.
  bool metrics = false;
  // One call turns on two switches in the module, echo metrics and delay logging. The getter can
  // answer only while they agree.
  ASSERT_EQ(0, e.ap->SetEcMetricsStatus(true));
  ASSERT_EQ(0, e.ap->GetEcMetricsStatus(metrics));
  EXPECT_TRUE(metrics);
  int erl, erle, rerl, a_nlp, median, deviation;
  EXPECT_EQ(0, e.ap->GetEchoMetrics(erl, erle, rerl, a_nlp));
  EXPECT_EQ(0, e.ap->GetEcDelayMetrics(median, deviation));
  // Done on the module directly, because the interface moves both switches together and could not
  // bring about this disagreement.
  apm.echo_cancellation()->enable_delay_logging(false);
  EXPECT_EQ(-1, e.ap->GetEcMetricsStatus(metrics));
  EXPECT_EQ(VE_APM_ERROR, e.Last());
  // With the canceller off there is nothing to measure, so both readers report an error instead of
  // old numbers.
  ASSERT_EQ(0, e.ap->SetEcStatus(false, kEcAec));
  EXPECT_EQ(-1, e.ap->GetEchoMetrics(erl, erle, rerl, a_nlp));
  EXPECT_EQ(VE_APM_ERROR, e.Last());
  EXPECT_EQ(-1, e.ap->GetEcDelayMetrics(median, deviation));
}

TEST(VoiceProcessing, TypingDetectionAndChannelsReceiveSide) {
  Processing e;
  ASSERT_EQ(0, e.base->Init());
  auto& vad = *e.Apm().voice_detection();
  bool on = true;
  ASSERT_EQ(0, e.ap->SetTypingDetectionStatus(false));
  ASSERT_EQ(0, e.ap->GetTypingDetectionStatus(on));
  EXPECT_FALSE(on);
  // Typing detection relies on the voice detector, so switching it on enables the detector and
  // sets its likelihood as well.
  ASSERT_EQ(0, e.ap->SetTypingDetectionStatus(true));
  EXPECT_TRUE(vad.is_enabled());
  EXPECT_EQ(voe::AudioProcessing::VoiceDetection::kHighLikelihood, vad.likelihood());
  // Off again: the voice detector that is on stays on.
  ASSERT_EQ(0, e.ap->SetTypingDetectionStatus(false));
  ASSERT_EQ(0, e.ap->GetTypingDetectionStatus(on));
  // The status comes from the voice detector, so it still reads true after the successful call to
  // switch typing detection off.
  EXPECT_TRUE(on);

  const int ch = e.base->CreateChannel(e.observer);
  NsModes ns;
  AgcModes agc;
  AgcConfig config;
  // The receive side has its own settings per channel, and ch + 1 was never created. The read rows
  // rely on && going left to right: the getter writes on, ns or agc before they are compared.
  RunTable(e, {
      {"rx NS no channel", [&] { return e.ap->SetRxNsStatus(ch + 1, true, kNsHighSuppression); }, -1,
       VE_CHANNEL_NOT_VALID},
      {"rx NS", [&] { return e.ap->SetRxNsStatus(ch, true, kNsHighSuppression); }, 0, -1},
      {"rx NS read", [&] { return e.ap->GetRxNsStatus(ch, on, ns) == 0 && on && ns == kNsHighSuppression ? 0 : -1; },
       0, -1},
      {"rx AGC", [&] { return e.ap->SetRxAgcStatus(ch, true, kAgcFixedDigital); }, 0, -1},
      {"rx AGC read", [&] { return e.ap->GetRxAgcStatus(ch, on, agc) == 0 && on && agc == kAgcFixedDigital ? 0 : -1; },
       0, -1},
      {"rx AGC config", [&] { return e.ap->SetRxAgcConfig(ch, AgcConfig{5, 6, true}); }, 0, -1},
      {"rx AGC config read",
       [&] { return e.ap->GetRxAgcConfig(ch, config) == 0 && config.targetLeveldBOv == 5 ? 0 : -1; }, 0, -1},
      {"rx VAD no channel", [&] { return e.ap->DeRegisterRxVadObserver(ch + 1); }, -1, VE_CHANNEL_NOT_VALID},
  });
  e.base->DeleteChannel(ch);
}

// Level statistics through the engine's own audio transport: each read
// reports what was metered since the last one.
TEST(VoiceProcessing, LevelStatisticsRestartWithEachRead) {
  Processing e;
  // No sound device, so nothing but the test drives the transport and the metered times can be
  // exact.
  ASSERT_EQ(0, e.base->Init(true));
  UseSendCodec(e, "PCMU");
  // Gain control would change the level of the tone and with it the peak checked below.
  ASSERT_EQ(0, e.ap->SetAgcStatus(false));
  auto* transport = dynamic_cast<AudioTransport*>(e.base);
  ASSERT_NE(nullptr, transport);
  int16_t block[480];
  // 480 samples at 48 kHz are 10 ms. At 1000 Hz a period has 48 samples, so the block holds ten
  // whole periods and repeats without a jump.
  for (int i = 0; i < 480; ++i) block[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
  // Room for 480 samples in each of two channels.
  int16_t played[960];
  uint32_t level = 0, samples = 0;
  // Thirty blocks of 10 ms in each direction make the 300 ms expected on both sides.
  for (int n = 0; n < 30; ++n) {
    ASSERT_EQ(0, transport->NeedMorePlayData(480, 2, 2, 48000, played, samples));
    transport->RecordedDataIsAvailable(block, 480, 2, 1, 48000, 0, 0, 0, level);
  }
  LevelStatistics stats;
  ASSERT_EQ(0, e.ap->GetLevelStat(stats));
  EXPECT_EQ(300, stats.tx_processed_ms);
  EXPECT_EQ(300, stats.rx_processed_ms);
  // Half the tone's amplitude of 8000, which leaves room for what resampling and filtering do to
  // the peak.
  EXPECT_GT(stats.tx_peak, 4000);
  // No packets were received, so the playout is silent. Its 300 ms are metered all the same.
  EXPECT_EQ(0, stats.rx_peak);
  // Five recorded blocks are 50 ms. No playout is requested in between, so the receive side must
  // read 0 after the restart.
  for (int n = 0; n < 5; ++n) transport->RecordedDataIsAvailable(block, 480, 2, 1, 48000, 0, 0, 0, level);
  ASSERT_EQ(0, e.ap->GetLevelStat(stats));
  EXPECT_EQ(50, stats.tx_processed_ms);
  EXPECT_EQ(0, stats.rx_processed_ms);
}

// ---- DTMF, external media, video sync, call report ----

class CountingTap : public VoEMediaProcess {
 public:
  // Counts by type and leaves the audio as it is, so the taps do not influence each other.
  void ExternalMediaProcessing(int, ProcessingTypes type, int16_t*, uint32_t, uint32_t, bool) override {
    calls[type]++;
  }
  // One counter for each ProcessingTypes value, 0 to 3. Atomic, so the count does not depend on
  // which thread makes the callback.
  std::atomic<int> calls[4] = {};
};

// Accepted events are 0 to 255, tones 0 to 15, lengths start at 100 ms and attenuation ends at 36
// dB. Several rows sit just on or just past these limits.
TEST(VoiceInterfaces, DtmfTapsAndVideoSyncCodes) {
  Engine e;
  VoEDtmf* dtmf = VoEDtmf::GetInterface(*e.engine);
  VoEExternalMedia* media = VoEExternalMedia::GetInterface(*e.engine);
  VoEVideoSync* sync = VoEVideoSync::GetInterface(*e.engine);
  // The second tap exists for the row that tries to replace a registered one and is refused.
  CountingTap tap, other;
  int ch = -1;
  // The order shows which check comes first: with playout stopped, a tone with three bad arguments
  // still reports VE_NOT_PLAYING. Types 1, 2 and 3 ignore the channel, so 42 and -1 pass, while
  // type 0 needs one that exists.
  RunTable(e, {
      {"event before Init", [&] { return dtmf->SendTelephoneEvent(0, 1); }, -1, VE_NOT_INITED},
      {"tone before Init", [&] { return dtmf->PlayDtmfTone(1); }, -1, VE_NOT_INITED},
      {"tap before Init", [&] { return media->RegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, tap); },
       -1, VE_NOT_INITED},
      {"Init", [&] { return e.base->Init(); }, 0, -1},
      {"channel", [&] { return (ch = e.base->CreateChannel(e.observer)); }, 0, -1},
      {"event for no channel", [&] { return dtmf->SendTelephoneEvent(ch + 1, 1); }, -1, VE_CHANNEL_NOT_VALID},
      {"event not sending", [&] { return dtmf->SendTelephoneEvent(ch, 1); }, -1, VE_NOT_SENDING},
      {"send", [&] { return e.base->StartSend(ch); }, 0, -1},
      {"event 256", [&] { return dtmf->SendTelephoneEvent(ch, 256, 160, 10); }, -1, VE_INVALID_ARGUMENT},
      {"event -1", [&] { return dtmf->SendTelephoneEvent(ch, -1, 160, 10); }, -1, VE_INVALID_ARGUMENT},
      {"event 99 ms", [&] { return dtmf->SendTelephoneEvent(ch, 1, 99, 10); }, -1, VE_INVALID_ARGUMENT},
      {"event 60001 ms", [&] { return dtmf->SendTelephoneEvent(ch, 1, 60001, 10); }, -1, VE_INVALID_ARGUMENT},
      {"event 37 dB", [&] { return dtmf->SendTelephoneEvent(ch, 1, 160, 37); }, -1, VE_INVALID_ARGUMENT},
      {"event 100 ms", [&] { return dtmf->SendTelephoneEvent(ch, 255, 100, 36); }, 0, -1},
      // Accepted by the range, but longer than the packets can express.
      {"event 60000 ms", [&] { return dtmf->SendTelephoneEvent(ch, 1, 60000, 0); }, -1, VE_INVALID_ARGUMENT},
      {"tone, playout stopped", [&] { return dtmf->PlayDtmfTone(16, 1, 99); }, -1, VE_NOT_PLAYING},
      {"playout", [&] { return e.hw->StartPlayout(); }, 0, -1},
      {"tone 16", [&] { return dtmf->PlayDtmfTone(16, 200, 10); }, -1, VE_INVALID_ARGUMENT},
      {"tone 99 ms", [&] { return dtmf->PlayDtmfTone(5, 99, 10); }, -1, VE_INVALID_ARGUMENT},
      {"tone 37 dB", [&] { return dtmf->PlayDtmfTone(5, 200, 37); }, -1, VE_INVALID_ARGUMENT},
      {"tone", [&] { return dtmf->PlayDtmfTone(15, 100, 0); }, 0, -1},
      {"tap type 4", [&] { return media->RegisterExternalMediaProcessing(ch, static_cast<ProcessingTypes>(4), tap); },
       -1, VE_INVALID_ARGUMENT},
      {"untap type 4", [&] { return media->DeRegisterExternalMediaProcessing(ch, static_cast<ProcessingTypes>(4)); },
       -1, VE_INVALID_ARGUMENT},
      {"tap type 3, no channel 42", [&] { return media->RegisterExternalMediaProcessing(42, kRecordingAllChannelsMixed, tap); },
       0, -1},
      {"tap type 2", [&] { return media->RegisterExternalMediaProcessing(-1, kRecordingPerChannel, tap); }, 0, -1},
      {"tap type 1", [&] { return media->RegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, tap); }, 0, -1},
      {"tap type 0, no channel 42", [&] { return media->RegisterExternalMediaProcessing(42, kPlaybackPerChannel, tap); },
       -1, VE_CHANNEL_NOT_VALID},
      {"tap type 0", [&] { return media->RegisterExternalMediaProcessing(ch, kPlaybackPerChannel, tap); }, 0, -1},
      {"tap type 0 again", [&] { return media->RegisterExternalMediaProcessing(ch, kPlaybackPerChannel, other); }, -1,
       VE_INVALID_OPERATION},
  });

  // Each tap is called on its own path.
  UseSendCodec(e, "PCMU");
  auto* transport = dynamic_cast<AudioTransport*>(e.base);
  // Large enough for 480 stereo samples. The same buffer then serves as the mono recording, whose
  // content does not matter for counting calls.
  int16_t block[960] = {};
  uint32_t level = 0, samples = 0;
  for (int n = 0; n < 3; ++n) {
    transport->NeedMorePlayData(480, 2, 2, 48000, block, samples);
    transport->RecordedDataIsAvailable(block, 480, 2, 1, 48000, 0, 0, 0, level);
  }
  // Three rounds, and one call per round for each of these taps.
  EXPECT_EQ(3, tap.calls[kRecordingAllChannelsMixed]);
  EXPECT_EQ(3, tap.calls[kRecordingPerChannel]);
  EXPECT_EQ(3, tap.calls[kPlaybackAllChannelsMixed]);
  // The same channel is passed for all four types; the three that are not tied to a playback
  // channel ignore it.
  for (int type = 0; type < 4; ++type) EXPECT_EQ(0, media->DeRegisterExternalMediaProcessing(ch, static_cast<ProcessingTypes>(type)));
  transport->NeedMorePlayData(480, 2, 2, 48000, block, samples);
  transport->RecordedDataIsAvailable(block, 480, 2, 1, 48000, 0, 0, 0, level);
  // Another round has run since, so a count still at 3 shows that the taps are gone.
  EXPECT_EQ(3, tap.calls[kRecordingAllChannelsMixed]);
  EXPECT_EQ(3, tap.calls[kPlaybackAllChannelsMixed]);

  // Video sync: an unknown channel leaves the outputs alone.
  NTPTimers ntp;
  // The 77 here and the -5 below are marks that no real answer would leave, so an output that was
  // not written can be recognised.
  ntp.remoteSeconds = 77;
  int delay = -5;
  sync->GetAudioNtpAndDelay(ch + 1, ntp, delay);
  EXPECT_EQ(77u, ntp.remoteSeconds);
  EXPECT_EQ(-5, delay);
  sync->SetAudioExtraDelayMs(ch + 1, 40);
  sync->SetAudioExtraDelayMs(ch, 40);
  sync->GetAudioNtpAndDelay(ch, ntp, delay);
  // A known channel does write its outputs: with nothing received the remote time is 0 and
  // replaces the 77.
  EXPECT_EQ(0u, ntp.remoteSeconds);
  EXPECT_GE(delay, 0);
  EXPECT_EQ(0, sync->SetVideoEngineSendingStatus(true));

  e.base->DeleteChannel(ch);
  // These three were taken by the test and not by the fixture, so they must be released before
  // ~Engine tries its unforced destroy.
  dtmf->Release();
  media->Release();
  sync->Release();
}

TEST(VoiceInterfaces, CallReportFile) {
  Engine e;
  VoECallReport* report = VoECallReport::GetInterface(*e.engine);
  EchoStatistics echo;
  EXPECT_EQ(-1, report->GetEchoMetricSummary(echo));
  EXPECT_EQ(VE_NOT_INITED, e.Last());
  ASSERT_EQ(0, e.base->Init(true));
  ASSERT_EQ(0, report->GetEchoMetricSummary(echo));
  // With nothing measured, every value reads -100, the same number that the report file prints
  // below.
  for (const StatVal* v : {&echo.erl, &echo.erle, &echo.rerl, &echo.a_nlp}) {
    EXPECT_EQ(-100, v->min);
    EXPECT_EQ(-100, v->max);
    EXPECT_EQ(-100, v->average);
  }
  EXPECT_EQ(0, report->ResetCallReportStatistics(-1));
  EXPECT_EQ(-1, report->WriteReportToFile(nullptr));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());
  // The path is well formed but its folder does not exist, so the file cannot be opened. That has
  // its own code, apart from the one for a null name.
  EXPECT_EQ(-1, report->WriteReportToFile("/nonexistent-folder/report.txt"));
  EXPECT_EQ(VE_BAD_FILE, e.Last());

  const std::string path = ::testing::TempDir() + "/voice_call_report.txt";
  // Opens the file anew on every call and returns it whole, so the comparisons below cover every
  // character and line end.
  auto read = [&] {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string head =
      "Voice Engine Call Report\n"
      "========================\n"
      "\n"
      "Round Trip Time (RTT)\n"
      "---------------------\n"
      "\n";
  ASSERT_EQ(0, report->WriteReportToFile(path.c_str()));
  EXPECT_EQ(head + "<END>\n", read()) << "no channel, no echo section";
  const int ch = e.base->CreateChannel(e.observer);
  ASSERT_EQ(0, report->WriteReportToFile(path.c_str()));
  std::string echo_block;
  for (const char* name : {"erl:", "erle:", "rerl:", "a_nlp:"}) {
    echo_block += std::string("\n") + name + "\n  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n";
  }
  // The head appears once although the file was written twice, so the report replaces the old
  // content. A channel now exists, which is what brings in the echo section.
  EXPECT_EQ(head + "Echo Metrics\n------------\n" + echo_block + "\n<END>\n", read());
  std::remove(path.c_str());
  e.base->DeleteChannel(ch);
  report->Release();
}

TEST(VoiceInterfaces, SendCodecRefusals) {
  Engine e;
  VoECodec* codecs = GetVoECodecInterface(*e.engine);
  ASSERT_EQ(0, e.base->Init(true));
  // Starts from a real table entry and overrides its name. A 0 for packet size or channels keeps
  // the table's value, so each row changes just what its refusal is about.
  auto row = [&](int index, const char* name, int pacsize, int channels) {
    VoiceCodec c;
    codecs->GetCodecByIndex(index, c);
    std::snprintf(c.plname, sizeof(c.plname), "%s", name);
    if (pacsize) c.pacsize = pacsize;
    if (channels) c.channels = channels;
    return c;
  };
  // Most refusals share one error code, so the message tells which check fired. The "red" row also
  // has a bad channel count but expects the name message, which shows that the name is checked
  // first.
  const struct {
    const char* what;
    VoiceCodec codec;
    const char* refusal;  // null: accepted
  } rows[] = {
      {"l16 16 kHz, 960 samples", row(2, "l16", 960, 0), "invalid L16 packet size"},
      {"l16 16 kHz, 320 samples", row(2, "l16", 320, 0), nullptr},
      {"red, before the table", row(23, "red", 0, 3), "invalid codec name"},
      {"Cn", row(19, "Cn", 0, 0), "invalid codec name"},
      {"telephone-event", row(22, "telephone-event", 0, 0), "invalid codec name"},
      {"PCMU, 3 channels", row(7, "PCMU", 0, 3), "invalid number of channels"},
      {"PCMU, 170 samples (not in the table)", row(7, "PCMU", 170, 0), "invalid codec ("},
      {"PCMU", row(7, "PCMU", 0, 0), nullptr},
      {"G722 stereo", row(13, "G722", 0, 0), nullptr},
  };
  // The message of the last error is kept in the shared block and is not offered by the interfaces
  // used here, hence the cast.
  voe::Statistics& stats = dynamic_cast<voe::SharedData*>(e.base)->statistics();
  for (const auto& r : rows) {
    EXPECT_EQ(r.refusal ? -1 : 0, codecs->SetSendCodec(r.codec, false)) << r.what;
    // Accepted rows stop here, because the last error and its message may still be those of an
    // earlier refusal.
    if (!r.refusal) continue;
    EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last()) << r.what;
    EXPECT_NE(std::string::npos, stats.LastMessage().find(r.refusal)) << r.what << ": " << stats.LastMessage();
  }
  codecs->Release();
}

}  // namespace
}  // namespace webrtc
