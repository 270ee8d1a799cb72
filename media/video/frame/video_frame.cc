#include "frame/video_frame.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/bytereader.h"

namespace webrtc {
namespace {

constexpr uintptr_t kAlignment = 128;

// Byte form: "CVF" and a version byte, then little-endian fields.
constexpr uint8_t kPackedMagic[4] = {'C', 'V', 'F', 1};
constexpr uint8_t kFlagStill = 0x01;
constexpr uint8_t kFlagKindTwoSource = 0x02;

// Rounds down to even; callers pass values that fit in 32 bits, or v + 1
// of one, which must not wrap to 0.
uint32_t EvenDown(uint64_t v) {
  v &= ~uint64_t{1};
  return v > 0xFFFFFFFFu ? 0xFFFFFFFEu : static_cast<uint32_t>(v);
}

}  // namespace

namespace {

constexpr uint32_t kNoFixedSize = 0xFFFFFFFFu;

uint64_t HalfUp(uint64_t v) { return (v + 1) / 2; }

bool IsPlanar420(uint32_t type) {
  return type == kVideoI420 || type == kVideoIYUV || type == kVideoYV12 || type == kVideoNV21 ||
         type == kVideoNV12;
}

// Bytes of one width x height picture of the layout, in 64 bits; false for
// layouts without a fixed size. Chroma comes in whole samples: an odd side
// of a 4:2:0 picture still has its last half-covered chroma row and column,
// and an odd-width 4:2:2 row ends in a whole pixel pair, which is what
// every conversion reads and writes.
bool PictureBytes(uint32_t type, uint32_t width, uint32_t height, uint64_t* bytes) {
  const uint64_t w = width;
  const uint64_t h = height;
  if (IsPlanar420(type)) {
    *bytes = w * h + 2 * HalfUp(w) * HalfUp(h);
    return true;
  }
  switch (type) {
    case kVideoRGB24:
      *bytes = w * h * 3;
      return true;
    case kVideoARGB:
      *bytes = w * h * 4;
      return true;
    case kVideoARGB4444:
    case kVideoRGB565:
    case kVideoARGB1555:
      *bytes = w * h * 2;
      return true;
    case kVideoYUY2:
    case kVideoUYVY:
      *bytes = HalfUp(w) * 4 * h;
      return true;
    default:
      return false;
  }
}

// 32-bit pixels with no size of their own in CalcBufferSize; a frame of
// them still holds exactly width x height pixels.
bool IsUnsizedRgb32(uint32_t type) {
  return type == kVideoBGRA || type == kVideoABGR || type == kVideoARGB32;
}

// Whether `length` pixel bytes hold exactly one width x height picture of
// the layout (layouts without any picture size, such as MJPEG, take any
// length). Odd-sized 4:2:0 pictures also come with the chroma planes
// rounded down, as frames were once packed; the conversions refuse those as
// too short rather than read past them.
bool LengthMatchesPicture(uint32_t type, uint32_t width, uint32_t height, uint32_t length) {
  if (IsUnsizedRgb32(type)) return length == uint64_t{width} * height * 4;
  uint64_t bytes = 0;
  if (!PictureBytes(type, width, height, &bytes)) return true;
  if (length == bytes) return true;
  return IsPlanar420(type) && length == uint64_t{width} * height * 12 / 8;
}

}  // namespace

uint32_t CalcBufferSize(VideoType type, uint32_t width, uint32_t height) {
  // 64-bit so that a large reported size cannot wrap into a small buffer.
  uint64_t bytes = 0;
  if (!PictureBytes(type, width, height, &bytes) || bytes > kMaxFrameBytes) return kNoFixedSize;
  return static_cast<uint32_t>(bytes);
}

VideoFrame::VideoFrame(VideoType type) : type_(type) {}

VideoFrame::~VideoFrame() = default;

int VideoFrame::VerifyAndAllocate(uint32_t n) {
  if (n == 0 || n > kMaxFrameBytes) return -1;
  if (capacity_ >= n) return 0;
  storage_.reset();
  buffer_ = nullptr;
  capacity_ = 0;
  std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size_t{n} + kAlignment - 1]);
  if (!fresh) return -1;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(fresh.get());
  buffer_ = fresh.get() + ((kAlignment - raw % kAlignment) % kAlignment);
  storage_ = std::move(fresh);
  capacity_ = n;
  return 0;
}

