#include "audio_device/pulse_symbols.h"

#include <dlfcn.h>

#include <mutex>

namespace webrtc {

const PulseSymbols* LoadPulseSymbols() {
  static std::once_flag once;
  static PulseSymbols table;
  static bool loaded = false;
  std::call_once(once, [] {
    void* lib = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bool all = true;
#define CORVANE_PULSE_LOAD(name)                                               \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name)); \
  all = all && table.name != nullptr;
    CORVANE_PULSE_SYMBOLS(CORVANE_PULSE_LOAD)
#undef CORVANE_PULSE_LOAD
    loaded = all;
  });
  return loaded ? &table : nullptr;
}

}  // namespace webrtc
