// Just enough of a pcapng reader for the tests to see what was written:
// walks the blocks, checks both length fields of each, and splits interface
// and packet blocks into their fields and options.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pcapng_test {

struct Block {
  uint32_t type = 0;
  std::vector<uint8_t> body;  // between the leading length and the trailing one
};

struct Interface {
  uint16_t linkType = 0;
  uint32_t snapLength = 0;
  std::multimap<uint16_t, std::string> options;
};

struct Packet {
  uint32_t interfaceId = 0;
  uint64_t timestamp = 0;
  uint32_t capturedLength = 0;
  uint32_t originalLength = 0;
  std::vector<uint8_t> captured;
  std::vector<uint8_t> padding;  // the bytes between the data and the options
  std::multimap<uint16_t, std::string> options;
};

struct File {
  bool valid = false;    // every block whole and consistent, ends on a block
  std::string error;
  std::vector<Block> blocks;
  std::vector<Interface> interfaces;
  std::vector<Packet> packets;
};

std::vector<uint8_t> ReadAll(const std::string& path);
File Parse(const std::vector<uint8_t>& bytes);
inline File ParseFile(const std::string& path) { return Parse(ReadAll(path)); }

}  // namespace pcapng_test
