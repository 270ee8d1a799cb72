// Turns the video encoder's H.264 Annex B output into MP4 video samples.
//
// Every distinct SPS and PPS gets an id of its own (the encoder restarts its
// ids at 0 whenever it is re-created, and one "avcC" box holds all of a
// file's parameter sets), and the slices are renumbered to match. The video
// track is created by the first SPS; units before the first PPS and the
// first IDR slice are dropped, so a file starts with a decodable picture.
// A frame's slices of one type form one sample; units ahead of its first
// slice (SEI, delimiters) go at the front of that sample and units after a
// slice join it, so every sample holds a picture.
//
// Lives on the recording writer's thread ("m.mp4async"); no locks. Owns its
// parameter-set caches and work buffers; the muxer it writes to is the
// caller's. One per recording; reset() prepares it for the next file.
//
// WriteCompressedFrame answers false, leaving the rest of the frame
// unwritten, for: a unit before the first SPS; a parameter-set id outside
// H.264's range (SPS 0..31, PPS 0..255); a 33rd distinct SPS or a 257th
// distinct PPS; a unit whose escapes are invalid or whose header cannot be
// read; a sample the muxer refuses.
#ifndef LIBTELMO_SRC_MP4_MP4MUX_ADAPTER_H_
#define LIBTELMO_SRC_MP4_MP4MUX_ADAPTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mp4/mp4mux.h"

namespace webrtc {

struct h264_sps_id_patcher_t {
  static constexpr int kSpsSlots = 32;
  static constexpr int kPpsSlots = 256;
  // Keys: the rewritten set with id 0 (PPS: with the mapped SPS id), without
  // its NAL header byte. Length 0 marks a free slot.
  std::vector<uint8_t> sps[kSpsSlots];
  std::vector<uint8_t> pps[kPpsSlots];
  uint8_t spsMap[kSpsSlots];
  // H.264 allows PPS ids up to 255, so the map covers all of them.
  uint8_t ppsMap[kPpsSlots];
};

class MP4MuxAdapter {
 public:
  MP4MuxAdapter();
  virtual ~MP4MuxAdapter();
  MP4MuxAdapter(const MP4MuxAdapter&) = delete;
  MP4MuxAdapter& operator=(const MP4MuxAdapter&) = delete;

  bool WriteCompressedFrame(MP4E_mux_t* mux, const uint8_t* data, size_t length, unsigned width, unsigned height,
                            unsigned durationMs);
  void reset();
  static bool SpsTranscodeEnabled() { return true; }
  bool HaveFramesWritten() const { return framesWritten_; }

 private:
  // rbsp_ -> rewritten_ with the ids renumbered.
  bool Rewrite(int type);
  bool KeepsItsBytes(int type, const uint8_t* nal, size_t size, size_t firstEscape) const;
  bool WriteUnits(MP4E_mux_t* mux, const uint8_t* data, size_t length, unsigned width, unsigned height,
                  unsigned durationMs);
  bool Put(MP4E_mux_t* mux, const std::vector<uint8_t>& sample, unsigned durationMs, int kind);

  std::unique_ptr<h264_sps_id_patcher_t> patcher_;
  int track_ = -1;
  bool waitingPps_ = true;
  bool waitingIdr_ = true;
  bool framesWritten_ = false;
  // Work buffers, reused: the unescaped payload, the rewritten one, and the
  // escaped unit behind its 4-byte length.
  std::vector<uint8_t> rbsp_;
  std::vector<uint8_t> rewritten_;
  std::vector<uint8_t> sample_;
  // Length-prefixed units of this frame waiting for its first slice.
  std::vector<uint8_t> carried_;
};

}  // namespace webrtc

#endif  // LIBTELMO_SRC_MP4_MP4MUX_ADAPTER_H_
