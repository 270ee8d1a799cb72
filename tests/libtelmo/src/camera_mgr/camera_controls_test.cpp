// The engine's camera side over the real camera manager and a recording
// capture interface: when the camera runs and in which mode, what the
// selected camera's states do, the device controls, taps and zoom, and the
// preview frames that reach the layout on the capturing thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "call_flow_fixture.h"
#include "camera_mgr/camera_mgr.h"
#include "null_voe_wrap.h"
#include "recording_capture.h"
#include "window/render/layoutmgr.h"

namespace {

using camera_test::RecordingCapture;
using Lines = std::vector<std::string>;

// The recording-device location, in the capture's lines, so its order
// against the camera's stop shows.
class LocationVoE : public voip::NullVoEWrap {
 public:
  explicit LocationVoE(RecordingCapture& c) : c_(c) {}
  void SetRecordingDeviceLocation(voip::AudioDeviceLocation location) override {
    // Sent as focus mode 100 plus the location so that it lands in the same list as Create and
    // Stop, which lets a test compare their order. Camera() reads one digit back, so this holds
    // for locations 0 to 9.
    c_.CapDev_SetFocusAndExposureMode(static_cast<webrtc::VideoCaptureFocusAndExposureMode>(100 + location));
  }

 private:
  RecordingCapture& c_;
};

class CameraParts : public fakes::ScriptedParts {
 public:
  CameraParts(fakes::CallLog& log, fakes::Script& s, RecordingCapture& c) : ScriptedParts(log, s), c_(c) {}
  std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine*, voip2::CameraMgrObserver& observer,
                                                    const voip2::CameraFormat& call, const voip2::CameraFormat& mask,
                                                    const voip2::CameraFormat& desktop) override {
    return std::make_unique<voip2::CameraMgrImpl>(c_, observer, call, mask, desktop);
  }
  std::unique_ptr<voip::VoEWrap> CreateVoEWrap(webrtc::VoiceEngine&) override {
    return std::make_unique<LocationVoE>(c_);
  }
  std::unique_ptr<layout::TLayoutManager> CreateLayoutManager(layout::LayoutMgrObserver& observer,
                                                              voip::SystemObjects*, bool) override {
    auto made = std::make_unique<layout::LayoutManagerImpl>(observer);
    // The caller gets ownership; this plain pointer is borrowed for the test and is good just as
    // long as that layout manager lives. A further call overwrites it.
    layout = made.get();
    return made;
  }
  layout::LayoutManagerImpl* layout = nullptr;

 private:
  RecordingCapture& c_;
};

class Frames : public webrtc::ViEFrameCallback {
 public:
  void DeliverVideoFrameI420(webrtc::VideoFrame& f) override {
    seen.push_back(std::to_string(f.Width()) + "x" + std::to_string(f.Height()) + " on " +
                   (std::this_thread::get_id() == test_ ? "this thread" : "another thread"));
  }
  std::vector<std::string> seen;
  std::thread::id test_ = std::this_thread::get_id();
};

