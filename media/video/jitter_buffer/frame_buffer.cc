#include "jitter_buffer/frame_buffer.h"

#include <cstring>

#include "jitter_buffer/sequence_numbers.h"

namespace webrtc {

VCMPacket::VCMPacket(const uint8_t* payload, uint32_t length, const WebRtcRTPHeader& header)
    : payloadType(header.header.payloadType),
      timestamp(header.header.timestamp),
      seqNum(header.header.sequenceNumber),
      dataPtr(payload),
      sizeBytes(length),
      markerBit(header.header.markerBit),
      frameType(length ? header.frameType : kFrameEmpty),
      codec(header.codec == kRtpCodecH264 ? kVcmCodecH264
                                          : header.codec == kRtpCodecVp8 ? kVcmCodecVp8 : kVcmCodecOther),
      isFirstPacket(header.isFirstPacket),
      insertStartCode(header.codec == kRtpCodecH264),
      pictureId(header.pictureId),
      keyIdx(header.keyIdx),
      rotation(header.rotation),
      noSkip(header.noSkip ? 1 : 0),
      skipAllowed(header.skipAllowed ? 1 : 0) {
  if (isFirstPacket && markerBit) {
    completeNALU = kNaluComplete;
  } else if (isFirstPacket) {
    completeNALU = kNaluStart;
  } else if (markerBit) {
    completeNALU = kNaluEnd;
  } else {
    completeNALU = kNaluIncomplete;
  }
}

void VCMSessionInfo::Reset() {
  complete_ = false;
  frameType_ = kVideoFrameDelta;
  for (int i = 0; i <= highestIndex_; ++i) packets_[i] = VCMPacket();
  highestIndex_ = -1;
  emptySeqLow_ = emptySeqHigh_ = -1;
}

int VCMSessionInfo::LowSequenceNumber() const {
  if (HasPackets()) return packets_[0].seqNum;
  return emptySeqLow_;
}

int VCMSessionInfo::HighSequenceNumber() const {
  const int media = HasPackets() ? packets_[highestIndex_].seqNum : -1;
  return LatestSequenceNumber(media, emptySeqHigh_);
}

int VCMSessionInfo::InsertPacket(const VCMPacket& packet, uint8_t* buffer, uint32_t length) {
  if (packet.isFirstPacket || frameType_ == kFrameEmpty) frameType_ = packet.frameType;
  if (packet.sizeBytes == 0) {
    // Padding: only the sequence range is kept.
    if (emptySeqLow_ == -1) {
      emptySeqLow_ = emptySeqHigh_ = packet.seqNum;
    } else {
      emptySeqHigh_ = LatestSequenceNumber(emptySeqHigh_, packet.seqNum);
      if (LatestSequenceNumber(emptySeqLow_, packet.seqNum) == emptySeqLow_) emptySeqLow_ = packet.seqNum;
    }
    return 0;
  }
  int index = 0;
  if (highestIndex_ >= 0) {
    const int d = static_cast<int16_t>(static_cast<uint16_t>(packet.seqNum - packets_[0].seqNum));
    if (d < 0) {
      // A packet before the first: the table moves up.
      const int shift = -d;
      if (highestIndex_ + shift >= kMaxPacketsInSession) return -1;
      for (int i = highestIndex_; i >= 0; --i) {
        packets_[i + shift] = packets_[i];
        packets_[i] = VCMPacket();
      }
      highestIndex_ += shift;
    } else {
      if (d >= kMaxPacketsInSession) return -1;
      index = d;
      if (packets_[index].sizeBytes) return 0;  // duplicate
    }
  }
  uint32_t offset = 0;
  for (int i = 0; i < index && i <= highestIndex_; ++i) offset += packets_[i].sizeBytes;
  const uint32_t stored = packet.StoredSize();
  if (offset < length) std::memmove(buffer + offset + stored, buffer + offset, length - offset);
  uint8_t* at = buffer + offset;
  if (packet.insertStartCode) {
    at[0] = static_cast<uint8_t>(packet.sizeBytes >> 8);
    at[1] = static_cast<uint8_t>(packet.sizeBytes);
    at += 2;
  }
  std::memcpy(at, packet.dataPtr, packet.sizeBytes);
  VCMPacket& slot = packets_[index];
  slot = packet;
  slot.dataPtr = nullptr;
  slot.sizeBytes = stored;
  if (index > highestIndex_) highestIndex_ = index;
  UpdateComplete();
  return static_cast<int>(stored);
}

void VCMSessionInfo::UpdateComplete() {
  complete_ = false;
  if (!HasFirstPacket() || !packets_[highestIndex_].markerBit) return;
  for (int i = 0; i <= highestIndex_; ++i) {
    if (!packets_[i].sizeBytes) return;
  }
  complete_ = true;
}

void VCMFrameBuffer::SetState(VCMFrameBufferStateEnum state) {
  if (state == kFbFree || state == kFbEmpty) {
    Reset();
    session_.Reset();
    codec_ = kVcmCodecOther;
  }
  state_ = state;
}

uint16_t VCMFrameBuffer::RotationDegrees(uint8_t turn) {
  return static_cast<uint16_t>(((turn * 360 + 128) / 23040) * 90);
}

int VCMFrameBuffer::InsertPacket(const VCMPacket& packet) {
  if (state_ == kFbDecoding) return kFbInsertOk;
  if (state_ == kFbFree) return kFbInsertFailed;
  if (state_ == kFbComplete) return kFbInsertOk;
  if (packet.dataPtr == nullptr && packet.sizeBytes != 0) return kFbInsertFailed;
  if (packet.insertStartCode && packet.sizeBytes > 0xFFFF) return kFbInsertFailed;
  // Against the bytes in use, not the allocation: a pooled buffer keeps the
  // allocation of the largest frame it ever held.
  if (static_cast<uint64_t>(packet.StoredSize()) + _length > kMaxFrameBytes) return kFbInsertFailed;
  if (state_ != kFbEmpty && packet.timestamp != _timeStamp) return kFbInsertFailed;

  if (state_ == kFbEmpty) {
    _timeStamp = packet.timestamp;
    codec_ = packet.codec;
    _payloadType = packet.payloadType;
    if (packet.frameType != kFrameEmpty) {
      _pictureId = packet.pictureId;
      _keyIdx = packet.keyIdx;
      _rotation = RotationDegrees(packet.rotation);
      _flags = packet.noSkip;
      _skipAllowed = packet.skipAllowed;
      state_ = kFbPartial;
    }
  }
  const uint32_t need = _length + packet.StoredSize();
  if (need > _size) {
    uint32_t grown = (need / kGrowStep + 1) * kGrowStep;
    if (grown > kMaxFrameBytes) grown = kMaxFrameBytes;
    if (!Grow(grown)) return kFbInsertFailed;
  }
  const int stored = session_.InsertPacket(packet, _buffer, _length);
  if (stored < 0) return kFbInsertFailed;
  _length += static_cast<uint32_t>(stored);
  if (session_.IsComplete()) state_ = kFbComplete;
  return kFbInsertOk;
}

void VCMFrameBuffer::PrepareForDecode() {
  _frameType = session_.FrameType();
  state_ = kFbDecoding;
}

}  // namespace webrtc
