// The codec interfaces of the voice and video engines as the call engine's
// codec manager uses them: list the engine's codecs, set the one codec each
// engine sends with. The voice and video subsystems implement them.
#ifndef TRANSPORT_CODEC_DB_ENGINE_CODECS_H_
#define TRANSPORT_CODEC_DB_ENGINE_CODECS_H_

#include <cstdint>

#include "codec_db/video_codec.h"

namespace webrtc {

struct VoiceCodec {
  int pltype = 0;
  char plname[32] = {};
  int plfreq = 0;   // Hz
  int pacsize = 0;  // samples per packet
  int channels = 0;
  int rate = 0;  // bit/s
};

class VoECodec {
 public:
  virtual int NumOfCodecs() = 0;
  // 0, or -1 for an invalid index.
  virtual int GetCodecByIndex(int index, VoiceCodec& codec) = 0;
  // 0 on success, -1 when the codec is refused.
  virtual int SetSendCodec(const VoiceCodec& codec, bool minimalBandwidth) = 0;
  // Gives back the reference the interface was taken with.
  virtual int Release() = 0;

 protected:
  virtual ~VoECodec() = default;
};

class ViECodec {
 public:
  virtual int NumberOfCodecs() = 0;
  virtual int GetVideoCodecDesc(int index, VideoCodecDesc& codec) = 0;
  // 0 on success, negative when refused.
  virtual int SetSendVideoCodec(const VideoCodec& codec, unsigned frameRate) = 0;
  virtual int Release() = 0;

 protected:
  virtual ~ViECodec() = default;
};

}  // namespace webrtc

#endif  // TRANSPORT_CODEC_DB_ENGINE_CODECS_H_
