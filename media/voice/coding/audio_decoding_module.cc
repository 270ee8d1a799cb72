/*
 * Puts one lock around a channel's WebRtcNetEQ and a resampler. Received payloads go in through
 * RecIn with the RTP fields it needs. Playout pulls a 10 ms step with RecOut10ms and converts it
 * if the caller wants another rate. The statistics calls read the same decoder state under the
 * same lock.
 */
#include "coding/audio_decoding_module.h"

#include <cstring>
#include <mutex>
#include <new>

#include "coding/acm_resampler.h"
#include "transport/rtp_rtcp/rtp_receiver.h"

namespace webrtc {

namespace {

class AudioDecodingModuleImpl : public AudioDecodingModule {
 public:
  explicit AudioDecodingModuleImpl(int id) : id_(id) {}

  bool valid() const { return neteq_.valid(); }

  int OnReceivedRtpPayloadData2(const uint8_t* payload, int length, const WebRtcRTPHeader& header,
                                uint32_t arrival_ms) override {
    // The glue takes 16-bit lengths: anything longer is refused here, before
    // it could wrap.
    if (length < 0 || length > WebRtcNetEQ::kMaxPayloadBytes) return -1;
    // Filled from the caller's header before locking, so the lock is held just for the queueing.
    WebRtcNetEQ_RTPInfo info;
    info.payloadType = header.header.payloadType;
    info.sequenceNumber = header.header.sequenceNumber;
    info.timeStamp = header.header.timestamp;
    info.SSRC = header.header.ssrc;
    std::lock_guard<std::mutex> hold(lock_);
    return neteq_.RecIn(&info, payload, static_cast<int16_t>(length), arrival_ms);
  }

  int GetPlayoutData10Ms(int frequency, AudioFrame& frame, uint32_t now_ms, int extra_delay_ms,
                         int* delay_ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Room for 10 ms of mono at 48 kHz; the decoder's rate is later worked out from the count it
    // returns.
    int16_t decoded[ACMResampler::kMaxOutPerChannel];
    int n = 0;
    if (neteq_.RecOut10ms(decoded, &n, warning_tone_, now_ms, extra_delay_ms, delay_ms) != 0) return -1;
    frame.id_ = id_;
    frame.num_channels_ = 1;
    frame.vad_activity_ = AudioFrame::kVadActive;
    // A 10 ms step of n samples means a rate of n * 100: 160 samples are 16000 Hz. A match, or -1,
    // needs no resampling.
    if (frequency == n * 100 || frequency == -1) {
      std::memcpy(frame.data_, decoded, static_cast<size_t>(n) * sizeof(int16_t));
      frame.sample_rate_hz_ = n * 100;
      frame.samples_per_channel_ = n;
      return 0;
    }
    const int out = resampler_.Resample10Msec(decoded, n * 100, frame.data_, frequency, 1);
    // The step has already left the decoder's buffer, so a rate that can't be served loses these
    // 10 ms.
    if (out < 0) return -1;
    frame.samples_per_channel_ = out;
    frame.sample_rate_hz_ = frequency;
    return 0;
  }

  void SkipPlayout(int missed_ms, uint32_t now_ms, int extra_delay_ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    neteq_.SkipPlayout(missed_ms, now_ms, extra_delay_ms);
  }

  void GetAudioJitterAndLossStat(JitterAndLostStatistics& jitter,
                                 AudioConcealmeantStatistics& concealment) const override {
    std::lock_guard<std::mutex> hold(lock_);
    neteq_.GetAudioJitterAndLossStat(jitter, concealment);
  }

  int HeldMs() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return neteq_.HeldMs();
  }

  int TargetMs() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return neteq_.TargetMs();
  }

  void SetWarningTonePlayoutEnable(bool enable) override {
    std::lock_guard<std::mutex> hold(lock_);
    warning_tone_ = enable;
  }

 private:
  const int id_;
  ACMResampler resampler_;
  // Mutable so that the const statistics calls can lock too. It guards resampler_ and
  // warning_tone_ as well as neteq_.
  mutable std::mutex lock_;
  WebRtcNetEQ neteq_;
  bool warning_tone_ = true;
};

}  // namespace

AudioDecodingModule* AudioDecodingModule::CreateAudioDecodingModule(int id) {
  auto* module = new (std::nothrow) AudioDecodingModuleImpl(id);
  // A module whose decoder glue isn't valid is deleted here, so callers have just null to check
  // for.
  if (module && !module->valid()) {
    delete module;
    return nullptr;
  }
  return module;
}

void AudioDecodingModule::DestroyAudioDecodingModule(AudioDecodingModule* module) { delete module; }

}  // namespace webrtc
