// Where a masked camera frame's time goes. On the capture thread's side: the
// wait for the frame's face result, and on "m.rudi" (while the capture
// thread waits for it) the planes' upload, the drawing, the read-back and
// the conversion back into the frame, and a colour filter applied to the
// frame read back. Beside it, the face work: the
// camera thread's hand-in of the frame to the face worker (its copy or
// reduction) and, on "m.facerec", the wait for the render lock and the
// analysis under it. Summed process-wide from any thread until taken, so
// that a benchmark can print each stage's share.
#ifndef MEDIA_VIDEO_FRAME_MASK_FRAME_ACCOUNT_H_
#define MEDIA_VIDEO_FRAME_MASK_FRAME_ACCOUNT_H_

#include <chrono>

namespace webrtc {

enum class FrameStage {
  kFaceWait,
  kUpload,
  kDraw,
  kReadBack,
  kConvert,
  kColourFilter,
  kFaceHandIn,
  kRenderLockWait,
  kFaceAnalysis,
  kCount
};

struct FrameStageTotals {
  static const char* Name(FrameStage stage);
  // Milliseconds by the clock, and of the timing thread's own CPU time: on
  // a busy core the difference is the time other threads took it.
  double ms[(int)FrameStage::kCount] = {};
  double cpuMs[(int)FrameStage::kCount] = {};
  unsigned frames[(int)FrameStage::kCount] = {};
};

void AddFrameStage(FrameStage stage, double ms, double cpuMs);
// The totals since the last take; the account starts again from zero.
FrameStageTotals TakeFrameStages();
// The totals since the last take, left as they are.
FrameStageTotals PeekFrameStages();

// The calling thread's CPU time, in milliseconds.
double ThreadCpuMs();

// Adds the time from its making to its end (or to Stop) to a stage.
class FrameStageTimer {
 public:
  explicit FrameStageTimer(FrameStage stage)
      : stage_(stage), start_(std::chrono::steady_clock::now()), startCpu_(ThreadCpuMs()) {}
  ~FrameStageTimer() { Stop(); }
  void Stop() {
    if (stopped_)
      return;
    stopped_ = true;
    AddFrameStage(stage_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count(),
                  ThreadCpuMs() - startCpu_);
  }

 private:
  FrameStage stage_;
  std::chrono::steady_clock::time_point start_;
  double startCpu_;
  bool stopped_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_FRAME_MASK_FRAME_ACCOUNT_H_
