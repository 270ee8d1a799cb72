// The media packet path of the transport manager with the RTP dump off and
// on, and the dump writer itself, each beside an anchor in the same run:
//
//   path   packets/s from SendMediaPacket on one manager to the peer
//          manager's receiver (two managers joined on loopback, ZRTP secure,
//          SRTP both ways), dump off and dump on, beside a bare UDP
//          sendto/recv loop on loopback with the same packet sizes
//   writer packets/s into the dump file: buffered blocks (what the dump
//          does now) beside writing and flushing each block (what it did)
//
// Sizes: 172 bytes (a 20 ms voice packet) and 1200 bytes (a video packet).
//   bench_transport_dump [--packets N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "pairs.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transportmgr/transportmgr.h"
#include "transport/zid_cache/ZIDCacheMem.h"

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Sink : public voip::TransportMgrObserver, public voip::MediaPacketsReceiver {
 public:
  void OnTransportMgr_ChannelInitialized(const std::string&) override { initialised = true; }
  void OnTransportMgr_MessageAvailable(const std::string&) override {}
  void OnTransportMgr_ConnectionStateChanged(const std::string&, voip::ConnectionState, voip::ConnectionState) override {}
  void OnTransportMgr_IncomingMediaStateChanged(const std::string&, bool, bool) override {}
  void OnTransportMgr_JitterBufferFlagsReceived(const std::string&, unsigned) override {}
  void OnTransportMgr_ZrtpStateChanged(const std::string&, voip::ZrtpState s) override {
    if (s == voip::ZrtpState_SecureVerified) secure = true;
  }
  void RecvMediaPacket(const std::string&, bool, const uint8_t*, unsigned) override { ++received; }
  bool initialised = false;
  bool secure = false;
  std::atomic<long> received{0};
};

bool Pump(talk_base::Thread& owner, const std::function<bool()>& done, int ms) {
  double end = Seconds() + ms / 1000.0;
  while (!done()) {
    if (Seconds() > end) return false;
    owner.ProcessMessages(5);
  }
  return true;
}

// Sends `count` packets of `size` bytes in bursts the loopback socket
// buffers take, waiting for the receiver between bursts; packets/s.
double PathRate(voip::TransportMgrImpl& a, Sink& bob, size_t size, long count) {
  std::vector<uint8_t> p(size, 0x5A);
  p[0] = 0x80;
  p[1] = 111;
  const long burst = 200;
  // Sequence numbers go on from run to run: SRTP drops a replayed index.
  static uint16_t seq = 0;
  long before = bob.received;
  double start = Seconds();
  for (long sent = 0; sent < count; sent += burst) {
    for (long i = 0; i < burst; ++i, ++seq) {
      p[2] = static_cast<uint8_t>(seq >> 8);
      p[3] = static_cast<uint8_t>(seq);
      a.SendMediaPacket("bob", true, false, p.data(), static_cast<unsigned>(p.size()));
    }
    double wait = Seconds() + 0.5;
    while (bob.received - before < sent + burst - 5 && Seconds() < wait) talk_base::Thread::SleepMs(0);
  }
  return (bob.received - before) / (Seconds() - start);
}

// The anchor: the same bursts over a bare UDP socket pair on loopback.
double SendtoRate(size_t size, long count) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
  int buf = 524288;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  std::vector<uint8_t> p(size, 0x5A), in(2048);
  const long burst = 200;
  long got = 0;
  double start = Seconds();
  for (long sent = 0; sent < count; sent += burst) {
    for (long i = 0; i < burst; ++i)
      sendto(tx, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    for (long i = 0; i < burst; ++i)
      if (recv(rx, in.data(), in.size(), MSG_DONTWAIT) > 0) ++got;
  }
  double rate = got / (Seconds() - start);
  close(rx);
  close(tx);
  return rate;
}

std::string TempDir() {
  char tmpl[] = "/tmp/bench_dump.XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "/tmp";
}

}  // namespace

