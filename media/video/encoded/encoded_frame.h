// An encoded picture on the receive path: what the jitter buffer assembles
// from RTP packets and the decoders take. EncodedImage is the view a decoder
// reads; VCMEncodedFrame owns the bytes and adds what the receive path knows
// of the picture (arrival, payload type, picture and key index).
//
// A frame is handed between the packet thread and the decoder thread whole;
// it has no lock of its own.
#ifndef MEDIA_VIDEO_ENCODED_ENCODED_FRAME_H_
#define MEDIA_VIDEO_ENCODED_ENCODED_FRAME_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "encoded/rtp_video_type_header.h"
#include "rtp_rtcp/fragmentation_header.h"

namespace webrtc {

using VideoFrameType = int;

struct EncodedImage {
  uint32_t _encodedWidth = 0;
  uint32_t _encodedHeight = 0;
  uint32_t _timeStamp = 0;  // RTP, 90 kHz
  VideoFrameType _frameType = kVideoFrameDelta;
  // On the receive path: the sender's no-skip flag of this picture.
  uint8_t _flags = 0;
  uint8_t* _buffer = nullptr;
  uint32_t _length = 0;  // bytes used
  uint32_t _size = 0;    // bytes allocated
  uint16_t _rotation = 0;  // degrees: 0, 90, 180 or 270
};

class VCMEncodedFrame : public EncodedImage {
 public:
  VCMEncodedFrame() = default;
  virtual ~VCMEncodedFrame() = default;
  VCMEncodedFrame(const VCMEncodedFrame&) = delete;
  VCMEncodedFrame& operator=(const VCMEncodedFrame&) = delete;

  // Back to the defaults; the buffer stays (emptied).
  void Reset() {
    _encodedWidth = _encodedHeight = 0;
    _timeStamp = 0;
    _frameType = kVideoFrameDelta;
    _flags = 0;
    _length = 0;
    _rotation = 0;
    _receiveTimeMs = -1;
    _payloadType = 0;
    _pictureId = -1;
    _keyIdx = -1;
    _fragmentation = RTPFragmentationHeader();
    _skipAllowed = 0;
  }
  // Reset, and the buffer is given up as well.
  void Free() {
    Reset();
    storage_.reset();
    _buffer = nullptr;
    _size = 0;
  }
  // Makes room for `size` bytes in all, keeping the bytes in use.
  bool Grow(uint32_t size) {
    if (size <= _size) return true;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[size]);
    if (!bigger) return false;
    if (_length) std::memcpy(bigger.get(), _buffer, _length);
    storage_ = std::move(bigger);
    _buffer = storage_.get();
    _size = size;
    return true;
  }

  int ReceiveTimeMs() const { return _receiveTimeMs; }
  uint8_t PayloadType() const { return _payloadType; }
  int16_t PictureId() const { return _pictureId; }
  int16_t KeyIdx() const { return _keyIdx; }
  uint8_t SkipAllowed() const { return _skipAllowed; }
  uint8_t NoSkip() const { return _flags; }
  const RTPFragmentationHeader& Fragmentation() const { return _fragmentation; }

 protected:
  int _receiveTimeMs = -1;  // arrival of the frame's first packet
  uint8_t _payloadType = 0;
  int16_t _pictureId = -1;
  int16_t _keyIdx = -1;
  RTPFragmentationHeader _fragmentation;
  uint8_t _skipAllowed = 0;

 private:
  std::unique_ptr<uint8_t[]> storage_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENCODED_ENCODED_FRAME_H_
