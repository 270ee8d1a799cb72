// The PulseAudio device monitor against a private server (its own runtime
// folder, started and stopped here): a sink plugged in or out and a mute
// made with pactl reach the observer; after Deregister or Stop nothing does;
// without a server Start is false and the monitor is still safe to stop.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "device_monitoring/device_monitoring_pulse.h"

extern char** environ;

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

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// One PulseAudio server for the whole test program, with a null sink.
class PulseServer : public ::testing::Environment {
 public:
  static bool up;
  void SetUp() override {
    if (!Shell("command -v pulseaudio") || !Shell("command -v pactl")) return;
    char folder[] = "/tmp/device_monitoring_XXXXXX";
    if (!mkdtemp(folder)) return;
    dir_ = folder;
    const std::string socket = dir_ + "/native";
    setenv("HOME", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const std::string log = "--log-target=file:" + dir_ + "/log.txt";
    const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          log.c_str(), "-L", native.c_str(), "-L", "module-null-sink sink_name=spk", nullptr};
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    // The server's start-up, not a timer: bounded polling of its answer.
    for (int i = 0; i < 300 && !up; ++i) {
      up = Shell("pactl info");
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) Shell("rm -rf " + dir_);
  }

 private:
  pid_t pid_ = -1;
  std::string dir_;
};
bool PulseServer::up = false;

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new PulseServer);

#define NEED_SERVER()                                                                           \
  do {                                                                                          \
    if (!PulseServer::up) {                                                                     \
      const char* ci = std::getenv("CI");                                                       \
      ASSERT_FALSE(ci && std::string(ci) == "true") << "PulseAudio is installed (scripts/deps.sh)"; \
      GTEST_SKIP() << "no PulseAudio here";                                                     \
    }                                                                                           \
  } while (0)

TEST(DeviceMonitoringPulseTest, PluggedSinksAndOutsideMutesAreReported) {
  NEED_SERVER();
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
  NEED_SERVER();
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

  monitor.RegisterCaptureDeviceInfoObserver(gone);
  monitor.Stop();
  monitor.Stop();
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
