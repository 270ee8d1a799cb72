// Message-queue threads. Every object that owns work lives on one: other
// threads reach it by posting messages to its thread, or by sending one and
// waiting for the handler to return.
#ifndef KIT_BASE_THREAD_H_
#define KIT_BASE_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <list>
#include <string>

#include "base/event.h"
#include "base/messagequeue.h"

namespace talk_base {

class Thread;

class ThreadManager {
 public:
  static ThreadManager* Instance();
  // The kit thread running the caller, or null on a thread the kit did not
  // start and that was not wrapped.
  static Thread* CurrentThread();
  static void SetCurrent(Thread* thread);
};

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;
};

class Thread : public MessageQueue {
 public:
  // With no socket server the thread makes its own (epoll), so dispatchers
  // can always be registered on it.
  explicit Thread(SocketServer* ss = nullptr);
  // Stops and joins the thread; senders still waiting are released. A
  // subclass that overrides Run stops the thread in its own destructor, before
  // its members go away.
  ~Thread() override;

  static Thread* Current();
  bool IsCurrent() const;
  static bool SleepMs(int millis);

  const std::string& name() const { return name_; }
  // Only before Start. `obj`, when given, is appended as an address so that
  // several threads of one role can be told apart. The kernel keeps the
  // first 15 characters; name() keeps all of them.
  bool SetName(const std::string& name, const void* obj = nullptr);

  bool Start(Runnable* runnable = nullptr);
  // Quits the queue and joins the thread (from the thread itself: quits only).
  virtual void Stop();
  // The thread's body: dispatches messages until the queue quits.
  virtual void Run();

  // Runs phandler->OnMessage on this thread and returns when it has
  // returned. On this thread itself the handler runs at once. While waiting,
  // the caller's own kit thread still handles messages sent to it, so two
  // threads sending to each other do not deadlock. If this thread quits or is
  // destroyed first, or the message is cleared, Send returns without the
  // handler having run. The payload stays the caller's.
  virtual void Send(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);

  // Dispatches messages for `cms` milliseconds (kForever: until the queue
  // quits). Returns false if the queue quit. Under a test clock the
  // milliseconds are virtual: only moving the clock ends the wait.
  bool ProcessMessages(int cms);

  // Makes the calling (not kit-started) thread this Thread, so it can post,
  // send and run ProcessMessages itself.
  bool WrapCurrent();
  void UnwrapCurrent();

  bool running() const { return running_.load(std::memory_order_acquire); }
  // Sent messages waiting to be handled.
  size_t pending_sends();
  void Join();

 private:
  static void* PreRun(void* pv);
  void ReleaseAllSends();

  std::string name_;
  pthread_t thread_{};
  std::atomic<bool> running_{false};
  bool wrapped_ = false;
  Runnable* runnable_ = nullptr;
};

// Wraps the current thread for its lifetime when it is not a kit thread
// already (tests, and threads of the host).
class AutoThread : public Thread {
 public:
  explicit AutoThread(SocketServer* ss = nullptr);
  ~AutoThread() override;
};

}  // namespace talk_base

#endif  // KIT_BASE_THREAD_H_
