// A PulseAudio server of the test program's own (private runtime folder,
// anonymous access, one null sink "spk" and one pipe source "mic"), started
// before the tests and stopped after them; the program's environment points
// libpulse and pactl at it. Without PulseAudio installed the tests that need
// it skip, and fail when CI=true.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace pulse_test {

inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What the command printed, without trailing blanks.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The server name of the sink (source) that the program's one playout
// (record) stream is on; empty when there is none. Bounded polling: the
// server moves streams on its own.
inline std::string StreamDevice(bool recording) {
  const std::string kind = recording ? "source" : "sink";
  std::string name;
  for (int i = 0; i < 100 && name.empty(); ++i) {
    const std::string owner = Output("pactl list short " + kind + (recording ? "-outputs" : "-inputs") +
                                     " | awk '{print $2}' | head -1");
    if (!owner.empty()) name = Output("pactl list short " + kind + "s | awk '$1==" + owner + "{print $2}'");
    if (name.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return name;
}

class PrivatePulse : public ::testing::Environment {
 public:
  static bool& Up() {
    static bool up = false;
    return up;
  }
  void SetUp() override {
    if (!Shell("command -v pulseaudio") || !Shell("command -v pactl")) return;
    char folder[] = "/tmp/private_pulse_XXXXXX";
    if (!mkdtemp(folder)) return;
    dir_ = folder;
    const std::string socket = dir_ + "/native";
    setenv("HOME", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const std::string log = "--log-target=file:" + dir_ + "/log.txt";
    const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    const std::string mic = "module-pipe-source source_name=mic file=" + dir_ + "/mic.fifo format=s16le rate=48000 channels=1";
    const char* argv[] = {"pulseaudio", "-n",         "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          log.c_str(),  "-L",         native.c_str(),   "-L",                  mic.c_str(),
                          "-L",         "module-null-sink sink_name=spk", nullptr};
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    // The server's start-up, not a timer: bounded polling of its answer.
    for (int i = 0; i < 300 && !Up(); ++i) {
      Up() = Shell("pactl info");
      if (!Up()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Shell("pactl set-default-sink spk");
    Shell("pactl set-default-source mic");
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

}  // namespace pulse_test

#define NEED_PRIVATE_PULSE()                                                                      \
  do {                                                                                            \
    if (!pulse_test::PrivatePulse::Up()) {                                                        \
      const char* ci = std::getenv("CI");                                                         \
      ASSERT_FALSE(ci && std::string(ci) == "true") << "PulseAudio is installed (scripts/deps.sh)"; \
      GTEST_SKIP() << "no PulseAudio here";                                                       \
    }                                                                                             \
  } while (0)
