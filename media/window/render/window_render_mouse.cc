// The render window's pointer handling: taps on viewports with the area they
// hit, dragging the detached viewport to another corner or a grid viewport
// onto another to exchange them, zooming a viewport or the camera, points of
// interest on the preview.
#include <cmath>

#include "system_wrappers/tick_util.h"
#include "window/render/window_render.h"

namespace webrtc {

namespace {

uint32_t NowMs() { return static_cast<uint32_t>(TickTime::GetTimeInMS()); }

constexpr unsigned kOverNotificationMs = 999;

}  // namespace

void RenderWindow::ExternalMouseEventClick(int x, int y) { HandleMouseEvent(windowHandle_, kMouseClick, x, y, 0, 0, 0); }

void RenderWindow::ExternalMouseEventZoom(int x, int y, float scale) {
  HandleMouseEvent(windowHandle_, kMouseZoom, x, y, 0, 0, scale);
}

std::string RenderWindow::getViewportAtPoint(int x, int y) {
  std::string best;
  unsigned bestZ = 0;
  const float W = static_cast<float>(viewWidth_), H = static_cast<float>(viewHeight_);
  for (auto& entry : viewports_) {
    if (!grabbed_.empty() && entry.first == grabbed_) continue;
    const rectF r = entry.second.getCurrentPosition();
    if (!(r.x0 * W <= x && x < r.x1 * W && r.y0 * H <= y && y < r.y1 * H)) continue;
    const unsigned z = getZorder(entry.first);
    if (best.empty() || z < bestZ) {
      best = entry.first;
      bestZ = z;
    }
  }
  return best;
}

int32_t RenderWindow::AreaOf(const std::string& peer) {
  const auto it = viewports_.find(peer);
  if (it == viewports_.end()) return kAreaNone;
  if (peer == detached_) return kAreaDetached;
  if (!mainViewMode_) return kAreaGrid;
  return it->second.GetViewportIdx() == 0 ? kAreaMain : kAreaStrip;
}

bool RenderWindow::HandleMouseEvent(void* view, int32_t event, int x, int y, int x2, int y2, float scale) {
  std::string peer;
  int32_t tap = -1;
  int32_t area = kAreaNone;
  bool poi = false;
  pointF point;
  bool answer = true;
  {
    CriticalSectionScoped draw(drawLock_.get());
    const uint32_t now = NowMs();
    hoverPeer_ = getViewportAtPoint(x, y);
    lastX_ = x;
    lastY_ = y;
    area = AreaOf(hoverPeer_);
    const voip2::WindowThemeTableEntry& layout = ThemeLayout();
    switch (event) {
      case kMouseOver:
        if (now - lastOverNotification_ > kOverNotificationMs || getViewportAtPoint(x2, y2) != hoverPeer_) {
          lastOverNotification_ = now;
          tap = kTapOver;
        }
        break;
      case kMousePress:
        return initResizingOrMoving(x, y, area, hoverPeer_);
      case kMouseMove:
        onMouseEventMoved(x, y);
        return true;
      case kMouseRelease:
        stopResizeOrMove(moved_);
        return true;
      case kMouseZoom:
        onMouseEventZoom(hoverPeer_, x2, scale);
        return true;
      case kMouseHitTest:
        if (area == kAreaMain || area == kAreaGrid) return !layout.noClicksMainAndGrid;
        if (area == kAreaDetached || area == kAreaStrip) return !layout.noClicksDetachedAndStrip;
        return false;
      case kMouseClick:
        if (onMouseEventClickSingle(x, y, area)) return true;
        tap = kTapClick;
        break;
      case kMouseTap2:
        tap = kTapSecond;
        break;
      case kMouseTap3:
        tap = kTapThird;
        break;
      case kMouseLeft:
        onMouseWindowLost();
        return true;
      default:
        return true;
    }
    if (tap < 0) return answer;
    peer = hoverPeer_;
    if (tap == kTapClick && peer == kPeerPreview && (pointOfInterest_ || maskMouseEvents_) && area != kAreaDetached &&
        area != kAreaNone) {
      point = viewports_[kPeerPreview].ConvertPointOfInterestToStreamPoint01(static_cast<unsigned>(lastX_),
                                                                              static_cast<unsigned>(lastY_));
      poi = true;
    }
  }
  if (poi)
    observer_.NotifyPointOfInterestTap(view, point.x, point.y);
  else
    observer_.NotifyMouseTap(view, peer, tap, area);
  return answer;
}

bool RenderWindow::initResizingOrMoving(int x, int y, int32_t area, const std::string& peer) {
  stopResizeOrMove(true);
  if (InvitationFull() || peer.empty() || area == kAreaMain || area == kAreaNone) return false;
  grabX_ = x;
  grabY_ = y;
  moved_ = false;
  grabbed_ = peer;
  const voip2::WindowThemeTableEntry& layout = ThemeLayout();
  if (area == kAreaGrid && NonDetachedCount() >= 2 && !layout.lockGrid) return true;
  if ((area == kAreaDetached || area == kAreaStrip) && !layout.lockDetachedAndStrip) return true;
  grabbed_.clear();
  return false;
}

bool RenderWindow::onMouseEventMoved(int x, int y) {
  if (grabbed_.empty()) return false;
  if (grabbed_ != detached_) dropTarget_ = getViewportAtPoint(x, y);
  if (x != grabX_ || y != grabY_) {
    auto it = viewports_.find(grabbed_);
    if (it != viewports_.end()) it->second.MoveViewport(x - grabX_, y - grabY_);
    moved_ = true;
  }
  grabX_ = x;
  grabY_ = y;
  return true;
}

// Buttons are placed in the hovered viewport as they are drawn, whatever the
// number of peers; a click on a button of type 2 counts as a plain click. A
// hidden button takes no clicks.
bool RenderWindow::onMouseEventClickSingle(int x, int y, int32_t area) {
  if (area == kAreaNone || viewWidth_ == 0 || viewHeight_ == 0) return false;
  const auto it = viewports_.find(hoverPeer_);
  if (it == viewports_.end()) return false;
  const rectF r = it->second.getCurrentPosition();
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return false;
  const float px = static_cast<float>(x) / static_cast<float>(viewWidth_);
  const float py = static_cast<float>(y) / static_cast<float>(viewHeight_);
  for (auto& type : buttons_) {
    for (auto& state : type.second) {
      int width = 0, height = 0, ox = 0, oy = 0;
      int32_t position = 0;
      if (!state.second->Shown()) continue;
      state.second->GetFrameSizeAndPosition(width, height, position, ox, oy);
      rectF box;
      if (!ButtonRender::CalcButtonPosition(r, static_cast<unsigned>(width), static_cast<unsigned>(height), viewWidth_,
                                            viewHeight_, position, ox, oy, box, settings_.settings, hoverHighlight_))
        continue;
      if (!(box.x0 <= px && px < box.x1 && box.y0 <= py && py < box.y1)) continue;
      if (type.first == kButtonTypeNone) return false;
      // Under the draw lock: the observer must not call back into the window.
      observer_.NotifyButtonPressed(windowHandle_, hoverPeer_, type.first);
      return true;
    }
  }
  return false;
}

bool RenderWindow::onMouseEventZoom(const std::string& peer, int steps, float scale) {
  discardResizeOrMove(true);
  if (settings_.settings.noZoom || peer.empty()) return false;
  auto it = viewports_.find(peer);
  if (it == viewports_.end()) return false;
  if (peer == kPeerPreview && peer != detached_ && scale != 0.0f) {
    const uint32_t now = NowMs();
    if (lastZoomTime_ != 0) {
      const uint32_t dt = now - lastZoomTime_;
      const float change = scale <= 1.0f ? 1.0f / lastZoomScale_ - 1.0f / scale : scale - lastZoomScale_;
      if (dt != 0) zoomLevel_ += change / static_cast<float>(dt) * 10.0f;
      zoomLevel_ = std::min(std::max(zoomLevel_, 0.0f), 1.0f);
      observer_.NotifyCameraZoomChanged(windowHandle_, zoomLevel_ * zoomLevel_);
    }
    lastZoomTime_ = now;
    lastZoomScale_ = scale;
    return true;
  }
  if ((mainViewMode_ || NonDetachedCount() == 1) && peer != detached_ && it->second.GetViewportIdx() != 0)
    return false;
  it->second.ZoomViewport(steps, settings_.settings.animationDuration);
  return true;
}

void RenderWindow::onMouseWindowLost() {
  discardResizeOrMove(true);
  lastX_ = lastY_ = -1;
  hoverPeer_.clear();
}

}  // namespace webrtc
