// One peer's media channel: binds the peer of a call to a voice channel of
// the voice engine and, unless the call is audio only, a video channel of the
// video engine tied to it for lip sync; decides when each channel sends,
// hands the peer's packets to them and their packets, application data and
// transport quality to the call engine, hands the peer's decoded frames to
// the call windows (counting them in the receive histograms), and reports the
// peer's final statistics when the channels go.
//
// Owns: the engine channel ids (the channels are the engines', made by
// CreateMediaChannel and deleted by DestroyMediaChannel or, for ones left
// behind, by the destructor, so no engine keeps calling a channel object
// that is gone) and the frame histograms.
// Threads: made and driven on the engine worker "voip.w" (checked in the
// builds with thread checks). The engines call the observer operations on
// their own threads ("voip.net" for packets and quality, the render thread
// "render.buf" for frames); they touch nothing but the last quality level
// and the histograms (which lock themselves). RecvAudioPacket and
// RecvVideoPacket come on the transport's "network" thread and hold the
// receive lock while the packet enters the engine, so a packet never reaches
// a channel DestroyMediaChannel is deleting (nor a later channel that reuses
// its id). Deleting the video channel joins its render thread, so no frame
// arrives after DestroyMediaChannel.
#ifndef LIBTELMO_SRC_MEDIA_CHANNEL_MEDIA_CHANNEL_H_
#define LIBTELMO_SRC_MEDIA_CHANNEL_MEDIA_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/threadcheck.h"
#include "channel/vie_channel.h"
#include "frame/frame_callback.h"
#include "render/video_hist.h"
#include "services/transport_services.h"
#include "voe/voe_types.h"

namespace layout {
class TLayoutManager;
}

namespace voip {

class MediaChannelImpl : public MediaChannel,
                         public webrtc::VoiceChannelObserver,
                         public webrtc::VideoChannelObserver,
                         public webrtc::ViEFrameCallback,
                         private webrtc::HistogramSink {
 public:
  // Transport quality (0..255) below kQualityFair is level 0, below
  // kQualityGood level 1, else level 2.
  static constexpr int kQualityFair = 85;
  static constexpr int kQualityGood = 170;
  // The level no report has given yet.
  static constexpr int kQualityUnknown = -1;
  // The receive histograms' labels.
  static constexpr const char* kFrameDeltaLabel = "v.Rx.FrameDelta";
  static constexpr const char* kFrameSizeLabel = "v.Rx.FrameSize";
  // An engine channel's id while it is absent.
  static constexpr int kNoChannel = -1;

  // `voice` must outlive the channel; `video` and `frames` may be null (no
  // video channel is made without a video engine; frames go nowhere without
  // call windows). `histogramClock` stands in for the real clock in tests.
  MediaChannelImpl(VoEWrap& voice, ViEWrap* video, int callId, bool audioOnly, const std::string& peer,
                   MediaChannelObserver& observer, layout::TLayoutManager* frames,
                   std::function<uint32_t()> histogramClock = nullptr);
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
  void SetVideoPathOverhead(unsigned bytes) override;
  void UpdateIncomingVideoState(bool on) override;

  // webrtc::VoiceChannelObserver, on the voice engine's threads.
  void OnApplicationDataReceived(uint8_t subtype, uint32_t name, const uint8_t* data, uint32_t length) override;
  void CallbackOnTransportQualityChanged(uint8_t quality) override;
  int SendAudioPacket(const void* data, int length) override;
  int SendAudioRTCPPacket(const void* data, int length) override;

  // webrtc::VideoChannelObserver, on "voip.net".
  int SendVideoPacket(const void* data, int length) override;
  int SendVideoRTCPPacket(const void* data, int length) override;

  // webrtc::ViEFrameCallback: a decoded frame of the peer, on "render.buf".
  void DeliverVideoFrameI420(webrtc::VideoFrame& frame) override;

  // The level of a transport quality report.
  static int QualityLevel(uint8_t quality);

  // For tests and diagnostics (worker).
  int voice_channel() const { return voiceChannel_; }
  bool voice_sending() const { return voiceSending_; }
  int video_channel() const { return videoChannel_; }
  bool video_sending() const { return videoSending_; }

 private:
  void ApplySendState();
  int Forward(bool audio, bool rtcp, const void* data, int length);
  // Deletes the video channel (uploading its histograms), then the voice
  // channel.
  void DeleteChannels();
  // webrtc::HistogramSink: the histograms go to the call statistics.
  void StoreHistogramInt(int statId, const std::string& label, const std::vector<uint32_t>& keys,
                         const std::vector<uint32_t>& counts, const webrtc::HistogramInfo& info) override;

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
  bool videoSending_ = false;
  bool jitterBufferFlagsSet_ = false;
  unsigned jitterBufferFlags_ = 0;
  unsigned videoPathOverhead_ = 0;
  std::mutex recvLock_;
  webrtc::VideoHist frameHist_;
  talk_base::ThreadChecker worker_;
};

}  // namespace voip

#endif  // LIBTELMO_SRC_MEDIA_CHANNEL_MEDIA_CHANNEL_H_
