// The voice engine's base interface and its side of the audio device: Init
// (audio device module and processing module with their defaults),
// channels, per-channel sending with the microphone running exactly while
// some channel sends, device events forwarded to one observer, and the
// audio transport through which the device delivers every captured block
// and fetches every block to play (on its "a.record" and "a.playout"
// threads, without the API lock: the mixers lock themselves).
#ifndef MEDIA_VOICE_VOE_VOE_BASE_IMPL_H_
#define MEDIA_VOICE_VOE_VOE_BASE_IMPL_H_

#include <mutex>

#include "audio/audio_frame.h"
#include "audio_device/audio_device_defines.h"
#include "voe/shared_data.h"
#include "voe/voice_engine.h"

namespace webrtc {

class VoEBaseImpl : public VoEBase, public voe::RefCount, public AudioTransport, public AudioDeviceObserver,
                    public virtual voe::SharedData {
 public:
  int Release() override;
  int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) override;
  int DeRegisterVoiceEngineObserver() override;
  int Init(bool no_devices = false) override;
  int MaxNumOfChannels() override;
  int CreateChannel(VoiceChannelObserver& observer) override;
  int DeleteChannel(int channel) override;
  int StartRawOutputFileRecording(const char* file_name) override;
  int StopRawOutputFileRecording() override;
  int StartAPMTracing(const char* file_name) override;
  int StopAPMTracing() override;
  int StartSend(int channel) override;
  int StopSend(int channel) override;
  int LastError() override;
  int MuteIncomingAudio(int channel, bool mute) override;
  int SetMicrophoneInputFile(const char* file_name) override;
  int EnableIncomingAGC(int channel, bool enable) override;
  int EnableIncomingHpFilter(int channel, bool enable) override;
  int GetAudioJitterAndLossStat(int channel, JitterAndLostStatistics& jitter,
                                AudioConcealmeantStatistics& concealment) override;
  int SetJitterBufferFlags(int channel, unsigned flags) override;

  // AudioTransport (the audio device module's threads).
  int32_t RecordedDataIsAvailable(const void* audio, uint32_t samples_per_channel, uint8_t bytes_per_sample,
                                  uint8_t channels, uint32_t sample_rate, uint32_t total_delay_ms,
                                  int32_t clock_drift, uint32_t current_mic_level, uint32_t& new_mic_level) override;
  int32_t NeedMorePlayData(uint32_t samples_per_channel, uint8_t bytes_per_sample, uint8_t channels,
                           uint32_t sample_rate, void* audio, uint32_t& samples_out) override;
  void RecordedDataWasDropped(uint32_t samples_per_channel, uint32_t sample_rate) override;
  void PlayoutTimeWasMissed(uint32_t samples_per_channel, uint32_t sample_rate) override;
  void PlayoutBufferSteppedBack(uint32_t samples_per_channel, uint32_t sample_rate) override;

  // AudioDeviceObserver (the audio device module's threads).
  void OnAudioVolumeChanged(AudioDevice device, float level) override;
  void OnAudioMuteChanged(AudioDevice device, bool mute) override;
  void OnAudioStatusUpdate(AudioDeviceState state) override;
  void OnAudioRouteUpdate(AudioRoute route) override;
  void OnAudioError(const std::string& error) override;

 protected:
  VoEBaseImpl() = default;
  ~VoEBaseImpl() override;

 private:
  void TellChannels(uint32_t samples_per_channel, uint32_t sample_rate, void (voe::Channel::*tell)(int, uint32_t));
  int InitAudioProcessing(int recording_channels);
  // After a channel stopped sending or went: the microphone and the
  // transmit mixer stop once no channel sends.
  void StopSendIfIdle();

  std::mutex callback_lock_;
  VoiceEngineObserver* observer_ = nullptr;
  bool observer_enabled_ = false;
  uint32_t last_engine_mic_level_ = 0;
  uint32_t last_device_mic_level_ = 0;
  AudioFrame playout_frame_;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_BASE_IMPL_H_
