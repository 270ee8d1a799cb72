// A leaky bucket that holds an encoded stream to its target bit rate: every
// encoded frame pours its bits in, every incoming frame lets target/fps
// drain out, and while the bucket is fuller than half a second of the target
// incoming frames are dropped before they are encoded.
//
// Not thread-safe: its owner (the media optimisation) locks around it.
#ifndef MEDIA_VIDEO_MEDIA_OPT_FRAME_DROPPER_H_
#define MEDIA_VIDEO_MEDIA_OPT_FRAME_DROPPER_H_

#include <cstdint>

namespace webrtc {

class VCMFrameDropper {
 public:
  // Bits a retransmitted packet costs the budget.
  static constexpr uint32_t kNackPacketBytes = 1200;
  static constexpr float kNackPacketKbit = kNackPacketBytes * 8 / 1000.0f;
  // How much of the target (in seconds) the bucket may hold before drops.
  static constexpr float kWindowSeconds = 0.5f;
  // A key frame's excess over the mean frame drains over this many frames,
  // so one large picture does not drop a run of the next ones.
  static constexpr int kKeySpreadFrames = 8;

  void SetTargetBitrateKbit(float kbps) { targetKbps_ = kbps < 0 ? 0 : kbps; }
  float GetTargetBitrateKbit() const { return targetKbps_; }
  // One frame interval of draining at the given incoming frame rate.
  void Leak(uint32_t frameRate);
  // Whether the next incoming frame should be dropped. Never while disabled
  // or without a target.
  bool DropFrame();
  void UpdateWithEncodedData(uint32_t bytes, bool deltaFrame);
  void UpdateNack(uint32_t count);
  void Enable(bool enable) { enabled_ = enable; }
  void Reset();

  float FillKbit() const { return fillKbit_; }

 private:
  float targetKbps_ = 0;
  float fillKbit_ = 0;
  // Key-frame bits not yet poured in, and how much goes in per frame.
  float keyPendingKbit_ = 0;
  float keyStepKbit_ = 0;
  float meanFrameKbit_ = 0;
  bool enabled_ = true;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_MEDIA_OPT_FRAME_DROPPER_H_
