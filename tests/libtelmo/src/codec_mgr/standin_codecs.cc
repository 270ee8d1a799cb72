/*
 * Copies the engine's codec database once at construction and answers the voice queries from that
 * copy, while the video descriptions are built anew for each query. The setters check a codec
 * first and store it only when it passes, so a refusal leaves the earlier send codec and the set
 * count as they were.
 */
#include "standin_codecs.h"

#include <cstring>

#include "codec_db/acm_codec_database.h"

namespace voip2 {

StandInVoECodec::StandInVoECodec() {
  for (int i = 0; i < webrtc::ACMCodecDB::GetNumVoiceCodecs(); ++i) {
    table_.push_back(*webrtc::ACMCodecDB::GetCodecById(i));
  }
}

int StandInVoECodec::NumOfCodecs() { return static_cast<int>(table_.size()); }

int StandInVoECodec::GetCodecByIndex(int index, webrtc::VoiceCodec& codec) {
  if (index < 0 || index >= NumOfCodecs())
    return -1;
  codec = table_[index];
  return 0;
}

int StandInVoECodec::SetSendCodec(const webrtc::VoiceCodec& codec, bool) {
  for (const webrtc::VoiceCodec& row : table_) {
    // Payload type, packet size and bit rate are not compared, so a caller may choose its own;
    // what is stored is the caller's record.
    if (std::strncmp(row.plname, codec.plname, sizeof(row.plname)) == 0 && row.plfreq == codec.plfreq &&
        row.channels == codec.channels) {
      send_ = codec;
      ++sets_;
      return 0;
    }
  }
  return -1;
}

int StandInViECodec::GetVideoCodecDesc(int index, webrtc::VideoCodecDesc& codec) {
  if (index < 0 || index > 1)
    return -1;
  codec = webrtc::VideoCodecDesc();
  codec.codecType = index == 0 ? webrtc::kVideoCodecVP8 : webrtc::kVideoCodecH264;
  std::strcpy(codec.plName, index == 0 ? "VP8" : "H264");
  codec.plType = index == 0 ? 120 : 122;
  return 0;
}

int StandInViECodec::SetSendVideoCodec(const webrtc::VideoCodec& codec, unsigned frameRate) {
  if (codec.codecType != webrtc::kVideoCodecVP8 && codec.codecType != webrtc::kVideoCodecH264)
    return -1;
  // The limits are inclusive.
  if (codec.width > 1920 || codec.height > 1200)
    return -1;
  send_ = codec;
  fps_ = frameRate;
  ++sets_;
  return 0;
}

}  // namespace voip2
