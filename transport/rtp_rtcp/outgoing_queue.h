// The send pacer of the video RTP/RTCP manager: spreads packets over time.
// Each pushed packet is copied into a packet history and queued by
// reference; every 5 ms a pass hands queued packets to the callback while a
// byte budget lasts (2 x the network rate + 1000 kbit/s), and a packet that
// has waited over 99 ms makes the pass empty every queue. Packets a send
// window holds back are kept in the history unqueued until it releases
// them; each list keeps its packets in sequence order.
//
// Lives on the manager's thread (given at construction): every call is made
// there, which builds with thread checks assert; Flush may come from another thread and
// waits until the pacer's messages so far have run. Times come from the kit's
// clock, so the pacer runs in virtual time under a test clock.
#ifndef TELMO_TRANSPORT_RTP_RTCP_OUTGOING_QUEUE_H_
#define TELMO_TRANSPORT_RTP_RTCP_OUTGOING_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

#include "base/messagehandler.h"
#include "transport/rtp_rtcp/rtp_packet_history.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class OutgoingQueue : public talk_base::MessageHandler {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    // False leaves the packet queued and ends the pass.
    virtual bool TimeToSendPacket(uint32_t ssrc, uint32_t sequence_number, uint32_t now_ms, const uint8_t* packet,
                                  uint32_t length) = 0;
  };

  enum Priority { kHighPriority = 0, kNormalPriority = 2, kLowPriority = 3 };
  enum MessageId { kMsgFlush = 0, kMsgProcess = 1 };

  static constexpr int kProcessIntervalMs = 5;
  static constexpr int kMaxBudgetBytes = 16384;
  static constexpr int kMaxBudgetIntervalMs = 10000;
  static constexpr int kCatchUpWaitMs = 50;
  static constexpr int kFlushWaitMs = 99;
  static constexpr int kLostHistoryBudgetMs = 500;
  static constexpr uint16_t kHistorySize = 800;

  OutgoingQueue(Callback& callback, int start_kbps, talk_base::Thread* thread);
  ~OutgoingQueue() override;

  void Enable(bool on);
  bool Enabled() const { return enabled_; }
  // The target becomes 2 x kbps + 1000.
  void UpdateBitrateLimits(int kbps);
  bool PushPacket(const uint8_t* packet, uint16_t length, int priority, bool retransmission = false);
  // A packet held back by a send window: kept in the history, not queued.
  bool StorePacket(const uint8_t* packet, uint16_t length);
  // Queues a stored packet once a send window lets it go, in sequence order
  // among the queued packets, so that a picture's packets leave in order and
  // within the budget; `ssrc` is handed back with it. False when the history
  // no longer holds it (or the pacer is off).
  bool QueueStoredPacket(uint32_t ssrc, uint16_t seq, int priority);
  void Flush();

  int TargetKbps() const { return target_kbps_; }
  int BytesRemaining() const { return bytes_remaining_; }
  size_t QueuedPackets() const;

  void OnMessage(talk_base::Message* msg) override;

 private:
  struct Entry {
    uint32_t ssrc;
    uint16_t seq;
    uint32_t enqueued_ms;
    int length;
  };
  struct PacketList {
    std::deque<Entry> fifo;
    std::multiset<uint16_t> seqs;
  };

  void AddBudget(int32_t ms);
  void Queue(uint32_t ssrc, uint16_t seq, uint32_t now, int length, int priority);
  void ProcessQueueInternal(uint32_t now);
  PacketList* FirstNonEmpty();
  void CheckThread() const;

  Callback& callback_;
  talk_base::Thread* thread_;
  bool enabled_ = false;
  int target_kbps_;
  int bytes_remaining_ = 0;
  uint32_t last_process_ms_;
  PacketList lists_[3];  // high, normal, low
  RTPPacketHistory history_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_OUTGOING_QUEUE_H_
