#include "frame/mask_frame_account.h"

#include <time.h>

#include <mutex>

namespace webrtc {

namespace {

// Initialised before anything runs and gone after everything else (their initialisation is constant), so a
// stage timed or read by a static object's destructor still finds them.
std::mutex gLock;
FrameStageTotals gTotals;

}  // namespace

const char* FrameStageTotals::Name(FrameStage stage) {
  static const char* const kNames[(int)FrameStage::kCount] = {
      "face result wait", "upload",        "draw",           "read back",    "convert",
      "colour filter",    "face hand-in", "render lock wait", "face analysis"};
  return kNames[(int)stage];
}

double ThreadCpuMs() {
  timespec now;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
    return 0.0;
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

void AddFrameStage(FrameStage stage, double ms, double cpuMs) {
  std::lock_guard<std::mutex> hold(gLock);
  gTotals.ms[(int)stage] += ms;
  gTotals.cpuMs[(int)stage] += cpuMs;
  ++gTotals.frames[(int)stage];
}

FrameStageTotals TakeFrameStages() {
  std::lock_guard<std::mutex> hold(gLock);
  FrameStageTotals taken = gTotals;
  gTotals = FrameStageTotals();
  return taken;
}

FrameStageTotals PeekFrameStages() {
  std::lock_guard<std::mutex> hold(gLock);
  return gTotals;
}

}  // namespace webrtc
