#include "base/messagequeue.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "base/physicalsocketserver.h"
#include "base/timeutils.h"

namespace talk_base {

CriticalSection& MessageQueueManager::crit() {
  // Never destroyed: threads may still be unwinding at process exit.
  static CriticalSection* cs = new CriticalSection;
  return *cs;
}

std::vector<MessageQueue*>& MessageQueueManager::queues() {
  static std::vector<MessageQueue*>* q = new std::vector<MessageQueue*>;
  return *q;
}

bool MessageQueueManager::IsLiveLocked(MessageQueue* queue) {
  const auto& q = queues();
  return std::find(q.begin(), q.end(), queue) != q.end();
}

void MessageQueueManager::Add(MessageQueue* queue) {
  CritScope cs(&crit());
  queues().push_back(queue);
}

void MessageQueueManager::Remove(MessageQueue* queue) {
  CritScope cs(&crit());
  auto& q = queues();
  q.erase(std::remove(q.begin(), q.end(), queue), q.end());
}

void MessageQueueManager::Clear(MessageHandler* handler) {
  MessageList removed;
  {
    CritScope cs(&crit());
    for (MessageQueue* q : queues())
      q->ClearMatching(handler, MQID_ANY, &removed);
  }
  // Outside the manager's lock: a payload's destructor may do anything a
  // handler may, including sending to another thread.
  for (Message& m : removed)
    delete m.pdata;
}

void MessageQueueManager::WakeAllQueues() {
  CritScope cs(&crit());
  for (MessageQueue* q : queues()) {
    if (q->ss_)
      q->ss_->WakeUp();
  }
}

size_t MessageQueueManager::QueueCount() {
  CritScope cs(&crit());
  return queues().size();
}

MessageHandler::~MessageHandler() { MessageQueueManager::Clear(this); }

namespace {

// Whole milliseconds until `due_ns`, rounded up so a wait never ends before
// the message is due (0 once it is).
int64_t MillisUntil(int64_t due_ns, int64_t now_ns) {
  if (due_ns <= now_ns)
    return 0;
  return (due_ns - now_ns + kNumNanosecsPerMillisec - 1) / kNumNanosecsPerMillisec;
}

}  // namespace

MessageQueue::MessageQueue(SocketServer* ss) : ss_(ss) {
  if (!ss_) {
    default_ss_.reset(new PhysicalSocketServer);
    ss_ = default_ss_.get();
  }
  ss_->SetMessageQueue(this);
  MessageQueueManager::Add(this);
}

MessageQueue::~MessageQueue() {
  // Leave the manager first: from now on nobody wakes or clears us.
  MessageQueueManager::Remove(this);
  {
    // Posts and sends already inside have woken us under the lock; later
    // ones see the stop and touch nothing more.
    CritScope cs(&crit_);
    fStop_ = true;
  }
  SignalQueueDestroyed();
  Clear(nullptr);
  if (ss_)
    ss_->SetMessageQueue(nullptr);
}

void MessageQueue::set_socketserver(SocketServer* ss) {
  CritScope cs(&crit_);
  if (!ss) {
    if (!default_ss_)
      default_ss_.reset(new PhysicalSocketServer);
    ss = default_ss_.get();
  }
  ss_ = ss;
  ss_->SetMessageQueue(this);
}

void MessageQueue::Quit() {
  {
    CritScope cs(&crit_);
    fStop_ = true;
    ss_->WakeUp();
  }
}

bool MessageQueue::IsQuitting() {
  CritScope cs(&crit_);
  return fStop_;
}

void MessageQueue::Restart() {
  CritScope cs(&crit_);
  fStop_ = false;
}

bool MessageQueue::Peek(Message* pmsg, int cms) {
  {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      return true;
    }
  }
  if (!Get(pmsg, cms))
    return false;
  CritScope cs(&crit_);
  msgPeek_ = *pmsg;
  fPeekKeep_ = true;
  return true;
}

bool MessageQueue::Get(Message* pmsg, int cmsWait, bool process_io) {
  {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      fPeekKeep_ = false;
      return true;
    }
  }
  const int64_t start = TimeMillis64();
  while (true) {
    ReceiveSends();

    int64_t delay_next = kForever;
    Message msg;
    bool have = false;
    bool stopping = false;
    std::vector<MessageData*> disposals;
    {
      CritScope cs(&crit_);
      const int64_t now = TimeNanos();
      while (!dmsgq_.empty()) {
        auto it = dmsgq_.begin();
        if (it->first.first > now) {
          delay_next = MillisUntil(it->first.first, now);
          break;
        }
        msgq_.push_back(it->second);
        dmsgq_.erase(it);
      }
      while (!msgq_.empty()) {
        Message m = msgq_.front();
        msgq_.pop_front();
        if (m.message_id == MQID_DISPOSE && m.phandler == nullptr) {
          disposals.push_back(m.pdata);
          continue;
        }
        msg = m;
        have = true;
        break;
      }
      stopping = fStop_;
    }
    // Payload destructors run unlocked: they may post.
    for (MessageData* d : disposals)
      delete d;
    if (have) {
      *pmsg = msg;
      return true;
    }
    if (stopping)
      return false;

    int64_t wait = delay_next;
    if (cmsWait != kForever) {
      int64_t left = start + cmsWait - TimeMillis64();
      if (left <= 0)
        return false;
      if (wait == kForever || left < wait)
        wait = left;
    }
    // In virtual time only a clock move (which wakes every queue) can make
    // a delayed message due, so wait for that instead of for real time.
    if (GetClockForTesting())
      wait = kForever;
    if (wait > INT_MAX)
      wait = INT_MAX;
    if (!ss_->Wait(static_cast<int>(wait), process_io))
      return false;
  }
}

