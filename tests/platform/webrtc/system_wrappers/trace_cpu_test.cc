#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "system_wrappers/cpu_info.h"
#include "system_wrappers/trace.h"

namespace webrtc {
namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kit_sysw_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
  const std::string& path() const { return path_; }
  void Write(const std::string& rel, const std::string& text) const {
    std::string full = path_ + "/" + rel;
    std::system(("mkdir -p \"$(dirname " + full + ")\"").c_str());
    std::ofstream(full) << text;
  }

 private:
  std::string path_;
};

class Collect : public TraceCallback {
 public:
  void Print(TraceLevel level, const char* message, int length) override {
    lines.emplace_back(message, static_cast<size_t>(length));
  }
  std::vector<std::string> lines;
};

TEST(TraceTest, FiltersByLevelAndWritesFileAndCallback) {
  TempDir dir;
  std::string file = dir.path() + "/trace.txt";
  Collect collect;
  Trace::CreateTrace();
  ASSERT_EQ(Trace::SetTraceFile(file.c_str()), 0);
  Trace::SetTraceCallback(&collect);
  Trace::SetLevelFilter(kTraceError | kTraceWarning);
  WEBRTC_TRACE(kTraceError, kTraceVoice, 7, "bad %s %d", "thing", 42);
  WEBRTC_TRACE(kTraceDebug, kTraceVoice, 7, "hidden");
  WEBRTC_TRACE(kTraceWarning, kTraceVideo, -1, "%s", std::string(5000, 'w').c_str());
  Trace::SetTraceCallback(nullptr);
  Trace::SetTraceFile(nullptr);
  Trace::ReturnTrace();

  ASSERT_EQ(collect.lines.size(), 2u);
  EXPECT_NE(collect.lines[0].find("ERROR"), std::string::npos);
  EXPECT_NE(collect.lines[0].find("bad thing 42"), std::string::npos);
  EXPECT_LT(collect.lines[1].size(), 1200u);  // long messages are cut, not overrun
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("bad thing 42"), std::string::npos);
  EXPECT_EQ(text.str().find("hidden"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Trace::SetTraceFile((dir.path() + "/no/such/dir/t.txt").c_str()), -1);

  Collect again;
  Trace::SetTraceCallback(&again);
  Trace::EnableTrace(kTraceAll, false);
  WEBRTC_TRACE(kTraceCritical, kTraceUtility, 0, "off");
  Trace::EnableTrace(kTraceApiCall, true);
  WEBRTC_TRACE(kTraceCritical, kTraceUtility, 0, "filtered");
  WEBRTC_TRACE(kTraceApiCall, kTraceUtility, 0, "on");
  Trace::SetTraceCallback(nullptr);
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_NE(again.lines[0].find("on"), std::string::npos);
  Trace::SetLevelFilter(kTraceDefault);
}

TEST(CpuTest, UsageIsTheBusyShareBetweenSamples) {
  TempDir dir;
  std::string stat = dir.path() + "/stat";
  //            user nice system idle iowait irq softirq steal
  dir.Write("stat",
            "cpu  100 0 100 800 0 0 0 0\n"
            "cpu0 50 0 50 400 0 0 0 0\n"
            "cpu1 50 0 50 400 0 0 0 0\n"
            "intr 1 2 3\n");
  std::unique_ptr<CpuWrapper> cpu(CpuWrapper::CreateCpuFromFile(stat));
  EXPECT_EQ(cpu->CpuUsage(), 20);  // since boot
  dir.Write("stat",
            "cpu  200 0 200 900 100 0 0 0\n"  // +200 busy, +200 idle (iowait counts idle)
            "cpu0 150 0 150 400 0 0 0 0\n"    // core 0 fully busy
            "cpu1 50 0 50 500 100 0 0 0\n"    // core 1 idle
            "cpu2 garbage\n");                // malformed lines are skipped
  uint32_t cores = 0;
  uint32_t* per_core = nullptr;
  EXPECT_EQ(cpu->CpuUsageMultiCore(cores, per_core), 50);
  ASSERT_EQ(cores, 2u);
  EXPECT_EQ(per_core[0], 100u);
  EXPECT_EQ(per_core[1], 0u);
  // Counters going backwards (a different file, a reset) read as no load.
  dir.Write("stat", "cpu  1 0 1 1 0 0 0 0\n");
  EXPECT_EQ(cpu->CpuUsage(), 0);

  std::unique_ptr<CpuWrapper> missing(CpuWrapper::CreateCpuFromFile(dir.path() + "/none"));
  EXPECT_EQ(missing->CpuUsage(), -1);
  std::unique_ptr<CpuWrapper> real(CpuWrapper::CreateCpu());
  int32_t usage = real->CpuUsage();
  EXPECT_GE(usage, 0);
  EXPECT_LE(usage, 100);
}

