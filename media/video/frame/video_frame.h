// The one picture type of the engine: camera capture, the capture buffer, the
// mask renderer, the encoders, the decoders and the call windows all pass
// frames of this type.
//
// Frames move between stages by SwapFrame (no pixel copy); CopyFrame is for
// the sinks that keep their own copy. Buffers are reused: VerifyAndAllocate
// keeps an allocation that is large enough.
//
// Not thread-safe: a frame belongs to the thread that holds it.
#ifndef MEDIA_VIDEO_FRAME_VIDEO_FRAME_H_
#define MEDIA_VIDEO_FRAME_VIDEO_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/video_types.h"
#include "frame/face_detect_result.h"

namespace webrtc {

// Largest pixel allocation a frame accepts. Sizes come from cameras,
// decoders and byte buffers; anything above this is a corrupt size, not a
// picture (an 8192 x 8192 32-bit frame still fits).
constexpr uint32_t kMaxFrameBytes = 256u * 1024u * 1024u;

// Bytes of a width x height picture of the given layout, or 0xFFFFFFFF when
// the layout has no fixed size or the size is above kMaxFrameBytes. Odd
// sizes count whole chroma samples: 4:2:0 chroma planes of
// ceil(W/2) x ceil(H/2), 4:2:2 rows of ceil(W/2) pixel pairs. A buffer of
// this size is what every conversion reads or writes for the layout.
uint32_t CalcBufferSize(VideoType type, uint32_t width, uint32_t height);

class VideoFrame {
 public:
  explicit VideoFrame(VideoType type = kVideoUnknown);
  ~VideoFrame();
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  // Ensures room for n bytes. Keeps the pixels and the length when the
  // capacity already suffices; otherwise the old pixels are dropped (length
  // untouched). -1 for n = 0 or above kMaxFrameBytes (frame unchanged) and
  // when memory runs out (frame left empty).
  int VerifyAndAllocate(uint32_t n);
  // -1 when n is above the capacity.
  int SetLength(uint32_t n);
  // Copies n bytes in (growing the buffer first when needed) and sets the
  // length. A null src only sets the length.
  int SetVideoData(uint32_t n, const uint8_t* src);
  // A hardware buffer standing in place of the pixels; not owned.
  void SetPlatformBuffer(void* buffer) { platformBuffer_ = buffer; }

  // Copies every parameter but the pixels and the platform buffer. Unless
  // skipFaceResult, the face result follows: copied when src has one,
  // invalidated (kept allocated) when src has none. False only when a result
  // record cannot be allocated.
  bool CopyFramePrms(const VideoFrame& src, bool skipFaceResult);
  // Deep copy of pixels, parameters and face result; takes src's platform
  // buffer pointer. -1 when the pixels cannot be copied.
  int CopyFrame(const VideoFrame& src);
  // Exchanges everything, pixels included, without copying.
  void SwapFrame(VideoFrame& other);

  // Fits a w x h picture to the aspect arW:arH by cutting the dimension that
  // is too long. Sizes come out even unless nothing needs cutting.
  static void GetCropParam(uint32_t w, uint32_t h, uint32_t arW, uint32_t arH,
                           uint32_t& outW, uint32_t& outH);
  // Picks the scale among 1, 3/4, 1/2, 1/4 and 1/8 whose area lies closest
  // to maxArea (the larger scale on a tie); the result is rounded up to even.
  static void GetResizedParam(uint32_t w, uint32_t h, uint32_t maxArea,
                              uint32_t& outW, uint32_t& outH);
  // Rounds v up to even, but never above limit (rounded down to even).
  static void RoundNotAbove(uint32_t& v, uint32_t limit);

  // Compact byte form, for passing a frame through a byte buffer: a fixed
  // header with every parameter, then the pixel bytes. The face result and
  // the platform buffer do not travel (both are local to the process).
  static constexpr uint32_t kPackedHeaderSize = 44;
  // Header plus pixel bytes.
  uint32_t PackedSize() const { return kPackedHeaderSize + length_; }
  // Writes the byte form; returns the bytes written, or -1 when out is too
  // small or the frame's pixels live in a platform buffer.
  int Pack(uint8_t* out, size_t outSize) const;
  // Reads a byte form written by Pack. The input must be exactly one frame:
  // bad magic, unknown flags, a truncated or over-long input, or pixel bytes
  // that do not match the size and layout give -1 and leave the frame as it
  // was.
  int Unpack(const uint8_t* in, size_t inSize);

  uint8_t* Buffer() { return buffer_; }
  const uint8_t* Buffer() const { return buffer_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t Length() const { return length_; }
  uint32_t TimeStamp() const { return timestamp_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t CaptureTimeMs() const { return captureTimeMs_; }
  uint32_t RenderTimeMs() const { return renderTimeMs_; }
  uint16_t Rotation() const { return rotation_; }
  uint16_t FaceAngle() const { return faceAngle_; }
  VideoType Type() const { return type_; }
  VideoCaptureDeviceLocation Location() const { return location_; }
  bool Still() const { return still_; }
  bool KindTwoSource() const { return kindTwoSource_; }
  void* PlatformBuffer() const { return platformBuffer_; }

  // 90 kHz RTP timestamp.
  void SetTimeStamp(uint32_t ts) { timestamp_ = ts; }
  void SetWidth(uint32_t w) { width_ = w; }
  void SetHeight(uint32_t h) { height_ = h; }
  void SetCaptureTimeMs(uint32_t ms) { captureTimeMs_ = ms; }
  // Local time at which the frame is due on screen.
  void SetRenderTimeMs(uint32_t ms) { renderTimeMs_ = ms; }
  // Degrees clockwise the picture must turn to be upright.
  void SetRotation(uint16_t degrees) { rotation_ = degrees; }
  void SetFaceAngle(uint16_t degrees) { faceAngle_ = degrees; }
  void SetType(VideoType type) { type_ = type; }
  void SetLocation(VideoCaptureDeviceLocation location) { location_ = location; }
  void SetStill(bool still) { still_ = still; }
  void SetKindTwoSource(bool kindTwo) { kindTwoSource_ = kindTwo; }

  // The attached face analysis, or null.
  const mask::FaceDetectResult* FaceResult() const { return faceResult_.get(); }
  // The attached face analysis, created empty on first use; null only when
  // it cannot be allocated.
  mask::FaceDetectResult* MutableFaceResult();
  // Detaches and frees the face analysis.
  void ResetFaceResult() { faceResult_.reset(); }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* buffer_ = nullptr;  // inside storage_, 128-byte aligned
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  uint32_t timestamp_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t captureTimeMs_ = 0;
  uint32_t renderTimeMs_ = 0;
  uint16_t rotation_ = 0;
  uint16_t faceAngle_ = 0;
  VideoType type_;
  VideoCaptureDeviceLocation location_ = kVideoCaptureLocationUnknown;
  bool still_ = false;
  bool kindTwoSource_ = false;
  std::unique_ptr<mask::FaceDetectResult> faceResult_;
  void* platformBuffer_ = nullptr;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_FRAME_VIDEO_FRAME_H_
