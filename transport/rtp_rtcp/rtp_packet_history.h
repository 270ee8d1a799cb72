// RTP packet history of the platform: keeps copies of recent packets by
// sequence number, so a pacer can queue references and fetch the bytes when
// a packet's turn comes. Storing is switched on with a size; switching it
// off forgets every packet.
//
// Not thread-safe: owned by one object on one thread.
#ifndef TRANSPORT_RTP_RTCP_RTP_PACKET_HISTORY_H_
#define TRANSPORT_RTP_RTCP_RTP_PACKET_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace webrtc {

enum StorageType { kDontStore = 0, kDontRetransmit = 1, kAllowRetransmission = 2 };

class RTPPacketHistory {
 public:
  static constexpr uint16_t kMaxPacketLength = 1500;

  void SetStorePacketsStatus(bool enable, uint16_t number_to_store);
  bool StorePackets() const { return !slots_.empty(); }
  // Copies an RTP packet (its sequence number read from bytes 2..3). False
  // when storing is off, the packet is not an RTP packet or it is longer than
  // `max_length` or the slot.
  bool PutRTPPacket(const uint8_t* packet, uint16_t length, uint16_t max_length, int64_t capture_time_ms,
                    StorageType type);
  // Copies packet `seq` into `out` (room for kMaxPacketLength bytes).
  bool GetRTPPacket(uint16_t seq, uint8_t* out, uint16_t* length, int64_t* stored_time_ms) const;

 private:
  struct Slot {
    uint16_t seq = 0;
    uint16_t length = 0;
    int64_t time_ms = 0;
    StorageType type = kDontStore;
    std::vector<uint8_t> data;
  };
  std::vector<Slot> slots_;
  std::unordered_map<uint16_t, size_t> index_;
  size_t next_ = 0;
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_RTP_PACKET_HISTORY_H_
