// The one way the system reads and writes binary wire and file formats:
// integers big-endian (network order) unless the name says LE, and reads
// that never go past the bytes they were given.
//
// Plain value types: no threads, no locks. A ByteReader borrows its bytes;
// they must outlive it.
#ifndef KIT_BASE_BYTEREADER_H_
#define KIT_BASE_BYTEREADER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talk_base {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(size ? data : nullptr), size_(data ? size : 0) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  // Each read consumes its bytes only when all of them are there; otherwise
  // it returns false and leaves the reader and the output untouched.
  bool ReadUInt8(uint8_t* v);
  bool ReadUInt16(uint16_t* v);
  bool ReadUInt24(uint32_t* v);
  bool ReadUInt32(uint32_t* v);
  bool ReadUInt64(uint64_t* v);
  bool ReadUInt16LE(uint16_t* v);
  bool ReadUInt32LE(uint32_t* v);
  bool ReadUInt64LE(uint64_t* v);
  bool ReadBytes(uint8_t* out, size_t n);
  // Replaces `out` with the next `n` bytes.
  bool ReadBytes(std::vector<uint8_t>* out, size_t n);
  bool ReadString(std::string* out, size_t n);
  bool Skip(size_t n);
  // A reader over the next `n` bytes, which this reader then skips; false
  // (and nothing consumed) when fewer remain.
  bool ReadReader(size_t n, ByteReader* sub);

  size_t Remaining() const { return size_ - pos_; }
  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  const uint8_t* Current() const { return data_ + pos_; }

 private:
  bool ReadInteger(size_t n, bool little_endian, uint64_t* v);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Appends to a growing byte vector.
class ByteWriter {
 public:
  void WriteUInt8(uint8_t v) { out_.push_back(v); }
  void WriteUInt16(uint16_t v) { WriteInteger(v, 2, false); }
  // The low 24 bits.
  void WriteUInt24(uint32_t v) { WriteInteger(v, 3, false); }
  void WriteUInt32(uint32_t v) { WriteInteger(v, 4, false); }
  void WriteUInt64(uint64_t v) { WriteInteger(v, 8, false); }
  void WriteUInt16LE(uint16_t v) { WriteInteger(v, 2, true); }
  void WriteUInt32LE(uint32_t v) { WriteInteger(v, 4, true); }
  void WriteUInt64LE(uint64_t v) { WriteInteger(v, 8, true); }
  void WriteBytes(const uint8_t* p, size_t n) {
    if (n)
      out_.insert(out_.end(), p, p + n);
  }
  void WriteBytes(const std::vector<uint8_t>& bytes) { WriteBytes(bytes.data(), bytes.size()); }
  void WriteString(const std::string& s) { WriteBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  void WriteZeros(size_t n) { out_.insert(out_.end(), n, 0); }
  // Overwrites bytes already written (a length or checksum known only at
  // the end); false when they would reach past what is written.
  bool OverwriteUInt16(size_t at, uint16_t v);
  bool OverwriteUInt32(size_t at, uint32_t v);

  size_t Length() const { return out_.size(); }
  std::vector<uint8_t>& bytes() { return out_; }
  const std::vector<uint8_t>& bytes() const { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void WriteInteger(uint64_t v, size_t n, bool little_endian);

  std::vector<uint8_t> out_;
};

// Fixed-size fields in place, for callers that fill a buffer they were
// given; each checks the room it needs and writes nothing without it.
bool PutUInt16At(uint8_t* buf, size_t size, size_t at, uint16_t v);
bool PutUInt32At(uint8_t* buf, size_t size, size_t at, uint32_t v);
bool GetUInt16At(const uint8_t* buf, size_t size, size_t at, uint16_t* v);
bool GetUInt32At(const uint8_t* buf, size_t size, size_t at, uint32_t* v);

}  // namespace talk_base

#endif  // KIT_BASE_BYTEREADER_H_
