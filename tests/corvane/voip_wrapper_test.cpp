// The engine wrapper as the engine's application: every observer slot and
// the signalling connection turned into its page message or printed line,
// texts the page cannot take dropped without escaping, and a wrapper whose
// engine could not be created.
#include "corvane/voip_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/voip2_impl.h"

namespace {

// The engine's worker reports each handler it runs, arguments included.
class HandlerLog : public voip2::HandlerTrace {
 public:
  void HandlerReached(const std::string& call) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class VoipWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voip_wrapper_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A wrapper that has no engine: its folder sits under a regular file.
  std::unique_ptr<VoipWrapper> engineless() {
    const std::string file = folder_ + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    std::string data = file + "/data";
    return std::make_unique<VoipWrapper>(data, [this](const json& m) { sent_.push_back(m.dump()); });
  }

  // Runs `step` and returns what it printed on standard output.
  std::string printed(const std::function<void()>& step) {
    testing::internal::CaptureStdout();
    step();
    return testing::internal::GetCapturedStdout();
  }

  std::string folder_;
  std::vector<std::string> sent_;
};

TEST_F(VoipWrapperTest, ObserverSlotsBecomePageMessages) {
  auto wrapper = engineless();
  voip2::VoipObserver& o = *wrapper;
  struct Slot {
    std::function<void()> call;
    const char* line;     // printed after "voip_wrapper.cpp:N: "
    const char* message;  // the page message, or empty
  };
  voip2::VideoDeviceCapability capability{{1, 2, 3, 4, 5, 6}};
  int window = 0;
  const std::vector<Slot> slots = {
      {[&] { o.DeviceListChanged(voip2::AudioPlayback); }, "[VoipObserver] DeviceListChanged, deviceType=1",
       R"({"command":"device_list_changed","device_type":1})"},
      {[&] { o.DeviceStatusChanged(voip2::VideoCapturing, "cam0", static_cast<voip2::DeviceStatus>(3)); },
       "[VoipObserver] DeviceStatusChanged, deviceType=2, uid=cam0, deviceStatus=3",
       R"({"command":"device_status_changed","device_status":3,"device_type":2,"uid":"cam0"})"},
      {[&] { o.AudioDeviceVolumeChanged(voip2::AudioRecording, 0.5f); },
       "[VoipObserver] AudioDeviceVolumeChanged, deviceType=0, volume=0.500000",
       R"({"command":"audio_device_volume_changed","device_type":0,"volume":0.5})"},
      {[&] { o.AudioDeviceMuteChanged(voip2::AudioRecording, true); },
       "[VoipObserver] AudioDeviceMuteChanged, deviceType=0, mute=1",
       R"({"command":"audio_device_mute_changed","device_type":0,"mute":true})"},
      {[&] { o.AudioDeviceSpeakerphoneChanged(false); },
       "[VoipObserver] AudioDeviceSpeakerphoneChanged, speakerphoneOn=0",
       R"({"command":"audio_device_speakerphone_changed","speakerphone_on":false})"},
      {[&] { o.VideoDeviceCapabilityChanged("cam0", capability); },
       "[VoipObserver] VideoDeviceCapabilityChanged, camera_uid=cam0",
       R"({"command":"video_device_capability_changed","uid":"cam0"})"},
      {[&] { o.RenderMouseTap("bob", &window, {}, {}); }, "[VoipObserver] RenderMouseTap", ""},
      {[&] { o.ButtonPressed("bob", &window, {}); }, "[VoipObserver] ButtonPressed", ""},
      {[&] { o.MissedCall("alice", "bob", "0123456789abcdef0123456789abcdef", 4000000000u); },
       "[VoipObserver] MissedCall, account_uid=alice, user_id=bob, call_id=0123456789abcdef0123456789abcdef, "
       "timestamp=4000000000",
       R"({"account_uid":"alice","call_id":"0123456789abcdef0123456789abcdef","command":"missed_call",)"
       R"("timestamp":4000000000,"user_id":"bob"})"},
      // The call id is not sent: with or without one the message is the same.
      {[&] { o.SessionEvent("alice", "bob", "0123", voip2::SessionEvent_StoppedHere); },
       "[VoipObserver] SessionEvent: account_uid=alice, user_id=bob, sessionEvent=142",
       R"({"account_uid":"alice","command":"voip_sessionEvent","session_event":142,"user_id":"bob"})"},
      {[&] { o.SessionEvent("alice", "bob", "", voip2::SessionEvent_StoppedHere); },
       "[VoipObserver] SessionEvent: account_uid=alice, user_id=bob, sessionEvent=142",
       R"({"account_uid":"alice","command":"voip_sessionEvent","session_event":142,"user_id":"bob"})"},
      // Control characters in a printed value come out escaped: a page
      // cannot forge a line of the plug-in's own; the page gets the text.
      {[&] { o.SessionEvent("alice\nvoip_wrapper.cpp:50: voip destroyed", "b\tb\\", "", voip2::SessionEvent_StoppedHere); },
       "[VoipObserver] SessionEvent: account_uid=alice\\x0avoip_wrapper.cpp:50: voip destroyed, user_id=b\\x09b\\, "
       "sessionEvent=142",
       R"({"account_uid":"alice\nvoip_wrapper.cpp:50: voip destroyed","command":"voip_sessionEvent",)"
       R"("session_event":142,"user_id":"b\tb\\"})"},
      {[&] { o.FrameSizeChanged(&window, 1.5f); }, "[VoipObserver] FrameSizeChanged", ""},
      {[&] { o.VideoStreamChanged("bob", &window, true); }, "[VoipObserver] VideoStreamChanged", ""},
      {[&] { o.InterruptByGsmCall(true); }, "[VoipObserver] InterruptByGsmCall", ""},
      {[&] { o.MinimalBandwidthMode_StateChanged(true); }, "[VoipObserver] MinimalBandwidthMode_StateChanged", ""},
      {[&] { o.StillImageReady("x", 1, 1, 1); }, "", ""},
      {[&] { o.SnapRecordingStatusChanged("n", {}, 1, 2, "d", 1); }, "", ""},
      {[&] { o.FirstFramePreviewForSnapReady("x", 1, 1, 1); }, "", ""},
      {[&] { o.MaskModelInitStatusChanged(true, "t"); }, "", ""},
      {[&] { o.MaskRenderInitStatusChanged(false); }, "", ""},
      {[&] { o.MaskLoadStatusChanged("/m", voip2::MaskLoad_Failed); }, "", ""},
      {[&] { o.FaceDetectorResultChanged(2); }, "", ""},
  };
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE("slot " + std::to_string(i + 1));
    sent_.clear();
    std::string out = printed(slots[i].call);
    if (*slots[i].line) {
      EXPECT_EQ(out.substr(0, 17), "voip_wrapper.cpp:") << out;
      EXPECT_EQ(out.substr(out.find(": ") + 2), std::string(slots[i].line) + "\n");
    } else {
      EXPECT_EQ(out, "");
    }
    if (*slots[i].message) {
      EXPECT_EQ(sent_, std::vector<std::string>{slots[i].message});
    } else {
      EXPECT_TRUE(sent_.empty());
    }
  }
}

