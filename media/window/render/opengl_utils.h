// Small GLES2 helpers of the call-window drawing: shader and program
// building, texture parameters, and the geometry of a placement (a plain
// quad, or a triangle strip with rounded corners) with its texture
// coordinates. Draw thread only, with the window's context current.
#ifndef MEDIA_WINDOW_RENDER_OPENGL_UTILS_H_
#define MEDIA_WINDOW_RENDER_OPENGL_UTILS_H_

#include <GLES2/gl2.h>

#include <vector>

#include "window/render/render_types.h"

namespace webrtc {

// A growable list of 2-D points, grown four at a time.
class VideoVertexArray {
 public:
  VideoVertexArray() { items_.reserve(4); }
  void PushPoint(pointF p) {
    if (items_.size() == items_.capacity()) ReallocIfNeed();
    items_.push_back(p);
  }
  void ReallocIfNeed() { items_.reserve(items_.capacity() + 4); }
  const pointF* Items() const { return items_.data(); }
  unsigned Count() const { return static_cast<unsigned>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<pointF> items_;
};

// 0 when the shader does not compile (its log is read and dropped).
GLuint loadShader(GLenum type, const char* source);
// 0 when either shader or the link fails; the shaders are not deleted.
GLuint createProgram(const char* vertexSource, const char* fragmentSource);
// Where GL errors would be reported; this system reports none.
void checkGlError(const char* op);
// Linear filtering and clamped edges on the bound 2-D texture.
void setupFilterAndWrapModes();

// The 44 points of a rounded rectangle's triangle strip (two sweeps of 11
// chords across the rounded end bands), for angle 0, 90, 180 or 270.
void calcVerticesOfRoundedRectangle(float a, float b, float c, float d, float rx, float ry, VideoVertexArray& out,
                                    int angle, bool flip);
// A plain quad: 4 positions in the order of the rotation, 4 texture points.
void positionToTextureCoordinates(unsigned w, unsigned h, unsigned textureWidth, unsigned textureHeight,
                                  const VideoRenderFeedback::renderUpdateOut& placement, bool mirrored,
                                  VideoVertexArray& positions, VideoVertexArray& texcoords);
// The rounded form: 44 positions and 44 matching texture points.
void positionToTextureCoordinatesRounded(unsigned w, unsigned h, unsigned textureWidth, unsigned textureHeight,
                                         const VideoRenderFeedback::renderUpdateOut& placement, float viewWidth,
                                         float viewHeight, bool mirrored, VideoVertexArray& positions,
                                         VideoVertexArray& texcoords);

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_OPENGL_UTILS_H_
