// Writes pcapng blocks (section header, interface description, enhanced
// packet) to a C stream, in the machine's byte order as the format allows.
// Knows nothing of RTP: any capture with a raw-IP link type can use it.
//
// Every block is assembled in memory and handed to the stream in one write,
// then flushed. When that fails the stream is cut back to where the block
// began (for streams backed by a seekable file), so a reader never meets a
// half block: the file holds every block written before the failure and
// nothing else. The caller decides whether to go on.
//
// With a buffer limit set (SetBufferLimit), whole blocks collect in memory
// and go to the stream together, in one write and one flush, once they reach
// the limit or when Flush is called; a failure then cuts the file back to
// where that batch began, so the file still ends with a whole block.
//
// Not locked: the owner serialises calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcap {

class PcapNG_Writer {
 public:
  static constexpr uint16_t kLinkTypeRawIp = 101;

  // Section header block: byte-order magic, version 1.0, length not given.
  bool WriteFileHeader(FILE* file);

  // Interface description block with the given name and description (each
  // left out when empty), the time resolution and the operating system
  // "unknown". RTP dumps use raw IPv4 (the default link type). `unitsPerSecond` must be 10^k (k = 0..9) or 2^i (i = 1..30);
  // any other value, or a name or description too long for an option, is
  // refused without writing. On success `id` is the new interface's number:
  // 0, 1, 2 ... in order of addition.
  bool AddInterface(FILE* file, uint32_t& id, const std::string& name, const std::string& description,
                    uint32_t unitsPerSecond, uint64_t offset,
                    uint16_t linkType = kLinkTypeRawIp);

  // Enhanced packet block on interface `id` (refused unless it was added):
  // the captured bytes are `header` followed by `data`, `timestamp` counts in
  // the interface's units, `comment` is left out when empty.
  bool WriteNextPacket(FILE* file, uint32_t id, const uint8_t* header, uint32_t headerLength,
                       const uint8_t* data, uint32_t dataLength, uint64_t timestamp,
                       const std::string& comment);

  // One write of `size` bytes; true when all of them were taken.
  static bool write_bytes(FILE* file, const void* data, size_t size);

  // 0 (the default): every block is written and flushed at once.
  void SetBufferLimit(size_t bytes) { bufferLimit_ = bytes; }
  // Writes the blocks collected so far; true when there were none or all of
  // them were written.
  bool Flush(FILE* file);
  size_t BufferedBytes() const { return pending_.size(); }

  size_t InterfaceCount() const { return interfaces_.size(); }
  // True once a block could not be written (as opposed to a call refused for
  // its arguments, which writes nothing and changes nothing).
  bool WriteFailed() const { return writeFailed_; }

 private:
  struct interface_t {
    std::string name;
    uint64_t offset;
  };

  void BeginBlock(uint32_t type);
  void Put16(uint16_t v);
  void Put32(uint32_t v);
  void PutBytes(const void* data, size_t size);
  void PadTo4();
  void PutOption(uint16_t code, const void* value, size_t length);
  bool CommitBlock(FILE* file);

  bool WriteOut(FILE* file, const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> block_;  // the block being assembled, reused
  std::vector<uint8_t> pending_;  // whole blocks not yet handed to the stream
  size_t bufferLimit_ = 0;
  std::vector<interface_t> interfaces_;
  bool writeFailed_ = false;
};

}  // namespace pcap
