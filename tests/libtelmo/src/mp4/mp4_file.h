// Test side of the MP4 checks: a sink that assembles the muxer's pieces at
// their offsets, and a box reader over the result. The reader checks every
// size against its parent, so a malformed file fails the test instead of
// reading out of bounds.
#ifndef TESTS_LIBTELMO_SRC_MP4_MP4_FILE_H_
#define TESTS_LIBTELMO_SRC_MP4_MP4_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/mp4mux.h"

namespace mp4test {

struct Piece {
  int64_t offset;
  int64_t size;
};

// The file as the callback built it, and every piece in call order.
struct FileSink {
  std::vector<uint8_t> bytes;
  std::vector<Piece> pieces;

  static int Write(int64_t offset, const void* data, int64_t size, void* token);
  // True when every piece started where the previous one ended.
  bool StrictlyInOrder() const;
};

struct Box {
  std::string type;
  size_t offset = 0;  // of the box header in the file
  size_t size = 0;
  const uint8_t* payload = nullptr;  // after the 8-byte header
  size_t payloadSize = 0;

  uint32_t U32(size_t at) const;
  uint16_t U16(size_t at) const;
  uint8_t U8(size_t at) const;
};

// The boxes directly inside [data, data + size); ok false on a bad size.
std::vector<Box> Boxes(const uint8_t* data, size_t size, size_t baseOffset, bool* ok);

// Top-level boxes of a file, and the first box along a path such as
// "moov/trak/mdia/minf/stbl/stsz" (the n-th "trak" with "trak#n"); the
// children of full boxes and sample entries are found past their fields.
class File {
 public:
  explicit File(const std::vector<uint8_t>& bytes);
  bool ok() const { return ok_; }
  const std::vector<Box>& top() const { return top_; }
  bool Find(const std::string& path, Box* out) const;
  std::vector<Box> All(const std::string& path) const;

 private:
  const std::vector<uint8_t>& bytes_;
  std::vector<Box> top_;
  bool ok_ = true;
};

}  // namespace mp4test

#endif  // TESTS_LIBTELMO_SRC_MP4_MP4_FILE_H_
