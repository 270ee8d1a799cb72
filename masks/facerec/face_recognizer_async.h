// mask::FaceRecognizerAsyncImpl runs the face recognizer on a thread of its
// own, "m.facerec", so the camera path waits for face analysis only as long
// as it chooses to. The capture buffer hands in every frame it wants
// analysed (the newest one wins; frames are never queued), learns from
// each whether the worker took the one before it (so it can keep drawing
// the frames that get analysed), asks later for the result belonging to a
// frame's capture time with a deadline, and says
// how many faces and which face-model generation the loaded mask needs.
//
// Owns the worker thread, the mask::FaceRecognizer, the pending and current
// frames and the last kKeptResults results (oldest first). The render lock
// given at creation is not owned; it is held around every tracker update so
// analysis never overlaps the call windows' drawing.
//
// Threads: UpdateFaceRecognizer runs on the caller's thread (the camera's),
// GetFaceDetectResult and Draw_mark on theirs (the capture buffer's); every
// message runs on "m.facerec", and the operations said to run on the worker
// are posted there (init and destroy are sent, after a flush of the queue).
// Locks: the frame lock guards the pending frame and the analysis size, the
// result lock the results and the awaited timestamp; the two are never held
// together, and the result lock never while waiting.
//
// Lifetime: made only by CreateFaceRecognizerAsync, ended only by
// DestroySelf (never called on "m.facerec" itself), which deletes the worker
// on its thread and then the thread. Never throws.
//
// Timestamps are the kit's wrapping milliseconds (the frame's capture time):
// "older" and "below" follow the kit's wrap-aware comparison, and the result
// nearest a requested time is the one with the smallest
// |(int32)(requested - result)|, taken in 64 bits; the older one on a tie.
#ifndef MASKS_FACEREC_FACE_RECOGNIZER_ASYNC_H_
#define MASKS_FACEREC_FACE_RECOGNIZER_ASYNC_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/criticalsection.h"
#include "base/event.h"
#include "base/messagehandler.h"
#include "base/messagequeue.h"
#include "facerec/face_recognizer.h"
#include "frame/face_detect_result.h"
#include "frame/video_frame.h"
#include "input/mask_services.h"

namespace talk_base {
class Thread;
}
namespace webrtc {
class CriticalSectionWrapper;
}

namespace mask {

class FaceRecognizerAsyncImpl : public FaceRecognizerAsync, public talk_base::MessageHandler {
 public:
  // Ids of the worker's messages; others are ignored.
  enum MessageId : uint32_t {
    kMsgFlush = 0,             // posted: sets the flushing caller's event
    kMsgInit = 1,              // sent: loads the model folder
    kMsgDestroy = 2,           // sent: deletes the worker
    kMsgProcess = 3,           // posted: analyses the pending frame
    kMsgInvalidate = 4,        // posted: drops frames and results
    kMsgNumFaces = 5,          // posted: signed 32-bit face count
    kMsgFaceModelVersion = 6,  // posted: signed 32-bit generation
  };
  static constexpr size_t kKeptResults = 5;

  // Starts "m.facerec" (role of the thread factory), makes the worker on it
  // and loads modelFolder there. Null when the thread cannot be made or
  // started, or when the folder fails to load; *error (when given) then
  // holds the recognizer's reason.
  static FaceRecognizerAsyncImpl* CreateFaceRecognizerAsync(const std::string& modelFolder,
                                                            webrtc::CriticalSectionWrapper* renderLock,
                                                            std::string* error);

  // The newest frame for analysis of its centred width x height region:
  // only its Y plane, reduced to about 320 x 240, is kept. True when the
  // worker had taken the frame handed in before this one (so its result is
  // kept or coming), which lets the caller keep that frame rather than
  // process a newer one whose analysis starts only after it.
  bool UpdateFaceRecognizer(const webrtc::VideoFrame& frame, uint32_t width, uint32_t height) override;
  // The kept result nearest frameTimeMs. One not older than it is returned
  // at once; otherwise waits until a result at least that new arrives or
  // the kit's Time() reaches deadlineMs, then returns the nearest. False
  // when nothing is kept (at once when no frame came since the last
  // invalidation).
  bool GetFaceDetectResult(FaceDetectResult& result, uint32_t frameTimeMs, uint32_t deadlineMs) override;
  // Applied by the recognizer at the start of its next analysis.
  void SetNumFaces(int32_t faces) override;
  void SetFaceModelVersion(int32_t version) override;
  // Drops the pending and current frames and every kept result.
  void InvalidateBuffers() override;
  // A debugging hook; leaves the frame unchanged.
  void Draw_mark(webrtc::VideoFrame& frame, const FaceDetectResult& result) override;
  void DestroySelf() override;

  void OnMessage(talk_base::Message* msg) override;

  // "m.facerec", for diagnostics and tests.
  talk_base::Thread* thread() const { return thread_; }

 private:
  using Handler = void (FaceRecognizerAsyncImpl::*)(talk_base::Message* msg);
  static const Handler kHandlers[];

  explicit FaceRecognizerAsyncImpl(talk_base::Thread* thread);
  ~FaceRecognizerAsyncImpl() override;

  // Runs the operation at once on "m.facerec", posts it otherwise.
  void Run(uint32_t id, talk_base::MessageData* data = nullptr);
  bool init(const std::string& modelFolder, webrtc::CriticalSectionWrapper* renderLock, std::string* error);
  void destroy();
  void flushMessageQueue();

  void onFlush(talk_base::Message* msg);
  void onInit(talk_base::Message* msg);
  void onDestroy(talk_base::Message* msg);
  void onProcess(talk_base::Message* msg);
  void onInvalidate(talk_base::Message* msg);
  void onNumFaces(talk_base::Message* msg);
  void onFaceModelVersion(talk_base::Message* msg);
  void processFrame();
  void doInvalidateBuffers();
  // Under the result lock: the index of the kept result nearest ts, or -1.
  int nearestResult(uint32_t ts) const;

  talk_base::Thread* const thread_;
  FaceRecognizer recognizer_;

  talk_base::CriticalSection frameLock_;
  webrtc::VideoFrame pendingFrame_;
  uint32_t analysisWidth_ = 0;
  uint32_t analysisHeight_ = 0;
  // "m.facerec" only.
  webrtc::VideoFrame currentFrame_;
  // Under the frame lock: whether the frame handed in last was taken for
  // analysis; cleared by every frame handed in and by an invalidation.
  bool lastTaken_ = false;
  // Set by every frame handed in, cleared only by an invalidation.
  std::atomic<bool> submitted_{false};

  talk_base::CriticalSection resultLock_;
  std::deque<std::unique_ptr<FaceDetectResult>> results_;
  talk_base::Event resultEvent_{false, false};
  // The frame time a caller last waited for; never reset. Until a caller
  // first waits, no result is below it.
  uint32_t awaitedTimestamp_ = 0;
  bool awaited_ = false;

  webrtc::CriticalSectionWrapper* renderLock_ = nullptr;
};

// The index of the timestamp in ts[0..count) (oldest first) nearest to
// requested: the smallest |(int32)(requested - ts[i])| in 64 bits, the older
// (lower index) on a tie; -1 when count is 0.
int NearestTimestamp(const uint32_t* ts, size_t count, uint32_t requested);

// The capture buffer's factories with this worker as the face recognizer;
// the renderer's factory is base's.
MaskEngineFactories WithFaceRecognizerAsync(MaskEngineFactories base);

}  // namespace mask

#endif  // MASKS_FACEREC_FACE_RECOGNIZER_ASYNC_H_
