// The voice engine's send path. Every captured 10 ms block passes through it
// once (EncodeAndSend, on the audio device's recording thread): converted to
// the send codec's rate (keeping the capture's channel count), run through
// the audio processing module (whose last stage is the voice effects),
// muted if asked, metered, offered to the raw and processed taps, encoded
// once by the engine's single audio coding module and handed to the single
// audio RTP/RTCP manager, which sends the same packets to every peer (each
// voice channel has its own session there, with its own SSRC).
//
// Threads: EncodeAndSend runs on the recording thread and holds the codec
// lock while it processes and encodes, so settings from the engine worker
// (codec, mute, send state, processing module) wait for the block in hand;
// the RTP send happens outside that lock and runs on the media thread
// ("voip.net"). Taps run under the callback lock, so removing one waits for
// a running call. Its own messages (the periodic warning reset while an
// observer is registered) run on the worker thread ("voip.w"). Receiver
// reports reach OnStatisticsUpdate on the media thread.
//
// One per voice engine; the processing module is not owned.
#ifndef MEDIA_VOICE_VOE_TRANSMIT_MIXER_H_
#define MEDIA_VOICE_VOE_TRANSMIT_MIXER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_frame.h"
#include "audio/audio_level.h"
#include "audio/rms_level.h"
#include "audio/voe_media_process.h"
#include "base/messagehandler.h"
#include "coding/acm_resampler.h"
#include "coding/audio_coding_module.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class VoiceEngineObserver;

namespace voe {

class AudioProcessing;

// The send side's share of a call's delay, kept by the transmit mixer for
// the voice channels' account (every channel sends the same packets). Each
// figure is smoothed over about 16 packets; written on the recording thread,
// read anywhere.
struct SendDelayAccount {
  // From a block's arrival (the capture callback) to the encoder: resampling,
  // processing and the voice effect.
  std::atomic<uint32_t> to_encoder_x16{0};
  // From the packet's first block reaching the encoder to the packet being
  // complete (its later blocks being captured).
  std::atomic<uint32_t> in_encoder_x16{0};
  // The kit's clock (us) when the last packet went to the RTP/RTCP manager;
  // 0 before the first.
  std::atomic<int64_t> handed_at_us{0};
  // From that hand-off to the channel giving the packet to the call's media
  // channel, on its way to the wire.
  std::atomic<uint32_t> to_wire_x16{0};

  static uint32_t Ms(const std::atomic<uint32_t>& x16) { return (x16.load() + 8) / 16; }
  static void Add(std::atomic<uint32_t>& x16, uint32_t ms) {
    const uint32_t was = x16.load();
    x16.store(was ? was - (was + 8) / 16 + ms : ms * 16);
  }
};

class TransmitMixer : public RtpAudioFeedback, public talk_base::MessageHandler {
 public:
  enum MessageId { kMsgFlush = 0, kMsgPeriodic = 1 };
  static constexpr int kPeriodicMs = 1000;
  // Fraction lost (of 256) above which redundancy is switched on.
  static constexpr uint32_t kFecLossThreshold = 25;
  // Typing detection: frames of speech it looks back over, the penalty one
  // typed frame adds, the penalty that raises the warning, the decay per
  // frame and how many frames after a key press still count as typed.
  static constexpr int kTypingTimeWindow = 10;
  static constexpr int kTypingCost = 100;
  static constexpr int kTypingReportingThreshold = 300;
  static constexpr int kTypingPenaltyDecay = 1;
  static constexpr int kTypingEventDelay = 2;

  // Worker thread first, media thread second.
  static std::unique_ptr<TransmitMixer> CreateTransmitMixer(talk_base::Thread& worker, talk_base::Thread& media);
  ~TransmitMixer() override;

  void SetAudioProcessingModule(AudioProcessing* apm);
  RtpRtcpImpl* CreateAudioRtpRtcpChannel(int channel);
  void DestroyAudioRtpRtcpChannel(int channel);

  void StartSend();
  void StopSend();
  bool Sending() const;
  // The send codec; `minimum_bitrate` selects the coder's minimum-rate mode.
  int SetSendCodec(const VoiceCodec& codec, bool minimum_bitrate);
  void UpdateConferenceChannesNumber(unsigned channels);
  void SetVideoEngineSendingStatus(bool sending);

