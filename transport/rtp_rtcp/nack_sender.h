// Retransmission history of a video RTP sender: the last 800 packets it sent
// or stored, so that a NACK or the UDP congestion control can have them sent
// again, and the rate of the bytes sent again.
//
// Owned by the video RTPSender; used only on its session's thread ("voip.net"),
// no locks. The 800 x 1500-byte slots are allocated once at construction.
#ifndef TELMO_TRANSPORT_RTP_RTCP_NACK_SENDER_H_
#define TELMO_TRANSPORT_RTP_RTCP_NACK_SENDER_H_

#include <cstdint>
#include <vector>

#include "transport/rtp_rtcp/bitrate.h"

namespace webrtc {

class NackSender {
 public:
  static constexpr int kHistorySize = 800;
  static constexpr int kMaxPacketLength = 1500;

  // Results of GetPacketForResend.
  static constexpr int kNotFound = -1;  // not stored (or stored with a bad length)
  static constexpr int kOk = 0;         // `length` 0 means asked again too soon

  NackSender();

  // Keeps a copy of `packet` with `ssrc` written into it. Packets shorter than
  // an RTP header or longer than a slot are not kept. `sent_ms` is when it
  // left (0: stored without being sent).
  void StoreSentPacket(const uint8_t* packet, uint32_t ssrc, uint16_t length, uint32_t sent_ms = 0);
  // Copies packet `seq` into `out` (room for kMaxPacketLength bytes) unless it
  // was sent less than `min_interval_ms` ago (0 = no limit).
  int GetPacketForResend(uint16_t seq, uint32_t min_interval_ms, uint8_t* out, uint16_t* length,
                         uint32_t now_ms);
  void UpdateNACKBitRate(uint32_t bytes, uint32_t now_ms);
  void ProcessBitrate(uint32_t now_ms);
  uint32_t GetNackBitrateBps() const { return nack_bitrate_.BitrateLast(); }
  static int GetMaxNackHistorySize() { return kHistorySize; }

  // What a NACK is judged by: the stored length of `seq`, when it first left
  // (0 unknown or never) and when it last left (the last resend, else the
  // first send). False when `seq` is not stored.
  bool SendTimes(uint16_t seq, uint16_t* length, uint32_t* first_ms, uint32_t* last_ms) const;
  // The stored bytes of the sequence numbers after `after` up to `upto`
  // (at most a history's worth); what is no longer stored counts nothing.
  uint64_t BytesBetween(uint16_t after, uint16_t upto) const;

 private:
  int FindSlot(uint16_t seq) const;

  std::vector<uint8_t> packets_;  // kHistorySize slots of kMaxPacketLength
  std::vector<uint16_t> seqs_;
  std::vector<uint16_t> lengths_;
  std::vector<uint32_t> resend_times_;  // 0 = never resent
  std::vector<uint32_t> sent_times_;    // 0 = never sent (or not known)
  int write_index_ = 0;
  Bitrate nack_bitrate_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_NACK_SENDER_H_
