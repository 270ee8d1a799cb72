// One frame being assembled from RTP packets: the packet as the jitter
// buffer sees it (VCMPacket), the table of a frame's packets
// (VCMSessionInfo) and the pooled frame that stores their payloads
// (VCMFrameBuffer).
//
// Payloads are stored back to back in sequence order; an H.264 payload is
// stored behind a two-byte big-endian length, the framing the H.264 decoder
// reads. Used on the packet thread only; a frame handed to the decoder is
// not touched here until it comes back.
#ifndef MEDIA_VIDEO_JITTER_BUFFER_FRAME_BUFFER_H_
#define MEDIA_VIDEO_JITTER_BUFFER_FRAME_BUFFER_H_

#include <array>
#include <cstdint>

#include "encoded/encoded_frame.h"
#include "transport/rtp_rtcp/rtp_receiver.h"

namespace webrtc {

enum VCMCodec : int { kVcmCodecH264 = 0, kVcmCodecVp8 = 1, kVcmCodecOther = 2 };

enum VCMNaluCompleteness : int {
  kNaluComplete = 1,    // first packet and marker
  kNaluStart = 2,       // first packet, no marker
  kNaluIncomplete = 3,  // neither
  kNaluEnd = 4,         // marker only
};

struct VCMPacket {
  VCMPacket() = default;
  // The payload stays in the caller's memory until it is stored.
  VCMPacket(const uint8_t* payload, uint32_t length, const WebRtcRTPHeader& header);

  // Bytes the payload takes in a frame: its own plus the length prefix.
  uint32_t StoredSize() const { return sizeBytes + (insertStartCode ? 2 : 0); }

  uint8_t payloadType = 0;
  uint32_t timestamp = 0;
  uint16_t seqNum = 0;
  const uint8_t* dataPtr = nullptr;
  uint32_t sizeBytes = 0;
  bool markerBit = false;
  VideoFrameType frameType = kFrameEmpty;
  int codec = kVcmCodecOther;
  bool isFirstPacket = false;
  int completeNALU = kNaluIncomplete;
  // H.264: stored behind a two-byte big-endian length.
  bool insertStartCode = false;
  int16_t pictureId = -1;
  int16_t keyIdx = -1;
  uint8_t rotation = 0;  // 1/256 of a turn
  uint8_t noSkip = 0;
  uint8_t skipAllowed = 0;
};

class VCMSessionInfo {
 public:
  static constexpr int kMaxPacketsInSession = 800;

  VCMSessionInfo() { Reset(); }
  void Reset();

  // Stores the packet's table entry and its bytes into `buffer` (whose `length`
  // bytes in use are this session's payloads; the caller made room for
  // StoredSize more). Returns the bytes stored (0 for an empty packet or a
  // duplicate) or -1 when the packet does not fit the 800-slot table.
  int InsertPacket(const VCMPacket& packet, uint8_t* buffer, uint32_t length);

  bool IsComplete() const { return complete_; }
  VideoFrameType FrameType() const { return frameType_; }
  bool HasPackets() const { return highestIndex_ >= 0; }
  // Any sequence number seen, media or empty.
  bool HasSequenceNumber() const { return HasPackets() || emptySeqLow_ != -1; }
  // -1 when none.
  int LowSequenceNumber() const;
  int HighSequenceNumber() const;
  // Whether slot 0 holds the packet that starts the frame.
  bool HasFirstPacket() const { return HasPackets() && packets_[0].sizeBytes && packets_[0].isFirstPacket; }
  // Calls f(seq) for every stored media packet.
  template <typename F>
  void ForEachSequenceNumber(F f) const {
    for (int i = 0; i <= highestIndex_; ++i) {
      if (packets_[i].sizeBytes) f(packets_[i].seqNum);
    }
  }

 private:
  void UpdateComplete();

  bool complete_ = false;
  VideoFrameType frameType_ = kVideoFrameDelta;
  int highestIndex_ = -1;
  // Slot 0's sequence number is the session's first; sizeBytes 0 = missing.
  // dataPtr is not kept: a payload's place follows from the sizes before it.
  std::array<VCMPacket, kMaxPacketsInSession> packets_;
  int emptySeqLow_ = -1;
  int emptySeqHigh_ = -1;
};

enum VCMFrameBufferStateEnum : int {
  kFbFree = 0,
  kFbEmpty = 1,  // taken from the pool, no media packet yet
  kFbPartial = 2,
  kFbComplete = 4,
  kFbDecoding = 16,
};

// Results of VCMFrameBuffer::InsertPacket.
enum VCMFrameBufferInsert : int {
  kFbInsertFailed = -1,
  kFbInsertOk = 0,
};

class VCMFrameBuffer : public VCMEncodedFrame {
 public:
  // A frame's stored payloads never exceed this.
  static constexpr uint32_t kMaxFrameBytes = 4000000;
  static constexpr uint32_t kGrowStep = 30000;

  VCMFrameBuffer() = default;
  ~VCMFrameBuffer() override = default;

  VCMFrameBufferStateEnum State() const { return state_; }
  // kFbEmpty from the pool; kFbFree gives the frame back (buffer kept).
  void SetState(VCMFrameBufferStateEnum state);

  int InsertPacket(const VCMPacket& packet);

  // Handed to the decoder: the frame type comes from the packets.
  void PrepareForDecode();

  const VCMSessionInfo& Session() const { return session_; }
  bool IsComplete() const { return state_ == kFbComplete; }
  VideoFrameType FrameType() const { return session_.FrameType(); }
  int LowSequenceNumber() const { return session_.LowSequenceNumber(); }
  int HighSequenceNumber() const { return session_.HighSequenceNumber(); }
  int Codec() const { return codec_; }
  void SetReceiveTime(uint32_t now_ms) { _receiveTimeMs = static_cast<int>(now_ms); }

  // Rotation as sent (1/256 of a turn) in degrees, a multiple of 90.
  static uint16_t RotationDegrees(uint8_t turn);

 private:
  VCMFrameBufferStateEnum state_ = kFbFree;
  VCMSessionInfo session_;
  int codec_ = kVcmCodecOther;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_JITTER_BUFFER_FRAME_BUFFER_H_
