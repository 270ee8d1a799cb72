// Posted-message throughput between two threads and delayed-message
// lateness (p50/p99 in microseconds, beside a bare clock_nanosleep), for the
// kit's Thread and for a plain mutex + condition-variable queue, in the same
// run:
//   kit_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/msgdata.h"
#include "base/thread.h"
#include "base/timeutils.h"

namespace {

using Clock = std::chrono::steady_clock;

// The baseline: one consumer thread, a deque for posts and an ordered map for
// delayed items, all under one mutex with one condition variable.
class PlainQueue {
 public:
  using Item = std::function<void()>;
  PlainQueue() : thread_([this] { Loop(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Post(Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }
  void PostDelayed(int ms, Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delayed_.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(ms), seq_++),
                       std::move(item));
    }
    cv_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      auto now = Clock::now();
      while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        items_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      if (!items_.empty()) {
        Item item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        item();
        lock.lock();
        continue;
      }
      if (stop_)
        return;
      if (delayed_.empty())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, delayed_.begin()->first.first);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  std::map<std::pair<Clock::time_point, uint64_t>, Item> delayed_;
  uint64_t seq_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

const int kBatch = 10000;

class Counter : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message* msg) override {
    talk_base::ReleaseMsgData(msg->pdata);
    if (++count == target)
      done.Set();
  }
  int count = 0;
  int target = 0;
  talk_base::Event done{false, false};
};

// Posts kBatch messages carrying one int each from a kit thread to another
// and waits until all are handled.
void BM_KitPostThroughput(benchmark::State& state) {
  talk_base::Thread sender, receiver;
  sender.Start();
  receiver.Start();
  Counter counter;
  class Flood : public talk_base::MessageHandler {
   public:
    void OnMessage(talk_base::Message*) override {
      for (int i = 0; i < kBatch; ++i)
        target->Post(counter, 1, new talk_base::MsgData<int>(true, i));
    }
    talk_base::Thread* target;
    Counter* counter;
  } flood;
  flood.target = &receiver;
  flood.counter = &counter;
  for (auto _ : state) {
    counter.count = 0;
    counter.target = kBatch;
    sender.Post(&flood);
    counter.done.Wait(talk_base::Event::kForever);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  sender.Stop();
  receiver.Stop();
}
BENCHMARK(BM_KitPostThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainPostThroughput(benchmark::State& state) {
  PlainQueue sender, receiver;
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  for (auto _ : state) {
    count = 0;
    sender.Post([&] {
      for (int i = 0; i < kBatch; ++i) {
        int value = i;
        receiver.Post([&, value] {
          benchmark::DoNotOptimize(value);
          if (++count == kBatch) {
            std::lock_guard<std::mutex> lock(m);
            cv.notify_one();
          }
        });
      }
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return count == kBatch; });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainPostThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Lateness {
  std::vector<double> us;
  int early = 0;
  void Add(Clock::time_point due, Clock::time_point fired) {
    double late = std::chrono::duration<double, std::micro>(fired - due).count();
    if (late < 0)
      ++early;
    us.push_back(late);
  }
  void Report(benchmark::State& state, const std::string& name) {
    if (us.empty())
      return;
    std::sort(us.begin(), us.end());
    state.counters[name + "_p50_us"] = us[us.size() / 2];
    state.counters[name + "_p99_us"] = us[us.size() * 99 / 100];
    state.counters[name + "_early"] = early;
  }
};

// Delayed-message lateness (the real time between a message's due time and
// its handler), state.range(0) ms at a time, for the kit's thread, the plain
// queue and a bare clock_nanosleep (the floor the scheduler allows). The
// three take turns in every iteration so that a noisy moment of the machine
// falls on all of them alike; enough iterations for a stable p99. "early"
// counts messages that ran before their delay had passed: it must be 0.
void BM_DelayedLateness(benchmark::State& state) {
  const int delay_ms = static_cast<int>(state.range(0));
  const auto delay = std::chrono::milliseconds(delay_ms);
  talk_base::Thread t;
  t.Start();
  class Timer : public talk_base::MessageHandler {
   public:
    void OnMessage(talk_base::Message*) override {
      fired = Clock::now();
      done.Set();
    }
    Clock::time_point fired;
    talk_base::Event done{false, false};
  } timer;
  PlainQueue q;
  std::mutex m;
  std::condition_variable cv;
  Lateness kit, plain, sleep;
  for (auto _ : state) {
    Clock::time_point due = Clock::now() + delay;
    t.PostDelayed(delay_ms, &timer);
    timer.done.Wait(talk_base::Event::kForever);
    kit.Add(due, timer.fired);

    Clock::time_point fired;
    bool done = false;
    due = Clock::now() + delay;
    q.PostDelayed(delay_ms, [&] {
      std::lock_guard<std::mutex> lock(m);
      fired = Clock::now();
      done = true;
      cv.notify_one();
    });
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return done; });
    }
    plain.Add(due, fired);

    due = Clock::now() + delay;
    timespec ts{delay_ms / 1000, (delay_ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
    sleep.Add(due, Clock::now());
  }
  kit.Report(state, "kit");
  plain.Report(state, "plain");
  sleep.Report(state, "nanosleep");
  t.Stop();
}
BENCHMARK(BM_DelayedLateness)->Arg(1)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayedLateness)->Arg(10)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// A sent call's round trip, against a plain queue item that signals back.
void BM_KitSendRoundTrip(benchmark::State& state) {
  talk_base::Thread t;
  t.Start();
  class Add : public talk_base::MessageHandler {
   public:
    void OnMessage(talk_base::Message* msg) override {
      auto* d = static_cast<talk_base::MsgDataWithResult<int, int>*>(msg->pdata);
      d->result = d->p1 + 1;
    }
  } add;
  for (auto _ : state) {
    talk_base::MsgDataWithResult<int, int> d(false, 1);
    t.Send(&add, 1, &d);
    benchmark::DoNotOptimize(d.result);
  }
  t.Stop();
}
BENCHMARK(BM_KitSendRoundTrip)->UseRealTime();

void BM_PlainSendRoundTrip(benchmark::State& state) {
  PlainQueue q;
  std::mutex m;
  std::condition_variable cv;
  for (auto _ : state) {
    int result = 0;
    bool done = false;
    q.Post([&] {
      std::lock_guard<std::mutex> lock(m);
      result = 2;
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PlainSendRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
