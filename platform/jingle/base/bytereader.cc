/*
 * Turns byte ranges into integers, blocks and sub-readers, and integers back into bytes. The
 * fixed-width reads share ReadInteger, which takes the width and byte order, and the wrappers
 * narrow its 64-bit result. Block reads check Remaining() themselves and move pos_ only after that
 * check. The free Get functions put a small ByteReader over the field, while the Put functions and
 * OverwriteUInt32 end in PutAt.
 */
#include "base/bytereader.h"

#include <cstring>

namespace talk_base {

bool ByteReader::ReadInteger(size_t n, bool little_endian, uint64_t* v) {
  // Compares against what is left instead of testing pos_ + n, a sum that could wrap for a huge n.
  if (Remaining() < n)
    return false;
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    // Bytes are visited most significant first: for the bytes 12 34 (hex), big-endian takes index
    // 0 then 1 and gives 0x1234, little-endian takes 1 then 0 and gives 0x3412.
    const uint64_t byte = data_[pos_ + (little_endian ? n - 1 - i : i)];
    value = (value << 8) | byte;
  }
  pos_ += n;
  *v = value;
  return true;
}

bool ByteReader::ReadUInt8(uint8_t* v) {
  uint64_t x;
  if (!ReadInteger(1, false, &x))
    return false;
  *v = static_cast<uint8_t>(x);
  return true;
}

bool ByteReader::ReadUInt16(uint16_t* v) {
  uint64_t x;
  if (!ReadInteger(2, false, &x))
    return false;
  *v = static_cast<uint16_t>(x);
  return true;
}

bool ByteReader::ReadUInt24(uint32_t* v) {
  uint64_t x;
  if (!ReadInteger(3, false, &x))
    return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

bool ByteReader::ReadUInt32(uint32_t* v) {
  uint64_t x;
  if (!ReadInteger(4, false, &x))
    return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

bool ByteReader::ReadUInt64(uint64_t* v) { return ReadInteger(8, false, v); }

bool ByteReader::ReadUInt16LE(uint16_t* v) {
  uint64_t x;
  if (!ReadInteger(2, true, &x))
    return false;
  *v = static_cast<uint16_t>(x);
  return true;
}

bool ByteReader::ReadUInt32LE(uint32_t* v) {
  uint64_t x;
  if (!ReadInteger(4, true, &x))
    return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

bool ByteReader::ReadUInt64LE(uint64_t* v) { return ReadInteger(8, true, v); }

bool ByteReader::ReadBytes(uint8_t* out, size_t n) {
  if (Remaining() < n)
    return false;
  // An empty reader holds a null data_, which memcpy must not be given even for zero bytes.
  if (n)
    std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool ByteReader::ReadBytes(std::vector<uint8_t>* out, size_t n) {
  if (Remaining() < n)
    return false;
  out->assign(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return true;
}

bool ByteReader::ReadString(std::string* out, size_t n) {
  if (Remaining() < n)
    return false;
  out->assign(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return true;
}

bool ByteReader::Skip(size_t n) {
  if (Remaining() < n)
    return false;
  pos_ += n;
  return true;
}

// The sub-reader borrows the same bytes, so they must outlive it as well.
bool ByteReader::ReadReader(size_t n, ByteReader* sub) {
  if (Remaining() < n)
    return false;
  *sub = ByteReader(data_ + pos_, n);
  pos_ += n;
  return true;
}

void ByteWriter::WriteInteger(uint64_t v, size_t n, bool little_endian) {
  for (size_t i = 0; i < n; ++i) {
    // For n = 3 and 0x010203 the big-endian shifts are 16, 8, 0, giving 01 02 03; little-endian
    // reverses them. The cast keeps the low eight bits.
    const size_t shift = 8 * (little_endian ? i : n - 1 - i);
    out_.push_back(static_cast<uint8_t>(v >> shift));
  }
}

bool ByteWriter::OverwriteUInt16(size_t at, uint16_t v) {
  // Testing at first keeps the subtraction from wrapping. With 10 bytes written, at = 8 fits and
  // at = 9 does not.
  if (at > out_.size() || out_.size() - at < 2)
    return false;
  out_[at] = static_cast<uint8_t>(v >> 8);
  out_[at + 1] = static_cast<uint8_t>(v);
  return true;
}

bool ByteWriter::OverwriteUInt32(size_t at, uint32_t v) {
  return PutUInt32At(out_.data(), out_.size(), at, v);
}

namespace {

bool PutAt(uint8_t* buf, size_t size, size_t at, uint64_t v, size_t n) {
  if (!buf || at > size || size - at < n)
    return false;
  for (size_t i = 0; i < n; ++i)
    buf[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  return true;
}

}  // namespace

bool PutUInt16At(uint8_t* buf, size_t size, size_t at, uint16_t v) { return PutAt(buf, size, at, v, 2); }

bool PutUInt32At(uint8_t* buf, size_t size, size_t at, uint32_t v) { return PutAt(buf, size, at, v, 4); }

bool GetUInt16At(const uint8_t* buf, size_t size, size_t at, uint16_t* v) {
  if (!buf || at > size || size - at < 2)
    return false;
  ByteReader r(buf + at, 2);
  return r.ReadUInt16(v);
}

bool GetUInt32At(const uint8_t* buf, size_t size, size_t at, uint32_t* v) {
  if (!buf || at > size || size - at < 4)
    return false;
  ByteReader r(buf + at, 4);
  return r.ReadUInt32(v);
}

}  // namespace talk_base
