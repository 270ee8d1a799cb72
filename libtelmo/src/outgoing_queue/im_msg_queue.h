// Every signalling message the engine sends passes this queue on its way to
// the application. Until the application switches tracking on, and for kinds
// that are not tracked, a message goes straight through with index 0. A
// tracked message gets an index (1..4095, wrapping), is handed out only after
// every earlier message of the same session and peer was confirmed, is
// resent every 4 s until the application confirms it, and is given up - with
// everything queued behind it for that session and peer - once it is older
// than 180 s at a check.
//
// Lives on the engine worker "voip.w": every operation runs there and takes
// no lock; the timers are delayed messages posted to that thread.
#ifndef LIBTELMO_OUTGOING_QUEUE_IM_MSG_QUEUE_H_
#define LIBTELMO_OUTGOING_QUEUE_IM_MSG_QUEUE_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "signalling/protocol_rw.h"
#include "signalling/session_guid.h"

namespace talk_base {
class Thread;
}

namespace voip2 {

// Receives every message the queue hands out, first sendings and resendings
// alike; index 0 marks an untracked one.
class ImMsgQueueObserver {
 public:
  virtual void SendImMsg(const std::string& account, VoipOutgoingMsg type, const std::vector<char>& data,
                         unsigned msgIndex) = 0;

 protected:
  virtual ~ImMsgQueueObserver() = default;
};

class ImMsgQueue : public talk_base::MessageHandler {
 public:
  static constexpr unsigned kFirstIndex = 1;
  static constexpr unsigned kIndexLimit = 4096;  // never handed out
  static constexpr int kResendIntervalMs = 4000;
  static constexpr int32_t kGiveUpAgeMs = 180000;

  // Timer message ids (payloads are talk_base::MsgData).
  enum { MSG_FLUSH = 0, MSG_CHECK = 1 };

  struct OutgoingImMsg {
    im::SessionGuid guid;
    unsigned msgIndex = 0;
    std::string account;
    std::string peer;
    VoipOutgoingMsg type = VoipOutgoingMsg_LorrowAlloc;
    std::vector<char> payload;
    uint32_t pushTime = 0;  // talk_base::Time()
  };

  ImMsgQueue(ImMsgQueueObserver& observer, talk_base::Thread& thread);
  ~ImMsgQueue() override;

  // There is no way back: once the application confirms deliveries it keeps
  // doing so.
  void EnableMsgQueue();
  bool enabled() const { return enabled_; }

  // `lastMessage` (a decline) drops what is still pending for the session and
  // peer - the call is over, so nothing before the decline needs to arrive -
  // and sends the decline once, untracked by resends.
  void PushImMsg(const im::SessionGuid& guid, const std::string& account, const std::string& peer,
                 VoipOutgoingMsg type, const std::vector<char>& data, bool lastMessage);
  // A negative report changes nothing: the resend timer keeps trying.
  void MsgDeliveryConfirmed(unsigned msgIndex, bool delivered);
  // The call with that session and peer is gone: nothing pending for it is
  // sent any more.
  void onDeclineReceived(const im::SessionGuid& guid, const std::string& peer);
  void removeSessionCache(const im::SessionGuid& guid, const std::string& peer);
  void processImMsgQueue(unsigned msgIndex);
  // Returns after everything posted to `thread` before the call has run
  // (at once when called on `thread` itself).
  void flushMessageQueue(talk_base::Thread* thread);

  void OnMessage(talk_base::Message* msg) override;

  // For tests and diagnostics.
  size_t PendingCount() const { return byIndex_.size(); }
  unsigned nextIndex() const { return nextIndex_; }

  static bool IsTrackedKind(VoipOutgoingMsg type);

 private:
  typedef std::list<std::unique_ptr<OutgoingImMsg>> MsgList;
  typedef std::map<std::string, MsgList> PeerMap;

  unsigned TakeIndex();
  void PostCheck(unsigned msgIndex, int delayMs);

  ImMsgQueueObserver& observer_;
  talk_base::Thread& thread_;
  bool enabled_ = false;
  unsigned nextIndex_ = kFirstIndex;
  std::map<im::SessionGuid, PeerMap> sessions_;
  std::map<unsigned, OutgoingImMsg*> byIndex_;  // not owning: the lists own
};

}  // namespace voip2

#endif  // LIBTELMO_OUTGOING_QUEUE_IM_MSG_QUEUE_H_
