#include "services/engine_parts.h"

#include <mutex>

#include "transport/zrtp_session/zrtp_session.h"

namespace voip {
namespace {

EngineParts g_emptyParts;
EngineParts* g_parts = &g_emptyParts;

std::mutex g_stateMutex;
std::string g_dataFolder;
std::unique_ptr<call_stat::CallStatInt> g_callStat;

}  // namespace

EngineParts* SetEngineParts(EngineParts* parts) {
  EngineParts* previous = g_parts == &g_emptyParts ? nullptr : g_parts;
  g_parts = parts ? parts : &g_emptyParts;
  return previous;
}

EngineParts& GetEngineParts() { return *g_parts; }

void EngineParts::ZrtpSession_DestroyStaticObjects() { ZrtpSession::ZrtpSession_DestroyStaticObjects(); }

void SetApplicationDataFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  g_dataFolder = folder;
}

std::string ApplicationDataFolder() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  return g_dataFolder;
}

namespace call_stat {

CallStatInt* CallStatInt::Get() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  if (!g_callStat)
    g_callStat = GetEngineParts().CreateCallStat();
  return g_callStat.get();
}

// Get and Destroy share one lock, so a report racing the engine's teardown
// never sees a half-made or half-destroyed collector. The collector is
// destroyed outside it: its teardown waits for its thread, whose reports may
// themselves ask for the collector.
void CallStatInt::Destroy() {
  std::unique_ptr<CallStatInt> doomed;
  {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    doomed = std::move(g_callStat);
  }
}

void CallStatInt::AppCrashed(const char* reason) {
  CallStatInt* stat;
  {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    stat = g_callStat.get();
  }
  if (stat)
    stat->AppCrashedReport(reason);
}

}  // namespace call_stat
}  // namespace voip
