// The camera hot-plug monitor against Debian's libudev. There is no udev
// daemon here, so the test sends what one would: a udev-format event on
// netlink group 2 (needs root, as udevd's events come from root).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "base/thread.h"
#include "device_monitoring/device_monitoring_linux.h"

namespace webrtc {
namespace {

// libudev's subsystem hash (MurmurHash2, seed 0).
uint32_t Murmur2(const std::string& s) {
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

// Sends one udevd-style event for a device of the subsystem.
void SendEvent(const std::string& subsystem, int seqnum) {
  std::string props;
  for (const std::string& p : {std::string("ACTION=add"), std::string("DEVPATH=/devices/virtual/emu/video9"),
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
  header.headerSize = sizeof header;
  header.propertiesOff = sizeof header;
  header.propertiesLen = static_cast<uint32_t>(props.size());
  header.subsystemHash = htonl(Murmur2(subsystem));
  std::string message(reinterpret_cast<const char*>(&header), sizeof header);
  message += props;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  ASSERT_GE(fd, 0);
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = 2;
  ASSERT_EQ(sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(message.size()));
  close(fd);
}

class Counter : public DeviceMonitoringCallback {
 public:
  explicit Counter(talk_base::Thread& thread) : thread_(thread) {}
  void DeviceMonitoringListChanged() override {
    if (!thread_.IsCurrent()) wrongThread = true;
    ++changes;
  }
  void DeviceMonitoringBluetoothHeadsetChanged(bool) override { ++headsets; }
  std::atomic<int> changes{0};
  std::atomic<int> headsets{0};
  std::atomic<bool> wrongThread{false};

 private:
  talk_base::Thread& thread_;
};

// Runs f on the thread and waits for it.
template <typename F>
void On(talk_base::Thread& thread, F f) {
  struct Call : talk_base::MessageHandler {
    explicit Call(F& f) : f(f) {}
    void OnMessage(talk_base::Message*) override { f(); }
    F& f;
  } call(f);
  thread.Send(&call);
}

// Waits until the thread has handled everything its socket server woke it
// for: an event sent before is read by then, as the netlink socket has it
// queued when sendto returns.
void Settle(talk_base::Thread& thread) {
  for (int i = 0; i < 3; ++i) On(thread, [] {});
}

TEST(DeviceMonitoringUdevTest, OneCallbackPerCameraEventOnTheStartingThread) {
  ASSERT_EQ(geteuid(), 0u) << "udev events are accepted from root only";
  talk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  Counter counter(worker);
  auto monitor = std::make_unique<DeviceMonitoringLinux>();
  monitor->RegisterCaptureDeviceInfoObserver(counter);
  bool started = false;
  On(worker, [&] { started = monitor->Start(); });
  ASSERT_TRUE(started);

  SendEvent("video4linux", 1);
  Settle(worker);
  for (int i = 0; i < 200 && counter.changes < 1; ++i) Settle(worker);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_FALSE(counter.wrongThread);

  SendEvent("sound", 2);
  Settle(worker);
  EXPECT_EQ(counter.changes, 1) << "the sound event is filtered out";
  SendEvent("video4linux", 3);
  for (int i = 0; i < 200 && counter.changes < 2; ++i) Settle(worker);
  EXPECT_EQ(counter.changes, 2);

  monitor->DeregisterCaptureDeviceInfoObserver();
  SendEvent("video4linux", 4);
  Settle(worker);
  EXPECT_EQ(counter.changes, 2) << "nothing after deregistration";
  EXPECT_EQ(counter.headsets, 0);

  On(worker, [&] { monitor->Stop(); });
  On(worker, [&] { monitor.reset(); });
  worker.Stop();
}

TEST(DeviceMonitoringUdevTest, StartFailsWithoutAUsableLibudev) {
  talk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  for (const std::vector<std::string>& libraries :
       {std::vector<std::string>{"libudev-missing.so.9"}, std::vector<std::string>{UDEV_STUB_PATH}}) {
    DeviceMonitoringLinux monitor(libraries);
    bool started = true;
    On(worker, [&] {
      started = monitor.Start();
      monitor.Stop();
    });
    EXPECT_FALSE(started) << libraries[0];
  }
  // A thread of no kit socket server to register with: refused too.
  DeviceMonitoringLinux monitor;
  EXPECT_FALSE(monitor.Start());
  worker.Stop();
}

}  // namespace
}  // namespace webrtc
