// Loss- and RTT-based send-rate control of a video session that does not run
// the UDP congestion control: smooths the reported loss (Q12), cuts by the
// loss when it is high, cuts by a percentage when the round trip jumps, raises
// by 5 % at most once a second while loss is low, and remembers the rates at
// which it had to cut so that near them it holds before probing higher.
//
// All state under one lock (the session and the statistics may read it from
// different calls); times come from the kit's clock.
#ifndef TELMO_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H_
#define TELMO_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H_

#include <cstdint>
#include <mutex>

#include "transport/rtp_rtcp/rtt_filter.h"

namespace webrtc {

class BandwidthManagement {
 public:
  static constexpr int kHistorySize = 10;
  static constexpr uint32_t kMaxHoldMs = 215443;

  // The step control of RTT-jump decreases.
  class RateControl {
   public:
    float DownByPercent(uint32_t now_ms, uint32_t average_rtt, uint32_t rtt);

   private:
    bool paused_ = false;
    uint32_t pause_start_ = 0;
    uint32_t last_step_ = 0;
    uint8_t steps_ = 0;
  };

  explicit BandwidthManagement(int channel);

  void SetInitialBounds(uint32_t start_kbps, uint16_t min_kbps, uint16_t max_kbps);
  void Reset();
  // 0, or -1 without a current rate. `fraction_lost` comes back as the
  // smoothed loss in Q8.
  int32_t UpdatePacketLoss(uint32_t extended_highest_seq, uint32_t total_rate_bps, uint32_t nack_rate_bps,
                           uint32_t media_rate_bps, uint16_t rtt_ms, uint8_t* fraction_lost, uint32_t* new_bitrate_bps);

  // Brings the rate down to `bps` (never below the minimum) when it is above
  // it: what the link was measured to deliver while a queue built up. Counts
  // as a decrease, so the rate holds before it probes higher again.
  void CapBitrate(uint32_t bps);

  uint32_t CurrentBitrate() const;
  int16_t SmoothedLossQ12() const;
  uint32_t HoldUntil() const;

 private:
  void SmoothLoss(uint32_t q, uint8_t loss, int* l_out);
  void RecordDecrease(uint32_t now);

  mutable std::mutex mutex_;
  const int channel_;
  bool have_seq_ = false;
  uint32_t last_seq_ = 0;
  uint64_t loss_sum_ = 0;
  uint32_t loss_packets_ = 0;
  uint32_t current_ = 0, min_ = 0, max_ = 0;
  uint8_t last_fraction_ = 0;
  uint16_t last_rtt_ = 0;
  int16_t smoothed_q12_ = -1;
  uint32_t last_increase_ = 0, last_decrease_ = 0, last_recorded_decrease_ = 0, last_update_ = 0;
  uint32_t hold_until_;
  uint32_t history_rate_[kHistorySize] = {};
  uint32_t history_interval_[kHistorySize] = {};
  int history_count_ = 0;
  uint32_t weighted_level_ = 0;
  bool start_phase_ = true;
  RttFilter rtt_filter_;
  RateControl rate_control_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H_
