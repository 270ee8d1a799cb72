#include "transport/rtp_rtcp/nack_sender.h"

#include <cstring>

#include "base/bytereader.h"

namespace webrtc {

namespace {
const int kRtpHeaderLength = 12;

}  // namespace

NackSender::NackSender()
    : packets_(static_cast<size_t>(kHistorySize) * kMaxPacketLength),
      seqs_(kHistorySize),
      lengths_(kHistorySize),
      resend_times_(kHistorySize),
      sent_times_(kHistorySize) {}

void NackSender::StoreSentPacket(const uint8_t* packet, uint32_t ssrc, uint16_t length, uint32_t sent_ms) {
  // The sequence number and SSRC sit inside the fixed header: anything
  // shorter cannot be an RTP packet, anything longer does not fit a slot.
  if (!packet || length < kRtpHeaderLength || length > kMaxPacketLength) return;
  uint8_t* slot = &packets_[static_cast<size_t>(write_index_) * kMaxPacketLength];
  std::memcpy(slot, packet, length);
  talk_base::PutUInt32At(slot, length, 8, ssrc);
  talk_base::GetUInt16At(slot, length, 2, &seqs_[write_index_]);
  lengths_[write_index_] = length;
  resend_times_[write_index_] = 0;
  sent_times_[write_index_] = sent_ms;
  write_index_ = (write_index_ + 1) % kHistorySize;
}

int NackSender::FindSlot(uint16_t seq) const {
  // Packets are stored in sequence order, so the distance from the newest
  // usually points straight at the slot.
  int newest = write_index_ > 0 ? write_index_ - 1 : kHistorySize - 1;
  int guess = newest + (static_cast<int>(seq) - static_cast<int>(seqs_[newest]));
  if (guess >= 0 && guess < kHistorySize && seqs_[guess] == seq && lengths_[guess] != 0) return guess;
  for (int i = 0; i < kHistorySize; ++i) {
    if (seqs_[i] == seq && lengths_[i] != 0) return i;
  }
  return -1;
}

int NackSender::GetPacketForResend(uint16_t seq, uint32_t min_interval_ms, uint8_t* out, uint16_t* length,
                                   uint32_t now_ms) {
  *length = 0;
  int slot = FindSlot(seq);
  if (slot < 0) return kNotFound;
  if (min_interval_ms != 0 && resend_times_[slot] != 0 &&
      static_cast<int32_t>(now_ms - resend_times_[slot]) < static_cast<int32_t>(min_interval_ms)) {
    return kOk;
  }
  uint16_t stored = lengths_[slot];
  if (stored == 0 || stored > kMaxPacketLength) return kNotFound;
  std::memcpy(out, &packets_[static_cast<size_t>(slot) * kMaxPacketLength], stored);
  *length = stored;
  resend_times_[slot] = now_ms;
  return kOk;
}

bool NackSender::SendTimes(uint16_t seq, uint16_t* length, uint32_t* first_ms, uint32_t* last_ms) const {
  const int slot = FindSlot(seq);
  if (slot < 0) return false;
  *length = lengths_[slot];
  *first_ms = sent_times_[slot];
  *last_ms = resend_times_[slot] != 0 ? resend_times_[slot] : sent_times_[slot];
  return true;
}

uint64_t NackSender::BytesBetween(uint16_t after, uint16_t upto) const {
  const uint16_t span = static_cast<uint16_t>(upto - after);
  if (span == 0 || span > kHistorySize) return 0;
  uint64_t bytes = 0;
  for (uint16_t k = 1; k <= span; ++k) {
    const int slot = FindSlot(static_cast<uint16_t>(after + k));
    if (slot >= 0) bytes += lengths_[slot];
  }
  return bytes;
}

void NackSender::UpdateNACKBitRate(uint32_t bytes, uint32_t now_ms) { nack_bitrate_.Update(bytes); }

void NackSender::ProcessBitrate(uint32_t now_ms) { nack_bitrate_.Process(now_ms); }

}  // namespace webrtc
