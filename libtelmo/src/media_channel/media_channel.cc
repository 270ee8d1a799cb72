/*
 * Ties one call peer to its engine channels and steers them from a few stored flags. The send and
 * connection setters record a value and call ApplySendState, which works out afresh what each
 * channel should do, so they may come in any order and even before CreateMediaChannel. Incoming
 * packets enter the engines under recvLock_; outgoing ones come back through Forward to the
 * observer, and decoded frames pass the histogram on their way to the call windows.
 * DestroyMediaChannel reads the statistics while the channels still exist, then DeleteChannels
 * closes them.
 */
#include "media_channel/media_channel.h"

#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "services/callstat_services.h"
#include "services/video_services.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"
#include "window/render/layout_services.h"

namespace voip {

MediaChannelImpl::MediaChannelImpl(VoEWrap& voice, ViEWrap* video, int callId, bool audioOnly, const std::string& peer,
                                   MediaChannelObserver& observer, layout::TLayoutManager* frames,
                                   std::function<uint32_t()> histogramClock)
    : voice_(voice),
      video_(video),
      callId_(callId),
      audioOnly_(audioOnly),
      peer_(peer),
      observer_(observer),
      frames_(frames),
      // Uploaded only when the channels go.
      frameHist_(peer, 0, callId, kFrameDeltaLabel, kFrameSizeLabel, this, std::move(histogramClock)) {
  KIT_CHECK_THREAD(worker_);
}

// Tears down only channels left open: a second report without channels would hand the statistics
// mostly zero records after the real ones.
MediaChannelImpl::~MediaChannelImpl() {
  KIT_CHECK_THREAD(worker_);
  // The engine would go on calling this object through a channel left open.
  if (voiceChannel_ != kNoChannel || videoChannel_ != kNoChannel) DestroyMediaChannel();
}

// Each threshold belongs to the level above it: 84 gives 0, 85 and 169 give 1, 170 gives 2.
int MediaChannelImpl::QualityLevel(uint8_t quality) {
  if (quality < kQualityFair) return 0;
  return quality < kQualityGood ? 1 : 2;
}

bool MediaChannelImpl::CreateMediaChannel() {
  KIT_CHECK_THREAD(worker_);
  // A second create is refused, since overwriting the ids would leave the old channels in the
  // engines with nobody to delete them.
  if (voiceChannel_ != kNoChannel || videoChannel_ != kNoChannel) return false;
  // The audio-only flag also asks for gain control and the high-pass filter
  // on what a telephone relay sends.
  const int channel = voice_.CreateChannel(*this, audioOnly_);
  if (channel < 0) return false;
  {
    // Once the id is stored, packets from the network thread can enter the channel.
    std::lock_guard<std::mutex> lock(recvLock_);
    voiceChannel_ = channel;
  }
  if (!audioOnly_ && video_) {
    const int video = video_->CreateChannel(*this, *this);
    // Only a valid id is stored, so after a failed create DeleteChannels finds no video channel
    // and removes the voice channel alone.
    if (video >= 0) {
      std::lock_guard<std::mutex> lock(recvLock_);
      videoChannel_ = video;
    }
    // Video plays in step with the peer's voice. A half-made pair is taken
    // down again, so that a later attempt starts from nothing.
    if (video < 0 || !video_->ConnectAudioChannel(videoChannel_, voiceChannel_)) {
      DeleteChannels();
      return false;
    }
  }
  // Flags set before the channels existed were only stored and are handed over now. If none were
  // set, the engines keep their own defaults.
  if (jitterBufferFlagsSet_) {
    voice_.SetJitterBufferFlags(voiceChannel_, jitterBufferFlags_);
    if (videoChannel_ != kNoChannel) video_->SetJitterBufferFlags(videoChannel_, jitterBufferFlags_);
  }
  if (videoChannel_ != kNoChannel) video_->SetTransportOverhead(videoChannel_, videoPathOverhead_);
  // The wishes and connection states may already be in place, so sending can start right here.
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
  // The level record is not tied to a channel id, so it is read even when there is no voice
  // channel.
  voice_.GetLevelStat(level);
  if (voiceChannel_ != kNoChannel) {
    voice_.GetAudioJitterAndLossStat(voiceChannel_, audioJitter, concealment);
    voice_.GetAudioBwStatReport(voiceChannel_, audioBandwidth);
  }
  call_stat::CallStatInt* stats = call_stat::CallStatInt::Get();
  if (stats) stats->SetAudioStat(callId_, audioJitter, level, audioBandwidth, concealment);
  webrtc::JitterAndLostStatistics videoJitter{};
  webrtc::VideoDecoderStatistics decoder{};
  webrtc::BwEstimatorStatisticReport videoBandwidth{};
  webrtc::VideoRetransmitStatistics retransmit{};
  if (videoChannel_ != kNoChannel) {
    // A record the engine fails to fill is reported as zeros, not half
    // written.
    if (!video_->GetVideoJitterAndLossStat(videoChannel_, videoJitter, decoder)) {
      videoJitter = {};
      decoder = {};
    }
    video_->GetVideoBwStatReport(videoChannel_, videoBandwidth, retransmit);
  }
  if (stats) stats->SetVideoStat(callId_, videoJitter, decoder, videoBandwidth, retransmit);
  DeleteChannels();
}

// Each id is cleared under recvLock_ before the engine call that deletes the channel, and a local
// copy serves the remaining calls. The lock is released before those calls, so a packet arriving
// meanwhile is dropped instead of waiting for the deletion to end.
void MediaChannelImpl::DeleteChannels() {
  if (videoChannel_ != kNoChannel) {
    const int channel = videoChannel_;
    // Video goes first, so the tie is undone while the voice channel it refers to still exists.
    video_->DisconnectAudioChannel(channel);
    {
      std::lock_guard<std::mutex> lock(recvLock_);
      videoChannel_ = kNoChannel;
    }
    video_->StopSend(channel);
    // Joins the channel's render thread: no frame of it comes after this.
    video_->DeleteChannel(channel);
    videoSending_ = false;
    // The upload comes after the render thread has ended, so the last delivered frame is counted
    // in it.
    frameHist_.HistPause();
    frameHist_.HistUploadStat(true);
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

// Brings both channels in line with the flags; a channel sends only when its connection is up and
// its outgoing side is switched on. Running it again without a change is expected. A failed
// StartSend leaves the sending flag false, so the next change of any flag tries again.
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
  if (videoChannel_ != kNoChannel) {
    if (videoConnected_ && outgoingVideo_) {
      if (!videoSending_) videoSending_ = video_->StartSend(videoChannel_);
    } else {
      video_->StopSend(videoChannel_);
      videoSending_ = false;
    }
    // The receive histogram follows the incoming side only: it runs while video is connected and
    // the peer's video is on, whether or not own video is sent.
    if (videoConnected_ && incomingVideo_)
      frameHist_.HistResume();
    else
      frameHist_.HistPause();
  }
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

void MediaChannelImpl::SetVideoPathOverhead(unsigned bytes) {
  KIT_CHECK_THREAD(worker_);
  videoPathOverhead_ = bytes;
  // Without a video channel the value is only kept, and CreateMediaChannel passes it on.
  if (videoChannel_ != kNoChannel) video_->SetTransportOverhead(videoChannel_, bytes);
}

void MediaChannelImpl::UpdateIncomingVideoState(bool on) {
  KIT_CHECK_THREAD(worker_);
  incomingVideo_ = on;
  ApplySendState();
}

void MediaChannelImpl::SetJitterBufferFlags(unsigned flags) {
  KIT_CHECK_THREAD(worker_);
  // A separate flag is needed because 0 is itself a value a caller may set.
  jitterBufferFlagsSet_ = true;
  jitterBufferFlags_ = flags;
  if (voiceChannel_ != kNoChannel) voice_.SetJitterBufferFlags(voiceChannel_, flags);
  if (videoChannel_ != kNoChannel) video_->SetJitterBufferFlags(videoChannel_, flags);
}

void MediaChannelImpl::SendOobDTMF(int event) {
  KIT_CHECK_THREAD(worker_);
  if (voiceChannel_ != kNoChannel) voice_.SendOobDTMF(voiceChannel_, event);
}

void MediaChannelImpl::RecvAudioPacket(const uint8_t* data, unsigned length) {
  if (!data || length == 0) return;
  // The mutex is not recursive, so nothing reached from OnPacketRecv on this thread may create or
  // destroy the channels. A packet that finds no channel is dropped.
  std::lock_guard<std::mutex> lock(recvLock_);
  if (voiceChannel_ != kNoChannel) voice_.OnPacketRecv(voiceChannel_, data, length);
}

void MediaChannelImpl::RecvVideoPacket(const uint8_t* data, unsigned length) {
  if (!data || length == 0) return;
  std::lock_guard<std::mutex> lock(recvLock_);
  if (videoChannel_ != kNoChannel) video_->OnPacketRecv(videoChannel_, reinterpret_cast<const char*>(data), length);
}

// ---- the voice engine's callbacks

void MediaChannelImpl::OnApplicationDataReceived(uint8_t subtype, uint32_t name, const uint8_t* data, uint32_t length) {
  // A missing payload becomes an empty string, because a std::string must not be built from a null
  // pointer.
  observer_.OnMediaAppData(peer_, subtype, name,
                           data && length ? std::string(reinterpret_cast<const char*>(data), length) : std::string());
}

// The statistics get every raw value, the observer only a change of level. Reports of 90, 120 and
// 200 tell it of level 1, nothing, then level 2. The first report always counts as a change, since
// quality_ starts at -1. The exchange stores and compares in one step, so two threads cannot both
// announce the same change.
void MediaChannelImpl::CallbackOnTransportQualityChanged(uint8_t quality) {
  if (call_stat::CallStatInt* stats = call_stat::CallStatInt::Get()) stats->jc_QualityLevel(callId_, quality);
  const int level = QualityLevel(quality);
  if (quality_.exchange(level) != level)
    observer_.OnMediaTransportQualityChanged(peer_, static_cast<ConnectionQuality>(level));
}

// Common path of the four send callbacks. The engine gets the full length back when the observer
// took the packet, and -1 when it refused or the input was empty.
int MediaChannelImpl::Forward(bool audio, bool rtcp, const void* data, int length) {
  if (!data || length <= 0) return -1;
  return observer_.OnMediaSendPacket(peer_, audio, rtcp, static_cast<const uint8_t*>(data),
                                     static_cast<unsigned>(length))
             ? length
             : -1;
}

int MediaChannelImpl::SendAudioPacket(const void* data, int length) { return Forward(true, false, data, length); }

int MediaChannelImpl::SendAudioRTCPPacket(const void* data, int length) { return Forward(true, true, data, length); }

int MediaChannelImpl::SendVideoPacket(const void* data, int length) { return Forward(false, false, data, length); }

int MediaChannelImpl::SendVideoRTCPPacket(const void* data, int length) { return Forward(false, true, data, length); }

void MediaChannelImpl::DeliverVideoFrameI420(webrtc::VideoFrame& frame) {
  // Counted before rendering, so frames enter the histogram even when there are no call windows.
  frameHist_.HistNewData(frame.Width(), frame.Height());
  if (frames_) frames_->RenderVideoFrameI420(peer_, frame);
}

void MediaChannelImpl::StoreHistogramInt(int statId, const std::string& label, const std::vector<uint32_t>& keys,
                                         const std::vector<uint32_t>& counts, const webrtc::HistogramInfo& info) {
  call_stat::CallStatInt* stats = call_stat::CallStatInt::Get();
  if (!stats) return;
  // The has_ flags travel with the values, so that a figure that was never measured is not
  // mistaken for a real zero.
  call_stat::CallStatInt::HistogramInfo out;
  out.min = static_cast<float>(info.value1);
  out.max = static_cast<float>(info.value2);
  out.avg = info.mean;
  out.disp = info.spread;
  out.ts_start = info.startMs;
  out.ts_end = info.endMs;
  out.has_min = info.hasValue1;
  out.has_max = info.hasValue2;
  out.has_avg = info.hasMean;
  out.has_disp = info.hasSpread;
  out.has_ts_start = info.hasStart;
  out.has_ts_end = info.hasEnd;
  stats->StoreHistogramInt(statId, label, std::vector<int>(keys.begin(), keys.end()),
                           std::vector<int>(counts.begin(), counts.end()), out);
}

}  // namespace voip
