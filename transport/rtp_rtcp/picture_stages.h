// Where a call's video pictures spend their time, stage by stage: each
// picture, keyed by its RTP timestamp, gets the time it reached each stage,
// and the account gives, over the last pictures that reached them all, each
// stage's share of the median picture: the median time from the first stage
// to this one less the median time to the one before. Those shares add up to
// the median whole, where the medians of the stages themselves do not (a
// picture long in the encoder is short from decoded to its due time, which
// is fixed from its capture). The send side (capture, the
// encoder, the pacer, the wire) and the receive side (the jitter buffer, the
// decoder, the render buffer, the window) each keep one; what a peer's send
// side and this receive side print adds up to its camera-to-window delay.
//
// Threads: stages are marked on the threads the pictures pass (capture,
// encoder, network, decoder, render); one lock keeps the table.
#ifndef TELMO_TRANSPORT_RTP_RTCP_PICTURE_STAGES_H_
#define TELMO_TRANSPORT_RTP_RTCP_PICTURE_STAGES_H_

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace webrtc {

class PictureStages {
 public:
  static constexpr int kMaxStages = 6;
  // The pictures the medians are taken over (under three seconds at 24 a
  // second): a picture that once came late leaves the account within that.
  static constexpr int kPictures = 64;

  explicit PictureStages(int stages);

  // The first time the picture reaches `stage` (later marks are ignored).
  void Mark(uint32_t timestamp, int stage, uint32_t ms);
  // The latest time it reached `stage` (its last packet, say).
  void MarkLatest(uint32_t timestamp, int stage, uint32_t ms);
  void Clear();

  struct Medians {
    int pictures = 0;                             // how many reached every stage
    std::array<int, kMaxStages - 1> between{};    // stage i to stage i + 1, ms (the shares above)
    int total = 0;                                // first stage to last, ms
  };
  Medians Account() const;
  // The account when it is worth printing: a stage moved by more than 5 ms
  // since it was last printed (at most once a second), or `going` (the end
  // of the stream). False when nothing is due or no picture reached every
  // stage.
  bool AccountToReport(uint32_t now_ms, bool going, Medians* out);

 private:
  struct Picture {
    uint32_t timestamp = 0;
    uint32_t serial = 0;  // 0: the slot is empty
    std::array<uint32_t, kMaxStages> ms{};
    uint32_t reached = 0;  // a bit per stage
  };
  Picture* Find(uint32_t timestamp);

  const int stages_;
  mutable std::mutex lock_;
  std::vector<Picture> pictures_;
  uint32_t serial_ = 0;
  Medians reported_;  // under lock_
  uint32_t reportedMs_ = 0;
};

// The capture time of a picture whose 90 kHz timestamp is its capture
// millisecond times 90 (the video send path's rule), seen at `now_ms`.
uint32_t CaptureMsOf(uint32_t timestamp, uint32_t now_ms);

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_PICTURE_STAGES_H_
