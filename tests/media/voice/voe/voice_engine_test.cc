// The voice engine's interfaces against their specified results and error
// codes, on a scripted sound device.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_device/audio_device_generic.h"
#include "base/thread.h"
#include "device/audio_device_impl.h"
#include "voe/voe_errors.h"
#include "voe/voice_engine.h"
#include "voe/voice_engine_observer.h"

namespace webrtc {
namespace {

// A sound device whose answers the test sets; state shared with the test.
struct DeviceState {
  std::mutex mutex;
  bool playing = false, recording = false, stereo_recording = true, fail_names = false;
  int16_t devices = 2;
  uint32_t mic_volume = 0, mic_max = 65535, spk_volume = 0, spk_max = 1000;
  int selected_recording = -9;
  int recording_starts = 0;
};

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
  int32_t SetRecordingDevice(uint16_t i) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->selected_recording = i;
    return i < 2 ? 0 : -1;
  }
  int32_t SetRecordingDevice(WindowsDeviceType type) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->selected_recording = type;
    return 0;
  }
  int32_t PlayoutIsAvailable(bool& a) override { return a = true, 0; }
  int32_t RecordingIsAvailable(bool& a) override { return a = true, 0; }
  int32_t InitPlayout() override { return 0; }
  bool PlayoutIsInitialized() const override { return true; }
  int32_t InitRecording() override { return 0; }
  bool RecordingIsInitialized() const override { return true; }
  int32_t StartPlayout() override { return Set(s_->playing, true); }
  int32_t StopPlayout() override { return Set(s_->playing, false); }
  bool Playing() const override { return Get(s_->playing); }
  int32_t StartRecording() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->recording = true;
    s_->recording_starts++;
    return 0;
  }
  int32_t StopRecording() override { return Set(s_->recording, false); }
  bool Recording() const override { return Get(s_->recording); }
  int32_t SetAGC(bool) override { return 0; }
  int32_t InitSpeaker() override { return 0; }
  int32_t InitMicrophone() override { return 0; }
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
  int32_t StereoRecordingIsAvailable(bool& a) override { return a = Get(s_->stereo_recording), 0; }
  int32_t SetStereoRecording(bool) override { return 0; }

 private:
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
  bool Get(const bool& field) const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return field;
  }
  int32_t Put(uint32_t& field, uint32_t value) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    field = value;
    return 0;
  }
  int32_t Take(const uint32_t& field, uint32_t& out) const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    out = field;
    return 0;
  }
  std::shared_ptr<DeviceState> s_;
};

class NullObserver : public VoiceChannelObserver {
 public:
  void OnApplicationDataReceived(uint8_t, uint32_t, const uint8_t*, uint32_t) override {}
  void CallbackOnTransportQualityChanged(uint8_t) override {}
  int SendAudioPacket(const void*, int n) override { return n; }
  int SendAudioRTCPPacket(const void*, int n) override { return n; }
};

class EventLog : public VoiceEngineObserver {
 public:
  void VEOnAudioDeviceVolumeChanged(Device d, float v) override { events.push_back("volume " + std::to_string(d)); }
  void VEOnAudioDeviceMuteChanged(Device d, bool m) override { events.push_back("mute " + std::to_string(d)); }
  void VEOnAudioDeviceStatusChanged(AudioDeviceState s) override { events.push_back("status " + std::to_string(s)); }
  void VEOnAudioRouteChanged(AudioRoute r) override { events.push_back("route"); }
  void VEOnAudioDeviceError(const std::string& e) override { events.push_back("error " + e); }
  std::vector<std::string> events;
};

struct Engine {
  Engine() : state(std::make_shared<DeviceState>()) {
    media.Start();
    worker.Start();
    engine = VoiceEngine::CreateVoiceEngine(media, worker);
    auto s = state;
    VoiceEngine::SetAudioDeviceFactory(*engine, [s](int32_t id, talk_base::Thread& thread, AudioLayer layer) {
      return AudioDeviceModuleImpl::CreateAudioDeviceModuleWithBackend(id, thread,
                                                                      std::make_unique<ScriptedDevice>(s), layer);
    });
    base = VoEBase::GetInterface(*engine);
    hw = VoEHardware::GetInterface(*engine);
    volume = VoEVolumeControl::GetInterface(*engine);
    rtp = VoERTP_RTCP::GetInterface(*engine);
  }
  ~Engine() {
    base->Release();
    hw->Release();
    volume->Release();
    rtp->Release();
    EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, false));
    worker.Stop();
    media.Stop();
  }
  int Last() { return base->LastError(); }
  talk_base::Thread media, worker;
  std::shared_ptr<DeviceState> state;
  VoiceEngine* engine = nullptr;
  VoEBase* base = nullptr;
  VoEHardware* hw = nullptr;
  VoEVolumeControl* volume = nullptr;
  VoERTP_RTCP* rtp = nullptr;
  NullObserver observer;
};

