// Flushing a handler's queue: the caller posts a message that sets an event
// and waits for it, so everything it posted to that handler before has run.
//
//   void Foo::Flush() { talk_base::PostAndWait(thread_, this, kMsgFlush); }
//   void Foo::OnMessage(Message* msg) { if (msg->message_id == kMsgFlush) talk_base::CompleteFlush(msg); ... }
#ifndef KIT_BASE_FLUSH_H_
#define KIT_BASE_FLUSH_H_

#include <cstdint>

#include "base/messagehandler.h"
#include "base/messagequeue.h"

namespace talk_base {

class Thread;

// Returns at once on `thread` itself; otherwise once the message was handled,
// or once the thread no longer runs (its queue drops the message then).
void PostAndWait(Thread& thread, MessageHandler* handler, uint32_t id);
// In the handler: sets the waiting caller's event and frees the payload.
void CompleteFlush(Message* msg);

}  // namespace talk_base

#endif  // KIT_BASE_FLUSH_H_
