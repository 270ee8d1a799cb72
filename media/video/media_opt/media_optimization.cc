/*
 * Keeps an encoder near its target bit rate and decides when the picture should change size. For
 * each incoming frame DropFrame_ measures the frame rate and drains the dropper, and
 * UpdateWithEncodedData pours the encoded bytes in. UpdateRates hands each new target to the
 * dropper and also samples it, with the latest measured frame rate, into qm_.
 * CheckResolutionChange averages those samples, turns them into a wanted area and clears them for
 * the next round.
 */
#include "media_opt/media_optimization.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/timeutils.h"
#include "encoded/rtp_video_type_header.h"

namespace webrtc {
namespace {

// Rows must stay sorted by pixels, because the lookup stops at the first row that is large enough.
struct NormalRate {
  uint32_t pixels;
  uint32_t kbps;
};
constexpr NormalRate kNormalRates[] = {
    {4800, 100},     {19200, 120},    {25344, 160},     {101376, 380},    {307200, 800},
    {405504, 1000},  {691200, 1500},  {1228800, 2100},  {2073600, 2500},
};

}  // namespace

uint32_t getNormalBitrate25fps(uint32_t pixels, int complexity) {
  const NormalRate* row = &kNormalRates[std::size(kNormalRates) - 1];
  for (const NormalRate& r : kNormalRates) {
    if (r.pixels >= pixels) {
      row = &r;
      break;
    }
  }
  const float ratio = static_cast<float>(pixels) / static_cast<float>(row->pixels);
  uint32_t kbps = static_cast<uint32_t>(static_cast<float>(row->kbps) * ratio + 0.5f);
  // Tested from the most negative bound up, so -12 triples, -9 doubles, -7 adds half and -6
  // changes nothing.
  if (complexity < -11) {
    kbps *= 3;
  } else if (complexity < -8) {
    kbps *= 2;
  } else if (complexity < -6) {
    kbps = kbps * 3 / 2;
  }
  return kbps;
}

uint32_t processIncomingFrameRate(uint32_t now, uint32_t* history, uint32_t& count) {
  std::memmove(history + 1, history, (kFrameRateHistory - 1) * sizeof(history[0]));
  history[0] = now;
  count = std::min(count + 1, kFrameRateHistory);
  // A single arrival gives no interval to measure, so the floor of 3 is reported.
  if (count < 2) return 3;
  uint32_t k1 = 0, k2 = 0;
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t age = now - history[i];
    if (age > 1000) ++k1;
    if (age > 2000) ++k2;
  }
  auto rate = [&](uint32_t k) {
    const uint32_t age = now - history[k];
    return age == 0 ? 30.0f : static_cast<float>(k + 1) * 1000.0f / static_cast<float>(age);
  };
  const float r1 = k1 >= 1 ? rate(k1) : 0.0f;
  const float r2 = k2 >= 3 ? rate(k2) : 0.0f;
  const float r = (r1 + r2) * 0.5f;
  return r > 3.0f ? static_cast<uint32_t>(r) : 3;
}

void VCMQmResolution::UpdateRates(float kbps, uint32_t frameRate) {
  sumKbps_ += kbps;
  sumFrameRate_ += frameRate;
  updates_ += 1;
}

void VCMQmResolution::ResetRates() {
  sumKbps_ = 0;
  sumFrameRate_ = 0;
  updates_ = 0;
}

uint32_t VCMQmResolution::GetMatchingBitrateKbit(uint32_t pixels, uint32_t frameRate, int complexity) {
  return frameRate * getNormalBitrate25fps(pixels * 3 / 2, complexity) / 25;
}

bool VCMQmResolution::SelectResolution(VCMResolutionScale& scale, uint32_t area, int complexity,
                                       uint32_t dropRate) const {
  if (updates_ <= 0) return false;
  scale = kScaleKeep;
  const float fps = static_cast<float>(sumFrameRate_) / updates_;
  float kbps = sumKbps_ / updates_;
  // The correction below applies only when drops exceed half the frame rate: 12 drops at 20 fps
  // scale the rate by 0.4, while 8 leave it alone.
  const float drop = static_cast<float>(dropRate);
  // Frames the dropper throws away do not carry picture: count only the rest.
  if (fps < 2 * drop && fps > 0) kbps *= (fps - drop) / fps;
  const float f = fps / 25.0f;
  auto normal = [&](uint32_t a) { return static_cast<float>(getNormalBitrate25fps(a, complexity)); };
  // At 25 fps and complexity 0, an area of 307200 grows above about 1933 kbps and shrinks below
  // 544. The enlarged picture would shrink only below 1450, so a growth is not undone at the same
  // bit rate.
  const float up = (normal(4 * area) * f + normal(area) * f) * 2 / 3;
  if (kbps > up) {
    scale = kScaleLarger;
    return true;
  }
  const float down = (normal(area / 4) * f + normal(area) * f) * 0.5f;
  if (kbps < down && area >= VCMMediaOptimization::kMinShrinkArea) scale = kScaleSmaller;
  return true;
}

