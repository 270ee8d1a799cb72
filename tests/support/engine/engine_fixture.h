// One engine per process: each test makes it with the fake parts plugged in
// and destroys it at the end.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/voip2.h"
#include "engine/voip2_impl.h"
#include "fake_parts.h"

namespace fakes {

// Kernel names of this process's threads.
inline std::vector<std::string> TaskNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Thread ids of this process with their kernel names.
inline std::map<std::string, std::string> Tasks() {
  std::map<std::string, std::string> tasks;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return tasks;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::getline(comm, tasks[e->d_name]);
  }
  closedir(dir);
  return tasks;
}

inline int CountNamed(const std::string& name) {
  int n = 0;
  for (const auto& t : TaskNames())
    n += t == name;
  return n;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "engine_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    voip::SetEngineParts(&parts_);
    voip2::SetHandlerTrace(&trace_);
  }
  void TearDown() override {
    if (engine_)
      voip2::Voip2::DestroyVoip2(engine_);
    voip2::SetHandlerTrace(nullptr);
    voip::SetEngineParts(nullptr);    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  voip2::Voip2* Create(const char* config = nullptr, voip2::CreatePrms* prms = nullptr) {
    engine_ = voip2::Voip2::CreateVoip2(app_, app_, "ZLX_PP_build_10", folder_.c_str(), "stats.example", nullptr,
                                        config, prms);
    return engine_;
  }
  void Destroy() {
    voip2::Voip2::DestroyVoip2(engine_);
    engine_ = nullptr;
  }
  // Every posted call has run once a waiting call returns.
  void Flush() { engine_->GetDeviceVolume(voip2::AudioPlayback); }

  CallLog log_;
  FakeParts parts_{log_};
  TraceLog trace_{log_};
  FakeApp app_{log_};
  std::string folder_;
  voip2::Voip2* engine_ = nullptr;
};

}  // namespace fakes
