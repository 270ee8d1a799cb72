/*
 * Composes the version texts announced to peers; the agent version is one process-wide string,
 * copied in and out under a mutex.
 */
#include "transportmgr/version.h"

#include <mutex>

namespace voip {
namespace {

std::mutex g_agentMutex;
// Built on first use, so it exists even for calls during static initialisation.
std::string& AgentVersion() {
  static std::string version;
  return version;
}

}  // namespace

std::string GetVoipVersion() { return std::string("voip linux release version:0.0.0.0 date:") + __DATE__ " " __TIME__; }

void SetAgentVersion(const char* version) {
  std::lock_guard<std::mutex> lock(g_agentMutex);
  AgentVersion() = version ? version : "";
}

std::string GetAgentVersion() {
  std::lock_guard<std::mutex> lock(g_agentMutex);
  return AgentVersion();
}

unsigned GetSystemCaps() { return 3847; }

}  // namespace voip
