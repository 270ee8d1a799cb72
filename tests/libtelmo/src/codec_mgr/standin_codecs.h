// Codec interfaces that list the engines' codec tables and remember the send
// codec they were given, for engines built before the real voice and video
// engines are plugged in, and for tests: the voice table is the voice
// engine's 24-row table, the video table its two codecs. Release() leaves the
// object alone: whoever made it owns it.
#ifndef LIBTELMO_CODEC_MGR_STANDIN_CODECS_H_
#define LIBTELMO_CODEC_MGR_STANDIN_CODECS_H_

#include <vector>

#include "codec_db/engine_codecs.h"

namespace voip2 {

class StandInVoECodec : public webrtc::VoECodec {
 public:
  StandInVoECodec();
  int NumOfCodecs() override;
  int GetCodecByIndex(int index, webrtc::VoiceCodec& codec) override;
  // Takes any codec of the table (same name, rate and channels); -1 otherwise.
  int SetSendCodec(const webrtc::VoiceCodec& codec, bool minimalBandwidth) override;
  int Release() override { return 0; }

  bool hasSendCodec() const { return sets_ > 0; }
  const webrtc::VoiceCodec& sendCodec() const { return send_; }
  int sets() const { return sets_; }

 private:
  std::vector<webrtc::VoiceCodec> table_;
  webrtc::VoiceCodec send_;
  int sets_ = 0;
};

class StandInViECodec : public webrtc::ViECodec {
 public:
  int NumberOfCodecs() override { return 2; }
  int GetVideoCodecDesc(int index, webrtc::VideoCodecDesc& codec) override;
  // Refuses anything but VP8 and H264, and sizes above 1920 x 1200.
  int SetSendVideoCodec(const webrtc::VideoCodec& codec, unsigned frameRate) override;
  int Release() override { return 0; }

  const webrtc::VideoCodec& sendCodec() const { return send_; }
  unsigned sendFrameRate() const { return fps_; }
  int sets() const { return sets_; }

 private:
  webrtc::VideoCodec send_;
  unsigned fps_ = 0;
  int sets_ = 0;
};

}  // namespace voip2

#endif  // LIBTELMO_CODEC_MGR_STANDIN_CODECS_H_
