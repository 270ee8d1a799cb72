// The render view's paint when the window is drawn through EGL into the
// instance's pbuffer and shown through the host's 2D image.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>

#include "platform/ppapi/c/pp_types.h"
#include "platform/ppapi/cpp/graphics_2d.h"
#include "platform/ppapi/cpp/image_data.h"
#include "window/render/image_rows.h"
#include "window/render/render_view_pp.h"
#include "window/render/system_objects.h"

namespace webrtc {

RenderViewPP::~RenderViewPP() {
  // The draw thread is stopped first, so that it has let go of the context.
  drawThread_.reset();
  if (!framebufferMade_ || !objects_) return;
  // The names belong to the instance's context: deleted with it current, or
  // they could name another view's objects in whatever context is current.
  CriticalSectionScoped draw(gDrawCS);
  EGLDisplay display = objects_->eglDisplay;
  EGLSurface surface = objects_->eglSurface;
  if (display == EGL_NO_DISPLAY || objects_->eglContext == EGL_NO_CONTEXT) return;
  if (eglMakeCurrent(display, surface, surface, objects_->eglContext) != EGL_TRUE) {
    std::fprintf(stderr, "render: cannot make the context current to free the view's framebuffer (0x%x)\n",
                 static_cast<unsigned>(eglGetError()));
    return;
  }
  GLuint framebuffer = framebuffer_, texture = texture_;
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  framebufferMade_ = false;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

namespace {

void allocateTexture(int width, int height) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

}  // namespace

void RenderViewPP::bindFramebuffer(int width, int height) {
  GLuint framebuffer = framebuffer_, texture = texture_;
  if (!framebufferMade_) {
    // Which GL draws the window: a software one is expected here.
    const GLubyte* renderer = glGetString(GL_RENDERER);
    std::fprintf(stdout, "render: drawing with GL_RENDERER %s\n",
                 renderer ? reinterpret_cast<const char*>(renderer) : "?");
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    allocateTexture(width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  } else if ((framebufferWidth_ != width || framebufferHeight_ != height) && width != 0 && height != 0) {
    glDeleteFramebuffers(1, &framebuffer);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    allocateTexture(width, height);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  } else {
    return;
  }
  framebuffer_ = framebuffer;
  texture_ = texture;
  framebufferMade_ = true;
  framebufferWidth_ = width;
  framebufferHeight_ = height;
}

bool RenderViewPP::present(pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits>& factory,
                           int width, int height) {
  pp::Graphics2D* area = objects_->graphics2d;
  const pp::Size size(std::max(width, 0), std::max(height, 0));
  pp::ImageData image(objects_->instance, PP_IMAGEDATAFORMAT_RGBA_PREMUL, size, false);
  auto* pixels = static_cast<uint8_t*>(image.data());
  if (!pixels || size.IsEmpty()) return false;
  const size_t rowBytes = static_cast<size_t>(size.width()) * 4;
  const size_t stride = static_cast<size_t>(image.stride());
  if (stride < rowBytes) return false;
  if (stride == rowBytes) {
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    scratchRow_.resize(rowBytes);
    FlipRowsInPlace(pixels, stride, rowBytes, size.height(), scratchRow_.data());
  } else {
    // GL packs its rows; the image's are padded.
    readBack_.resize(rowBytes * static_cast<size_t>(size.height()));
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, readBack_.data());
    CopyRowsFlipped(readBack_.data(), rowBytes, size.height(), pixels, stride);
  }
  area->ReplaceContents(&image);
  pp::CompletionCallback flushed = factory.NewCallback(&DrawingThread::OnPaintDone);
  if (area->Flush(flushed) == PP_OK_COMPLETIONPENDING) return true;
  // A flush the host refuses never completes; the callback is freed by
  // running it, a frame period later.
  if (pp::MessageLoop* loop = objects_->messageLoop ? *objects_->messageLoop : nullptr)
    loop->PostWork(flushed, FramePeriodMs(maxFps_));
  else
    flushed.Run(PP_ERROR_ABORTED);
  return true;
}

void RenderViewPP::onDrawViewInternal(
    pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits>& factory, pp::MessageLoop* loop,
    bool removing, bool resizing) {
  const unsigned period = FramePeriodMs(maxFps_);
  bool flushed = false;
  {
    // The instance replaces the surfaces only under this lock, so a paint
    // sees the pbuffer, the 2D context and their size as one.
    CriticalSectionScoped draw(gDrawCS);
    if (!objects_->graphics2d) {
      loop->PostWork(factory.NewCallback(&DrawingThread::OnContextLost), period);
      return;
    }
    const bool current = eglMakeCurrent(objects_->eglDisplay, objects_->eglSurface, objects_->eglSurface,
                                        objects_->eglContext) == EGL_TRUE;
    const int width = objects_->viewSize ? objects_->viewSize->width() : 0;
    const int height = objects_->viewSize ? objects_->viewSize->height() : 0;
    // Without a current context nothing can be drawn, and an image would
    // show whatever the host left in it.
    if (current) {
      if (!removing && !resizing) bindFramebuffer(width, height);
      if (!resizing && !stopped_) stopped_ = callback_.OnDrawView(static_cast<unsigned>(std::max(width, 0)),
                                                                  static_cast<unsigned>(std::max(height, 0)));
      if (!removing && !resizing) flushed = present(factory, width, height);
    }
  }
  // Only a flush's completion drives the next frame; otherwise poll.
  if (removing || resizing || !flushed) loop->PostWork(factory.NewCallback(&DrawingThread::OnPaintDone), period);
}

}  // namespace webrtc