int VideoFrame::SetLength(uint32_t n) {
  if (n > capacity_) return -1;
  length_ = n;
  return 0;
}

int VideoFrame::SetVideoData(uint32_t n, const uint8_t* src) {
  if (n > capacity_) {
    const int rc = VerifyAndAllocate(n);
    if (rc != 0) return rc;
  }
  if (buffer_ && src && n > 0) std::memmove(buffer_, src, n);
  length_ = n;
  return 0;
}

bool VideoFrame::CopyFramePrms(const VideoFrame& src, bool skipFaceResult) {
  timestamp_ = src.timestamp_;
  width_ = src.width_;
  height_ = src.height_;
  captureTimeMs_ = src.captureTimeMs_;
  renderTimeMs_ = src.renderTimeMs_;
  rotation_ = src.rotation_;
  faceAngle_ = src.faceAngle_;
  type_ = src.type_;
  location_ = src.location_;
  still_ = src.still_;
  kindTwoSource_ = src.kindTwoSource_;
  if (skipFaceResult || this == &src) return true;
  if (src.faceResult_) {
    mask::FaceDetectResult* mine = MutableFaceResult();
    if (!mine) return false;
    *mine = *src.faceResult_;
  } else if (faceResult_) {
    faceResult_->Invalidate();
  }
  return true;
}

int VideoFrame::CopyFrame(const VideoFrame& src) {
  if (this == &src) return 0;
  if (SetVideoData(src.length_, src.buffer_) != 0) return -1;
  CopyFramePrms(src, false);
  platformBuffer_ = src.platformBuffer_;
  return 0;
}

