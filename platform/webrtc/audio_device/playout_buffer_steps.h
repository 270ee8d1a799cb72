// The adaptive playout buffer's target, answered block by block: an underrun
// deepens it by kStepMs (up to kMaxMs), and once kQuietMs pass without one it
// steps back by kStepMs, down to its floor.
//
// A step back does not make the sound it held go away: the stream plays it
// down to the new target while the playout thread waits, and meanwhile the
// transport's jitter buffer takes that much more in, below where it would
// speed up to shed it. So the step back is told to the transport with the
// first block written after the stream has played down (the next block: its
// thread waits for the room), and the transport skips what it then holds
// over its target, as missed playout.
//
// One per playout stream, under the stream's lock; the caller passes the
// clock (ms), so the rule runs without a device.
#ifndef KIT_AUDIO_DEVICE_PLAYOUT_BUFFER_STEPS_H_
#define KIT_AUDIO_DEVICE_PLAYOUT_BUFFER_STEPS_H_

#include <cstdint>

namespace webrtc {

class PlayoutBufferSteps {
 public:
  static constexpr uint32_t kStepMs = 40;
  static constexpr uint32_t kMaxMs = 200;
  static constexpr uint32_t kQuietMs = 1000;

  struct Answer {
    bool moved = false;        // the target changed: ask the stream for it
    const char* why = nullptr;  // what to print of it (also when unchanged)
    uint32_t stepped_back_ms = 0;  // the last block stepped back by this: tell it with this one
  };

  // The stream came up with a target of `floor_ms` at `now_ms`.
  void Start(uint32_t floor_ms, int64_t now_ms);
  // A block is about to be asked for at `now_ms`; `ran_dry`: the stream
  // underran since the last block (an underrun no buffer would have covered
  // is not one here: it is missed playout of its own).
  Answer Block(bool ran_dry, int64_t now_ms);
  uint32_t target_ms() const { return target_ms_; }

  // What the transport sheds of a step back of `step_ms`, its wait `held_ms`
  // as last measured (before the device played down: the step comes on top)
  // against its `target_ms`: what it holds over its target, no more than the
  // step, in whole 10 ms playout steps. A deepening took its sound out of the
  // transport, which may not have made it up yet: the step back then only
  // returns it, and nothing is skipped below the target. None while nothing
  // has been measured (held_ms < 0).
  static int ToShedMs(int held_ms, int target_ms, uint32_t step_ms);

 private:
  uint32_t floor_ms_ = 0;
  uint32_t target_ms_ = 0;
  int64_t changed_ms_ = 0;  // when the target last moved (or ran dry)
  uint32_t stepped_back_due_ms_ = 0;  // to tell with the next block
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_PLAYOUT_BUFFER_STEPS_H_
