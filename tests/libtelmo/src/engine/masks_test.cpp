// Masks, still images and snaps in the engine, with the fake parts: the
// effect table, the mask engine's reports as the application sees them,
// where taps go, and the snap and still requests' answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/mask_effects.h"
#include "engine/voip2_proxy.h"
#include "engine_fixture.h"
#include "fake_parts.h"

namespace {

using fakes::CallLog;
using fakes::CurrentThreadName;

// Refuses the slots above 2 as the effect processor does.
class RecordingEffects : public voip2::VoiceEffectTarget {
 public:
  bool SetEffect(int slot, voip::e_AudioEffect effect) override {
    calls.push_back("slot " + std::to_string(slot) + "=" + std::to_string(effect) + (slot <= 2 ? "" : " refused"));
    return slot <= 2;
  }
  void SetPitch(float pitch) override { calls.push_back("pitch " + std::to_string(pitch)); }
  std::vector<std::string> calls;
};

TEST(MaskEffectsTest, NamesMapWithoutCaseOntoSlotsInOrderBetweenTheTwoPitches) {
  mask::MaskProp props;
  props.voiceEffects = {"echo", "Troll_Voice", "no such effect", "CHORUS"};
  props.pitch = 0.5f;
  RecordingEffects target;
  voip2::ApplyMaskVoiceEffects(props, target);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"pitch 1.000000", "slot 0=0", "slot 1=0", "slot 2=0", "slot 0=2",
                                                     "slot 1=16", "slot 2=0", "slot 3=1 refused", "pitch 0.500000"}));
  const std::pair<const char*, voip::e_AudioEffect> names[] = {
      {"chorus", voip::AudioEffect_Chorus}, {"Full wave", voip::AudioEffect_None},
      {"fullwave_rectifier", voip::AudioEffect_FullwaveRectifier}, {"OLD_phone", voip::AudioEffect_OldPhone},
      {"deesser", voip::AudioEffect_Deesser}, {"", voip::AudioEffect_None}, {"ECHO ", voip::AudioEffect_None}};
  for (const auto& [name, effect] : names) EXPECT_EQ(voip2::AudioEffectOfName(name), effect) << name;
}

// Logs the camera calls the mask handlers make; a still request is answered
// at once with the empty frame, as without a created capture device.
class MaskCameras : public voip2::CameraMgr {
 public:
  MaskCameras(CallLog& log, voip2::CameraMgrObserver& observer) : log_(log), observer_(observer) {}
  void CameraStop() override {}
  void CameraCaptureStillImage(bool flag) override {
    log_.Add(std::string("camera still flag=") + (flag ? "1" : "0"));
    webrtc::VideoFrame empty;
    observer_.onCameraMgr_NewStillFrame(empty);
  }
  void CameraFocusAtPoint(float, float) override { log_.Add("camera focus"); }
  void NotifyMaskMouseEvent(webrtc::MouseEvent event, float, float) override {
    log_.Add("mask mouse " + std::to_string(event));
  }
  void InitializeMaskEngine(const std::string& folder) override { log_.Add("mask engine " + folder); }
  void LoadMask(const std::string& path) override { log_.Add("load mask " + path); }

 private:
  CallLog& log_;
  voip2::CameraMgrObserver& observer_;
};

class MaskParts : public fakes::FakeParts {
 public:
  using FakeParts::FakeParts;
  std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine*, voip2::CameraMgrObserver& observer,
                                                    const voip2::CameraFormat&, const voip2::CameraFormat&,
                                                    const voip2::CameraFormat&) override {
    return std::make_unique<MaskCameras>(log(), observer);
  }
};

