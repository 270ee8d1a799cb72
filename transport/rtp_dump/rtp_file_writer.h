// The RTP dump of a call: every media packet of every peer, in clear, in one
// pcapng file in the application data folder. Each peer P gets two raw-IPv4
// interfaces, "dst:P" for what is sent to it and "src:P" for what comes from
// it, described as "dst:P host:H" / "src:P host:H" where H is the label the
// dump was opened with (the call's account id) in its safe form (see
// DumpFileLabel), as in the file name. Removing a peer, or closing,
// ends each of its interfaces with a 4-byte end-of-stream packet 08 CB 00 00.
//
// File name: <data folder>/YYYY.MM.DD_hh.mm.ss_<label>.pcapng in local time.
// The label is reduced to one safe file-name component (see
// DumpFileLabel); when that name exists already (a second dump in the same
// second) "_2", "_3" ... is added before the extension. Files are created
// owner-only and never truncated.
//
// Blocks are buffered in memory (at most kBufferBytes) and reach the file
// when the buffer is full, on Flush (the transport manager calls it every
// second while a dump runs), and at Close; a write error loses at most what
// was buffered and ends the dump with a whole block.
//
// Open/Close/AddPeer/RemovePeer come from the engine worker and the packet
// writes from the "network" thread: every operation takes one recursive
// mutex, which also serialises the file writes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "transport/rtp_dump/dump_clock.h"
#include "transport/rtp_dump/dump_writer.h"

namespace pcap {

// `name` reduced to something that is safe inside one file-name component:
// path separators, control characters and NUL become '_', a dot after a dot
// becomes '_' (no ".." survives), and the result is cut to at most
// kMaxLabelBytes without splitting a UTF-8 sequence. Ordinary account ids
// (letters, digits, '@', '.', '-', '+', '_', non-ASCII text) stay as they are.
std::string DumpFileLabel(const std::string& name);
constexpr size_t kMaxLabelBytes = 128;

class RtpFileWriter {
 public:
  struct known_peer_t {
    bool interfacesPresent = false;
  };

  // `dataFolder` must exist; dumps are created directly inside it.
  explicit RtpFileWriter(std::string dataFolder, DumpClock& clock = SystemDumpClock());
  ~RtpFileWriter();
  RtpFileWriter(const RtpFileWriter&) = delete;
  RtpFileWriter& operator=(const RtpFileWriter&) = delete;

  // Starts a new dump (closing one still open), forgetting every peer.
  bool Open(const std::string& name);
  // Ends every peer's interfaces, forgets the peers and closes the file.
  void Close();
  // Records the peer and, with a dump open, adds both of its interfaces.
  // True when the peer was already known, when no dump is open, or when both
  // interfaces were added.
  bool AddPeer(const std::string& peer);
  // Ends the peer's interfaces (when present) and forgets it.
  void RemovePeer(const std::string& peer);

  // Only with an open dump and a known peer. `data` is the RTP or RTCP
  // packet as it goes on the wire (before protection) or as it came off it
  // (after unprotection). Addresses are IPv4 values, ports 16-bit values.
  bool WriteOutgoingPacket(const std::string& peer, bool audio, const char* data, unsigned length,
                           uint32_t localIp, uint32_t localPort, uint32_t remoteIp,
                           uint32_t remotePort);
  bool WriteIncomingPacket(const std::string& peer, bool audio, const char* data, unsigned length,
                           uint32_t localIp, uint32_t localPort, uint32_t remoteIp,
                           uint32_t remotePort);

  // Writes the buffered blocks of an open dump.
  void Flush();
  static constexpr size_t kBufferBytes = 64 * 1024;

  bool IsOpen() const;
  // Path of the open dump; empty when none is open.
  std::string CurrentFile() const;

 private:
  bool OpenFile();
  bool DumpOpen() const;
  void CheckDumpAlive();
  void WriteEndMarkers(const std::string& peer);
  bool WritePacket(const std::string& peer, bool outgoing, bool audio, const char* data,
                   unsigned length, uint32_t srcIp, uint32_t srcPort, uint32_t dstIp,
                   uint32_t dstPort);
  std::string Description(const std::string& interfaceName) const;

  mutable std::recursive_mutex mutex_;
  const std::string dataFolder_;
  DumpClock& clock_;
  std::unique_ptr<Dump_Writer> dump_;
  std::map<std::string, known_peer_t> peers_;
  std::string hostLabel_;
  std::string path_;
};

}  // namespace pcap
