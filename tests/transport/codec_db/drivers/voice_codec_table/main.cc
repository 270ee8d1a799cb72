// voice_codec_table: prints the voice codec table, one row a line:
// "<index> <payload type> <name> <Hz> <packet samples> <channels> <rate>".
#include <cstdio>

#include "codec_db/acm_codec_database.h"

int main() {
  for (int i = 0; i < webrtc::ACMCodecDB::GetNumVoiceCodecs(); ++i) {
    const webrtc::VoiceCodec* c = webrtc::ACMCodecDB::GetCodecById(i);
    std::printf("%d %d %s %d %d %d %d\n", i, c->pltype, c->plname, c->plfreq, c->pacsize, c->channels, c->rate);
  }
  return 0;
}
