// The engine's working copy of a call window's settings, built when the
// window is added and handed to the layout manager, which keeps its own copy:
// the application's record byte for byte (state words' lowest bit cleared)
// and every image the record points at decoded into a frame the window owns.
#ifndef TELMO_ENGINE_WINDOW_SETTINGS_INTERNAL_H_
#define TELMO_ENGINE_WINDOW_SETTINGS_INTERNAL_H_

#include <array>
#include <cstdint>

#include "engine/voip2_types.h"
#include "frame/video_frame.h"

namespace layout {
class TLayoutManager;
}

namespace voip2 {

constexpr int kThemeImageCount = 14;
// The theme parameter whose 0 means this value.
constexpr int32_t kDefaultItemScale = 18;

struct WindowSettingsInternal {
  explicit WindowSettingsInternal(const WindowSettings& settings);
  WindowSettingsInternal(const WindowSettingsInternal& other);
  WindowSettingsInternal& operator=(const WindowSettingsInternal& other);

  WindowSettings settings;
  std::array<std::array<webrtc::VideoFrame, kThemeImageCount>, voip::WindowTheme_Count> themeImages;
  std::array<webrtc::VideoFrame, voip::WindowTheme_Count> logoImages;
  std::array<int32_t, voip::WindowTheme_Count> logoValues{};
  std::array<std::array<webrtc::VideoFrame, 4>, 2> imageGroups;
  webrtc::VideoFrame extraImage;
  int32_t currentTheme = 0;
  int32_t itemScale = kDefaultItemScale;
};

// Builds the working copy of settings and adds the window to the layout
// manager, which copies what it keeps before this returns.
void AddWindowToLayout(layout::TLayoutManager& layout, void* window, const WindowSettings& settings);

}  // namespace voip2

#endif  // TELMO_ENGINE_WINDOW_SETTINGS_INTERNAL_H_
