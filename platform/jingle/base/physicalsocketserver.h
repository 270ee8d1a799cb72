// The socket server every thread gets by default: epoll over the registered
// dispatchers plus an eventfd for wake-ups.
#ifndef KIT_BASE_PHYSICALSOCKETSERVER_H_
#define KIT_BASE_PHYSICALSOCKETSERVER_H_

#include <atomic>
#include <cstdint>
#include <map>

#include "base/criticalsection.h"
#include "base/socketserver.h"

namespace talk_base {

class PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;
  PhysicalSocketServer(const PhysicalSocketServer&) = delete;
  PhysicalSocketServer& operator=(const PhysicalSocketServer&) = delete;

  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  // Registers a dispatcher whose descriptor is valid. A dispatcher may
  // remove itself, or others, from inside OnEvent; a removed dispatcher is
  // never called again, even for events already collected.
  bool Add(Dispatcher* dispatcher) override;
  void Remove(Dispatcher* dispatcher) override;
  size_t dispatcher_count();

  bool valid() const { return epoll_fd_ >= 0 && wake_fd_ >= 0; }

 private:
  struct Entry {
    Dispatcher* dispatcher;
    int fd;
    uint32_t epoll_events;  // 0: not in the epoll set
  };

  void RefreshInterest();
  void DrainWake();
  void Deliver(uint64_t key, uint32_t revents);

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  // Set while a wake-up is written and not yet consumed: further WakeUp
  // calls then cost no system call.
  std::atomic<bool> wake_pending_{false};
  CriticalSection crit_;
  uint64_t next_key_ = 1;  // key 0 is the wake-up descriptor
  std::map<uint64_t, Entry> entries_;
};

}  // namespace talk_base

#endif  // KIT_BASE_PHYSICALSOCKETSERVER_H_
