// What the pair drivers share: the programs that join two sides of a
// subsystem in one process (two ICE agents, two transports, two video
// channels...) for the tests that judge what passes between them.
//
// Verdict lines go to standard output, one a line, flushed at once, from any
// thread: "ok WHAT" or "FAIL WHAT" per check, "KEY: VALUE" per fact, and the
// closing "PASSED" or "FAILED" that Verdict() prints.
//
// TimedLink owns one thread, which hands each packet to the receiver at its
// arrival time; the receiver runs on that thread. Runner runs closures on a
// thread the caller owns and must outlive it.
#ifndef TESTS_SUPPORT_PAIR_PAIR_H_
#define TESTS_SUPPORT_PAIR_PAIR_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "base/messagehandler.h"
#include "base/thread.h"

namespace pair_support {

void Print(const std::string& line);
void Check(bool ok, const std::string& what);
void Fact(const std::string& key, const std::string& value);
int Failures();
// Prints "PASSED" or "FAILED" and returns the program's exit status (1 when a check failed).
int Verdict();

// Polls `done` every `poll_ms` until it holds (true) or `ms` of real time pass (false).
bool WaitFor(const std::function<bool()>& done, int ms, int poll_ms);
// The same while handling `thread`'s messages (its sockets and timers), at most `slice_ms` at a time.
bool PumpFor(talk_base::Thread& thread, const std::function<bool()>& done, int ms, int slice_ms);

// The first line of a file, "" when it cannot be read: secrets reach the drivers in files, not on
// their command lines, which any user can list.
std::string FirstLine(const std::string& path);

// Runs closures on a thread: Run waits for the closure, Post does not.
class Runner : public talk_base::MessageHandler {
 public:
  explicit Runner(talk_base::Thread& thread) : thread_(thread) {}
  ~Runner() override;
  void Run(const std::function<void()>& fn);
  void Post(const std::function<void()>& fn);
  void OnMessage(talk_base::Message* msg) override;

 private:
  talk_base::Thread& thread_;
};

// Packets in flight, handed to the receiver at their arrival times, those due at the same time
// in the order sent. A packet due while no receiver is set is dropped.
class TimedLink {
 public:
  using Deliver = std::function<void(const std::vector<uint8_t>&)>;
  using Clock = std::chrono::steady_clock;
  TimedLink();
  ~TimedLink();
  TimedLink(const TimedLink&) = delete;
  TimedLink& operator=(const TimedLink&) = delete;
  void SetReceiver(Deliver deliver);
  void Send(std::vector<uint8_t> packet, Clock::time_point at);
  // Due `delay_ms` from now.
  void Send(const void* data, size_t length, double delay_ms);
  bool Idle();
  // Ends the thread; what is still in flight is dropped. Called again, does nothing.
  void Stop();

 private:
  struct Item {
    Clock::time_point at;
    uint64_t order;
    std::vector<uint8_t> packet;
    bool operator>(const Item& o) const { return at != o.at ? at > o.at : order > o.order; }
  };
  void Run();

  std::mutex m_;
  std::condition_variable cv_;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue_;
  uint64_t order_ = 0;
  bool stop_ = false;
  Deliver deliver_;
  std::thread thread_;
};

}  // namespace pair_support

#endif  // TESTS_SUPPORT_PAIR_PAIR_H_