VCMMediaOptimization::VCMMediaOptimization() { dropper_.SetTargetBitrateKbit(0); }

void VCMMediaOptimization::UpdateRates(uint32_t kbps) {
  talk_base::CritScope cs(&lock_);
  dropper_.SetTargetBitrateKbit(static_cast<float>(kbps));
  qm_.UpdateRates(static_cast<float>(kbps), inputFrameRate_);
}

bool VCMMediaOptimization::DropFrame_() {
  talk_base::CritScope cs(&lock_);
  // The rate comes first because Leak drains one frame interval at that rate. Call this once per
  // incoming frame, since each call records an arrival.
  inputFrameRate_ = processIncomingFrameRate(talk_base::Time(), history_, historyCount_);
  dropper_.Leak(inputFrameRate_);
  return dropper_.DropFrame();
}

void VCMMediaOptimization::UpdateWithEncodedData(uint32_t bytes, int frameType) {
  if (bytes == 0) return;
  talk_base::CritScope cs(&lock_);
  const bool delta = frameType != kVideoFrameKey && frameType != kVideoFrameRecovery;
  dropper_.UpdateWithEncodedData(bytes, delta);
}

void VCMMediaOptimization::OnChangeSendVideoCodec(uint32_t kbps) {
  talk_base::CritScope cs(&lock_);
  dropper_.Reset();
  inputFrameRate_ = 0;
  // Old arrival times may stay in history_, as entries at or past the count are not read.
  historyCount_ = 0;
  qm_.ResetRates();
  lastDecisionMs_ = lastCodecChangeMs_ = talk_base::Time();
  dropper_.SetTargetBitrateKbit(static_cast<float>(kbps));
}

void VCMMediaOptimization::UpdateNack(uint32_t count) {
  talk_base::CritScope cs(&lock_);
  dropper_.UpdateNack(count);
}

uint32_t VCMMediaOptimization::GetInputFrameRate() {
  talk_base::CritScope cs(&lock_);
  return inputFrameRate_;
}

uint32_t VCMMediaOptimization::CheckResolutionChange(uint32_t area, uint32_t& maxArea, int complexity,
                                                     uint32_t* droppedFrames, int keyState) {
  talk_base::CritScope cs(&lock_);
  maxArea = area;
  const uint32_t now = talk_base::Time();
  // Zero means not set yet; back-dating by 10001 ms lets an unset time pass the spacing test
  // below.
  if (lastDecisionMs_ == 0) lastDecisionMs_ = now - (kDecisionSpacingMs + 1);
  if (lastCodecChangeMs_ == 0) lastCodecChangeMs_ = now - (kDecisionSpacingMs + 1);
  const uint32_t sinceDecision = now - lastDecisionMs_;
  if ((sinceDecision > kDecisionSpacingMs && now - lastCodecChangeMs_ > kDecisionSpacingMs) ||
      keyState == kKeyFrameDue) {
    const uint32_t dropped = droppedFrames ? *droppedFrames : 0;
    // Drops per second since the last decision: 50 drops in 10000 ms give 5.
    const uint32_t dropRate = dropped * 1000 / (sinceDecision == 0 ? 1 : sinceDecision);
    VCMResolutionScale scale = kScaleKeep;
    if (qm_.SelectResolution(scale, area, complexity, dropRate)) {
      if (scale == kScaleLarger) {
        maxArea = area << 2;
      } else if (scale == kScaleSmaller) {
        maxArea = area >> 2;
      }
      qm_.ResetRates();
      if (droppedFrames) *droppedFrames = 0;
      lastDecisionMs_ = now == lastDecisionMs_ ? now + 1 : now;
    }
  }
  return static_cast<uint32_t>(dropper_.GetTargetBitrateKbit());
}

}  // namespace webrtc
