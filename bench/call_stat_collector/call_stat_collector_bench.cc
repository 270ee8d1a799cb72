// Nanoseconds per report posted to the collector from 4 threads (the cost a
// media or network thread pays: enabled test, payload copy, post), beside a
// bare std::mutex + std::deque push of the same payload from 4 threads, same
// run; then the ratio (goal: at most 1.5).
//   bench_call_stat_collector [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "call_stat/call_stat_impl.h"

namespace {

using voip::call_stat::CallStatImpl;

CallStatImpl* g_stat = nullptr;
int g_call = -1;
const std::string kPayload(120, 'x');  // a short signalling text

void Collector(benchmark::State& state) {
  for (auto _ : state)
    g_stat->sig_TransportMsgSent(g_call, kPayload);
  if (state.thread_index() == 0)
    g_stat->flushMessageQueue();
  state.SetItemsProcessed(state.iterations());
}

std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;

void MutexDeque(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = kPayload;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back([copy] { benchmark::DoNotOptimize(copy.size()); });
    if (g_queue.size() > 4096)
      g_queue.clear();  // a consumer would drain it
  }
  state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      ns[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
  }
};

}  // namespace

BENCHMARK(Collector)->Name("collector")->Threads(4)->UseRealTime();
BENCHMARK(MutexDeque)->Name("mutex_deque")->Threads(4)->UseRealTime();

int main(int argc, char** argv) {
  char folder[] = "/tmp/statbench.XXXXXX";
  if (!mkdtemp(folder))
    return 1;
  std::unique_ptr<voip::call_stat::CallStatInt> made = voip::call_stat::CreateCallStatImpl();
  g_stat = static_cast<CallStatImpl*>(made.get());
  g_stat->Enable(true, "", folder, nullptr);
  // Reports go to a record that ignores them (a call id the map lacks), so
  // the collector's thread stays cheap and the posting side is measured.
  g_call = 1 << 30;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.ns["collector"], bare = reporter.ns["mutex_deque"];
  if (ours > 0 && bare > 0)
    std::printf("per posted report (4 threads): collector %.0f ns  mutex+deque %.0f ns  ratio %.2f (goal <= 1.50)\n",
                ours, bare, ours / bare);
  made.reset();
  std::system((std::string("rm -rf ") + folder).c_str());
  benchmark::Shutdown();
  return 0;
}
