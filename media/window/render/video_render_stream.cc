/*
 * Turns a decoded frame into GLES2 draw calls. DrawImage first rejects what it cannot draw, then
 * picks a Layout by pixel type, which names the program slot and the plane textures. Programs are
 * built on first use and kept per slot, while one set of textures is shared by all slots. Pixels
 * are uploaded before the strip is drawn. A GL name of 0 and a texture size of 0 mean "not made
 * yet", which is how ForgetGLObjects and a change of buffer mode force a rebuild. Callers get
 * their stream from a replaceable maker function.
 */
#include "window/render/video_render_stream_gl2.h"

#include <algorithm>

namespace webrtc {

namespace {

const char kVertexShader[] =
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  gl_Position = aPosition;\n"
    "  vTextureCoord = aTextureCoord;\n"
    "}\n";

// A sampled byte b arrives as b / 255, so the offsets subtract 16 from Y and 128 from U and V. Y
// 16 with U and V at 128 gives black; Y 235 gives 219 / 255 * 1.1644, about 1.0, so white. Alpha
// is fixed at 1.0, which makes video opaque under blending.
const char kFragmentI420[] =
    "precision mediump float;\n"
    "uniform sampler2D Ytex;\n"
    "uniform sampler2D Utex;\n"
    "uniform sampler2D Vtex;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  vec3 yuv = vec3(texture2D(Ytex, vTextureCoord).r, texture2D(Utex, vTextureCoord).r,\n"
    "                  texture2D(Vtex, vTextureCoord).r) + vec3(-0.0627451017, -0.501960814, -0.501960814);\n"
    "  gl_FragColor = vec4(dot(yuv, vec3(1.1644, 0.000, 1.596)), dot(yuv, vec3(1.1644, -0.3918, -0.813)),\n"
    "                      dot(yuv, vec3(1.1644, 2.0172, 0.000)), 1.0);\n"
    "}\n";

// The second plane is a GL_LUMINANCE_ALPHA texture: the first byte of each pair is read through r
// (U) and the second through a (V).
const char kFragmentNV12[] =
    "precision mediump float;\n"
    "uniform sampler2D Ytex;\n"
    "uniform sampler2D Utex;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  vec4 uv = texture2D(Utex, vTextureCoord);\n"
    "  vec3 yuv = vec3(texture2D(Ytex, vTextureCoord).r, uv.r, uv.a)\n"
    "             + vec3(-0.0627451017, -0.501960814, -0.501960814);\n"
    "  gl_FragColor = vec4(dot(yuv, vec3(1.1644, 0.000, 1.596)), dot(yuv, vec3(1.1644, -0.3918, -0.813)),\n"
    "                      dot(yuv, vec3(1.1644, 2.0172, 0.000)), 1.0);\n"
    "}\n";

// Keeps the texture's own alpha, so RGBA pictures can be translucent. A GL_RGB texture samples
// with alpha 1 and is drawn opaque.
const char kFragmentPacked[] =
    "precision mediump float;\n"
    "uniform sampler2D Ytex;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(Ytex, vTextureCoord);\n"
    "}\n";

const char* const kSamplerNames[3] = {"Ytex", "Utex", "Vtex"};

unsigned LowestSetBit(unsigned v) { return v & (~v + 1u); }

struct Layout {
  int slot;
  const char* fragment;
  unsigned planes;
  // Format of the first plane; DrawImage overrides it with GL_LUMINANCE_ALPHA for the second plane
  // of a two-plane layout.
  GLenum format;
  GLenum type;
};

// The program slot and texture layout of a pixel type; false when it is not
// drawn.
bool LayoutOf(VideoType type, Layout& layout) {
  switch (type) {
    case kVideoI420:
      layout = {GL2_Render::kSlotI420, kFragmentI420, 3, GL_LUMINANCE, GL_UNSIGNED_BYTE};
      return true;
    case kVideoNV12:
      layout = {GL2_Render::kSlotNV12, kFragmentNV12, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE};
      return true;
    case kVideoRGB24:
      layout = {GL2_Render::kSlotPacked, kFragmentPacked, 1, GL_RGB, GL_UNSIGNED_BYTE};
      return true;
    // GL_RGBA takes bytes in memory order, so in a little-endian pixel word the low byte is red
    // and the top byte alpha.
    case kVideoARGB:
      layout = {GL2_Render::kSlotPacked, kFragmentPacked, 1, GL_RGBA, GL_UNSIGNED_BYTE};
      return true;
    case kVideoARGB4444:
      layout = {GL2_Render::kSlotPacked, kFragmentPacked, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
      return true;
    default:
      return false;
  }
}

// Rows of every plane must start on the alignment: chroma widths decide it
// for even widths; an odd width has rows of odd length.
GLint UnpackAlignment(unsigned planes, unsigned w) {
  // The width must not be 0 here, since that would give alignment 0, which GL rejects. DrawImage
  // checks this first. RGB24 of width 6 has 18-byte rows and gets 2.
  if (planes == 1) return static_cast<GLint>(std::min(LowestSetBit(w), 8u));
  if (w & 1u) return 1;
  // Width 644 has chroma rows of 322 samples, so I420 gets 2, which 644 luma bytes also satisfy.
  // Width 640 gives 64, capped to 8, the largest value GL accepts.
  return static_cast<GLint>(std::min(LowestSetBit(w >> 1), planes == 2 ? 4u : 8u));
}

VideoRenderStream* MakeGL2() { return new GL2_Render(); }

VideoRenderStream::Maker& StreamMaker() {
  static VideoRenderStream::Maker maker = &MakeGL2;
  return maker;
}

}  // namespace

VideoRenderStream* VideoRenderStream::CreateVideoRenderStream() { return StreamMaker()(); }

VideoRenderStream::Maker VideoRenderStream::SetVideoRenderStreamMaker(Maker maker) {
  const Maker previous = StreamMaker();
  // Null restores the GLES2 maker. Only streams created afterwards are affected, and the returned
  // maker lets the caller put the former one back.
  StreamMaker() = maker ? maker : &MakeGL2;
  return previous;
}

bool GL2_Render::TexProgram::Compile(const char* vertexSource, const char* fragmentSource) {
  // A second call is refused so that the live program's name is not overwritten and leaked. After
  // a failure program stays 0, and the next draw tries again.
  if (program) return false;
  const GLuint made = createProgram(vertexSource, fragmentSource);
  if (!made) return false;
  program = made;
  aPosition = glGetAttribLocation(program, "aPosition");
  aTextureCoord = glGetAttribLocation(program, "aTextureCoord");
  glEnableVertexAttribArray(static_cast<GLuint>(aPosition));
  glEnableVertexAttribArray(static_cast<GLuint>(aTextureCoord));
  for (int i = 0; i < 3; ++i) samplers[i] = glGetUniformLocation(program, kSamplerNames[i]);
  return true;
}

GL2_Render::~GL2_Render() {
  for (TexProgram& p : programs_) {
    if (p.vertexShader) glDeleteShader(p.vertexShader);
    if (p.fragmentShader) glDeleteShader(p.fragmentShader);
    if (p.program) glDeleteProgram(p.program);
  }
  DeleteTextures();
}

// Drops the names without deleting them, for objects whose context is gone: in a new context the
// same numbers could belong to other objects. The zero size makes the next DrawImage allocate
// textures again.
void GL2_Render::ForgetGLObjects() {
  for (TexProgram& p : programs_) p = TexProgram();
  for (GLuint& t : textures_) t = 0;
  textureWidth_ = textureHeight_ = 0;
}

void GL2_Render::DeleteTextures() {
  for (GLuint& t : textures_) {
    if (t) glDeleteTextures(1, &t);
    t = 0;
  }
}

void GL2_Render::setPlatfromBuferWork(bool on) {
  if (on == platformBufferMode_) return;
  if (on) DeleteTextures();
  platformBufferMode_ = on;
  // Size 0 matches no drawable frame, so the first pixel frame after a switch reallocates and
  // uploads even if it is not marked new.
  textureWidth_ = textureHeight_ = 0;
}

bool GL2_Render::DrawImage(void*, const VideoFrame& frame, bool newFrame,
                           const VideoRenderFeedback::renderUpdateOut& placement, float viewWidth,
                           float viewHeight) {
  setPlatfromBuferWork(frame.PlatformBuffer() != nullptr);
  if (platformBufferMode_) return false;

  Layout layout;
  if (!LayoutOf(frame.Type(), layout)) return false;
  const unsigned w = frame.Width(), h = frame.Height();
  // Never read past the frame, whatever its size says.
  const uint32_t needed = CalcBufferSize(frame.Type(), w, h);
  if (w == 0 || h == 0 || needed == 0xFFFFFFFFu || frame.Length() < needed) return false;

  TexProgram& program = programs_[layout.slot];
  // A repeated frame is redrawn from the textures already loaded. A freshly built program or fresh
  // textures force an upload below.
  bool upload = newFrame;
  if (!program.program) {
    if (!program.Compile(kVertexShader, layout.fragment)) {
      checkGlError("__DrawImageI420__");
      return false;
    }
    program.planes = layout.planes;
    upload = true;
  }

  // Chroma planes hold whole samples: (w + 1) / 2 x (h + 1) / 2.
  const unsigned cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (w != textureWidth_ || h != textureHeight_ || layout.format != textureFormat_ || layout.type != textureType_) {
    DeleteTextures();
    glGenTextures(static_cast<GLsizei>(layout.planes), textures_);
    for (unsigned i = 0; i < layout.planes; ++i) {
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      setupFilterAndWrapModes();
      const GLenum format = (layout.planes == 2 && i == 1) ? GL_LUMINANCE_ALPHA : layout.format;
      const GLsizei pw = static_cast<GLsizei>(i == 0 ? w : cw), ph = static_cast<GLsizei>(i == 0 ? h : ch);
      // Only reserves storage; the pixels follow through glTexSubImage2D, so later frames of the
      // same layout reuse it.
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), pw, ph, 0, format, layout.type, nullptr);
    }
    textureWidth_ = w;
    textureHeight_ = h;
    textureFormat_ = layout.format;
    textureType_ = layout.type;
    upload = true;
  }

