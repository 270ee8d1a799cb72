// The decoder host of one video channel: a queue of encoded frames decoded
// one at a time on its own thread "v.dec" by the codec decoder of the frame's
// payload type (VP8 120, H.264 122; other types are not decoded). After a new
// decoder or a failed decode only a key frame is decoded. A queue that keeps
// growing is trimmed to a seekable frame, and given up after 30 overloaded
// pushes (the caller then resets the jitter buffer and asks for a key frame).
//
// PushEncodedFrame and GetVideoLossStat are called on the packet thread; the
// queue and the statistics are under the host's lock. Decoding, the
// observer's calls, teardown and the return of queued frames run on "v.dec"
// (the last two as sent messages: the caller waits). The thread is made by
// the thread factory and owned here unless one is given; it is stopped and
// joined on destruction.
#ifndef MEDIA_VIDEO_DECODER_GENERIC_DECODER_H_
#define MEDIA_VIDEO_DECODER_GENERIC_DECODER_H_

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/messagehandler.h"
#include "base/thread.h"
#include "decoder/decoder_statistics.h"
#include "decoder/video_decoder.h"

namespace webrtc {

constexpr uint8_t kDecoderPayloadVp8 = 120;
constexpr uint8_t kDecoderPayloadH264 = 122;

class VCMGenericDecoderObserver {
 public:
  virtual ~VCMGenericDecoderObserver() = default;
  // On "v.dec": the host is done with `frame`; `decoded` is its picture or
  // null.
  virtual void VideoFrameDecoded(VCMEncodedFrame* frame, VideoFrame* decoded, bool key_frame_request) = 0;
  virtual void RecoveryFrameSupported(bool supported) = 0;
};

// Makes the codec decoder for a payload type; null when there is none.
using VideoDecoderFactory = std::function<std::unique_ptr<VideoDecoder>(uint8_t payload_type)>;

class VCMGenericDecoder : public talk_base::MessageHandler {
 public:
  enum Message : uint32_t { kMsgSignal = 0, kMsgTeardown = 1, kMsgReturnUnused = 2, kMsgDecode = 3 };
  static constexpr size_t kQueueWithoutOverload = 3;
  static constexpr int kOverloadedPushesKept = 3;
  static constexpr int kOverloadedPushesGiveUp = 30;
  static constexpr size_t kQueueAskingRecovery = 6;

  // Without `thread` the host makes and starts "v.dec" itself.
  VCMGenericDecoder(VCMGenericDecoderObserver& observer, talk_base::Thread* thread = nullptr,
                    VideoDecoderFactory factory = nullptr);
  ~VCMGenericDecoder() override;
  VCMGenericDecoder(const VCMGenericDecoder&) = delete;
  VCMGenericDecoder& operator=(const VCMGenericDecoder&) = delete;

  // Queues `frames` (true for none). False when the queue was given up:
  // every queued frame is then in `unused`. Frames dropped to reach a
  // seekable frame go to `unused` as well; `*recovery_request` is set when
  // too many stay queued.
  bool PushEncodedFrame(const std::list<VCMEncodedFrame*>& frames, std::list<VCMEncodedFrame*>& unused,
                        bool* recovery_request);
  // Moves every queued frame into `out`.
  void ReturnUnusedFrame(std::list<VCMEncodedFrame*>* out);
  void GetVideoLossStat(VideoDecoderStatistics& out) const;

  void OnMessage(talk_base::Message* msg) override;

  // The codec decoder a payload type gets in the plug-ins.
  static std::unique_ptr<VideoDecoder> MakeDecoder(uint8_t payload_type);

 private:
  void ScheduleDecode();
  void DecodeNext();
  // Decodes one frame with the decoder of its payload type; `*out` is the
  // picture or null.
  void DecodeOne(VCMEncodedFrame& frame, VideoFrame** out, DecodedFrameInfo* info);
  void Teardown();
  bool IsSeekable(const VCMEncodedFrame& frame) const;

  VCMGenericDecoderObserver& observer_;
  VideoDecoderFactory factory_;
  std::unique_ptr<talk_base::Thread> ownThread_;
  talk_base::Thread* thread_;
  // Decoding state, on "v.dec" only.
  std::unique_ptr<VideoDecoder> decoder_;
  uint8_t decoderPayloadType_ = 0;

  mutable std::mutex lock_;
  bool needKey_ = false;
  VideoDecoderStatistics stats_;
  std::list<VCMEncodedFrame*> queue_;
  int overloadedPushes_ = 0;
  int lastTakenKeyIdx_ = -1;
  bool tornDown_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_GENERIC_DECODER_H_
