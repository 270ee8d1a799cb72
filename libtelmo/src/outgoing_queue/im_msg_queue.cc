#include "outgoing_queue/im_msg_queue.h"

#include <cassert>

#include "base/event.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/timeutils.h"

namespace voip2 {

ImMsgQueue::ImMsgQueue(ImMsgQueueObserver& observer, talk_base::Thread& thread)
    : observer_(observer), thread_(thread) {}

// The lists own the messages; MessageHandler's destructor drops the timers
// still posted for this queue.
ImMsgQueue::~ImMsgQueue() = default;

void ImMsgQueue::EnableMsgQueue() { enabled_ = true; }

bool ImMsgQueue::IsTrackedKind(VoipOutgoingMsg type) {
  return type == VoipOutgoingMsg_LorrowPeer || type == VoipOutgoingMsg_LorrowChat || type == VoipOutgoingMsg_Native;
}

unsigned ImMsgQueue::TakeIndex() {
  // An index still held by a pending message is skipped: the application
  // confirms by index alone, so two messages in flight under one index would
  // let one confirmation release the wrong message and leave the other's
  // list blocked for good.
  for (unsigned tries = 0; tries < kIndexLimit - kFirstIndex; ++tries) {
    unsigned index = nextIndex_;
    if (++nextIndex_ >= kIndexLimit)
      nextIndex_ = kFirstIndex;
    if (byIndex_.find(index) == byIndex_.end())
      return index;
  }
  // Every index is pending (4095 unconfirmed messages): the holder of the
  // next one is given up as if its time had run out.
  unsigned index = nextIndex_;
  if (++nextIndex_ >= kIndexLimit)
    nextIndex_ = kFirstIndex;
  auto it = byIndex_.find(index);
  if (it != byIndex_.end()) {
    const im::SessionGuid guid = it->second->guid;
    const std::string peer = it->second->peer;
    removeSessionCache(guid, peer);
  }
  return index;
}

void ImMsgQueue::PostCheck(unsigned msgIndex, int delayMs) {
  auto* data = new talk_base::MsgData<unsigned>(true, msgIndex);
  if (delayMs > 0)
    thread_.PostDelayed(delayMs, this, MSG_CHECK, data);
  else
    thread_.Post(this, MSG_CHECK, data);
}

void ImMsgQueue::PushImMsg(const im::SessionGuid& guid, const std::string& account, const std::string& peer,
                           VoipOutgoingMsg type, const std::vector<char>& data, bool lastMessage) {
  assert(thread_.IsCurrent());
  if (!enabled_ || !IsTrackedKind(type)) {
    observer_.SendImMsg(account, type, data, 0);
    return;
  }

  const unsigned index = TakeIndex();
  if (lastMessage) {
    removeSessionCache(guid, peer);
    observer_.SendImMsg(account, type, data, index);
    return;
  }

  MsgList& list = sessions_[guid][peer];
  const bool waitsBehindOthers = !list.empty();
  auto msg = std::make_unique<OutgoingImMsg>();
  msg->guid = guid;
  msg->msgIndex = index;
  msg->account = account;
  msg->peer = peer;
  msg->type = type;
  msg->payload = data;
  msg->pushTime = talk_base::Time();
  byIndex_[index] = msg.get();
  list.push_back(std::move(msg));

  // Its turn comes when the message ahead of it is confirmed.
  if (waitsBehindOthers)
    return;
  PostCheck(index, kResendIntervalMs);
  observer_.SendImMsg(account, type, data, index);
}

void ImMsgQueue::processImMsgQueue(unsigned msgIndex) {
  auto it = byIndex_.find(msgIndex);
  if (it == byIndex_.end())
    return;  // confirmed or dropped meanwhile
  OutgoingImMsg* m = it->second;
  if (talk_base::TimeDiff(talk_base::Time(), m->pushTime) > kGiveUpAgeMs) {
    const im::SessionGuid guid = m->guid;
    const std::string peer = m->peer;
    removeSessionCache(guid, peer);
    return;
  }
  const MsgList& list = sessions_.find(m->guid)->second.find(m->peer)->second;
  if (list.front().get() == m)
    observer_.SendImMsg(m->account, m->type, m->payload, m->msgIndex);
  PostCheck(msgIndex, kResendIntervalMs);
}

void ImMsgQueue::MsgDeliveryConfirmed(unsigned msgIndex, bool delivered) {
  assert(thread_.IsCurrent());
  if (msgIndex == 0)
    return;
  auto it = byIndex_.find(msgIndex);
  if (it == byIndex_.end() || !delivered)
    return;
  OutgoingImMsg* m = it->second;
  auto session = sessions_.find(m->guid);
  assert(session != sessions_.end());
  auto peer = session->second.find(m->peer);
  assert(peer != session->second.end());
  MsgList& list = peer->second;

  byIndex_.erase(it);
  if (list.front().get() == m) {
    list.pop_front();
    if (!list.empty())
      PostCheck(list.front()->msgIndex, 0);  // the next one goes out at once
  } else {
    list.remove_if([m](const std::unique_ptr<OutgoingImMsg>& p) { return p.get() == m; });
  }
  if (list.empty()) {
    session->second.erase(peer);
    if (session->second.empty())
      sessions_.erase(session);
  }
}

void ImMsgQueue::onDeclineReceived(const im::SessionGuid& guid, const std::string& peer) {
  removeSessionCache(guid, peer);
}

void ImMsgQueue::removeSessionCache(const im::SessionGuid& guid, const std::string& peer) {
  auto session = sessions_.find(guid);
  if (session == sessions_.end())
    return;
  auto p = session->second.find(peer);
  if (p != session->second.end()) {
    for (const auto& m : p->second)
      byIndex_.erase(m->msgIndex);
    session->second.erase(p);
  }
  if (session->second.empty())
    sessions_.erase(session);
}

void ImMsgQueue::flushMessageQueue(talk_base::Thread* thread) {
  if (!thread || thread->IsCurrent())
    return;
  // Posted, not sent: it must queue behind everything posted before it.
  talk_base::Event done(false, false);
  thread->Post(this, MSG_FLUSH, new talk_base::MsgData<talk_base::Event*>(true, &done));
  // A thread that quits never runs the barrier; do not wait for it then.
  while (!done.Wait(100)) {
    if (thread->IsQuitting())
      return;
  }
}

void ImMsgQueue::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case MSG_FLUSH: {
      auto* data = static_cast<talk_base::MsgData<talk_base::Event*>*>(msg->pdata);
      data->p1->Set();
      break;
    }
    case MSG_CHECK:
      processImMsgQueue(static_cast<talk_base::MsgData<unsigned>*>(msg->pdata)->p1);
      break;
    default:
      break;
  }
  talk_base::ReleaseMsgData(msg->pdata);
}

}  // namespace voip2
