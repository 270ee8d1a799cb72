// A pcapng capture of named raw-IPv4 interfaces. Each packet gets an invented
// IPv4/UDP header with the given addresses and ports, a comment made of its
// media kind and the interface's description, and a millisecond time stamp:
// the interface's start second plus the monotonic time since it was added,
// so time stamps keep increasing when the wall clock jumps.
//
// A write that fails closes the file; the file then ends with the last whole
// block (see PcapNG_Writer) and every later call is refused.
//
// Not locked: RtpFileWriter serialises calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "transport/rtp_dump/dump_clock.h"
#include "transport/rtp_dump/pcapng_writer.h"

namespace pcap {

class Dump_Writer {
 public:
  static constexpr size_t kInventedHeaderSize = 28;
  static constexpr uint32_t kUnitsPerSecond = 1000;

  explicit Dump_Writer(DumpClock& clock = SystemDumpClock());
  ~Dump_Writer();
  Dump_Writer(const Dump_Writer&) = delete;
  Dump_Writer& operator=(const Dump_Writer&) = delete;

  // Closes an open file, then creates `path` and writes the section header.
  // The file is created new and readable by its owner only: an existing file
  // is never opened or truncated (false, with `error` = EEXIST).
  bool DumpWriterOpen(const std::string& path, int* error = nullptr);
  // Writes what is still buffered, then closes.
  void DumpWriterClose();
  // Blocks collect in memory up to `bytes` before they are written (0: each
  // block at once); applies to files opened afterwards.
  void SetBufferLimit(size_t bytes) { bufferLimit_ = bytes; }
  // Writes the buffered blocks; a failure closes the file like a failed write.
  bool Flush();
  bool IsOpen() const { return file_ != nullptr; }

  // False for a name already present. The interface starts at the current
  // UTC second, or at `startTick` / 1000 when `useGivenTime` is set; packet
  // times count from `startTick` on the monotonic clock.
  bool AddInterface(const std::string& name, const std::string& description, uint64_t startTick,
                    bool useGivenTime);
  // Forgets the interface; its block stays in the file, later packets for it
  // are refused.
  void RemoveInterface(const std::string& name);
  bool HasInterface(const std::string& name) const;

  // One packet on interface `name` at monotonic time `nowTick`. Addresses are
  // IPv4 values (127.0.0.1 is 0x7F000001), ports are 16-bit values.
  bool WriteNextPacket(const std::string& name, bool audio, const uint8_t* data, unsigned length,
                       uint64_t nowTick, uint32_t srcIp, uint32_t srcPort, uint32_t dstIp,
                       uint32_t dstPort);

 private:
  struct network_interface_t {
    std::string description;
    uint32_t id = 0;
    uint64_t startSecondMs = 0;
    uint64_t startTick = 0;
  };

  bool Failed();

  DumpClock& clock_;
  FILE* file_ = nullptr;
  size_t bufferLimit_ = 0;
  std::unique_ptr<PcapNG_Writer> pcap_;
  std::map<std::string, network_interface_t> interfaces_;
};

}  // namespace pcap
