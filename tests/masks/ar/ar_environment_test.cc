/*
 * Feeds synthetic frames to AR_environment and checks the affine motion it reports from one frame
 * to the next. The environment keeps its estimator between calls, so the order of frames decides
 * each result. Unusable frames and absent sensors must still leave defined values in the output,
 * and HasAttitude is checked on hand-set motion data.
 */
#include "ar/ar_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace mask {
namespace {

// Draws a smooth pattern in which a larger shift moves the picture left. The luma stays within 128
// ± 110, that is 18 to 238, so the cast cannot wrap.
void Fill(webrtc::VideoFrame& frame, uint32_t w, uint32_t h, int shift) {
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  ASSERT_EQ(frame.VerifyAndAllocate(size), 0);
  ASSERT_EQ(frame.SetLength(size), 0);
  frame.SetType(webrtc::kVideoI420);
  frame.SetWidth(w);
  frame.SetHeight(h);
  uint8_t* y = frame.Buffer();
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c)
      y[r * w + c] = static_cast<uint8_t>(128 + 60 * std::sin((c + shift) * 0.05 + r * 0.02) +
                                          50 * std::cos(r * 0.043 - (c + shift) * 0.017));
  // Both chroma planes follow the luma; 128 is neutral, leaving a grey picture.
  std::memset(y + w * h, 128, size - w * h);
}

// The comparison is exact on purpose: a measured motion that is merely close to none must not pass
// for a fresh start.
bool IsIdentity(const global_motion_affine_t& m) {
  return m.a00 == 1 && m.a01 == 0 && m.a02 == 0 && m.a10 == 0 && m.a11 == 1 && m.a12 == 0;
}

TEST(AREnvironmentTest, EachNewEstimatorStartsWithTheIdentity) {
  AR_environment env;
  webrtc::VideoFrame a, b, small;
  Fill(a, 640, 480, 0);
  Fill(b, 640, 480, 12);
  Fill(small, 320, 240, 0);
  global_motion_affine_t m{};

  struct Step {
    const webrtc::VideoFrame* frame;
    bool shutdown_before;
    bool identity;  // exactly, with error 0
  };
  const Step steps[] = {
      {&a, false, true},      // first frame of the first estimator
      {&b, false, false},     // moved
      {&small, false, true},  // a size change closes the estimator
      {&a, false, true},      // and back
      {&b, true, true},       // Shutdown closes it too
      {&a, false, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].shutdown_before) env.Shutdown();
    ASSERT_TRUE(env.GetPoseAREnvironment(*steps[i].frame, m));
    EXPECT_EQ(IsIdentity(m) && m.error == 0, steps[i].identity)
        << m.a00 << " " << m.a02 << " " << m.a12 << " error " << m.error;
  }
  // 12 pixels to the right and back: the inverse says which way.
  EXPECT_NEAR(m.a02, -12, 4);
  // m still holds the last step, from shift 12 back to 0. The picture only slides, so the scale
  // stays near 1.
  EXPECT_NEAR(m.a00, 1, 0.015);
}

TEST(AREnvironmentTest, FramesWithoutAPictureGiveTheNoEstimateIdentity) {
  AR_environment env;
  webrtc::VideoFrame ok, empty, short_frame, sizeless;
  Fill(ok, 64, 48, 0);
  empty.SetWidth(64);
  empty.SetHeight(48);
  Fill(short_frame, 64, 48, 0);
  // The luma alone needs 64 x 48 = 3072 bytes, and this leaves 3071.
  ASSERT_EQ(short_frame.SetLength(64 * 48 - 1), 0);
  Fill(sizeless, 64, 48, 0);
  sizeless.SetWidth(0);

  global_motion_affine_t m{};
  ASSERT_TRUE(env.GetPoseAREnvironment(ok, m));
  for (const webrtc::VideoFrame* bad : {&empty, &short_frame, &sizeless}) {
    // Nines in all seven fields show that the failing call writes the result itself, rather than
    // leaving an earlier identity in place.
    m = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(env.GetPoseAREnvironment(*bad, m));
    EXPECT_TRUE(IsIdentity(m));
    EXPECT_EQ(m.error, AR_environment::kNoEstimateError);
  }
}

TEST(AREnvironmentTest, NoSensorsHereAndTheAttitudeThreshold) {
  AR_environment env;
  env.StartMotionTracker();
  webrtc::VideoFrame frame;
  Fill(frame, 64, 48, 0);
  webrtc::DeviceMotionData data;
  for (double& v : data.values) v = 5;
  EXPECT_FALSE(env.GetPoseARMotionData(frame, data));
  for (double v : data.values) EXPECT_EQ(v, 0);
  env.StopMotionTracker();

  struct Case {
    int index;
    double value;
    bool attitude;
  };
  // Values 9 to 12 count and their neighbours 8 and 13 do not. The sign is ignored: -1e-3 passes,
  // while 1.1920929e-7 of either sign is still too small.
  const Case cases[] = {
      {9, 1.1920929e-7, false},  {12, -1.1920929e-7, false}, {10, 2.5e-7, true}, {11, -1e-3, true},
      {8, 1.0, false},           {13, 1.0, false},            {9, 1e300, true},
  };
  for (const Case& c : cases) {
    webrtc::DeviceMotionData d;
    d.values[c.index] = c.value;
    EXPECT_EQ(HasAttitude(d), c.attitude) << c.index << " = " << c.value;
  }
}

}  // namespace
}  // namespace mask
