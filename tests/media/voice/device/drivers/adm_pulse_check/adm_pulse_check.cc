// adm_pulse_check: the audio device module on layer 4 (PulseAudio), against
// the server PULSE_SERVER names, or with --alsa on layer 3 (ALSA, whatever
// its configuration routes to).
//
//   adm_pulse_check list
//       "layer N", then "sink GUID<TAB>NAME" and "source GUID<TAB>NAME" lines
//   adm_pulse_check record SOURCE BLOCKS OUT.wav
//       records BLOCKS 10 ms blocks from the source named SOURCE (raw input
//       recording into OUT); then prints "blocks N in MS ms, at most K in
//       any 100 ms, A at once, dropped D ms" (A: blocks handed on within
//       2 ms of the one before; D: what the back-end told as dropped)
//   adm_pulse_check play SINK BLOCKS TONE_HZ [STALL_BLOCK STALL_MS]
//       plays a half-scale tone into the sink named SINK; the playout
//       thread stops for STALL_MS before block STALL_BLOCK (the stream runs
//       dry)
//   adm_pulse_check watch SECONDS
//       polls volume and mute, printing "ms event" lines as they come
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "device/audio_device_impl.h"
#include "system_wrappers/thread_factory.h"

namespace {

using Clock = std::chrono::steady_clock;
using webrtc::AudioDeviceModule;

class Transport : public webrtc::AudioTransport {
 public:
  Transport(long blocks, double hz, long stall_block = -1, int stall_ms = 0)
      : wanted_(blocks), hz_(hz), stall_block_(stall_block), stall_ms_(stall_ms) {}
  int32_t RecordedDataIsAvailable(const void*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t,
                                  uint32_t& level) override {
    level = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      recorded_at_.push_back(Clock::now());
    }
    Count();
    return 0;
  }
  void RecordedDataWasDropped(uint32_t n, uint32_t rate) override {
    std::lock_guard<std::mutex> hold(lock_);
    dropped_ += rate ? static_cast<double>(n) * 1000 / rate : 0;
  }
  // How the recorded blocks came: their number, the time from the first to
  // the last, the most that came within any 100 ms, how many came at once
  // (within 2 ms of the one before), and what was dropped.
  void PrintRecorded() {
    std::lock_guard<std::mutex> hold(lock_);
    size_t most = 0, at_once = 0;
    for (size_t i = 0, j = 0; i < recorded_at_.size(); ++i) {
      while (recorded_at_[i] - recorded_at_[j] >= std::chrono::milliseconds(100)) ++j;
      most = std::max(most, i - j + 1);
      if (i && recorded_at_[i] - recorded_at_[i - 1] < std::chrono::milliseconds(2)) ++at_once;
    }
    const auto span = recorded_at_.empty() ? Clock::duration() : recorded_at_.back() - recorded_at_.front();
    std::printf("blocks %zu in %lld ms, at most %zu in any 100 ms, %zu at once, dropped %.0f ms\n",
                recorded_at_.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()), most,
                at_once, dropped_);
    std::fflush(stdout);
  }
  int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t channels, uint32_t rate, void* audio,
                           uint32_t& out) override {
    if (played_++ == stall_block_) std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms_));
    int16_t* s = static_cast<int16_t*>(audio);
    for (uint32_t i = 0; i < n; ++i, ++phase_) {
      const int16_t v = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * hz_ * phase_ / rate)));
      for (uint8_t c = 0; c < channels; ++c) s[i * channels + c] = v;
    }
    out = n;
    Count();
    return 0;
  }
  void PlayoutTimeWasMissed(uint32_t n, uint32_t rate) override {
    std::fprintf(stderr, "transport: %u ms of playout missed\n", rate ? n * 1000 / rate : 0);
  }
  void PlayoutBufferSteppedBack(uint32_t n, uint32_t rate) override {
    std::fprintf(stderr, "transport: the playout buffer stepped back by %u ms\n", rate ? n * 1000 / rate : 0);
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return done_.wait_for(hold, std::chrono::seconds(120), [&] { return count_ >= wanted_; });
  }

 private:
  void Count() {
    std::lock_guard<std::mutex> hold(lock_);
    if (++count_ >= wanted_) done_.notify_all();
  }
  const long wanted_;
  const double hz_;
  const long stall_block_;
  const int stall_ms_;
  long played_ = 0;  // a.playout only
  long count_ = 0;
  uint64_t phase_ = 0;
  std::vector<Clock::time_point> recorded_at_;
  double dropped_ = 0;
  std::mutex lock_;
  std::condition_variable done_;
};

class Printer : public webrtc::AudioDeviceObserver {
 public:
  Printer() : start_(Clock::now()) {}
  void OnAudioVolumeChanged(webrtc::AudioDevice device, float level) override {
    Print(device ? "speaker_volume" : "mic_volume", level);
  }
  void OnAudioMuteChanged(webrtc::AudioDevice device, bool mute) override {
    Print(device ? "speaker_mute" : "mic_mute", mute);
  }
  void OnAudioStatusUpdate(webrtc::AudioDeviceState) override {}
  void OnAudioRouteUpdate(webrtc::AudioRoute) override {}
  void OnAudioError(const std::string&) override {}

