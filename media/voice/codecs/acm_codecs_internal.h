// Row indexes of the voice codec table and the wrapper makers shared by the
// codec wrappers' source files.
#ifndef MEDIA_VOICE_CODECS_ACM_CODECS_INTERNAL_H_
#define MEDIA_VOICE_CODECS_ACM_CODECS_INTERNAL_H_

#include <memory>

#include "codecs/acm_generic_codec.h"

namespace webrtc {

enum AcmRowIndex {
  kISAC = 0,
  kPCM16B_First = 1,
  kPCM16B_Last = 6,
  kPCMU = 7,
  kPCMA = 8,
  kPCMU_2ch = 9,
  kPCMA_2ch = 10,
  kILBC = 11,
  kG722 = 12,
  kG722_2ch = 13,
  kG729 = 14,
  kOpus = 15,
  kOpusUwb = 16,
  kSpeex8 = 17,
  kSpeex16 = 18,
  kCN8 = 19,
  kCN32 = 21,
  kAVT = 22,
  kRED = 23,
};

std::unique_ptr<ACMGenericCodec> CreateIlbcCodec();
std::unique_ptr<ACMGenericCodec> CreateCngCodec(int index);

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODECS_ACM_CODECS_INTERNAL_H_
