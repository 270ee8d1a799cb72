// Sizing, cropping, scaling, rotation and colour conversion of frames. The
// pixel work is libyuv's; what is ours are the rules for cropping to an
// aspect, picking a reduced size and making a camera picture upright.
//
// I420 data of a W x H frame: the Y plane (stride W), then the U plane and
// the V plane, each (W+1)/2 x (H+1)/2 (W*H/4 bytes for even sizes): the
// CalcBufferSize of kVideoI420, which sizes every source and destination.
//
// Every function returns 0 (or true) on success and -1 (or false) on
// failure, never throws, and checks the buffers it is given against the
// sizes it will touch.
#ifndef MEDIA_VIDEO_FRAME_FRAME_CONVERSIONS_H_
#define MEDIA_VIDEO_FRAME_FRAME_CONVERSIONS_H_

#include <cstdint>
#include <vector>

#include "frame/video_frame.h"
#include "frame/video_types.h"

namespace webrtc {

// Scales src's I420 picture into dst at dst's width and height; the caller
// sizes and allocates dst. kScaleCropCenter scales the centred part of src
// that has dst's aspect. kScaleLetterbox is not supported: it blanks dst
// and fails. On success dst's length is its I420 size.
int ScaleI420(const VideoFrame& src, VideoFrame& dst, ScaleMethod method,
              ScaleKeepAspectRatioMode mode);

// Turns src by mode degrees clockwise into dst, which gets src's parameters
// (face result included), swapped sizes for 90 and 270, and a rotation of
// (src rotation + mode) mod 360.
int RotateI420(const VideoFrame& src, VideoFrame& dst, VideoRotationMode mode);

// Turns only the luma plane into dst's buffer (stride: the turned width);
// dst's parameters are not touched.
int RotateYPlane(const VideoFrame& src, VideoFrame& dst, VideoRotationMode mode);

// Sets the chroma planes to grey. -1 for a frame held in a platform buffer.
int ConvertToMonochrome(VideoFrame& frame);

// Nothing to do without a platform buffer (true). Frames held in one cannot
// be read on this platform: only an I420-sized allocation is made, and the
// answer is false.
bool ConvertPlatformBufferToI420(VideoFrame& frame);

// Writes the upright I420 picture of src into dst: turned by its rotation
// and face angle (the face angle counts backwards for the back camera),
// front-camera pictures mirrored left to right. dst ends with rotation and
// face angle 0.
int RotateAndCropI420(VideoFrame& src, VideoFrame& dst);

// Copies the centred w x h region of src (offsets rounded down to even) into
// dst as I420, with src's parameters. False when the region does not fit in
// src or dst cannot be allocated.
bool CropI420(const VideoFrame& src, VideoFrame& dst, uint32_t w, uint32_t h);

// Converts a camera buffer of the given layout into I420 of the same size.
// A stride of 0 means the width. For NV12/NV21 the chroma plane is srcUV,
// or the bytes after the luma plane when srcUV is null, with stride
// srcUVStride (when 0: srcStride, rounded up to whole pairs); a chroma
// stride below the bytes of a chroma row ((width + 1) / 2 pairs) is
// refused. Packed 4:2:2 rows hold (width + 1) / 2
// whole pixel pairs. With strides of 0 the source holds CalcBufferSize(type)
// bytes and the destination CalcBufferSize(kVideoI420).
// The last argument is ignored.
int ConvertToI420(VideoType type, const uint8_t* src, uint32_t width, uint32_t height,
                  uint8_t* dstI420, uint32_t srcStride, uint32_t dstStride,
                  const uint8_t* srcUV, uint32_t srcUVStride, bool unused);

// RGBA pixels (bytes R, G, B, A; rows of srcStride bytes) of the rectangle
// at x, y of size w x h into that rectangle of a tightly packed I420 picture
// of width x height, the rest of the picture untouched. The rectangle lies
// inside the picture on even coordinates, so that it covers whole chroma
// samples (w or h may be odd only where it ends at an odd picture edge).
int ConvertABGRRectToI420(const uint8_t* src, uint32_t srcStride, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          uint8_t* dstI420, uint32_t width, uint32_t height);

// Recolours a tightly packed I420 picture through a per-channel table of 256
// RGBA entries (entry v holds the new red of red v, the new green of green
// v, the new blue of blue v): to RGB, through the table, and back. scratch
// holds the RGB picture between.
int ApplyRgbTableToI420(uint8_t* i420, uint32_t width, uint32_t height, const uint8_t* table,
                        std::vector<uint8_t>& scratch);

// Tightly packed I420 to 16-bit RGB565 pixels, stride 2 * width.
int ConvertI420ToRGB565(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height);

}  // namespace webrtc

#endif  // MEDIA_VIDEO_FRAME_FRAME_CONVERSIONS_H_
