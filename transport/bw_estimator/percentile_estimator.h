// Rate statistics for the call statistics: per-second send and receive rates
// (BitrateEstimator) summarised as percentiles (IntegerPercentileEstimator),
// and the time-weighted summary of the receive bandwidth estimates
// (VoipBwEstimatorStat), all gathered into BwEstimatorStatisticReport.
//
// Plain objects owned by one RTP/RTCP session and used on its thread.
#ifndef TELMO_TRANSPORT_BW_ESTIMATOR_PERCENTILE_ESTIMATOR_H_
#define TELMO_TRANSPORT_BW_ESTIMATOR_PERCENTILE_ESTIMATOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

// kbps: mean, minimum, maximum, then the 5th, 25th, 50th, 75th and 95th
// percentiles.
struct Percentiles {
  uint32_t mean = 0, minimum = 0, maximum = 0, p5 = 0, p25 = 0, p50 = 0, p75 = 0, p95 = 0;
};

struct BwEstimatorStatisticReport {
  uint32_t reliableTimeMs = 0;
  uint32_t unreliableTimeMs = 0;
  uint32_t avgBandwidthKbps = 0;
  uint32_t minBandwidthKbps = 0;
  uint32_t maxBandwidthKbps = 0;
  uint32_t avgBufferDelayMs = 0;
  uint32_t avgBufferBytes = 0;
  uint32_t maxBufferDelayMs = 0;
  uint32_t maxBufferBytes = 0;
  uint32_t minRttMs = 0;
  uint32_t maxRttMs = 0;
  uint32_t avgRttMs = 0;
  Percentiles sendRate;
  Percentiles receiveRate;
};
static_assert(sizeof(BwEstimatorStatisticReport) == 28 * sizeof(uint32_t), "28 fields");

struct VideoRetransmitStatistics {
  uint32_t selected = 0;
  uint32_t servedOrMissing = 0;
  // Repeats given up because the send budget did not cover them.
  uint32_t droppedOverBudget = 0;
  // Packets sent again (on a NACK or the congestion control's selection).
  uint32_t resent = 0;
  // NACKed packets not sent again because their last send left after the
  // newest packet the receiver had: it may still be on its way.
  uint32_t nackInFlight = 0;
};

class IntegerPercentileEstimator {
 public:
  static constexpr size_t kMaxValues = 10000;
  void Add(uint32_t value) {
    if (values_.size() < kMaxValues) values_.push_back(value);
  }
  // All zeros when empty; empties the estimator.
  Percentiles GetPercentiles();
  size_t Count() const { return values_.size(); }

 private:
  std::vector<uint32_t> values_;
};

class BitrateEstimator {
 public:
  void AddPacket(uint32_t bytes, uint32_t now_ms);
  IntegerPercentileEstimator& Percentile() { return percentiles_; }

 private:
  bool started_ = false;
  uint32_t window_start_ = 0;
  uint64_t window_bytes_ = 0;
  IntegerPercentileEstimator percentiles_;
};

class VoipBwEstimatorStat {
 public:
  void AddSample(uint32_t estimate_kbps, bool reliable, uint32_t now_ms, uint32_t buffer_bytes, uint32_t buffer_ms);
  // Fills fields 0..8 and starts again.
  void GetReport(BwEstimatorStatisticReport* report);

 private:
  bool have_previous_ = false;
  uint32_t previous_ms_ = 0;
  uint64_t reliable_ms_ = 0, unreliable_ms_ = 0;
  uint32_t min_estimate_ = 0, max_estimate_ = 0, max_buffer_bytes_ = 0, max_buffer_ms_ = 0;
  double sum_estimate_ = 0, sum_buffer_ms_ = 0, sum_buffer_bytes_ = 0;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_BW_ESTIMATOR_PERCENTILE_ESTIMATOR_H_
