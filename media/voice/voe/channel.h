// A voice channel: the voice engine's per-peer object. Receive side: the
// peer's packets go through the channel's RTP/RTCP session into its audio
// decoding module, and every 10 ms the conference mixer takes a decoded,
// far-end-processed, scaled and metered frame (GetAudioFrame). Send side: it
// only forwards what its session produces to the call's media channel (the
// observer); the transmit mixer encodes once for every peer.
//
// Threads: packets arrive on the network path, frames are pulled on the
// audio device's playout thread, settings come from the engine worker. The
// channel lock guards the receive-VAD observer, the playback tap and the
// sending flag; the decoding module and the far-end processing module have
// their own locks. Owned by the channel manager, reached through a
// ScopedChannel, so it cannot be destroyed under a running operation.
#ifndef MEDIA_VOICE_VOE_CHANNEL_H_
#define MEDIA_VOICE_VOE_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_level.h"
#include "audio/voe_media_process.h"
#include "coding/audio_decoding_module.h"
#include "mixer/audio_conference_mixer.h"
#include "transport/rtp_rtcp/rtp_rtcp_session.h"
#include "voe/voe_types.h"

namespace webrtc {

class AudioDeviceModule;

namespace voe {

class AudioProcessing;
class OutputMixer;
class Statistics;
struct SendDelayAccount;

class Channel : public RtpAudioChannelFeedback, public Transport, public MixerParticipant {
 public:
  // The jitter buffer's minimum delay on top of the extra playout delay.
  static constexpr int kMinPlayoutDelayMs = 100;
  // The receive side's account of the call's delay is printed again once it
  // has moved by more than this, at most every kDelayReportMinMs.
  static constexpr int kDelayReportStepMs = 20;
  static constexpr uint32_t kDelayReportMinMs = 1000;

  Channel(int id, Statistics& statistics, OutputMixer& mixer, AudioDeviceModule* adm, RtpRtcpImpl& rtp,
          VoiceChannelObserver& observer);
  ~Channel() override;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Registers with the session, configures the far-end processing and joins
  // the output mixer; 0 or -1 (with the error recorded).
  int InitVoiceChannel();
  int ChannelId() const { return id_; }

  // ---- receive ----
  int IncomingPacket(const void* data, int length, uint32_t now_ms);
  void OnApplicationDataReceived(uint8_t subtype, uint32_t name, uint16_t length, const void* data) override;
  int32_t GetAudioFrame(int frequency, AudioFrame& frame, uint32_t now_ms) override;
  // The sound device ran dry for missed_ms up to now_ms: that playout time
  // passed (see WebRtcNetEQ::SkipPlayout).
  void PlayoutTimeMissed(int missed_ms, uint32_t now_ms);
  // The sound device's buffer stepped back by step_ms: the jitter buffer took
  // that much in while the device played down, and sheds what it now holds
  // over its target (no more than the step), as missed playout.
  void PlayoutBufferSteppedBack(int step_ms, uint32_t now_ms);
  void ConfigureForConference(int participants) override;

  // ---- send ----
  int SendRtpPacket(const void* data, int length) override;
  int SendRTCPPacket(const void* data, int length) override;
  int StartSend();
  int StopSend();
  bool Sending() const;
  int SendTelephoneEventOutband(uint8_t event, int length_ms, int attenuation_db);

  // ---- settings and statistics ----
  void MuteIncomingAudio(bool mute);
  int SetChannelOutputVolumeScaling(float scaling);
  float GetChannelOutputVolumeScaling() const;
  int8_t GetSpeechOutputLevel() const;
  int16_t GetSpeechOutputLevelFullRange() const;
  void SetAudioExtraDelayMs(int delay_ms);
  int GetAudioNtpAndDelay(NTPTimers& ntp, int& delay_ms) const;
  void GetAudioJitterAndLossStat(JitterAndLostStatistics& jitter, AudioConcealmeantStatistics& concealment) const;
  void GetAudioBwStatReport(BwEstimatorStatisticReport& report);

  int SetRxAgcStatus(bool enable, AgcModes mode);
  int GetRxAgcStatus(bool& enabled, AgcModes& mode);
  int SetRxAgcConfig(const AgcConfig& config);
  int GetRxAgcConfig(AgcConfig& config);
  int SetRxNsStatus(bool enable, NsModes mode);
  int GetRxNsStatus(bool& enabled, NsModes& mode);
  int SetRxHpFilterStatus(bool enable);
  int RegisterRxVadObserver(VoERxVadCallback& observer);
  int DeRegisterRxVadObserver();
  int RegisterExternalMediaProcessing(ProcessingTypes type, VoEMediaProcess& processor);
  int DeRegisterExternalMediaProcessing(ProcessingTypes type);

  // The transmit mixer's share of the delay account (it outlives the
  // channel); null: the account has no send side.
  void SetSendDelayAccount(SendDelayAccount* account) { send_account_.store(account); }

  RtpRtcpImpl& RtpRtcp() { return rtp_; }
  AudioProcessing* FarEndProcessing() { return far_end_.get(); }

 private:
  mutable std::recursive_mutex lock_;
  const int id_;
  RtpRtcpImpl& rtp_;
  std::unique_ptr<AudioDecodingModule, void (*)(AudioDecodingModule*)> decoder_;
  AudioLevel output_level_{false};
  mutable std::mutex level_lock_;
  bool external_playback_ = false;
  VoEMediaProcess* playback_processor_ = nullptr;
  Statistics& statistics_;
  OutputMixer& mixer_;
  AudioDeviceModule* adm_;
  VoiceChannelObserver& observer_;
  std::unique_ptr<AudioProcessing> far_end_;
  VoERxVadCallback* rx_vad_observer_ = nullptr;
  bool rx_vad_enabled_ = false;
  int old_vad_decision_ = -1;
  std::atomic<bool> playing_{true};
  bool sending_ = false;
  std::atomic<float> volume_scale_{1.0f};
  bool rx_agc_enabled_ = false;
  bool rx_ns_enabled_ = false;
  std::atomic<int> extra_delay_ms_{0};
  std::atomic<int> playout_delay_ms_{kMinPlayoutDelayMs};
  mutable std::mutex ntp_lock_;
  NTPTimers remote_ntp_;
  bool joined_mixer_ = false;
  std::atomic<SendDelayAccount*> send_account_{nullptr};
  // Smoothed (ms x 16): a received packet's way into the jitter buffer, and
  // a played frame's way through the channel to the mixer.
  std::atomic<uint32_t> to_jitter_x16_{0};
  std::atomic<uint32_t> playout_x16_{0};
  // Under lock_: the account printed last (-1: none yet) and when.
  int reported_delay_ms_ = -1;
  uint32_t reported_at_ms_ = 0;
  void ReportDelay(uint32_t now_ms, bool going);
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_CHANNEL_H_
