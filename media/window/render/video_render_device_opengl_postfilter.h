// The drawing device of a call window. It brackets every paint: DrawBegin
// binds the view's own framebuffer, sets the viewport and clears to opaque
// black; DrawEnd flushes. The post-render filter (colour, blur and mix) is
// not built yet, so every paint goes straight to the view whatever the
// effect parameters say; they are kept for it.
//
// Thread: the window's draw thread, with the window's context current.
#ifndef MEDIA_WINDOW_RENDER_VIDEO_RENDER_DEVICE_OPENGL_POSTFILTER_H_
#define MEDIA_WINDOW_RENDER_VIDEO_RENDER_DEVICE_OPENGL_POSTFILTER_H_

#include <string>

#include "window/render/render_types.h"

namespace webrtc {

class VideoRenderDeviceOpenglPostfilter : public VideoRenderDevice {
 public:
  VideoRenderDeviceOpenglPostfilter() = default;
  ~VideoRenderDeviceOpenglPostfilter() override = default;

  // 1: the paint goes on; 2 (nothing drawn) when the window's context is a
  // new one since the last paint, so that every drawing object made in the
  // lost context is made again in this one.
  intptr_t DrawBegin(void* context, unsigned width, unsigned height) override;
  void DrawEnd() override;
  void SetPostRenderEffectParams(const std::string& params) override { params_ = params; }

 private:
  unsigned width_ = 0;
  unsigned height_ = 0;
  int defaultFramebuffer_ = 0;
  int32_t lastContext_ = 0;
  std::string params_;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_VIDEO_RENDER_DEVICE_OPENGL_POSTFILTER_H_