class CameraControlsTest : public fakes::CallFlowTest {
 protected:
  void SetUp() override {
    CallFlowTest::SetUp();
    capture_.devices = {{"usb-1", "Front", webrtc::kVideoCaptureDeviceCamera, 0, webrtc::kVideoCaptureLocationFront},
                        {"screen", "Desktop", webrtc::kVideoCaptureDeviceDesktop, 0,
                         webrtc::kVideoCaptureLocationUnknown}};
    voip::SetEngineParts(&cameraParts_);
  }
  void StartWithCamera(const char* uid = "usb-1") {
    Start();
    engine_->SetDevice(voip2::VideoCapturing, uid);
    Settle();
    capture_.Take();
  }
  void Restart() {
    voip2::Voip2::DestroyVoip2(engine_);
    engine_ = nullptr;
    StartWithCamera();
  }
  // What the camera did since the last look: creation, starts, stops and
  // the recording-device location ("Location N"). The rule runs at several
  // steps of a call's start; a repeat of the same line is shown once.
  Lines Camera() {
    Settle();
    Lines out;
    for (const std::string& line : capture_.Take()) {
      std::string shown;
      // The prefix matches the 100 added by LocationVoE: "FocusMode 101" has its last digit at
      // index 12 and becomes "Location 1".
      if (line.rfind("FocusMode 1", 0) == 0)
        shown = "Location " + line.substr(12);
      else if (line.rfind("Create", 0) == 0 || line.rfind("Start", 0) == 0 || line == "Stop" || line == "Destroy")
        shown = line;
      // Compares with the last line kept, not the last one read: lines that are filtered out, such
      // as Aspect or Modes, don't break up a repeat, while Location 0, Stop, Location 0 stays as
      // three lines.
      if (!shown.empty() && (out.empty() || out.back() != shown))
        out.push_back(shown);
    }
    return out;
  }
  Lines StatusReports(size_t from) {
    const Lines all = app_.devices.All();
    Lines out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].rfind("status 2", 0) == 0)
        out.push_back(all[i]);
    return out;
  }

  RecordingCapture capture_;
  CameraParts cameraParts_{log_, script_, capture_};
};

// The last number is the picture's area, 1280 x 720 = 921600. Call and mask differ in frame rate
// alone, 24 against 30, so the rate is what tells the two modes apart below.
const std::string kCall = "Start 1280x720@24/921600";
const std::string kMask = "Start 1280x720@30/921600";

TEST_F(CameraControlsTest, TheCameraRunsWhenTheRuleSays) {
  struct Case {
    const char* what;
    std::function<void()> drive;
    Lines camera;
  };
  const Case cases[] = {
      {"a video call", [this] {
         engine_->EnableOutgoingVideo(true);
         engine_->CallStart("bob");
       }, {"Location 0", "Create usb-1", kCall}},
      {"video on during a call", [this] {
         engine_->CallStart("bob");
         engine_->EnableOutgoingVideo(true);
       }, {"Location 0", "Create usb-1", kCall}},
      {"only a telephone call", [this] {
         engine_->EnableOutgoingVideo(true);
         engine_->CallStart("+1555@pstn");
       }, {"Location 0"}},
      {"always on without a call, also beside the mask preview", [this] {
         // Always on wins over the mask: the camera started in the call format stays as it is when
         // the preview begins. A switch of mode would show as a Stop and a start at 30.
         engine_->EnableCameraAlwaysOn(true);
         engine_->CallStart("@zambrel");
       }, {"Create usb-1", kCall}},
      {"the mask preview", [this] {
         engine_->CallStart("@zambrel");
       }, {"Create usb-1", kMask}},
  };
  for (const Case& c : cases) {
    Restart();
    c.drive();
    EXPECT_EQ(Camera(), c.camera) << c.what;
  }

  // A running call camera stops (location first) for each of these, and
  // comes back when the reason goes.
  struct Stop {
    const char* what;
    std::function<void()> on;
    std::function<void()> off;
  };
  const Stop stops[] = {
      {"proximity", [this] { impl()->OsMonitor_ProximitySensorChanged(true); },
       [this] { impl()->OsMonitor_ProximitySensorChanged(false); }},
      {"inactive", [this] { impl()->OsMonitor_ApplicationStateChanged(true); },
       [this] { impl()->OsMonitor_ApplicationStateChanged(false); }},
      {"video off", [this] { engine_->EnableOutgoingVideo(false); },
       [this] { engine_->EnableOutgoingVideo(true); }},
  };
  Restart();
  engine_->EnableOutgoingVideo(true);
  engine_->CallStart("bob");
  Camera();
  // Each off step leaves the camera running again, which the next entry needs. The stop also
  // destroys the device, so coming back shows a Create before the start.
  for (const Stop& s : stops) {
    s.on();
    EXPECT_EQ(Camera(), (Lines{"Location 0", "Stop", "Destroy"})) << s.what;
    s.off();
    EXPECT_EQ(Camera(), (Lines{"Create usb-1", kCall})) << s.what;
  }
  // Switching to the mask preview ends the call and runs the camera for it.
  engine_->CallStart("@zambrel");
  // Ending the call and starting the preview may give several lines; just the last, the mode the
  // camera ends in, matters. The check for an empty list protects back().
  const Lines mask = Camera();
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.back(), kMask) << ::testing::PrintToString(mask);
  engine_->CallStop();
  engine_->CallDecline("@zambrel", false);
  EXPECT_EQ(Camera(), (Lines{"Location 0", "Stop", "Destroy"})) << "no call left";

  // A desktop source in a call.
  Restart();
  // Nothing is created at this point, so changing the selection from usb-1 adds no lines of its
  // own. The source's kind then picks the format: 1920 x 1080 = 2073600 in place of the call's
  // 1280x720.
  engine_->SetDevice(voip2::VideoCapturing, "screen");
  engine_->EnableOutgoingVideo(true);
  engine_->CallStart("bob");
  EXPECT_EQ(Camera(), (Lines{"Location 0", "Create screen", "Start 1920x1080@24/2073600"}));
}

