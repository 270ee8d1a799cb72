// Weak-perspective fit of the mean face to a face's landmark points: the
// scale, rotation and translation that carry the model's landmark vertices
// onto the points under an orthographic camera, least squares.
//
// Conventions (those of the rendering record): image-up coordinates are
// pixels from the image centre with y up; a model vertex (x, y, z) stored
// with y down is (x, -y, z) in the camera's frame; a point p of the model is
// seen at  scale * (R * p + t)  in image-up coordinates, R = Rx(-rx) *
// Ry(-ry) * Rz(rz) with the usual right-hand axis rotations.
#ifndef PLATFORM_FACEKIT_POSE_FIT_H_
#define PLATFORM_FACEKIT_POSE_FIT_H_

#include "facekit/facekit_types.h"

namespace vl {

struct PoseFit {
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float rx = 0, ry = 0, rz = 0;  // radians; rz is the roll
  float scale = 0;               // pixels per model unit
  float tx = 0, ty = 0;          // model units, image-up
  float rms = 0;                 // residual, pixels
};

// Fits the first n vertices of a planar model (vertexCount vertices) to n
// image points of a width x height image. False for fewer than 4 points, a
// degenerate point set or a model too small for n.
bool FitWeakPerspective(const Landmark* points, int n, const float* planar, int vertexCount, int width,
                        int height, PoseFit* fit);

// The rendering record of a fit: a window of the image's size in model units
// around the image centre, the rotation, the translation and the scale.
void FillRenderingParameters(const PoseFit& fit, int width, int height, RenderingParameters* out);

// The fitted shape: the model with its first n vertices moved, in the
// fitted pose's image plane, onto the observed points (their depth kept),
// so that they are seen exactly where the points are; the other vertices
// are the mean face. Writes 3 x vertexCount planar values.
void FitShape(const PoseFit& fit, const Landmark* points, int n, const float* planar, int vertexCount, int width,
              int height, float* out);

}  // namespace vl

#endif  // PLATFORM_FACEKIT_POSE_FIT_H_
