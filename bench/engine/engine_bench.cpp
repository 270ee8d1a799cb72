// Costs of the engine's thread hops: a waiting getter (barrier plus sent
// message), a posted setter, and a whole Init/DestroyVoip2 cycle. The floor
// to compare the getter with is a promise/future ping-pong between two
// threads, measured here too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/null_application.h"
#include "engine/voip2.h"

namespace {

class Application : public voip2::NullApplication {};

Application g_app;

std::string DataFolder() { return "/tmp/engine_bench_" + std::to_string(getpid()); }

voip2::Voip2* StartEngine() {
  voip2::Voip2* engine = voip2::Voip2::CreateVoip2(g_app, g_app, "bench", DataFolder().c_str(), nullptr, nullptr,
                                                   nullptr, nullptr);
  if (engine)
    engine->Init(false, nullptr);
  return engine;
}

void BM_GetterRoundTrip(benchmark::State& state) {
  voip2::Voip2* engine = StartEngine();
  for (auto _ : state)
    benchmark::DoNotOptimize(engine->GetDeviceMute(voip2::AudioRecording));
  voip2::Voip2::DestroyVoip2(engine);
}
BENCHMARK(BM_GetterRoundTrip)->UseRealTime();

// Posted calls, made visible by one getter per batch.
void BM_PostedSetter(benchmark::State& state) {
  voip2::Voip2* engine = StartEngine();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i)
      engine->SetDeviceMute(voip2::AudioRecording, i & 1);
    engine->GetDeviceMute(voip2::AudioRecording);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  voip2::Voip2::DestroyVoip2(engine);
}
BENCHMARK(BM_PostedSetter)->UseRealTime();

void BM_InitAndDestroy(benchmark::State& state) {
  for (auto _ : state)
    voip2::Voip2::DestroyVoip2(StartEngine());
}
BENCHMARK(BM_InitAndDestroy)->UseRealTime();

// The floor: one request and one answer between two threads that already run.
void BM_CondvarPingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  int turn = 0;  // 0: idle, 1: request pending, 2: answered, 3: stop
  std::thread peer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return turn == 1 || turn == 3; });
      if (turn == 3)
        return;
      turn = 2;
      wake.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    wake.notify_all();
    wake.wait(lock, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    turn = 3;
  }
  wake.notify_all();
  peer.join();
}
BENCHMARK(BM_CondvarPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