// Kept to some cores, the load is theirs alone: cores missing from either
// sample do not count, and with none of the own cores in the file the load
// is the whole machine's.
TEST(CpuTest, OwnCoresAreTheLoadOfThoseCores) {
  TempDir dir;
  const std::string first =
      "cpu  300 0 0 900 0 0 0 0\n"
      "cpu0 100 0 0 300 0 0 0 0\n"
      "cpu1 100 0 0 300 0 0 0 0\n"
      "cpu3 100 0 0 300 0 0 0 0\n";
  const std::string second =
      "cpu  600 0 0 1800 0 0 0 0\n"  // +300 busy, +900 idle: 25 %
      "cpu0 200 0 0 300 0 0 0 0\n"   // +100 busy: 100 %
      "cpu1 100 0 0 400 0 0 0 0\n"   // +100 idle: 0 %
      "cpu2 900 0 0 100 0 0 0 0\n"   // came between the samples
      "cpu3 125 0 0 375 0 0 0 0\n";  // 25 %
  struct Case {
    std::vector<uint32_t> own;
    int32_t since_boot, between;
  } cases[] = {
      {{0}, 25, 100},
      {{1}, 25, 0},
      {{0, 1}, 25, 50},
      {{0, 3}, 25, 63},     // 125 of 200
      {{2}, 25, 25},        // not in the first sample: the machine's
      {{7}, 25, 25},        // in neither: the machine's
      {{1, 2, 9}, 25, 0},   // only core 1 is in both
  };
  for (const Case& c : cases) {
    dir.Write("stat", first);
    std::unique_ptr<CpuWrapper> cpu(CpuWrapper::CreateCpuFromFile(dir.path() + "/stat", c.own));
    EXPECT_EQ(cpu->CpuUsage(), c.since_boot) << c.own[0];
    dir.Write("stat", second);
    uint32_t cores = 0;
    uint32_t* per_core = nullptr;
    EXPECT_EQ(cpu->CpuUsageMultiCore(cores, per_core), c.between) << c.own[0];
    EXPECT_EQ(cores, 4u);  // the per-core list stays every core's
  }
}

// The real file, with the thread kept to the core it runs on and busy on it:
// that core reads (nearly) full whatever the rest of the machine does.
TEST(CpuTest, OwnCoresFollowTheThreadsAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  std::unique_ptr<CpuWrapper> cpu(CpuWrapper::CreateCpuOfOwnCores());
  cpu->CpuUsage();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  volatile uint64_t spins = 0;
  while (std::chrono::steady_clock::now() < end) spins = spins + 1;
  const int32_t usage = cpu->CpuUsage();
  sched_setaffinity(0, sizeof(saved), &saved);
  EXPECT_GE(usage, 80);
  EXPECT_LE(usage, 100);
}

TEST(CpuInfoTest, MaxFrequencyRule) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    uint32_t cores;
    uint32_t mhz;
  };
  const Case cases[] = {
      {"first core's scaling limit", {{"cpu0/cpufreq/scaling_max_freq", "2400000\n"}}, 2, 2400},
      {"cpuinfo limit when scaling is missing",
       {{"cpu0/cpufreq/cpuinfo_max_freq", "3100000\n"}}, 1, 3100},
      {"first core without files is skipped", {{"cpu1/cpufreq/scaling_max_freq", "1800000"}}, 2,
       1800},
      {"no files at all", {}, 4, 666},
      {"zero", {{"cpu0/cpufreq/scaling_max_freq", "0\n"}}, 1, 666},
      {"not a number", {{"cpu0/cpufreq/scaling_max_freq", "fast\n"}}, 1, 666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& f : c.files)
      dir.Write(f.first, f.second);
    EXPECT_EQ(CpuInfo::DetectCpuFreqMHzMaxIn(dir.path(), c.cores), c.mhz);
  }
  EXPECT_GE(CpuInfo::DetectNumberOfCores(), 1u);
  EXPECT_GT(CpuInfo::DetectCpuFreqMHzMax(), 0u);
  EXPECT_EQ(CpuInfo::DetectCpuFreqMHzMax(), CpuInfo::DetectCpuFreqMHzMax());  // found once
}

}  // namespace
}  // namespace webrtc
