// The capture interface over the V4L2 emulator's two cameras.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/vie_capture_impl.h"

namespace webrtc {
namespace {

// The device list comes from the V4L2 emulator the test is run under.
class Devices : public ViECaptureDeviceObserver {
 public:
  void onCaptureDevice_StateChanged(const std::string& id, VideoCaptureState s, unsigned) override {
    std::lock_guard<std::mutex> l(mutex);
    states.push_back(id + " " + std::to_string(s));
  }
  void onCaptureDevice_Error(const std::string&, const std::string&) override {}
  void onCaptureDevice_POIStateChanged(const std::string&, bool, float, float) override {}
  std::mutex mutex;
  std::vector<std::string> states;
};

TEST(CaptureInterfaceTest, DevicesAndCapturers) {
  ViECaptureImpl capture;
  Devices devices;
  capture.CapDev_RegisterCaptureDeviceObserver(devices, nullptr);
  EXPECT_EQ(capture.CapDev_GetDeviceNumber(), -1) << "not initialised";
  EXPECT_EQ(capture.CapDev_Create("usb-emu-0"), -1);
  ASSERT_TRUE(capture.InputManager().InitializeInputManager(nullptr));
  capture.SetInitialized();

  ASSERT_EQ(capture.CapDev_GetDeviceNumber(), 2);
  char name[64], id[256];
  ASSERT_EQ(capture.CapDev_GetDeviceUniqueId(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(id, "usb-emu-0");
  EXPECT_EQ(capture.CapDev_GetDeviceUniqueId(2, name, sizeof name, id, sizeof id), -1);
  VideoCaptureDeviceType type = kVideoCaptureDeviceDesktop;
  EXPECT_TRUE(capture.CapDev_GetDeviceType("usb-emu-0", type));
  EXPECT_EQ(type, kVideoCaptureDeviceCamera);
  EXPECT_FALSE(capture.CapDev_GetDeviceType("nope", type));
  EXPECT_EQ(static_cast<int>(type), -1);

  EXPECT_EQ(capture.CapDev_Create("nope"), -1);
  EXPECT_EQ(capture.CapDev_Create("usb-emu-0"), 0);
  EXPECT_EQ(capture.CapDev_Create("usb-emu-0"), -1) << "one capturer at a time";
  EXPECT_EQ(capture.CapDev_Destroy(), 0);
  EXPECT_EQ(capture.CapDev_Create("usb-emu-0"), 0);
  EXPECT_EQ(capture.CapDev_Destroy(), 0);
  std::lock_guard<std::mutex> l(devices.mutex);
  EXPECT_EQ(devices.states, (std::vector<std::string>{"nope 3", "usb-emu-0 3"}));
  EXPECT_EQ(capture.Release(), -1);
}

}  // namespace
}  // namespace webrtc
