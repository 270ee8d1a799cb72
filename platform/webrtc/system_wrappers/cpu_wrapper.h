// CPU load and processor information.
#ifndef KIT_SYSTEM_WRAPPERS_CPU_WRAPPER_H_
#define KIT_SYSTEM_WRAPPERS_CPU_WRAPPER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace webrtc {

// System CPU load from /proc/stat, as the share of non-idle time since the
// previous sample (the first sample covers the time since boot).
class CpuWrapper {
 public:
  static CpuWrapper* CreateCpu();
  // CpuUsage covers only the cores the calling thread may run on (its
  // affinity, read at each sample; all cores when it cannot be read): the
  // load the process's own threads meet.
  static CpuWrapper* CreateCpuOfOwnCores();
  // Reads `proc_stat_path` instead of "/proc/stat" (tests); with `own`,
  // CpuUsage covers only the "cpuN" lines of those N (all when none is
  // there).
  static CpuWrapper* CreateCpuFromFile(const std::string& proc_stat_path);
  static CpuWrapper* CreateCpuFromFile(const std::string& proc_stat_path, std::vector<uint32_t> own);
  virtual ~CpuWrapper() = default;

  // Percent 0..100 over all cores (or the own ones), -1 when the file
  // cannot be read.
  virtual int32_t CpuUsage() = 0;
  // As CpuUsage, plus one percentage per core in `array` (owned by the
  // wrapper, valid until the next call) and their count in `num_cores`.
  virtual int32_t CpuUsageMultiCore(uint32_t& num_cores, uint32_t*& array) = 0;
  // Forgets the previous sample.
  virtual void Reset() = 0;
  virtual void Stop() = 0;
};

class CpuInfo {
 public:
  // Online processors, at least 1.
  static uint32_t DetectNumberOfCores();
  // Processor clock limit in MHz: for processors 0, 1, 2, ... the first
  // whose cpufreq "scaling_max_freq" (else "cpuinfo_max_freq") reads as a
  // decimal number of kHz; 666 when none does or the value is 0. Found once
  // per process.
  static uint32_t DetectCpuFreqMHzMax();
  // The same rule over a sysfs tree rooted at `cpu_root` (normally
  // "/sys/devices/system/cpu"), not cached.
  static uint32_t DetectCpuFreqMHzMaxIn(const std::string& cpu_root, uint32_t cores);
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_CPU_WRAPPER_H_
