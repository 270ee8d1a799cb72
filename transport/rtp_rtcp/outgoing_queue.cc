#include "transport/rtp_rtcp/outgoing_queue.h"

#include <iterator>

#include "base/messagequeue.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "transport/rtp_rtcp/rtp_header_parser.h"

namespace webrtc {

OutgoingQueue::OutgoingQueue(Callback& callback, int start_kbps, talk_base::Thread* thread)
    : callback_(callback), thread_(thread), target_kbps_(start_kbps), last_process_ms_(talk_base::Time()) {
  AddBudget(kProcessIntervalMs);
}

OutgoingQueue::~OutgoingQueue() {
  if (thread_) thread_->Clear(this);
}

void OutgoingQueue::CheckThread() const {
  KIT_RUN_ON(thread_);
}

void OutgoingQueue::AddBudget(int32_t ms) {
  if (ms <= 0) return;
  int64_t add = static_cast<int64_t>(ms < kMaxBudgetIntervalMs ? ms : kMaxBudgetIntervalMs) * target_kbps_ / 8;
  int64_t total = bytes_remaining_ + add;
  bytes_remaining_ = static_cast<int>(total > kMaxBudgetBytes ? kMaxBudgetBytes : total);
}

void OutgoingQueue::Enable(bool on) {
  CheckThread();
  history_.SetStorePacketsStatus(on, kHistorySize);
  thread_->Clear(this, kMsgProcess);
  enabled_ = on;
  if (on) thread_->Post(this, kMsgProcess);
}

void OutgoingQueue::UpdateBitrateLimits(int kbps) {
  CheckThread();
  target_kbps_ = 2 * kbps + 1000;
}

bool OutgoingQueue::PushPacket(const uint8_t* packet, uint16_t length, int priority, bool /*retransmission*/) {
  CheckThread();
  const uint32_t now = talk_base::Time();
  if (!history_.PutRTPPacket(packet, length, RTPPacketHistory::kMaxPacketLength, now, kAllowRetransmission)) {
    return false;
  }
  RTPHeader header;
  if (!RtpHeaderParser::Parse(packet, length, &header)) return false;
  if (!enabled_) return true;
  Queue(header.ssrc, header.sequenceNumber, now, length, priority);
  return true;
}

bool OutgoingQueue::StorePacket(const uint8_t* packet, uint16_t length) {
  CheckThread();
  return history_.PutRTPPacket(packet, length, RTPPacketHistory::kMaxPacketLength, talk_base::Time(),
                               kAllowRetransmission);
}

bool OutgoingQueue::QueueStoredPacket(uint32_t ssrc, uint16_t seq, int priority) {
  CheckThread();
  if (!enabled_) return false;
  uint8_t packet[RTPPacketHistory::kMaxPacketLength];
  uint16_t length = 0;
  if (!history_.GetRTPPacket(seq, packet, &length, nullptr)) return false;
  Queue(ssrc, seq, talk_base::Time(), length, priority);
  return true;
}

void OutgoingQueue::Queue(uint32_t ssrc, uint16_t seq, uint32_t now, int length, int priority) {
  PacketList& list = lists_[priority <= kHighPriority ? 0 : priority >= kLowPriority ? 2 : 1];
  if (list.seqs.count(seq)) return;
  // Behind every queued packet that comes before it in sequence order (a
  // packet a send window held back joins the rest of its picture there,
  // not the end of the queue); new pictures' packets simply go last.
  auto at = list.fifo.end();
  while (at != list.fifo.begin() && static_cast<int16_t>(static_cast<uint16_t>(std::prev(at)->seq - seq)) > 0) --at;
  list.fifo.insert(at, {ssrc, seq, now, length});
  list.seqs.insert(seq);
}

void OutgoingQueue::Flush() {
  // Runs at once on the pacer's thread; elsewhere waits for it.
  thread_->Send(this, kMsgFlush);
}

size_t OutgoingQueue::QueuedPackets() const {
  return lists_[0].fifo.size() + lists_[1].fifo.size() + lists_[2].fifo.size();
}

OutgoingQueue::PacketList* OutgoingQueue::FirstNonEmpty() {
  for (PacketList& l : lists_) {
    if (!l.fifo.empty()) return &l;
  }
  return nullptr;
}

void OutgoingQueue::ProcessQueueInternal(uint32_t now) {
  const int32_t elapsed = static_cast<int32_t>(now - last_process_ms_);
  last_process_ms_ = now;
  if (!enabled_) return;
  if (elapsed >= 1) AddBudget(elapsed);
  int32_t wait = 0;
  for (const PacketList& l : lists_) {
    if (!l.fifo.empty()) {
      int32_t w = static_cast<int32_t>(now - l.fifo.front().enqueued_ms);
      if (w > wait) wait = w;
    }
  }
  if (wait > kCatchUpWaitMs) AddBudget(wait);
  if (bytes_remaining_ <= 0 && wait <= kFlushWaitMs) return;
  uint8_t packet[RTPPacketHistory::kMaxPacketLength];
  while (bytes_remaining_ > 0 || wait > kFlushWaitMs) {
    PacketList* list = FirstNonEmpty();
    if (!list) break;
    const Entry entry = list->fifo.front();
    uint16_t length = 0;
    if (history_.GetRTPPacket(entry.seq, packet, &length, nullptr)) {
      bytes_remaining_ -= entry.length;
      if (!callback_.TimeToSendPacket(entry.ssrc, entry.seq, now, packet, length)) return;
    } else {
      // The history forgot it (switched off and on before a key frame):
      // drop it and allow a burst to catch up.
      int64_t budget = static_cast<int64_t>(target_kbps_) * kLostHistoryBudgetMs / 8;
      bytes_remaining_ = static_cast<int>(budget > kMaxBudgetBytes ? kMaxBudgetBytes : budget);
    }
    list->fifo.pop_front();
    list->seqs.erase(list->seqs.find(entry.seq));
  }
}

void OutgoingQueue::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgFlush:
      break;
    case kMsgProcess: {
      const uint32_t now = talk_base::Time();
      ProcessQueueInternal(now);
      int32_t since = static_cast<int32_t>(now - last_process_ms_);
      int delay = since <= 0 ? kProcessIntervalMs : since > 4 ? 0 : kProcessIntervalMs - since;
      thread_->PostDelayed(delay, this, kMsgProcess);
      break;
    }
    default:
      break;
  }
}

}  // namespace webrtc