  // Type 2 (processed) and 3 (raw) taps; other types are ignored.
  int RegisterExternalMediaProcessing(ProcessingTypes type, VoEMediaProcess& processor);
  int DeRegisterExternalMediaProcessing(ProcessingTypes type);

  void SetInputMute(bool mute);
  bool GetInputMute() const;
  // The microphone level (0..255) the gain control asked for after the last
  // block.
  uint32_t CaptureLevel() const;

  int8_t SendingAudioLevel_GetLevel() const;
  int16_t SendingAudioLevel_LevelFullRange() const;
  int32_t SendingAudioLevel_GetPeak() const;
  int SendingAudioLevel_GetRMS() const;
  int32_t SendingAudioLevel_ProcessedMS() const;
  void SendingAudioLevel_Reset();

  int RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  int DeRegisterVoiceEngineObserver();

  // One captured block: interleaved samples, samples per channel, channel
  // count, capture rate, total delay (ms), clock drift, microphone level
  // (0..255). 0, or -1 when the block was dropped.
  int EncodeAndSend(const int16_t* audio, uint32_t samples_per_channel, uint8_t channels, uint32_t sample_rate,
                    uint16_t total_delay_ms, int clock_drift, uint16_t current_mic_level);

  // RtpAudioFeedback (media thread).
  void OnStatisticsUpdate(uint32_t max_fraction_lost, uint32_t frame_length_ms, int mode, uint32_t now_ms) override;
  // talk_base::MessageHandler (worker thread).
  void OnMessage(talk_base::Message* msg) override;

  // The device dropped this much captured sound (samples per channel at
  // `sample_rate`) before the next block: the RTP clock moves on by it, so
  // that the peer's jitter buffer sees the time that passed instead of
  // taking the next packet for late sound (recording thread).
  void CaptureDropped(uint32_t samples_per_channel, uint32_t sample_rate);

  // For the engine's reports and tests.
  uint32_t TimestampCounter() const;
  bool TypingNoiseWarning() const;
  bool SaturationWarning() const;
  AudioCodingModule& Encoder() { return *encoder_; }
  RtpRtcpMgr& RtpManager() { return *rtp_manager_; }
  SendDelayAccount& DelayAccount() { return delay_account_; }

 private:
  TransmitMixer(talk_base::Thread& worker, talk_base::Thread& media);
  int GenerateAudioFrame(AudioFrame& frame, const int16_t* audio, uint32_t samples_per_channel, uint8_t channels,
                         uint32_t sample_rate, int send_frequency);
  void ApmProcessStream(AudioFrame& frame, uint16_t total_delay_ms, int clock_drift, uint16_t current_mic_level);
  void TypingDetection(const AudioFrame& frame);
  void RunPeriodic();

  talk_base::Thread& worker_;
  std::atomic<bool> periodic_enabled_{false};
  AudioProcessing* apm_ = nullptr;
  VoiceEngineObserver* observer_ = nullptr;
  ACMResampler resampler_;
  AudioLevel level_{true};
  mutable std::mutex codec_lock_;
  mutable std::mutex callback_lock_;
  // Typing detection (recording thread; the warning under the callback lock).
  int time_active_ = 0;
  int time_since_last_typing_ = 0;
  int penalty_counter_ = 0;
  bool typing_noise_warning_ = false;
  bool saturation_warning_ = false;
  uint32_t capture_level_ = 0;
  VoEMediaProcess* processed_input_ = nullptr;
  VoEMediaProcess* raw_input_ = nullptr;
  bool mute_ = false;
  int send_frequency_ = 0;
  int apm_output_channels_ = 1;
  std::unique_ptr<RtpRtcpMgr> rtp_manager_;
  std::unique_ptr<AudioCodingModule> encoder_;
  uint32_t timestamp_ = 0;
  SendDelayAccount delay_account_;
  // Under the codec lock: when the packet being filled got its first block
  // (the kit's clock, us; 0: none yet).
  int64_t packet_started_us_ = 0;
  RmsLevelEstimator rms_;
  bool sending_ = false;
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_TRANSMIT_MIXER_H_
