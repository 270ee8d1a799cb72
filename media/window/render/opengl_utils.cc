/*
 * Builds shader programs and turns a frame's placement into vertex data for a triangle strip.
 * QuadOf converts the placement to device coordinates, which run from -1 to 1 with y upward, and
 * from these come either four corners or, through calcVerticesOfRoundedRectangle, 44 points. The
 * rounded form runs that function twice, for positions and for texture points. The two lists pair
 * up by index, so a change to the point order of one must be matched in the other.
 */
#include "window/render/opengl_utils.h"

#include <cmath>
#include <vector>

namespace webrtc {

// Compiling reports nothing by itself, so the status is queried, and a failed shader is deleted
// here because the caller gets only 0.
GLuint loadShader(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  if (!shader) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length > 0) {
    std::vector<char> log(static_cast<size_t>(length));
    glGetShaderInfoLog(shader, length, nullptr, log.data());
  }
  glDeleteShader(shader);
  return 0;
}

GLuint createProgram(const char* vertexSource, const char* fragmentSource) {
  const GLuint vertex = loadShader(GL_VERTEX_SHADER, vertexSource);
  if (!vertex) return 0;
  const GLuint fragment = loadShader(GL_FRAGMENT_SHADER, fragmentSource);
  if (!fragment) return 0;
  GLuint program = glCreateProgram();
  if (!program) return 0;
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // Shaders that compile separately can still fail to link. No attribute locations are bound
  // beforehand, so the linker picks them and they have to be queried from the program.
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return program;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length > 0) {
    std::vector<char> log(static_cast<size_t>(length));
    glGetProgramInfoLog(program, length, nullptr, log.data());
  }
  glDeleteProgram(program);
  return 0;
}

void checkGlError(const char*) {}

// GLES2 treats a texture without mipmaps as incomplete under the default minifying filter, and one
// with sides that are no powers of two unless its edges are clamped; either would sample as black.
void setupFilterAndWrapModes() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDelta = kPi / 20.0f;  // 9 degrees

float Radians(float degrees) { return degrees * kPi / 180.0f; }

struct Arc {
  float cx, cy;
  float start;  // degrees
  float sign;   // +1: the angle grows with i, -1: it shrinks
};

// Ten steps of 9 degrees make a quarter turn: from -90 with sign +1, i = 0 is the lowest point of
// the circle and i = 10 its rightmost.
pointF OnArc(const Arc& arc, int i, float rx, float ry) {
  const float phi = Radians(arc.start) + arc.sign * static_cast<float>(i) * kDelta;
  return pointF{arc.cx + rx * std::cos(phi), arc.cy + ry * std::sin(phi)};
}

}  // namespace

void calcVerticesOfRoundedRectangle(float a, float b, float c, float d, float rx, float ry, VideoVertexArray& out,
                                    int angle, bool flip) {
  // Mirroring happens in the view, after the rotation, so a sweep that began at the left edge (90)
  // now begins at the right one (270), while 0 and 180 stay. The swapped chord ends below do the
  // rest.
  if (flip) angle = (360 - angle) % 360;
  // For each angle: the two arcs of the first sweep, then of the second.
  Arc arcs[4];
  switch (angle) {
    case 90:
      arcs[0] = {a + rx, d + ry, 180.0f, +1};
      arcs[1] = {a + rx, c - ry, 180.0f, -1};
      arcs[2] = {b - rx, d + ry, 0.0f, -1};
      arcs[3] = {b - rx, c - ry, 0.0f, +1};
      break;
    case 180:
      arcs[0] = {a + rx, c - ry, 90.0f, +1};
      arcs[1] = {b - rx, c - ry, 90.0f, -1};
      arcs[2] = {a + rx, d + ry, -90.0f, -1};
      arcs[3] = {b - rx, d + ry, -90.0f, +1};
      break;
    case 270:
      arcs[0] = {b - rx, c - ry, 0.0f, +1};
      arcs[1] = {b - rx, d + ry, 0.0f, -1};
      arcs[2] = {a + rx, c - ry, 180.0f, -1};
      arcs[3] = {a + rx, d + ry, 180.0f, +1};
      break;
    default:  // 0
      arcs[0] = {b - rx, d + ry, -90.0f, +1};
      arcs[1] = {a + rx, d + ry, -90.0f, -1};
      arcs[2] = {b - rx, c - ry, 90.0f, -1};
      arcs[3] = {a + rx, c - ry, 90.0f, +1};
      break;
  }
  // The arcs of a pair have opposite signs, which keeps their points level: at angle 0 and i = 3
  // they stand at -63 and -117 degrees, at the same height.
  auto chord = [&](const Arc& one, const Arc& two, int i) {
    const pointF p1 = OnArc(one, i, rx, ry);
    const pointF p2 = OnArc(two, i, rx, ry);
    out.PushPoint(flip ? p2 : p1);
    out.PushPoint(flip ? p1 : p2);
  };
  for (int i = 0; i <= 10; ++i) chord(arcs[0], arcs[1], i);
  // Counting down starts this band at its full-width chord, so the strip spans the middle of the
  // rectangle straight from the last chord of the first band.
  for (int i = 10; i >= 0; --i) chord(arcs[2], arcs[3], i);
}

