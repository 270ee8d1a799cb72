/*
 * Picks the encode flags of the next picture from loss reports, acknowledgements and the golden
 * picture's timestamp. An SLI goes through ReceivedSLI first, which stores the round-trip time
 * EncodeFlags uses. After coding, EncodedKeyFrame or EncodedRecoveryFrame records the new golden,
 * which starts out unacknowledged.
 */
#include "video_coding/reference_picture_selection.h"

#include <cstdint>

namespace webrtc {

void ReferencePictureSelection::Init() {
  haveGolden_ = false;
  goldenTs_ = 0;
  goldenSafe_ = false;
  acknowledgements_ = false;
  haveRecovery_ = false;
  recoveryTs_ = 0;
}

bool ReferencePictureSelection::LaterBy(uint32_t later, uint32_t earlier, uint32_t ms) {
  // Unsigned subtraction survives timestamp wraparound: 0x10 minus 0xFFFFFFF0 is 32 ticks.
  const int32_t d = static_cast<int32_t>(later - earlier);
  return d > static_cast<int64_t>(ms) * kTicksPerMs;
}

bool ReferencePictureSelection::ReceivedSLI(uint32_t now, uint32_t rttMs) {
  rttMs_ = rttMs;
  if (haveRecovery_ && !LaterBy(now, recoveryTs_, rttMs)) return false;
  return true;
}

void ReferencePictureSelection::ReceivedRPSI(uint32_t timestamp) {
  acknowledgements_ = true;
  if (haveGolden_ && timestamp == goldenTs_) goldenSafe_ = true;
}

int ReferencePictureSelection::EncodeFlags(bool sliResult, uint32_t timestamp) {
  if (!sliResult) return kOrdinaryFlags;
  if (!haveGolden_) return kKeyFrame;
  if (acknowledgements_ && !goldenSafe_ && LaterBy(timestamp, goldenTs_, rttMs_)) return kKeyFrame;
  // Noted before the picture is coded, so a further SLI within one round trip is already refused.
  haveRecovery_ = true;
  recoveryTs_ = timestamp;
  return kRecoveryFlags;
}

void ReferencePictureSelection::EncodedKeyFrame(uint32_t timestamp) {
  haveGolden_ = true;
  goldenTs_ = timestamp;
  goldenSafe_ = false;
  haveRecovery_ = false;
}

void ReferencePictureSelection::EncodedRecoveryFrame(uint32_t timestamp, bool golden) {
  if (!golden) return;
  haveGolden_ = true;
  goldenTs_ = timestamp;
  goldenSafe_ = false;
}

}  // namespace webrtc
