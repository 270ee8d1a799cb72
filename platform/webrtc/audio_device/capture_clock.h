// When a recording thread hands its 10 ms blocks on, judged by the clock and
// by what the device hands over at once (its fragment, or period).
//
// A device that hands over large fragments (a virtual, network or Bluetooth
// source may give seconds at a time, whatever was asked) makes its sound
// late by a fragment: that delay is the device's, and its sound is sent at
// it, not dropped. Such a stream is paced: its blocks leave one per 10 ms of
// the clock, so that its packets go at the codec's rate instead of in a
// burst per fragment, and what it holds beyond one fragment goes at once.
//
// Sound is stale only when the reader really fell behind (the process was
// stopped, or its thread starved), and then only what is older than
// kStaleMs goes, oldest first, keeping at least a block:
// - the stream holds more than one fragment and kStaleMs (whatever the
//   device, one delivery cannot explain it);
// - the next block is due more than kStaleMs ago (the clock passed without
//   the reader: a paced stream's sound, or what a reader seen held up
//   left behind, is late by that).
// A reader that waited for the device and got its sound late (a late
// device, not a late reader) moves the schedule on with it (Came); one whose
// wait itself ended late was held up (Stalled). A device that hands over
// more than it said at once, while the reader was awake, has its fragment
// taken for what it is (Handed).
//
// One per recording stream; used on its recording thread only (Start before
// that thread runs). Frames are per channel; times the kit's microseconds.
#ifndef KIT_AUDIO_DEVICE_CAPTURE_CLOCK_H_
#define KIT_AUDIO_DEVICE_CAPTURE_CLOCK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_device/capture_backlog.h"

namespace webrtc {

class CaptureClock {
 public:
  static constexpr int64_t kStaleMs = 100;
  // A device whose fragment is larger than this many blocks is paced.
  static constexpr size_t kPacedBlocks = 2;

  struct Plan {
    size_t drop = 0;      // the oldest frames held to drop now
    int64_t wait_us = 0;  // hold the next block back this long (paced)
  };

  explicit CaptureClock(uint32_t rate_hz) : rate_hz_(rate_hz), block_(rate_hz / 100) {}

  // The stream came up at `now_us`; the device hands over `fragment_frames`
  // at once (less than a block counts as a block).
  void Start(size_t fragment_frames, int64_t now_us) {
    fragment_ = fragment_frames > block_ ? fragment_frames : block_;
    due_us_ = now_us;
  }
  size_t fragment_frames() const { return fragment_; }
  bool paced() const { return fragment_ > kPacedBlocks * block_; }
  // The reader waited for the device, which had sound again at `now_us`.
  void Came(int64_t now_us) {
    if (now_us > due_us_) due_us_ = now_us;
  }
  // The reader was held up from `since_us` (a wait that was to end then
  // ended later): the sound that came meanwhile was due from then.
  void Stalled(int64_t since_us) {
    if (since_us < due_us_) due_us_ = since_us;
  }
  // The device handed over `frames` at once while the reader was awake;
  // true when that makes a stream paced that was not.
  bool Handed(size_t frames) {
    const bool was = paced();
    if (frames > fragment_) fragment_ = frames;
    return !was && paced();
  }
  // `held` frames wait (read and not yet handed on, and what the device
  // still holds) at `now_us`, a block of them or more.
  Plan Next(size_t held, int64_t now_us) const;
  // The caller dropped `frames` of the oldest at `now_us`.
  void Dropped(size_t frames, int64_t now_us);
  // The caller handed one block on at `now_us`. A block that left ahead of
  // its time (the device held more than a fragment) keeps the next one's.
  void Delivered(int64_t now_us) {
    if (now_us >= due_us_) due_us_ += BlockUs();
  }

 private:
  int64_t BlockUs() const { return static_cast<int64_t>(block_) * 1000000 / rate_hz_; }

