// The receive side of one peer's video, and the outgoing transport hook of
// that peer's video RTP/RTCP session. Received packets pass the session, the
// stream decoder (jitter buffer, "v.dec") and the incoming stream buffer
// ("render.buf") and reach the frame sink at their render time. The channel
// computes the render offset from the jitter of decoded frames, a
// retransmission allowance and lip sync with the voice channel of the same
// peer, and asks the voice engine for the matching extra audio delay.
//
// Threads: packets arrive on the packet-delivery thread, decoded frames on
// "v.dec", and "render.buf" asks for the render offset and delivers frames.
// The channel lock guards the frame-jitter estimator and the sender timing
// (written by packets, read by the render thread); the sync lock guards the
// voice channel and its sync interface. The retransmission allowance and the
// relative delay belong to the render thread. The RTP/RTCP session is not
// owned and must outlive the channel; destruction joins the render thread,
// then the stream decoder (and "v.dec", which may still hand over a picture)
// goes, then the incoming stream buffer.
#ifndef MEDIA_VIDEO_CHANNEL_VIE_CHANNEL_H_
#define MEDIA_VIDEO_CHANNEL_VIE_CHANNEL_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decoder/stream_decoder.h"
#include "frame/frame_callback.h"
#include "render/incoming_video_stream_buf.h"
#include "transport/rtp_rtcp/picture_stages.h"
#include "transport/rtp_rtcp/rtp_rtcp_session.h"
#include "voe/voice_engine.h"

namespace webrtc {

// Where the channel's outgoing packets go (the peer's media channel).
class VideoChannelObserver {
 public:
  virtual ~VideoChannelObserver() = default;
  virtual int SendVideoPacket(const void* data, int length) = 0;
  virtual int SendVideoRTCPPacket(const void* data, int length) = 0;
};

// The retransmission allowance of the playout delay: 200 ms after every new
// loss (or late gap fill), then 50 ms less for each 5 s without one.
class RetransmissionAllowance {
 public:
  // `losses`: the receive path's count of lost and far-late packets.
  int Update(int losses, uint32_t now_ms);
  int Current() const { return allowance_; }

 private:
  int allowance_ = 0;
  uint32_t changedMs_ = 0;
  int losses_ = 0;
};

// Which late packets were repairs. A packet that fills a gap in the
// sequence counts when the gap stayed open longer than the render delay
// already waits for jitter, and another packet of its own picture had come
// before the gap opened: one packet of a picture went missing and came
// again. A picture that came late as a whole (behind later pictures: a
// sender's stall or reordering) fills its gap with its own first packets:
// that lateness is the jitter's to measure, not a reason to add the
// retransmission allowance. Packet thread only.
class GapWatch {
 public:
  static constexpr int kSlots = 512;
  static constexpr int kPictures = 16;
  // True when `seq` (of the picture `timestamp`) was such a repair.
  bool OnPacket(uint16_t seq, uint32_t timestamp, uint32_t now_ms, int patience_ms);
  void Reset() { *this = GapWatch(); }

 private:
  std::array<uint32_t, kSlots> since_{};
  std::array<bool, kSlots> open_{};
  uint16_t highest_ = 0;
  bool started_ = false;
  // The first arrival of the newest pictures' packets.
  struct Picture {
    uint32_t timestamp = 0;
    uint32_t firstMs = 0;
    bool used = false;
  };
  std::array<Picture, kPictures> pictures_{};
  int nextPicture_ = 0;
};

// Rendered frames go to a ViEFrameCallback (the peer's media channel).
class ViEChannel : public VideoStreamDecoderObserver, public IncomingVideoStreamBufCallback, public Transport {
 public:
  static constexpr int kEstimatorWindow = 64;
  static constexpr int kAllowanceMs = 200;
  static constexpr int kAllowanceStepMs = 50;
  static constexpr uint32_t kAllowanceStepIntervalMs = 5000;
  static constexpr int kJitterMarginMs = 20;
  static constexpr int kHalvedAboveMs = 500;
  static constexpr int kMaxRelativeDelayMs = 1000;
  static constexpr int kMaxDecoderDelayMs = 1000;

