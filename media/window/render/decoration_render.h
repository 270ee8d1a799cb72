// The decorations of a call window besides its peers' channel renders:
// buttons, the logo, the focus marker, the highlight rectangles and the
// visual effect. Each is a render item of the window's render module whose
// observer, the render window, tells it on every paint where it may draw.
//
// The observer interfaces live here; their calls come on the window's draw
// thread inside the module's streams lock.
#ifndef MEDIA_WINDOW_RENDER_DECORATION_RENDER_H_
#define MEDIA_WINDOW_RENDER_DECORATION_RENDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "window/render/channel_render.h"
#include "window/settings/window_settings.h"

namespace webrtc {

// Button kinds: 0 and 1 choose an image set, 2 is no button.
constexpr int32_t kButtonTypeNone = 2;
// Button states: 0 to 3 choose an image (0 pointer outside, 1 inside); 4
// and 5 are hidden.
constexpr int32_t kButtonStateHidden = 4;
// Button positions: 0 top right, 1 bottom right.
constexpr int32_t kButtonTopRight = 0;
constexpr int32_t kButtonBottomRight = 1;

class ButtonRenderObserver {
 public:
  virtual bool onButtonDraw(int32_t type, int32_t state, unsigned imageWidth, unsigned imageHeight, int32_t position,
                            int xOffset, int yOffset, std::vector<zhrect>& rects) = 0;

 protected:
  virtual ~ButtonRenderObserver() = default;
};

class VisualEffectRenderObserver {
 public:
  virtual bool onAnimationDraw(int32_t effect, std::vector<zhrect>& rects) = 0;

 protected:
  virtual ~VisualEffectRenderObserver() = default;
};

class HighliteRenderObserver {
 public:
  virtual bool onHighliteDraw(const std::string& name, std::vector<zhrect>& rects) = 0;

 protected:
  virtual ~HighliteRenderObserver() = default;
};

class LogoRenderObserver {
 public:
  // videoRect: the detached video viewport the logo keeps away from (zero
  // when there is none).
  virtual bool onLogoDraw(const std::string& name, std::vector<zhrect>& rects, rectF& videoRect) = 0;

 protected:
  virtual ~LogoRenderObserver() = default;
};

class FocusRenderObserver {
 public:
  virtual bool onFocusDraw(unsigned& z, pointF& point) = 0;

 protected:
  virtual ~FocusRenderObserver() = default;
};

class ButtonRender {
 public:
  // The box of an imageWidth x imageHeight button in area (fractions of a
  // W x H view), inset by the avatar border width and shifted by the
  // offsets; false for an empty area or an unknown position.
  static bool CalcButtonPosition(const rectF& area, unsigned imageWidth, unsigned imageHeight, unsigned W, unsigned H,
                                 int32_t position, int xOffset, int yOffset, rectF& out,
                                 const voip2::WindowSettings& settings, bool);
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_DECORATION_RENDER_H_
