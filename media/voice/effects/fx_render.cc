// fx_render RATE PITCH SLOT0 SLOT1 SLOT2 [BLOCK] < in.s16 > out.s16
// Runs raw 16-bit mono PCM through the effect processor in blocks of BLOCK
// samples (default 10 ms) and writes the result; with BLOCK 0 it only times
// the processing and prints microseconds per second of audio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "effects/audio_effect.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: fx_render RATE PITCH SLOT0 SLOT1 SLOT2 [BLOCK] <in >out\n");
    return 2;
  }
  int rate = std::atoi(argv[1]);
  float pitch = static_cast<float>(std::atof(argv[2]));
  int block = argc > 6 ? std::atoi(argv[6]) : rate / 100;
  bool time_only = block == 0;
  if (time_only) block = rate / 100;
  auto fx = webrtc::AudioEffectInstWrap::Create();
  if (!fx) { std::fprintf(stderr, "fx_render: out of memory\n"); return 1; }
  for (int s = 0; s < 3; ++s) fx->SetEffect(s, std::atoi(argv[3 + s]));
  if (pitch != 1.0f && !fx->SetPitch(pitch)) { std::fprintf(stderr, "fx_render: bad pitch\n"); return 2; }
  std::vector<int16_t> all;
  std::vector<int16_t> buf(4096);
  size_t n;
  while ((n = std::fread(buf.data(), 2, buf.size(), stdin)) > 0) all.insert(all.end(), buf.begin(), buf.begin() + n);
  if (block < 1) { std::fprintf(stderr, "fx_render: bad block\n"); return 2; }
  auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < all.size(); i += block) {
    int c = static_cast<int>(all.size() - i < static_cast<size_t>(block) ? all.size() - i : block);
    if (fx->run(all.data() + i, c, rate) != AUDIO_FX_INST_OK) { std::fprintf(stderr, "fx_render: bad rate\n"); return 2; }
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  if (time_only) {
    std::printf("%.1f\n", us / (static_cast<double>(all.size()) / rate));
    return 0;
  }
  std::fwrite(all.data(), 2, all.size(), stdout);
  return 0;
}
