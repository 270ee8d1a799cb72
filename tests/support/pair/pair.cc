/*
 * Reports verdicts, waits on conditions, runs closures on another thread and delivers packets
 * after a delay. Checks add to one process-wide failure count, which Verdict turns into the exit
 * status, so it belongs after the last check. In TimedLink, senders put packets into a queue
 * ordered by arrival time, and the link's own thread sleeps until the earliest is due and hands it
 * over; one mutex guards the queue, the receiver and the stop flag.
 */
#include "support/pair/pair.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <utility>

#include "base/msgdata.h"
#include "base/timeutils.h"

namespace pair_support {
namespace {

std::mutex g_print;
std::atomic<int> g_failures{0};

using Closure = talk_base::MsgData<std::function<void()>>;

}  // namespace

void Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Check(bool ok, const std::string& what) {
  Print((ok ? "ok " : "FAIL ") + what);
  if (!ok) ++g_failures;
}

void Fact(const std::string& key, const std::string& value) { Print(key + ": " + value); }

int Failures() { return g_failures; }

int Verdict() {
  Print(g_failures ? "FAILED" : "PASSED");
  return g_failures ? 1 : 0;
}

bool WaitFor(const std::function<bool()>& done, int ms, int poll_ms) {
  const int64_t end = talk_base::TimeMillis64() + ms;
  while (!done()) {
    if (talk_base::TimeMillis64() >= end) return false;
    talk_base::Thread::SleepMs(poll_ms);
  }
  return true;
}

bool PumpFor(talk_base::Thread& thread, const std::function<bool()>& done, int ms, int slice_ms) {
  const int64_t end = talk_base::TimeMillis64() + ms;
  while (!done()) {
    const int64_t left = end - talk_base::TimeMillis64();
    if (left <= 0) return false;
    // Never waits past the deadline: with a slice of 10 ms, 30 ms left gives 10 and 4 ms left
    // gives 4.
    thread.ProcessMessages(static_cast<int>(left < slice_ms ? left : slice_ms));
  }
  return true;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Removes messages still queued for this object, which would otherwise reach a destroyed handler.
Runner::~Runner() { thread_.Clear(this); }

void Runner::Run(const std::function<void()>& fn) {
  // Lives on this stack frame, which is sound only because Send returns after the closure has run.
  // Post returns at once and so needs a heap copy.
  Closure d(false, fn);
  thread_.Send(this, 0, &d);
}

void Runner::Post(const std::function<void()>& fn) { thread_.Post(this, 0, new Closure(true, fn)); }

void Runner::OnMessage(talk_base::Message* msg) {
  static_cast<Closure*>(msg->pdata)->p1();
  talk_base::ReleaseMsgData(msg->pdata);
}

// thread_ is declared last, so the mutex, queue and flag that Run uses are built before the thread
// starts.
TimedLink::TimedLink() : thread_([this] { Run(); }) {}

TimedLink::~TimedLink() { Stop(); }

void TimedLink::SetReceiver(Deliver deliver) {
  std::lock_guard<std::mutex> lock(m_);
  deliver_ = std::move(deliver);
}

void TimedLink::Send(std::vector<uint8_t> packet, Clock::time_point at) {
  std::lock_guard<std::mutex> lock(m_);
  // The running number breaks ties between equal arrival times. The notify wakes the thread even
  // from a timed wait, as this packet may be due before the one it waits for.
  queue_.push({at, order_++, std::move(packet)});
  cv_.notify_all();
}

void TimedLink::Send(const void* data, size_t length, double delay_ms) {
  const auto* p = static_cast<const uint8_t*>(data);
  Send(std::vector<uint8_t>(p, p + length),
       Clock::now() + std::chrono::microseconds(static_cast<long long>(delay_ms * 1000)));
}

bool TimedLink::Idle() {
  std::lock_guard<std::mutex> lock(m_);
  return queue_.empty();
}

void TimedLink::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return;
    stop_ = true;
  }
  cv_.notify_all();
  // The receiver must not call Stop, because it runs on the thread being joined.
  thread_.join();
}

void TimedLink::Run() {
  std::unique_lock<std::mutex> lock(m_);
  while (!stop_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    // A copy: the queue may grow (and move) while this thread waits.
    const auto at = queue_.top().at;
    if (Clock::now() < at) {
      cv_.wait_until(lock, at);
      continue;
    }
    Item item = queue_.top();
    queue_.pop();
    // Copied under the lock and called without it, so the receiver may itself call Send or
    // SetReceiver. A replaced receiver can therefore still be finishing a packet after SetReceiver
    // returns.
    Deliver deliver = deliver_;
    lock.unlock();
    if (deliver) deliver(item.packet);
    lock.lock();
  }
}

}  // namespace pair_support
