// The voice engine's device selection while it records and plays, on a
// PulseAudio server of the test's own: another microphone or speaker chosen
// mid-call, the chosen one unplugged mid-call (its module unloaded), a start
// on a device that went, and refused requests. The engine must keep
// recording from and playing to the device chosen last (or the first one
// listed): the stream sits on it (pactl), the sink takes the engine's sound
// at the pace it plays, and a tone fed into a pipe source reaches the
// engine's recorded input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "private_pulse.h"
#include "voe/voice_engine.h"

namespace webrtc {
namespace {

using pulse_test::Output;
using pulse_test::Shell;
using pulse_test::StreamDevice;
using Clock = std::chrono::steady_clock;

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new pulse_test::PrivatePulse);

// Index of the device with this server name, -1 when the engine lists none.
int IndexOf(VoEHardware& hw, bool recording, const std::string& guid) {
  int n = 0;
  if ((recording ? hw.GetNumOfRecordingDevices(n) : hw.GetNumOfPlayoutDevices(n)) != 0) return -1;
  for (int i = 0; i < n; ++i) {
    std::string name, g;
    if ((recording ? hw.GetRecordingDeviceName(i, name, g) : hw.GetPlayoutDeviceName(i, name, g)) == 0 && g == guid)
      return i;
  }
  return -1;
}

// Writes a 1 kHz tone into a pipe source's fifo at about real time.
class Feeder {
 public:
  // An unloaded source closes its fifo: the write fails instead of ending
  // the program.
  explicit Feeder(std::string fifo) : fifo_(std::move(fifo)) {
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { Run(); });
  }
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0 && !stop_; ++i) {
      fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    std::vector<int16_t> block(480);
    long n = 0;
    while (!stop_) {
      for (int16_t& s : block) s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * n++ / 48000.0));
      if (::write(fd, block.data(), block.size() * 2) < 0 && errno != EAGAIN) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
  }
  std::string fifo_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Counts the 10 ms blocks the engine plays out and keeps the loudest sample
// of what it records.
class Taps : public VoEMediaProcess {
 public:
  void ExternalMediaProcessing(int, ProcessingTypes type, int16_t* audio, uint32_t length, uint32_t,
                               bool stereo) override {
    if (type == kPlaybackAllChannelsMixed) {
      ++played;
      return;
    }
    int peak = 0;
    for (uint32_t i = 0; i < length * (stereo ? 2 : 1); ++i) peak = std::max(peak, std::abs(int{audio[i]}));
    recorded_peak = peak;
  }
  std::atomic<int> played{0};
  std::atomic<int> recorded_peak{0};
};

class VoicePulseSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_.Start();
    worker_.Start();
    engine_ = VoiceEngine::CreateVoiceEngine(media_, worker_);
    base_ = VoEBase::GetInterface(*engine_);
    hw_ = VoEHardware::GetInterface(*engine_);
    apm_ = VoEAudioProcessing::GetInterface(*engine_);
    taps_api_ = VoEExternalMedia::GetInterface(*engine_);
    dir_ = ::testing::TempDir() + "voice_pulse_switch_" + std::to_string(::getpid());
    Shell("mkdir -p " + dir_);
  }
  void TearDown() override {
    hw_->StopPlayout();
    hw_->StopRecording();
    taps_api_->DeRegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed);
    taps_api_->DeRegisterExternalMediaProcessing(-1, kRecordingAllChannelsMixed);
    taps_api_->Release();
    apm_->Release();
    hw_->Release();
    base_->Release();
    EXPECT_TRUE(VoiceEngine::DestroyVoiceEngine(engine_, false));
    worker_.Stop();
    media_.Stop();
    feeders_.clear();
    for (const std::string& m : modules_) Shell("pactl unload-module " + m);
    Shell("rm -rf " + dir_);
  }
  std::string Load(const std::string& args) {
    const std::string m = Output("pactl load-module " + args);
    if (!m.empty()) modules_.push_back(m);
    return m;
  }
  // A pipe source `name` fed with a tone; returns its module.
  std::string FedSource(const std::string& name) {
    const std::string fifo = dir_ + "/" + name + ".fifo";
    const std::string m =
        Load("module-pipe-source source_name=" + name + " file=" + fifo + " format=s16le rate=48000 channels=1");
    feeders_.push_back(std::make_unique<Feeder>(fifo));
    return m;
  }
  // The engine as a call runs it: analog gain control on (the record thread
  // reads the source's volume), recording and playing.
  void StartCall() {
    ASSERT_EQ(hw_->SetAudioDeviceLayer(kLinuxPulseAudio), 0);
    ASSERT_EQ(base_->Init(), 0);
    ASSERT_EQ(apm_->SetAgcStatus(true, kAgcAdaptiveAnalog), 0);
    ASSERT_EQ(taps_api_->RegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, taps_), 0);
    ASSERT_EQ(taps_api_->RegisterExternalMediaProcessing(-1, kRecordingAllChannelsMixed, taps_), 0);
    ASSERT_EQ(hw_->StartPlayout(), 0);
    ASSERT_EQ(hw_->StartRecording(), 0);
  }
  // The fed tone reaches the engine's recorded input (bounded wait).
  bool HearsTone() {
    taps_.recorded_peak = 0;
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (taps_.recorded_peak < 6000 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return taps_.recorded_peak >= 6000;
  }
  // Our playout stream is on `sink` and the sink takes half a second of
  // sound from the engine. A null sink that sat idle first plays out what
  // it rendered ahead (up to two seconds), hence the generous bound.
  bool PlaysTo(const std::string& sink) {
    if (StreamDevice(false) != sink) return false;
    const int from = taps_.played;
    const auto end = Clock::now() + std::chrono::seconds(6);
    while (taps_.played - from < 50 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return taps_.played - from >= 50;
  }

  talk_base::Thread media_, worker_;
  VoiceEngine* engine_ = nullptr;
  VoEBase* base_ = nullptr;
  VoEHardware* hw_ = nullptr;
  VoEAudioProcessing* apm_ = nullptr;
  VoEExternalMedia* taps_api_ = nullptr;
  Taps taps_;
  std::string dir_;
  std::vector<std::string> modules_;
  std::vector<std::unique_ptr<Feeder>> feeders_;
};

TEST_F(VoicePulseSwitchTest, AnotherDeviceChosenMidCall) {
  NEED_PRIVATE_PULSE();
  Load("module-null-sink sink_name=spk2");
  FedSource("mic2");
  StartCall();
  EXPECT_TRUE(PlaysTo("spk"));
  EXPECT_EQ(hw_->SetPlayoutDevice(IndexOf(*hw_, false, "spk2")), 0) << base_->LastError();
  EXPECT_TRUE(PlaysTo("spk2"));
  EXPECT_EQ(hw_->SetRecordingDevice(IndexOf(*hw_, true, "mic2")), 0) << base_->LastError();
  EXPECT_EQ(StreamDevice(true), "mic2");
  EXPECT_TRUE(HearsTone());
  // The engine's hot-plug check counts the devices while the record thread
  // reads the chosen source's volume for the gain control.
  for (int i = 0; i < 20; ++i) {
    int n = 0;
    hw_->GetNumOfRecordingDevices(n);
    hw_->GetNumOfPlayoutDevices(n);
  }
  EXPECT_TRUE(HearsTone());
}

TEST_F(VoicePulseSwitchTest, ChosenDeviceUnpluggedMidCall) {
  NEED_PRIVATE_PULSE();
  const std::string spk2 = Load("module-null-sink sink_name=spk2");
  const std::string mic2 = FedSource("mic2");
  FedSource("mic3");
  StartCall();
  ASSERT_EQ(hw_->SetPlayoutDevice(IndexOf(*hw_, false, "spk2")), 0);
  ASSERT_EQ(hw_->SetRecordingDevice(IndexOf(*hw_, true, "mic2")), 0);
  ASSERT_EQ(StreamDevice(false), "spk2");
  ASSERT_TRUE(Shell("pactl unload-module " + spk2));
  ASSERT_TRUE(Shell("pactl unload-module " + mic2));
  // What the engine does when its device check finds them gone.
  EXPECT_EQ(hw_->SetPlayoutDevice(0), 0) << base_->LastError();
  EXPECT_TRUE(PlaysTo("spk"));
  EXPECT_EQ(hw_->SetRecordingDevice(IndexOf(*hw_, true, "mic3")), 0) << base_->LastError();
  EXPECT_EQ(StreamDevice(true), "mic3");
  EXPECT_TRUE(HearsTone());
}

// A call starting on devices that went a moment before (the engine had not
// yet heard of it) starts on the server's defaults, and the choice made
// next is taken.
TEST_F(VoicePulseSwitchTest, StartOnGoneDevicesUsesTheDefaults) {
  NEED_PRIVATE_PULSE();
  const std::string spk2 = Load("module-null-sink sink_name=spk2");
  const std::string mic2 = FedSource("mic2");
  FedSource("mic3");
  ASSERT_EQ(hw_->SetAudioDeviceLayer(kLinuxPulseAudio), 0);
  ASSERT_EQ(base_->Init(), 0);
  ASSERT_EQ(taps_api_->RegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, taps_), 0);
  ASSERT_EQ(taps_api_->RegisterExternalMediaProcessing(-1, kRecordingAllChannelsMixed, taps_), 0);
  ASSERT_EQ(hw_->SetPlayoutDevice(IndexOf(*hw_, false, "spk2")), 0);
  ASSERT_EQ(hw_->SetRecordingDevice(IndexOf(*hw_, true, "mic2")), 0);
  ASSERT_TRUE(Shell("pactl unload-module " + spk2));
  ASSERT_TRUE(Shell("pactl unload-module " + mic2));
  EXPECT_EQ(hw_->StartPlayout(), 0);
  EXPECT_EQ(hw_->StartRecording(), 0);
  EXPECT_TRUE(PlaysTo("spk"));
  EXPECT_EQ(StreamDevice(true), "mic");
  EXPECT_EQ(hw_->SetRecordingDevice(IndexOf(*hw_, true, "mic3")), 0) << base_->LastError();
  EXPECT_EQ(StreamDevice(true), "mic3");
  EXPECT_TRUE(HearsTone());
}

