// The call sounds' two costs, each beside its anchor in the same run:
//
// - MP3 decoding at registration: sound_decoder on a 3-minute 128 kbit/s
//   stereo MP3 (made by sox and lame in a temporary folder) beside
//   `mpg123 -q -w` writing the same file's PCM to a WAV, both wall time,
//   both over libmpg123. Ratio = mpg123's time / ours (goal >= 1.0).
// - Mixing on the playout thread: the sound manager's cost per 10 ms block
//   at 48 kHz for 8, 16 and 44.1 kHz sources (read, convert, add) beside
//   speex_resampler_process_int alone converting the same source at the same
//   quality. Ratio = ours / speexdsp's (goal <= 1.5).
//
// Each figure is the median of kRounds rounds taking turns.
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "null_voe_wrap.h"
#include "soundmgr/soundmgr.h"

namespace {

constexpr int kRounds = 7;
constexpr int kMixBlocks = 6000;  // one minute of playout

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

class StandIn : public voip::NullVoEWrap {
 public:
  bool RegisterExternalMediaProcessing(int, voip::ProcessingTypes, webrtc::VoEMediaProcess& p) override {
    processor = &p;
    return true;
  }
  webrtc::VoEMediaProcess* processor = nullptr;
};

class NoSpeaker : public voip2::SoundMgrObserver {
 public:
  void OnSoundMgr_SpeakerphoneModeChanged(bool) override {}
};

std::vector<int16_t> Tone(int rate, double seconds) {
  std::vector<int16_t> s(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * i / rate) + 3000 * std::sin(2 * M_PI * 2870 * i / rate));
  return s;
}

void Mp3(const std::string& dir) {
  const std::string wav = dir + "/long.wav", mp3 = dir + "/long.mp3", out = dir + "/mpg123.wav";
  if (!Run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 180 sine 300-3000 sine 440 vol 0.4 2>/dev/null") ||
      !Run("lame --quiet -b 128 " + wav + " " + mp3)) {
    std::printf("mp3: sox and lame are needed to make the file\n");
    return;
  }
  std::vector<double> ours, theirs;
  size_t bytes = 0;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(Seconds([&] {
      std::vector<char> pcm;
      unsigned rate = 0, channels = 0;
      voip2::sound_decoder(mp3, pcm, rate, channels);
      bytes = pcm.size();
    }));
    theirs.push_back(Seconds([&] { Run("mpg123 -q -w " + out + " " + mp3); }));
  }
  const double a = Median(ours), b = Median(theirs);
  std::printf("mp3 decode, 180 s 128 kbit/s stereo: sound_decoder %.1f ms (%.0fx real time, %zu bytes), "
              "mpg123 -w %.1f ms; ratio %.2f (goal >= 1.0)\n",
              a * 1000, 180 / a, bytes, b * 1000, b / a);
}

void Mix(int sourceRate) {
  const auto src = Tone(sourceRate, 2.0);
  talk_base::AutoThread worker;
  StandIn voe;
  NoSpeaker speaker;
  voip2::SoundMgrImpl mgr(speaker, voe, worker);
  mgr.RegisterSound(voip2::SoundEvent_Dialing, reinterpret_cast<const char*>(src.data()),
                    static_cast<unsigned>(src.size() * 2), {}, static_cast<unsigned>(sourceRate));
  mgr.AddPeer("bob", voip2::SoundEvent_Dialing);
  std::vector<int16_t> block(480);
  std::vector<double> ours, theirs;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(Seconds([&] {
      for (int i = 0; i < kMixBlocks; ++i) {
        std::fill(block.begin(), block.end(), 0);
        voe.processor->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, block.data(), 480, 48000,
                                               false);
        // The loop's restart reaches the worker between blocks, as it would.
        if (worker.size())
          worker.ProcessMessages(0);
      }
    }));
    theirs.push_back(Seconds([&] {
      int err = 0;
      SpeexResamplerState* st = speex_resampler_init(1, sourceRate, 48000, 8, &err);
      speex_resampler_skip_zeros(st);
      size_t at = 0;
      std::vector<int16_t> out(480);
      for (int i = 0; i < kMixBlocks; ++i) {
        spx_uint32_t outLen = 480;
        spx_uint32_t inLen = static_cast<spx_uint32_t>(std::min<size_t>(src.size() - at, sourceRate / 100 + 8));
        speex_resampler_process_int(st, 0, src.data() + at, &inLen, out.data(), &outLen);
        at += inLen;
        if (at + sourceRate / 100 + 8 > src.size())
          at = 0;
      }
      speex_resampler_destroy(st);
    }));
  }
  const double a = Median(ours) / kMixBlocks, b = Median(theirs) / kMixBlocks;
  std::printf("mix %5.1f kHz -> 48 kHz: %.2f us per 10 ms block, speexdsp alone %.2f us; ratio %.2f (goal <= 1.5)\n",
              sourceRate / 1000.0, a * 1e6, b * 1e6, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  const bool mp3Only = argc > 1 && std::string(argv[1]) == "--mp3";
  char dir[] = "/tmp/call_sounds_bench_XXXXXX";
  if (!mkdtemp(dir))
    return 1;
  Mp3(dir);
  for (int rate : {8000, 16000, 44100}) {
    if (!mp3Only)
      Mix(rate);
  }
  Run(std::string("rm -rf ") + dir);
  return 0;
}
