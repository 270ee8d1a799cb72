// What the RTCP sender and receiver of a session ask of the session (its RTP
// sender, RTP receiver and the other RTCP half). Implemented by the RTP/RTCP
// session; tests and tools give their own.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTCP_SESSION_HOOKS_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTCP_SESSION_HOOKS_H_

#include <cstdint>

namespace webrtc {

class RtcpSessionHooks {
 public:
  virtual ~RtcpSessionHooks() = default;
  // The RTP receiver's statistics; false before any packet.
  virtual bool GetReceiverStatistics(uint8_t* fraction_lost, uint32_t* cumulative_lost, uint32_t* extended_max,
                                     uint32_t* jitter) = 0;
  // The last sender report from the peer (its NTP time) and our NTP time at
  // its arrival; false before any.
  virtual bool GetRemoteNTP(uint32_t* remote_seconds, uint32_t* remote_fraction, uint32_t* arrival_seconds,
                            uint32_t* arrival_fraction) = 0;
  virtual uint32_t GetCurrentSendFrequencyHz() = 0;
  virtual uint32_t GetPacketCountSent() = 0;
  virtual uint32_t GetPayloadBytesSent() = 0;
  virtual uint32_t GetSendingTotalBitrateBps() = 0;
  // Send time (NTP milliseconds, low 32 bits) of our sender report with this
  // compact NTP time; 0 when unknown.
  virtual uint32_t GetSendTimeOfSendReport(uint32_t compact_ntp) = 0;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTCP_SESSION_HOOKS_H_
