// Jitter and loss statistics of one received RTP stream: transit-delay
// spread in windows of packets, loss, duplicates, reordering and late
// packets, and the moments of the delay samples. Statistics only: playout
// never reads it.
//
// Not thread-safe: owned by one receive path (the voice decoder glue or a
// video channel), which serialises every call.
#ifndef MEDIA_VOICE_JITTER_JITTER_ESTIMATOR_H_
#define MEDIA_VOICE_JITTER_JITTER_ESTIMATOR_H_

#include <cstdint>

namespace webrtc {

struct MomentsStatistics {
  float mean;
  float std;
  float skewness;
  float kurtosis;  // excess
  float autocorrelation;
};

// The record the receive paths copy out for call statistics (delays in ms).
struct JitterAndLostStatistics {
  int32_t averageJitter;
  int32_t maxJitter;
  int32_t packetsReceived;
  int32_t packetsLost;  // counted when a slot comes round 512 numbers later
  int32_t lossRuns;
  int32_t duplicatesNear;  // 0..2 behind the highest
  int32_t duplicatesFar;   // 3..256 behind
  int32_t reorderedNear;   // gap fills 1..2 behind
  int32_t reorderedFar;    // gap fills 3..256 behind
  int32_t farBehind;       // more than 511 behind, less 6 per restart
  int32_t farBehindSinceRestart;
  int32_t holesFilledLate;  // 5 behind missing while the 4 after it are in
  MomentsStatistics all;
  MomentsStatistics aboveAverage;
};
static_assert(sizeof(JitterAndLostStatistics) == 22 * 4, "22 fields of 32 bits");

// Running mean, deviation, skewness, kurtosis and lag-1 autocorrelation.
class StatAccum {
 public:
  StatAccum() { Reset(); }
  void Add(int x, MomentsStatistics* out);
  void Reset();

 private:
  double n_, prev_, mean_, m2_, m3_, m4_, var_, meanSq_, cross_;
};

class JitterEstimator {
 public:
  static constexpr int kMaxWindow = 64;
  static constexpr int kSeqSlots = 512;
  // Far-behind packets since the last restart that make the next one restart
  // tracking.
  static constexpr int kFarBehindRestart = 6;

  JitterEstimator();

  // Window length 1..64 (larger values use 64); clears everything.
  void init(int window);
  // Forgets the window and the sequence tracking, keeps the statistics (a
  // new sender).
  void partialReset();
  // One received packet; seq = -1 when the caller has none.
  void onPacket(uint32_t arrivalMs, uint32_t timestamp90kHz, int seq);

  const JitterAndLostStatistics& stats() const { return stats_; }
  int32_t lastWindowMin() const { return winMin_; }
  int32_t lastWindowAverage() const { return winAvg_; }
  int32_t lastWindowMax() const { return winMax_; }

 private:
  void closeWindow();
  void onSequence(int seq);

  int32_t window_[kMaxWindow];
  int count_ = 0;
  int length_ = kMaxWindow;
  uint8_t lossMap_[kSeqSlots];
  bool inLossRun_ = false;
  uint16_t highest_ = 0;
  bool tracking_ = false;  // the first packet sets the highest number
  double runningMean_ = 0;
  StatAccum accAll_, accAbove_;
  int32_t winMin_ = 0, winAvg_ = 0, winMax_ = 0;
  JitterAndLostStatistics stats_;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_JITTER_JITTER_ESTIMATOR_H_
