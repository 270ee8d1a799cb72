#include "transport/rtp_dump/dump_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/bytereader.h"

namespace pcap {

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
  pcap_->SetBufferLimit(bufferLimit_);
  return true;
}

bool Dump_Writer::Flush() {
  if (!file_) return false;
  return pcap_->Flush(file_) || Failed();
}

void Dump_Writer::DumpWriterClose() {
  if (file_ && pcap_) pcap_->Flush(file_);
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

  talk_base::ByteWriter ip;
  ip.WriteUInt8(0x45);  // IPv4, five-word header
  ip.WriteUInt8(0);     // type of service
  ip.WriteUInt16(static_cast<uint16_t>(length + kInventedHeaderSize));
  ip.WriteUInt16(0);     // identification
  ip.WriteUInt16(0x4000);  // don't fragment
  ip.WriteUInt8(5);      // TTL
  ip.WriteUInt8(17);     // UDP
  ip.WriteUInt16(0);     // header checksum: not computed
  ip.WriteUInt32(srcIp);
  ip.WriteUInt32(dstIp);
  ip.WriteUInt16(static_cast<uint16_t>(srcPort));
  ip.WriteUInt16(static_cast<uint16_t>(dstPort));
  ip.WriteUInt16(static_cast<uint16_t>(length + 8));
  ip.WriteUInt16(0);  // UDP checksum: none
  const std::vector<uint8_t>& header = ip.bytes();

  const uint64_t elapsed = nowTick > iface.startTick ? nowTick - iface.startTick : 0;
  const uint64_t timestamp = iface.startSecondMs + elapsed;
  std::string comment = audio ? "type:audio" : "type:video";
  if (!iface.description.empty()) {
    comment += ' ';
    comment += iface.description;
  }
  if (!pcap_->WriteNextPacket(file_, iface.id, header.data(), header.size(), data, length, timestamp,
                              comment)) {
    return pcap_->WriteFailed() ? Failed() : false;
  }
  return true;
}

}  // namespace pcap
