// The drawing device of a call window. It brackets every paint: DrawBegin
// binds where the streams draw and clears to opaque black; DrawEnd finishes
// the paint. With the effect off (the default) the streams draw straight
// into the view's own framebuffer. With it on they draw into a full-size
// surface F; DrawEnd then makes a smaller colour-filtered copy in A (the
// saturation and a blend towards a grey level), blurs it with a separable
// Gaussian (A to B across, B to A down), and mixes F with the blurred A into
// the view by effect / 255.
//
// The effect string ("effect=255;blur_radius=8", keys below) is parsed on
// the caller's thread into pending parameters; each DrawBegin takes them as
// one unit. A program or surface that cannot be made turns the filter off
// for that paint (the picture goes straight to the view), and is tried
// again at the next paint.
//
// Thread: the window's draw thread with the window's context current,
// except SetPostRenderEffectParams, which may come from any thread.
// Lifetime: made lazily by the view's device proxy at its first paint; its
// GL objects live in the context it was made in.
#ifndef MEDIA_WINDOW_RENDER_VIDEO_RENDER_DEVICE_OPENGL_POSTFILTER_H_
#define MEDIA_WINDOW_RENDER_VIDEO_RENDER_DEVICE_OPENGL_POSTFILTER_H_

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "window/render/render_types.h"

namespace webrtc {

// The effect's six values; the constructor gives the defaults.
struct PostFilterParams {
  int32_t effect = 0;         // 0..255: 0 off, else the mix factor / 255
  int32_t saturation = 8160;  // / 255
  int32_t gs_level = 178;     // grey level, / 255
  int32_t gs_alpha = 102;     // blend towards the grey level, / 255
  int32_t blur_radius = 12;   // sigma in downsampled pixels, 1..20
  int32_t blur_downsample = 4;  // 1, 2, 4, 8 or 16

  bool operator==(const PostFilterParams& o) const {
    return effect == o.effect && saturation == o.saturation && gs_level == o.gs_level && gs_alpha == o.gs_alpha &&
           blur_radius == o.blur_radius && blur_downsample == o.blur_downsample;
  }
};

// Reads an effect string into params (items "key=value" at ';'; unknown
// keys, items without a number and empty items are skipped; the last of a
// key wins; values are clamped or replaced by the rules of each key).
void ParsePostFilterParams(const std::string& text, PostFilterParams& params);

// A colour texture with its framebuffer.
struct RenderSurface {
  RenderSurface() = default;
  ~RenderSurface();
  RenderSurface(const RenderSurface&) = delete;
  RenderSurface& operator=(const RenderSurface&) = delete;
  // The names are gone with their context: nothing to delete.
  void Forget() { texture = framebuffer = 0; }

  GLuint texture = 0;
  GLuint framebuffer = 0;
  unsigned width = 0;
  unsigned height = 0;
};

// A linked program with its uniform locations cached by name.
class ShaderProgram {
 public:
  explicit ShaderProgram(GLuint program);
  ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  GLuint program() const { return program_; }
  GLint Uniform(const char* name);
  // The four corners as a triangle strip, texture (0, 0) at (-1, -1).
  void DrawFullScreenQuad();
  void Forget() { program_ = 0; }

 private:
  GLuint program_;
  GLint position_;
  GLint texcoord_;
  std::map<std::string, GLint> uniforms_;
};

// The varying vectors a blur program may use: GL's GL_MAX_VARYING_VECTORS
// less one (8 when it reports 8 or less), asked once.
int GetMaxVaryingVectors();
// Sets the value GL would report (0: ask GL again); for checking the blur
// programs against drivers with fewer varyings than this one.
void OverrideMaxVaryingVectors(int reported);

// The two stages of the blur of a sigma (clamped to 1..20) for `varyings`
// varying vectors; pairs is the number of offset pairs, perVertex those the
// vertex stage computes.
struct BlurShaderSource {
  std::string vertex;
  std::string fragment;
  int pairs = 0;
  int perVertex = 0;
};
BlurShaderSource MakeBlurShaderSource(int sigma, int varyings);
// Null when the stages do not compile or link.
ShaderProgram* CreateBlurShader(int sigma);

// Text without leading and trailing blanks (character 32 only); a text of
// blanks alone comes back unchanged.
std::string trim(const std::string& text);

class VideoRenderDeviceOpenglPostfilter : public VideoRenderDevice {
 public:
  VideoRenderDeviceOpenglPostfilter();
  ~VideoRenderDeviceOpenglPostfilter() override;

  // 1: the paint goes on; 2 (nothing drawn) when the window's context is a
  // new one since the last paint, so that every drawing object made in the
  // lost context is made again in this one.
  intptr_t DrawBegin(void* context, unsigned width, unsigned height) override;
  void DrawEnd() override;
  void SetPostRenderEffectParams(const std::string& params) override;
  void ForgetGLObjects() override;

  bool is_filter_enabled() const;
  // What the current paint uses (draw thread).
  const PostFilterParams& ActiveParams() const { return active_; }

 private:
  void BuildPrograms();
  void ReCreateRenderSurfacesIfNeeded();
  void DeleteGLObjects();

  unsigned width_ = 0;
  unsigned height_ = 0;
  GLint defaultFramebuffer_ = 0;
  intptr_t lastContext_ = 0;
  bool programsBuilt_ = false;
  PostFilterParams active_;
  std::mutex pendingLock_;
  PostFilterParams pending_;  // pendingLock_
  std::unique_ptr<ShaderProgram> passthrough_;
  std::unique_ptr<ShaderProgram> colorFilter_;
  std::unique_ptr<ShaderProgram> blur_;
  std::unique_ptr<ShaderProgram> combine_;
  int32_t blurSigma_ = 0;  // the sigma blur_ was made for
  std::unique_ptr<RenderSurface> full_;
  std::unique_ptr<RenderSurface> blurA_;
  std::unique_ptr<RenderSurface> blurB_;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_VIDEO_RENDER_DEVICE_OPENGL_POSTFILTER_H_