void VideoFrame::SwapFrame(VideoFrame& other) {
  if (this == &other) return;
  std::swap(storage_, other.storage_);
  std::swap(buffer_, other.buffer_);
  std::swap(capacity_, other.capacity_);
  std::swap(length_, other.length_);
  std::swap(timestamp_, other.timestamp_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(captureTimeMs_, other.captureTimeMs_);
  std::swap(renderTimeMs_, other.renderTimeMs_);
  std::swap(rotation_, other.rotation_);
  std::swap(faceAngle_, other.faceAngle_);
  std::swap(type_, other.type_);
  std::swap(location_, other.location_);
  std::swap(still_, other.still_);
  std::swap(kindTwoSource_, other.kindTwoSource_);
  std::swap(faceResult_, other.faceResult_);
  std::swap(platformBuffer_, other.platformBuffer_);
}

mask::FaceDetectResult* VideoFrame::MutableFaceResult() {
  if (!faceResult_) faceResult_.reset(new (std::nothrow) mask::FaceDetectResult());
  return faceResult_.get();
}

void VideoFrame::GetCropParam(uint32_t w, uint32_t h, uint32_t arW, uint32_t arH,
                              uint32_t& outW, uint32_t& outH) {
  outW = w;
  outH = h;
  if (arW == 0 || arH == 0) return;
  if (uint64_t{h} * arW == uint64_t{w} * arH) return;
  // The side to cut is decided in single precision, as every other user of
  // this rule decides it; near-equal aspects could fall the other way in
  // double.
  const float r = (static_cast<float>(arW) / static_cast<float>(arH)) /
                  (static_cast<float>(w) / static_cast<float>(h));
  if (r >= 1.0f) {
    outW = EvenDown(w);
    const uint32_t candidate = EvenDown(uint64_t{outW} * arH / arW + 1);
    outH = candidate <= h ? candidate : EvenDown(h);
  } else {
    outH = EvenDown(h);
    const uint32_t candidate = EvenDown(uint64_t{outH} * arW / arH + 1);
    outW = candidate <= w ? candidate : EvenDown(w);
  }
}

void VideoFrame::GetResizedParam(uint32_t w, uint32_t h, uint32_t maxArea,
                                 uint32_t& outW, uint32_t& outH) {
  static const float kScales[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.125f};
  uint32_t bestW = w;
  uint32_t bestH = h;
  uint64_t bestDiff = uint64_t{w} * h;
  for (float s : kScales) {
    const uint32_t sw = static_cast<uint32_t>(static_cast<float>(w) * s);
    const uint32_t sh = static_cast<uint32_t>(static_cast<float>(h) * s);
    const uint64_t area = uint64_t{sw} * sh;
    const uint64_t diff = area > maxArea ? area - maxArea : maxArea - area;
    // Strictly smaller: on a tie the larger scale, tried first, stays.
    if (diff < bestDiff) {
      bestDiff = diff;
      bestW = sw;
      bestH = sh;
    }
  }
  outW = EvenDown(uint64_t{bestW} + 1);
  outH = EvenDown(uint64_t{bestH} + 1);
}

void VideoFrame::RoundNotAbove(uint32_t& v, uint32_t limit) {
  const uint64_t c = (uint64_t{v} + 1) & ~uint64_t{1};
  v = c <= limit ? static_cast<uint32_t>(c) : EvenDown(limit);
}

int VideoFrame::Pack(uint8_t* out, size_t outSize) const {
  if (!out || platformBuffer_) return -1;
  if (outSize < PackedSize()) return -1;
  talk_base::ByteWriter w;
  w.WriteBytes(kPackedMagic, sizeof kPackedMagic);
  w.WriteUInt32LE(static_cast<uint32_t>(type_));
  w.WriteUInt32LE(width_);
  w.WriteUInt32LE(height_);
  w.WriteUInt32LE(timestamp_);
  w.WriteUInt32LE(captureTimeMs_);
  w.WriteUInt32LE(renderTimeMs_);
  w.WriteUInt16LE(rotation_);
  w.WriteUInt16LE(faceAngle_);
  w.WriteUInt32LE(static_cast<uint32_t>(location_));
  w.WriteUInt8(static_cast<uint8_t>((still_ ? kFlagStill : 0) | (kindTwoSource_ ? kFlagKindTwoSource : 0)));
  w.WriteZeros(3);
  w.WriteUInt32LE(length_);
  std::memcpy(out, w.bytes().data(), w.Length());
  if (length_ > 0) std::memcpy(out + kPackedHeaderSize, buffer_, length_);
  return static_cast<int>(PackedSize());
}

int VideoFrame::Unpack(const uint8_t* in, size_t inSize) {
  talk_base::ByteReader r(in, inSize);
  uint8_t magic[sizeof kPackedMagic];
  uint32_t type, width, height, timestamp, captureTime, renderTime, location, length;
  uint16_t rotation, faceAngle;
  uint8_t flags, reserved[3];
  if (!r.ReadBytes(magic, sizeof magic) || std::memcmp(magic, kPackedMagic, sizeof magic) != 0) return -1;
  if (!r.ReadUInt32LE(&type) || !r.ReadUInt32LE(&width) || !r.ReadUInt32LE(&height) || !r.ReadUInt32LE(&timestamp) ||
      !r.ReadUInt32LE(&captureTime) || !r.ReadUInt32LE(&renderTime) || !r.ReadUInt16LE(&rotation) ||
      !r.ReadUInt16LE(&faceAngle) || !r.ReadUInt32LE(&location) || !r.ReadUInt8(&flags) ||
      !r.ReadBytes(reserved, sizeof reserved) || !r.ReadUInt32LE(&length))
    return -1;
  if (type > kVideoARGB32 || location > kVideoCaptureLocationBack) return -1;
  if ((flags & ~(kFlagStill | kFlagKindTwoSource)) != 0) return -1;
  if (reserved[0] != 0 || reserved[1] != 0 || reserved[2] != 0) return -1;
  if (length > kMaxFrameBytes) return -1;
  if (r.Remaining() != length) return -1;
  // Layouts with a fixed size must hold exactly one picture of the stated
  // size; a reader must never be steered past the pixels it was given.
  if (length > 0 && !LengthMatchesPicture(type, width, height, length)) return -1;
  if (length > 0 && VerifyAndAllocate(length) != 0) return -1;

  type_ = static_cast<VideoType>(type);
  width_ = width;
  height_ = height;
  timestamp_ = timestamp;
  captureTimeMs_ = captureTime;
  renderTimeMs_ = renderTime;
  rotation_ = rotation;
  faceAngle_ = faceAngle;
  location_ = static_cast<VideoCaptureDeviceLocation>(location);
  still_ = (flags & kFlagStill) != 0;
  kindTwoSource_ = (flags & kFlagKindTwoSource) != 0;
  platformBuffer_ = nullptr;
  if (faceResult_) faceResult_->Invalidate();
  if (length > 0) r.ReadBytes(buffer_, length);
  length_ = length;
  return 0;
}

}  // namespace webrtc