  // `clock` gives the time in ms of the allowance and the render decisions
  // (the kit's clock when none is given).
  ViEChannel(int channel_id, ViEFrameCallback& sink, RtpRtcpImpl* rtp, VideoChannelObserver& observer,
             std::function<uint32_t()> clock = nullptr, VideoDecoderFactory factory = nullptr);
  ~ViEChannel() override;
  ViEChannel(const ViEChannel&) = delete;
  ViEChannel& operator=(const ViEChannel&) = delete;

  // 0, or -1 when the render thread cannot start.
  int InitVideoChannel();
  int IncomingPacket(const void* data, uint16_t length, uint32_t arrival_ms);
  int StartSend();
  int StopSend();
  int SetJitterBufferFlags(unsigned flags);
  // What the peer's media path adds to each packet (see RtpRtcpImpl).
  int SetTransportOverhead(unsigned bytes);
  int GetVideoJitterAndLossStat(JitterAndLostStatistics& jitter, VideoDecoderStatistics& decoder);
  int GetVideoBwStatReport(BwEstimatorStatisticReport& report, VideoRetransmitStatistics& retransmit);
  int ConnectVoiceChannel(int voice_channel, VoEVideoSync* sync);
  int DisconnectVoiceChannel();
  int ChannelId() const { return channelId_; }

  // Transport
  int SendRtpPacket(const void* data, int length) override;
  int SendRTCPPacket(const void* data, int length) override;
  // VideoStreamDecoderObserver ("v.dec")
  void RenderDecoderVideoFrame(VideoFrame& frame) override;
  // IncomingVideoStreamBufCallback ("render.buf")
  void onTimeToRenderVideoFrame(VideoFrame& frame) override;
  void GetAudioVideoJitter(int& render_offset) override;
  void SetVideoDecoderDelay(int ms) override { decoderDelay_ = ms; }
  void PictureDue(uint32_t timestamp, uint32_t due_ms, uint32_t now_ms) override;
  // VideoStreamDecoderObserver (packet thread)
  void PictureComplete(uint32_t timestamp, uint32_t first_packet_ms, uint32_t now_ms) override;

  // The receive side of the pictures, stage by stage.
  enum ReceiveStage { kFirstPacket = 0, kComplete, kDecoded, kDue, kToWindow, kReceiveStages };
  PictureStages::Medians ReceiveAccount() const { return stages_.Account(); }

 private:
  const int channelId_;
  std::function<uint32_t()> clock_;
  std::mutex channelLock_;
  JitterEstimator estimator_;  // under channelLock_
  NTPTimers senderTiming_;     // under channelLock_
  RtpRtcpImpl* rtp_;
  std::mutex syncLock_;
  int voiceChannel_ = -1;
  VoEVideoSync* sync_ = nullptr;
  VideoChannelObserver& observer_;
  ViEFrameCallback& sink_;
  // Packet thread: late packets that were repairs, for the allowance.
  GapWatch gaps_;
  std::atomic<int> repairs_{0};
  // How long the render delay waits for jitter (render thread writes).
  std::atomic<int> patienceMs_{kAllowanceMs};
  // Render thread only.
  int relativeDelay_ = 0;
  RetransmissionAllowance allowance_;
  std::atomic<int> decoderDelay_{0};
  // What the render offset was last made of (render thread).
  struct OffsetParts {
    int jitter = 0, allowance = 0, voice = 0, lipSync = 0, offset = 0;
  } parts_;
  void ReportStages(uint32_t now_ms, bool going);
  PictureStages stages_{kReceiveStages};
  // Declared last: destroyed first, in this order, so that "render.buf" is
  // joined before "v.dec" goes and both before the locks.
  std::unique_ptr<VideoStreamDecoder> streamDecoder_;
  std::unique_ptr<IncomingVideoStreamBuf> incoming_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CHANNEL_VIE_CHANNEL_H_