 private:
  void Print(const char* what, double value) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    std::printf("%lld %s %.4f\n", static_cast<long long>(ms), what, value);
    std::fflush(stdout);
  }
  Clock::time_point start_;
};

int Fail(const char* what) {
  std::fprintf(stderr, "adm_pulse_check: %s\n", what);
  return 1;
}

// Index of the device whose guid is `want`, or -1.
int Find(AudioDeviceModule* adm, bool sink, const char* want) {
  const int n = sink ? adm->PlayoutDevices() : adm->RecordingDevices();
  for (int i = 0; i < n; ++i) {
    char name[webrtc::kAdmMaxDeviceNameSize], guid[webrtc::kAdmMaxGuidSize];
    const int rc = sink ? adm->PlayoutDeviceName(i, name, guid) : adm->RecordingDeviceName(i, name, guid);
    if (rc == 0 && std::strcmp(guid, want) == 0) return i;
  }
  return -1;
}

int Run(AudioDeviceModule* adm, int argc, char** argv) {
  const std::string cmd = argv[1];
  if (adm->Init() != 0) return Fail("Init failed");
  if (cmd == "list") {
    webrtc::AudioLayer layer;
    adm->ActiveAudioLayer(&layer);
    std::printf("layer %d\n", layer);
    for (int sink = 1; sink >= 0; --sink) {
      const int n = sink ? adm->PlayoutDevices() : adm->RecordingDevices();
      for (int i = 0; i < n; ++i) {
        char name[webrtc::kAdmMaxDeviceNameSize], guid[webrtc::kAdmMaxGuidSize];
        if ((sink ? adm->PlayoutDeviceName(i, name, guid) : adm->RecordingDeviceName(i, name, guid)) == 0) {
          std::printf("%s %s\t%s\n", sink ? "sink" : "source", guid, name);
        }
      }
    }
    return 0;
  }
  if ((cmd == "record" || cmd == "play") && argc >= 4) {
    const bool play = cmd == "play";
    const int index = Find(adm, play, argv[2]);
    if (index < 0) return Fail("no such device");
    Transport transport(std::atol(argv[3]), play && argc > 4 ? std::atof(argv[4]) : 0,
                        play && argc > 6 ? std::atol(argv[5]) : -1, play && argc > 6 ? std::atoi(argv[6]) : 0);
    adm->RegisterAudioCallback(&transport);
    if (play) {
      if (adm->SetPlayoutDevice(static_cast<uint16_t>(index)) != 0 || adm->InitPlayout() != 0 ||
          adm->StartPlayout() != 0) {
        return Fail("cannot play");
      }
    } else {
      if (adm->SetRecordingDevice(static_cast<uint16_t>(index)) != 0 || adm->InitRecording() != 0 ||
          argc < 5 || adm->StartRawInputFileRecording(argv[4]) != 0 || adm->StartRecording() != 0) {
        return Fail("cannot record");
      }
      std::printf("recording\n");
      std::fflush(stdout);
    }
    const bool ok = transport.Wait();
    play ? adm->StopPlayout() : adm->StopRecording();
    if (!play) transport.PrintRecorded();
    adm->StopRawInputFileRecording();
    adm->RegisterAudioCallback(nullptr);
    return ok ? 0 : Fail("blocks did not come");
  }
  if (cmd == "watch" && argc == 3) {
    Printer printer;
    adm->RegisterEventObserver(&printer);
    adm->InitPlayout();
    adm->InitRecording();
    std::printf("watching\n");
    std::fflush(stdout);
    // The poll runs on the worker thread; this one only waits out the run.
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    adm->RegisterEventObserver(nullptr);
    return 0;
  }
  return Fail("usage: list | record SOURCE BLOCKS OUT.wav | play SINK BLOCKS HZ [STALL_BLOCK STALL_MS] | "
              "watch SECONDS");
}

}  // namespace

int main(int argc, char** argv) {
  webrtc::AudioLayer layer = webrtc::kLinuxPulseAudio;
  if (argc > 1 && std::strcmp(argv[1], "--alsa") == 0) {
    layer = webrtc::kLinuxAlsaAudio;
    --argc;
    ++argv;
  }
  if (argc < 2) return Fail("usage: [--alsa] list | record SOURCE BLOCKS OUT.wav | play SINK BLOCKS HZ | watch SECONDS");
  std::unique_ptr<talk_base::Thread> worker(webrtc::CreateLibjingleThread("voip.w"));
  if (!worker || !worker->Start()) return Fail("no worker thread");
  AudioDeviceModule* adm =
      webrtc::AudioDeviceModuleImpl::CreateAudioDeviceModule(-1, *worker, layer);
  if (!adm) return Fail("no module for the layer");
  const int rc = Run(adm, argc, argv);
  adm->Terminate();
  webrtc::AudioDeviceModuleImpl::DestroyAudioDeviceModule(adm);
  worker->Stop();
  return rc;
}
