// Posted-message throughput between two threads and delayed-message
// lateness (p50/p99 in microseconds), for the kit's Thread and for a plain
// mutex + condition-variable queue, in the same run:
//   kit_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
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

void ReportLateness(benchmark::State& state, std::vector<double>& late_us) {
  if (late_us.empty())
    return;
  std::sort(late_us.begin(), late_us.end());
  state.counters["p50_us"] = late_us[late_us.size() / 2];
  state.counters["p99_us"] = late_us[late_us.size() * 99 / 100];
  state.counters["max_us"] = late_us.back();
}

// One delayed message at a time (state.range(0) ms); lateness is the real
// time between its due time and its handler.
void BM_KitDelayedLateness(benchmark::State& state) {
  const int delay_ms = static_cast<int>(state.range(0));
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
  std::vector<double> late_us;
  for (auto _ : state) {
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay_ms);
    t.PostDelayed(delay_ms, &timer);
    timer.done.Wait(talk_base::Event::kForever);
    late_us.push_back(std::chrono::duration<double, std::micro>(timer.fired - due).count());
  }
  ReportLateness(state, late_us);
  t.Stop();
}
BENCHMARK(BM_KitDelayedLateness)->Arg(1)->Arg(10)->Iterations(300)->UseRealTime();

void BM_PlainDelayedLateness(benchmark::State& state) {
  const int delay_ms = static_cast<int>(state.range(0));
  PlainQueue q;
  std::vector<double> late_us;
  std::mutex m;
  std::condition_variable cv;
  for (auto _ : state) {
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay_ms);
    Clock::time_point fired;
    bool done = false;
    q.PostDelayed(delay_ms, [&] {
      std::lock_guard<std::mutex> lock(m);
      fired = Clock::now();
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    late_us.push_back(std::chrono::duration<double, std::micro>(fired - due).count());
  }
  ReportLateness(state, late_us);
}
BENCHMARK(BM_PlainDelayedLateness)->Arg(1)->Arg(10)->Iterations(300)->UseRealTime();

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