  if (upload) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, UnpackAlignment(layout.planes, w));
    const uint8_t* bytes = frame.Buffer();
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    for (unsigned i = 0; i < layout.planes; ++i) {
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      const GLenum format = (layout.planes == 2 && i == 1) ? GL_LUMINANCE_ALPHA : layout.format;
      // For I420 at 5 x 3, luma takes 15 bytes and each chroma plane 3 x 2 = 6, so U starts at 15
      // and V at 21. NV12 has its pairs at 15.
      const size_t offset = i == 0 ? 0 : lumaBytes + (i == 2 ? static_cast<size_t>(cw) * ch : 0);
      const GLsizei pw = static_cast<GLsizei>(i == 0 ? w : cw), ph = static_cast<GLsizei>(i == 0 ? h : ch);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, format, layout.type, bytes + offset);
    }
  }

  glUseProgram(program.program);
  for (unsigned i = 0; i < layout.planes; ++i) {
    // Sampler i reads texture unit i. glUniform1i acts on the current program, so glUseProgram has
    // to come first.
    glUniform1i(program.samplers[i], static_cast<GLint>(i));
    checkGlError("glUniform1i");
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
  }
  // Colours are taken as not premultiplied: the blend multiplies them by alpha itself.
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  positions_.Clear();
  texcoords_.Clear();
  const bool mirrored = frame.KindTwoSource();
  if (placement.cornerRadius != 0)
    positionToTextureCoordinatesRounded(w, h, textureWidth_, textureHeight_, placement, viewWidth, viewHeight,
                                        mirrored, positions_, texcoords_);
  else
    positionToTextureCoordinates(w, h, textureWidth_, textureHeight_, placement, mirrored, positions_, texcoords_);
  // These are client-side arrays: GL reads them only at glDrawArrays, so both must stay unchanged
  // until then. The stride of 8 is two floats.
  glVertexAttribPointer(static_cast<GLuint>(program.aPosition), 2, GL_FLOAT, GL_FALSE, 8, positions_.Items());
  glVertexAttribPointer(static_cast<GLuint>(program.aTextureCoord), 2, GL_FLOAT, GL_FALSE, 8, texcoords_.Items());
  glEnableVertexAttribArray(static_cast<GLuint>(program.aPosition));
  glEnableVertexAttribArray(static_cast<GLuint>(program.aTextureCoord));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(positions_.Count()));

  glDisable(GL_BLEND);
  // The plane loop leaves the last unit active; going back to unit 0 gives the next upload a known
  // unit to bind on.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  checkGlError("__DrawImageI420__");
  return true;
}

}  // namespace webrtc
