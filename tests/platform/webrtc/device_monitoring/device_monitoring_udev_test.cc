// The camera hot-plug monitor against Debian's libudev. There is no udev
// daemon here, so the test sends what one would: a udev-format event on
// netlink group 2 (needs root, as udevd's events come from root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/thread.h"
#include "device_monitoring/device_monitoring_linux.h"
#include "udev_event.h"

namespace webrtc {
namespace {

void SendEvent(const std::string& subsystem, int seqnum) {
  ASSERT_TRUE(udev_test::Send(udev_test::Event(subsystem, "add", seqnum)));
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