class MaskApp : public fakes::FakeApp {
 public:
  explicit MaskApp(CallLog& log) : FakeApp(log), log_(log) {}
  void MaskLoadStatusChanged(const char* path, voip2::MaskLoadStatus status) override {
    log_.Add("app load " + std::string(path) + " " + std::to_string(status) + " on " + CurrentThreadName());
  }
  void StillImageReady(const char* data, unsigned size, unsigned width, unsigned height) override {
    log_.Add("app still " + std::string(data ? "data" : "null") + " " + std::to_string(size) + " " +
             std::to_string(width) + "x" + std::to_string(height) + " on " + CurrentThreadName());
  }
  void SnapRecordingStatusChanged(const char* name, voip2::SnapRecordingStatus status, unsigned a, unsigned b,
                                  const char* data, unsigned size) override {
    // File pieces are counted, not listed: their number is the writer's.
    if (status == voip2::SnapRecording_Data && data) return;
    log_.Add("app snap " + std::string(name) + " " + std::to_string(status) + " " + std::to_string(a) + "," +
             std::to_string(b) + (status == voip2::SnapRecording_Data ? " end" : "") + " on " + CurrentThreadName());
  }
  void SessionEvent(const char*, const char* peer, const char*, voip2::SessionEvent event) override {
    log_.Add("app event " + std::string(peer) + " " + std::to_string(event));
  }

 private:
  CallLog& log_;
};

class MasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "masks_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    voip::SetEngineParts(&parts_);
    engine_ = voip2::Voip2::CreateVoip2(app_, app_, "ZLX_PP_build_10", folder_.c_str(), "stats.example", nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(engine_, nullptr);
    ASSERT_TRUE(engine_->Init(false, nullptr));
    engine_->StartSignaling();
    impl_ = static_cast<voip2::Voip2Proxy*>(engine_);
  }
  void TearDown() override {
    if (engine_) voip2::Voip2::DestroyVoip2(engine_);
    voip::SetEngineParts(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Every posted call has run on the worker once a waiting call returns.
  void Flush() { engine_->GetDeviceVolume(voip2::AudioPlayback); }
  // The log's entries that start with `prefix`, in order.
  std::vector<std::string> Heard(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : log_.Entries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::string Dump() {
    std::string out;
    for (const auto& e : log_.Entries()) out += e + "\n";
    return out;
  }
  void StartPreview() {
    engine_->CallStart("@zambrel");
    ASSERT_TRUE(log_.WaitFor("app event @zambrel 0")) << Dump();
  }
  mask::MaskProp Loaded(bool mouse) {
    mask::MaskProp props;
    props.mouseInput = mouse;
    props.flag = false;  // every mask as loaded
    return props;
  }
  mask::MaskProp Cleared() {
    mask::MaskProp props;
    props.flag = true;
    return props;
  }
  void Tap() {
    impl_->NotifyPointOfInterestTap(nullptr, 0.5f, 0.5f);
    Flush();
  }

  CallLog log_;
  MaskParts parts_{log_};
  MaskApp app_{log_};
  std::string folder_;
  voip2::Voip2* engine_ = nullptr;
  voip2::Voip2Proxy* impl_ = nullptr;
};

TEST_F(MasksTest, MaskEngineCallsReachTheCameraManager) {
  engine_->InitMaskEngine("/data/masks");
  engine_->LoadMask("/data/masks/nose/mask.json");
  engine_->LoadMask("");
  Flush();
  EXPECT_EQ(Heard("mask engine"), std::vector<std::string>{"mask engine /data/masks"});
  EXPECT_EQ(Heard("load mask"), (std::vector<std::string>{"load mask /data/masks/nose/mask.json", "load mask "}));
}

TEST_F(MasksTest, LoadStatusAboveOneIsFailedAndAClearedMasksEmptyPathStaysInTheEngine) {
  impl_->MaskLoadStatusChanged("", mask::RudiMaskLoaded, "");
  impl_->MaskLoadStatusChanged("a/mask.json", static_cast<mask::RudiMaskLoadStatus>(5), "");
  impl_->MaskLoadStatusChanged("b/mask.json", mask::RudiMaskCancelled, "");
  impl_->MaskLoadStatusChanged("c/mask.json", mask::RudiMaskLoaded, "");
  ASSERT_TRUE(log_.WaitFor("app load c/mask.json 0 on #voip.s")) << Dump();
  EXPECT_EQ(Heard("app load"), (std::vector<std::string>{"app load a/mask.json 2 on #voip.s",
                                                        "app load b/mask.json 1 on #voip.s",
                                                        "app load c/mask.json 0 on #voip.s"}));
}

TEST_F(MasksTest, TapsFollowTheLastMaskProperties) {
  Tap();  // no mask yet: the camera focuses
  impl_->MaskPropsChanged(Loaded(false));
  Tap();  // locked: nothing
  impl_->MaskPropsChanged(Loaded(true));
  Tap();  // to the mask as a tap
  impl_->MaskPropsChanged(Cleared());
  Tap();  // the default properties unlock it again
  std::vector<std::string> taps;
  for (const auto& e : log_.Entries())
    if (e == "camera focus" || e.rfind("mask mouse", 0) == 0) taps.push_back(e);
  EXPECT_EQ(taps, (std::vector<std::string>{"camera focus", "mask mouse 10", "camera focus"}));
}

TEST_F(MasksTest, StillImagesComeOnlyFromTheMaskPreviewAndAreEmptyWithoutACaptureDevice) {
  engine_->CaptureStillImage();
  Flush();
  EXPECT_TRUE(Heard("camera still").empty());
  StartPreview();
  engine_->CaptureStillImage();
  impl_->MaskPropsChanged(Loaded(false));
  engine_->CaptureStillImage();
  Flush();
  EXPECT_EQ(Heard("camera still"), (std::vector<std::string>{"camera still flag=1", "camera still flag=0"}));
  // Both stills answer with the same line: wait for the second, not just the first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Heard("app still").size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Flush();
  EXPECT_EQ(Heard("app still"), (std::vector<std::string>(2, "app still null 0 0x0 on #voip.s")));
}

TEST_F(MasksTest, SnapRequestsAreAnsweredByTheirStatuses) {
  engine_->StartSnapRecording("early", false, static_cast<voip::VoipSnapMode>(0), 0);
  ASSERT_TRUE(log_.WaitFor("app snap early 4 0,0 on #voip.s"));
  StartPreview();
  // No snap runs and its name is empty: a start without a name (null reads as "") starts nothing.
  engine_->StartSnapRecording("", false, static_cast<voip::VoipSnapMode>(0), 0);
  engine_->StartSnapRecording(nullptr, false, static_cast<voip::VoipSnapMode>(0), 0);
  engine_->StartSnapRecording("a", true, static_cast<voip::VoipSnapMode>(0), 0);
  engine_->StartSnapRecording("a", true, static_cast<voip::VoipSnapMode>(0), 0);  // running: nothing
  engine_->StartSnapRecording("b", true, static_cast<voip::VoipSnapMode>(0), 0);  // another runs: 6
  engine_->StopSnapRecording("b", false);                                          // not running: nothing
  engine_->StopSnapRecording("", false);  // the running one, without any picture: 8
  ASSERT_TRUE(log_.WaitFor("app snap a 8 0,0 on #voip.s"));
  engine_->StartSnapRecording("c", false, static_cast<voip::VoipSnapMode>(0), 0);
  engine_->StopSnapRecording("c", true);
  ASSERT_TRUE(log_.WaitFor("app snap c 3 0,0 on #voip.s"));
  engine_->StartSnapRecording("d", false, static_cast<voip::VoipSnapMode>(0), 0);
  engine_->CallStop();
  ASSERT_TRUE(log_.WaitFor("app snap d 5 0,0 on #voip.s"));
  std::vector<std::string> heard = Heard("app snap");
  // End marks close only the kept file; the writer decides whether it had anything to close.
  heard.erase(std::remove(heard.begin(), heard.end(), "app snap a 1 0,0 end on #voip.s"), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"app snap early 4 0,0 on #voip.s", "app snap a 0 0,0 on #voip.s",
                                             "app snap b 6 0,0 on #voip.s", "app snap a 8 0,0 on #voip.s",
                                             "app snap c 0 0,0 on #voip.s", "app snap c 3 0,0 on #voip.s",
                                             "app snap d 0 0,0 on #voip.s", "app snap d 5 0,0 on #voip.s"}));
}

}  // namespace
