/*
 * Answers the voice and video codec calls from fixed data, with no encoding behind them. Codecs
 * are listed by index, and a send codec is checked against simple rules, then stored and counted.
 * A refused one returns -1 and leaves the stored codec and the count as they were.
 */
#include "codec_mgr/standin_codecs.h"

#include <cstring>

namespace voip2 {
namespace {

struct Row {
  int pltype;
  const char* name;
  int freq;
  int pacsize;
  int channels;
  int rate;
};

// Row order is the index order callers see. CodecMgr takes the first match, so mono PCMU must stay
// ahead of its stereo row.
const Row kVoiceTable[] = {
    {103, "ISAC", 16000, 480, 1, 32000},   {105, "L16", 8000, 80, 1, 128000},
    {107, "L16", 16000, 160, 1, 256000},   {108, "L16", 32000, 320, 1, 512000},
    {109, "L16", 8000, 80, 2, 128000},     {111, "L16", 16000, 160, 2, 256000},
    {112, "L16", 32000, 320, 2, 512000},   {0, "PCMU", 8000, 160, 1, 64000},
    {8, "PCMA", 8000, 160, 1, 64000},      {110, "PCMU", 8000, 160, 2, 64000},
    {118, "PCMA", 8000, 160, 2, 64000},    {102, "ILBC", 8000, 240, 1, 13300},
    {9, "G722", 16000, 320, 1, 64000},     {119, "G722", 16000, 320, 2, 64000},
    {18, "G729", 8000, 240, 1, 8000},      {121, "opus", 16000, 320, 1, 32000},
    {69, "opus-uwb", 32000, 640, 1, 32000}, {113, "speex", 8000, 160, 1, 11000},
    {114, "speex", 16000, 320, 1, 22000},  {13, "CN", 8000, 240, 1, 0},
    {98, "CN", 16000, 480, 1, 0},          {99, "CN", 32000, 960, 1, 0},
    {97, "telephone-event", 8000, 240, 1, 0}, {127, "red", 8000, 0, 1, 0},
};

}  // namespace

StandInVoECodec::StandInVoECodec() {
  for (const Row& row : kVoiceTable) {
    webrtc::VoiceCodec c;
    c.pltype = row.pltype;
    std::strncpy(c.plname, row.name, sizeof(c.plname) - 1);
    c.plfreq = row.freq;
    c.pacsize = row.pacsize;
    c.channels = row.channels;
    c.rate = row.rate;
    table_.push_back(c);
  }
}

int StandInVoECodec::NumOfCodecs() { return static_cast<int>(table_.size()); }

int StandInVoECodec::GetCodecByIndex(int index, webrtc::VoiceCodec& codec) {
  if (index < 0 || index >= NumOfCodecs())
    return -1;
  codec = table_[index];
  return 0;
}

// Only name, frequency and channel count have to match a row. G729 with a pacsize of 160 is
// therefore accepted although its row says 240, and the caller's values are what is stored.
int StandInVoECodec::SetSendCodec(const webrtc::VoiceCodec& codec, bool) {
  for (const webrtc::VoiceCodec& row : table_) {
    if (std::strncmp(row.plname, codec.plname, sizeof(row.plname)) == 0 && row.plfreq == codec.plfreq &&
        row.channels == codec.channels) {
      send_ = codec;
      ++sets_;
      return 0;
    }
  }
  return -1;
}

// Index 0 is VP8 and 1 is H264; for any other index `codec` is left untouched.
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
  // Each side has its own limit, so 1920x1200 passes while 1200x1920 is refused for its height.
  if (codec.width > 1920 || codec.height > 1200)
    return -1;
  send_ = codec;
  fps_ = frameRate;
  ++sets_;
  return 0;
}

}  // namespace voip2