TEST_F(VoipWrapperTest, SignallingMessagesGoToThePage) {
  auto wrapper = engineless();
  std::string out = printed([&] {
    wrapper->SendVoipMsg("alice", voip2::VoipOutgoingMsg_Native, "{\"type\":\"invite\"}\0tail", 22, 7);
  });
  EXPECT_NE(out.find(": [VoipConnection] SendVoipMsg\n"), std::string::npos);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(json::parse(sent_[0]), (json{{"command", "voip_data"},
                                         {"from", "alice"},
                                         {"data", std::string("{\"type\":\"invite\"}\0tail", 22)},
                                         {"msg_idx", 7},
                                         {"voipOutgoingMsg", 30}}));
  // An empty message comes as a null pointer.
  sent_.clear();
  printed([&] { wrapper->SendVoipMsg(nullptr, voip2::VoipOutgoingMsg_Native, nullptr, 0, 0); });
  EXPECT_EQ(sent_, std::vector<std::string>{
                       R"({"command":"voip_data","data":"","from":"","msg_idx":0,"voipOutgoingMsg":30})"});
}

// The engine's texts may be anything; the page takes UTF-8 only. The message
// is dropped with a line and nothing escapes into the engine's thread.
TEST_F(VoipWrapperTest, TextsThePageCannotTakeAreDropped) {
  std::string data = folder_ + "/data";
  // The real bridge's writer: dumping refuses invalid UTF-8 by throwing.
  VoipWrapper wrapper(data, [this](const json& m) { sent_.push_back(m.dump()); });
  testing::internal::CaptureStderr();
  printed([&] {
    wrapper.DeviceStatusChanged(voip2::AudioRecording, "mic\xff", {});
    wrapper.SessionEvent("alice", "b\xc3", nullptr, {});
    wrapper.SendVoipMsg("alice", voip2::VoipOutgoingMsg_Native, "\x80\x81", 2, 0);
    wrapper.MissedCall(nullptr, nullptr, nullptr, 1);
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": page message device_status_changed dropped: "), std::string::npos) << err;
  EXPECT_NE(err.find(": page message voip_sessionEvent dropped: "), std::string::npos) << err;
  EXPECT_NE(err.find(": page message voip_data dropped: "), std::string::npos) << err;
  EXPECT_EQ(sent_, std::vector<std::string>{
                       R"({"account_uid":"","call_id":"","command":"missed_call","timestamp":1,"user_id":""})"});
}

