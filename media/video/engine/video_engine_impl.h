// The engine object: one object implements the four interfaces over one
// shared data record (the channel manager with the shared encoder, the input
// manager). Interfaces are called on "voip.net" and the call engine's
// threads; channel lookups hold the channel manager's read lock for the
// call, the counts and the sending map have their own locks.
#ifndef MEDIA_VIDEO_ENGINE_VIDEO_ENGINE_IMPL_H_
#define MEDIA_VIDEO_ENGINE_VIDEO_ENGINE_IMPL_H_

#include <map>
#include <mutex>

#include "engine/vie_capture_impl.h"
#include "engine/vie_shared_data.h"
#include "engine/video_engine.h"

namespace webrtc {

class ViEBaseImpl : public virtual ViESharedData, public ViEBase {
 public:
  ViERefCount& BaseRefCount() { return refCount_; }
  int Release() override { return refCount_.DecreaseRefCount(); }
  int Init(ViEMaskObserver* maskObserver) override;
  int SetVoiceEngine(VoiceEngine* voiceEngine) override;
  int CreateChannel(VideoChannelObserver& observer, ViEFrameCallback& frameCallback) override;
  int DeleteChannel(int channel) override;
  int ConnectAudioChannel(int videoChannel, int audioChannel) override;
  int DisconnectAudioChannel(int videoChannel) override;
  int StartSend(int channel) override;
  int StopSend(int channel) override;
  int LastError() override { return LastErrorInternal(); }
  int GetVideoJitterAndLossStat(int channel, JitterAndLostStatistics& jitter, VideoDecoderStatistics& decoder) override;
  int SetJitterBufferFlags(int channel, unsigned flags) override;
  int SetTransportOverhead(int channel, unsigned bytes) override;
  int GetVideoBwStatReport(int channel, BwEstimatorStatisticReport& report,
                           VideoRetransmitStatistics& retransmit) override;

 private:
  // Stops the encoder when no channel sends any more.
  void CheckSendState();
  bool AnySending();

  ViERefCount refCount_;
  std::mutex sendingLock_;
  std::map<int, bool> sending_;
};

class ViECodecImpl : public virtual ViESharedData, public ViECodec {
 public:
  static constexpr unsigned kMaxWidth = 1920;
  static constexpr unsigned kMaxHeight = 1200;

  ViERefCount& CodecRefCount() { return refCount_; }
  int Release() override { return refCount_.DecreaseRefCount(); }
  int NumberOfCodecs() override { return 2; }
  int GetVideoCodecDesc(int index, VideoCodecDesc& codec) override;
  int SetSendVideoCodec(const VideoCodec& codec, unsigned frameRate) override;

 private:
  ViERefCount refCount_;
};

class ViERTP_RTCPImpl : public virtual ViESharedData, public ViERTP_RTCP {
 public:
  ViERefCount& RtpRefCount() { return refCount_; }
  int Release() override { return refCount_.DecreaseRefCount(); }
  int ReceivedPacket(int channel, const void* data, int length) override;
  int GetVideoBwStatReport(int channel, BwEstimatorStatisticReport& report,
                           VideoRetransmitStatistics& retransmit) override;

 private:
  ViERefCount refCount_;
};

class VideoEngineImpl : public VideoEngine,
                        public ViECodecImpl,
                        public ViECaptureImpl,
                        public ViERTP_RTCPImpl,
                        public ViEBaseImpl {
 public:
  VideoEngineImpl(VideoEngineObserver& observer, talk_base::Thread& media, mask::MaskEngineFactories masks);
  ~VideoEngineImpl() override;
  // Whether any of the four interfaces is held.
  bool InterfacesHeld();
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENGINE_VIDEO_ENGINE_IMPL_H_
