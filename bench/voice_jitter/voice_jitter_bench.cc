// CPU per second of audio played at 48 kHz through the jitter buffer and
// the concealment: with 5 % of the 20 ms packets lost and 60 ms of jitter,
// beside the same path with every packet on time (the cost of the loss and
// jitter handling is the ratio of the two). One iteration plays one second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "jitter/dsp_plc.h"
#include "jitter/voip_jitter_buffer.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;
constexpr int kPacket = 2 * kBlock;

void PlaySeconds(benchmark::State& state, double loss, int jitterMs) {
  std::vector<int16_t> payload(kPacket);
  for (int i = 0; i < kPacket; ++i) payload[i] = static_cast<int16_t>(8000 * std::sin(i * 0.0576));
  jb_state* jb = jb_new(JB_RING_BYTES);
  plc_state plc;
  std::memset(&plc, 0, sizeof(plc));
  std::mt19937 rng(5);
  std::vector<int16_t> pcm(4 * PLC_LINE);
  int now = 0, seq = 0, buffered = 0;
  std::vector<std::pair<int, int>> inFlight;  // arrival, seq
  for (auto _ : state) {
    for (int tick = 0; tick < 100; ++tick, now += 10) {
      if (now % 20 == 0) {
        if (std::uniform_real_distribution<>(0, 1)(rng) >= loss) {
          inFlight.push_back({now + static_cast<int>(rng() % (jitterMs + 1)), seq});
        }
        ++seq;
      }
      for (size_t i = 0; i < inFlight.size();) {
        if (inFlight[i].first <= now) {
          const int s = inFlight[i].second;
          jb_put_data(jb, payload.data(), kPacket * 2, 1, 96, s & 0xFFFF, now, static_cast<uint32_t>(s) * kPacket,
                      kRate);
          inFlight[i] = inFlight.back();
          inFlight.pop_back();
        } else {
          ++i;
        }
      }
      while (buffered < kBlock) {
        int delay;
        const jb_packet_header* h = jb_get_packet(jb, 1, 100, 2000, 20, now, &delay);
        int n;
        if (h) {
          std::memcpy(pcm.data(), reinterpret_cast<const uint8_t*>(h) + JB_HEADER_BYTES, kPacket * 2);
          const int mode = jb->stretch == JB_STRETCH_SLOW ? PLC_MODE_SLOW
                           : jb->stretch > 0             ? PLC_MODE_ACCELERATE
                                                         : PLC_MODE_NORMAL;
          jb_free_packet(jb, h);
          n = PLC_put_pcm(&plc, pcm.data(), kPacket, static_cast<int>(pcm.size()), kRate, mode);
        } else {
          n = PLC_put_pcm(&plc, pcm.data(), kBlock, kBlock, kRate, PLC_MODE_CONCEAL);
        }
        if (n <= 0) break;
        buffered += n;
      }
      buffered -= std::min(buffered, kBlock);
      benchmark::DoNotOptimize(pcm.data());
    }
  }
  state.SetLabel("one iteration = 1 s of audio");
  jb_delete(jb);
}

void BM_Playout48kOnTime(benchmark::State& state) { PlaySeconds(state, 0.0, 0); }
void BM_Playout48kLoss5Jitter60(benchmark::State& state) { PlaySeconds(state, 0.05, 60); }

BENCHMARK(BM_Playout48kOnTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Playout48kLoss5Jitter60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
