#include "window/render/video_render_device_opengl_postfilter.h"

#include "platform/ppapi/gles2/gl2ppapi.h"

namespace webrtc {

namespace {
VideoRenderDevice* MakeDevice() { return new VideoRenderDeviceOpenglPostfilter(); }
VideoRenderDeviceMaker& DeviceMaker() {
  static VideoRenderDeviceMaker maker = &MakeDevice;
  return maker;
}
}  // namespace

VideoRenderDevice* CreateVideoRenderDevice() { return DeviceMaker()(); }

VideoRenderDeviceMaker SetVideoRenderDeviceMaker(VideoRenderDeviceMaker maker) {
  const VideoRenderDeviceMaker previous = DeviceMaker();
  DeviceMaker() = maker ? maker : &MakeDevice;
  return previous;
}

intptr_t VideoRenderDeviceOpenglPostfilter::DrawBegin(void*, unsigned width, unsigned height) {
  const int32_t current = glGetCurrentContextPPAPI();
  if (lastContext_ != 0 && current != lastContext_) {
    lastContext_ = current;
    return kReleaseResources;
  }
  lastContext_ = current;
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  defaultFramebuffer_ = framebuffer;
  width_ = width;
  height_ = height;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(defaultFramebuffer_));
  glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return 1;
}

void VideoRenderDeviceOpenglPostfilter::DrawEnd() { glFlush(); }

}  // namespace webrtc
