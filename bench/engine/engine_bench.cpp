// Costs of the engine's thread hops: a waiting getter (barrier plus sent
// message), a posted setter, a whole Init/DestroyVoip2 cycle, and the
// signalling intake under an invite flood. The floor
// to compare the getter with is a promise/future ping-pong between two
// threads, measured here too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "null_application.h"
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

// An invite flood: state.range(0) invites from distinct peers, each with its
// own GUID, fed through the signalling intake and settled by one getter.
// Beyond the ringing bound the rest are busy-declined; the cost per invite
// (items/s) should stay flat from 100 to 10,000, a linear total.
void BM_InviteFlood(benchmark::State& state) {
  const int invites = static_cast<int>(state.range(0));
  voip2::Voip2* engine = StartEngine();
  engine->SetAccount("alice", voip2::AccountType_Native);
  std::vector<std::string> messages;
  for (int i = 0; i < invites; ++i) {
    char guid[33];
    std::snprintf(guid, sizeof guid, "%032x", i + 1);
    messages.push_back(std::string(R"({"type":"invite","user_id":"p)") + std::to_string(i) +
                       R"(","sessionGuid":")" + guid +
                       R"(","video":false,"signaling_data":"{\"timeoutSec\":45,\"peerList\":[]}\n"})");
  }
  for (auto _ : state) {
    state.PauseTiming();
    voip2::Voip2::DestroyVoip2(engine);
    engine = StartEngine();
    engine->SetAccount("alice", voip2::AccountType_Native);
    engine->GetDeviceMute(voip2::AudioRecording);
    state.ResumeTiming();
    for (const std::string& m : messages)
      engine->ReadVoipMsg(voip2::VoipIncomingMsg_Native, m.data(), static_cast<unsigned>(m.size()), nullptr);
    engine->GetDeviceMute(voip2::AudioRecording);
  }
  state.SetItemsProcessed(state.iterations() * invites);
  voip2::Voip2::DestroyVoip2(engine);
}
BENCHMARK(BM_InviteFlood)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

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