TEST_F(CameraControlsTest, TheSelectedCamerasStatesReachTheApplication) {
  StartWithCamera();
  engine_->EnableOutgoingVideo(true);
  engine_->CallStart("bob");
  Camera();
  struct Case {
    int state;
    Lines reports;
    bool videoSwitchedOff;
  };
  // State 0 is started and 3 is failed. The application gets its own numbering, so 1 becomes 2 and
  // 2 becomes 1. States 3 and 5 both report 5 and switch outgoing video off; 4 and 6 are not
  // reported.
  const Case cases[] = {
      {0, {"status 2 [usb-1] 0"}, false}, {1, {"status 2 [usb-1] 2"}, false}, {2, {"status 2 [usb-1] 1"}, false},
      {3, {"status 2 [usb-1] 5"}, true},  {4, {}, false},                     {5, {"status 2 [usb-1] 5"}, true},
      {6, {}, false},
  };
  for (const Case& c : cases) {
    const size_t before = app_.devices.All().size();
    capture_.observer->onCaptureDevice_StateChanged("usb-1", static_cast<webrtc::VideoCaptureState>(c.state), 0);
    // A failure of a camera that isn't selected must leave no report and must not switch video
    // off. Otherwise the rows expecting false would see the camera start again.
    capture_.observer->onCaptureDevice_StateChanged("other", webrtc::kVideoCaptureFailed, 0);
    capture_.observer->onCaptureDevice_Error("other", "not counted");
    Settle();
    EXPECT_EQ(StatusReports(before), c.reports) << "state " << c.state;
    // Outgoing video switched off shows as the camera starting again when
    // the application switches it on.
    engine_->EnableOutgoingVideo(true);
    // Started (state 0) on a front camera records a location line, so a list that isn't empty
    // proves nothing by itself; the last line must be the start. Switching video on also restores
    // the running camera for the next row.
    const Lines camera = Camera();
    EXPECT_EQ(!camera.empty() && camera.back() == kCall, c.videoSwitchedOff)
        << "state " << c.state << ": " << ::testing::PrintToString(camera);
  }
}