TEST_F(VoipWrapperTest, WithoutAnEngine) {
  testing::internal::CaptureStderr();
  std::unique_ptr<VoipWrapper> wrapper;
  std::string out = printed([&] { wrapper = engineless(); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find(": VoipWrapper init\n"), std::string::npos);
  EXPECT_EQ(out.find("successfully initialized"), std::string::npos);
  EXPECT_NE(err.find(": no voip engine: data folder '" + folder_ + "/file/data' is missing or cannot be made\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(wrapper->engine(), nullptr);
  wrapper->setVoipDevice_DONOTUSE();
  out = printed([&] { wrapper.reset(); });
  EXPECT_EQ(out, "");  // no "voip destroyed": there was none
}

TEST_F(VoipWrapperTest, EngineLifecycle) {
  std::string data = folder_ + "/nested/data";
  std::unique_ptr<VoipWrapper> wrapper;
  HandlerLog handlers;
  voip2::SetHandlerTrace(&handlers);
  std::string out = printed([&] { wrapper = std::make_unique<VoipWrapper>(data, [](const json&) {}); });
  EXPECT_NE(out.find(": VoipWrapper init\n"), std::string::npos) << out;
  EXPECT_NE(out.find(": successfully initialized Voip2 instance. path: " + data + "\n"), std::string::npos) << out;
  ASSERT_NE(wrapper->engine(), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(data));
  // Init, then the switches in their order, as the worker ran them.
  wrapper->engine()->GetDeviceVolume(voip2::AudioPlayback);  // returns once every posted call has run
  voip2::SetHandlerTrace(nullptr);
  std::vector<std::string> switches;
  for (const std::string& call : handlers.calls())
    if (call.rfind("onApp", 0) == 0 && call.rfind("onAppGetDeviceVolume", 0) != 0) switches.push_back(call);
  EXPECT_EQ(switches, (std::vector<std::string>{
                          "onAppInitialize(null,0)", "onAppStartSignaling()",
                          "onAppDisableAutomaticSpeakerphoneModeChange()", "onAppDisableVideoShutdownOnLowBandwidth()",
                          "onAppDisableIceConfigurationRequest()", "onAppEnableOutgoingAudio(1)",
                          "onAppEnableTrafficMark(1)"}));
  // The engine started signalling and runs commands on its worker.
  wrapper->engine()->SetDeviceMute(voip2::AudioRecording, true);
  EXPECT_TRUE(wrapper->engine()->GetDeviceMute(voip2::AudioRecording));
  wrapper->setVoipDevice_DONOTUSE();
  out = printed([&] { wrapper.reset(); });
  EXPECT_NE(out.find(": voip destroyed\n"), std::string::npos) << out;

  // The engine of the process is gone: a new wrapper makes a new one.
  out = printed([&] { wrapper = std::make_unique<VoipWrapper>(data, [](const json&) {}); });
  EXPECT_NE(wrapper->engine(), nullptr);
  EXPECT_FALSE(wrapper->engine()->GetDeviceMute(voip2::AudioRecording));
  printed([&] { wrapper.reset(); });
}

}  // namespace
