// adm_check MIC.wav RAW_IN.wav RAW_OUT.wav BLOCKS TONE_HZ
//
// The audio device module on the device-less back-end (layer 6): the
// microphone reads MIC, the played signal is a sine of TONE_HZ at half
// scale, and both directions are recorded raw. Runs until BLOCKS 10 ms
// blocks were recorded and prints how long that took on the wall clock.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/thread.h"
#include "device/audio_device_impl.h"
#include "system_wrappers/thread_factory.h"

namespace {

// Supplies the tone and counts recorded blocks for main, which blocks in Wait until the wanted
// block has come. lock_ guards recorded_ and done_at_, which the recording callback writes and
// Wait reads; played_ is used by NeedMorePlayData alone and needs no lock.
class ToneTransport : public webrtc::AudioTransport {
 public:
  ToneTransport(double hz, long blocks) : hz_(hz), wanted_(blocks) {}

  int32_t RecordedDataIsAvailable(const void*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t,
                                  uint32_t& newMicLevel) override {
    newMicLevel = 0;
    std::lock_guard<std::mutex> hold(lock_);
    // Equality, not >=, so the time is stamped once: blocks that still arrive before recording
    // stops leave done_at_ alone.
    if (++recorded_ == wanted_) {
      done_at_ = std::chrono::steady_clock::now();
      done_.notify_all();
    }
    return 0;
  }

  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t nChannels, uint32_t samplesPerSec, void* audio,
                           uint32_t& nSamplesOut) override {
    int16_t* out = static_cast<int16_t*>(audio);
    // played_ counts frames and runs on across calls, so the sine continues without a jump between
    // blocks. At 1000 Hz and a rate of 48000 a period is 48 frames, and frame 12 gives the peak,
    // 16384.
    for (uint32_t i = 0; i < nSamples; ++i, ++played_) {
      const int16_t s = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * hz_ * played_ / samplesPerSec)));
      for (uint8_t c = 0; c < nChannels; ++c) out[i * nChannels + c] = s;
    }
    nSamplesOut = nSamples;
    return 0;
  }

  // Waits (bounded) for the wanted block count; the time it was reached.
  bool Wait(std::chrono::steady_clock::time_point* at) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested under the lock before any waiting, so a count reached before this
    // call is not missed. After 60 s without it the result is false.
    const bool ok = done_.wait_for(hold, std::chrono::seconds(60), [&] { return recorded_ >= wanted_; });
    *at = done_at_;
    return ok;
  }

 private:
  const double hz_;
  const long wanted_;
  long recorded_ = 0;
  uint64_t played_ = 0;
  std::mutex lock_;
  std::condition_variable done_;
  std::chrono::steady_clock::time_point done_at_;
};

int Fail(const char* what) {
  std::fprintf(stderr, "adm_check: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: adm_check MIC.wav RAW_IN.wav RAW_OUT.wav BLOCKS TONE_HZ\n");
    return 2;
  }
  const long blocks = std::atol(argv[4]);
  // The module takes this thread by reference, so it is started first and stopped only after the
  // module is destroyed.
  std::unique_ptr<talk_base::Thread> worker(webrtc::CreateLibjingleThread("voip.w"));
  if (!worker || !worker->Start()) return Fail("no worker thread");
  using webrtc::AudioDeviceModuleImpl;
  webrtc::AudioDeviceModule* adm =
      AudioDeviceModuleImpl::CreateAudioDeviceModule(-1, *worker, webrtc::kDummyAudio);
  if (!adm) return Fail("no module");
  ToneTransport transport(std::atof(argv[5]), blocks);
  int rc = 0;
  // Init comes first because the module's other calls depend on it. From here a failure sets rc,
  // which skips the later stages but still reaches the teardown at the end.
  if (adm->Init() != 0 || adm->SetMicrophoneInputFile(argv[1]) != 0) rc = Fail("the microphone file is refused");
  if (!rc && (adm->RegisterAudioCallback(&transport) != 0 || adm->InitRecording() != 0 ||
              adm->InitPlayout() != 0)) {
    rc = Fail("cannot initialise");
  }
  if (!rc && (adm->StartRawInputFileRecording(argv[2]) != 0 || adm->StartRawOutputFileRecording(argv[3]) != 0)) {
    rc = Fail("cannot record raw files");
  }
  if (!rc) {
    const auto start = std::chrono::steady_clock::now();
    adm->StartPlayout();
    if (adm->StartRecording() != 0) rc = Fail("cannot start recording");
    std::chrono::steady_clock::time_point done;
    if (!rc && !transport.Wait(&done)) rc = Fail("blocks did not arrive");
    // Also reached after a failed start or a timeout, so streams and raw files are stopped either
    // way.
    adm->StopRecording();
    adm->StopPlayout();
    adm->StopRawInputFileRecording();
    adm->StopRawOutputFileRecording();
    if (!rc) {
      // done is when the last wanted block arrived, so waking up and stopping are not counted, but
      // starting both directions is.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(done - start).count();
      uint32_t rate = 0;
      adm->RecordingSampleRate(&rate);
      std::printf("blocks=%ld elapsed_ms=%lld rate=%u\n", blocks, static_cast<long long>(ms), rate);
    }
  }
  adm->Terminate();
  AudioDeviceModuleImpl::DestroyAudioDeviceModule(adm);
  worker->Stop();
  return rc;
}
