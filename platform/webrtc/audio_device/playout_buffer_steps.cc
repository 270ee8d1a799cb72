/*
 * Moves a playout buffer's target up after an underrun and down after a quiet time. Start sets it
 * to its floor; a Block call then makes at most one change, and a step back is reported by the
 * Block after it.
 */
#include "audio_device/playout_buffer_steps.h"

#include <algorithm>

namespace webrtc {

void PlayoutBufferSteps::Start(uint32_t floor_ms, int64_t now_ms) {
  floor_ms_ = target_ms_ = floor_ms;
  changed_ms_ = now_ms;
  stepped_back_due_ms_ = 0;
}

PlayoutBufferSteps::Answer PlayoutBufferSteps::Block(bool ran_dry, int64_t now_ms) {
  Answer answer;
  answer.stepped_back_ms = stepped_back_due_ms_;
  stepped_back_due_ms_ = 0;
  if (ran_dry) {
    changed_ms_ = now_ms;  // still running dry at the deepest: no step back yet
    answer.why = "ran dry";
    if (target_ms_ < kMaxMs) {
      target_ms_ = std::min(target_ms_ + kStepMs, kMaxMs);
      answer.moved = true;
    }
    return answer;
  }
  if (target_ms_ > floor_ms_ && now_ms - changed_ms_ >= kQuietMs) {
    const uint32_t was = target_ms_;
    // The inner min keeps the unsigned subtraction from wrapping. The floor can shorten the step:
    // from 60 with a floor of 50 the target becomes 50, and 10 is reported.
    target_ms_ = std::max(target_ms_ - std::min(kStepMs, target_ms_), floor_ms_);
    changed_ms_ = now_ms;
    stepped_back_due_ms_ = was - target_ms_;
    answer.moved = true;
    answer.why = "no underrun for a while";
  }
  return answer;
}

int PlayoutBufferSteps::ToShedMs(int held_ms, int target_ms, uint32_t step_ms) {
  if (held_ms < 0) return 0;
  const int step = static_cast<int>(std::min<uint32_t>(step_ms, kMaxMs));
  // Held 35, step 40, target 50: 25 is over, and 20 is shed.
  const int over = std::min(step, held_ms + step - target_ms);
  return over >= 10 ? over / 10 * 10 : 0;
}

}  // namespace webrtc