struct Row {
  const char* what;
  std::function<int()> call;
  int result;
  int last_error;  // -1: not checked
};

void RunTable(Engine& e, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(r.result, r.call()) << r.what;
    if (r.last_error >= 0) {
      EXPECT_EQ(r.last_error, e.Last()) << r.what;
    }
  }
}

TEST(VoiceEngine, InterfacesCountTheirReferences) {
  talk_base::Thread media, worker;
  media.Start();
  worker.Start();
  const int before = VoiceEngine::InstanceCount();
  VoiceEngine* engine = VoiceEngine::CreateVoiceEngine(media, worker);
  EXPECT_EQ(before + 1, VoiceEngine::InstanceCount());
  VoEBase* base = VoEBase::GetInterface(*engine);
  VoEDtmf* dtmf = VoEDtmf::GetInterface(*engine);
  VoECodec* codec = GetVoECodecInterface(*engine);
  EXPECT_EQ(24, codec->NumOfCodecs());
  VoiceCodec c;
  EXPECT_EQ(-1, codec->GetCodecByIndex(24, c));
  EXPECT_EQ(VE_INVALID_LISTNR, base->LastError());
  EXPECT_EQ(0, codec->GetCodecByIndex(0, c));
  EXPECT_EQ(-1, codec->SetSendCodec(c, false));
  EXPECT_EQ(VE_NOT_INITED, base->LastError());
  EXPECT_FALSE(VoiceEngine::DestroyVoiceEngine(engine, false));
  EXPECT_NE(nullptr, engine);
  EXPECT_EQ(0, dtmf->Release());
  EXPECT_EQ(0, codec->Release());
  EXPECT_EQ(0, base->Release());
  // Released beyond zero: the count stays 0, 9016.
  EXPECT_EQ(-1, base->Release());
  EXPECT_EQ(VE_INTERFACE_NOT_FOUND, base->LastError());
  EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, false));
  EXPECT_EQ(nullptr, engine);
  EXPECT_FALSE(VoiceEngine::DestroyVoiceEngine(engine, false));
  EXPECT_EQ(before, VoiceEngine::InstanceCount());
  // Forced, with an interface held.
  engine = VoiceEngine::CreateVoiceEngine(media, worker);
  VoEHardware::GetInterface(*engine);
  EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, true));
  worker.Stop();
  media.Stop();
}

TEST(VoiceEngine, BaseHardwareAndVolumeCodes) {
  Engine e;
  unsigned u = 0;
  int n = 0;
  float f = 0;
  int channel = -1;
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
  EXPECT_EQ(32896u, e.state->mic_volume);
  e.state->mic_max = 0;
  EXPECT_EQ(-1, e.volume->GetMicrophoneVolume(u));
  EXPECT_EQ(VE_GET_MIC_VOL_ERROR, e.Last());
  e.state->fail_names = true;
  std::string name, guid;
  EXPECT_EQ(-1, e.hw->GetRecordingDeviceName(0, name, guid));
  EXPECT_EQ(VE_CANNOT_RETRIEVE_DEVICE_NAME, e.Last());
  e.state->fail_names = false;
  EXPECT_EQ(0, e.hw->GetPlayoutDeviceName(1, name, guid));
  EXPECT_EQ("speaker 1", name);
  EXPECT_EQ("speaker-1", guid);
  e.state->devices = -1;
  EXPECT_EQ(-1, e.hw->GetNumOfPlayoutDevices(n));
  EXPECT_EQ(0, n);
}

