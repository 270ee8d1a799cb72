#include "window/render/layoutmgr.h"

#include <cstdio>

namespace layout {

LayoutManagerImpl::LayoutManagerImpl(LayoutMgrObserver& observer) : observer_(observer) {}

LayoutManagerImpl::~LayoutManagerImpl() {
  while (!windows_.empty()) RemoveWindow(windows_.begin()->first);
}

void LayoutManagerImpl::RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) {
  RenderMgr::RenderVideoFrameI420(peer, frame);
}

void LayoutManagerImpl::AddWindow(void* window, const voip2::WindowSettingsInternal&) {
  if (!window || windows_.count(window)) return;
  std::unique_ptr<webrtc::RenderFactory> factory(webrtc::RenderFactory::CreateRenderFactory(window, nullptr, nullptr));
  if (!factory) {
    std::fprintf(stderr, "layout: window %p cannot be drawn\n", window);
    return;
  }
  windows_[window] = std::move(factory);
}

void LayoutManagerImpl::RemoveWindow(void* window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Stops the draw thread once it has released the window's drawing objects.
  windows_.erase(it);
  if (windows_.empty()) webrtc::RenderFactory::ResetGlobalRenderCounter();
}

void LayoutManagerImpl::SetPostRenderEffectParams(void* window, const std::string& params) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second->SetPostRenderEffectParams(params);
}

}  // namespace layout
