// mtu_probe_pair: two MTU probers (each an RTPMtuUtility with an RTCP sender
// for the APP framing) talk over real UDP sockets that refuse to fragment
// (IP_MTU_DISCOVER = IP_PMTUDISC_DO), for a few seconds of real time: each
// sends its probes standalone, acknowledges the other's, and adopts the
// prober's MTU at most every 5000 ms, as a video session does.
//
//   mtu_probe_pair [--ns-a NAME --addr-a IP] [--ns-b NAME --addr-b IP] [--seconds S]
//
// Without namespaces both sockets are on 127.0.0.1. With them, each socket
// is made inside its network namespace (/var/run/netns/NAME; needs the right
// to enter it). Output: "probe <A|B> <size>" per probe sent, "send-refused
// <A|B> <size>" when the kernel refuses a packet as too big, "adopt <A|B>
// <mtu>", and at the end "mtu <A|B> <mtu>".
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "transport/rtp_rtcp/rtcp_parser.h"
#include "transport/rtp_rtcp/rtcp_sender.h"
#include "transport/rtp_rtcp/rtp_mtu_utility.h"

namespace {

const uint32_t kAdoptIntervalMs = 5000;
const uint16_t kDefaultMtu = 1400;

int EnterNamespace(const std::string& name) {
  if (name.empty()) return 0;
  std::string path = "/var/run/netns/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = setns(fd, CLONE_NEWNET);
  close(fd);
  return r;
}

struct Side : public webrtc::Transport {
  char name;
  int fd = -1;
  sockaddr_in peer{};
  webrtc::RTPMtuUtility prober;
  webrtc::RTCPSender rtcp;
  uint16_t mtu = kDefaultMtu;
  uint32_t last_adopt = 0;
  uint16_t last_probe_size = 0;

  explicit Side(char n) : name(n), rtcp(n == 'A' ? 0xAAAA : 0xBBBB, false, nullptr) { rtcp.RegisterSendTransport(this); }
  int SendRtpPacket(const void*, int) override { return -1; }
  int SendRTCPPacket(const void* data, int length) override {
    ssize_t n = sendto(fd, data, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    if (n < 0 && errno == EMSGSIZE) std::printf("send-refused %c %u\n", name, last_probe_size);
    return static_cast<int>(n);
  }
};

// A socket bound to a port the system chooses on addr; *port gets it.
int OpenSocket(const std::string& ns, const char* addr, uint16_t* port) {
  if (EnterNamespace(ns) != 0) {
    std::fprintf(stderr, "cannot enter network namespace %s: %s\n", ns.c_str(), std::strerror(errno));
    return -1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Without this Linux fragments locally and every size would pass.
  int pmtu = IP_PMTUDISC_DO;
  setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, addr, &a.sin_addr);
  socklen_t length = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    std::fprintf(stderr, "cannot bind a probe socket on %s: %s\n", addr, std::strerror(errno));
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ns_a, ns_b, addr_a = "127.0.0.1", addr_b = "127.0.0.1";
  int seconds = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string o = argv[i];
    if (o == "--ns-a") ns_a = argv[i + 1];
    else if (o == "--ns-b") ns_b = argv[i + 1];
    else if (o == "--addr-a") addr_a = argv[i + 1];
    else if (o == "--addr-b") addr_b = argv[i + 1];
    else if (o == "--seconds") seconds = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", o.c_str());
      return 2;
    }
  }
  // Remember where we started so both sockets are made from a known place.
  int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  Side a('A'), b('B');
  uint16_t port_a = 0, port_b = 0;
  a.fd = OpenSocket(ns_a, addr_a.c_str(), &port_a);
  if (home >= 0) setns(home, CLONE_NEWNET);
  b.fd = OpenSocket(ns_b, addr_b.c_str(), &port_b);
  if (home >= 0) {
    setns(home, CLONE_NEWNET);
    close(home);
  }
  if (a.fd < 0 || b.fd < 0) {
    std::fprintf(stderr, "cannot open the probe sockets\n");
    return 1;
  }
  for (Side* s : {&a, &b}) {
    Side* other = s == &a ? &b : &a;
    s->peer.sin_family = AF_INET;
    s->peer.sin_port = htons(s == &a ? port_b : port_a);
    inet_pton(AF_INET, (s == &a ? addr_b : addr_a).c_str(), &s->peer.sin_addr);
    s->prober.Enable(true);
    s->last_adopt = talk_base::Time();
    (void)other;
  }
  const uint32_t end = talk_base::Time() + static_cast<uint32_t>(seconds) * 1000;
  std::vector<uint8_t> buffer(2048);
  while (static_cast<int32_t>(talk_base::Time() - end) < 0) {
    pollfd fds[2] = {{a.fd, POLLIN, 0}, {b.fd, POLLIN, 0}};
    poll(fds, 2, 10);
    const uint32_t now = talk_base::Time();
    for (Side* s : {&a, &b}) {
      for (;;) {
        ssize_t n = recv(s->fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        std::vector<webrtc::RtcpItem> items;
        if (!webrtc::RtcpParser::Parse(buffer.data(), static_cast<size_t>(n), &items)) continue;
        for (const auto& item : items) {
          if (item.kind == webrtc::RtcpItem::kApp && item.subtype == webrtc::kAppMtu &&
              item.name == webrtc::kAppMtu && item.data.size() <= 0xFFFF) {
            s->prober.IncomingMtuProbePacket(item.data.data(), static_cast<uint16_t>(item.data.size()));
          }
        }
      }
      uint8_t app[webrtc::RTPMtuUtility::kMaxBuffer];
      uint16_t length = 0;
      if (s->prober.GetMtuAsBuffer(now, app, length)) {
        s->last_probe_size = static_cast<uint16_t>(length - webrtc::RTPMtuUtility::kProbeHeader);
        std::printf("probe %c %u\n", s->name, s->last_probe_size);
        if (s->rtcp.SendApplicationSpecificDataNonCompound(webrtc::kAppMtu, webrtc::kAppMtu, app, length) != 0) {
          std::printf("app-refused %c %u\n", s->name, s->last_probe_size);
        }
      }
      if (s->prober.GetAckAsBuffer(now, app, length)) {
        s->rtcp.SendApplicationSpecificDataNonCompound(webrtc::kAppMtu, webrtc::kAppMtu, app, length);
      }
      if (static_cast<int32_t>(now - s->last_adopt) >= static_cast<int32_t>(kAdoptIntervalMs)) {
        s->last_adopt = now;
        uint16_t mtu = s->prober.Mtu();
        if (mtu != 0 && mtu != s->mtu) {
          s->mtu = mtu;
          std::printf("adopt %c %u\n", s->name, mtu);
        }
      }
    }
    std::fflush(stdout);
  }
  std::printf("mtu A %u\nmtu B %u\n", a.prober.Mtu(), b.prober.Mtu());
  close(a.fd);
  close(b.fd);
  return 0;
}