void MessageQueue::PostInternal(int64_t due_ns, bool delayed, MessageHandler* phandler,
                                uint32_t id, MessageData* pdata) {
  if (!phandler && id != MQID_DISPOSE) {
    fprintf(stderr, "%s:%d: message %u posted without a handler, dropped\n", __FILE__, __LINE__,
            id);
    delete pdata;
    return;
  }
  Message msg(phandler, id, pdata);
  msg.ts_posted = Time();
  {
    CritScope cs(&crit_);
    if (!fStop_) {
      if (delayed)
        dmsgq_.emplace(std::make_pair(due_ns, dmsgq_next_num_++), msg);
      else
        msgq_.push_back(msg);
      // Woken under the lock: once it is released the queue may be torn
      // down, its wake-up descriptor closed and the number reused.
      ss_->WakeUp();
      return;
    }
  }
  // The queue will never dispatch it; the payload must not leak.
  delete pdata;
}

void MessageQueue::Post(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  PostInternal(0, false, phandler, id, pdata);
}

void MessageQueue::PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id,
                               MessageData* pdata) {
  if (cmsDelay < 0)
    cmsDelay = 0;
  // Counted from now to the nanosecond: a due time in whole milliseconds
  // would let the message run up to a millisecond before its delay passed.
  PostInternal(TimeNanos() + cmsDelay * kNumNanosecsPerMillisec, true, phandler, id, pdata);
}

void MessageQueue::PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id,
                          MessageData* pdata) {
  // Due when the millisecond tick reaches `tstamp`, not before.
  int64_t now_ms = TimeMillis64();
  int32_t diff = TimeDiff(tstamp, static_cast<uint32_t>(now_ms));
  PostInternal((now_ms + std::max<int32_t>(diff, 0)) * kNumNanosecsPerMillisec, true, phandler,
               id, pdata);
}

void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  ClearMatching(phandler, id, removed);
}

void MessageQueue::ClearMatching(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  std::vector<Message> gone;
  {
    CritScope cs(&crit_);
    if (fPeekKeep_ && msgPeek_.Match(phandler, id)) {
      gone.push_back(msgPeek_);
      fPeekKeep_ = false;
    }
    for (auto it = msgq_.begin(); it != msgq_.end();) {
      if (it->Match(phandler, id)) {
        gone.push_back(*it);
        it = msgq_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = dmsgq_.begin(); it != dmsgq_.end();) {
      if (it->second.Match(phandler, id)) {
        gone.push_back(it->second);
        it = dmsgq_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ClearSends(phandler, id);
  for (Message& m : gone) {
    if (removed)
      removed->push_back(m);
    else
      delete m.pdata;
  }
}

void MessageQueue::CompleteSend(SendRecord* rec) {
  MessageQueue* source = rec->source;
  if (!source) {
    // The sender owns `rec` and may free it as soon as the event is set.
    rec->event.Set();
    return;
  }
  // Under the manager's lock the blocked sender cannot finish destroying
  // its thread before the wake-up has been delivered.
  MessageQueueManager::WithLiveQueue(source, [rec, source] {
    rec->done.store(true, std::memory_order_release);
    source->ss_->WakeUp();
  });
}

void MessageQueue::ReceiveSends() {
  // Checked on every Get: skip the lock in the common case of no sends. A
  // send queued just after this check has woken the socket server, so the
  // next round of Get sees it.
  if (!has_sends_.load(std::memory_order_acquire))
    return;
  while (true) {
    SendRecord* rec;
    {
      CritScope cs(&crit_);
      if (sendlist_.empty()) {
        has_sends_.store(false, std::memory_order_release);
        return;
      }
      rec = sendlist_.front();
      sendlist_.pop_front();
    }
    rec->msg.phandler->OnMessage(&rec->msg);
    CompleteSend(rec);
  }
}

void MessageQueue::ClearSends(MessageHandler* phandler, uint32_t id) {
  std::list<SendRecord*> released;
  {
    CritScope cs(&crit_);
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      if ((*it)->msg.Match(phandler, id)) {
        released.push_back(*it);
        it = sendlist_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (SendRecord* rec : released)
    CompleteSend(rec);
}

void MessageQueue::Dispatch(Message* pmsg) { pmsg->phandler->OnMessage(pmsg); }

bool MessageQueue::empty() { return size() == 0; }

size_t MessageQueue::size() {
  CritScope cs(&crit_);
  return msgq_.size() + dmsgq_.size() + (fPeekKeep_ ? 1 : 0);
}

int MessageQueue::GetDelay() {
  CritScope cs(&crit_);
  if (!msgq_.empty())
    return 0;
  if (dmsgq_.empty())
    return kForever;
  int64_t d = MillisUntil(dmsgq_.begin()->first.first, TimeNanos());
  return d > INT_MAX ? INT_MAX : static_cast<int>(d);
}

}  // namespace talk_base
