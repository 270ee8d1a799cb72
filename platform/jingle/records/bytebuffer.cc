/*
 * Holds written and unread data in one vector: writes append at the end, reads move start_
 * forward. Every read checks Length() before moving, so start_ never passes the end and the
 * subtraction in Length() cannot wrap. Integers of all widths go through WriteInteger and
 * ReadInteger one byte at a time, which needs no alignment. Consumed bytes stay in memory until
 * Clear.
 */
#include "records/bytebuffer.h"

#include <cstring>

namespace talk_base {

ByteBuffer::ByteBuffer(ByteOrder order) : order_(order) { bytes_.reserve(kDefaultCapacity); }

ByteBuffer::ByteBuffer(const char* bytes, size_t len, ByteOrder order) : order_(order) {
  bytes_.reserve(len > kDefaultCapacity ? len : kDefaultCapacity);
  if (bytes != nullptr) bytes_.assign(bytes, bytes + len);
}

ByteBuffer::~ByteBuffer() = default;

bool ByteBuffer::BigEndian() const {
  if (order_ == ORDER_NETWORK) return true;
  // The first byte in memory of a 16-bit 1 is 0 on a big-endian machine and 1 on a little-endian
  // one.
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

void ByteBuffer::WriteInteger(uint64_t val, size_t size) {
  const bool big = BigEndian();
  for (size_t i = 0; i < size; ++i) {
    // For size 3 and the value 0x010203, big-endian shifts are 16, 8, 0 and give 01 02 03;
    // little-endian shifts are 0, 8, 16 and give 03 02 01.
    const size_t shift = 8 * (big ? size - 1 - i : i);
    bytes_.push_back(static_cast<char>((val >> shift) & 0xff));
  }
}

bool ByteBuffer::ReadInteger(uint64_t* val, size_t size) {
  if (Length() < size) return false;
  const bool big = BigEndian();
  uint64_t out = 0;
  for (size_t i = 0; i < size; ++i) {
    // The cast to uint8_t matters where char is signed: 0xff would otherwise widen to all ones and
    // overwrite the other bytes of the result.
    const uint64_t byte = static_cast<uint8_t>(bytes_[start_ + i]);
    out |= byte << (8 * (big ? size - 1 - i : i));
  }
  start_ += size;
  *val = out;
  return true;
}

bool ByteBuffer::ReadUInt8(uint8_t* val) {
  uint64_t v = 0;
  if (!ReadInteger(&v, 1)) return false;
  *val = static_cast<uint8_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt16(uint16_t* val) {
  uint64_t v = 0;
  if (!ReadInteger(&v, 2)) return false;
  *val = static_cast<uint16_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt24(uint32_t* val) {
  uint64_t v = 0;
  if (!ReadInteger(&v, 3)) return false;
  *val = static_cast<uint32_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt32(uint32_t* val) {
  uint64_t v = 0;
  if (!ReadInteger(&v, 4)) return false;
  *val = static_cast<uint32_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt64(uint64_t* val) { return ReadInteger(val, 8); }

bool ByteBuffer::ReadString(std::string* val, size_t len) {
  if (Length() < len) return false;
  // The explicit length keeps zero bytes inside the string.
  val->assign(Data(), len);
  start_ += len;
  return true;
}

bool ByteBuffer::ReadBytes(char* val, size_t len) {
  if (Length() < len) return false;
  // With a zero length the pointers may be null, which memcpy does not allow even for no bytes.
  if (len > 0) std::memcpy(val, Data(), len);
  start_ += len;
  return true;
}

bool ByteBuffer::Consume(size_t len) {
  if (Length() < len) return false;
  start_ += len;
  return true;
}

void ByteBuffer::WriteUInt8(uint8_t val) { WriteInteger(val, 1); }
void ByteBuffer::WriteUInt16(uint16_t val) { WriteInteger(val, 2); }
// 0x12345678 is written as 34 56 78 in network order; the top byte is dropped without an error.
void ByteBuffer::WriteUInt24(uint32_t val) { WriteInteger(val & 0xffffffu, 3); }
void ByteBuffer::WriteUInt32(uint32_t val) { WriteInteger(val, 4); }
void ByteBuffer::WriteUInt64(uint64_t val) { WriteInteger(val, 8); }

void ByteBuffer::WriteString(const std::string& val) { bytes_.insert(bytes_.end(), val.begin(), val.end()); }

void ByteBuffer::WriteBytes(const char* val, size_t len) {
  // A null pointer writes nothing, whatever the length.
  if (val != nullptr) bytes_.insert(bytes_.end(), val, val + len);
}

void ByteBuffer::Clear() {
  bytes_.clear();
  // Must go back together with the bytes: an old offset over an empty vector would make Length()
  // wrap to a huge value.
  start_ = 0;
}

}  // namespace talk_base
