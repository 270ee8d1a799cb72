#include "audio_device/alsa_symbols.h"

#include <dlfcn.h>

#include <mutex>

namespace webrtc {
namespace {

// libasound prints its own complaints (no sound card, no control device) to
// standard error; the back-end answers those cases with its own results.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

const AlsaSymbols* LoadAlsaSymbols() {
  static std::once_flag once;
  static AlsaSymbols table;
  static bool loaded = false;
  std::call_once(once, [] {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bool all = true;
#define CORVANE_ALSA_LOAD(name)                                               \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name)); \
  all = all && table.name != nullptr;
    CORVANE_ALSA_SYMBOLS(CORVANE_ALSA_LOAD)
#undef CORVANE_ALSA_LOAD
    loaded = all;
    if (loaded) table.snd_lib_error_set_handler(QuietAlsaErrors);
  });
  return loaded ? &table : nullptr;
}

}  // namespace webrtc
