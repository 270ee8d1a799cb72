// The stream decoder of one video channel: every received payload goes into
// the channel's jitter buffer, the frames that became decodable go to the
// decoder host, and what the buffer and the decoder found becomes the
// receive state the RTP session turns into RTCP feedback: NACKs, key-frame
// or recovery-frame requests (at least 400 ms apart) and the acknowledgement
// of the last key or recovery picture (in three consecutive states).
//
// OnReceivedRtpPayloadData runs on the packet thread; VideoFrameDecoded and
// RecoveryFrameSupported on the host's "v.dec"; the statistics may be read
// on any thread. The lock guards the waiting flag, the request time, the
// picture acknowledgement and the copy of the jitter statistics. Owns the jitter
// buffer and the host; on destruction the frames still queued for decoding
// go back to the buffer before the host is torn down.
#ifndef MEDIA_VIDEO_DECODER_STREAM_DECODER_H_
#define MEDIA_VIDEO_DECODER_STREAM_DECODER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decoder/generic_decoder.h"
#include "encoded/video_stream_state.h"
#include "jitter_buffer/jitter_buffer.h"

namespace webrtc {

class VideoStreamDecoderObserver {
 public:
  virtual ~VideoStreamDecoderObserver() = default;
  // On "v.dec": a decoded picture, valid during the call.
  virtual void RenderDecoderVideoFrame(VideoFrame& frame) = 0;
  // On the packet thread: a picture is complete and goes to the decoder
  // (its RTP timestamp, when its first packet arrived, now).
  virtual void PictureComplete(uint32_t /*timestamp*/, uint32_t /*first_packet_ms*/, uint32_t /*now_ms*/) {}
};

class VideoStreamDecoder : public VCMGenericDecoderObserver {
 public:
  static constexpr uint32_t kRequestIntervalMs = 400;
  static constexpr int kAcknowledgements = 3;
  // Jitter-buffer flag bit that switches NACK reporting off.
  static constexpr unsigned kFlagNoNack = 1u << 0;

  VideoStreamDecoder(int channel_id, VideoStreamDecoderObserver& observer, talk_base::Thread* decoder_thread = nullptr,
                     VideoDecoderFactory factory = nullptr);
  ~VideoStreamDecoder() override;
  VideoStreamDecoder(const VideoStreamDecoder&) = delete;
  VideoStreamDecoder& operator=(const VideoStreamDecoder&) = delete;

  void OnReceivedRtpPayloadData(const uint8_t* payload, uint16_t length, const WebRtcRTPHeader& header,
                                uint32_t now_ms, VideoStreamState& state);
  void SetJitterBufferFlags(unsigned flags);
  void GetVideoJitterAndLossStat(JitterAndLostStatistics& jitter, VideoDecoderStatistics& decoder) const;

  void VideoFrameDecoded(VCMEncodedFrame* frame, VideoFrame* decoded, bool key_frame_request) override;
  void RecoveryFrameSupported(bool supported) override { recoverySupported_ = supported; }

 private:
  const int channelId_;
  VideoStreamDecoderObserver& observer_;
  VCMJitterBuffer jitterBuffer_;
  std::atomic<bool> recoverySupported_{false};
  mutable std::mutex lock_;
  bool waitingForKey_ = false;
  uint64_t lastRequestMs_ = 0;
  int ackPictureId_ = -1;
  int ackReported_ = 0;
  int nackDisabled_ = -1;  // 1 once flag bit 0 was seen
  // The jitter buffer's statistics as of the last payload, for readers on
  // other threads (the buffer itself is the packet thread's).
  JitterAndLostStatistics jitterStats_{};
  // Destroyed first: the host's thread stops before the buffer goes.
  std::unique_ptr<VCMGenericDecoder> decoder_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_STREAM_DECODER_H_
