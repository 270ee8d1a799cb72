// The one video send pipeline of the engine, shared by every video channel:
// takes camera frames from the capture buffer's encoder sink, decides per
// frame whether to drop it, chooses the outgoing picture size and bit rate,
// requests key frames, adapts the encoder's speed to the CPU load and hands
// frames to the generic encoder on "v.encoder", whose pictures it passes to
// the video RTP/RTCP manager, which sends each one to every peer.
//
// Owns the video RTP/RTCP manager (living on the engine thread given at
// construction), the "v.encoder" thread with its generic encoder, the media
// optimisation, the frame decimator and the CPU load monitor. Frames arrive
// on the capture thread, feedback on the RTP/RTCP thread, codec changes from
// the engine: one lock covers the decimator, the drop and size decisions and
// codec changes; the media optimisation has its own.
#ifndef MEDIA_VIDEO_ENCODER_VIE_ENCODER_H_
#define MEDIA_VIDEO_ENCODER_VIE_ENCODER_H_

#include <cstdint>
#include <memory>

#include "base/criticalsection.h"
#include "codec_db/video_codec.h"
#include "encoder/generic_encoder.h"
#include "encoder/video_engine_observer.h"
#include "frame/frame_callback.h"
#include "media_opt/media_optimization.h"
#include "system_wrappers/cpu_wrapper.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"
#include "video_coding/video_decimator.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class ViEEncoder : public ViEFrameCallback, public RtpVideoFeedback, public GenericEncoderObserver {
 public:
  static constexpr uint32_t kInitialMaxKbps = 4000;
  static constexpr uint32_t kMinKbps = 30;
  static constexpr uint32_t kMinFrameRate = 5;
  static constexpr uint32_t kKeyRequestSpacingMs = 300;
  static constexpr uint32_t kDropLimit = 20;
  static constexpr uint32_t kKindTwoDropLimit = 200;
  static constexpr uint32_t kLowBandwidthKbps = 35;
  static constexpr uint32_t kLowBandwidthMs = 10000;
  static constexpr uint32_t kCpuWindowMs = 5000;
  static constexpr int kCpuTargetLoad = 80;
  static constexpr int kFastestComplexity = -16;
  static constexpr int kSlowestComplexity = -3;
  // The RTP/RTCP manager's congestion mode under the UDP congestion control.
  static constexpr int kUdpCongestionMode = 1;

  enum KeyState : int { kKeyInitial = 0, kKeyRequested = 3, kKeyNormal = 4 };

  ViEEncoder(VideoEngineObserver& observer, talk_base::Thread& engineThread);
  ~ViEEncoder() override;
  ViEEncoder(const ViEEncoder&) = delete;
  ViEEncoder& operator=(const ViEEncoder&) = delete;

  // False for payload type 0 or the RED codec type.
  bool SetSendVideoCodec(const VideoCodec& codec, unsigned frameRate);
  // The peer's RTP/RTCP session (id 0..31), or null.
  RtpRtcpImpl* CreateVideoRtpRtcpChannel(int id);
  void DestroyVideoRtpRtcpChannel(int id);
  void StartEncoding();
  void StopEncoding();
  // The next frame is a key frame.
  void SendKeyFrame();
  // As SendKeyFrame, but false (nothing done) within 300 ms of the last one.
  bool intraFrameRequest();
  // The CPU load monitor (tests hand in one over a prepared file).
  void SetCpuWrapper(std::unique_ptr<CpuWrapper> cpu);

  RtpRtcpMgr& RtpRtcp() { return *rtpRtcp_; }
  VCMGenericEncoder& GenericEncoder() { return *encoder_; }
  uint32_t MaxKbps();
  int KeyState();
  void CurrentSize(uint32_t& width, uint32_t& height);

  // Halves w x h until it fits srcW x srcH and maxArea·3/2; then even sizes
  // no larger than the source.
  static void GetBestMatchFramesize(uint32_t& w, uint32_t& h, uint32_t srcW, uint32_t srcH, uint32_t maxArea);

  // ViEFrameCallback: a camera frame (the capture thread). Its contents are
  // taken when it goes to the encoder.
  void DeliverVideoFrameI420(VideoFrame& frame) override;
  // GenericEncoderObserver ("v.encoder").
  void GenericEncoderObserver_FrameReady(const RTPVideoTypeHeader& header, const EncodedFramePrms& prms, void* data,
                                         unsigned length, RTPFragmentationHeader* fragmentation) override;
  // RtpVideoFeedback (the RTP/RTCP thread).
  void OnSLIReceived(uint8_t pictureId) override;
  void OnRPSIReceived(uint64_t pictureId) override;
  void OnReceivedIntraFrameRequest() override;
  // `bytes`: what the transport sent again.
  void OnNackSent(int channel, uint32_t bytes) override;
  void OnNetworkChanged(uint32_t bitrateBps, uint16_t rttMs) override;

 private:
  bool prepareForEncoding(VideoFrame& frame, GenericEncoderParams& params, bool congested, int mode);
  bool checkFrameDrop(bool kindTwo, bool congested, int mode);
  int checkCpuUsage(uint32_t now);
  void ZeroController();

  VideoEngineObserver& observer_;
  std::unique_ptr<RtpRtcpMgr> rtpRtcp_;
  std::unique_ptr<talk_base::Thread> thread_;
  std::unique_ptr<VCMGenericEncoder> encoder_;
  VCMMediaOptimization mediaOpt_;

  talk_base::CriticalSection lock_;
  // Guarded by lock_.
  bool haveKeyRequest_ = false;
  uint32_t lastKeyRequestMs_ = 0;
  VideoCodec codec_;
  uint32_t maxKbps_ = kInitialMaxKbps;
  int keyState_ = kKeyInitial;
  uint32_t currentWidth_ = 0;
  uint32_t currentHeight_ = 0;
  VPMVideoDecimator decimator_;
  std::unique_ptr<CpuWrapper> cpu_;
  bool cpuStarted_ = false;
  uint32_t cpuWindowStartMs_ = 0;
  int cpuLevel_ = 0;
  double cpuError_ = 0, cpuErrorChange_ = 0, cpuErrorAverage_ = 0;
  double rateError_ = 0, rateErrorChange_ = 0, rateErrorAverage_ = 0;
  bool lowBandwidth_ = false;
  uint32_t lowBandwidthStartMs_ = 0;
  uint32_t droppedFrames_ = 0;
  uint32_t consecutiveDrops_ = 0;
  bool encoding_ = false;
  bool forcedKey_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENCODER_VIE_ENCODER_H_
