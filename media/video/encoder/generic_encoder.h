// Runs one video codec on a message-queue thread: takes the newest frame
// with its parameters, (re)creates the codec when the parameters change,
// scales the frame to the requested size, chooses key-frame and reference
// flags with the reference picture selection, encodes, numbers the encoded
// pictures and reports each one with its RTP video header.
//
// Lives on the thread given at construction ("v.encoder" for calls): the
// codec is touched only there. Producers (the video encoder on the capture
// thread, network feedback) touch only the lock-guarded pending state. Start,
// stop and destruction are sent to the thread and waited for. Owns the codec
// and the frame slots; the observer and the thread are not owned and must
// outlive it. The observer is called on the encoder's thread.
#ifndef MEDIA_VIDEO_ENCODER_GENERIC_ENCODER_H_
#define MEDIA_VIDEO_ENCODER_GENERIC_ENCODER_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "base/criticalsection.h"
#include "base/messagehandler.h"
#include "codec_db/video_codec.h"
#include "codec/video_encoder.h"
#include "encoded/rtp_video_type_header.h"
#include "frame/video_frame.h"
#include "rtp_rtcp/fragmentation_header.h"
#include "video_coding/reference_picture_selection.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

// Filled per frame by the video encoder.
struct GenericEncoderParams {
  VideoCodecType codecType = kVideoCodecVP8;
  // The size the codec is made for.
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t frameRate = 0;
  uint32_t maxKbps = 0;
  VideoCodecComplexity complexityBase = 0;
  uint8_t denoise = 0;
  uint32_t targetKbps = 0;
  uint32_t inputFrameRate = 0;
  VideoCodecComplexity cpuComplexity = 0;
  // 0: the codec's own quantiser range.
  uint32_t fixedQp = 0;
  bool keyFrame = false;
  // The size the frame is scaled to (both 0: the frame's own).
  uint16_t frameWidth = 0;
  uint16_t frameHeight = 0;
  bool valid = true;
};

class GenericEncoderObserver {
 public:
  // data and fragmentation are valid only during the call.
  virtual void GenericEncoderObserver_FrameReady(const RTPVideoTypeHeader& header, const EncodedFramePrms& prms,
                                                 void* data, unsigned length,
                                                 RTPFragmentationHeader* fragmentation) = 0;

 protected:
  virtual ~GenericEncoderObserver() = default;
};

struct GenericEncoderStatistics {
  uint32_t frames = 0;
  uint32_t sumMs = 0;
  uint32_t maxMs = 0;
};

class VCMGenericEncoder : public talk_base::MessageHandler, public VideoEncoderObserver {
 public:
  enum MessageId : uint32_t {
    kMsgFlush = 0,
    kMsgDestroy = 1,
    kMsgEncode = 2,
    kMsgDeliver = 3,
    kMsgStart = 4,
    kMsgStop = 5,
  };
  static constexpr uint32_t kInitialRttMs = 30;

  // A codec for a codec type, or null for a type without one. Tests replace
  // the factory; the default makes VP8Encoder and H264Encoder.
  using CodecFactory = std::function<std::unique_ptr<VideoEncoder>(int codecType, VideoEncoderObserver&)>;

  // recordingMode goes to the codec; countResets makes every codec
  // re-creation count (the count is handed to the codec); keyInterval forces
  // a key frame after that many delivered frames (0: never).
  VCMGenericEncoder(GenericEncoderObserver& observer, talk_base::Thread& thread, bool recordingMode,
                    bool countResets, unsigned keyInterval);
  ~VCMGenericEncoder() override;

  void SetCodecFactory(CodecFactory factory);

  void EncUpdate_StartEncoding();
  // The codec is deleted, so the next start makes a new one (and a key frame).
  void EncUpdate_StopEncoding();
  void EncUpdate_RttMs(uint32_t ms);
  void EncUpdate_SLI(int16_t pictureId);
  // The receivers acknowledged the picture; only the last key or recovery
  // picture counts.
  void EncUpdate_RPSI(uint64_t pictureId);
  // Stores the parameters and takes the frame's contents into the pending
  // slot, replacing a frame not yet encoded; `frame` gets the old slot's
  // buffer back. Encodes at once on the encoder's thread, else posts.
  void EncodeFrame(const GenericEncoderParams& params, VideoFrame& frame);
  // Returns when everything posted to the encoder before it has run.
  void Flush();

  GenericEncoderStatistics Statistics() const;
  uint32_t ResetCount() const;

  // VideoEncoderObserver: called by the codec.
  void VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                               RTPFragmentationHeader* fragmentation) override;
  void OnMessage(talk_base::Message* msg) override;

 private:
  struct Delivery;
  void Encode();
  bool CheckCodec(const GenericEncoderParams& params);
  void DeleteCodec();
  void Deliver(const EncodedFramePrms& prms, void* data, unsigned length, RTPFragmentationHeader* fragmentation);
  void SendToThread(uint32_t id);

  GenericEncoderObserver& observer_;
  talk_base::Thread& thread_;
  const bool recordingMode_;
  const bool countResets_;
  const unsigned keyInterval_;
  CodecFactory factory_;

  mutable talk_base::CriticalSection lock_;
  // Guarded by lock_.
  GenericEncoderParams pending_;
  VideoFrame pendingFrame_;
  bool forceKey_ = false;
  ReferencePictureSelection selection_;
  bool sliReceived_ = false;
  uint32_t rttMs_ = kInitialRttMs;
  int16_t lastKeyPictureId_ = -1;
  uint32_t lastKeyTimestamp_ = 0;
  uint16_t pictureId_ = 0;
  uint16_t keyIdx_ = 0xFFFF;
  uint8_t lastTemporalFlag_ = 1;
  int keyCountDown_ = 0;
  uint32_t resetCount_ = 0;
  GenericEncoderStatistics stats_;

  // The encoder's thread only.
  std::unique_ptr<VideoEncoder> codec_;
  bool initialised_ = false;
  GenericEncoderParams codecParams_;
  VideoFrame frame_;
  VideoFrame resized_;
  bool encoding_ = false;
  uint32_t encodeStartMs_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENCODER_GENERIC_ENCODER_H_
