// Small enumerations shared by the frame, the conversions and the capture
// path. The numbers are those the camera layer and the encoders exchange.
#ifndef MEDIA_VIDEO_FRAME_VIDEO_TYPES_H_
#define MEDIA_VIDEO_FRAME_VIDEO_TYPES_H_

namespace webrtc {

// Pixel layout of a frame's data.
enum VideoType {
  kVideoUnknown = 0,
  kVideoI420 = 1,  // planar 4:2:0, Y then U then V
  kVideoIYUV = 2,  // same layout as I420
  kVideoRGB24 = 3,
  kVideoARGB = 4,  // 32-bit, alpha in the top byte of a little-endian word
  kVideoARGB4444 = 5,
  kVideoRGB565 = 6,
  kVideoARGB1555 = 7,
  kVideoYUY2 = 8,  // packed 4:2:2: Y0 U Y1 V
  kVideoYV12 = 9,  // planar 4:2:0, Y then V then U
  kVideoUYVY = 10,  // packed 4:2:2: U Y0 V Y1
  kVideoMJPEG = 11,
  kVideoNV21 = 12,  // Y plane, then interleaved V,U pairs
  kVideoNV12 = 13,  // Y plane, then interleaved U,V pairs
  kVideoBGRA = 14,
  kVideoABGR = 15,  // 32-bit, bytes in memory R, G, B, A
  kVideoARGB32 = 16,  // 32-bit, bytes in memory B, G, R, A
};

enum VideoCaptureDeviceLocation {
  kVideoCaptureLocationUnknown = 0,
  kVideoCaptureLocationOther = 1,
  kVideoCaptureLocationFront = 2,  // not at the back; pictures are mirrored
  kVideoCaptureLocationBack = 3,   // face angle counts the other way
};

// Degrees clockwise.
enum VideoRotationMode {
  kRotateNone = 0,
  kRotate90 = 90,
  kRotate180 = 180,
  kRotate270 = 270,
};

enum ScaleMethod {
  kScaleNearest = 0,
  kScaleBilinear = 1,
  kScaleBox = 2,
};

enum ScaleKeepAspectRatioMode {
  kScaleStretch = 0,     // the whole source into the whole destination
  kScaleCropCenter = 1,  // the centred part of the source with the destination's aspect
  kScaleLetterbox = 2,   // not supported: blanks the destination and fails
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_FRAME_VIDEO_TYPES_H_
