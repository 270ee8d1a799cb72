// The call engine's one handle on the video engine: holds the engine's four
// interfaces from construction to destruction (taken base, capture, RTP/RTCP,
// codec and released in that order) and turns the engine's 0/-1 results
// into true/false.
//
// Made by the engine parts after the video engine and deleted before it.
// Called on the engine worker thread, except OnPacketRecv, which a media
// channel calls on the "network" thread (the engine's receive entry point
// takes its own locks).
#ifndef LIBTELMO_SRC_VIE_WRAP_VIE_WRAP_H_
#define LIBTELMO_SRC_VIE_WRAP_VIE_WRAP_H_

#include "engine/vie_capture.h"
#include "engine/video_engine.h"
#include "services/transport_services.h"

namespace voip {

class ViEWrapImpl : public ViEWrap {
 public:
  explicit ViEWrapImpl(webrtc::VideoEngine& engine);
  ~ViEWrapImpl() override;
  ViEWrapImpl(const ViEWrapImpl&) = delete;
  ViEWrapImpl& operator=(const ViEWrapImpl&) = delete;

  bool Init(webrtc::ViEMaskObserver* maskObserver) override;
  bool SetPlatformObjects(SystemObjects*) override { return true; }
  int CreateChannel(webrtc::VideoChannelObserver& observer, webrtc::ViEFrameCallback& frames) override;
  void DeleteChannel(int channel) override;
  void SetVoiceEngine(webrtc::VoiceEngine& voiceEngine) override;
  void RemoveVoiceEngine() override;
  bool ConnectAudioChannel(int videoChannel, int voiceChannel) override;
  void DisconnectAudioChannel(int videoChannel) override;
  bool StartSend(int channel) override;
  int StopSend(int channel) override;
  void OnPacketRecv(int channel, const char* data, unsigned length) override;
  bool GetVideoJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitter,
                                 webrtc::VideoDecoderStatistics& decoder) override;
  int SetJitterBufferFlags(int channel, unsigned flags) override;
  int SetTransportOverhead(int channel, unsigned bytes) override;
  void RegisterRecordingSink(webrtc::ViERecordingCallback* sink) override;
  void GetVideoBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& report,
                            webrtc::VideoRetransmitStatistics& retransmit) override;

  // The capture and codec interfaces, for the camera and codec managers.
  webrtc::ViECapture* Capture() { return capture_; }
  webrtc::ViECodec* Codec() { return codec_; }

 private:
  webrtc::ViEBase* base_;
  webrtc::ViECapture* capture_;
  webrtc::ViERTP_RTCP* rtp_;
  webrtc::ViECodec* codec_;
};

}  // namespace voip

#endif  // LIBTELMO_SRC_VIE_WRAP_VIE_WRAP_H_
