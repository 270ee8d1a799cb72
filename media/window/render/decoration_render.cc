#include "window/render/decoration_render.h"

#include <algorithm>

namespace webrtc {

bool ButtonRender::CalcButtonPosition(const rectF& area, unsigned imageWidth, unsigned imageHeight, unsigned W,
                                      unsigned H, int32_t position, int xOffset, int yOffset, rectF& out,
                                      const voip2::WindowSettings& settings, bool) {
  if (!(area.y0 < area.y1) || !(area.x0 < area.x1) || W == 0 || H == 0) return false;
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  const float bw = std::min(static_cast<float>(imageWidth) / w, area.width());
  const float bh = std::min(static_cast<float>(imageHeight) / h, area.height());
  const float m = static_cast<float>(settings.avatarBorderWidth);
  const float x = area.x1 - bw - m / w;
  float y;
  if (position == kButtonTopRight)
    y = area.y0 + m / h;
  else if (position == kButtonBottomRight)
    y = area.y1 - bh - m / h;
  else
    return false;
  const float dx = static_cast<float>(xOffset) / w, dy = static_cast<float>(yOffset) / h;
  out = rectF{x + dx, x + dx + bw, y + dy, y + dy + bh};
  return true;
}

}  // namespace webrtc