  const uint32_t rate_hz_;
  const size_t block_;
  size_t fragment_ = 0;
  int64_t due_us_ = 0;  // when the oldest frame held is due
};

// Where a stream's 10 ms blocks end against the device's deliveries. They
// are cut from the stream's first frame on, and anew from wherever a drop
// left them, so a device that hands over whole blocks (a 10 ms fragment or
// period, or two) leaves the same few frames short of a block after every
// delivery: those wait for the next one, and all the call's sound is late by
// them, up to a block, for as long as the stream runs. Once a stream has
// settled (past its start and any stall's drop, handed on as it comes, not
// paced), the least it held short of a block whenever it waited for a
// delivery is watched for kWindowMs; if that is kLeastMs or more over at
// least a delivery per 20 ms, that many of the oldest frames go, once, so
// that its blocks end where the deliveries do. A device whose deliveries are
// no whole blocks leaves less and less over the window, and a delivery
// handed over in pieces (the wait between them is short) counts as one.
//
// One per recording stream; used on its recording thread only.
class CapturePhase {
 public:
  // Short: what the window finds is late from the stream's start on, and
  // a call's first words come soon after it.
  static constexpr int64_t kWindowMs = 300;
  static constexpr int64_t kLeastMs = 2;

  explicit CapturePhase(uint32_t rate_hz) : rate_hz_(rate_hz), block_(rate_hz / 100) {}
  // The stream came up.
  void Start() {
    since_us_ = 0;
    from_us_ = 0;
    done_ = false;
  }
  // The reader goes to wait for the device at `now_us`, holding `held`
  // frames (less than a block); a wait that goes on counts from its start.
  void Waiting(size_t held, int64_t now_us) {
    if (since_us_) return;
    since_us_ = now_us;
    held_ = held;
  }
  // Sound came at `now_us`; `settled` as above. Returns how many of the
  // oldest frames to drop now (what was held through the wait is still the
  // oldest: no block went meanwhile).
  size_t Came(int64_t now_us, bool settled);

 private:
  const uint32_t rate_hz_;
  const size_t block_;
  int64_t since_us_ = 0;  // when the reader went to wait; 0: it is not waiting
  size_t held_ = 0;
  int64_t from_us_ = 0;  // the window's start; 0: none yet
  size_t least_ = 0;
  size_t waits_ = 0;
  bool done_ = false;  // lined up (or found unable to be) since the stream last settled
};

// What a recording stream dropped, told once: a stall's sound comes in
// pieces, each dropped as it comes, and is told as one drop with its length
// once kQuietMs pass without another (never a drop of nothing, never a line
// per read). The RTP clock moves on over sound that came late, as over any
// sound that never went (TakeGap); not over frames dropped to line the
// blocks up, which were on time: the sound after them goes that much
// earlier, and the receiver, timing it by the RTP clock, plays it so.
class CaptureDrops {
 public:
  static constexpr int64_t kQuietMs = 200;
  enum Why { kBeforeStream, kNobodyRead, kLinedUp, kWhyCount };
  void Add(size_t frames, Why why, int64_t now_us) {
    static constexpr bool kMovesClock[kWhyCount] = {true, true, false};
    told_[why] += frames;
    if (kMovesClock[why]) gap_ += frames;
    last_us_ = now_us;
  }
  // The frames dropped since the last call.
  size_t TakeGap() {
    const size_t gap = gap_;
    gap_ = 0;
    return gap;
  }
  // Prints what was dropped until kQuietMs before `now_us` (everything
  // when the stream stopped: `now_us` 0), if anything was.
  void Report(const char* stream, uint32_t rate_hz, int64_t now_us = 0);

 private:
  size_t told_[kWhyCount] = {};
  size_t gap_ = 0;
  int64_t last_us_ = 0;
};

// One recording thread's judging of its pending frames (interleaved, of
// `channels`) at `now_us`: the stale ones dropped and told, the backlog
// counting afresh (what the device still sends of that sound arrives faster
// than real time, a large fragment's next one aside); returns how long to
// hold the next block back (0: hand it on now).
// `frames` arrived into the pending frames at `now_us`: what the backlog
// finds beyond real time goes, oldest first, and is told.
void DropAhead(CaptureBacklog& backlog, CaptureDrops& drops, std::vector<int16_t>& pending, uint8_t channels,
               size_t frames, int64_t now_us);
int64_t JudgeCapture(CaptureClock& clock, CaptureBacklog& backlog, CaptureDrops& drops, std::vector<int16_t>& pending,
                     uint8_t channels, int64_t now_us);
// Sound came into the pending frames at `now_us` after the reader waited
// (CapturePhase::Waiting): what the phase finds held short of a block at
// every delivery goes, oldest first, and is told.
void LineUpBlocks(CapturePhase& phase, CaptureDrops& drops, std::vector<int16_t>& pending, uint8_t channels,
                  int64_t now_us, bool settled);

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_CAPTURE_CLOCK_H_
