#include "transport/rtp_dump/dump_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pcap {

namespace {

void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

Dump_Writer::Dump_Writer(DumpClock& clock) : clock_(clock) {}

Dump_Writer::~Dump_Writer() { DumpWriterClose(); }

bool Dump_Writer::DumpWriterOpen(const std::string& path, int* error) {
  DumpWriterClose();
  if (error) *error = 0;
  // The dump holds call media in the clear: owner-only, and never reuse or
  // truncate a file that is already there (nor follow a link planted there).
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const int saved = errno;
    close(fd);
    unlink(path.c_str());
    if (error) *error = saved;
    return false;
  }
  pcap_ = std::make_unique<PcapNG_Writer>();
  if (!pcap_->WriteFileHeader(file_)) {
    const int saved = errno;
    DumpWriterClose();
    unlink(path.c_str());
    if (error) *error = saved ? saved : EIO;
    return false;
  }
  return true;
}

void Dump_Writer::DumpWriterClose() {
  if (file_) fclose(file_);
  file_ = nullptr;
  pcap_.reset();
  interfaces_.clear();
}

bool Dump_Writer::Failed() {
  // The pcapng writer has already cut the file back to its last whole
  // block; going on after a failed write would leave holes in the capture
  // that nothing marks, so the dump ends here.
  DumpWriterClose();
  return false;
}

bool Dump_Writer::AddInterface(const std::string& name, const std::string& description,
                               uint64_t startTick, bool useGivenTime) {
  if (!file_ || interfaces_.count(name)) return false;
  const uint64_t startMs = useGivenTime ? startTick : clock_.UtcMs();
  network_interface_t entry;
  entry.description = description;
  entry.startSecondMs = startMs / 1000 * 1000;
  entry.startTick = startTick;
  if (!pcap_->AddInterface(file_, entry.id, name, description, kUnitsPerSecond,
                           entry.startSecondMs)) {
    // A refused name or description leaves the file as it was; only a write
    // failure ends the dump.
    return pcap_->WriteFailed() ? Failed() : false;
  }
  interfaces_.emplace(name, std::move(entry));
  return true;
}

void Dump_Writer::RemoveInterface(const std::string& name) { interfaces_.erase(name); }

bool Dump_Writer::HasInterface(const std::string& name) const { return interfaces_.count(name) != 0; }

bool Dump_Writer::WriteNextPacket(const std::string& name, bool audio, const uint8_t* data,
                                  unsigned length, uint64_t nowTick, uint32_t srcIp,
                                  uint32_t srcPort, uint32_t dstIp, uint32_t dstPort) {
  if (!file_) return false;
  const auto it = interfaces_.find(name);
  if (it == interfaces_.end()) return false;
  if (length && !data) return false;
  // The invented IPv4 total length is 16 bits.
  if (length > 0xFFFF - kInventedHeaderSize) return false;
  const network_interface_t& iface = it->second;

  uint8_t header[kInventedHeaderSize] = {};
  header[0] = 0x45;  // IPv4, five-word header
  PutBe16(header + 2, length + kInventedHeaderSize);
  header[6] = 0x40;  // don't fragment
  header[8] = 5;     // TTL
  header[9] = 17;    // UDP
  PutBe32(header + 12, srcIp);
  PutBe32(header + 16, dstIp);
  PutBe16(header + 20, srcPort);
  PutBe16(header + 22, dstPort);
  PutBe16(header + 24, length + 8);

  const uint64_t elapsed = nowTick > iface.startTick ? nowTick - iface.startTick : 0;
  const uint64_t timestamp = iface.startSecondMs + elapsed;
  std::string comment = audio ? "type:audio" : "type:video";
  if (!iface.description.empty()) {
    comment += ' ';
    comment += iface.description;
  }
  if (!pcap_->WriteNextPacket(file_, iface.id, header, sizeof header, data, length, timestamp,
                              comment)) {
    return pcap_->WriteFailed() ? Failed() : false;
  }
  return true;
}

}  // namespace pcap