TEST_F(CameraControlsTest, ControlsTapsAndZoomReachTheCamera) {
  StartWithCamera();
  // Values are translated on the way: flash 7 and torch 9 both arrive as 2, while 1 passes through
  // as 1.
  engine_->SetVideoDeviceParams(static_cast<voip2::VideoDeviceFlashFlags>(7),
                                static_cast<voip2::VideoDeviceTorchFlags>(1), true, true);
  engine_->SetVideoDeviceParams(static_cast<voip2::VideoDeviceFlashFlags>(1),
                                static_cast<voip2::VideoDeviceTorchFlags>(9), false, false);
  impl()->NotifyPointOfInterestTap(nullptr, 0.25f, 0.5f);
  impl()->NotifyCameraZoomChanged(nullptr, 2.0f);
  // With no device created, the two ratios leave no lines in the list compared below; they are
  // kept until a start. The later call picks 16:9, the call's ratio, from the pair.
  engine_->SetCallAspectRatio(16, 9);
  engine_->SetZambrelAspectRatio(3, 4);
  engine_->SetAlwaysDetectFacePresence(true);
  Settle();
  EXPECT_EQ(capture_.Take(), (Lines{"DeviceMode 2 1 1", "DeviceMode 1 2 0", "Focus 0.25 0.5", "Zoom 2",
                                    "FacePresence 1"}));
  engine_->EnableOutgoingVideo(true);
  engine_->CallStart("bob");
  Settle();
  const Lines start = capture_.Take();
  EXPECT_NE(std::find(start.begin(), start.end(), "Aspect 16:9"), start.end()) << ::testing::PrintToString(start);

  voip::VideoCaptureType kind = voip::VideoCapture_VirtualCamera;
  EXPECT_TRUE(engine_->GetVideoDeviceType("screen", kind));
  EXPECT_EQ(kind, voip::VideoCapture_Desktop);
  kind = voip::VideoCapture_VirtualCamera;
  EXPECT_FALSE(engine_->GetVideoDeviceType("none", kind));
  EXPECT_EQ(kind, voip::VideoCapture_VirtualCamera) << "an unknown camera leaves the value";
}

TEST_F(CameraControlsTest, CapabilityBytesFollowTheThreeFlashFlags) {
  struct Case {
    webrtc::VideoCaptureFlashModes modes;
    uint8_t bytes[6];
  };
  // The flags add up: the last row is the three single-flag rows joined by OR. Byte 3, for
  // example, is set by 0x000100 as well as by 0x010000.
  const Case cases[] = {
      {0x000000, {0, 0, 0, 0, 0, 0}}, {0x000001, {1, 1, 0, 0, 0, 0}}, {0x000100, {1, 0, 1, 1, 0, 1}},
      {0x010000, {0, 0, 0, 1, 1, 0}}, {0x010101, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const voip2::VideoDeviceCapability got = voip2::VideoDeviceCapabilityOf(c.modes);
    // Arrays would decay to pointers and compare addresses; vectors compare the bytes.
    EXPECT_EQ(std::vector<uint8_t>(got.flags, got.flags + 6), std::vector<uint8_t>(c.bytes, c.bytes + 6))
        << std::hex << c.modes;
  }
  // A front camera starting moves the recording device's location to 1.
  StartWithCamera();
  engine_->EnableOutgoingVideo(true);
  engine_->CallStart("bob");
  Camera();
  // Starting the recording capture raises no started event, so the test plays the device's part.
  // The location follows this event and not the Start call, which is why the earlier lists hold no
  // Location 1.
  capture_.observer->onCaptureDevice_StateChanged("usb-1", webrtc::kVideoCaptureStarted, 0);
  EXPECT_EQ(Camera(), (Lines{"Location 1"}));
}

TEST_F(CameraControlsTest, PreviewFramesReachTheLayoutOnTheCapturingThreadAndStillsNever) {
  StartWithCamera();
  ASSERT_NE(cameraParts_.layout, nullptr);
  Frames preview;
  cameraParts_.layout->RegisterRenderFrameCallback("@preview", &preview);
  webrtc::VideoFrame frame;
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, 32, 24);
  ASSERT_EQ(frame.VerifyAndAllocate(size), 0);
  frame.SetLength(size);
  frame.SetWidth(32);
  frame.SetHeight(24);
  // There is no Settle() before the check: the frame has to be in the list by the time this call
  // returns. Handing it to another thread would change the recorded text or come too late.
  capture_.sink->DeliverVideoFrameI420(frame);
  frame.SetStill(true);
  capture_.sink->DeliverVideoFrameI420(frame);
  EXPECT_EQ(preview.seen, (Lines{"32x24 on this thread"}));
  // preview is a local and the layout manager outlives it, so its pointer must be taken out before
  // the test returns.
  cameraParts_.layout->DeregisterRenderFrameCallback("@preview", &preview);
}

}  // namespace