// The server going mid-call ends both streams: the engine neither spins
// nor pulls sound faster than a sink would play it. (A server of this
// test's own, so that the others keep theirs.)
TEST_F(VoicePulseSwitchTest, ServerGoneMidCall) {
  NEED_PRIVATE_PULSE();
  const char* kNames[] = {"HOME", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "PULSE_SERVER"};
  std::vector<std::string> saved;
  for (const char* name : kNames) saved.push_back(std::getenv(name) ? std::getenv(name) : "");
  pulse_test::PrivatePulse own;
  own.SetUp();
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = Shell("pactl info");
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (up) {
    StartCall();
    EXPECT_TRUE(PlaysTo("spk"));
    Shell("pactl exit");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int from = taps_.played;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(taps_.played - from, 100) << "blocks asked for in half a second";
  }
  own.TearDown();
  for (size_t i = 0; i < saved.size(); ++i) setenv(kNames[i], saved[i].c_str(), 1);
  ASSERT_TRUE(up);
}

// Requests refused mid-call (no such device, no such channel) leave the
// microphone and the speaker running.
TEST_F(VoicePulseSwitchTest, RefusedRequestsKeepTheCallGoing) {
  NEED_PRIVATE_PULSE();
  StartCall();
  EXPECT_NE(hw_->SetRecordingDevice(0, 7), 0);
  EXPECT_NE(hw_->SetRecordingDevice(99), 0);
  EXPECT_NE(hw_->SetPlayoutDevice(99), 0);
  EXPECT_EQ(StreamDevice(true), "mic");
  EXPECT_TRUE(PlaysTo("spk"));
}

}  // namespace
}  // namespace webrtc
