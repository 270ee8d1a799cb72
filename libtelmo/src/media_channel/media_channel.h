// One peer's media channel: binds the peer of a call to a voice channel of
// the voice engine, decides when the channel sends, hands the peer's packets
// to it and its packets, application data and transport quality to the call
// engine, and reports the peer's final statistics when the channel goes.
//
// Owns: the engine channel ids (the channels are the engine's, made by
// CreateMediaChannel and deleted by DestroyMediaChannel or, for one left
// behind, by the destructor, so no engine keeps calling a channel object
// that is gone).
// Threads: made and driven on the engine worker "voip.w" (checked in the
// builds with thread checks). The voice engine calls the
// webrtc::VoiceChannelObserver operations on its own threads ("voip.net" for
// packets and quality); they touch nothing but the last quality level.
// RecvAudioPacket and RecvVideoPacket come on the transport's "network"
// thread and hold the receive lock while the packet enters the engine, so a
// packet never reaches a channel DestroyMediaChannel is deleting (nor a later
// channel that reuses its id).
// Video: there is no video engine yet, so no video channel is ever made (the
// channel is audio only whatever the audio-only flag says), video packets are
// dropped, the video send switches are kept but drive nothing, and the video
// statistics are reported as zeros.
#ifndef LIBTELMO_SRC_MEDIA_CHANNEL_MEDIA_CHANNEL_H_
#define LIBTELMO_SRC_MEDIA_CHANNEL_MEDIA_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/threadcheck.h"
#include "services/transport_services.h"
#include "voe/voe_types.h"

namespace layout {
class TLayoutManager;
}

namespace voip {

class MediaChannelImpl : public MediaChannel, public webrtc::VoiceChannelObserver {
 public:
  // Transport quality (0..255) below kQualityFair is level 0, below
  // kQualityGood level 1, else level 2.
  static constexpr int kQualityFair = 85;
  static constexpr int kQualityGood = 170;
  // The level no report has given yet.
  static constexpr int kQualityUnknown = -1;
  // The voice channel's id while it is absent.
  static constexpr int kNoChannel = -1;

  // `voice` must outlive the channel; `video` and `frames` may be null.
  MediaChannelImpl(VoEWrap& voice, ViEWrap* video, int callId, bool audioOnly, const std::string& peer,
                   MediaChannelObserver& observer, layout::TLayoutManager* frames);
  ~MediaChannelImpl() override;
  MediaChannelImpl(const MediaChannelImpl&) = delete;
  MediaChannelImpl& operator=(const MediaChannelImpl&) = delete;

  // voip::MediaChannel
  bool CreateMediaChannel() override;
  void DestroyMediaChannel() override;
  void EnableOutgoingVoice(bool on) override;
  void EnableOutgoingVideo(bool on) override;
  void RecvAudioPacket(const uint8_t* data, unsigned length) override;
  void RecvVideoPacket(const uint8_t* data, unsigned length) override;
  void SendOobDTMF(int event) override;
  void SetJitterBufferFlags(unsigned flags) override;
  void UpdateConnectionStateAudio(bool on) override;
  void UpdateConnectionStateVideo(bool on) override;
  void UpdateIncomingVideoState(bool on) override;

  // webrtc::VoiceChannelObserver, on the voice engine's threads.
  void OnApplicationDataReceived(uint8_t subtype, uint32_t name, const uint8_t* data, uint32_t length) override;
  void CallbackOnTransportQualityChanged(uint8_t quality) override;
  int SendAudioPacket(const void* data, int length) override;
  int SendAudioRTCPPacket(const void* data, int length) override;

  // The level of a transport quality report.
  static int QualityLevel(uint8_t quality);

  // For tests and diagnostics (worker).
  int voice_channel() const { return voiceChannel_; }
  bool voice_sending() const { return voiceSending_; }

 private:
  void ApplySendState();
  int Forward(bool audio, bool rtcp, const void* data, int length);

  VoEWrap& voice_;
  ViEWrap* video_;
  const int callId_;
  const bool audioOnly_;
  const std::string peer_;
  MediaChannelObserver& observer_;
  layout::TLayoutManager* frames_;
  bool outgoingVoice_ = false;
  bool outgoingVideo_ = false;
  bool incomingVideo_ = false;
  bool audioConnected_ = false;
  bool videoConnected_ = false;
  std::atomic<int> quality_{kQualityUnknown};
  // Written on the worker under recvLock_; read there freely and on the
  // network thread under the lock.
  int voiceChannel_ = kNoChannel;
  int videoChannel_ = kNoChannel;
  bool voiceSending_ = false;
  bool jitterBufferFlagsSet_ = false;
  unsigned jitterBufferFlags_ = 0;
  std::mutex recvLock_;
  talk_base::ThreadChecker worker_;
};

}  // namespace voip

#endif  // LIBTELMO_SRC_MEDIA_CHANNEL_MEDIA_CHANNEL_H_
