/*
 * Solves for the pose that carries a model onto 2D landmarks, then derives from it a view window
 * and a reshaped model. FitWeakPerspective solves a linear least-squares problem and splits the
 * answer into rotation, scale and translation; the other two functions only read that PoseFit and
 * divide by its scale, so they need one from a call that returned true. Vertex i belongs to
 * landmark i, and planar arrays hold X, then Y, then Z values.
 */
#include "facekit/pose_fit.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace vl {

bool FitWeakPerspective(const Landmark* points, int n, const float* planar, int vertexCount, int width,
                        int height, PoseFit* fit) {
  // Three points centred on their mean span at most a plane, which would make uu singular, hence
  // the minimum of four. Every false return comes before fit is written, so a failed call leaves
  // it unchanged.
  if (n < 4 || vertexCount < n || width <= 0 || height <= 0) return false;
  const float* X = planar;
  const float* Y = planar + vertexCount;
  const float* Z = planar + 2 * vertexCount;
  const double cx = width / 2.0, cy = height / 2.0;
  cv::Vec2d qMean(0, 0);
  cv::Vec3d uMean(0, 0, 0);
  for (int i = 0; i < n; ++i) {
    qMean += cv::Vec2d(points[i].x - cx, cy - points[i].y);
    uMean += cv::Vec3d(X[i], -Y[i], Z[i]);
  }
  qMean *= 1.0 / n;
  uMean *= 1.0 / n;
  cv::Matx23d qu = cv::Matx23d::zeros();
  cv::Matx33d uu = cv::Matx33d::zeros();
  for (int i = 0; i < n; ++i) {
    const cv::Vec2d q = cv::Vec2d(points[i].x - cx, cy - points[i].y) - qMean;
    const cv::Vec3d u = cv::Vec3d(X[i], -Y[i], Z[i]) - uMean;
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
    qu += cv::Matx23d(q[0] * u[0], q[0] * u[1], q[0] * u[2], q[1] * u[0], q[1] * u[1], q[1] * u[2]);
    uu += u * u.t();
  }
  // Coplanar vertices leave uu without an inverse. The limit is absolute, so it depends on the
  // model's units.
  if (std::fabs(cv::determinant(uu)) < 1e-9) return false;
  const cv::Matx23d a = qu * uu.inv(cv::DECOMP_SVD);
  cv::Mat w, u, vt;
  cv::SVD::compute(cv::Mat(a), w, u, vt);
  // Singular values of 2.2 and 1.8 give a scale of 2.0; leaving them out of u * vt gives the
  // nearest matrix with orthonormal rows.
  const double s = (w.at<double>(0) + w.at<double>(1)) / 2.0;
  if (!(s > 1e-6) || !std::isfinite(s)) return false;
  const cv::Mat r2 = u * vt;  // 2 x 3, orthonormal rows
  const cv::Vec3d r0(r2.at<double>(0, 0), r2.at<double>(0, 1), r2.at<double>(0, 2));
  const cv::Vec3d r1(r2.at<double>(1, 0), r2.at<double>(1, 1), r2.at<double>(1, 2));
  // The cross product completes a right-handed rotation, so the fit cannot return a mirror image.
  const cv::Vec3d r3 = r0.cross(r1);
  for (int c = 0; c < 3; ++c) {
    fit->r[0][c] = r0[c];
    fit->r[1][c] = r1[c];
    fit->r[2][c] = r3[c];
  }
  // R = Rx(a) Ry(b) Rz(c): R02 = sin b, (R00, R01) = cos b (cos c, -sin c),
  // (R12, R22) = cos b (-sin a, cos a).
  const double b = std::asin(std::max(-1.0, std::min(1.0, fit->r[0][2])));
  const double c = std::atan2(-fit->r[0][1], fit->r[0][0]);
  const double aa = std::atan2(-fit->r[1][2], fit->r[2][2]);
  fit->rx = static_cast<float>(-aa);
  fit->ry = static_cast<float>(-b);
  fit->rz = static_cast<float>(c);
  fit->scale = static_cast<float>(s);
  const cv::Vec2d ru(r0.dot(uMean), r1.dot(uMean));
  // Solves qMean = s * (R * uMean + t) for t.
  fit->tx = static_cast<float>(qMean[0] / s - ru[0]);
  fit->ty = static_cast<float>(qMean[1] / s - ru[1]);
  double err = 0;
  for (int i = 0; i < n; ++i) {
    const cv::Vec3d p(X[i], -Y[i], Z[i]);
    const double px = cx + s * (r0.dot(p) + fit->tx);
    const double py = cy - s * (r1.dot(p) + fit->ty);
    err += (px - points[i].x) * (px - points[i].x) + (py - points[i].y) * (py - points[i].y);
  }
  fit->rms = static_cast<float>(std::sqrt(err / n));
  return true;
}

void FillRenderingParameters(const PoseFit& fit, int width, int height, RenderingParameters* out) {
  // An image 640 pixels wide at 4 pixels per unit spans 160 units: left is -80, right 80.
  const float halfW = width / (2.0f * fit.scale);
  const float halfH = height / (2.0f * fit.scale);
  out->left = -halfW;
  out->right = halfW;
  out->bottom = -halfH;
  out->top = halfH;
  out->rotation[0] = fit.rx;
  out->rotation[1] = fit.ry;
  out->rotation[2] = fit.rz;
  out->translation[0] = fit.tx;
  out->translation[1] = fit.ty;
  out->scale = fit.scale;
  out->image_width = width;
  out->image_height = height;
}

void FitShape(const PoseFit& fit, const Landmark* points, int n, const float* planar, int vertexCount, int width,
              int height, float* out) {
  const int N = vertexCount;
  for (int i = 0; i < 3 * N; ++i) out[i] = planar[i];
  const double cx = width / 2.0, cy = height / 2.0;
  const auto& r = fit.r;
  for (int i = 0; i < n && i < N; ++i) {
    const double p[3] = {planar[i], -planar[N + i], planar[2 * N + i]};
    double q[3];
    for (int k = 0; k < 3; ++k) q[k] = r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2];
    // Inverts the projection for x and y; only q[2], the depth, survives from the rotated model.
    q[0] = (points[i].x - cx) / fit.scale - fit.tx;
    q[1] = (cy - points[i].y) / fit.scale - fit.ty;
    double back[3];
    // The rows of r are orthonormal, so its transpose undoes the rotation.
    for (int k = 0; k < 3; ++k) back[k] = r[0][k] * q[0] + r[1][k] * q[1] + r[2][k] * q[2];
    out[i] = static_cast<float>(back[0]);
    out[N + i] = static_cast<float>(-back[1]);
    out[2 * N + i] = static_cast<float>(back[2]);
  }
}

}  // namespace vl
