// Reference picture selection for VP8 (and the H.264 wrapper, which maps the
// same flag bits onto its long-term frames): which references each picture
// may use and update, so that a receiver that lost pictures can be repaired
// without a key frame.
//
// The rule:
// - The golden reference always holds the last key or recovery picture:
//   ordinary pictures predict from anything but update only the last frame
//   (never golden or alt-ref).
// - After a slice loss indication (SLI) the next picture is a recovery
//   picture: predicted from golden only, and it becomes the new golden. A
//   receiver that still holds golden decodes it whatever it lost since.
// - An SLI that arrives less than one round trip after the last recovery
//   picture was coded is taken as a report of a loss that recovery repairs
//   already: no new recovery picture.
// - An RPSI (the receivers acknowledging a picture) of the current golden
//   marks it safe. Once a peer acknowledges pictures at all, an SLI that
//   arrives more than one round trip after an unacknowledged golden was coded
//   means golden itself may be lost: a key frame is coded instead. Peers that
//   never acknowledge pictures always get recovery pictures.
//
// Times are 90 kHz RTP timestamps of the pictures. Not thread-safe: the
// generic encoder locks around it.
#ifndef KIT_VIDEO_CODING_REFERENCE_PICTURE_SELECTION_H_
#define KIT_VIDEO_CODING_REFERENCE_PICTURE_SELECTION_H_

#include <cstdint>

namespace webrtc {

class ReferencePictureSelection {
 public:
  // Encode flag bits (those of the video encoder interface).
  static constexpr int kKeyFrame = 1 << 0;
  static constexpr int kForceGolden = 1 << 1;
  static constexpr int kNoRefLast = 1 << 3;
  static constexpr int kNoRefAltRef = 1 << 5;
  static constexpr int kNoUpdateGolden = 1 << 7;
  static constexpr int kNoUpdateAltRef = 1 << 8;
  // Flags of an ordinary picture and of a recovery picture.
  static constexpr int kOrdinaryFlags = kNoUpdateGolden | kNoUpdateAltRef;
  static constexpr int kRecoveryFlags = kForceGolden | kNoRefLast | kNoRefAltRef | kNoUpdateAltRef;

  ReferencePictureSelection() { Init(); }

  // Forgets everything (a new codec, whose first picture is a key frame).
  void Init();
  // An SLI arrived; `now` is the timestamp of the picture about to be coded.
  // True when that picture should repair the loss.
  bool ReceivedSLI(uint32_t now, uint32_t rttMs);
  // The receivers acknowledged the picture coded at `timestamp`.
  void ReceivedRPSI(uint32_t timestamp);
  // Flags for the picture at `timestamp`; `sliResult` is ReceivedSLI's
  // answer for it (false when no SLI arrived).
  int EncodeFlags(bool sliResult, uint32_t timestamp);
  void EncodedKeyFrame(uint32_t timestamp);
  // `golden`: the picture was coded with kForceGolden.
  void EncodedRecoveryFrame(uint32_t timestamp, bool golden);

  bool GoldenSafe() const { return goldenSafe_; }

 private:
  static constexpr uint32_t kTicksPerMs = 90;
  // The first argument is later by more than `ms`.
  static bool LaterBy(uint32_t later, uint32_t earlier, uint32_t ms);

  bool haveGolden_ = false;
  uint32_t goldenTs_ = 0;
  bool goldenSafe_ = false;
  bool acknowledgements_ = false;
  bool haveRecovery_ = false;
  uint32_t recoveryTs_ = 0;
  uint32_t rttMs_ = 0;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_CODING_REFERENCE_PICTURE_SELECTION_H_
