/*
 * Turns packets into decodable frames: a packet is stored in the pooled frame of its timestamp, a
 * new frame joins frames_ in timestamp order, and the oldest frames that can follow the last
 * decoded one are handed out. The lastDecoded fields hold the shared position against which old
 * packets, continuity and missing sequence numbers are judged; a seek sets it just before a chosen
 * frame and Flush clears it. A frame goes from pool to list to decoder and returns through
 * released_, which releasedLock_ guards, to be freed when the next packet arrives.
 */
#include "jitter_buffer/jitter_buffer.h"

#include <algorithm>

#include "jitter_buffer/sequence_numbers.h"

namespace webrtc {
namespace {

// Wrap-aware "a is at or before b" for RTP timestamps.
bool AtOrBefore(uint32_t a, uint32_t b) { return LatestTimestamp(a, b, nullptr) == b; }

// Wraps: sequence number 0 gives 65535.
uint16_t PreviousSeq(int seq) { return static_cast<uint16_t>(seq - 1); }

}  // namespace

VCMJitterBuffer::VCMJitterBuffer(int channel_id) : channelId_(channel_id) {
  for (int i = 0; i < kStartFrames; ++i) pool_.push_back(std::make_unique<VCMFrameBuffer>());
  estimator_.init(kEstimatorWindow);
}

VCMJitterBuffer::~VCMJitterBuffer() = default;

// Only queues the pointer; the state change is left to RecycleReleasedFrames on the packet thread.
void VCMJitterBuffer::ReleaseFrame(VCMEncodedFrame* frame) {
  if (!frame) return;
  std::lock_guard<std::mutex> lock(releasedLock_);
  released_.push_back(frame);
}

void VCMJitterBuffer::ReleaseFrames(const std::list<VCMEncodedFrame*>& frames) {
  std::lock_guard<std::mutex> lock(releasedLock_);
  for (VCMEncodedFrame* frame : frames) {
    if (frame) released_.push_back(frame);
  }
}

// Compares addresses without reading through the pointer, so a frame of another buffer can be
// asked about.
bool VCMJitterBuffer::Owns(const VCMEncodedFrame* frame) const {
  return std::any_of(pool_.begin(), pool_.end(), [frame](const auto& f) { return f.get() == frame; });
}

void VCMJitterBuffer::RecycleReleasedFrames() {
  std::vector<VCMEncodedFrame*> released;
  {
    // Swapping the queue out keeps the lock short: the pool scan and the state changes below run
    // without it.
    std::lock_guard<std::mutex> lock(releasedLock_);
    released.swap(released_);
  }
  for (VCMEncodedFrame* frame : released) {
    // Only a frame of this pool that is out for decoding can come back.
    if (!Owns(frame)) continue;
    auto* buffer = static_cast<VCMFrameBuffer*>(frame);
    // A frame queued twice is freed once, since its state is no longer kFbDecoding the second
    // time.
    if (buffer->State() == kFbDecoding) buffer->SetState(kFbFree);
  }
}

void VCMJitterBuffer::InsertRtpPacket(const uint8_t* payload, uint32_t length, const WebRtcRTPHeader& header,
                                      uint32_t now_ms, bool* key_frame_request, uint16_t* nack_list,
                                      uint32_t* nack_count, std::list<VCMEncodedFrame*>& decodable) {
  KIT_CHECK_THREAD(packetThread_);
  // Comes before the search for a frame, so that frames just given back can take this packet.
  RecycleReleasedFrames();
  const VCMPacket packet(payload, length, header);
  *key_frame_request = false;
  *nack_count = 0;

  if (packet.payloadType != lastPayloadType_) {
    Reset(now_ms);
    lastPayloadType_ = packet.payloadType;
  }

  bool flush = false;
  VCMFrameBuffer* frame = FrameForPacket(packet, &flush);
  if (!frame) {
    if (flush) {
      Flush();
      *key_frame_request = true;
    }
    return;
  }
  if (frame->_length == 0) frame->SetReceiveTime(now_ms);
  estimator_.onPacket(now_ms, packet.timestamp, packet.seqNum);
  // Flush leaves waiting_ as it was, so the wait for a start begins here, with the next packet
  // that gets a frame.
  if (lastDecodedTimestamp_ < 0 && !waiting_) {
    waiting_ = true;
    waitingSinceMs_ = now_ms;
  }

  // Has to be read before InsertPacket changes the frame; a new frame is listed only once its
  // first packet is stored.
  const bool is_new = frame->State() == kFbEmpty && !frame->Session().HasSequenceNumber();
  const bool stored = frame->InsertPacket(packet) == kFbInsertOk;
  if (!stored || (is_new && !InsertIntoList(frame))) {
    // Looked up before Flush empties the list. Flush frees listed frames only; an unlisted one
    // left in kFbEmpty would never be found by EmptyFrameFromPool again.
    const bool listed = std::find(frames_.begin(), frames_.end(), frame) != frames_.end();
    Flush();
    if (!listed) frame->SetState(kFbFree);
    *key_frame_request = true;
    return;
  }
  if (lastDecodedTimestamp_ < 0 && IsSeekable(*frame, Seekable::kPartialOrComplete)) StartDecodingAt(*frame);

  if (lastDecodedTimestamp_ >= 0) {
    // One packet can close a gap and release several frames. TakeForDecoding moves the position
    // that the next search is judged against.
    while (VCMFrameBuffer* next = NextDecodableFrame()) {
      TakeForDecoding(next);
      decodable.push_back(next);
    }
  }

  if (!frames_.empty()) {
    const int received = frames_.front()->ReceiveTimeMs();
    // With a peak jitter of 40 ms the oldest frame may wait 340 ms; then the frames before the
    // oldest complete seekable one are dropped. The decoding loop has already run, so what this
    // uncovers goes out with a later packet.
    if (received >= 0 && static_cast<int32_t>(now_ms - static_cast<uint32_t>(received)) >
                             static_cast<int64_t>(PeakJitterMs() + kSeekMarginMs)) {
      bool dropped = false;
      DropUntilSeekable(Seekable::kCompleteOnly, false, &dropped);
    }
  }

  if (waiting_ && (frames_.empty() || !IsSeekable(*frames_.front(), Seekable::kPartialOrComplete))) {
    *key_frame_request = true;
  }

  if (lastDecodedTimestamp_ < 0) {
    // Before the start only the packet in front of the oldest frame is asked
    // for: the frame that starts the stream may lack its first packet.
    if (now_ms - lastNackMs_ > kNackIntervalMs && !frames_.empty()) {
      const VCMFrameBuffer& oldest = *frames_.front();
      if (oldest.Session().HasPackets() && !oldest.Session().HasFirstPacket()) {
        nack_list[0] = PreviousSeq(oldest.LowSequenceNumber());
        *nack_count = 1;
        lastNackMs_ = now_ms;
      }
    }
    return;
  }
  // The interval restarts even when the list comes out empty.
  if (now_ms - lastNackMs_ > kNackIntervalMs) {
    BuildNackList(nack_list, nack_count);
    lastNackMs_ = now_ms;
  }

  // Tested again because BuildNackList may have given up the position.
  if (lastDecodedTimestamp_ >= 0) {
    const int32_t ahead = static_cast<int32_t>(packet.timestamp - static_cast<uint32_t>(lastDecodedTimestamp_));
    // Video timestamps run at 90 ticks per ms. With a peak jitter of 40 ms the limit is 3 * 40 +
    // 500 = 620 ms, so the stall starts at 55890 ticks (621 ms).
    if (ahead > 0 && static_cast<uint32_t>(ahead) / 90 > 3 * PeakJitterMs() + kStallMarginMs) {
      *key_frame_request = true;
      // The key frame is requested at each stalled packet, but the flush is rationed, and it also
      // needs a range above 450 or more than 20 missing packets.
      if (lastStallFlushMs_ < 0 ||
          now_ms - static_cast<uint32_t>(lastStallFlushMs_) >= kStallFlushIntervalMs) {
        const int range = MissingRange();
        if (range > kMaxNackRange || MissingPackets(range, nullptr) > static_cast<uint32_t>(kStallMaxMissing)) {
          Flush();
          lastStallFlushMs_ = now_ms;
        }
      }
    }
  }
}

bool VCMJitterBuffer::IsOld(uint32_t timestamp) const {
  return lastDecodedTimestamp_ >= 0 && AtOrBefore(timestamp, static_cast<uint32_t>(lastDecodedTimestamp_));
}

// Tries the listed frame of this timestamp, then the pool, then room made by skipping ahead. Null
// without `flush` means the packet is dropped as old. A frame from the pool is not listed yet; the
// caller does that.
VCMFrameBuffer* VCMJitterBuffer::FrameForPacket(const VCMPacket& packet, bool* flush) {
  if (IsOld(packet.timestamp)) {
    if (packet.sizeBytes > 0) {
      consecutiveOldPackets_++;
      totalOldPackets_++;
    } else if (packet.timestamp == static_cast<uint32_t>(lastDecodedTimestamp_)) {
      // Keeps continuity across empty packets sent after the frame: if it ended at 100 and an
      // empty 101 arrives, a next frame starting at 102 still follows directly.
      lastDecodedSeqNum_ = LatestSequenceNumber(lastDecodedSeqNum_, packet.seqNum);
    }
    // Flushing clears the position, after which these timestamps no longer count as old.
    if (consecutiveOldPackets_ >= kMaxConsecutiveOldPackets) *flush = true;
    return nullptr;
  }
  consecutiveOldPackets_ = 0;
  for (VCMFrameBuffer* frame : frames_) {
    if (frame->_timeStamp == packet.timestamp) return frame;
  }
  if (VCMFrameBuffer* frame = EmptyFrameFromPool()) return frame;

  // Every frame is in use: skip ahead to a frame decoding can restart from.
  bool dropped = false;
  if (!DropUntilSeekable(Seekable::kCompleteOnly, false, &dropped)) {
    DropUntilSeekable(Seekable::kPartialOrComplete, false, &dropped);
  }
  if (dropped) {
    // The seek moved the position, so the packet itself may now lie before it.
    if (IsOld(packet.timestamp)) return nullptr;
    if (VCMFrameBuffer* frame = EmptyFrameFromPool()) return frame;
  }
  *flush = true;
  return nullptr;
}

VCMFrameBuffer* VCMJitterBuffer::EmptyFrameFromPool() {
  for (auto& frame : pool_) {
    if (frame->State() == kFbFree) {
      // Marks the frame as taken, so that the next search passes it by.
      frame->SetState(kFbEmpty);
      return frame.get();
    }
  }
  if (pool_.size() >= static_cast<size_t>(kMaxFrames)) return nullptr;
  pool_.push_back(std::make_unique<VCMFrameBuffer>());
  pool_.back()->SetState(kFbEmpty);
  return pool_.back().get();
}

bool VCMJitterBuffer::IsSeekable(const VCMFrameBuffer& frame, Seekable kind) const {
  const VCMFrameBufferStateEnum state = frame.State();
  if (kind == Seekable::kCompleteOnly ? state != kFbComplete : (state != kFbPartial && state != kFbComplete)) {
    return false;
  }
  const VideoFrameType type = frame.FrameType();
  // A recovery frame counts only with the key index of the last key frame taken for decoding; the
  // -1 test keeps two unknown indexes from matching.
  return type == kVideoFrameKey || (type == kVideoFrameRecovery && lastKeyIdx_ != -1 && frame.KeyIdx() == lastKeyIdx_);
}

bool VCMJitterBuffer::DropUntilSeekable(Seekable kind, bool key_only, bool* dropped) {
  *dropped = false;
  auto it = std::find_if(frames_.begin(), frames_.end(), [&](const VCMFrameBuffer* f) {
    // With key_only, `kind` has no effect: a partial key frame will do.
    return key_only ? (f->FrameType() == kVideoFrameKey && (f->State() == kFbPartial || f->State() == kFbComplete))
                    : IsSeekable(*f, kind);
  });
  if (it == frames_.end()) return false;
  while (frames_.begin() != it) {
    DropFrame(frames_.begin());
    *dropped = true;
  }
  StartDecodingAt(**it);
  return true;
}

// Acts as if the frame just before this one had been decoded: for a frame starting at 500 with
// timestamp 9000 the position becomes 499 and 8999, so its own packets are not old and missing
// ones count from 500.
void VCMJitterBuffer::StartDecodingAt(const VCMFrameBuffer& frame) {
  lastDecodedSeqNum_ = PreviousSeq(frame.LowSequenceNumber());
  // RTP timestamps are 32-bit: the one before 0 is 0xFFFFFFFF.
  lastDecodedTimestamp_ = static_cast<uint32_t>(frame._timeStamp - 1);
  DropFramesUpTo(static_cast<uint32_t>(lastDecodedTimestamp_));
}

void VCMJitterBuffer::DropFramesUpTo(uint32_t timestamp) {
  for (auto it = frames_.begin(); it != frames_.end();) {
    // Taken first, because DropFrame erases `it`.
    auto next = std::next(it);
    if (AtOrBefore((*it)->_timeStamp, timestamp)) DropFrame(it);
    it = next;
  }
}

void VCMJitterBuffer::DropFrame(FrameList::iterator it) {
  (*it)->SetState(kFbFree);
  frames_.erase(it);
}

bool VCMJitterBuffer::InsertIntoList(VCMFrameBuffer* frame) {
  if (std::find(frames_.begin(), frames_.end(), frame) != frames_.end()) return false;
  const uint32_t ts = frame->_timeStamp;
  // Finds the first strictly later frame; the new one goes in front of it, or at the end.
  auto it = std::find_if(frames_.begin(), frames_.end(), [ts](const VCMFrameBuffer* f) {
    return f->_timeStamp != ts && LatestTimestamp(f->_timeStamp, ts, nullptr) == f->_timeStamp;
  });
  const bool at_end = it == frames_.end();
  frames_.insert(it, frame);
  // Only a frame that is the newest and holds media updates the index IsRecoveryAllowed compares.
  if (at_end && frame->State() != kFbEmpty) newestKeyIdx_ = frame->KeyIdx();
  return true;
}

VCMFrameBuffer* VCMJitterBuffer::NextDecodableFrame() {
  if (frames_.empty()) return nullptr;
  if (waiting_) {
    bool dropped = false;
    if (!DropUntilSeekable(Seekable::kPartialOrComplete, false, &dropped)) return nullptr;
    VCMFrameBuffer* start = frames_.front();
    // An incomplete start keeps the buffer waiting; its missing packets may still arrive.
    if (!start->IsComplete()) return nullptr;
    waiting_ = false;
    return start;
  }
  auto it = frames_.begin();
  VCMFrameBuffer* candidate = *it;
  if (!candidate->IsComplete()) {
    // The oldest frame may be passed over only when the last one allows it.
    if (lastDecodedNoSkip_ || ++it == frames_.end()) return nullptr;
    candidate = *it;
  }
  if (!candidate->IsComplete() || !IsDecodable(*candidate)) return nullptr;
  return candidate;
}

bool VCMJitterBuffer::IsDecodable(const VCMFrameBuffer& frame) const {
  const VideoFrameType type = frame.FrameType();
  if (type == kVideoFrameKey) return true;
  if (type == kVideoFrameRecovery && lastKeyIdx_ != -1 && frame.KeyIdx() == lastKeyIdx_) return true;
  if (lastDecodedSeqNum_ == -1) return false;
  // The cast handles the wrap: after 65535 the next frame must start at 0.
  if (frame.LowSequenceNumber() == static_cast<uint16_t>(lastDecodedSeqNum_ + 1)) {
    return PictureIdFollows(frame.PictureId(), lastDecodedPictureId_, 1);
  }
  // A gap: only a picture that skips one droppable picture may go on.
  return !lastDecodedNoSkip_ && frame.SkipAllowed() && !frame.NoSkip() &&
         PictureIdFollows(frame.PictureId(), lastDecodedPictureId_, 2);
}

void VCMJitterBuffer::TakeForDecoding(VCMFrameBuffer* frame) {
  // Must leave the list first: DropFramesUpTo below would otherwise free this very frame while the
  // decoder holds it.
  frames_.remove(frame);
  // Comes before the read of _frameType, which it fills from the packets.
  frame->PrepareForDecode();
  if (frame->_frameType == kVideoFrameKey) lastKeyIdx_ = frame->KeyIdx();
  lastDecodedSeqNum_ = frame->HighSequenceNumber();
  lastDecodedPictureId_ = frame->PictureId();
  lastDecodedTimestamp_ = frame->_timeStamp;
  lastDecodedNoSkip_ = frame->NoSkip() != 0;
  DropFramesUpTo(frame->_timeStamp);
}

int VCMJitterBuffer::MissingRange() const {
  if (lastDecodedSeqNum_ < 0) return 0;
  int high = -1;
  for (const VCMFrameBuffer* frame : frames_) {
    if (frame->State() != kFbEmpty) high = LatestSequenceNumber(high, frame->HighSequenceNumber());
  }
  if (high == -1) return 0;
  int range = high - lastDecodedSeqNum_;
  // Undoes the wrap: from 65530 to 5 is -65525, which becomes 11. A small negative range means the
  // newest packet is behind the position, and MissingPackets then returns 0.
  if (range <= -256) range += 65536;
  return range;
}

uint32_t VCMJitterBuffer::MissingPackets(int range, uint16_t* list) const {
  if (range <= 0) return 0;
  std::vector<bool> held(static_cast<size_t>(range) + 1, false);
  for (const VCMFrameBuffer* frame : frames_) {
    if (frame->State() != kFbPartial && frame->State() != kFbComplete) continue;
    frame->Session().ForEachSequenceNumber([&](uint16_t seq) {
      // Offsets are taken modulo 65536: after 65534, packet 1 has offset 3. If 65535, 1 and 2 are
      // held with range 4, only offset 2 is missing, listed as 0.
      const int offset = static_cast<uint16_t>(seq - lastDecodedSeqNum_);
      if (offset >= 1 && offset <= range) held[static_cast<size_t>(offset)] = true;
    });
  }
  uint32_t count = 0;
  for (int i = 1; i <= range; ++i) {
    if (held[static_cast<size_t>(i)]) continue;
    if (list) list[count] = static_cast<uint16_t>(lastDecodedSeqNum_ + i);
    count++;
  }
  return count;
}

void VCMJitterBuffer::BuildNackList(uint16_t* nack_list, uint32_t* nack_count) {
  int range = MissingRange();
  while (range > kMaxNackRange) {
    // A range above 0 implies a listed frame, so the list is not empty here. The oldest goes even
    // if it is a key frame; otherwise the seek could stop at it again and the loop would not end.
    DropFrame(frames_.begin());
    bool dropped = false;
    if (!DropUntilSeekable(Seekable::kPartialOrComplete, true, &dropped)) {
      while (!frames_.empty()) DropFrame(frames_.begin());
      lastDecodedSeqNum_ = 65535;
      lastDecodedTimestamp_ = -1;
      return;
    }
    range = MissingRange();
  }
  *nack_count = MissingPackets(range, nack_list);
}

// Keeps the key indexes and the estimator, so a recovery frame of the last key can still restart
// decoding. Frames out with the decoder are not listed and stay untouched.
void VCMJitterBuffer::Flush() {
  while (!frames_.empty()) DropFrame(frames_.begin());
  lastDecodedSeqNum_ = -1;
  lastDecodedTimestamp_ = -1;
  lastDecodedPictureId_ = -1;
  lastDecodedNoSkip_ = false;
  consecutiveOldPackets_ = 0;
}

void VCMJitterBuffer::Reset(uint32_t now_ms) {
  KIT_CHECK_THREAD(packetThread_);
  Flush();
  lastKeyIdx_ = -1;
  newestKeyIdx_ = -1;
  estimator_.partialReset();
  lastStallFlushMs_ = -1;
  totalOldPackets_ = 0;
  waiting_ = true;
  waitingSinceMs_ = now_ms;
  // 101 ms back, as the NACK tests ask for more than 100; unsigned wrap keeps the difference right
  // for a small now_ms.
  lastNackMs_ = now_ms - (kNackIntervalMs + 1);
}

bool VCMJitterBuffer::ResetUntilKeyFrame() {
  KIT_CHECK_THREAD(packetThread_);
  bool dropped = false;
  return DropUntilSeekable(Seekable::kPartialOrComplete, true, &dropped);
}

bool VCMJitterBuffer::ResetUntilSeekableFrame() {
  KIT_CHECK_THREAD(packetThread_);
  bool dropped = false;
  return DropUntilSeekable(Seekable::kPartialOrComplete, false, &dropped);
}

// Without the first test two unknown indexes, both -1, would count as equal.
bool VCMJitterBuffer::IsRecoveryAllowed() const { return lastKeyIdx_ != -1 && lastKeyIdx_ == newestKeyIdx_; }

uint32_t VCMJitterBuffer::PeakJitterMs() const {
  const int32_t peak = estimator_.stats().maxJitter;
  // A negative peak cast to unsigned would become a huge wait limit.
  return peak > 0 ? static_cast<uint32_t>(peak) : 0;
}

}  // namespace webrtc
