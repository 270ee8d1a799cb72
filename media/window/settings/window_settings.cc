#include "window/settings/window_settings.h"

#include <algorithm>

#include "window/bitmap/bitmap_utils.h"

namespace voip2 {

namespace {

// An empty slot leaves its frame empty; a record whose length does not match
// its size leaves it empty too, rather than read past the application's
// buffer.
void Decode(const Bitmap* bitmap, webrtc::VideoFrame& frame) {
  if (!bitmap) return;
  webrtc::bitmap_decoder(bitmap->pixels, bitmap->width, bitmap->height, bitmap->length, frame);
}

void CopyFrame(webrtc::VideoFrame& to, const webrtc::VideoFrame& from) {
  if (from.Length() == 0) {
    to.SetLength(0);
    to.CopyFramePrms(from, true);
    return;
  }
  to.CopyFrame(from);
}

}  // namespace

WindowSettingsInternal::WindowSettingsInternal(const WindowSettings& from) : settings(from) {
  for (int t = 0; t < kThemeCount; ++t) {
    WindowThemeSettings& theme = settings.themes[t];
    for (int k = 0; k < kThemeImageCount; ++k) Decode(theme.images[k], themeImages[t][k]);
    if (theme.logoImage) {
      Decode(theme.logoImage, logoImages[t]);
      logoValues[t] = theme.logoValue;
    }
    for (auto& block : theme.itemBlocks)
      for (uint32_t& state : block.states) state &= ~1u;
    // The effect's picture is mirrored about its centre, and every paint
    // indexes its tables by samples.
    for (voip::VisualEffectContext& effect : theme.visualEffects) {
      for (uint32_t* size : {&effect.imageWidth, &effect.imageHeight, &effect.drawnWidth, &effect.drawnHeight})
        *size &= ~1u;
      effect.samples = std::min(effect.samples, voip::kMaxEffectSamples);
    }
  }
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < 4; ++i) Decode(settings.imageGroups[g][i], imageGroups[g][i]);
  Decode(settings.extraImage, extraImage);
  // The tables are indexed by these lengths on every paint.
  settings.focusAnimationLength = std::min(settings.focusAnimationLength, kMaxScaleTable);
  settings.connectPulseLength = std::min(settings.connectPulseLength, kMaxScaleTable);
  currentTheme = 0;
  itemScale = settings.themes[0].itemScale ? settings.themes[0].itemScale : kDefaultItemScale;
}

WindowSettingsInternal::WindowSettingsInternal(const WindowSettingsInternal& other) : settings(other.settings) {
  *this = other;
}

WindowSettingsInternal& WindowSettingsInternal::operator=(const WindowSettingsInternal& other) {
  if (this == &other) return *this;
  settings = other.settings;
  for (int t = 0; t < kThemeCount; ++t) {
    for (int k = 0; k < kThemeImageCount; ++k) CopyFrame(themeImages[t][k], other.themeImages[t][k]);
    CopyFrame(logoImages[t], other.logoImages[t]);
  }
  logoValues = other.logoValues;
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < 4; ++i) CopyFrame(imageGroups[g][i], other.imageGroups[g][i]);
  CopyFrame(extraImage, other.extraImage);
  currentTheme = other.currentTheme.load();
  itemScale = other.itemScale;
  return *this;
}

const WindowThemeSettings& WindowSettingsInternal::Theme() const {
  const int32_t t = currentTheme.load(std::memory_order_relaxed);
  return settings.themes[t >= 0 && t < kThemeCount ? t : 0];
}

const std::array<webrtc::VideoFrame, kThemeImageCount>& WindowSettingsInternal::ThemeImages() const {
  const int32_t t = currentTheme.load(std::memory_order_relaxed);
  return themeImages[t >= 0 && t < kThemeCount ? t : 0];
}

}  // namespace voip2
