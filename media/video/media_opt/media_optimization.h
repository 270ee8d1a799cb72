// The video sender's bit-rate bookkeeping: the frame dropper holding the
// encoded stream to the target bit rate, the incoming frame rate, and the
// periodic decision whether the outgoing picture should grow or shrink.
//
// Called from the encoder's frame path and from network feedback threads:
// every operation takes the object's lock. Time is the kit's millisecond
// tick (a fake clock drives it in tests).
#ifndef MEDIA_VIDEO_MEDIA_OPT_MEDIA_OPTIMIZATION_H_
#define MEDIA_VIDEO_MEDIA_OPT_MEDIA_OPTIMIZATION_H_

#include <cstdint>

#include "base/criticalsection.h"
#include "media_opt/frame_dropper.h"

namespace webrtc {

enum VCMResolutionScale {
  kScaleLarger = 0,
  kScaleKeep = 1,
  kScaleSmaller = 2,
};

// Key-frame state that forces a resolution decision (a key frame is due).
constexpr int kKeyFrameDue = 3;

// kbps a picture of `pixels` needs at 25 frames per second, scaled up for
// low (more negative) complexity.
uint32_t getNormalBitrate25fps(uint32_t pixels, int complexity);

// Incoming frame rate from the arrival history (newest first, at most
// kFrameRateHistory entries, `count` of them used); `now` joins it first.
constexpr uint32_t kFrameRateHistory = 90;
uint32_t processIncomingFrameRate(uint32_t now, uint32_t* history, uint32_t& count);

class VCMQmResolution {
 public:
  void UpdateRates(float kbps, uint32_t frameRate);
  void ResetRates();
  void ResetResolutionCtrl() { ResetRates(); }
  // False when no rates arrived since the last reset; otherwise scale holds
  // the decision.
  bool SelectResolution(VCMResolutionScale& scale, uint32_t area, int complexity, uint32_t dropRate) const;
  static uint32_t GetMatchingBitrateKbit(uint32_t pixels, uint32_t frameRate, int complexity);

 private:
  float sumKbps_ = 0;
  uint32_t sumFrameRate_ = 0;
  float updates_ = 0;
};

class VCMMediaOptimization {
 public:
  static constexpr uint32_t kDecisionSpacingMs = 10000;
  // Pictures at or below this area are never made smaller.
  static constexpr uint32_t kMinShrinkArea = 19201;

  VCMMediaOptimization();

  void UpdateRates(uint32_t kbps);
  // True when the incoming frame should be dropped.
  bool DropFrame_();
  // frameType: kVideoFrameKey, kVideoFrameDelta or kVideoFrameRecovery.
  void UpdateWithEncodedData(uint32_t bytes, int frameType);
  void OnChangeSendVideoCodec(uint32_t kbps);
  void UpdateNack(uint32_t count);
  uint32_t GetInputFrameRate();
  // Sets maxArea to the picture area to aim for and returns the dropper's
  // target kbps; *droppedFrames is cleared when a decision is taken.
  uint32_t CheckResolutionChange(uint32_t area, uint32_t& maxArea, int complexity, uint32_t* droppedFrames,
                                 int keyState);
  static uint32_t GetMatchingBitrateKbit(uint32_t pixels, uint32_t frameRate, int complexity) {
    return VCMQmResolution::GetMatchingBitrateKbit(pixels, frameRate, complexity);
  }

 private:
  talk_base::CriticalSection lock_;
  VCMFrameDropper dropper_;
  uint32_t inputFrameRate_ = 0;
  uint32_t historyCount_ = 0;
  uint32_t history_[kFrameRateHistory] = {};
  VCMQmResolution qm_;
  uint32_t lastDecisionMs_ = 0;
  uint32_t lastCodecChangeMs_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_MEDIA_OPT_MEDIA_OPTIMIZATION_H_
