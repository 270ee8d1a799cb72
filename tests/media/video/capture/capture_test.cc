// The capture module's choices and frame processing, the capturer with a
// stand-in module, and the device information over the V4L2 emulator
// (preloaded with capture_test.cfg, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "capture/video_capture.h"
#include "capture/vie_capturer.h"

namespace webrtc {
namespace {

// Exercises video capture from the bottom up: the functions that pick a mode from a list, then the
// common frame processing, then the capturer on its own thread, then device queries. StandInModule
// replaces the device: its Push sends made-up frames through the real processing to whichever
// observer the module was given, and Recorder keeps what arrives. Since the capturer works on
// another thread, its test calls Flush before it looks at recorded data.
VideoCaptureCapability Cap(int32_t w, int32_t h, int32_t fps, int32_t raw) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.rawType = raw;
  return c;
}

// The answer is an index into the list, or -1 when the list is empty. In the oversized case no
// mode reaches 1000 lines, and of the heights 240, 600 and 480 the 600 at index 1 wins, so list
// order does not decide.
TEST(CaptureChoice, DefaultChoice) {
  const VideoCaptureCapability vga30 = Cap(640, 480, 30, kRawI420);
  struct Case {
    std::vector<VideoCaptureCapability> list;
    VideoCaptureCapability requested;
    int32_t expected;
  } cases[] = {
      {{Cap(320, 240, 30, kRawYUY2), Cap(640, 480, 30, kRawYUY2), Cap(1280, 720, 30, kRawYUY2)}, vga30, 1},
      // I420 wins over YUY2 of the same mode, whatever the order.
      {{Cap(640, 480, 30, kRawYUY2), Cap(640, 480, 30, kRawI420)}, vga30, 1},
      {{Cap(640, 480, 30, kRawI420), Cap(640, 480, 30, kRawYUY2)}, vga30, 0},
      // Larger than anything offered: the largest height below.
      {{Cap(320, 240, 30, kRawYUY2), Cap(800, 600, 30, kRawYUY2), Cap(640, 480, 30, kRawYUY2)},
       Cap(1000, 1000, 30, kRawI420), 1},
      {{}, vga30, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptureDeviceInfoImpl::DefaultChoice(c.list, c.requested), c.expected);
}

TEST(CaptureChoice, AspectRatioChoice) {
  // Indices 3 and 4 repeat the 1280x720 of index 1 in types that must be passed over. For the
  // 1280x960 request below, 1,228,800 pixels, the 16:9 candidates are 1280x720 with 921,600 and
  // 1920x1080 with 2,073,600; the first is nearer, so 1 is expected.
  const std::vector<VideoCaptureCapability> list = {Cap(640, 480, 30, kRawYUY2), Cap(1280, 720, 30, kRawYUY2),
                                                    Cap(1920, 1080, 30, kRawYUY2), Cap(1280, 720, 30, kRawUnknown),
                                                    Cap(1280, 720, 30, kRawMJPEG)};
  EXPECT_EQ(CaptureDeviceInfoImpl::AspectRatioChoice(list, Cap(1280, 720, 30, 0), kResolutionSelectRequestedAspect),
            1);
  EXPECT_EQ(CaptureDeviceInfoImpl::AspectRatioChoice(list, Cap(640, 480, 0, 0), kResolutionSelectRequestedAspect), 0);
  // The largest mode's aspect (16:9) for a 4:3 request of its area.
  EXPECT_EQ(CaptureDeviceInfoImpl::AspectRatioChoice(list, Cap(1280, 960, 30, 0), kResolutionSelectLargestAspect), 1);
  // Unknown and MJPEG modes are never chosen.
  EXPECT_EQ(CaptureDeviceInfoImpl::AspectRatioChoice({Cap(1280, 720, 30, kRawUnknown), Cap(640, 480, 30, kRawMJPEG)},
                                                     Cap(1280, 720, 30, 0), kResolutionSelectRequestedAspect),
            -1);
}

TEST(CaptureChoice, RawTypesMapToFrameLayouts) {
  VideoType t = kVideoUnknown;
  EXPECT_TRUE(RawTypeToVideoType(kRawYUY2, &t));
  EXPECT_EQ(t, kVideoYUY2);
  EXPECT_TRUE(RawTypeToVideoType(kRawBGRA, &t));
  EXPECT_EQ(t, kVideoARGB32);
  // The casts give the list a single element type, which the loop needs to deduce it. Types
  // without a frame layout return false, so callers must check the result before using the output.
  for (int32_t raw : {static_cast<int32_t>(kRawMJPEG), 14, static_cast<int32_t>(kRawUnknown), -1}) {
    EXPECT_FALSE(RawTypeToVideoType(raw, &t)) << raw;
  }
}

// A module that records what the capturer asks of it and lets the test push
// frames through the common processing.
class StandInModule : public VideoCaptureImpl {
 public:
  // Lives in the test and is only referenced by the module, so the counts do not depend on the
  // module's lifetime. The mutex is there because the capturer may call the module from its own
  // thread.
  struct Log {
    std::mutex mutex;
    int starts = 0;
    int stops = 0;
    std::vector<std::pair<float, float>> pois;
  };
  explicit StandInModule(Log& log) : log_(log) {}
  int32_t StartCapture(const VideoCaptureCapability&) override {
    std::lock_guard<std::mutex> l(log_.mutex);
    log_.starts++;
    return 0;
  }
  int32_t StopCapture() override {
    std::lock_guard<std::mutex> l(log_.mutex);
    log_.stops++;
    return 0;
  }
  void SetPointOfInterest(float x, float y, bool) override {
    std::lock_guard<std::mutex> l(log_.mutex);
    log_.pois.emplace_back(x, y);
  }
  // YUY2 takes two bytes per pixel, so a 64x48 frame is 6144 bytes. The buffer dies when this
  // returns, so the processing must be done with it by then. The result is that of the processing:
  // 0 for a frame taken, -1 for one dropped.
  int32_t Push(uint32_t w, uint32_t h, uint32_t ms, bool still = false) {
    std::vector<uint8_t> yuyv(static_cast<size_t>(w) * h * 2, 0x80);
    VideoCaptureFrameInfo info;
    info.width = w;
    info.height = h;
    info.rawType = kRawYUY2;
    info.data = yuyv.data();
    return still ? IncomingStillFrame(info, ms) : IncomingCapturedFrame(info, ms);
  }

 protected:
  int32_t InitCapture(const char*) override { return 0; }

 private:
  Log& log_;
};

// Can sit behind a capturer or directly behind a module. Both paths fill frames, but firsts and
// angles come only from the capturer and stills and types only from the module, so the lists line
// up by index only while one recorder serves one path.
class Recorder : public ViECapturerObserver, public ViECapturerFrameCallback, public VideoCaptureModuleObserver {
 public:
  void ViECapturerStateChanged(const std::string&, VideoCaptureState state, unsigned) override {
    std::lock_guard<std::mutex> l(mutex);
    states.push_back(state);
  }
  void ViECapturerError(const std::string&, const std::string&) override {}
  void OnCameraFrame(VideoFrame& frame, bool first) override {
    std::lock_guard<std::mutex> l(mutex);
    frames.push_back(frame.CaptureTimeMs());
    firsts.push_back(first);
    angles.push_back(frame.FaceAngle());
  }
  // VideoCaptureModuleObserver, for the module alone.
  void OnVideoCaptureModuleStateChanged(VideoCaptureState) override {}
  void OnVideoCaptureModuleFrame(VideoFrame& frame) override {
    std::lock_guard<std::mutex> l(mutex);
    frames.push_back(frame.CaptureTimeMs());
    stills.push_back(frame.Still());
    types.push_back(frame.Type());
  }
  void OnVideoCaptureModuleError(const std::string&) override {}
  void OnVideoCapturePOIStateChanged(bool, float, float) override {}
  std::mutex mutex;
  std::vector<VideoCaptureState> states;
  std::vector<uint32_t> frames;
  std::vector<bool> firsts, stills;
  std::vector<uint16_t> angles;
  std::vector<VideoType> types;
};

TEST(CaptureModule, FramesWithARepeatedTimeAreDroppedButStillsAreNot) {
  StandInModule::Log log;
  StandInModule module(log);
  Recorder recorder;
  ASSERT_EQ(module.Init("usb-1", recorder, kVideoCaptureDeviceCamera), 0);
  // The second push repeats time 1000 and is dropped; the still with the same time passes, and
  // 1033 is new. That leaves 1000, 1000, 1033, with the still in the middle.
  EXPECT_EQ(module.Push(64, 48, 1000), 0);
  EXPECT_EQ(module.Push(64, 48, 1000), -1);
  EXPECT_EQ(module.Push(64, 48, 1000, true), 0);
  EXPECT_EQ(module.Push(64, 48, 1033), 0);
  EXPECT_EQ(recorder.frames, (std::vector<uint32_t>{1000, 1000, 1033}));
  EXPECT_EQ(recorder.stills, (std::vector<bool>{false, true, false}));
  // Pushed as YUY2, so the processing has converted it before delivery.
  EXPECT_EQ(recorder.types[0], kVideoI420);
  // Ids: null or longer than 1023 characters are refused.
  StandInModule other(log);
  EXPECT_EQ(other.Init(nullptr, recorder, kVideoCaptureDeviceCamera), -1);
  EXPECT_EQ(other.Init(std::string(1024, 'a').c_str(), recorder, kVideoCaptureDeviceCamera), -1);
  EXPECT_EQ(other.Init(std::string(1023, 'a').c_str(), recorder, kVideoCaptureDeviceCamera), 0);
}

TEST(Capturer, DeliversBetweenStartAndStopAndMirrorsFrontCameras) {
  talk_base::Thread thread;
  thread.SetName("v.capturer");
  ASSERT_TRUE(thread.Start());
  StandInModule::Log log;
  StandInModule* module = nullptr;
  Recorder recorder;
  ViECapturer* capturer = ViECapturer::CreateViECapture(
      recorder, "usb-1", thread, &recorder, kVideoCaptureDeviceCamera,
      [&](VideoCaptureModuleObserver& o, const char* id, VideoCaptureDeviceType type) -> VideoCaptureModule* {
        auto* m = new StandInModule(log);
        m->Init(id, o, type);
        // Keeps a pointer for pushing frames later; the capturer is the one handed the module.
        module = m;
        return m;
      });
  capturer->SetFaceAngle(90);
  capturer->StartCapture(640, 480, 30);
  capturer->StartCapture(640, 480, 30);  // already capturing: nothing
  capturer->SetPointOfInterest(0.25f, 0.5f);
  // Waits for the capturer's thread to work off the calls above; before that, module may still be
  // null and the log empty.
  capturer->Flush();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(log.starts, 1);
  ASSERT_EQ(log.pois.size(), 1u);
  // Mirrored horizontally: 1 - 0.25 = 0.75, while y stays as it was.
  EXPECT_FLOAT_EQ(log.pois[0].first, 0.75f);
  EXPECT_FLOAT_EQ(log.pois[0].second, 0.5f);
  module->Push(64, 48, 5000);
  module->Push(64, 48, 5033);
  // Lets both frames through before the stop, which could otherwise cut them off.
  capturer->Flush();
  capturer->StopCapture();
  module->Push(64, 48, 5066);  // late: not delivered
  capturer->Flush();
  EXPECT_EQ(log.stops, 1);
  EXPECT_EQ(recorder.frames, (std::vector<uint32_t>{5000, 5033}));
  EXPECT_EQ(recorder.firsts, (std::vector<bool>{true, false}));
  EXPECT_EQ(recorder.angles, (std::vector<uint16_t>{90, 90}));
  ASSERT_FALSE(recorder.states.empty());
  EXPECT_EQ(recorder.states[0], kVideoCaptureStarted);
  ViECapturer::DestroyViECapture(capturer);

  // A device without a module reports a failure.
  Recorder failed;
  ViECapturer* none = ViECapturer::CreateViECapture(
      failed, "usb-2", thread, &failed, kVideoCaptureDeviceCamera,
      [](VideoCaptureModuleObserver&, const char*, VideoCaptureDeviceType) -> VideoCaptureModule* { return nullptr; });
  none->StartCapture(640, 480, 30);
  none->Flush();
  // Two failures are expected after creation and a single StartCapture, and no started state.
  EXPECT_EQ(failed.states, (std::vector<VideoCaptureState>{kVideoCaptureFailed, kVideoCaptureFailed}));
  ViECapturer::DestroyViECapture(none);
  // Stopped last, since both capturers were created on this thread and are destroyed while it
  // still runs.
  thread.Stop();
}

// Over the emulator: node 0 "Sixteen chars ok" (bus "usb-emu-0") offers YUYV
// at 640x480 and 320x240; node 1 has no bus information.
TEST(DeviceInfoLinux, NamesAreTerminatedAndCapabilitiesCached) {
  std::unique_ptr<CaptureDeviceInfo> info(VideoCaptureModule::CreateDeviceInfo(kVideoCaptureDeviceCamera));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(VideoCaptureModule::CreateDeviceInfo(kVideoCaptureDeviceDesktop), nullptr);
  ASSERT_EQ(info->GetNumberOfDevices(), 2u);
  char name[17], id[64];
  // Filled with a non-zero character so that a missing terminator would show in the comparison.
  // The name has 16 characters, so a size of 16 is refused and 17 just fits.
  std::memset(id, 'x', sizeof(id));
  EXPECT_EQ(info->GetDeviceUniqueId(0, name, 16, id, sizeof(id)), -1);  // no room for the terminator
  ASSERT_EQ(info->GetDeviceUniqueId(0, name, 17, id, sizeof(id)), 0);
  EXPECT_STREQ(name, "Sixteen chars ok");
  EXPECT_STREQ(id, "usb-emu-0");
  // Node 1 has no id to give: the call succeeds yet leaves this buffer alone, so a caller must
  // initialise it.
  char untouched[8] = "keep";
  ASSERT_EQ(info->GetDeviceUniqueId(1, name, sizeof(name), untouched, sizeof(untouched)), 0);
  EXPECT_STREQ(untouched, "keep");
  EXPECT_EQ(info->GetDeviceUniqueId(2, name, sizeof(name), id, sizeof(id)), -1);

  EXPECT_EQ(info->GetNumberOfCapabilities("usb-emu-0"), 2);
  EXPECT_EQ(info->GetNumberOfCapabilities("USB-EMU-0"), 2);
  // Marker values: index 2 is one past the two modes, and the failed call must leave them as they
  // are.
  VideoCaptureCapability c = Cap(1, 2, 3, 4);
  EXPECT_EQ(info->GetCapability("usb-emu-0", 2, c), -1);
  EXPECT_EQ(c.width, 1);
  // Index 1 is 640x480, so indices need not follow the order in which the modes are listed above.
  ASSERT_EQ(info->GetCapability("usb-emu-0", 1, c), 0);
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.rawType, kRawYUY2);
  EXPECT_EQ(info->GetNumberOfCapabilities("usb-none"), -1);
  EXPECT_EQ(info->GetNumberOfCapabilities(std::string(1025, 'u').c_str()), -1);
  // A device without bus information is found by its card name.
  EXPECT_EQ(info->GetNumberOfCapabilities("No bus camera #1"), 1);

  // Declared before the module that refers to it, so it is destroyed after it.
  Recorder recorder;
  EXPECT_EQ(VideoCaptureModule::CreateVideoCaptureModule(recorder, "usb-none", kVideoCaptureDeviceCamera, false),
            nullptr);
  // Without bus information a camera cannot be opened by id.
  EXPECT_EQ(VideoCaptureModule::CreateVideoCaptureModule(recorder, "No bus", kVideoCaptureDeviceCamera, false),
            nullptr);
  std::unique_ptr<VideoCaptureModule> module(
      VideoCaptureModule::CreateVideoCaptureModule(recorder, "usb-emu-0", kVideoCaptureDeviceCamera, false));
  EXPECT_NE(module, nullptr);
}

}  // namespace
}  // namespace webrtc
