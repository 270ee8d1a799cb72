// Message queues: posted and delayed messages, dispatched one at a time on
// the queue's thread.
#ifndef KIT_BASE_MESSAGEQUEUE_H_
#define KIT_BASE_MESSAGEQUEUE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/criticalsection.h"
#include "base/event.h"
#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "base/socketserver.h"

namespace talk_base {

class MessageQueue;

// Base of every message payload.
class MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

// Matches every message id in Clear.
const uint32_t MQID_ANY = static_cast<uint32_t>(-1);
// Reserved: a posted MQID_DISPOSE message deletes its payload on the queue's
// thread (see MessageQueue::Dispose).
const uint32_t MQID_DISPOSE = static_cast<uint32_t>(-2);

struct Message {
  Message() = default;
  Message(MessageHandler* handler, uint32_t id, MessageData* data)
      : phandler(handler), message_id(id), pdata(data) {}
  bool Match(MessageHandler* handler, uint32_t id) const {
    return (handler == nullptr || handler == phandler) &&
           (id == MQID_ANY || id == message_id);
  }

  MessageHandler* phandler = nullptr;
  uint32_t message_id = 0;
  MessageData* pdata = nullptr;
  // Milliseconds of talk_base::Time() when posted.
  uint32_t ts_posted = 0;
};

typedef std::list<Message> MessageList;

// Every live queue, so that a dying handler can be cleared everywhere and a
// moved test clock can wake every waiting thread.
class MessageQueueManager {
 public:
  static void Add(MessageQueue* queue);
  static void Remove(MessageQueue* queue);
  static void Clear(MessageHandler* handler);
  static void WakeAllQueues();
  static size_t QueueCount();
  // Runs `fn` under the manager's lock if `queue` is still alive.
  template <class Fn>
  static bool WithLiveQueue(MessageQueue* queue, Fn fn);

 private:
  static CriticalSection& crit();
  static std::vector<MessageQueue*>& queues();
  static bool IsLiveLocked(MessageQueue* queue);
};

class MessageQueue {
 public:
  static const int kForever = -1;

  // With no socket server the queue makes (and owns) a PhysicalSocketServer.
  explicit MessageQueue(SocketServer* ss = nullptr);
  virtual ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  SocketServer* socketserver() { return ss_; }
  void set_socketserver(SocketServer* ss);

  // After Quit, Get still hands out what is already queued and then returns
  // false; new posts are refused (their payloads deleted).
  virtual void Quit();
  bool IsQuitting();
  virtual void Restart();

  // Takes the next due message, waiting up to `cms` milliseconds (kForever:
  // until one comes or the queue quits). Sent messages addressed to this
  // queue's thread are handled inside.
  virtual bool Get(Message* pmsg, int cms = kForever, bool process_io = true);
  virtual bool Peek(Message* pmsg, int cms = 0);

  // Posting to a null handler, or to a queue that quits, deletes the payload
  // and posts nothing.
  virtual void Post(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  virtual void PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id = 0,
                           MessageData* pdata = nullptr);
  // `tstamp` is a talk_base::Time() value.
  virtual void PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id = 0,
                      MessageData* pdata = nullptr);

  // Removes pending messages, delayed ones too, of `phandler` (null: every
  // handler) with `id` (MQID_ANY: every id). Removed payloads are deleted
  // unless `removed` is given, which then receives the messages. Senders
  // blocked on a removed sent message are released; their payloads are
  // never deleted.
  virtual void Clear(MessageHandler* phandler, uint32_t id = MQID_ANY,
                     MessageList* removed = nullptr);

  virtual void Dispatch(Message* pmsg);

  // Deletes `doomed` on this queue's thread.
  template <class T>
  void Dispose(T* doomed) {
    if (doomed)
      Post(nullptr, MQID_DISPOSE, new DisposeData<T>(doomed));
  }

  bool empty();
  size_t size();

  // Milliseconds until the next delayed message is due (kForever: none;
  // 0: one is due).
  int GetDelay();

  sigslot::signal0<> SignalQueueDestroyed;

 protected:
  // A message sent to this queue's thread, on the sender's stack while the
  // sender waits for it.
  struct SendRecord {
    Message msg;
    MessageQueue* source = nullptr;  // null: the sender waits on `event`
    std::atomic<bool> done{false};
    Event event{false, false};
  };

  // Handles the sent messages waiting for this queue's thread.
  void ReceiveSends();
  // Releases the senders of sent messages that match, without handling
  // them. Called without crit_ held.
  void ClearSends(MessageHandler* phandler, uint32_t id);
  static void CompleteSend(SendRecord* rec);
  // Clear without a virtual call: the manager's sweep for a dying handler
  // may reach a queue while its derived parts are still being built or torn
  // down, so it touches only what this class owns.
  void ClearMatching(MessageHandler* phandler, uint32_t id, MessageList* removed);

  template <class T>
  class DisposeData : public MessageData {
   public:
    explicit DisposeData(T* data) : data_(data) {}
    ~DisposeData() override { delete data_; }

   private:
    T* data_;
  };

  // `due_ns`: TimeNanos() at which a delayed message becomes due.
  void PostInternal(int64_t due_ns, bool delayed, MessageHandler* phandler, uint32_t id,
                    MessageData* pdata);

  CriticalSection crit_;
  bool fStop_ = false;
  bool fPeekKeep_ = false;
  Message msgPeek_;
  std::deque<Message> msgq_;
  // Delayed messages by (due time in TimeNanos(), posting order).
  std::map<std::pair<int64_t, uint64_t>, Message> dmsgq_;
  uint64_t dmsgq_next_num_ = 0;
  SocketServer* ss_ = nullptr;
  std::unique_ptr<SocketServer> default_ss_;
  // Guarded by crit_; has_sends_ lets Get skip the lock when it is empty.
  std::list<SendRecord*> sendlist_;
  std::atomic<bool> has_sends_{false};

  friend class MessageQueueManager;
};

template <class Fn>
bool MessageQueueManager::WithLiveQueue(MessageQueue* queue, Fn fn) {
  CritScope cs(&crit());
  if (!IsLiveLocked(queue))
    return false;
  fn();
  return true;
}

}  // namespace talk_base

#endif  // KIT_BASE_MESSAGEQUEUE_H_
