// RTT filter of the platform: a smoothed round trip that tells a sudden jump
// (up or down) from ordinary variation. A sample further from the average
// than three mean deviations (and at least 20 ms) is a jump; the filter then
// starts again from that sample.
//
// Not thread-safe: owned by one object on one thread.
#ifndef TRANSPORT_RTP_RTCP_RTT_FILTER_H_
#define TRANSPORT_RTP_RTCP_RTT_FILTER_H_

#include <cstdint>

namespace webrtc {

class RttFilter {
 public:
  static constexpr int kMinSamples = 5;
  static constexpr float kMinJumpMs = 20.0f;

  // `direction` gets +1 for a jump up, -1 for a jump down, 0 otherwise.
  void Update(uint32_t rtt_ms, int* direction);
  uint32_t AvgRttMs() const { return static_cast<uint32_t>(avg_ + 0.5f); }
  void Reset();

 private:
  float avg_ = 0;
  float dev_ = 0;
  int samples_ = 0;
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_RTT_FILTER_H_
