/*
 * Searches for the largest packet size that reaches the peer by sending probes and reading its
 * acknowledgements. GetMtuAsBuffer writes a probe and tracks it in pending_;
 * IncomingMtuProbePacket queues the peer's probes in incoming_ and raises mtu_ from its acks;
 * GetAckAsBuffer drains that queue into an ack. Unanswered probes shrink and double the interval,
 * and an ack that raises mtu_ restores it. One mutex guards the state, since the methods may be
 * called from different threads.
 */
#include "transport/rtp_rtcp/rtp_mtu_utility.h"

#include <algorithm>

#include "base/bytereader.h"

namespace webrtc {

namespace {
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v >> 16));
  Put16(p + 2, static_cast<uint16_t>(v));
}
int Step(uint16_t size, int small, int middle, int large) {
  // Sizes under 300 share the last case with those from 900 up.
  return size >= 300 && size <= 699 ? small : size >= 700 && size <= 899 ? middle : large;
}
}  // namespace

void RTPMtuUtility::Enable(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = on;
}

bool RTPMtuUtility::Enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void RTPMtuUtility::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The times of the last probe and ack are kept, so their spacing still applies after a reset.
  pending_.clear();
  incoming_.clear();
  mtu_ = 0;
  interval_ms_ = kStartIntervalMs;
}

uint16_t RTPMtuUtility::Mtu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mtu_;
}

int RTPMtuUtility::IntervalMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_ms_;
}

bool RTPMtuUtility::GetMtuAsBuffer(uint32_t now_ms, uint8_t* buffer, uint16_t& length) {
  std::lock_guard<std::mutex> lock(mutex_);
  length = 0;
  if (!enabled_) return false;
  if (probed_once_ && static_cast<int32_t>(now_ms - last_probe_ms_) < interval_ms_) return false;
  probed_once_ = true;
  last_probe_ms_ = now_ms;
  // Steps get finer as the size grows: 600 is followed by 800, 800 by 900, 900 by 950.
  const uint16_t candidate =
      mtu_ == 0 ? kFirstProbe : static_cast<uint16_t>(mtu_ + Step(mtu_, 200, 100, 50));
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const StatPacket& p) { return p.size == candidate; });
  if (it != pending_.end() && static_cast<int64_t>(now_ms) - static_cast<int64_t>(it->sentMs) < kRepeatMs &&
      static_cast<int64_t>(now_ms) >= static_cast<int64_t>(it->sentMs)) {
    return false;
  }
  if (it == pending_.end()) {
    StatPacket p;
    p.flags = kProbeFlag;
    p.size = candidate;
    pending_.push_back(p);
    it = std::prev(pending_.end());
  }
  it->sentMs = now_ms;
  // Once three attempts are counted the entry shrinks, 800 to 650 for example, but not below
  // kMinProbe or an mtu_ already confirmed.
  if (it->attempts >= 3) {
    int size = it->size - Step(it->size, 300, 150, 75);
    if (mtu_ != 0) {
      size = std::max<int>({size, mtu_, kMinProbe});
    } else if (size < kMinProbe) {
      size = kMinProbe;
    }
    it->size = static_cast<uint16_t>(size);
    interval_ms_ = std::min(interval_ms_ * 2, kMaxIntervalMs);
    it->attempts = 1;
  } else {
    it->attempts++;
  }
  // Never larger than the buffer the caller gives.
  const uint16_t size = std::min<uint16_t>(it->size, kMaxBuffer - kProbeHeader);
  Put32(buffer, it->flags);
  Put16(buffer + 4, size);
  buffer[6] = it->attempts;
  buffer[7] = 0;
  buffer[8] = 0;
  uint8_t* filler = buffer + kProbeHeader;
  // Pseudo-random words fill the probe and the odd bytes count up from 1: size 10 takes two words,
  // then 1 and 2. The size field leaves out the header, while the returned length includes it.
  for (uint16_t w = 0; w < size / 4; ++w) {
    filler_seed_ = filler_seed_ * 1664525u + 1013904223u;
    Put32(filler + 4 * w, filler_seed_);
  }
  for (uint16_t r = 0; r < size % 4; ++r) filler[4 * (size / 4) + r] = static_cast<uint8_t>(r + 1);
  length = static_cast<uint16_t>(size + kProbeHeader);
  return true;
}

bool RTPMtuUtility::GetAckAsBuffer(uint32_t now_ms, uint8_t* buffer, uint16_t& length) {
  std::lock_guard<std::mutex> lock(mutex_);
  length = 0;
  if (incoming_.empty()) return false;
  if (acked_once_ && static_cast<int32_t>(now_ms - last_ack_ms_) < static_cast<int32_t>(kAckSpacingMs)) return false;
  uint16_t total = 6;
  uint8_t* at = buffer + 6;
  // The total includes the 6 leading bytes, so three sizes make 12. Sizes that do not fit stay
  // queued for a later ack.
  while (!incoming_.empty() && total + 2 <= kMaxAckLength) {
    Put16(at, incoming_.front().size);
    incoming_.pop_front();
    at += 2;
    total = static_cast<uint16_t>(total + 2);
  }
  Put32(buffer, kAckFlag);
  Put16(buffer + 4, total);
  length = total;
  acked_once_ = true;
  last_ack_ms_ = now_ms;
  return true;
}

void RTPMtuUtility::IncomingMtuProbePacket(const uint8_t* data, uint16_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // At least 6 bytes are required here, so the two reads below cannot run short.
  if (!data || length > kMaxReceivedData || length < 6) return;
  talk_base::ByteReader r(data, length);
  uint32_t flags;
  uint16_t size;
  r.ReadUInt32(&flags);
  r.ReadUInt16(&size);
  // A probe cut short of its stated size is dropped and so never acknowledged.
  if (size > kMaxReceivedSize || length < size) return;
  if (flags & kProbeFlag) {
    StatPacket p;
    p.flags = flags;
    p.size = size;
    incoming_.push_back(p);
    return;
  }
  if (flags & kAckFlag) {
    // Whole 16-bit sizes only, within both the length field and the data.
    const size_t end = std::min<size_t>(size, length);
    talk_base::ByteReader sizes(data + 6, end > 6 ? end - 6 : 0);
    uint16_t acked;
    while (sizes.ReadUInt16(&acked)) {
      // Acks may arrive late or out of order, so mtu_ only grows here.
      if (acked <= kMaxReceivedData && acked > mtu_) {
        mtu_ = acked;
        interval_ms_ = kStartIntervalMs;
      }
      // A size that got through also settles the smaller probes still waiting.
      pending_.remove_if([&](const StatPacket& p) { return p.size <= acked; });
    }
  }
}

}  // namespace webrtc
