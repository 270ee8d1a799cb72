// Decrypts a capture of a zrtp_pair run with libsrtp2 and compares every
// media packet with the cleartext the pair tool made.
//
//   zrtp_capture_check KEYS CAPTURE
//
// KEYS: the pair tool's --keys-out (side, port, key, salt, tag length).
// CAPTURE: a classic pcap of IPv4/UDP over Ethernet (tshark on lo, turned
// into pcap by editcap).
//
// Per direction it prints how many ZRTP, SRTP and SRTCP packets it saw, how
// many decrypted to exactly the expected cleartext, how many did not, and
// whether any packet left in clear. Exit status 0 only when every media
// packet decrypted to its cleartext.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libsrtp_oracle.h"
#include "media_pattern.h"

namespace {

using Bytes = std::vector<uint8_t>;

int nibble(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool unhex(const std::string& s, Bytes* out) {
  if (s.size() % 2)
    return false;
  out->resize(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    (*out)[i / 2] = uint8_t(hi << 4 | lo);
  }
  return true;
}

uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// Calls `fn(srcPort, dstPort, payload)` for each IPv4/UDP frame of a classic
// little-endian pcap with Ethernet framing. False when the file is not one.
template <class Fn>
bool forEachDatagram(const std::string& path, Fn fn) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> raw(in ? size_t(in.tellg()) : 0);
  in.seekg(0);
  in.read(raw.data(), std::streamsize(raw.size()));
  const uint8_t* d = reinterpret_cast<const uint8_t*>(raw.data());
  size_t n = raw.size(), pos = 24;
  auto le32 = [&](size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
                                      uint32_t(d[at + 3]) << 24; };
  if (n < 24 || (le32(0) != 0xa1b2c3d4 && le32(0) != 0xa1b23c4d) || le32(20) != 1)
    return false;
  while (n - pos >= 16) {
    size_t caplen = le32(pos + 8);
    pos += 16;
    if (caplen > n - pos)
      return false;
    const uint8_t* f = d + pos;
    pos += caplen;
    if (caplen < 14 + 20 + 8 || get16(f + 12) != 0x0800)
      continue;
    const uint8_t* ip = f + 14;
    size_t ihl = size_t(ip[0] & 0x0F) * 4;
    if ((ip[0] >> 4) != 4 || ip[9] != 17 || ihl < 20 || caplen < 14 + ihl + 8)
      continue;
    const uint8_t* udp = ip + ihl;
    size_t ulen = get16(udp + 4);
    if (ulen < 8 || ulen > caplen - 14 - ihl)
      continue;
    fn(get16(udp), get16(udp + 2), Bytes(udp + 8, udp + ulen));
  }
  return true;
}

struct Direction {
  char from = '?';
  std::unique_ptr<LibSrtp> rx;
  uint64_t zrtp = 0, srtp = 0, srtcp = 0, ok = 0, bad = 0, clear = 0;
  std::set<uint32_t> wrapped;  // SSRCs whose sequence numbers wrapped
  std::map<uint32_t, uint16_t> lastSeq;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zrtp_capture_check KEYS PACKETS\n");
    return 2;
  }
  std::map<unsigned, Direction> bySource;  // source port -> direction
  std::ifstream keys(argv[1]);
  std::string line;
  while (std::getline(keys, line)) {
    std::istringstream in(line);
    char side;
    unsigned port;
    std::string key, salt;
    int tag;
    Bytes k, s;
    if (!(in >> side >> port >> key >> salt >> tag) || !unhex(key, &k) || !unhex(salt, &s)) {
      std::fprintf(stderr, "bad key line\n");
      return 2;
    }
    Direction& d = bySource[port];
    d.from = side;
    d.rx.reset(new LibSrtp(false, k, s, tag));
    if (!d.rx->ok()) {
      std::fprintf(stderr, "libsrtp2 refused the keys of side %c\n", side);
      return 2;
    }
  }
  // The test stops its capture after sending this marker; loopback frames
  // are captured in order, so seeing it means nothing sent before is missing.
  bool endMarker = false;
  bool readable = forEachDatagram(argv[2], [&](unsigned src, unsigned, Bytes p) {
    static const std::string kEndMarker = "\xff" "capture-end";
    if (std::string(p.begin(), p.end()) == kEndMarker)
      endMarker = true;
    auto it = bySource.find(src);
    if (it == bySource.end() || p.empty())
      return;
    Direction& d = it->second;
    if ((p[0] >> 4) == 1) {
      ++d.zrtp;
      return;
    }
    if (media_pattern::genuine(p.data(), p.size())) {
      ++d.clear;  // a media packet on the wire in clear
      return;
    }
    bool rtcp = p.size() > 1 && media_pattern::isRtcp(p[1]);
    (rtcp ? d.srtcp : d.srtp)++;
    if (d.rx->unprotect(&p, rtcp) && media_pattern::genuine(p.data(), p.size())) {
      ++d.ok;
      if (!rtcp) {
        uint32_t ssrc = media_pattern::get32(&p[8]);
        uint16_t seq = uint16_t((p[2] << 8) | p[3]);
        auto last = d.lastSeq.find(ssrc);
        if (last != d.lastSeq.end() && seq < last->second && last->second - seq > 30000)
          d.wrapped.insert(ssrc);
        d.lastSeq[ssrc] = seq;
      }
    } else {
      ++d.bad;
    }
  });
  if (!readable) {
    std::fprintf(stderr, "%s is not a pcap of Ethernet frames\n", argv[2]);
    return 2;
  }
  std::printf("end_marker=%d\n", endMarker);
  bool allOk = !bySource.empty();
  for (auto& e : bySource) {
    Direction& d = e.second;
    std::printf("from=%c zrtp=%llu srtp=%llu srtcp=%llu decrypted=%llu failed=%llu clear=%llu wrapped_streams=%zu\n",
                d.from, (unsigned long long)d.zrtp, (unsigned long long)d.srtp, (unsigned long long)d.srtcp,
                (unsigned long long)d.ok, (unsigned long long)d.bad, (unsigned long long)d.clear, d.wrapped.size());
    allOk = allOk && d.bad == 0 && d.clear == 0 && d.ok > 0;
  }
  return allOk ? 0 : 1;
}
