// The engine's copy of a window's settings, and the decoding of the
// application's pictures into it.
#include "engine/window_settings_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>


namespace {

// A value-initialised WindowSettings leaves the first theme current, so the scale comes from theme
// 0. State words are copied with bit 0 cleared and the other set bit kept: 0x5 becomes 0x4 and 0x1
// becomes 0.
TEST(WindowSettingsInternal, ItemScaleThemeAndStateWords) {
  voip2::WindowSettings settings{};
  EXPECT_EQ(voip2::WindowSettingsInternal(settings).itemScale, 18);  // 0 means 18
  settings.themes[0].itemScale = 25;
  settings.themes[3].itemBlocks[0].states[1] = 0x5;
  settings.themes[6].itemBlocks[1].states[3] = 0x1;
  const voip2::WindowSettingsInternal internal(settings);
  EXPECT_EQ(internal.itemScale, 25);
  EXPECT_EQ(internal.currentTheme, 0);
  EXPECT_EQ(internal.settings.themes[3].itemBlocks[0].states[1], 0x4u);
  EXPECT_EQ(internal.settings.themes[6].itemBlocks[1].states[3], 0x0u);
}

TEST(WindowSettingsInternal, ImagesAreDecodedAndCopiedDeep) {
  // Six 32-bit words make the 24 bytes of the 3 by 2 image; the logo borrows the first word as a 1
  // by 1 image of 4 bytes.
  std::vector<uint32_t> pixels = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0x80808080u, 1, 2};
  const voip2::Bitmap image{pixels.data(), 3, 2, 24};
  const voip2::Bitmap logo{pixels.data(), 1, 1, 4};
  voip2::WindowSettings settings{};
  settings.themes[1].images[13] = &image;
  settings.themes[5].logoImage = &logo;
  settings.themes[5].logoValue = 77;
  settings.themes[2].logoValue = 99;  // no logo image: the value is not taken
  settings.imageGroups[1][2] = &image;
  settings.extraImage = &logo;

  // Held by pointer so that it can be destroyed before the copy made from it is read.
  auto internal = std::make_unique<voip2::WindowSettingsInternal>(settings);
  const webrtc::VideoFrame& frame = internal->themeImages[1][13];
  ASSERT_EQ(frame.Length(), 24u);
  EXPECT_EQ(frame.Width(), 3u);
  EXPECT_EQ(frame.Height(), 2u);
  EXPECT_EQ(frame.Type(), webrtc::kVideoARGB);
  EXPECT_EQ(std::memcmp(frame.Buffer(), pixels.data(), 24), 0);
  EXPECT_EQ(internal->logoImages[5].Length(), 4u);
  EXPECT_EQ(internal->logoValues[5], 77);
  EXPECT_EQ(internal->logoValues[2], 0);
  EXPECT_EQ(internal->imageGroups[1][2].Length(), 24u);
  EXPECT_EQ(internal->extraImage.Length(), 4u);
  // A picture the application left null becomes an empty frame.
  EXPECT_EQ(internal->themeImages[0][0].Length(), 0u);

  // The layout manager keeps its own copy: it survives the original and the
  // application's pixels.
  const voip2::WindowSettingsInternal copy(*internal);
  // After these two steps a shallow copy would point at freed memory or at zeroed pixels, whereas
  // a deep one still starts with 0xff.
  internal.reset();
  pixels.assign(pixels.size(), 0);
  ASSERT_EQ(copy.themeImages[1][13].Length(), 24u);
  EXPECT_EQ(copy.themeImages[1][13].Buffer()[0], 0xff);
  EXPECT_EQ(copy.logoValues[5], 77);
}

}  // namespace
