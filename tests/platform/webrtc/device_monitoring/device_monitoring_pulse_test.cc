// The PulseAudio device monitor against a private server (its own runtime
// folder, started and stopped here): a sink plugged in or out and a mute
// made with pactl reach the observer; after Deregister or Stop nothing does;
// without a server Start is false and the monitor is still safe to stop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "device_monitoring/device_monitoring_pulse.h"
#include "private_pulse.h"

namespace webrtc {
namespace {

constexpr auto kWait = std::chrono::seconds(10);

class Counter : public DeviceMonitoringCallback {
 public:
  void DeviceMonitoringListChanged() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++changes_;
    changed_.notify_all();
  }
  void DeviceMonitoringBluetoothHeadsetChanged(bool) override {}
  int changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }
  // Waits (bounded) until more than `seen` changes were reported.
  bool WaitBeyond(int seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return changes_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int changes_ = 0;
};

using pulse_test::Output;
using pulse_test::Shell;

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new pulse_test::PrivatePulse);

TEST(DeviceMonitoringPulseTest, PluggedSinksAndOutsideMutesAreReported) {
  NEED_PRIVATE_PULSE();
  Counter counter;
  DeviceMonitoringPulse monitor;
  monitor.RegisterCaptureDeviceInfoObserver(counter);
  ASSERT_TRUE(monitor.Start());
  EXPECT_TRUE(monitor.Start()) << "starting again keeps it running";

  int seen = counter.changes();
  const std::string module = Output("pactl load-module module-null-sink sink_name=plugged");
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(counter.WaitBeyond(seen)) << "a sink plugged in";
  seen = counter.changes();
  ASSERT_TRUE(Shell("pactl set-sink-mute plugged 1"));
  EXPECT_TRUE(counter.WaitBeyond(seen)) << "a mute made with pactl";
  seen = counter.changes();
  ASSERT_TRUE(Shell("pactl unload-module " + module));
  EXPECT_TRUE(counter.WaitBeyond(seen)) << "a sink unplugged";
  monitor.Stop();
}

TEST(DeviceMonitoringPulseTest, NothingReachesTheObserverAfterDeregisterOrStop) {
  NEED_PRIVATE_PULSE();
  Counter gone, witness;
  DeviceMonitoringPulse monitor, other;
  monitor.RegisterCaptureDeviceInfoObserver(gone);
  other.RegisterCaptureDeviceInfoObserver(witness);
  ASSERT_TRUE(monitor.Start());
  ASSERT_TRUE(other.Start());
  monitor.DeregisterCaptureDeviceInfoObserver();
  const int before = gone.changes();
  // The second monitor hearing the change shows the first one had it too.
  int seen = witness.changes();
  ASSERT_TRUE(Shell("pactl set-sink-volume spk 40%"));
  ASSERT_TRUE(witness.WaitBeyond(seen));
  EXPECT_EQ(gone.changes(), before) << "deregistered";

  // Stopped before the observer comes back: the first change may still be
  // gathering in this monitor (its report is due kGatherMs after the change,
  // not necessarily before the witness's), and a report made while an
  // observer is registered rightly reaches it.
  monitor.Stop();
  monitor.Stop();
  monitor.RegisterCaptureDeviceInfoObserver(gone);
  seen = witness.changes();
  ASSERT_TRUE(Shell("pactl set-sink-volume spk 60%"));
  ASSERT_TRUE(witness.WaitBeyond(seen));
  EXPECT_EQ(gone.changes(), before) << "stopped";

  ASSERT_TRUE(monitor.Start()) << "a stopped monitor starts again";
  seen = gone.changes();
  ASSERT_TRUE(Shell("pactl set-sink-volume spk 70%"));
  EXPECT_TRUE(gone.WaitBeyond(seen));
}

TEST(DeviceMonitoringPulseTest, WithoutAServerStartIsFalseAndStoppingIsSafe) {
  const char* previous = std::getenv("PULSE_SERVER");
  const std::string saved = previous ? previous : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/corvane/native", 1);
  Counter counter;
  {
    std::unique_ptr<DeviceMonitoringModule> monitor = DeviceMonitoringModule::CreateDeviceMonitoring(false);
    monitor->RegisterCaptureDeviceInfoObserver(counter);
    EXPECT_FALSE(monitor->Start());
    monitor->DeregisterCaptureDeviceInfoObserver();
    monitor->Stop();
  }
  EXPECT_EQ(counter.changes(), 0);
  if (previous)
    setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace webrtc
