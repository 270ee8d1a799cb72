// The wait at the heart of every message queue: a socket server blocks
// until a message arrives, a registered descriptor is ready, or time runs
// out.
#ifndef KIT_BASE_SOCKETSERVER_H_
#define KIT_BASE_SOCKETSERVER_H_

#include <cstdint>

namespace talk_base {

class MessageQueue;

// Events a dispatcher can ask for and receive.
enum DispatcherEvent : uint32_t {
  DE_READ = 0x0001,
  DE_WRITE = 0x0002,
  DE_CONNECT = 0x0004,
  DE_CLOSE = 0x0008,
  DE_ACCEPT = 0x0010,
};

// Something with a descriptor that wants to be told when it is ready.
// Registered on a socket server, it is called on that server's thread.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // DE_* flags of interest; read again before every wait, so a dispatcher
  // changes its interest simply by returning other flags.
  virtual uint32_t GetRequestedEvents() = 0;
  virtual void OnPreEvent(uint32_t ff) = 0;
  // `err` is the socket's pending error for DE_CLOSE, otherwise 0.
  virtual void OnEvent(uint32_t ff, int err) = 0;
  virtual int GetDescriptor() = 0;
  // Asked when the descriptor reads as ready: true means the peer closed
  // it, which is delivered as DE_CLOSE.
  virtual bool IsDescriptorClosed() = 0;
};

class SocketServer {
 public:
  static const int kForever = -1;

  virtual ~SocketServer() = default;

  // Waits up to `cms` milliseconds (kForever: until woken). With
  // `process_io` false only WakeUp ends the wait early and no dispatcher is
  // called. Returns false on an unrecoverable error.
  virtual bool Wait(int cms, bool process_io) = 0;
  // Ends a Wait in progress, or makes the next one return at once.
  virtual void WakeUp() = 0;

  // Dispatcher registration; servers that cannot watch descriptors refuse.
  virtual bool Add(Dispatcher* dispatcher) { return false; }
  virtual void Remove(Dispatcher* dispatcher) {}

  virtual void SetMessageQueue(MessageQueue* queue) {}
};

}  // namespace talk_base

#endif  // KIT_BASE_SOCKETSERVER_H_
