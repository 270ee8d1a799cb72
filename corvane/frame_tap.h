// The delivery tap: with the process setting CORVANE_FRAME_TAP naming a
// folder, every frame handed to the call windows ("@preview", the local
// camera, and each peer's decoded video) is also written there, one YUV4MPEG2
// file per stream and picture size ("<stream>_<W>x<H>.y4m", owner-only) with
// a text file beside it ("<stream>_<W>x<H>.txt") giving, per picture, the
// monotonic clock's milliseconds at delivery, the frame's 90 kHz timestamp
// and its render time. Stream names are the peer ids with every character
// outside A-Z, a-z, 0-9, '@', '.', '_', '-' made '_', a leading '.' too (and
// a hash of the id added when one was changed), so an id cannot name a path.
//
// Every 64 pictures and when the tap ends it also writes (again)
// "mask_frame_stages.txt": for each stage of the process's masked frames so
// far (webrtc::FrameStage), its name, the number of frames timed, their
// milliseconds in all and the timing threads' CPU milliseconds in all,
// tab-separated, one line each.
//
// Threads: frames arrive on the capturing and decoding threads; one lock
// keeps the files. Lifetime: the plug-in's engine parts', which outlive the
// engine. Errors: a file that cannot be made or written is given up with one
// log line; the call goes on.
#ifndef CORVANE_FRAME_TAP_H_
#define CORVANE_FRAME_TAP_H_

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "window/render/render_mgr.h"

namespace corvane {

class FrameTap : public layout::VideoFrameCallback {
 public:
  // The tap the process setting asks for, or null when it names none.
  static std::unique_ptr<FrameTap> FromEnvironment();
  explicit FrameTap(const std::string& folder);
  ~FrameTap() override;
  FrameTap(const FrameTap&) = delete;
  FrameTap& operator=(const FrameTap&) = delete;

  void RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) override;

  static constexpr char kMaskStagesFile[] = "mask_frame_stages.txt";

  // The file-name part for a stream id.
  static std::string StreamName(const std::string& peer);

 private:
  // The masked frames' stages since the last take (see above).
  void WriteMaskStages();
  struct Stream {
    FILE* pictures = nullptr;
    FILE* times = nullptr;
    bool failed = false;
  };
  Stream* open(const std::string& peer, uint32_t width, uint32_t height);

  const std::string folder_;
  std::mutex lock_;
  unsigned pictures_ = 0;
  std::map<std::string, Stream> streams_;
};

}  // namespace corvane

#endif  // CORVANE_FRAME_TAP_H_
