// Host-name resolution off the network thread. A slow or dead resolver must
// never stall the thread that carries every peer's media, so the lookup runs
// on a helper thread and the answer is posted back.
//
// Lives on the thread that calls Start: SignalDone is emitted there. It may
// be destroyed at any time, also while a lookup runs; the late answer is then
// dropped.
#ifndef PLATFORM_JINGLE_NET_ASYNCRESOLVER_H_
#define PLATFORM_JINGLE_NET_ASYNCRESOLVER_H_

#include <memory>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "records/socketaddress.h"

namespace talk_base {

class Thread;

class AsyncResolver : public MessageHandler {
 public:
  AsyncResolver();
  ~AsyncResolver() override;

  // Looks up the host name of `address` (an address that already has an IP
  // is answered at once, through the queue all the same). Call once.
  void Start(const SocketAddress& address);

  // After SignalDone: the address with its IP filled in (port and host name
  // kept), and 0 or the getaddrinfo error.
  const SocketAddress& address() const { return address_; }
  int error() const { return error_; }

  sigslot::signal1<AsyncResolver*> SignalDone;

  void OnMessage(Message* msg) override;

 private:
  struct Shared;

  SocketAddress address_;
  int error_ = 0;
  std::shared_ptr<Shared> shared_;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_ASYNCRESOLVER_H_
