#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "system_wrappers/cpu_wrapper.h"

namespace webrtc {

namespace {

struct Sample {
  uint64_t busy = 0;
  uint64_t total = 0;
};

struct CoreSample {
  uint32_t index = 0;  // N of its "cpuN" line
  Sample sample;
};

// Parses the "cpu" and "cpuN" lines: user nice system idle iowait irq
// softirq steal. Idle time is idle + iowait.
bool ReadProcStat(const std::string& path, Sample* all, std::vector<CoreSample>* cores) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  bool have_all = false;
  cores->clear();
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "cpu") != 0)
      continue;
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && fields >> v[n])
      ++n;
    if (n < 4)
      continue;  // malformed line: skip it
    Sample s;
    for (int i = 0; i < n; ++i)
      s.total += v[i];
    uint64_t idle = v[3] + (n > 4 ? v[4] : 0);
    s.busy = s.total - idle;
    if (label == "cpu") {
      *all = s;
      have_all = true;
      continue;
    }
    char* end = nullptr;
    const unsigned long index = std::strtoul(label.c_str() + 3, &end, 10);
    if (end == label.c_str() + 3 || *end != 0)
      continue;
    cores->push_back({static_cast<uint32_t>(index), s});
  }
  return have_all;
}

// The processors the calling thread may run on; empty when unknown.
std::vector<uint32_t> AffinityCores() {
  std::vector<uint32_t> cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
    return cores;
  for (uint32_t i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set))
      cores.push_back(i);
  }
  return cores;
}

uint32_t Percent(const Sample& now, const Sample& before) {
  uint64_t total = now.total - before.total;
  uint64_t busy = now.busy - before.busy;
  // Counters never run backwards; if the file says so, report no load.
  if (now.total < before.total || now.busy < before.busy || total == 0)
    return 0;
  return static_cast<uint32_t>((busy * 100 + total / 2) / total);
}

// The busy share of the `own` cores from `before` to `now`. A core counts
// only when both samples hold it (one that came or went between them would
// count its whole life); an empty `before` is the time since boot. False,
// `usage` untouched, when no own core is there.
bool OwnUsage(const std::vector<CoreSample>& now, const std::vector<CoreSample>& before,
              const std::vector<uint32_t>& own, uint32_t* usage) {
  std::vector<bool> chosen;
  for (uint32_t index : own) {
    if (index >= chosen.size())
      chosen.resize(index + 1, false);
    chosen[index] = true;
  }
  static const Sample kBoot;
  std::vector<const Sample*> earlier(chosen.size(), before.empty() ? &kBoot : nullptr);
  for (const CoreSample& c : before) {
    if (c.index < chosen.size())
      earlier[c.index] = &c.sample;
  }
  Sample to, from;
  bool any = false;
  for (const CoreSample& c : now) {
    if (c.index >= chosen.size() || !chosen[c.index] || !earlier[c.index])
      continue;
    any = true;
    to.busy += c.sample.busy;
    to.total += c.sample.total;
    from.busy += earlier[c.index]->busy;
    from.total += earlier[c.index]->total;
  }
  if (any)
    *usage = Percent(to, from);
  return any;
}

class CpuLinux : public CpuWrapper {
 public:
  // `own`: the processors CpuUsage covers (every one when it gives none).
  CpuLinux(const std::string& path, std::function<std::vector<uint32_t>()> own)
      : path_(path), own_(std::move(own)) {}

  int32_t CpuUsage() override {
    uint32_t n;
    uint32_t* a;
    return CpuUsageMultiCore(n, a);
  }

  int32_t CpuUsageMultiCore(uint32_t& num_cores, uint32_t*& array) override {
    Sample all;
    std::vector<CoreSample> cores;
    num_cores = 0;
    array = nullptr;
    if (!ReadProcStat(path_, &all, &cores))
      return -1;
    per_core_.assign(cores.size(), 0);
    for (size_t i = 0; i < cores.size(); ++i)
      per_core_[i] = Percent(cores[i].sample, i < prev_cores_.size() ? prev_cores_[i].sample : Sample());
    uint32_t usage = Percent(all, prev_all_);
    // A process kept to a few cores of a large machine meets the load of
    // those: the whole machine's could read idle while its own core is full.
    if (own_)
      OwnUsage(cores, prev_cores_, own_(), &usage);
    prev_all_ = all;
    prev_cores_ = cores;
    num_cores = static_cast<uint32_t>(per_core_.size());
    array = per_core_.empty() ? nullptr : per_core_.data();
    return static_cast<int32_t>(usage);
  }

  void Reset() override {
    prev_all_ = Sample();
    prev_cores_.clear();
  }
  void Stop() override {}

 private:
  std::string path_;
  std::function<std::vector<uint32_t>()> own_;
  Sample prev_all_;
  std::vector<CoreSample> prev_cores_;
  std::vector<uint32_t> per_core_;
};

bool ReadKHz(const std::string& path, uint64_t* khz) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f)
    return false;
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, f);
  fclose(f);
  buf[n] = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(buf, &end, 10);
  if (end == buf)
    return false;
  *khz = v;
  return true;
}

}  // namespace

CpuWrapper* CpuWrapper::CreateCpu() { return new CpuLinux("/proc/stat", nullptr); }

CpuWrapper* CpuWrapper::CreateCpuOfOwnCores() { return new CpuLinux("/proc/stat", AffinityCores); }

CpuWrapper* CpuWrapper::CreateCpuFromFile(const std::string& proc_stat_path) {
  return new CpuLinux(proc_stat_path, nullptr);
}

CpuWrapper* CpuWrapper::CreateCpuFromFile(const std::string& proc_stat_path, std::vector<uint32_t> own) {
  return new CpuLinux(proc_stat_path, [own] { return own; });
}

uint32_t CpuInfo::DetectNumberOfCores() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint32_t CpuInfo::DetectCpuFreqMHzMaxIn(const std::string& cpu_root, uint32_t cores) {
  for (uint32_t i = 0; i < cores; ++i) {
    std::string dir = cpu_root + "/cpu" + std::to_string(i) + "/cpufreq/";
    uint64_t khz = 0;
    if (ReadKHz(dir + "scaling_max_freq", &khz) || ReadKHz(dir + "cpuinfo_max_freq", &khz)) {
      uint64_t mhz = khz / 1000;
      return mhz == 0 || mhz > 0xFFFFFFFFu ? 666 : static_cast<uint32_t>(mhz);
    }
  }
  return 666;
}

uint32_t CpuInfo::DetectCpuFreqMHzMax() {
  static const uint32_t mhz =
      DetectCpuFreqMHzMaxIn("/sys/devices/system/cpu", DetectNumberOfCores());
  return mhz;
}

}  // namespace webrtc
