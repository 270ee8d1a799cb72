#include "frame/mask_frame_account.h"

#include <mutex>

namespace webrtc {

namespace {

std::mutex& AccountLock() {
  static std::mutex lock;
  return lock;
}

FrameStageTotals& Account() {
  static FrameStageTotals totals;
  return totals;
}

}  // namespace

const char* FrameStageTotals::Name(FrameStage stage) {
  static const char* const kNames[(int)FrameStage::kCount] = {
      "face result wait", "upload", "draw", "read back", "convert", "face hand-in", "render lock wait",
      "face analysis"};
  return kNames[(int)stage];
}

void AddFrameStage(FrameStage stage, double ms) {
  std::lock_guard<std::mutex> hold(AccountLock());
  Account().ms[(int)stage] += ms;
  ++Account().frames[(int)stage];
}

FrameStageTotals TakeFrameStages() {
  std::lock_guard<std::mutex> hold(AccountLock());
  FrameStageTotals taken = Account();
  Account() = FrameStageTotals();
  return taken;
}

}  // namespace webrtc
