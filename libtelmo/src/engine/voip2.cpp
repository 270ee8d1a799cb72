/*
 * Creates and deletes the process's one engine and offers a few process-wide switches that need no
 * engine. Creation runs in a fixed order: arguments and data folder are checked first, so a
 * refusal leaves nothing set up, then the folder, configuration, platform objects and statistics
 * are put in place, and the proxy is built last. Creation and destruction share one lock and one
 * global pointer.
 */
#include "engine/voip2.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "config/config.h"
#include "engine/kit_glue.h"
#include "engine/voip2_proxy.h"
#include "services/callstat_services.h"
#include "services/engine_parts.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/trace.h"
#include "log/engine_log.h"

namespace voip2 {

namespace {

// Recursive, so a thread already inside creation or destruction can enter either again without
// blocking itself. Being a local static, it is built on first use.
std::recursive_mutex& CreationMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

Voip2Proxy* g_engine = nullptr;

// Makes `path` a folder: true when it is one or could be made one.
bool EnsureFolder(const std::string& path) {
  // The error-code overloads keep a bad path from throwing. An existing file yields false and is
  // left alone; only a missing path is created, then checked again.
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status))
    return std::filesystem::is_directory(status);
  std::filesystem::create_directories(path, ec);
  return !ec && std::filesystem::is_directory(path, ec);
}

}  // namespace

Voip2* Voip2::CreateVoip2(VoipConnection& connection, VoipObserver& observer, const char* clientBuild,
                          const char* dataFolder, const char* statisticsHost, voip::SystemObjects* objects,
                          const char* configJson, CreatePrms* prms) {
  std::lock_guard<std::recursive_mutex> lock(CreationMutex());
  // Comes before the argument checks, so even a call with null texts gets the existing engine.
  if (g_engine)
    return g_engine;
  if (!clientBuild || !*clientBuild || !dataFolder)
    return nullptr;

  std::string folder(dataFolder);
  if (folder.empty() || !EnsureFolder(folder))
    return nullptr;
  if (folder.back() != '/')
    folder += '/';
  voip::SetApplicationDataFolder(folder);

  voip::EngineParts& parts = voip::GetEngineParts();
  webrtc::Profiler_EnsureSingleToneObjectCreated();

  config::Config* config = config::current();
  // File devices take precedence: `configJson` is then not read at all.
  if (prms && prms->useFileDevices) {
    config->audioSpkInputFile.set(prms->playoutRecordFile);
    config->audioMicInputFile.set(prms->micInputFile);
  } else if (configJson) {
    if (!config->UpdateFieldsFromJSON(configJson))
      TLOG(LS_WARNING) << "configuration partly or wholly refused";
  }

  parts.SetPlatformObjects(objects);
  kit_glue::QuietKitLog();

  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->Enable(true, clientBuild, dataFolder, statisticsHost);
  parts.SetAgentVersion(clientBuild);

  g_engine = new Voip2Proxy(connection, observer, objects);
  return g_engine;
}

void Voip2::DestroyVoip2(Voip2* engine) {
  std::lock_guard<std::recursive_mutex> lock(CreationMutex());
  if (engine) {
    // Only the process's engine is ever deleted: a stale or foreign pointer
    // would otherwise be freed a second time.
    if (engine != static_cast<Voip2*>(g_engine)) {
      TLOG(LS_ERROR) << "DestroyVoip2 with an engine that is not the process's one";
      return;
    }
    delete g_engine;
    g_engine = nullptr;
  }
  // Reached for a null engine too, which releases the statistics alone. A given engine is deleted
  // first.
  voip::call_stat::CallStatInt::Destroy();
}

void Voip2::DisableStatistics() {
  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->Enable(false, "", "", nullptr);
}

// The trace facility keeps levels by filter; switching off keeps none.
void Voip2::EnableTrace(unsigned filter, bool on) { webrtc::Trace::SetLevelFilter(on ? filter : 0); }

bool Voip2::CheckBuildForRelease() { return false; }

const char* SessionEventName(SessionEvent event) {
  switch (event) {
#define VOIP2_SESSION_EVENT_NAME(name, value) \
  case SessionEvent_##name:                   \
    return #name;
    VOIP2_SESSION_EVENTS(VOIP2_SESSION_EVENT_NAME)
#undef VOIP2_SESSION_EVENT_NAME
  }
  // Reached for a value outside the event list, so callers must be ready for null.
  return nullptr;
}

int Voip2::GetMaskEngineVersion() { return 11; }

}  // namespace voip2
