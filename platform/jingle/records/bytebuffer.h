// A growable byte buffer for binary wire formats: integers are written and
// read in the buffer's byte order, and reads never go past the data.
//
// Plain value type: no threads, no locks.
#ifndef PLATFORM_JINGLE_RECORDS_BYTEBUFFER_H_
#define PLATFORM_JINGLE_RECORDS_BYTEBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talk_base {

class ByteBuffer {
 public:
  enum ByteOrder {
    ORDER_NETWORK = 0,  // big-endian
    ORDER_HOST,         // the machine's own order
  };

  static constexpr size_t kDefaultCapacity = 4096;

  explicit ByteBuffer(ByteOrder order = ORDER_NETWORK);
  // Starts with a copy of `bytes` to read.
  ByteBuffer(const char* bytes, size_t len, ByteOrder order = ORDER_NETWORK);
  virtual ~ByteBuffer();

  // The unread bytes.
  const char* Data() const { return bytes_.data() + start_; }
  size_t Length() const { return bytes_.size() - start_; }
  size_t Capacity() const { return bytes_.capacity() - start_; }
  ByteOrder Order() const { return order_; }

  // Each read consumes its bytes only when all of them are there; otherwise
  // it returns false and leaves the buffer and the output untouched.
  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt24(uint32_t* val);
  bool ReadUInt32(uint32_t* val);
  bool ReadUInt64(uint64_t* val);
  bool ReadString(std::string* val, size_t len);
  bool ReadBytes(char* val, size_t len);
  bool Consume(size_t len);

  void WriteUInt8(uint8_t val);
  void WriteUInt16(uint16_t val);
  // The low 24 bits.
  void WriteUInt24(uint32_t val);
  void WriteUInt32(uint32_t val);
  void WriteUInt64(uint64_t val);
  void WriteString(const std::string& val);
  void WriteBytes(const char* val, size_t len);

  void Clear();

 private:
  bool BigEndian() const;
  void WriteInteger(uint64_t val, size_t size);
  bool ReadInteger(uint64_t* val, size_t size);

  std::vector<char> bytes_;
  size_t start_ = 0;
  ByteOrder order_;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_RECORDS_BYTEBUFFER_H_