TEST(VoiceEngine, ThirtyThirdChannelLeavesTheLastError) {
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  EXPECT_EQ(32, e.base->MaxNumOfChannels());
  for (int i = 0; i < 32; ++i) ASSERT_EQ(i, e.base->CreateChannel(e.observer));
  e.hw->SetAudioDeviceLayer(6);  // records 8112
  EXPECT_EQ(-1, e.base->CreateChannel(e.observer));
  EXPECT_EQ(VE_ALREADY_INITED, e.Last());
  for (int i = 0; i < 32; ++i) e.base->DeleteChannel(i);
  EXPECT_EQ(0, e.base->CreateChannel(e.observer));
  e.base->DeleteChannel(0);
}

TEST(VoiceEngine, MicrophoneRunsWhileSomeChannelSends) {
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int a = e.base->CreateChannel(e.observer);
  const int b = e.base->CreateChannel(e.observer);
  EXPECT_FALSE(e.state->recording);
  ASSERT_EQ(0, e.base->StartSend(a));
  EXPECT_TRUE(e.state->recording);
  ASSERT_EQ(0, e.base->StartSend(b));
  ASSERT_EQ(0, e.base->StartSend(b));  // already sending: the device is not touched
  EXPECT_EQ(1, e.state->recording_starts);
  ASSERT_EQ(0, e.base->StopSend(a));
  EXPECT_TRUE(e.state->recording);
  ASSERT_EQ(0, e.base->StopSend(b));
  EXPECT_FALSE(e.state->recording);
  // Deleting the last sender stops it too.
  ASSERT_EQ(0, e.base->StartSend(a));
  EXPECT_TRUE(e.state->recording);
  e.base->DeleteChannel(a);
  EXPECT_FALSE(e.state->recording);
  e.base->DeleteChannel(b);

  // A device switch while recording restarts it; a bad stereo channel leaves
  // it stopped.
  ASSERT_EQ(0, e.hw->StartRecording());
  ASSERT_EQ(0, e.hw->SetRecordingDevice(1, 2));
  EXPECT_TRUE(e.state->recording);
  EXPECT_EQ(1, e.state->selected_recording);
  ASSERT_EQ(0, e.hw->SetRecordingDevice(-2, 2));
  EXPECT_EQ(-2, e.state->selected_recording);
  EXPECT_EQ(-1, e.hw->SetRecordingDevice(0, 3));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.Last());
  EXPECT_FALSE(e.state->recording);
  ASSERT_EQ(0, e.hw->StartPlayout());
  EXPECT_TRUE(e.state->playing);
  ASSERT_EQ(0, e.hw->StopPlayout());
  EXPECT_FALSE(e.state->playing);
}

TEST(VoiceEngine, DeviceEventsReachTheObserverWithTheirDeviceNumbers) {
  Engine e;
  EventLog log;
  ASSERT_EQ(0, e.base->RegisterVoiceEngineObserver(log));
  EXPECT_EQ(-1, e.base->RegisterVoiceEngineObserver(log));
  EXPECT_EQ(VE_INVALID_OPERATION, e.Last());
  auto* events = dynamic_cast<AudioDeviceObserver*>(e.base);
  ASSERT_NE(nullptr, events);
  events->OnAudioVolumeChanged(kAudioDeviceMicrophone, 0.5f);
  events->OnAudioMuteChanged(kAudioDeviceSpeaker, true);
  events->OnAudioStatusUpdate(kAudioDeviceStateStarted);
  events->OnAudioError("gone");
  EXPECT_EQ((std::vector<std::string>{"volume 1", "mute 2", "status 1", "error gone"}), log.events);
  EXPECT_EQ(0, e.base->DeRegisterVoiceEngineObserver());
  EXPECT_EQ(0, e.base->DeRegisterVoiceEngineObserver());
  EXPECT_EQ(VE_INVALID_OPERATION, e.Last());
  events->OnAudioError("unheard");
  EXPECT_EQ(4u, log.events.size());
}

TEST(VoiceEngine, WithoutDevicesTheEngineStillMakesChannels) {
  Engine e;
  ASSERT_EQ(0, e.base->Init(true));
  const int ch = e.base->CreateChannel(e.observer);
  ASSERT_EQ(0, ch);
  EXPECT_EQ(0, e.base->StartSend(ch));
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
  NullObserver observer;
  ASSERT_EQ(0, base->Init(true));
  ASSERT_EQ(0, base->CreateChannel(observer));
  ASSERT_EQ(1, base->CreateChannel(observer));
  base->Release();
  EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine, false));
  worker.Stop();
  media.Stop();
}

}  // namespace
}  // namespace webrtc
