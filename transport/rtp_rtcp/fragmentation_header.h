// The kit's fragmentation vector: where each fragment of an encoded frame
// starts, how long it is and, for audio, its payload type (the redundant and
// primary blocks of a RED frame; the partitions of a VP8 frame).
#ifndef TRANSPORT_RTP_RTCP_FRAGMENTATION_HEADER_H_
#define TRANSPORT_RTP_RTCP_FRAGMENTATION_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

struct RTPFragmentationHeader {
  uint16_t fragmentationVectorSize = 0;
  std::vector<uint32_t> fragmentationOffset;
  std::vector<uint32_t> fragmentationLength;
  std::vector<uint16_t> fragmentationTimeDiff;
  std::vector<uint8_t> fragmentationPlType;

  void VerifyAndAllocateFragmentationHeader(uint16_t size) {
    fragmentationVectorSize = size;
    fragmentationOffset.assign(size, 0);
    fragmentationLength.assign(size, 0);
    fragmentationTimeDiff.assign(size, 0);
    fragmentationPlType.assign(size, 0);
  }
  // True when every fragment lies inside a payload of `length` bytes.
  bool FitsIn(size_t length) const {
    if (fragmentationOffset.size() < fragmentationVectorSize || fragmentationLength.size() < fragmentationVectorSize ||
        fragmentationPlType.size() < fragmentationVectorSize) {
      return false;
    }
    for (uint16_t i = 0; i < fragmentationVectorSize; ++i) {
      if (fragmentationOffset[i] > length || fragmentationLength[i] > length - fragmentationOffset[i]) return false;
    }
    return true;
  }
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_FRAGMENTATION_HEADER_H_
