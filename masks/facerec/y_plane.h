// The grey image the face tracker works on: the luma plane of a camera
// frame, cut to the region the call shows, reduced to about 320 x 240 and
// turned upright. Only the Y plane is touched; the frames that come out
// carry the source's parameters (face result included) so the tracker knows
// the camera they came from.
#ifndef MASKS_FACEREC_Y_PLANE_H_
#define MASKS_FACEREC_Y_PLANE_H_

#include <cstdint>

#include "frame/video_frame.h"

namespace mask {

// The analysed area the reduction aims at (320 x 240).
constexpr uint32_t kAnalysisArea = 76800;

// The frame whose Y plane is the centred width x height region of src: src
// itself when it already is that region (or dst is src), else dst, which
// receives the region, reduced by the one of 1, 3/4, 1/2, 1/4 and 1/8 that
// brings it nearest to kAnalysisArea (bilinear), with src's parameters, its
// own size, a length of its Y plane and type I420. A region larger than src
// is cut to src; a src without a readable Y plane is returned unchanged.
const webrtc::VideoFrame& ResizeYPlaneIfRequired(const webrtc::VideoFrame& src, webrtc::VideoFrame& dst,
                                                 uint32_t width, uint32_t height);

// The upright form of src. The angle is (rotation + face angle) mod 360,
// the face angle counted backwards for the back camera. For 90, 180 and 270
// dst receives src turned by it (the Y plane only, or all three planes with
// wholeFrame), with src's parameters, rotation 0, type I420 and swapped
// sizes for 90 and 270, and dst is returned. Otherwise a frame held in a
// platform buffer is copied into dst when copy is set; every other frame is
// returned as it is.
const webrtc::VideoFrame& RotateYPlaneIfRequired(const webrtc::VideoFrame& src, webrtc::VideoFrame& dst, bool copy,
                                                 bool wholeFrame);

}  // namespace mask

#endif  // MASKS_FACEREC_Y_PLANE_H_
