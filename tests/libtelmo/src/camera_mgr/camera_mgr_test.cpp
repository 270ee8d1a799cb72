// The camera manager over a recording capture interface: the start
// sequence and the format of each mode, selection, failures that leave the
// camera wanted, the property cache, device events and frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera_mgr/camera_mgr.h"
#include "recording_capture.h"

namespace {

using camera_test::Device;
using camera_test::RecordingCapture;
using Lines = std::vector<std::string>;

const voip2::CameraFormat kCall{1280, 720, 24, 921600};
const voip2::CameraFormat kMask{1280, 720, 30, 921600};
const voip2::CameraFormat kDesktop{1920, 1080, 24, 2073600};

// The callbacks all write to one list, so the order between kinds of report can be checked, such
// as a capability ahead of its state. Enum values appear as their numbers.
class Reports : public voip2::CameraMgrObserver {
 public:
  void onCameraMgr_StateChanged(const std::string& uid, webrtc::VideoCaptureDeviceType kind,
                                webrtc::VideoCaptureDeviceLocation location, webrtc::VideoCaptureState state,
                                unsigned value) override {
    lines.push_back("state " + uid + " kind=" + std::to_string(kind) + " loc=" + std::to_string(location) + " " +
                    std::to_string(state) + " " + std::to_string(value));
  }
  void onCameraMgr_Error(const std::string& uid, const std::string& text) override {
    lines.push_back("error " + uid + " " + text);
  }
  void onCameraMgr_POIStateChanged(const std::string& uid, bool shown, float, float) override {
    lines.push_back("poi " + uid + " " + std::to_string(shown));
  }
  void onCameraMgr_NewFrameI420(webrtc::VideoFrame& f) override {
    lines.push_back("preview " + std::to_string(f.Width()) + "x" + std::to_string(f.Height()));
  }
  void onCameraMgr_NewStillFrame(webrtc::VideoFrame& f) override {
    lines.push_back("still " + std::to_string(f.Width()) + "x" + std::to_string(f.Height()) + " type " +
                    std::to_string(f.Type()) + " bytes " + std::to_string(f.Length()));
    if (f.Length() >= 4) std::memcpy(firstPixel, f.Buffer(), 4);
  }
  void onCameraMgr_CapabilityChanged(const std::string& uid, webrtc::VideoCaptureFlashModes modes,
                                     webrtc::VideoCaptureDeviceLocation location) override {
    lines.push_back("capability " + uid + " " + std::to_string(modes) + " " + std::to_string(location));
  }
  Lines lines;
  uint8_t firstPixel[4] = {};
};

class CameraMgrTest : public ::testing::Test {
 protected:
  CameraMgrTest() {
    capture_.devices = {{"usb-1", "Front", webrtc::kVideoCaptureDeviceCamera, 0x010001, webrtc::kVideoCaptureLocationFront},
                        {"usb-2", "Back", webrtc::kVideoCaptureDeviceCamera, 0, webrtc::kVideoCaptureLocationBack},
                        {"screen", "Desktop", webrtc::kVideoCaptureDeviceDesktop, 0, webrtc::kVideoCaptureLocationUnknown}};
    mgr_ = std::make_unique<voip2::CameraMgrImpl>(capture_, reports_, kCall, kMask, kDesktop);
  }
  RecordingCapture capture_;
  Reports reports_;
  // Declared last so that it is destroyed first: it works with capture_ and reports_ by reference,
  // and its destructor still calls into the capture.
  std::unique_ptr<voip2::CameraMgrImpl> mgr_;
};

TEST_F(CameraMgrTest, StartsInTheOrderAndFormatOfItsMode) {
  EXPECT_FALSE(mgr_->CameraStart(false)) << "no camera selected";
  EXPECT_TRUE(capture_.Take().empty()) << "nothing is made without a selection";
  mgr_->SetCallAspectRatio(16, 9);
  mgr_->SetZambrelAspectRatio(3, 4);
  mgr_->CameraSetParams(webrtc::kFlashAuto, webrtc::kTorchOn, true);
  mgr_->EnableMinimalBandwidthMode(true);
  mgr_->CameraSetFaceRotationAngle(90);
  mgr_->CameraSetFaceRotationAngle(90);  // unchanged: not passed on again
  EXPECT_EQ(capture_.Take(), (Lines{"DeviceMode 2 1 1", "Monochrome 1", "FaceAngle 90"}))
      << "aspect ratios wait for a created device";
  ASSERT_TRUE(mgr_->CameraSelectByUid("usb-1"));
  EXPECT_TRUE(capture_.Take().empty()) << "selecting with nothing created only records the uid";

  ASSERT_TRUE(mgr_->CameraStart(false));
  // Aspect and properties are settled between Create and Start; the three settings follow Start.
  // They were already sent once above, with no device, and go out again so that the new device has
  // them.
  EXPECT_EQ(capture_.Take(), (Lines{"Create usb-1", "Aspect 16:9", "Modes usb-1", "Start 1280x720@24/921600",
                                    "Monochrome 1", "DeviceMode 2 1 1", "FaceAngle 90"}));
  // The mask preview: the same device stopped and started at 30 fps with the
  // mask's aspect; properties are not read again.
  ASSERT_TRUE(mgr_->CameraStart(true));
  EXPECT_EQ(capture_.Take(), (Lines{"Stop", "Aspect 3:4", "Start 1280x720@30/921600", "Monochrome 1",
                                    "DeviceMode 2 1 1", "FaceAngle 90"}));
  mgr_->SetZambrelAspectRatio(1, 1);
  mgr_->SetCallAspectRatio(4, 3);  // not the running mode's: kept for later
  EXPECT_EQ(capture_.Take(), (Lines{"Aspect 1:1"}));
  mgr_->CameraStop();
  EXPECT_EQ(capture_.Take(), (Lines{"Stop", "Destroy"}));
  mgr_->CameraStop();
  EXPECT_TRUE(capture_.Take().empty());

  // A desktop source in a call runs at its own format; in mask mode at the mask's.
  ASSERT_TRUE(mgr_->CameraSelectByUid("screen"));
  ASSERT_TRUE(mgr_->CameraStart(false));
  const Lines desktop = capture_.Take();
  // A first start gives Create, Aspect, Modes, Start, so the start is at index 3. The change to
  // mask mode keeps the device and its properties and gives Stop, Aspect, Start, which puts it at
  // index 2.
  EXPECT_EQ(desktop[3], "Start 1920x1080@24/2073600") << ::testing::PrintToString(desktop);
  mgr_->CameraStart(true);
  const Lines mask = capture_.Take();
  EXPECT_EQ(mask[2], "Start 1280x720@30/921600") << ::testing::PrintToString(mask);
}

TEST_F(CameraMgrTest, FailedStartLeavesNothingCreatedButTheCameraWanted) {
  struct Case {
    const char* what;
    void (*breakIt)(RecordingCapture&);
    Lines lines;
  };
  // Each row breaks a step further along, and its lines show how far the start got. After a failed
  // creation there is nothing to undo; in the later rows Stop and Destroy follow, and Stop is sent
  // even where Start wasn't reached. The 0:0 is the ratio of a manager that was given none.
  const Case cases[] = {
      {"creation", [](RecordingCapture& c) { c.failCreate.insert("usb-2"); }, {"Create usb-2"}},
      {"properties", [](RecordingCapture& c) { c.failModes = true; },
       {"Create usb-2", "Aspect 0:0", "Modes usb-2", "Stop", "Destroy"}},
      {"start", [](RecordingCapture& c) { c.failStart = true; },
       {"Create usb-2", "Aspect 0:0", "Modes usb-2", "Start 1280x720@24/921600", "Stop", "Destroy"}},
  };
  for (const Case& c : cases) {
    RecordingCapture capture;
    capture.devices = capture_.devices;
    voip2::CameraMgrImpl mgr(capture, reports_, kCall, kMask, kDesktop);
    c.breakIt(capture);
    ASSERT_TRUE(mgr.CameraSelectByUid("usb-2"));
    EXPECT_FALSE(mgr.CameraStart(false)) << c.what;
    EXPECT_EQ(capture.Take(), c.lines) << c.what;
    // Still wanted: selecting a working camera starts it at once.
    ASSERT_TRUE(mgr.CameraSelectByUid("usb-1")) << c.what;
    const Lines after = capture.Take();
    EXPECT_EQ(after.size(), 0u) << c.what << ": nothing was created, so selecting only records the uid";
    capture.failStart = false;
    capture.failModes = false;
    // Selecting made no device, so it takes this call to get one; it shows that the failure left
    // nothing behind that blocks a later start.
    EXPECT_TRUE(mgr.CameraStart(false)) << c.what;
    EXPECT_EQ(capture.Take()[0], "Create usb-1") << c.what;
  }
}

TEST_F(CameraMgrTest, SelectingAnotherCameraMovesARunningOneAndTheSameOneIsLeftAlone) {
  mgr_->CameraSelectByUid("usb-1");
  mgr_->CameraStart(false);
  capture_.Take();
  // Selecting the camera that already runs counts as success but must not interrupt the picture
  // with a stop and a start.
  EXPECT_TRUE(mgr_->CameraSelectByUid("usb-1"));
  EXPECT_TRUE(capture_.Take().empty());
  EXPECT_FALSE(mgr_->CameraSelectByUid(""));
  EXPECT_EQ(mgr_->CameraGetSelectedDeviceUid(), "usb-1");

  EXPECT_TRUE(mgr_->CameraSelectByUid("usb-2"));
  // The old device is destroyed before the new one is created, so the two don't exist side by
  // side. The zeros are settings this test hasn't made, sent all the same after Start.
  EXPECT_EQ(capture_.Take(), (Lines{"Stop", "Destroy", "Create usb-2", "Aspect 0:0", "Modes usb-2",
                                    "Start 1280x720@24/921600", "Monochrome 0", "DeviceMode 0 0 0", "FaceAngle 0"}));
  // A camera that cannot be made keeps the old selection, with nothing made.
  capture_.failCreate.insert("screen");
  EXPECT_FALSE(mgr_->CameraSelectByUid("screen"));
  // usb-2 is let go before screen is tried, so a failed creation ends with no device running even
  // though one ran before.
  EXPECT_EQ(capture_.Take(), (Lines{"Stop", "Destroy", "Create screen"}));
  EXPECT_EQ(mgr_->CameraGetSelectedDeviceUid(), "usb-2");
  // Not wanted: a running device stopped, the next one only checked and let go.
  mgr_->CameraStart(false);
  mgr_->CameraStop();
  capture_.Take();
  EXPECT_TRUE(mgr_->CameraSelectByUid("usb-1"));
  EXPECT_TRUE(capture_.Take().empty());
}

TEST_F(CameraMgrTest, ListsTypesAndPassesControlsOn) {
  EXPECT_EQ(mgr_->CameraGetDeviceNumber(), 3u);
  std::string uid = "old", name = "old";
  EXPECT_TRUE(mgr_->CameraGetDeviceUid(1, uid, name));
  EXPECT_EQ(uid + "/" + name, "usb-2/Back");
  EXPECT_FALSE(mgr_->CameraGetDeviceUid(3, uid, name));
  EXPECT_EQ(uid + "/" + name, "usb-2/Back") << "a failed lookup leaves both texts";
  webrtc::VideoCaptureDeviceType kind = webrtc::kVideoCaptureDeviceVirtual;
  EXPECT_TRUE(mgr_->CameraGetType("screen", kind));
  EXPECT_EQ(kind, webrtc::kVideoCaptureDeviceDesktop);
  EXPECT_FALSE(mgr_->CameraGetType("none", kind));

  // No camera is selected or created in this test: these controls go straight to the capture
  // interface, unlike the aspect ratios, which wait for a device.
  mgr_->CameraFocusAtPoint(0.25f, 0.5f);
  mgr_->CameraSetZoom(2.0f);
  mgr_->CameraSetFocusAndExposureMode(webrtc::kFocusContinuous);
  mgr_->NotifyMaskMouseEvent(10, 0.5f, 0.5f);
  mgr_->SetAlwaysDetectFacePresence(true);
  EXPECT_EQ(capture_.Take(),
            (Lines{"Focus 0.25 0.5", "Zoom 2", "FocusMode 2", "MaskMouse 10 0.5 0.5", "FacePresence 1"}));
}

TEST_F(CameraMgrTest, DeviceEventsCarryTheCachedPropertiesAndStartedAddsTheCapability) {
  mgr_->CameraSelectByUid("usb-1");
  mgr_->CameraStart(false);
  ASSERT_NE(capture_.observer, nullptr);
  // Two reports come from this one event, the capability first. Its 65537 is usb-1's 0x010001 from
  // the device list, read at CameraStart and cached; 12 is the event's value, passed on. The
  // failed state after it adds no capability.
  capture_.observer->onCaptureDevice_StateChanged("usb-1", webrtc::kVideoCaptureStarted, 12);
  capture_.observer->onCaptureDevice_StateChanged("usb-1", webrtc::kVideoCaptureFailed, 0);
  // A device never read is described as zeros, and still read when it starts.
  capture_.observer->onCaptureDevice_StateChanged("usb-2", webrtc::kVideoCaptureStarted, 0);
  capture_.observer->onCaptureDevice_Error("usb-2", "gone");
  capture_.observer->onCaptureDevice_POIStateChanged("usb-1", true, 0.1f, 0.2f);
  EXPECT_EQ(reports_.lines, (Lines{"capability usb-1 65537 2", "state usb-1 kind=0 loc=2 0 12",
                                   "state usb-1 kind=0 loc=2 3 0", "capability usb-2 0 0",
                                   "state usb-2 kind=0 loc=0 0 0", "error usb-2 gone", "poi usb-1 1"}));
  capture_.Take();
  // usb-1 is running, so this selection moves the camera and starts usb-2. Its properties must be
  // read now: the zeros reported for it above must not have gone into the cache as if they had
  // been read.
  mgr_->CameraSelectByUid("usb-2");
  const Lines lines = capture_.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Modes usb-2"), lines.end()) << ::testing::PrintToString(lines);
}

TEST_F(CameraMgrTest, StillsNeverReachThePreviewAndComeOutAsArgb) {
  // Answered before the call returns, so a caller that waits for a still gets one even without a
  // camera.
  mgr_->CameraCaptureStillImage(true);
  EXPECT_EQ(reports_.lines, (Lines{"still 0x0 type 0 bytes 0"})) << "no device: an empty still at once";
  reports_.lines.clear();
  mgr_->CameraSelectByUid("usb-2");
  mgr_->CameraStart(false);
  // With a device the request is passed on, and no still is reported until a frame marked as one
  // arrives.
  mgr_->CameraCaptureStillImage(true);
  EXPECT_EQ(capture_.Lines().back(), "Still 1");
  ASSERT_NE(capture_.sink, nullptr);

  webrtc::VideoFrame frame;
  // The size is 64 x 48 = 3072 bytes of luma and two quarter-size colour planes of 768, 4608 in
  // all. The first fill covers the luma and the second the other 1536.
  const uint32_t w = 64, h = 48, size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  ASSERT_EQ(frame.VerifyAndAllocate(size), 0);
  std::memset(frame.Buffer(), 235, w * h);            // white luma
  std::memset(frame.Buffer() + w * h, 128, size - w * h);  // no colour
  frame.SetLength(size);
  frame.SetWidth(w);
  frame.SetHeight(h);
  frame.SetType(webrtc::kVideoI420);
  capture_.sink->DeliverVideoFrameI420(frame);
  frame.SetStill(true);
  capture_.sink->DeliverVideoFrameI420(frame);
  // The still is converted to four bytes a pixel, 64 x 48 x 4 = 12288, and the second frame adds
  // no preview line.
  EXPECT_EQ(reports_.lines, (Lines{"preview 64x48", "still 64x48 type 4 bytes 12288"}));
  // The lower limit leaves room for rounding in the conversion: 235 is the top of video-range luma
  // and comes out near 255.
  EXPECT_GE(reports_.firstPixel[0], 250) << "white in ARGB";
  EXPECT_EQ(reports_.firstPixel[3], 255) << "opaque";
}

TEST(CameraMgrLifetime, RegistersOnceAndLetsTheInterfaceGo) {
  RecordingCapture capture;
  Reports reports;
  {
    // The inner block ends the manager's life while the capture is still there to be looked at.
    voip2::CameraMgrImpl mgr(capture, reports, kCall, kMask, kDesktop);
    EXPECT_NE(capture.observer, nullptr);
    EXPECT_NE(capture.sink, nullptr);
  }
  // Left set, these pointers would lead the interface into a destroyed manager. The count of
  // releases must be exactly 1, so a second release would show as well.
  EXPECT_EQ(capture.observer, nullptr);
  EXPECT_EQ(capture.sink, nullptr);
  EXPECT_EQ(capture.released, 1);
}

}  // namespace