int main(int argc, char** argv) {
  long packets = 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--packets") packets = std::atol(argv[++i]);
  const std::string dir = TempDir();

  // The writer alone: the buffered dump beside one that writes and flushes
  // every block on its own (the dump's former way), same packets.
  {
    pcap::RtpFileWriter buffered(dir);
    buffered.Open("buffered");
    buffered.AddPeer("p");
    pcap::Dump_Writer perBlock;
    perBlock.DumpWriterOpen(dir + "/per_block.pcapng");
    perBlock.AddInterface("dst:p", "dst:p host:per_block", 0, false);
    printf("dump writer: 21 interleaved rounds; ratio = per-block time / buffered time\n");
    for (size_t size : {size_t{172}, size_t{1200}}) {
      std::vector<char> data(size, 0x33);
      bench_pairs::Run({"dump write " + std::to_string(size) + " B", 100,
                        [&] {
                          for (int i = 0; i < 100; ++i)
                            buffered.WriteOutgoingPacket("p", true, data.data(), static_cast<unsigned>(size),
                                                         0x7F000001, 1, 0x7F000001, 2);
                        },
                        [&] {
                          for (int i = 0; i < 100; ++i)
                            perBlock.WriteNextPacket("dst:p", true, reinterpret_cast<const uint8_t*>(data.data()),
                                                     static_cast<unsigned>(size), 0, 0x7F000001, 1, 0x7F000001, 2);
                        },
                        "write and flush per block"},
                       21);
      // Keep the files small between sizes.
      buffered.Open("buffered");
      buffered.AddPeer("p");
      perBlock.DumpWriterOpen(dir + "/per_block_" + std::to_string(size) + ".pcapng");
      perBlock.AddInterface("dst:p", "dst:p host:per_block", 0, false);
    }
  }

  // The path between two managers.
  talk_base::AutoThread owner;
  ZIDCacheMem cacheA, cacheB;
  Sink alice, bob;
  auto settings = [&](ZIDCache* cache) {
    voip::TransportMgrSettings s;
    s.transport.loopback_only = true;
    s.transport.extra_allocator_flags = cricket::PORTALLOCATOR_DISABLE_TCP;
    s.transport.zid_cache = cache;
    s.dump_folder = dir;
    return s;
  };
  voip::TransportMgrImpl a(alice, owner, nullptr, settings(&cacheA));
  voip::TransportMgrImpl b(bob, owner, nullptr, settings(&cacheB));
  a.CreateTransportChannel("bob", &alice, 1, false, false, nullptr, false);
  b.CreateTransportChannel("alice", &bob, 2, false, false, nullptr, false);
  if (!Pump(owner, [&] { return alice.initialised && bob.initialised; }, 5000)) return 1;
  b.ReceiveTransportMsg("alice", a.GetCurrentTransportMessage("bob", true));
  a.ReceiveTransportMsg("bob", b.GetCurrentTransportMessage("alice", true));
  if (!Pump(owner, [&] { return alice.secure && bob.secure; }, 10000)) {
    fprintf(stderr, "the two managers did not become secure\n");
    return 1;
  }
  printf("\n%-22s %14s %14s %14s %10s %12s\n", "path, packet size", "dump off p/s", "dump on p/s",
         "bare sendto p/s", "on/off", "off/sendto");
  for (size_t size : {size_t{172}, size_t{1200}}) {
    std::vector<double> off, on, bare;
    for (int round = 0; round < 3; ++round) {
      off.push_back(PathRate(a, bob, size, packets));
      a.StartRtpDumpWriter("alice");
      b.StartRtpDumpWriter("bob");
      on.push_back(PathRate(a, bob, size, packets));
      a.StopRtpDumpWriter();
      b.StopRtpDumpWriter();
      bare.push_back(SendtoRate(size, packets));
    }
    double mOff = bench_pairs::Median(off), mOn = bench_pairs::Median(on), mBare = bench_pairs::Median(bare);
    printf("%-22s %14.0f %14.0f %14.0f %10.2f %12.2f\n", (std::to_string(size) + " B").c_str(), mOff, mOn, mBare,
           mOn / mOff, mOff / mBare);
  }
  a.DestroyTransportChannel("bob");
  b.DestroyTransportChannel("alice");
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
