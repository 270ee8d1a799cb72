// Draws one render stream's frames into the window's current framebuffer:
// the planes go into textures (made again only when the size or format
// changes, uploaded only for new frames), a program chosen by pixel type
// turns them into colour (BT.601 YUV for I420 and NV12, pass-through for
// RGB, RGBA and RGBA4444), and a triangle strip places them, plain or with
// rounded corners. Odd sizes use the frame's plane layout (whole chroma
// samples), and a frame shorter than its layout is not drawn.
//
// Thread: the window's draw thread, with its context current.
#ifndef MEDIA_WINDOW_RENDER_VIDEO_RENDER_STREAM_GL2_H_
#define MEDIA_WINDOW_RENDER_VIDEO_RENDER_STREAM_GL2_H_

#include <GLES2/gl2.h>

#include "window/render/opengl_utils.h"
#include "window/render/render_types.h"

namespace webrtc {

class GL2_Render : public VideoRenderStream {
 public:
  // Program slots by pixel type.
  enum { kSlotI420 = 0, kSlotNV12 = 1, kSlotPacked = 4, kSlotCount = 6 };

  struct TexProgram {
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    GLint aPosition = -1;
    GLint aTextureCoord = -1;
    GLint samplers[3] = {0, 0, 0};  // "Ytex", "Utex", "Vtex"
    unsigned planes = 0;
    bool Compile(const char* vertexSource, const char* fragmentSource);
  };

  GL2_Render() = default;
  ~GL2_Render() override;

  bool DrawImage(void* context, const VideoFrame& frame, bool newFrame,
                 const VideoRenderFeedback::renderUpdateOut& placement, float viewWidth, float viewHeight) override;
  void ForgetGLObjects() override;
  void setPlatfromBuferWork(bool on);

 private:
  void DeleteTextures();

  TexProgram programs_[kSlotCount];
  unsigned textureWidth_ = 0;
  unsigned textureHeight_ = 0;
  GLenum textureFormat_ = 0xFFFFFFFF;
  GLenum textureType_ = 0xFFFFFFFF;
  GLuint textures_[3] = {0, 0, 0};
  bool platformBufferMode_ = false;
  VideoVertexArray positions_;
  VideoVertexArray texcoords_;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_VIDEO_RENDER_STREAM_GL2_H_
