// The video jitter buffer of one video channel: collects received RTP
// packets into frames kept in timestamp order, hands out the frames that may
// be decoded next (by sequence continuity, picture id, key and recovery
// frames), builds NACK lists and asks for key frames, and pools frame memory.
//
// Owned by the channel's stream decoder. Every call except ReleaseFrame(s)
// runs on the packet thread (checked in debug builds) without a lock; the
// decoder thread ("v.dec") gives frames back through ReleaseFrame(s), under
// the buffer's lock, and they become free at the next packet. Frames out
// with the decoder must all be given back before the buffer is destroyed.
//
// Failures to place a packet (a frame over 4,000,000 bytes or 800 packets, a
// timestamp that does not match, no frame left) flush the buffer and ask the
// caller for a key frame; nothing is reported otherwise.
#ifndef MEDIA_VIDEO_JITTER_BUFFER_JITTER_BUFFER_H_
#define MEDIA_VIDEO_JITTER_BUFFER_JITTER_BUFFER_H_

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "base/threadcheck.h"
#include "jitter_buffer/frame_buffer.h"
#include "jitter/jitter_estimator.h"

namespace webrtc {

class VCMJitterBuffer {
 public:
  static constexpr int kStartFrames = 6;
  static constexpr int kMaxFrames = 100;
  static constexpr int kEstimatorWindow = 32;
  static constexpr int kMaxNackRange = 450;
  static constexpr uint32_t kNackIntervalMs = 100;
  static constexpr int kMaxConsecutiveOldPackets = 301;
  // The oldest frame may wait this long beyond the peak jitter before the
  // buffer skips to a seekable frame.
  static constexpr uint32_t kSeekMarginMs = 300;
  // A stall: the newest packet this far (plus 3 x peak jitter) ahead of the
  // last decoded frame.
  static constexpr uint32_t kStallMarginMs = 500;
  static constexpr uint32_t kStallFlushIntervalMs = 100;
  static constexpr int kStallMaxMissing = 20;

  explicit VCMJitterBuffer(int channel_id);
  ~VCMJitterBuffer();
  VCMJitterBuffer(const VCMJitterBuffer&) = delete;
  VCMJitterBuffer& operator=(const VCMJitterBuffer&) = delete;

  // One received packet. `nack_list` must hold kMaxNackRange entries.
  // Frames appended to `decodable` belong to the caller until given back.
  void InsertRtpPacket(const uint8_t* payload, uint32_t length, const WebRtcRTPHeader& header, uint32_t now_ms,
                       bool* key_frame_request, uint16_t* nack_list, uint32_t* nack_count,
                       std::list<VCMEncodedFrame*>& decodable);

  // Any thread: the decoder is done with these frames. Frames that are not
  // this buffer's are ignored.
  void ReleaseFrame(VCMEncodedFrame* frame);
  void ReleaseFrames(const std::list<VCMEncodedFrame*>& frames);

  // Flush, forget the key indexes, the estimator's window and the stall, and
  // wait for a decodable start; the next packet may send a NACK at once.
  void Reset(uint32_t now_ms);
  // Drops the frames before the oldest key frame and restarts decoding from
  // it; false (nothing changes) when the list holds none.
  bool ResetUntilKeyFrame();
  // The same for the oldest partial or complete key frame or recovery frame
  // of the last key index.
  bool ResetUntilSeekableFrame();
  // The last key index is known and is the newest frame's.
  bool IsRecoveryAllowed() const;
  int GetLastDecodedSeqNum() const { return lastDecodedSeqNum_; }
  JitterAndLostStatistics GetJE_Stat() const { return estimator_.stats(); }

  // For tests and tools: frames in the list and in the pool.
  size_t FramesInList() const { return frames_.size(); }
  size_t FramesInPool() const { return pool_.size(); }
  bool Waiting() const { return waiting_; }

 private:
  using FrameList = std::list<VCMFrameBuffer*>;
  enum class Seekable { kCompleteOnly, kPartialOrComplete };

  void RecycleReleasedFrames();
  // Step of the placeholder search: the frame for the packet, or null, with
  // `flush` set when the buffer must be flushed.
  VCMFrameBuffer* FrameForPacket(const VCMPacket& packet, bool* flush);
  VCMFrameBuffer* EmptyFrameFromPool();
  bool IsOld(uint32_t timestamp) const;
  bool IsSeekable(const VCMFrameBuffer& frame, Seekable kind) const;
  // Drops the frames before the oldest frame that `kind` finds seekable
  // (for key frames only when `key_only`), and restarts decoding there. True
  // when such a frame exists; `dropped` says whether anything went.
  bool DropUntilSeekable(Seekable kind, bool key_only, bool* dropped);
  void StartDecodingAt(const VCMFrameBuffer& frame);
  void DropFramesUpTo(uint32_t timestamp);
  void DropFrame(FrameList::iterator it);
  bool InsertIntoList(VCMFrameBuffer* frame);
  VCMFrameBuffer* NextDecodableFrame();
  bool IsDecodable(const VCMFrameBuffer& frame) const;
  void TakeForDecoding(VCMFrameBuffer* frame);
  // Distance from the last decoded sequence number to the newest packet.
  int MissingRange() const;
  // Sequence numbers after the last decoded one, up to `range`, that no
  // frame holds; written into `list` when given.
  uint32_t MissingPackets(int range, uint16_t* list) const;
  void BuildNackList(uint16_t* nack_list, uint32_t* nack_count);
  void Flush();
  uint32_t PeakJitterMs() const;
  bool Owns(const VCMEncodedFrame* frame) const;

  const int channelId_;
  talk_base::ThreadChecker packetThread_;
  std::vector<std::unique_ptr<VCMFrameBuffer>> pool_;
  FrameList frames_;

  int lastDecodedSeqNum_ = -1;
  int64_t lastDecodedTimestamp_ = -1;
  int lastDecodedPictureId_ = -1;
  bool lastDecodedNoSkip_ = false;
  int lastKeyIdx_ = -1;
  int newestKeyIdx_ = -1;
  int consecutiveOldPackets_ = 0;
  int totalOldPackets_ = 0;
  bool waiting_ = false;
  uint32_t waitingSinceMs_ = 0;
  int64_t lastStallFlushMs_ = -1;
  JitterEstimator estimator_;
  uint8_t lastPayloadType_ = 0xFF;  // none yet: the first packet resets
  uint32_t lastNackMs_ = 0;

  std::mutex releasedLock_;
  std::vector<VCMEncodedFrame*> released_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_JITTER_BUFFER_JITTER_BUFFER_H_
