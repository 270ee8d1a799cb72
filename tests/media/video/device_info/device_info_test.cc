// The machine's fixed answers and the tracker that never has data.
#include "device_info/device_info.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(DeviceInfoTest, FixedAnswersOfThisPlatform) {
  EXPECT_EQ(DeviceInfo::GetDeviceName(), "PC");
  EXPECT_EQ(DeviceInfo::GetDeviceId(), "Linux");
  int major = 0, minor = 0, build = 0;
  EXPECT_TRUE(DeviceInfo::GetOSVersion(&major, &minor, &build));
  // Packs the three parts into one number, 16041000, so a single comparison checks them all; a
  // minor below 100 and a build below 10000 cannot spill into the next part.
  EXPECT_EQ(major * 1000000 + minor * 10000 + build, 16 * 1000000 + 4 * 10000 + 1000);
  // Cleared so that the 4 expected below must come from the second call, which passes null for the
  // parts it does not want.
  minor = 0;
  EXPECT_TRUE(DeviceInfo::GetOSVersion(nullptr, &minor, nullptr));
  EXPECT_EQ(minor, 4);
  unsigned w = 0, h = 0;
  DeviceInfo::GetScreenResolution(w, h);
  EXPECT_EQ(w, 1920u);
  EXPECT_EQ(h, 1080u);
  EXPECT_FALSE(DeviceInfo::CanUseHardwareH264Encoder());
  EXPECT_FALSE(DeviceInfo::CanUseHardwareH264Decoder());
}

TEST(DeviceInfoTest, MotionTrackerHasNoSensor) {
  DeviceMotionTracker tracker;
  EXPECT_FALSE(tracker.StartMotionTracker());
  DeviceMotionData data;
  // A nonzero mark, so a failed read that cleared the values would show.
  data.values[3] = 7;
  EXPECT_FALSE(tracker.GetDeviceMotionData(data));
  EXPECT_EQ(data.values[3], 7);  // untouched
  EXPECT_FALSE(tracker.StopMotionTracker());
}

}  // namespace
}  // namespace webrtc
