#include "transport/rtp_rtcp/bitrate.h"

namespace webrtc {

Bitrate::Bitrate() { Reset(); }

void Bitrate::Reset() {
  started_ = false;
  last_sample_ms_ = 0;
  pending_bytes_ = 0;
  pending_packets_ = 0;
  for (int i = 0; i < kSamples; ++i) {
    bytes_[i] = 0;
    packets_[i] = 0;
    spans_ms_[i] = 0;
  }
  next_ = 0;
  bitrate_bps_ = 0;
  packet_rate_ = 0;
}

void Bitrate::Update(uint32_t bytes) {
  pending_bytes_ += bytes;
  pending_packets_++;
}

void Bitrate::Process(uint32_t now_ms) {
  if (!started_) {
    started_ = true;
    last_sample_ms_ = now_ms;
    return;
  }
  int32_t span = static_cast<int32_t>(now_ms - last_sample_ms_);
  if (span < kSampleIntervalMs) return;
  // A long silence (or a clock jump) counts as one full second at most, so
  // the window always describes the last second.
  if (span > 1000) span = 1000;
  bytes_[next_] = pending_bytes_;
  packets_[next_] = pending_packets_;
  spans_ms_[next_] = static_cast<uint32_t>(span);
  next_ = (next_ + 1) % kSamples;
  pending_bytes_ = 0;
  pending_packets_ = 0;
  last_sample_ms_ = now_ms;

  uint64_t bytes = 0, packets = 0, total_ms = 0;
  for (int i = 0; i < kSamples; ++i) {
    bytes += bytes_[i];
    packets += packets_[i];
    total_ms += spans_ms_[i];
  }
  bitrate_bps_ = total_ms ? static_cast<uint32_t>(bytes * 8 * 1000 / total_ms) : 0;
  packet_rate_ = total_ms ? static_cast<uint32_t>(packets * 1000 / total_ms) : 0;
}

uint32_t Bitrate::BitrateNow(uint32_t now_ms) const {
  uint64_t bytes = pending_bytes_, total_ms = 0;
  for (int i = 0; i < kSamples; ++i) {
    bytes += bytes_[i];
    total_ms += spans_ms_[i];
  }
  if (started_) {
    int32_t open = static_cast<int32_t>(now_ms - last_sample_ms_);
    if (open > 0) total_ms += static_cast<uint32_t>(open > 1000 ? 1000 : open);
  }
  return total_ms ? static_cast<uint32_t>(bytes * 8 * 1000 / total_ms) : 0;
}

}  // namespace webrtc
