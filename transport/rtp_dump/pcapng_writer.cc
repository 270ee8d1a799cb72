#include "transport/rtp_dump/pcapng_writer.h"

#include <stdio_ext.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace pcap {

namespace {

constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescriptionBlock = 1;
constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kOptEnd = 0;
constexpr uint16_t kOptComment = 1;
constexpr uint16_t kOptIfName = 2;
constexpr uint16_t kOptIfDescription = 3;
constexpr uint16_t kOptIfTsresol = 9;
constexpr uint16_t kOptIfOs = 12;

constexpr size_t kMaxOptionValue = std::numeric_limits<uint16_t>::max();
// Keeps every block length inside the 32-bit length field with room for the
// block's fixed fields and options.
constexpr size_t kMaxCaptured = 16u * 1024 * 1024;

size_t Padded4(size_t n) { return (n + 3) & ~size_t{3}; }

// The if_tsresol byte for a resolution, or -1 when it has no encoding.
int ResolutionCode(uint32_t unitsPerSecond) {
  uint64_t power = 1;
  for (int k = 0; k <= 9; ++k, power *= 10) {
    if (power == unitsPerSecond) return k;
  }
  for (int i = 1; i <= 30; ++i) {
    if ((uint32_t{1} << i) == unitsPerSecond) return 128 + i;
  }
  return -1;
}

// Drops whatever the stream still buffers and cuts the file back to `start`.
void RollBack(FILE* file, off_t start) {
  __fpurge(file);
  clearerr(file);
  if (start < 0) return;
  const int fd = fileno(file);
  if (fd >= 0 && ftruncate(fd, start) != 0) return;
  fseeko(file, start, SEEK_SET);
}

}  // namespace

bool PcapNG_Writer::write_bytes(FILE* file, const void* data, size_t size) {
  if (!file) return false;
  if (size == 0) return true;
  return fwrite(data, 1, size, file) == size;
}

void PcapNG_Writer::BeginBlock(uint32_t type) {
  block_.clear();
  Put32(type);
  Put32(0);  // total length, patched by CommitBlock
}

void PcapNG_Writer::Put16(uint16_t v) { PutBytes(&v, sizeof v); }
void PcapNG_Writer::Put32(uint32_t v) { PutBytes(&v, sizeof v); }

void PcapNG_Writer::PutBytes(const void* data, size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  block_.insert(block_.end(), p, p + size);
}

void PcapNG_Writer::PadTo4() { block_.resize(Padded4(block_.size()), 0); }

void PcapNG_Writer::PutOption(uint16_t code, const void* value, size_t length) {
  Put16(code);
  Put16(static_cast<uint16_t>(length));
  PutBytes(value, length);
  PadTo4();
}

bool PcapNG_Writer::CommitBlock(FILE* file) {
  if (!file) return false;
  const uint32_t total = static_cast<uint32_t>(block_.size() + 4);
  std::memcpy(block_.data() + 4, &total, sizeof total);
  Put32(total);
  if (bufferLimit_ == 0) return WriteOut(file, block_);
  pending_.insert(pending_.end(), block_.begin(), block_.end());
  return pending_.size() < bufferLimit_ || Flush(file);
}

bool PcapNG_Writer::WriteOut(FILE* file, const std::vector<uint8_t>& bytes) {
  const off_t start = ftello(file);
  if (write_bytes(file, bytes.data(), bytes.size()) && fflush(file) == 0) return true;
  RollBack(file, start);
  writeFailed_ = true;
  return false;
}

bool PcapNG_Writer::Flush(FILE* file) {
  if (pending_.empty()) return true;
  if (!file) return false;
  std::vector<uint8_t> batch;
  batch.swap(pending_);
  const off_t start = ftello(file);
  if (write_bytes(file, batch.data(), batch.size()) && fflush(file) == 0) return true;
  // The batch did not fit (a full disk, a size limit): keep as many of its
  // whole blocks as still do, one by one, so only what was never writable
  // is lost.
  RollBack(file, start);
  size_t at = 0;
  while (at + 8 <= batch.size()) {
    uint32_t length = 0;
    std::memcpy(&length, batch.data() + at + 4, sizeof length);
    const off_t blockStart = ftello(file);
    if (!write_bytes(file, batch.data() + at, length) || fflush(file) != 0) {
      RollBack(file, blockStart);
      break;
    }
    at += length;
  }
  writeFailed_ = true;
  return false;
}

bool PcapNG_Writer::WriteFileHeader(FILE* file) {
  BeginBlock(kSectionHeaderBlock);
  Put32(kByteOrderMagic);
  Put16(1);  // major version
  Put16(0);  // minor version
  const int64_t sectionLength = -1;
  PutBytes(&sectionLength, sizeof sectionLength);
  return CommitBlock(file);
}

bool PcapNG_Writer::AddInterface(FILE* file, uint32_t& id, const std::string& name,
                                 const std::string& description, uint32_t unitsPerSecond,
                                 uint64_t offset, uint16_t linkType) {
  const int resolution = ResolutionCode(unitsPerSecond);
  if (resolution < 0) return false;
  if (name.size() > kMaxOptionValue || description.size() > kMaxOptionValue) return false;
  if (interfaces_.size() >= std::numeric_limits<uint32_t>::max()) return false;

  BeginBlock(kInterfaceDescriptionBlock);
  Put16(linkType);
  Put16(0);  // reserved
  Put32(0xFFFFFFFF);  // snapshot length: no limit
  if (!name.empty()) PutOption(kOptIfName, name.data(), name.size());
  if (!description.empty()) PutOption(kOptIfDescription, description.data(), description.size());
  const uint8_t tsresol = static_cast<uint8_t>(resolution);
  PutOption(kOptIfTsresol, &tsresol, 1);
  static const char kOs[] = "unknown";
  PutOption(kOptIfOs, kOs, sizeof kOs - 1);
  PutOption(kOptEnd, nullptr, 0);
  if (!CommitBlock(file)) return false;

  id = static_cast<uint32_t>(interfaces_.size());
  interfaces_.push_back({name, offset});
  return true;
}

bool PcapNG_Writer::WriteNextPacket(FILE* file, uint32_t id, const uint8_t* header,
                                    uint32_t headerLength, const uint8_t* data, uint32_t dataLength,
                                    uint64_t timestamp, const std::string& comment) {
  if (id >= interfaces_.size()) return false;
  if ((headerLength && !header) || (dataLength && !data)) return false;
  const size_t captured = size_t{headerLength} + dataLength;
  if (captured > kMaxCaptured || comment.size() > kMaxOptionValue) return false;

  BeginBlock(kEnhancedPacketBlock);
  Put32(id);
  Put32(static_cast<uint32_t>(timestamp >> 32));
  Put32(static_cast<uint32_t>(timestamp));
  Put32(static_cast<uint32_t>(captured));
  Put32(static_cast<uint32_t>(captured));  // original length: nothing is cut
  PutBytes(header, headerLength);
  PutBytes(data, dataLength);
  PadTo4();
  if (!comment.empty()) PutOption(kOptComment, comment.data(), comment.size());
  PutOption(kOptEnd, nullptr, 0);
  return CommitBlock(file);
}

}  // namespace pcap
