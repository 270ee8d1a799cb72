#include "media_channel/media_channel.h"

#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "services/callstat_services.h"
#include "services/video_services.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"

namespace voip {

MediaChannelImpl::MediaChannelImpl(VoEWrap& voice, ViEWrap* video, int callId, bool audioOnly, const std::string& peer,
                                   MediaChannelObserver& observer, layout::TLayoutManager* frames)
    : voice_(voice),
      video_(video),
      callId_(callId),
      audioOnly_(audioOnly),
      peer_(peer),
      observer_(observer),
      frames_(frames) {
  KIT_CHECK_THREAD(worker_);
}

MediaChannelImpl::~MediaChannelImpl() {
  KIT_CHECK_THREAD(worker_);
  // The engine would go on calling this object through a channel left open.
  if (voiceChannel_ != kNoChannel || videoChannel_ != kNoChannel) DestroyMediaChannel();
}

int MediaChannelImpl::QualityLevel(uint8_t quality) {
  if (quality < kQualityFair) return 0;
  return quality < kQualityGood ? 1 : 2;
}

bool MediaChannelImpl::CreateMediaChannel() {
  KIT_CHECK_THREAD(worker_);
  if (voiceChannel_ != kNoChannel || videoChannel_ != kNoChannel) return false;
  // The audio-only flag also asks for gain control and the high-pass filter
  // on what a telephone relay sends.
  const int channel = voice_.CreateChannel(*this, audioOnly_);
  if (channel < 0) return false;
  {
    std::lock_guard<std::mutex> lock(recvLock_);
    voiceChannel_ = channel;
  }
  // No video engine gives video channels yet: the call is audio only, and
  // neither the video channel nor its lip-sync link is made.
  if (jitterBufferFlagsSet_) voice_.SetJitterBufferFlags(voiceChannel_, jitterBufferFlags_);
  ApplySendState();
  return true;
}

void MediaChannelImpl::DestroyMediaChannel() {
  KIT_CHECK_THREAD(worker_);
  // Records the engines cannot fill stay zero.
  webrtc::JitterAndLostStatistics audioJitter{};
  webrtc::AudioConcealmeantStatistics concealment{};
  webrtc::LevelStatistics level{};
  webrtc::BwEstimatorStatisticReport audioBandwidth{};
  voice_.GetLevelStat(level);
  if (voiceChannel_ != kNoChannel) {
    voice_.GetAudioJitterAndLossStat(voiceChannel_, audioJitter, concealment);
    voice_.GetAudioBwStatReport(voiceChannel_, audioBandwidth);
  }
  webrtc::JitterAndLostStatistics videoJitter{};
  webrtc::VideoDecoderStatistics decoder{};
  webrtc::BwEstimatorStatisticReport videoBandwidth{};
  webrtc::VideoRetransmitStatistics retransmit{};
  if (call_stat::CallStatInt* stats = call_stat::CallStatInt::Get()) {
    stats->SetAudioStat(callId_, audioJitter, level, audioBandwidth, concealment);
    stats->SetVideoStat(callId_, videoJitter, decoder, videoBandwidth, retransmit);
  }
  if (voiceChannel_ != kNoChannel) {
    const int channel = voiceChannel_;
    {
      // Waits for a packet on its way into the channel, and keeps any later
      // one out.
      std::lock_guard<std::mutex> lock(recvLock_);
      voiceChannel_ = kNoChannel;
    }
    voice_.StopSend(channel);
    voice_.DeleteChannel(channel);
    voiceSending_ = false;
  }
}

void MediaChannelImpl::ApplySendState() {
  KIT_CHECK_THREAD(worker_);
  if (voiceChannel_ != kNoChannel) {
    if (audioConnected_ && outgoingVoice_) {
      voiceSending_ = voice_.StartSend(voiceChannel_);
    } else {
      voice_.StopSend(voiceChannel_);
      voiceSending_ = false;
    }
  }
  // A video channel would send while video is connected and outgoing video
  // is on, and its frame statistics would run while video is connected and
  // the peer sends video; without a video engine there is none.
}

void MediaChannelImpl::EnableOutgoingVoice(bool on) {
  KIT_CHECK_THREAD(worker_);
  outgoingVoice_ = on;
  ApplySendState();
}

void MediaChannelImpl::EnableOutgoingVideo(bool on) {
  KIT_CHECK_THREAD(worker_);
  outgoingVideo_ = on;
  ApplySendState();
}

void MediaChannelImpl::UpdateConnectionStateAudio(bool on) {
  KIT_CHECK_THREAD(worker_);
  audioConnected_ = on;
  ApplySendState();
}

void MediaChannelImpl::UpdateConnectionStateVideo(bool on) {
  KIT_CHECK_THREAD(worker_);
  videoConnected_ = on;
  ApplySendState();
}

void MediaChannelImpl::UpdateIncomingVideoState(bool on) {
  KIT_CHECK_THREAD(worker_);
  incomingVideo_ = on;
  ApplySendState();
}

void MediaChannelImpl::SetJitterBufferFlags(unsigned flags) {
  KIT_CHECK_THREAD(worker_);
  jitterBufferFlagsSet_ = true;
  jitterBufferFlags_ = flags;
  if (voiceChannel_ != kNoChannel) voice_.SetJitterBufferFlags(voiceChannel_, flags);
}

void MediaChannelImpl::SendOobDTMF(int event) {
  KIT_CHECK_THREAD(worker_);
  if (voiceChannel_ != kNoChannel) voice_.SendOobDTMF(voiceChannel_, event);
}

void MediaChannelImpl::RecvAudioPacket(const uint8_t* data, unsigned length) {
  if (!data || length == 0) return;
  std::lock_guard<std::mutex> lock(recvLock_);
  if (voiceChannel_ != kNoChannel) voice_.OnPacketRecv(voiceChannel_, data, length);
}

void MediaChannelImpl::RecvVideoPacket(const uint8_t* data, unsigned length) {
  // No video channel to take it (no video engine).
}

// ---- the voice engine's callbacks

void MediaChannelImpl::OnApplicationDataReceived(uint8_t subtype, uint32_t name, const uint8_t* data, uint32_t length) {
  observer_.OnMediaAppData(peer_, subtype, name,
                           data && length ? std::string(reinterpret_cast<const char*>(data), length) : std::string());
}

void MediaChannelImpl::CallbackOnTransportQualityChanged(uint8_t quality) {
  if (call_stat::CallStatInt* stats = call_stat::CallStatInt::Get()) stats->jc_QualityLevel(callId_, quality);
  const int level = QualityLevel(quality);
  if (quality_.exchange(level) != level)
    observer_.OnMediaTransportQualityChanged(peer_, static_cast<ConnectionQuality>(level));
}

int MediaChannelImpl::Forward(bool audio, bool rtcp, const void* data, int length) {
  if (!data || length <= 0) return -1;
  return observer_.OnMediaSendPacket(peer_, audio, rtcp, static_cast<const uint8_t*>(data),
                                     static_cast<unsigned>(length))
             ? length
             : -1;
}

int MediaChannelImpl::SendAudioPacket(const void* data, int length) { return Forward(true, false, data, length); }

int MediaChannelImpl::SendAudioRTCPPacket(const void* data, int length) { return Forward(true, true, data, length); }

}  // namespace voip
