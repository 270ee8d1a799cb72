/*
 * Fills one static table of libpulse functions and, through such a table, brings up a server
 * context. The connection is asynchronous, so the connecting thread sleeps on the main loop and is
 * woken at each state change.
 */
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
    // One symbol not found leaves `loaded` false, and call_once never tries again.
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

namespace {

struct LoopWaiter {
  const PulseSymbols* pa;
  pa_threaded_mainloop* loop;
};

void WakeLoopWaiter(pa_context*, void* user) {
  auto* w = static_cast<LoopWaiter*>(user);
  w->pa->pa_threaded_mainloop_signal(w->loop, 0);
}

}  // namespace

pa_context* ConnectPulseContext(const PulseSymbols& pa, pa_threaded_mainloop* loop, const char* name) {
  pa_context* context = pa.pa_context_new(pa.pa_threaded_mainloop_get_api(loop), name);
  if (!context) return nullptr;
  // Lives on this stack frame, so the state callback that points to it must be cleared before any
  // return below.
  LoopWaiter waiter{&pa, loop};
  pa.pa_context_set_state_callback(context, WakeLoopWaiter, &waiter);
  bool ready = false;
  if (pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      const pa_context_state_t state = pa.pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // Waiting releases the loop's lock, which lets the loop's thread change the state; the state
      // is read again after each wake-up.
      pa.pa_threaded_mainloop_wait(loop);
    }
  }
  pa.pa_context_set_state_callback(context, nullptr, nullptr);
  if (ready) return context;
  pa.pa_context_disconnect(context);
  pa.pa_context_unref(context);
  return nullptr;
}

}  // namespace webrtc
