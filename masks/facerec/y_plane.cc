/*
 * Prepares a camera frame's luma plane for face analysis in two independent steps, each of which
 * hands back either its source or the caller's destination frame. One cuts out the centred region
 * and shrinks it, the other turns the picture upright. Both set up the destination through one
 * helper before writing any pixels. When a step isn't needed or fails, the source comes back, so
 * callers must use the returned reference and not assume the destination was filled.
 */
#include "facerec/y_plane.h"

#include <cmath>

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include "frame/frame_conversions.h"

namespace mask {

namespace {

struct Scale {
  uint32_t num;
  uint32_t den;
};
// Tried in this order; the first of equally near ones wins.
constexpr Scale kScales[] = {{1, 1}, {3, 4}, {1, 2}, {1, 4}, {1, 8}};

// The product is taken in 64 bits so that large sizes cannot wrap to a small luma count and pass
// the length check.
bool HasYPlane(const webrtc::VideoFrame& f) {
  const uint64_t luma = uint64_t{f.Width()} * f.Height();
  return f.Buffer() && luma > 0 && f.Length() >= luma;
}

// dst takes src's parameters and becomes a w x h luma picture.
bool PrepareLuma(const webrtc::VideoFrame& src, webrtc::VideoFrame& dst, uint32_t w, uint32_t h) {
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  if (size == 0xFFFFFFFFu || dst.VerifyAndAllocate(size) != 0) return false;
  // Type, sizes and length are set after this copy so that they stand over src's values.
  if (!dst.CopyFramePrms(src, false)) return false;
  dst.SetWidth(w);
  dst.SetHeight(h);
  dst.SetType(webrtc::kVideoI420);
  dst.SetLength(w * h);
  return true;
}

}  // namespace

const webrtc::VideoFrame& ResizeYPlaneIfRequired(const webrtc::VideoFrame& src, webrtc::VideoFrame& dst,
                                                 uint32_t width, uint32_t height) {
  if (!HasYPlane(src) || &src == &dst) return src;
  const uint32_t srcW = src.Width(), srcH = src.Height();
  const uint32_t W = width < srcW ? width : srcW;
  const uint32_t H = height < srcH ? height : srcH;
  if (W == 0 || H == 0) return src;
  // Whole rows: a region that is an odd number of rows shorter than the
  // frame starts one row higher, never in the middle of a row.
  const uint8_t* region = src.Buffer() + size_t{(srcH - H) / 2} * srcW + (srcW - W) / 2;

  const uint64_t area = uint64_t{W} * H;
  if (area > kAnalysisArea) {
    // The target is a side ratio, hence the square root. For 1280 x 720 it is sqrt(76800 /
    // 921600), about 0.289; 1/4 is nearest, which gives 320 x 180.
    const double target = std::sqrt(static_cast<double>(kAnalysisArea) / static_cast<double>(area));
    double best = 1.0;
    Scale pick = kScales[0];
    for (const Scale& s : kScales) {
      const double d = static_cast<double>(s.num) / s.den - target;
      if (d * d < best) {
        best = d * d;
        pick = s;
      }
    }
    if (pick.num != pick.den) {
      const uint32_t dw = W * pick.num / pick.den > 0 ? W * pick.num / pick.den : 1;
      const uint32_t dh = H * pick.num / pick.den > 0 ? H * pick.num / pick.den : 1;
      if (!PrepareLuma(src, dst, dw, dh)) return src;
      libyuv::ScalePlane(region, static_cast<int>(srcW), static_cast<int>(W), static_cast<int>(H), dst.Buffer(),
                         static_cast<int>(dw), static_cast<int>(dw), static_cast<int>(dh), libyuv::kFilterBilinear);
      return dst;
    }
  }
  // Also reached when 1/1 was the nearest scale, so a region slightly above the area is only cut,
  // not resampled.
  if (srcW == W && srcH == H) return src;
  if (!PrepareLuma(src, dst, W, H)) return src;
  libyuv::CopyPlane(region, static_cast<int>(srcW), dst.Buffer(), static_cast<int>(W), static_cast<int>(W),
                    static_cast<int>(H));
  return dst;
}

const webrtc::VideoFrame& RotateYPlaneIfRequired(const webrtc::VideoFrame& src, webrtc::VideoFrame& dst, bool copy,
                                                 bool wholeFrame) {
  if (&src == &dst) return src;
  // 16-bit like the frame's own angles, so an angle above 360 wraps the
  // same way the renderer's does.
  const uint16_t face = src.Location() == webrtc::kVideoCaptureLocationBack
                            ? static_cast<uint16_t>(360 - src.FaceAngle())
                            : src.FaceAngle();
  // With rotation 90 and face angle 90, a front camera gives 180, while a back camera gives 90 +
  // 270 = 360, which is 0 and needs no turn.
  const uint32_t angle = (uint32_t{src.Rotation()} + face) % 360;
  if (angle == 90 || angle == 180 || angle == 270) {
    const auto mode = static_cast<webrtc::VideoRotationMode>(angle);
    const bool swap = angle != 180;
    const uint32_t w = swap ? src.Height() : src.Width();
    const uint32_t h = swap ? src.Width() : src.Height();
    if (!HasYPlane(src) || !PrepareLuma(src, dst, w, h)) return src;
    const int rc = wholeFrame ? webrtc::RotateI420(src, dst, mode) : webrtc::RotateYPlane(src, dst, mode);
    if (rc != 0) return src;
    dst.SetWidth(w);
    dst.SetHeight(h);
    dst.SetType(webrtc::kVideoI420);
    dst.SetRotation(0);
    // Only the luma turn shortens the length to one plane; a whole-frame turn must keep its chroma
    // counted.
    if (!wholeFrame) dst.SetLength(w * h);
    return dst;
  }
  if (src.PlatformBuffer() && copy) {
    if (dst.CopyFrame(src) != 0) return src;
    return dst;
  }
  return src;
}

}  // namespace mask
