// Bit-rate counter of the RTP layer: bytes and packets are counted as they
// go, and Process turns them into a rate over the last second, sampled at
// most every 100 ms. Times are the caller's u32 milliseconds, so the counter
// runs in whatever clock its owner runs in (virtual time in tests).
//
// Not thread-safe: it belongs to the session that owns it and is used only
// on that session's thread.
#ifndef TRANSPORT_RTP_RTCP_BITRATE_H_
#define TRANSPORT_RTP_RTCP_BITRATE_H_

#include <cstdint>

namespace webrtc {

class Bitrate {
 public:
  static constexpr int kSampleIntervalMs = 100;
  static constexpr int kSamples = 10;

  Bitrate();

  // Counts one packet of `bytes`.
  void Update(uint32_t bytes);
  // Closes a sample when at least kSampleIntervalMs passed since the last.
  void Process(uint32_t now_ms);
  // Rate over the closed samples (bits per second).
  uint32_t BitrateLast() const { return bitrate_bps_; }
  // Rate including the bytes counted since the last sample.
  uint32_t BitrateNow(uint32_t now_ms) const;
  uint32_t PacketRate() const { return packet_rate_; }
  void Reset();

 private:
  bool started_ = false;
  uint32_t last_sample_ms_ = 0;
  uint64_t pending_bytes_ = 0;
  uint32_t pending_packets_ = 0;
  uint64_t bytes_[kSamples];
  uint32_t packets_[kSamples];
  uint32_t spans_ms_[kSamples];
  int next_ = 0;
  uint32_t bitrate_bps_ = 0;
  uint32_t packet_rate_ = 0;
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_BITRATE_H_
