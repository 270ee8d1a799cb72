// Sends 100 udevd-style "video4linux" events on netlink and times, for each,
// how long it takes to reach the camera monitor's callback (on its kit
// thread's socket server) and to reach a bare libudev monitor polled by a
// thread of its own. Prints p50/p99 of both and of the difference: the goal
// is the monitor's p99 within 5 ms of the bare monitor's.
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "device_monitoring/device_monitoring_linux.h"
#include "udev_event.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvents = 100;
std::atomic<int64_t> gMonitorNs[kEvents];
std::atomic<int64_t> gBareNs[kEvents];
std::atomic<int> gMonitorCount{0};

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

class Callback : public webrtc::DeviceMonitoringCallback {
 public:
  void DeviceMonitoringListChanged() override {
    const int i = gMonitorCount++;
    if (i < kEvents) gMonitorNs[i] = Now();
  }
  void DeviceMonitoringBluetoothHeadsetChanged(bool) override {}
};

template <typename F>
void On(talk_base::Thread& thread, F f) {
  struct Call : talk_base::MessageHandler {
    explicit Call(F& f) : f(f) {}
    void OnMessage(talk_base::Message*) override { f(); }
    F& f;
  } call(f);
  thread.Send(&call);
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main() {
  // The witness: libudev's own monitor on a thread that only polls it.
  void* lib = dlopen("libudev.so.1", RTLD_NOW);
  if (!lib) return std::fprintf(stderr, "no libudev\n"), 1;
  auto udev_new = reinterpret_cast<void* (*)()>(dlsym(lib, "udev_new"));
  auto monitor_new = reinterpret_cast<void* (*)(void*, const char*)>(dlsym(lib, "udev_monitor_new_from_netlink"));
  auto filter = reinterpret_cast<int (*)(void*, const char*, const char*)>(
      dlsym(lib, "udev_monitor_filter_add_match_subsystem_devtype"));
  auto enable = reinterpret_cast<int (*)(void*)>(dlsym(lib, "udev_monitor_enable_receiving"));
  auto get_fd = reinterpret_cast<int (*)(void*)>(dlsym(lib, "udev_monitor_get_fd"));
  auto receive = reinterpret_cast<void* (*)(void*)>(dlsym(lib, "udev_monitor_receive_device"));
  auto device_unref = reinterpret_cast<void* (*)(void*)>(dlsym(lib, "udev_device_unref"));
  void* udev = udev_new();
  void* bare = monitor_new(udev, "udev");
  filter(bare, "video4linux", nullptr);
  enable(bare);
  std::atomic<bool> stop{false};
  std::thread witness([&] {
    int got = 0;
    pollfd pfd{get_fd(bare), POLLIN, 0};
    while (!stop && got < kEvents) {
      if (poll(&pfd, 1, 100) <= 0) continue;
      if (void* d = receive(bare)) {
        gBareNs[got++] = Now();
        device_unref(d);
      }
    }
  });

  talk_base::Thread worker;
  worker.Start();
  Callback callback;
  webrtc::DeviceMonitoringLinux monitor;
  monitor.RegisterCaptureDeviceInfoObserver(callback);
  bool started = false;
  On(worker, [&] { started = monitor.Start(); });
  if (!started) return std::fprintf(stderr, "the monitor did not start (root needed)\n"), 1;

  std::vector<int64_t> sent(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    const std::string e = udev_test::Event("video4linux", "change", 1000 + i);
    sent[i] = Now();
    udev_test::Send(e);
    // One at a time: each event is timed on its own.
    for (int w = 0; w < 1000 && (gMonitorCount <= i); ++w) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  witness.join();
  On(worker, [&] { monitor.Stop(); });
  worker.Stop();

  std::vector<double> ours, theirs, behind;
  for (int i = 0; i < kEvents && i < gMonitorCount; ++i) {
    if (!gBareNs[i]) continue;
    ours.push_back((gMonitorNs[i] - sent[i]) / 1e6);
    theirs.push_back((gBareNs[i] - sent[i]) / 1e6);
    behind.push_back((gMonitorNs[i] - gBareNs[i]) / 1e6);
  }
  if (ours.empty()) return std::fprintf(stderr, "no events timed\n"), 1;
  std::printf("events timed: %zu of %d\n", ours.size(), kEvents);
  std::printf("monitor callback    p50 %.3f ms  p99 %.3f ms\n", Percentile(ours, 0.5), Percentile(ours, 0.99));
  std::printf("bare libudev        p50 %.3f ms  p99 %.3f ms\n", Percentile(theirs, 0.5), Percentile(theirs, 0.99));
  std::printf("monitor behind bare p50 %.3f ms  p99 %.3f ms (goal p99 <= 5 ms)\n", Percentile(behind, 0.5),
              Percentile(behind, 0.99));
  return 0;
}
