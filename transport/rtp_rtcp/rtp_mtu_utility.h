// MTU probing of a video session: sends RTCP APP probes (subtype 2, name 2)
// of growing size, adopts the largest size the peer acknowledges as the
// path MTU, backs off when a size goes unacknowledged three times, and
// acknowledges the peer's probes in turn.
//
// Every operation takes the one lock; all callers are on the session's
// thread, so it is never contended. Probe and acknowledgement layouts (APP
// data, big-endian):
//   probe: u32 flags 0x8000, u16 size S, u8 attempts, u8 0, u8 0, then S
//          filler bytes (S / 4 pseudo-random words, then 1, 2, 3 ...)
//   ack:   u32 flags 0x4000, u16 length L (6 + 2 per size, at most 500),
//          then the acknowledged u16 sizes
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_MTU_UTILITY_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_MTU_UTILITY_H_

#include <cstdint>
#include <list>
#include <mutex>

namespace webrtc {

struct StatPacket {
  uint64_t sentMs = 0;
  uint32_t flags = 0;
  uint16_t size = 0;
  uint8_t attempts = 0;
  uint8_t spare1 = 0, spare2 = 0;
};

class RTPMtuUtility {
 public:
  static constexpr uint32_t kProbeFlag = 0x8000;
  static constexpr uint32_t kAckFlag = 0x4000;
  static constexpr uint16_t kFirstProbe = 480;
  static constexpr uint16_t kMinProbe = 300;
  static constexpr int kStartIntervalMs = 500;
  static constexpr int kMaxIntervalMs = 10000;
  static constexpr uint32_t kRepeatMs = 500;
  static constexpr uint32_t kAckSpacingMs = 50;
  static constexpr uint16_t kMaxAckLength = 500;
  static constexpr uint16_t kMaxReceivedData = 1372;
  static constexpr uint16_t kMaxReceivedSize = 1371;
  static constexpr uint16_t kProbeHeader = 9;
  // Room a caller gives GetMtuAsBuffer / GetAckAsBuffer.
  static constexpr uint16_t kMaxBuffer = 1400;

  void Enable(bool on);
  bool Enabled() const;
  void Reset();
  uint16_t Mtu() const;
  int IntervalMs() const;

  bool GetMtuAsBuffer(uint32_t now_ms, uint8_t* buffer, uint16_t& length);
  bool GetAckAsBuffer(uint32_t now_ms, uint8_t* buffer, uint16_t& length);
  void IncomingMtuProbePacket(const uint8_t* data, uint16_t length);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::list<StatPacket> pending_;
  std::list<StatPacket> incoming_;
  bool probed_once_ = false;
  uint32_t last_probe_ms_ = 0;
  bool acked_once_ = false;
  uint32_t last_ack_ms_ = 0;
  uint16_t mtu_ = 0;
  int interval_ms_ = kStartIntervalMs;
  uint32_t filler_seed_ = 0x2545F491;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_MTU_UTILITY_H_
