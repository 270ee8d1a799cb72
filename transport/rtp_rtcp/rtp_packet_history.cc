/*
 * Copies recent packets into a ring of fixed slots and finds them again through a map from
 * sequence number to slot. A full ring overwrites its oldest slot, so a lookup fails once enough
 * newer packets have come.
 */
#include "transport/rtp_rtcp/rtp_packet_history.h"

#include <cstring>

namespace webrtc {

void RTPPacketHistory::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  slots_.clear();
  index_.clear();
  next_ = 0;
  if (enable && number_to_store > 0) slots_.resize(number_to_store);
}

bool RTPPacketHistory::PutRTPPacket(const uint8_t* packet, uint16_t length, uint16_t max_length,
                                    int64_t capture_time_ms, StorageType type) {
  // Twelve bytes is the length of the fixed RTP header.
  if (slots_.empty() || type == kDontStore || !packet || length < 12 || length > max_length ||
      length > kMaxPacketLength) {
    return false;
  }
  const uint16_t seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
  Slot& slot = slots_[next_];
  // A slot of length 0 is unused, or was emptied below when its number came again; the map then
  // points at the newer copy, which must stay findable.
  if (slot.length != 0) {
    auto it = index_.find(slot.seq);
    if (it != index_.end() && it->second == next_) index_.erase(it);
  }
  auto existing = index_.find(seq);
  if (existing != index_.end()) slots_[existing->second].length = 0;
  slot.seq = seq;
  slot.length = length;
  slot.time_ms = capture_time_ms;
  slot.type = type;
  slot.data.assign(packet, packet + length);
  index_[seq] = next_;
  next_ = (next_ + 1) % slots_.size();
  return true;
}

bool RTPPacketHistory::GetRTPPacket(uint16_t seq, uint8_t* out, uint16_t* length, int64_t* stored_time_ms) const {
  auto it = index_.find(seq);
  if (it == index_.end()) return false;
  const Slot& slot = slots_[it->second];
  if (slot.length == 0 || slot.seq != seq) return false;
  std::memcpy(out, slot.data.data(), slot.length);
  *length = slot.length;
  if (stored_time_ms) *stored_time_ms = slot.time_ms;
  return true;
}

}  // namespace webrtc
