/*
 * Posts a message carrying an event, then blocks until CompleteFlush sets it or the thread is seen
 * to have stopped.
 */
#include "base/flush.h"

#include <memory>

#include "base/event.h"
#include "base/thread.h"

namespace talk_base {

namespace {

struct FlushData : public MessageData {
  explicit FlushData(std::shared_ptr<Event> e) : done(std::move(e)) {}
  // Shared with the waiting caller, so Set still has a live event if the caller has already given
  // up and returned.
  std::shared_ptr<Event> done;
};

// How often a waiting caller looks whether the thread still runs.
constexpr int kPollMs = 100;

}  // namespace

void PostAndWait(Thread& thread, MessageHandler* handler, uint32_t id) {
  if (thread.IsCurrent()) return;
  auto done = std::make_shared<Event>(false, false);
  thread.Post(handler, id, new FlushData(done));
  while (!done->Wait(kPollMs)) {
    if (!thread.running()) return;
  }
}

void CompleteFlush(Message* msg) {
  auto* data = dynamic_cast<FlushData*>(msg->pdata);
  if (data) data->done->Set();
  delete msg->pdata;
  msg->pdata = nullptr;
}

}  // namespace talk_base
