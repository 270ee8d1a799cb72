/*
 * Works out sizes, plane pointers, crop offsets and angles for I420 pictures and leaves the pixel
 * work to libyuv. Buffer sizes are checked first, because the plane helper computes its pointers
 * from width and height without any check of its own. Where a function also allocates the
 * destination, it does so before taking pointers into it, and a turned picture gets its swapped
 * size before its strides are derived. No state is kept between calls; the caller owns every
 * buffer, including the scratch space of the colour table.
 */
#include "frame/frame_conversions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

namespace webrtc {
namespace {

// Compared with CalcBufferSize's answer before that answer is used as a length; taken as a size it
// would be 4294967295 bytes.
constexpr uint32_t kNoSize = 0xFFFFFFFFu;

// Clears the lowest bit, 7 becoming 6. Crop offsets need this because one chroma sample covers two
// columns and two rows: an odd luma start would fall in the middle of a sample.
uint32_t EvenDown(uint32_t v) { return v & ~1u; }
// Rounds up, 5 giving 3, and cannot overflow, whereas (v + 1) / 2 would wrap to 0 for the largest
// value.
uint32_t Half(uint32_t v) { return v / 2 + (v & 1u); }

// Plane pointers of a tightly packed I420 picture.
template <typename Byte>
struct I420Planes {
  // For 5 x 3 pixels Y takes 15 bytes, U starts at 15 with 3 x 2 samples, V starts at 21 and the
  // picture ends at 27. The products are formed in size_t so that they do not wrap at 32 bits
  // where size_t is wider.
  I420Planes(Byte* base, uint32_t width, uint32_t height)
      : y(base),
        u(base + size_t{width} * height),
        v(u + size_t{Half(width)} * Half(height)),
        strideY(static_cast<int>(width)),
        strideC(static_cast<int>(Half(width))) {}
  // The order of these members matters: they are initialised as declared, and v is computed from
  // u.
  Byte* y;
  Byte* u;
  Byte* v;
  int strideY;
  int strideC;
};

// A frame whose I420 picture can be read: pixels present, a real size and
// at least one picture's worth of bytes.
bool ReadableI420(const VideoFrame& frame) {
  if (!frame.Buffer() || frame.PlatformBuffer()) return false;
  if (frame.Width() == 0 || frame.Height() == 0) return false;
  const uint32_t size = CalcBufferSize(kVideoI420, frame.Width(), frame.Height());
  // Length is the test for a source, since only the filled part of its buffer counts.
  return size != kNoSize && frame.Length() >= size;
}

// A frame whose buffer can take an I420 picture of its own size.
bool WritableI420(const VideoFrame& frame) {
  if (!frame.Buffer() || frame.Width() == 0 || frame.Height() == 0) return false;
  const uint32_t size = CalcBufferSize(kVideoI420, frame.Width(), frame.Height());
  // Capacity is the test for a destination: its length may still describe an earlier picture and
  // is set only after the new one is written.
  return size != kNoSize && frame.Capacity() >= size;
}

// Accepts exact quarter turns only. On false the mode is left unset, so callers must return before
// using it.
bool ToLibyuvRotation(int degrees, libyuv::RotationMode* mode) {
  switch (degrees) {
    case 0:
      *mode = libyuv::kRotate0;
      return true;
    case 90:
      *mode = libyuv::kRotate90;
      return true;
    case 180:
      *mode = libyuv::kRotate180;
      return true;
    case 270:
      *mode = libyuv::kRotate270;
      return true;
    default:
      return false;
  }
}

bool ToLibyuvFilter(ScaleMethod method, libyuv::FilterMode* filter) {
  switch (method) {
    case kScaleNearest:
      *filter = libyuv::kFilterNone;
      return true;
    case kScaleBilinear:
      *filter = libyuv::kFilterBilinear;
      return true;
    case kScaleBox:
      *filter = libyuv::kFilterBox;
      return true;
  }
  // Reached only by a value outside the listed methods, such as one cast from an integer.
  return false;
}

}  // namespace

int ScaleI420(const VideoFrame& src, VideoFrame& dst, ScaleMethod method,
              ScaleKeepAspectRatioMode mode) {
  libyuv::FilterMode filter;
  if (!ToLibyuvFilter(method, &filter)) return -1;
  if (mode != kScaleStretch && mode != kScaleCropCenter && mode != kScaleLetterbox) return -1;
  if (&src == &dst || !WritableI420(dst)) return -1;
  const uint32_t dstSize = CalcBufferSize(kVideoI420, dst.Width(), dst.Height());
  // Handled before the source is looked at, so dst is blanked even when src cannot be read.
  if (mode == kScaleLetterbox) {
    std::memset(dst.Buffer(), 0, dstSize);
    return -1;
  }
  if (!ReadableI420(src)) return -1;

  const uint32_t W = src.Width();
  const uint32_t H = src.Height();
  const uint32_t w = dst.Width();
  const uint32_t h = dst.Height();
  I420Planes<const uint8_t> in(src.Buffer(), W, H);
  I420Planes<uint8_t> out(dst.Buffer(), w, h);
  uint32_t cropW = W;
  uint32_t cropH = H;
  if (mode == kScaleCropCenter) {
    uint32_t xOffset = 0;
    uint32_t yOffset = 0;
    uint32_t cxOffset = 0;
    uint32_t cyOffset = 0;
    // The source height that has dst's aspect at full source width, in 64 bits because W * h may
    // not fit in 32. From 640 x 480 to 320 x 180 it is 360: less than 480, so rows are cut, with
    // yOffset 60 and cyOffset 30.
    const uint32_t t = static_cast<uint32_t>(uint64_t{W} * h / w);
    if (H < t) {
      // Source relatively wider: keep the full height, cut the sides.
      const uint32_t u = static_cast<uint32_t>(uint64_t{w} * H / h);
      // Keeps W - u below from wrapping. From 1280 x 720 to 480 x 480, t is 1280 and u is 720, so
      // 560 columns go: xOffset 280, cxOffset 140.
      if (W < u) return -1;
      cropW = u;
      xOffset = EvenDown((W - u) / 2);
      // A quarter of the cut is always half of the even luma offset, so both planes start at the
      // same place: a cut of 563 gives 280 and 140.
      cxOffset = (W - u) / 4;
    } else {
      cropH = t;
      yOffset = EvenDown((H - t) / 2);
      cyOffset = (H - t) / 4;
    }
    // Makes the cropped sizes even, including the side that was not cut: a height of 361 at offset
    // 58 becomes 360. A side of one pixel becomes 0, which the next test refuses.
    cropH = EvenDown(cropH + yOffset) - yOffset;
    cropW = EvenDown(cropW + xOffset) - xOffset;
    if (cropW == 0 || cropH == 0) return -1;
    // Only the start pointers move. The strides stay those of the whole source, so each row step
    // still skips the columns that were cut.
    in.y += size_t{yOffset} * in.strideY + xOffset;
    in.u += size_t{cyOffset} * in.strideC + cxOffset;
    in.v += size_t{cyOffset} * in.strideC + cxOffset;
  }
  const int rc = libyuv::I420Scale(in.y, in.strideY, in.u, in.strideC, in.v, in.strideC,
                                   static_cast<int>(cropW), static_cast<int>(cropH), out.y,
                                   out.strideY, out.u, out.strideC, out.v, out.strideC,
                                   static_cast<int>(w), static_cast<int>(h), filter);
  if (rc != 0) return -1;
  dst.SetLength(dstSize);
  return 0;
}

int RotateI420(const VideoFrame& src, VideoFrame& dst, VideoRotationMode mode) {
  libyuv::RotationMode rotation;
  if (!ToLibyuvRotation(mode, &rotation)) return -1;
  if (&src == &dst || !ReadableI420(src)) return -1;
  // Allocated by src's length, which the check above has shown to hold at least one whole picture.
  if (dst.VerifyAndAllocate(src.Length()) != 0) return -1;
  // Must come before the size and rotation are set, so that those values are the ones that remain.
  // For 0 and 180 degrees no size is set here and dst relies on the copied parameters.
  dst.CopyFramePrms(src, false);
  dst.SetLength(src.Length());
  if (mode == kRotate90 || mode == kRotate270) {
    dst.SetWidth(src.Height());
    dst.SetHeight(src.Width());
  }
  // A source already at 270 turned by 180 gives 450, stored as 90.
  dst.SetRotation(static_cast<uint16_t>((src.Rotation() + mode) % 360));
  I420Planes<const uint8_t> in(src.Buffer(), src.Width(), src.Height());
  // Built after the sizes are swapped, because the strides come from dst's width: 640 x 480 turned
  // by 90 is written with a luma stride of 480.
  I420Planes<uint8_t> out(dst.Buffer(), dst.Width(), dst.Height());
  return libyuv::I420Rotate(in.y, in.strideY, in.u, in.strideC, in.v, in.strideC, out.y,
                            out.strideY, out.u, out.strideC, out.v, out.strideC,
                            static_cast<int>(src.Width()), static_cast<int>(src.Height()),
                            rotation);
}

int RotateYPlane(const VideoFrame& src, VideoFrame& dst, VideoRotationMode mode) {
  libyuv::RotationMode rotation;
  if (!ToLibyuvRotation(mode, &rotation)) return -1;
  if (&src == &dst || !src.Buffer() || src.PlatformBuffer() || !dst.Buffer()) return -1;
  const uint32_t W = src.Width();
  const uint32_t H = src.Height();
  const uint64_t lumaSize = uint64_t{W} * H;
  // Only W * H bytes are needed on either side, as no chroma is read or written. The 64-bit
  // product keeps a huge size from wrapping to a small one that would pass.
  if (lumaSize == 0 || lumaSize > src.Length() || lumaSize > dst.Capacity()) return -1;
  const uint32_t dstStride = (mode == kRotate90 || mode == kRotate270) ? H : W;
  return libyuv::RotatePlane(src.Buffer(), static_cast<int>(W), dst.Buffer(),
                             static_cast<int>(dstStride), static_cast<int>(W),
                             static_cast<int>(H), rotation);
}

int ConvertToMonochrome(VideoFrame& frame) {
  if (frame.PlatformBuffer()) return -1;
  // A frame without pixels counts as done, not as a failure.
  if (!frame.Buffer()) return 0;
  const uint32_t size = CalcBufferSize(kVideoI420, frame.Width(), frame.Height());
  if (size == kNoSize || size > frame.Capacity()) return -1;
  const size_t luma = size_t{frame.Width()} * frame.Height();
  // 128 is the neutral chroma value. U and V lie next to each other after the luma, so one fill
  // covers both: for 4 x 4 pixels, the 8 bytes from 16 on.
  std::memset(frame.Buffer() + luma, 128, size - luma);
  return 0;
}

bool ConvertPlatformBufferToI420(VideoFrame& frame) {
  if (!frame.PlatformBuffer()) return true;
  const uint32_t size = CalcBufferSize(kVideoI420, frame.Width(), frame.Height());
  if (size != kNoSize) frame.VerifyAndAllocate(size);
  return false;
}

int RotateAndCropI420(VideoFrame& src, VideoFrame& dst) {
  if (&src == &dst) return -1;
  // Comes before the checks, so dst carries src's parameters, angles included, even when the call
  // then fails.
  dst.CopyFramePrms(src, false);
  if (src.PlatformBuffer()) return -1;

  const VideoCaptureDeviceLocation location = src.Location();
  // 16-bit like the stored angles: a face angle above 360 wraps the same
  // way on every device.
  const uint16_t face = location == kVideoCaptureLocationBack
                            ? static_cast<uint16_t>(360 - src.FaceAngle())
                            : src.FaceAngle();
  // A back camera with face angle 90 and rotation 90 gives 270 + 90 = 360, hence 0: the picture is
  // copied unturned.
  uint16_t angle = static_cast<uint16_t>(static_cast<uint16_t>(face + src.Rotation()) % 360);
  // Quarter turns need no extra half turn: the flip is applied to the source before turning, and
  // its vertical direction ends up horizontal, so the flip alone mirrors the result. At angle 0
  // the flip would leave the picture upside down, and the added 180 corrects that.
  const bool front = location == kVideoCaptureLocationFront;
  // The extra half turn plus the vertical flip below mirror the picture
  // left to right, as people expect to see themselves.
  if (front && angle % 180 == 0) angle = static_cast<uint16_t>((angle + 180) % 360);

  if (!ReadableI420(src)) return -1;
  if (dst.VerifyAndAllocate(src.Length()) != 0) return -1;
  libyuv::RotationMode rotation;
  // An angle that is not a multiple of 90 fails here, before any pixel is written.
  if (!ToLibyuvRotation(angle, &rotation)) return -1;
  if (angle == 90 || angle == 270) {
    dst.SetWidth(src.Height());
    dst.SetHeight(src.Width());
  }
  const int W = static_cast<int>(src.Width());
  const int H = static_cast<int>(src.Height());
  I420Planes<const uint8_t> in(src.Buffer(), src.Width(), src.Height());
  I420Planes<uint8_t> out(dst.Buffer(), dst.Width(), dst.Height());
  // A negative height is libyuv's way of asking for the source to be read bottom row first, which
  // is the vertical flip.
  const int rc = libyuv::I420Rotate(in.y, in.strideY, in.u, in.strideC, in.v, in.strideC,
                                    out.y, out.strideY, out.u, out.strideC, out.v,
                                    out.strideC, W, front ? -H : H, rotation);
  if (rc != 0) return -1;
  // The turn is now in the pixels, so the angles copied from src are cleared; otherwise a later
  // reader would turn the picture again.
  dst.SetRotation(0);
  dst.SetFaceAngle(0);
  // The I420 size is the same with width and height exchanged, so src's size also fits the turned
  // picture.
  dst.SetLength(CalcBufferSize(kVideoI420, src.Width(), src.Height()));
  return 0;
}

bool CropI420(const VideoFrame& src, VideoFrame& dst, uint32_t w, uint32_t h) {
  if (&src == &dst || w == 0 || h == 0) return false;
  // Also keeps the subtractions for the offsets below from wrapping.
  if (w > src.Width() || h > src.Height()) return false;
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  if (size == kNoSize || dst.VerifyAndAllocate(size) != 0) return false;
  if (!src.PlatformBuffer()) {
    if (!ReadableI420(src)) return false;
    // Cropping 646 columns to 500 leaves 146, half of which is 73, so the region starts at column
    // 72.
    const uint32_t x = EvenDown((src.Width() - w) / 2);
    const uint32_t y = EvenDown((src.Height() - h) / 2);
    I420Planes<uint8_t> out(dst.Buffer(), w, h);
    // libyuv applies the offsets itself, so it gets the whole source with its full size, followed
    // by the size of the region.
    const int rc = libyuv::ConvertToI420(
        src.Buffer(), src.Length(), out.y, out.strideY, out.u, out.strideC, out.v, out.strideC,
        static_cast<int>(x), static_cast<int>(y), static_cast<int>(src.Width()),
        static_cast<int>(src.Height()), static_cast<int>(w), static_cast<int>(h),
        libyuv::kRotate0, libyuv::FOURCC_I420);
    if (rc != 0) return false;
  }
  // Follows the pixel copy, so a failed copy leaves dst's parameters alone. The region's own size
  // must be set after it to remain in force.
  dst.CopyFramePrms(src, false);
  dst.SetWidth(w);
  dst.SetHeight(h);
  dst.SetType(kVideoI420);
  dst.SetLength(size);
  return true;
}

int ConvertToI420(VideoType type, const uint8_t* src, uint32_t width, uint32_t height,
                  uint8_t* dstI420, uint32_t srcStride, uint32_t dstStride,
                  const uint8_t* srcUV, uint32_t srcUVStride, bool /*unused*/) {
  if (!src || !dstI420 || width == 0 || height == 0) return -1;
  if (CalcBufferSize(kVideoI420, width, height) == kNoSize) return -1;
  if (srcStride == 0) srcStride = width;
  if (dstStride == 0) dstStride = width;
  // Runs after zero strides have become the width, so only a stride given too small is refused.
  if (srcStride < width || dstStride < width) return -1;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int dStrideY = static_cast<int>(dstStride);
  const int dStrideC = static_cast<int>(Half(dstStride));
  uint8_t* dY = dstI420;
  // The planes are spaced by stride, not width: for 5 x 3 pixels with a stride of 8, U starts at
  // 24, V at 32 and the buffer must hold 40 bytes.
  uint8_t* dU = dY + size_t{dstStride} * height;
  uint8_t* dV = dU + size_t{Half(dstStride)} * Half(height);

  switch (type) {
    case kVideoI420:
    case kVideoIYUV:
    case kVideoYV12: {
      const int sStrideC = static_cast<int>(Half(srcStride));
      const uint8_t* sU = src + size_t{srcStride} * height;
      const uint8_t* sV = sU + size_t{Half(srcStride)} * Half(height);
      // YV12 stores V before U, so exchanging the source pointers is all that sets it apart from
      // I420.
      if (type == kVideoYV12) std::swap(sU, sV);
      return libyuv::I420Copy(src, static_cast<int>(srcStride), sU, sStrideC, sV, sStrideC, dY,
                              dStrideY, dU, dStrideC, dV, dStrideC, w, h);
    }
    case kVideoYUY2:
    case kVideoUYVY: {
      // A packed 4:2:2 row holds whole pixel pairs: an odd width ends in a
      // pair whose second pixel is not shown.
      const int packedStride = static_cast<int>(4 * Half(width));
      // A width of 5 makes 3 pairs, so rows are 12 bytes apart.
      return type == kVideoYUY2 ? libyuv::YUY2ToI420(src, packedStride, dY, dStrideY, dU, dStrideC,
                                                     dV, dStrideC, w, h)
                                : libyuv::UYVYToI420(src, packedStride, dY, dStrideY, dU, dStrideC,
                                                     dV, dStrideC, w, h);
    }
    case kVideoNV12:
    case kVideoNV21: {
      const uint8_t* uv = srcUV ? srcUV : src + size_t{srcStride} * height;
      // Each chroma row holds (width + 1) / 2 whole pairs: by default the
      // luma stride, or one byte more for a tightly packed odd width (the
      // layout CalcBufferSize counts). A given stride that would make the
      // rows overlap is not a layout.
      const uint32_t uvStride =
          srcUVStride ? srcUVStride : std::max(srcStride, 2 * Half(width));
      // A width of 5 needs 6 chroma bytes per row: the default for a tightly packed picture is 6,
      // while a given stride of 5 is refused.
      if (uvStride < 2 * Half(width)) return -1;
      // NV21 carries V first in each pair: the same split with the
      // destination planes exchanged.
      if (type == kVideoNV21) std::swap(dU, dV);
      return libyuv::NV12ToI420(src, static_cast<int>(srcStride), uv, static_cast<int>(uvStride),
                                dY, dStrideY,
                                dU, dStrideC, dV, dStrideC, w, h);
    }
    // libyuv names these formats by the 32-bit word, so in memory its ABGR is R, G, B, A and its
    // ARGB is B, G, R, A.
    case kVideoABGR:
      return libyuv::ABGRToI420(src, 4 * w, dY, dStrideY, dU, dStrideC, dV, dStrideC, w, h);
    case kVideoARGB32:
      return libyuv::ARGBToI420(src, 4 * w, dY, dStrideY, dU, dStrideC, dV, dStrideC, w, h);
    default:
      return -1;
  }
}

int ConvertABGRRectToI420(const uint8_t* src, uint32_t srcStride, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          uint8_t* dstI420, uint32_t width, uint32_t height) {
  // x and y are compared with the picture before being subtracted from its size, so the
  // differences cannot wrap. In a picture 5 wide, one column at x = 4 is accepted, but one at x =
  // 2 is refused because its chroma sample also belongs to column 3.
  if (!src || !dstI420 || !w || !h || (x & 1u) || (y & 1u) || x > width || y > height || w > width - x ||
      h > height - y || ((w & 1u) && x + w != width) || ((h & 1u) && y + h != height) || srcStride < 4 * w)
    return -1;
  I420Planes<uint8_t> out(dstI420, width, height);
  // src points at the rectangle's own first pixel, so x and y move only the destination. In a
  // picture 8 wide, x = 4 and y = 2 give luma offset 20 and chroma offset 6.
  return libyuv::ABGRToI420(src, static_cast<int>(srcStride), out.y + size_t{y} * width + x, out.strideY,
                            out.u + size_t{y / 2} * out.strideC + x / 2, out.strideC,
                            out.v + size_t{y / 2} * out.strideC + x / 2, out.strideC, static_cast<int>(w),
                            static_cast<int>(h));
}

int ApplyRgbTableToI420(uint8_t* i420, uint32_t width, uint32_t height, const uint8_t* table,
                        std::vector<uint8_t>& scratch) {
  if (!i420 || !table || !width || !height || CalcBufferSize(kVideoI420, width, height) == kNoSize) return -1;
  I420Planes<uint8_t> planes(i420, width, height);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Four bytes per pixel. The caller's vector keeps its capacity, so repeated calls at one size
  // need no new allocation.
  scratch.resize(size_t{width} * height * 4);
  // Bytes R, G, B, A in memory, the table's own order: the table applies byte by byte (alpha is dropped after).
  if (libyuv::I420ToABGR(planes.y, planes.strideY, planes.u, planes.strideC, planes.v, planes.strideC,
                         scratch.data(), 4 * w, w, h) ||
      libyuv::ARGBColorTable(scratch.data(), 4 * w, table, 0, 0, w, h))
    return -1;
  // Written back over the same planes, which works because the whole picture is already in
  // scratch. A failure in the two steps before leaves the picture unchanged.
  return libyuv::ABGRToI420(scratch.data(), 4 * w, planes.y, planes.strideY, planes.u, planes.strideC, planes.v,
                            planes.strideC, w, h);
}

int ConvertI420ToRGB565(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  if (!src || !dst || width == 0 || height == 0) return -1;
  // Only the dimensions can be checked here, as the raw pointers carry no length: the caller must
  // supply a whole I420 picture and room for 2 * width * height bytes.
  if (CalcBufferSize(kVideoRGB565, width, height) == kNoSize) return -1;
  I420Planes<const uint8_t> in(src, width, height);
  return libyuv::I420ToRGB565(in.y, in.strideY, in.u, in.strideC, in.v, in.strideC, dst,
                              static_cast<int>(2 * width), static_cast<int>(width),
                              static_cast<int>(height));
}

}  // namespace webrtc
