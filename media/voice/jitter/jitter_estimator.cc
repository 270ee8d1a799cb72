/*
 * Turns each packet's arrival time, timestamp and sequence number into delay spread, loss,
 * duplicate and reordering figures. onPacket collects transit times until a window is full;
 * closeWindow then rebases them to the smallest and feeds the moment accumulators, the running
 * mean and the maximum. Sequence numbers take a separate path through a map of numbers still owed.
 * Both paths write to stats_, which init clears and partialReset keeps.
 */
#include "jitter/jitter_estimator.h"

#include <cmath>
#include <cstring>

namespace webrtc {

void StatAccum::Reset() { n_ = prev_ = mean_ = m2_ = m3_ = m4_ = var_ = meanSq_ = cross_ = 0; }

void StatAccum::Add(int x, MomentsStatistics* out) {
  // Read before out->mean is overwritten: the lag product below needs the mean as it stood at
  // prev_. An accumulator must therefore keep writing to the same record.
  const double prevMeanOut = out->mean;
  n_ += 1;
  const double n = n_;
  const double delta = x - mean_;
  const double deltaN = delta / n;
  const double newMean = mean_ + deltaN;
  out->mean = static_cast<float>(newMean);
  const double t = delta * deltaN * (n - 1);
  // m4_ needs the old m3_ and m2_, and m3_ the old m2_, so the sums are updated from the highest
  // order down.
  m4_ += t * deltaN * deltaN * (n * n - 3 * n + 3) + 6 * deltaN * deltaN * m2_ - 4 * deltaN * m3_;
  m3_ += t * deltaN * (n - 2) - 3 * deltaN * m2_;
  m2_ += t;
  mean_ = newMean;
  const double dev = x - newMean;
  meanSq_ += (dev * dev - meanSq_) / n;
  if (n > 1) {
    // Equals m2_ / (n - 1): for samples 0 and 4, t is 4 * 2 * 1 = 8 and var_ becomes 8.
    var_ += (t - var_) / (n - 1);
    out->std = static_cast<float>(std::sqrt(var_));
    out->skewness = static_cast<float>(m3_ * std::sqrt(n) / (std::pow(m2_, 1.5) + 1e-8));
    out->kurtosis = static_cast<float>(n * m4_ / (m2_ * m2_ + 1e-8) - 3);
    cross_ += (dev * (prev_ - prevMeanOut) - cross_) / n;
    out->autocorrelation = static_cast<float>(cross_ / (1e-8 + meanSq_));
  }
  prev_ = x;
}

JitterEstimator::JitterEstimator() { init(kMaxWindow); }

void JitterEstimator::init(int window) {
  length_ = window < 1 ? 1 : (window > kMaxWindow ? kMaxWindow : window);
  count_ = 0;
  std::memset(window_, 0, sizeof(window_));
  std::memset(lossMap_, 0, sizeof(lossMap_));
  inLossRun_ = false;
  highest_ = 0;
  tracking_ = false;
  runningMean_ = 0;
  accAll_.Reset();
  accAbove_.Reset();
  winMin_ = winAvg_ = winMax_ = 0;
  std::memset(&stats_, 0, sizeof(stats_));
}

void JitterEstimator::partialReset() {
  count_ = 0;
  highest_ = 0;
  tracking_ = false;
  inLossRun_ = false;
  std::memset(lossMap_, 0, sizeof(lossMap_));
}

void JitterEstimator::onPacket(uint32_t arrivalMs, uint32_t timestamp90kHz, int seq) {
  stats_.packetsReceived++;
  // The two clocks have unrelated zero points, so a transit time has meaning only relative to the
  // others in its window.
  window_[count_++] = static_cast<int32_t>(arrivalMs - timestamp90kHz / 90);
  if (count_ >= length_) closeWindow();
  if (seq != -1) onSequence(seq);
}

void JitterEstimator::closeWindow() {
  int32_t min = window_[0];
  for (int i = 1; i < length_; ++i) {
    if (static_cast<int32_t>(static_cast<uint32_t>(window_[i]) - static_cast<uint32_t>(min)) < 0) {
      min = window_[i];
    }
  }
  uint32_t max = 0;
  for (int i = 0; i < length_; ++i) {
    window_[i] = static_cast<int32_t>(static_cast<uint32_t>(window_[i]) - static_cast<uint32_t>(min));
    if (static_cast<uint32_t>(window_[i]) > max) max = static_cast<uint32_t>(window_[i]);
  }
  winMin_ = min;
  // A wider spread, such as a timestamp wrap inside the window, is not sampled: winAvg_ and
  // winMax_ keep the previous window's values.
  if (max <= 65535) {
    int64_t sum = 0;
    for (int i = 0; i < length_; ++i) sum += window_[i];
    winAvg_ = static_cast<int32_t>(sum / length_);
    winMax_ = static_cast<int32_t>(max);
    for (int i = 0; i < length_; ++i) {
      accAll_.Add(window_[i], &stats_.all);
      if (window_[i] > winAvg_) accAbove_.Add(window_[i], &stats_.aboveAverage);
    }
  }
  if (static_cast<uint32_t>(winMax_) > static_cast<uint32_t>(stats_.maxJitter)) stats_.maxJitter = winMax_;
  const int64_t windows = stats_.packetsReceived / length_;
  if (windows > 0) runningMean_ += (winAvg_ - runningMean_) / static_cast<double>(windows);
  stats_.averageJitter = static_cast<int32_t>(runningMean_);
  count_ = 0;
}

void JitterEstimator::onSequence(int seq) {
  // The first number only starts the tracking: nothing before it is owed.
  // RTP sequence numbers are 16 bits: distances are taken in serial-number
  // order so the wrap from 65535 to 0 is one step ahead, not 65535 behind.
  const uint16_t s = static_cast<uint16_t>(seq);
  if (!tracking_) {
    tracking_ = true;
    highest_ = s;
    return;
  }
  const int d = static_cast<int16_t>(static_cast<uint16_t>(highest_ - s));
  bool duplicate = false;
  // A slot holds 1 while its number is owed, so finding 0 here means a duplicate rather than a
  // filled gap.
  if (d >= 0 && d <= 511) {
    duplicate = lossMap_[s % kSeqSlots] == 0;
    lossMap_[s % kSeqSlots] = 0;
  } else if (d > 511) {
    stats_.farBehind++;
    // The sixth such packet, not necessarily in a row, moves the tracking back to its own number.
    if (++stats_.farBehindSinceRestart >= kFarBehindRestart) {
      stats_.farBehindSinceRestart = 0;
      stats_.farBehind -= kFarBehindRestart;
      highest_ = s;
      std::memset(lossMap_, 0, sizeof(lossMap_));
    }
  } else if (d < -511) {
    highest_ = s;
    std::memset(lossMap_, 0, sizeof(lossMap_));
  } else {
    for (int step = 1; step <= -d; ++step) {
      // This slot last stood for the number 512 earlier; if still 1, that packet never came. Going
      // from 10 to 13 leaves 11 and 12 owed, and 13 is cleared after the loop.
      uint8_t& slot = lossMap_[static_cast<uint16_t>(highest_ + step) % kSeqSlots];
      if (slot) {
        stats_.packetsLost++;
        if (!inLossRun_) stats_.lossRuns++;
        inLossRun_ = true;
      } else {
        inLossRun_ = false;
      }
      slot = 1;
    }
    highest_ = s;
    lossMap_[s % kSeqSlots] = 0;
  }

  auto slot = [&](int back) { return lossMap_[static_cast<uint16_t>(highest_ - back) % kSeqSlots]; };
  // With 20 the highest, this counts 15 if it is still owed while 16 to 19 are in. The first test
  // keeps older stragglers from counting it again.
  if (static_cast<int16_t>(static_cast<uint16_t>(s - (highest_ - 5))) >= 0 && slot(5) == 1 && slot(1) == 0 &&
      slot(2) == 0 && slot(3) == 0 && slot(4) == 0) {
    stats_.holesFilledLate++;
  }

  if (d >= 0 && d <= 2) {
    (duplicate ? stats_.duplicatesNear : stats_.reorderedNear)++;
  } else if (d >= 3 && d <= 256) {
    (duplicate ? stats_.duplicatesFar : stats_.reorderedFar)++;
  }
}

}  // namespace webrtc