namespace {

struct Quad {
  float L, R, T, B;  // device coordinates
  float sx, sy;      // texture scale
};

Quad QuadOf(unsigned w, unsigned h, unsigned textureWidth, unsigned textureHeight,
            const VideoRenderFeedback::renderUpdateOut& placement) {
  Quad q;
  q.L = 2.0f * placement.rect.x0 - 1.0f;
  q.R = 2.0f * placement.rect.x1 - 1.0f;
  q.T = 1.0f - 2.0f * placement.rect.y0;
  q.B = 1.0f - 2.0f * placement.rect.y1;
  // A texture may be wider than the picture in it: 640 pixels in a 704 wide texture give 0.909,
  // which keeps the coordinates out of the padding.
  q.sx = textureWidth ? static_cast<float>(w) / static_cast<float>(textureWidth) : 1.0f;
  q.sy = textureHeight ? static_cast<float>(h) / static_cast<float>(textureHeight) : 1.0f;
  return q;
}

bool Sideways(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

void positionToTextureCoordinates(unsigned w, unsigned h, unsigned textureWidth, unsigned textureHeight,
                                  const VideoRenderFeedback::renderUpdateOut& placement, bool mirrored,
                                  VideoVertexArray& positions, VideoVertexArray& texcoords) {
  Quad q = QuadOf(w, h, textureWidth, textureHeight, placement);
  if (mirrored) std::swap(q.L, q.R);
  const pointF p1{q.L, q.T}, p2{q.R, q.T}, p3{q.L, q.B}, p4{q.R, q.B};
  const pointF* order[4];
  switch (placement.rotation) {
    case 90: order[0] = &p2, order[1] = &p4, order[2] = &p1, order[3] = &p3; break;
    case 180: order[0] = &p4, order[1] = &p3, order[2] = &p2, order[3] = &p1; break;
    case 270: order[0] = &p3, order[1] = &p1, order[2] = &p4, order[3] = &p2; break;
    default: order[0] = &p1, order[1] = &p2, order[2] = &p3, order[3] = &p4; break;
  }
  for (const pointF* p : order) positions.PushPoint(*p);
  const rectF& crop = placement.crop;
  const bool sideways = Sideways(placement.rotation);
  // At 90 and 270 the frame's rows run vertically in the view, so s takes the crop's y range and t
  // its x range.
  const float s0 = q.sx * (sideways ? crop.y0 : crop.x0), s1 = q.sx * (sideways ? crop.y1 : crop.x1);
  const float t0 = q.sy * (sideways ? crop.x0 : crop.y0), t1 = q.sy * (sideways ? crop.x1 : crop.y1);
  texcoords.PushPoint({s0, t0});
  texcoords.PushPoint({s1, t0});
  texcoords.PushPoint({s0, t1});
  texcoords.PushPoint({s1, t1});
}

void positionToTextureCoordinatesRounded(unsigned w, unsigned h, unsigned textureWidth, unsigned textureHeight,
                                         const VideoRenderFeedback::renderUpdateOut& placement, float viewWidth,
                                         float viewHeight, bool mirrored, VideoVertexArray& positions,
                                         VideoVertexArray& texcoords) {
  const Quad q = QuadOf(w, h, textureWidth, textureHeight, placement);
  const float r = static_cast<float>(placement.cornerRadius);
  // The view is 2 units wide in device coordinates, so 20 pixels in an 800 pixel view give 0.05.
  const float rx = viewWidth > 0 ? 2.0f * r / viewWidth : 0.0f;
  const float ry = viewHeight > 0 ? 2.0f * r / viewHeight : 0.0f;
  // The radius as a share of the placement's own side, reused on the texture range so that both
  // outlines curve alike; an empty side gives 0 instead of a division by zero.
  const float fx = q.R != q.L ? rx / (q.R - q.L) : 0.0f;
  const float fy = q.T != q.B ? ry / (q.T - q.B) : 0.0f;
  // Mirroring is passed as a flag, not by swapping L and R, since the corner centres a + rx and b
  // - rx need a on the left.
  calcVerticesOfRoundedRectangle(q.L, q.R, q.T, q.B, rx, ry, positions, placement.rotation, mirrored);
  const rectF& crop = placement.crop;
  if (!Sideways(placement.rotation)) {
    const float s0 = q.sx * crop.x0, s1 = q.sx * crop.x1, t0 = q.sy * crop.y0, t1 = q.sy * crop.y1;
    // With angle 180 and the flip, the first point is the right end of the frame's bottom row, t1,
    // just as unrotated positions begin at the lower right.
    calcVerticesOfRoundedRectangle(s0, s1, t1, t0, fx * (s1 - s0), fy * (t1 - t0), texcoords, 180, true);
  } else {
    // Here s follows the view's height, so it takes the vertical share fy.
    const float s0 = q.sx * crop.y0, s1 = q.sx * crop.y1, t0 = q.sy * crop.x0, t1 = q.sy * crop.x1;
    calcVerticesOfRoundedRectangle(s0, s1, t1, t0, fy * (s1 - s0), fx * (t1 - t0), texcoords, 180, true);
  }
}

}  // namespace webrtc
