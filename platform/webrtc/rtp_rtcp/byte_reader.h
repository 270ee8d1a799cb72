// Bounds-checked big-endian reader over one packet: every read checks that
// its bytes are there and fails (returns false, reads nothing) when they are
// not, so no parser built on it can read past its packet.
#ifndef PLATFORM_WEBRTC_RTP_RTCP_BYTE_READER_H_
#define PLATFORM_WEBRTC_RTP_RTCP_BYTE_READER_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

class RtpByteReader {
 public:
  RtpByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool ReadU8(uint8_t* v) {
    if (Remaining() < 1) return false;
    *v = data_[pos_++];
    return true;
  }
  bool ReadU16(uint16_t* v) {
    if (Remaining() < 2) return false;
    *v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool ReadU24(uint32_t* v) {
    if (Remaining() < 3) return false;
    *v = (static_cast<uint32_t>(data_[pos_]) << 16) | (data_[pos_ + 1] << 8) | data_[pos_ + 2];
    pos_ += 3;
    return true;
  }
  bool ReadU32(uint32_t* v) {
    if (Remaining() < 4) return false;
    *v = (static_cast<uint32_t>(data_[pos_]) << 24) | (static_cast<uint32_t>(data_[pos_ + 1]) << 16) |
         (data_[pos_ + 2] << 8) | data_[pos_ + 3];
    pos_ += 4;
    return true;
  }
  // Looks at the next byte without taking it.
  bool PeekU8(uint8_t* v) const {
    if (Remaining() < 1) return false;
    *v = data_[pos_];
    return true;
  }
  bool Skip(size_t n) {
    if (Remaining() < n) return false;
    pos_ += n;
    return true;
  }
  size_t Remaining() const { return size_ - pos_; }
  size_t Position() const { return pos_; }
  const uint8_t* Current() const { return data_ + pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTP_RTCP_BYTE_READER_H_
