// Writes an RTP dump of a made-up two-peer call the way the peer transports
// do: outgoing packets with their second byte multiplexed, incoming ones
// multiplexed by the (simulated) peer and restored here. Audio and video RTP
// with known sequence numbers and RTCP sender reports flow both ways for two
// peers; P1 leaves half way, P2 stays until the dump is closed.
//
// Time is virtual (20 ms per round), the file name comes from a fixed local
// time: 2024-02-03 09:05:07. Prints the dump's path.
//
// Usage: rtp_dump_demo --dir DIR [--account A] [--rounds N] [--after N]
//                      [--limit-bytes N]
//   --rounds N       rounds of packets while both peers are present (50)
//   --after N        rounds for P2 alone after P1 left (10)
//   --limit-bytes N  cap the size of files this process may write (as a full
//                    disk would), to show a failed write leaves a clean file
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transport/packet_mux/rtp_mux.h"
#include "transport/rtp_dump/rtp_file_writer.h"

namespace {

struct Peer {
  std::string id;
  uint32_t ip;
  uint32_t port;
  uint8_t audioPt;
  uint8_t videoPt;
  uint32_t ssrcBase;
};

constexpr uint32_t kLocalIp = 0xC0A8010A;  // 192.168.1.10
constexpr uint32_t kLocalPort = 40000;
// Audio sequence numbers cross the 16-bit wrap; video ones do not.
constexpr uint16_t kAudioSeqStart = 65500;
constexpr uint16_t kVideoSeqStart = 1000;
constexpr int kRtcpEvery = 10;

void Put16(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::vector<uint8_t> Rtp(uint8_t pt, bool marker, uint16_t seq, uint32_t ts, uint32_t ssrc,
                         size_t payload) {
  std::vector<uint8_t> p(12 + payload);
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | pt);
  Put16(p, 2, seq);
  Put32(p, 4, ts);
  Put32(p, 8, ssrc);
  for (size_t i = 12; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31 + seq);
  return p;
}

// An RTCP sender report without report blocks (28 bytes).
std::vector<uint8_t> SenderReport(uint32_t ssrc, uint32_t rtpTs, uint32_t packets) {
  std::vector<uint8_t> p(28, 0);
  p[0] = 0x80;
  p[1] = 200;
  Put16(p, 2, 6);
  Put32(p, 4, ssrc);
  Put32(p, 8, 0xE9A1B2C3);  // NTP seconds
  Put32(p, 12, 0x40000000);
  Put32(p, 16, rtpTs);
  Put32(p, 20, packets);
  Put32(p, 24, packets * 160);
  return p;
}

struct Demo {
  pcap::RtpFileWriter& writer;
  int failures = 0;

  void Send(const Peer& peer, std::vector<uint8_t> packet, bool audio) {
    packet[1] = pcap::RtpMux::RtpMux(packet[1], audio);
    if (!writer.WriteOutgoingPacket(peer.id, audio, reinterpret_cast<const char*>(packet.data()),
                                    packet.size(), kLocalIp, kLocalPort, peer.ip, peer.port)) {
      ++failures;
    }
  }
  void Receive(const Peer& peer, std::vector<uint8_t> packet, bool audio) {
    packet[1] = pcap::RtpMux::RtpMux(packet[1], audio);  // the peer's side
    bool isAudio = true;
    packet[1] = pcap::RtpMux::RtpDemux(packet[1], &isAudio, nullptr);
    if (!writer.WriteIncomingPacket(peer.id, isAudio, reinterpret_cast<const char*>(packet.data()),
                                    packet.size(), kLocalIp, kLocalPort, peer.ip, peer.port)) {
      ++failures;
    }
  }

  // Round n for one peer: one audio and one video packet each way, and every
  // tenth round a sender report per media kind each way.
  void Round(const Peer& peer, int n) {
    const uint16_t aseq = static_cast<uint16_t>(kAudioSeqStart + n);
    const uint16_t vseq = static_cast<uint16_t>(kVideoSeqStart + n);
    const uint32_t ats = 160u * n;
    const uint32_t vts = 3000u * (n / 2);
    const size_t videoPayload = 100 + (n * 37) % 900;  // lengths that need padding and not
    Send(peer, Rtp(peer.audioPt, n == 0, aseq, ats, peer.ssrcBase + 1, 160), true);
    Send(peer, Rtp(peer.videoPt, n % 2 == 1, vseq, vts, peer.ssrcBase + 2, videoPayload), false);
    Receive(peer, Rtp(peer.audioPt, n == 0, aseq, ats, peer.ssrcBase + 3, 160), true);
    Receive(peer, Rtp(peer.videoPt, n % 2 == 1, vseq, vts, peer.ssrcBase + 4, videoPayload + 2),
            false);
    if (n % kRtcpEvery == kRtcpEvery - 1) {
      Send(peer, SenderReport(peer.ssrcBase + 1, ats, n + 1), true);
      Send(peer, SenderReport(peer.ssrcBase + 2, vts, n + 1), false);
      Receive(peer, SenderReport(peer.ssrcBase + 3, ats, n + 1), true);
      Receive(peer, SenderReport(peer.ssrcBase + 4, vts, n + 1), false);
    }
  }
};

int Usage() {
  std::fprintf(stderr,
               "usage: rtp_dump_demo --dir DIR [--account A] [--rounds N] [--after N] "
               "[--limit-bytes N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::string account = "A";
  int rounds = 50;
  int after = 10;
  long long limitBytes = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--dir") {
      dir = value;
    } else if (arg == "--account") {
      account = value;
    } else if (arg == "--rounds") {
      rounds = std::atoi(value);
    } else if (arg == "--after") {
      after = std::atoi(value);
    } else if (arg == "--limit-bytes") {
      limitBytes = std::atoll(value);
    } else {
      return Usage();
    }
  }
  if (dir.empty() || rounds < 0 || after < 0) return Usage();

  if (limitBytes >= 0) {
    // A write beyond the limit then fails with EFBIG, as on a full disk,
    // instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::perror("setrlimit");
      return 1;
    }
  }

  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  // 2024-02-03 09:05:07.250 UTC.
  pcap::ManualDumpClock clock(1706951107250ull, local, 5000);

  pcap::RtpFileWriter writer(dir, clock);
  if (!writer.Open(account)) {
    std::fprintf(stderr, "rtp_dump_demo: cannot open a dump in %s\n", dir.c_str());
    return 1;
  }
  std::printf("%s\n", writer.CurrentFile().c_str());

  const Peer p1{"P1", 0xCB007105, 50001, 0, 120, 0x11110000};  // 203.0.113.5, PCMU, VP8
  const Peer p2{"P2", 0xC6336407, 50002, 8, 122, 0x22220000};  // 198.51.100.7, PCMA, H.264
  if (!writer.AddPeer(p1.id) || !writer.AddPeer(p2.id)) {
    std::fprintf(stderr, "rtp_dump_demo: peers not added\n");
  }

  Demo demo{writer};
  for (int n = 0; n < rounds; ++n) {
    demo.Round(p1, n);
    demo.Round(p2, n);
    clock.Advance(20);
  }
  writer.RemovePeer(p1.id);
  for (int n = rounds; n < rounds + after; ++n) {
    demo.Round(p2, n);
    clock.Advance(20);
  }
  writer.Close();
  if (demo.failures) std::fprintf(stderr, "rtp_dump_demo: %d packets not written\n", demo.failures);
  return 0;
}
