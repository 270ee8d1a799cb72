// The receiving side of posted and sent messages.
#ifndef KIT_BASE_MESSAGEHANDLER_H_
#define KIT_BASE_MESSAGEHANDLER_H_

namespace talk_base {

struct Message;

class MessageHandler {
 public:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
  // Drops every message still queued for this handler on any queue (and
  // deletes their payloads), so no queue ever dispatches to a dead handler.
  // Senders blocked in Send to this handler are released.
  virtual ~MessageHandler();

  // Runs on the thread of the queue the message was posted to. The handler
  // owns msg->pdata of a posted message (see MsgData for the release rule).
  virtual void OnMessage(Message* msg) = 0;
};

}  // namespace talk_base

#endif  // KIT_BASE_MESSAGEHANDLER_H_
