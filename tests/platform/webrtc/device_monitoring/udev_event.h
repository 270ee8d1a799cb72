// What udevd sends its listeners, for tests and benchmarks on a machine
// without a udev daemon: a udev-format event (the "libudev" header with the
// subsystem's hash for the listeners' socket filters, then the properties)
// sent on netlink group 2. Only root's events are accepted by listeners.
#ifndef TESTS_PLATFORM_WEBRTC_DEVICE_MONITORING_UDEV_EVENT_H_
#define TESTS_PLATFORM_WEBRTC_DEVICE_MONITORING_UDEV_EVENT_H_

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace udev_test {

// libudev's subsystem hash (MurmurHash2, seed 0).
inline uint32_t Murmur2(const std::string& s) {
  const uint32_t m = 0x5bd1e995;
  uint32_t h = static_cast<uint32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t n = s.size();
  for (; n >= 4; n -= 4, p += 4) {
    uint32_t k = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = h * m ^ k;
  }
  switch (n) {
    case 3: h ^= p[2] << 16; [[fallthrough]];
    case 2: h ^= p[1] << 8; [[fallthrough]];
    case 1: h ^= p[0]; h *= m;
  }
  h ^= h >> 13;
  h *= m;
  return h ^ h >> 15;
}

// One event for a device node of the subsystem.
inline std::string Event(const std::string& subsystem, const std::string& action, int seqnum) {
  std::string props;
  for (const std::string& p : {"ACTION=" + action, std::string("DEVPATH=/devices/virtual/emu/video9"),
                               "SUBSYSTEM=" + subsystem, "SEQNUM=" + std::to_string(seqnum),
                               std::string("DEVNAME=/dev/video9"), std::string("MAJOR=81"), std::string("MINOR=9")}) {
    props += p;
    props += '\0';
  }
  struct Header {
    char prefix[8];
    uint32_t magic, headerSize, propertiesOff, propertiesLen, subsystemHash, devtypeHash, bloomHi, bloomLo;
  } header{};
  std::memcpy(header.prefix, "libudev", 8);
  header.magic = htonl(0xfeedcafe);
  header.headerSize = header.propertiesOff = sizeof header;
  header.propertiesLen = static_cast<uint32_t>(props.size());
  header.subsystemHash = htonl(Murmur2(subsystem));
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + props;
}

// Sends the event to udev's listeners; false when it could not be sent.
inline bool Send(const std::string& event) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return false;
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = 2;
  const bool sent = sendto(fd, event.data(), event.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                    static_cast<ssize_t>(event.size());
  close(fd);
  return sent;
}

}  // namespace udev_test

#endif  // TESTS_PLATFORM_WEBRTC_DEVICE_MONITORING_UDEV_EVENT_H_
