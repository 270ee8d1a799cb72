/*
 * Draws one I420 picture through raw OpenGL and reads it back as I420, the yardstick for the
 * renderer's frame time. Init builds the program, textures, framebuffer and quad once. Draw then
 * uploads the three planes, converts them to RGB in the fragment shader, reads the pixels back and
 * turns them into I420 again. Draw does not rebind the program or vertex array, so it relies on
 * Init having succeeded and on the same context still being current with those bindings.
 */
#include "raw_gl_frame.h"

#include "gl_loader.h"

#include <libyuv/convert.h>

namespace {

const char* kVertex =
    "#version 150\nin vec2 pos; out vec2 uv;\nvoid main() { uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }\n";
// Expands limited-range YUV to full-range RGB: 0.062745 is 16/255 and 0.501961 is 128/255, so luma
// 235 gives 1.164383 * 219/255, about 1.0.
const char* kPixel =
    "#version 150\nin vec2 uv; out vec4 colour; uniform sampler2D y, u, v;\n"
    "void main() { float l = 1.164383 * (texture(y, uv).r - 0.062745); float cb = texture(u, uv).r - 0.501961;\n"
    "  float cr = texture(v, uv).r - 0.501961;\n"
    "  colour = vec4(clamp(vec3(l + 1.596027 * cr, l - 0.391762 * cb - 0.812968 * cr, l + 2.017232 * cb), 0.0, 1.0), 1.0); }\n";
// Each channel is clamped, then rounded to a texel index, so 0.5 becomes floor(128.0) = 128.
// texelFetch reads that exact entry without filtering.
const char* kPixelWithTable =
    "#version 150\nin vec2 uv; out vec4 colour; uniform sampler2D y, u, v, table;\n"
    "int at(float c) { return int(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5)); }\n"
    "void main() { float l = 1.164383 * (texture(y, uv).r - 0.062745); float cb = texture(u, uv).r - 0.501961;\n"
    "  float cr = texture(v, uv).r - 0.501961;\n"
    "  vec3 rgb = vec3(l + 1.596027 * cr, l - 0.391762 * cb - 0.812968 * cr, l + 2.017232 * cb);\n"
    "  colour = vec4(texelFetch(table, ivec2(at(rgb.r), 0), 0).r, texelFetch(table, ivec2(at(rgb.g), 0), 0).g,\n"
    "                texelFetch(table, ivec2(at(rgb.b), 0), 0).b, 1.0); }\n";

// Returns 0 when compilation fails, which GL never uses as a shader name.
unsigned Compile(unsigned type, const char* source) {
  unsigned shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  int ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  return ok ? shader : 0;
}

}  // namespace

// Needs a current GL context. A non-null table must hold 256 RGBA texels, 1024 bytes, and selects
// the look-up shader.
bool RawGlFrame::Init(int width, int height, const uint8_t* table) {
  width_ = width;
  height_ = height;
  unsigned vs = Compile(GL_VERTEX_SHADER, kVertex), ps = Compile(GL_FRAGMENT_SHADER, table ? kPixelWithTable : kPixel);
  if (!vs || !ps)
    return false;
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, ps);
  // Attribute locations take effect at link time, so this must precede glLinkProgram; slot 0 is
  // the one the quad's vertex pointer fills.
  glBindAttribLocation(program_, 0, "pos");
  glLinkProgram(program_);
  int linked = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (!linked)
    return false;
  glUseProgram(program_);
  const char* names[3] = {"y", "u", "v"};
  glGenTextures(3, planes_);
  for (int i = 0; i < 3; ++i) {
    glUniform1i(glGetUniformLocation(program_, names[i]), i);
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, planes_[i]);
    // Chroma planes have half the size each way: 320 x 240 for a 640 x 480 picture.
    int w = i ? width / 2 : width, h = i ? height / 2 : height;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  if (table) {
    glUniform1i(glGetUniformLocation(program_, "table"), 4);
    glGenTextures(1, &table_);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, table_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, table);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glGenTextures(1, &target_);
  // Unit 3 is read by no sampler, so binding the target here leaves the planes on units 0 to 2 and
  // the table on unit 4 in place.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, target_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return false;
  const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  // Rows are tightly packed; the default alignment of 4 would misread chroma rows whose width is
  // not a multiple of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  rgba_.resize((size_t)width * height * 4);
  return glGetError() == GL_NO_ERROR;
}

// The buffer is both input and output, so a repeated call starts from the previous result. It must
// hold width * height * 3 / 2 bytes; at 640 x 480, U starts at 307200 and V at 384000.
void RawGlFrame::Draw(std::vector<uint8_t>& i420) {
  const uint8_t* plane[3] = {i420.data(), i420.data() + width_ * height_, i420.data() + width_ * height_ * 5 / 4};
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, planes_[i]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, i ? width_ / 2 : width_, i ? height_ / 2 : height_, GL_RED,
                    GL_UNSIGNED_BYTE, plane[i]);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Waits for the drawing to finish, so a caller's timing includes the GPU's work.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
  uint8_t* y = i420.data();
  uint8_t* u = y + width_ * height_;
  uint8_t* v = u + width_ * height_ / 4;
  // libyuv's ABGR is R, G, B, A in memory order, matching GL_RGBA.
  libyuv::ABGRToI420(rgba_.data(), width_ * 4, y, width_, u, width_ / 2, v, width_ / 2, width_, height_);
}
