// The engine's device requests down to a PulseAudio server of the test's
// own, through the real voice engine, its wrapper and the device monitor:
// volumes set and read on the 0.0..1.0 scale agree with pactl, and a mute or
// a new sink made with pactl reaches the application.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/voip2.h"
#include "null_application.h"
#include "private_pulse.h"
#include "services/engine_parts.h"
#include "voe/voice_engine.h"
#include "voe_wrap/voe_wrap.h"

namespace {

using pulse_test::Output;
using pulse_test::Shell;
using pulse_test::StreamDevice;

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new pulse_test::PrivatePulse);

// The plug-in's sound parts: the voice engine, its wrapper, the device monitor.
class SoundParts : public voip::EngineParts {
 public:
  webrtc::VoiceEngine* CreateVoiceEngine(talk_base::Thread& network, talk_base::Thread& worker) override {
    return webrtc::VoiceEngine::CreateVoiceEngine(network, worker);
  }
  bool DestroyVoiceEngine(webrtc::VoiceEngine*& engine, bool force) override {
    return webrtc::VoiceEngine::DestroyVoiceEngine(engine, force);
  }
  std::unique_ptr<voip::VoEWrap> CreateVoEWrap(webrtc::VoiceEngine& engine) override {
    auto wrap = std::make_unique<voip::VoEWrapImpl>(engine);
    wrap_ = wrap.get();
    return wrap;
  }
  std::unique_ptr<webrtc::DeviceMonitoringModule> CreateDeviceMonitoring(bool flag) override {
    return webrtc::DeviceMonitoringModule::CreateDeviceMonitoring(flag);
  }
  voip::VoEWrap* wrap_ = nullptr;  // the engine's, while it lives
};

class Reports : public voip2::NullApplication {
 public:
  void DeviceListChanged(voip2::DeviceType type) override { Add("list " + std::to_string(type)); }
  void AudioDeviceMuteChanged(voip2::DeviceType type, bool mute) override {
    Add("mute " + std::to_string(type) + " " + std::to_string(mute));
  }
  // Waits (bounded) for `line`.
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const std::string& l : lines_)
        if (l == line)
          return true;
      return false;
    });
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    added_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

// pactl's volume of a sink or source in per cent (the first channel).
int Percent(const std::string& what, const std::string& name) {
  const std::string out = Output("pactl get-" + what + "-volume " + name);
  const size_t slash = out.find('/');
  const size_t percent = out.find('%', slash);
  if (slash == std::string::npos || percent == std::string::npos)
    return -1;
  return std::stoi(out.substr(slash + 1, percent - slash - 1));
}

class PulseDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = voip::SetEngineParts(&parts_);
    folder_ = ::testing::TempDir() + "pulse_devices_" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (engine_)
      voip2::Voip2::DestroyVoip2(engine_);
    voip::SetEngineParts(previous_);
  }
  bool Start() {
    engine_ = voip2::Voip2::CreateVoip2(app_, app_, "ZLX_PP_build_10", folder_.c_str(), nullptr, nullptr, nullptr,
                                        nullptr);
    if (!engine_ || !engine_->Init(false, nullptr))
      return false;
    engine_->StartSignaling();
    return true;
  }

  SoundParts parts_;
  voip::EngineParts* previous_ = nullptr;
  Reports app_;
  std::string folder_;
  voip2::Voip2* engine_ = nullptr;
};

TEST_F(PulseDevicesTest, VolumesAgreeWithPactl) {
  NEED_PRIVATE_PULSE();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(app_.WaitFor("list 1")) << "the first check found the server's sink";
  struct Case {
    voip2::DeviceType type;
    const char* what;
    const char* name;
    float level;
    int percent;  // what pactl shows
  };
  const Case cases[] = {
      {voip2::AudioPlayback, "sink", "spk", 0.5f, 50},  // 127 of 255
      {voip2::AudioPlayback, "sink", "spk", 1.0f, 100},
      {voip2::AudioPlayback, "sink", "spk", 0.0f, 0},
      {voip2::AudioRecording, "source", "mic", 0.25f, 25},  // 63 of 255
      {voip2::AudioRecording, "source", "mic", 7.0f, 100},  // held to the scale's end
  };
  for (const Case& c : cases) {
    engine_->SetDeviceVolume(c.type, c.level);
    const float back = engine_->GetDeviceVolume(c.type);  // waits for the setter
    EXPECT_EQ(Percent(c.what, c.name), c.percent) << c.name << " " << c.level;
    EXPECT_NEAR(back, std::min(c.level, 1.0f), 1.0f / 255) << c.name << " " << c.level;
  }
  // Set outside the engine, read through it.
  ASSERT_TRUE(Shell("pactl set-sink-volume spk 40%"));
  EXPECT_NEAR(engine_->GetDeviceVolume(voip2::AudioPlayback), 0.4f, 1.0f / 255);
}

TEST_F(PulseDevicesTest, MutesAndNewSinksMadeWithPactlAreReported) {
  NEED_PRIVATE_PULSE();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(app_.WaitFor("list 0"));
  ASSERT_TRUE(Shell("pactl set-source-mute mic 1"));
  EXPECT_TRUE(app_.WaitFor("mute 0 1"));
  EXPECT_TRUE(engine_->GetDeviceMute(voip2::AudioRecording));
  ASSERT_TRUE(Shell("pactl set-source-mute mic 0"));
  EXPECT_TRUE(app_.WaitFor("mute 0 0"));
  const std::string module = Output("pactl load-module module-null-sink sink_name=plugged");
  EXPECT_EQ(engine_->GetDevicesNumber(voip2::AudioPlayback), 2u);
  EXPECT_TRUE(Shell("pactl unload-module " + module));
}

// voip_setDevice while a call plays and records, then the chosen devices
// unplugged: the streams follow the choice, then the first listed devices.
TEST_F(PulseDevicesTest, DevicesChosenAndUnpluggedMidCall) {
  NEED_PRIVATE_PULSE();
  const std::string spk2 = Output("pactl load-module module-null-sink sink_name=spk2");
  const std::string room = Output("pactl load-module module-null-sink sink_name=room");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(app_.WaitFor("list 0"));
  ASSERT_NE(parts_.wrap_, nullptr);
  // What the call parts do when a call starts.
  ASSERT_TRUE(parts_.wrap_->StartPlayoutDevice());
  ASSERT_TRUE(parts_.wrap_->StartRecordingDevice());
  EXPECT_EQ(StreamDevice(false), "spk");
  engine_->SetDevice(voip2::AudioPlayback, "spk2");
  engine_->SetDevice(voip2::AudioRecording, "room.monitor");
  engine_->GetDeviceMute(voip2::AudioPlayback);  // both have run
  EXPECT_EQ(StreamDevice(false), "spk2");
  EXPECT_EQ(StreamDevice(true), "room.monitor");
  EXPECT_TRUE(Shell("pactl unload-module " + spk2));
  EXPECT_TRUE(Shell("pactl unload-module " + room));
  ASSERT_TRUE(app_.WaitFor("list 1"));
  engine_->GetDeviceMute(voip2::AudioPlayback);
  EXPECT_EQ(StreamDevice(false), "spk");
  EXPECT_EQ(StreamDevice(true), "mic");
  parts_.wrap_->StopRecordingDevice();
  parts_.wrap_->StopPlayoutDevice();
}

}  // namespace
