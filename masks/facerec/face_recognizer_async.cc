/*
 * Runs a FaceRecognizer on its own worker thread, so that callers hand in frames and fetch results
 * without doing the analysis themselves. UpdateFaceRecognizer stores the newest frame under
 * frameLock_ and posts a message; processFrame takes it, analyses it under the render lock and
 * appends the result to results_ under resultLock_. GetFaceDetectResult picks the result nearest
 * to a frame time and can wait for one until a deadline. Loading, settings, invalidation and
 * destruction travel as messages through kHandlers, which keeps them in line with the frames.
 */
#include "facerec/face_recognizer_async.h"

#include <cstdlib>

#include "base/flush.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "facerec/y_plane.h"
#include "frame/mask_frame_account.h"
#include "system_wrappers/critical_section_wrapper.h"
#include "system_wrappers/thread_factory.h"

namespace mask {

namespace {

constexpr char kWorkerRole[] = "m.facerec";
constexpr char kThreadFailed[] = "face recognizer thread not started";

using InitArgs = talk_base::MsgDataWithResult<bool, std::string, webrtc::CriticalSectionWrapper*, std::string*>;
using CountArg = talk_base::MsgData<int32_t>;

// A frame with a platform buffer may have no bytes of its own and still counts as filled. Release
// clears both parts, so a released frame is empty by this test.
bool Empty(const webrtc::VideoFrame& frame) { return frame.Length() == 0 && !frame.PlatformBuffer(); }

void Release(webrtc::VideoFrame& frame) {
  frame.SetLength(0);
  frame.SetPlatformBuffer(nullptr);
}

// Whether a is older than b on the wrapping millisecond clock.
bool Below(uint32_t a, uint32_t b) { return talk_base::TimeDiff(a, b) < 0; }

}  // namespace

int NearestTimestamp(const uint32_t* ts, size_t count, uint32_t requested) {
  // The square of an unsigned 32-bit difference wraps from 65536 ms on, so a
  // result a minute old could look nearest: the signed distance is taken
  // whole, in 64 bits.
  int best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < count; ++i) {
    // The unsigned subtraction makes the clock's wrap harmless: requested 5 against 4294967290 is
    // 11 ms apart. Widening before llabs keeps the most negative 32-bit value representable. On
    // equal distance the lower index stays.
    const int64_t d = std::llabs(static_cast<int64_t>(static_cast<int32_t>(requested - ts[i])));
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

// Replaces only the recognizer entry and passes the other factories through as given.
MaskEngineFactories WithFaceRecognizerAsync(MaskEngineFactories base) {
  base.recognizer = [](const std::string& modelFolder, webrtc::CriticalSectionWrapper* renderLock,
                       std::string* error) -> FaceRecognizerAsync* {
    return FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync(modelFolder, renderLock, error);
  };
  return base;
}

// In message id order: the table is the list of messages.
const FaceRecognizerAsyncImpl::Handler FaceRecognizerAsyncImpl::kHandlers[] = {
    &FaceRecognizerAsyncImpl::onFlush,      &FaceRecognizerAsyncImpl::onInit,
    &FaceRecognizerAsyncImpl::onDestroy,    &FaceRecognizerAsyncImpl::onProcess,
    &FaceRecognizerAsyncImpl::onInvalidate, &FaceRecognizerAsyncImpl::onNumFaces,
    &FaceRecognizerAsyncImpl::onFaceModelVersion,
};

// Returns a worker whose thread runs and whose model is loaded, or null with the reason in error.
// The caller ends it with DestroySelf, which also deletes the thread.
FaceRecognizerAsyncImpl* FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync(const std::string& modelFolder,
                                                                             webrtc::CriticalSectionWrapper* renderLock,
                                                                             std::string* error) {
  talk_base::Thread* thread = webrtc::CreateLibjingleThread(kWorkerRole);
  if (!thread) {
    if (error) *error = kThreadFailed;
    return nullptr;
  }
  if (!thread->Start()) {
    delete thread;
    if (error) *error = kThreadFailed;
    return nullptr;
  }
  auto* worker = new FaceRecognizerAsyncImpl(thread);
  // From here on the worker holds the thread, so a failed load is cleaned up through DestroySelf
  // and not by deleting the thread alone.
  if (!worker->init(modelFolder, renderLock, error)) {
    worker->DestroySelf();
    return nullptr;
  }
  return worker;
}

FaceRecognizerAsyncImpl::FaceRecognizerAsyncImpl(talk_base::Thread* thread)
    : thread_(thread), pendingFrame_(webrtc::kVideoI420), currentFrame_(webrtc::kVideoI420) {}

FaceRecognizerAsyncImpl::~FaceRecognizerAsyncImpl() {
  // Whatever is still queued for the worker would reach a dead handler.
  thread_->Clear(this);
  talk_base::CritScope cs(&resultLock_);
  results_.clear();
}

// On the worker thread the message is handled at once instead of being queued. Either way it ends
// in OnMessage, which releases data, so the caller must not touch data afterwards.
void FaceRecognizerAsyncImpl::Run(uint32_t id, talk_base::MessageData* data) {
  if (thread_->IsCurrent()) {
    talk_base::Message msg(this, id, data);
    OnMessage(&msg);
    return;
  }
  thread_->Post(this, id, data);
}

void FaceRecognizerAsyncImpl::flushMessageQueue() { talk_base::PostAndWait(*thread_, this, kMsgFlush); }

bool FaceRecognizerAsyncImpl::init(const std::string& modelFolder, webrtc::CriticalSectionWrapper* renderLock,
                                   std::string* error) {
  // The arguments live on this stack and carry the result back, so the message has to be handled
  // before init returns; a Post would leave the worker with a dangling pointer.
  InitArgs args(false, modelFolder, renderLock, error);
  if (thread_->IsCurrent()) {
    talk_base::Message msg(this, kMsgInit, &args);
    OnMessage(&msg);
    return args.result;
  }
  // Send can overtake messages that were posted earlier, so the queue is worked off first.
  flushMessageQueue();
  thread_->Send(this, kMsgInit, &args);
  return args.result;
}

// The object is gone when this returns, whichever branch ran. Off the worker thread, the flush
// lets frames already posted finish before the deletion.
void FaceRecognizerAsyncImpl::destroy() {
  if (thread_->IsCurrent()) {
    delete this;
    return;
  }
  flushMessageQueue();
  thread_->Send(this, kMsgDestroy);
}

void FaceRecognizerAsyncImpl::DestroySelf() {
  // Saved first, because destroy deletes this object and the member with it. The thread must
  // outlive the object, whose destructor still clears its queue.
  talk_base::Thread* thread = thread_;
  destroy();
  delete thread;
}

// Returns whether the worker had taken the frame handed in before this one. False means that frame
// was still pending and is now overwritten: only the newest frame waits, so a slow analysis skips
// frames instead of falling behind.
bool FaceRecognizerAsyncImpl::UpdateFaceRecognizer(const webrtc::VideoFrame& frame, uint32_t width,
                                                   uint32_t height) {
  webrtc::FrameStageTimer handIn(webrtc::FrameStage::kFaceHandIn);
  talk_base::CritScope cs(&frameLock_);
  const bool previousTaken = lastTaken_;
  lastTaken_ = false;
  // A platform buffer is passed on unscaled together with the wanted size, leaving the scaling to
  // the recognizer. Other frames are scaled here, so the size to analyse becomes that of the
  // pending frame.
  if (frame.PlatformBuffer()) {
    pendingFrame_.CopyFrame(frame);
    analysisWidth_ = width;
    analysisHeight_ = height;
  } else {
    const webrtc::VideoFrame& prepared = ResizeYPlaneIfRequired(frame, pendingFrame_, width, height);
    // When no scaling was needed the helper returns the input frame itself and pendingFrame_ has
    // not been filled, so the copy is made here.
    if (&prepared == &frame) pendingFrame_.CopyFrame(frame);
    analysisWidth_ = pendingFrame_.Width();
    analysisHeight_ = pendingFrame_.Height();
  }
  submitted_ = true;
  // Posted under the frame lock, so the worker never sees the message
  // before the frame it stands for.
  thread_->Post(this, kMsgProcess);
  return previousTaken;
}

void FaceRecognizerAsyncImpl::SetNumFaces(int32_t faces) { Run(kMsgNumFaces, new CountArg(true, faces)); }

void FaceRecognizerAsyncImpl::SetFaceModelVersion(int32_t version) {
  Run(kMsgFaceModelVersion, new CountArg(true, version));
}

void FaceRecognizerAsyncImpl::InvalidateBuffers() { Run(kMsgInvalidate); }

// Calls the recognizer directly on the caller's thread instead of posting; the hook it calls has
// an empty body.
void FaceRecognizerAsyncImpl::Draw_mark(webrtc::VideoFrame& frame, const FaceDetectResult& result) {
  recognizer_.Draw_mark(frame, result, true);
  recognizer_.Draw_mark(frame, result, false);
}

void FaceRecognizerAsyncImpl::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(thread_);
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kMsgFaceModelVersion + 1, "one handler per message id");
  const uint32_t id = msg->message_id;
  // An unknown id has no handler, but its payload must still be released or it would leak.
  if (id >= sizeof(kHandlers) / sizeof(kHandlers[0])) {
    talk_base::ReleaseMsgData(msg->pdata);
    return;
  }
  // The destroy handler deletes this object, and the flush handler frees its
  // payload itself: only the message is touched after.
  (this->*kHandlers[id])(msg);
  talk_base::ReleaseMsgData(msg->pdata);
}

void FaceRecognizerAsyncImpl::onFlush(talk_base::Message* msg) { talk_base::CompleteFlush(msg); }

// Runs while the caller is blocked in Send, so writing the result and the error text into its
// variables is sound. The render lock may be null; processFrame tests for that.
void FaceRecognizerAsyncImpl::onInit(talk_base::Message* msg) {
  auto* args = static_cast<InitArgs*>(msg->pdata);
  renderLock_ = args->p2;
  args->result = recognizer_.Init(args->p1, args->p3);
}

// Runs on the worker thread, so no other handler can be using the object while it is deleted.
void FaceRecognizerAsyncImpl::onDestroy(talk_base::Message*) { delete this; }

void FaceRecognizerAsyncImpl::onProcess(talk_base::Message*) { processFrame(); }

void FaceRecognizerAsyncImpl::onInvalidate(talk_base::Message*) { doInvalidateBuffers(); }

// A negative count becomes huge and is then cut: -1 turns into 4294967295 and ends as 2. Zero
// leaves no slots, and frames then give valid results without faces.
void FaceRecognizerAsyncImpl::onNumFaces(talk_base::Message* msg) {
  // The recognizer counts unsigned and keeps at most two slots, whatever
  // is asked.
  recognizer_.SetNumFaces(static_cast<unsigned>(static_cast<CountArg*>(msg->pdata)->p1));
}

void FaceRecognizerAsyncImpl::onFaceModelVersion(talk_base::Message* msg) {
  recognizer_.SetFaceModelVersion(static_cast<CountArg*>(msg->pdata)->p1);
}

void FaceRecognizerAsyncImpl::processFrame() {
  uint32_t width = 0, height = 0;
  {
    talk_base::CritScope cs(&frameLock_);
    if (!Empty(pendingFrame_)) {
      // currentFrame_ was released after the previous analysis, so the swap leaves pendingFrame_
      // empty. That is how a second message finds nothing to do, and no pixels are copied under
      // the lock.
      currentFrame_.SwapFrame(pendingFrame_);
      width = analysisWidth_;
      height = analysisHeight_;
      lastTaken_ = true;
    }
  }
  // The frame of a second process message was taken by the first.
  if (Empty(currentFrame_)) return;

  auto result = std::make_unique<FaceDetectResult>();
  result->timestamp = currentFrame_.CaptureTimeMs();
  webrtc::FrameStageTimer lockWait(webrtc::FrameStage::kRenderLockWait);
  // Taken only after frameLock_ was given back, so callers can hand in new frames while the worker
  // waits for the renderer or analyses.
  if (renderLock_) renderLock_->Enter();
  lockWait.Stop();
  webrtc::FrameStageTimer analysis(webrtc::FrameStage::kFaceAnalysis);
  recognizer_.Update(currentFrame_, result.get(), width, height);
  Release(currentFrame_);
  if (renderLock_) renderLock_->Leave();
  analysis.Stop();

  talk_base::CritScope cs(&resultLock_);
  // Read before the move below, which leaves result null.
  const uint32_t ts = result->timestamp;
  results_.push_back(std::move(result));
  while (results_.size() > kKeptResults) results_.pop_front();
  // Only a result the waiting caller can use wakes it.
  if (awaited_ && Below(ts, awaitedTimestamp_)) return;
  // Results older than the awaited time are dropped before the wake-up: with 200 awaited and 160,
  // 180 and 200 kept, only 200 remains. A new result older than that time has already returned
  // above; it stays in the list as a fallback but wakes nobody.
  while (awaited_ && !results_.empty() && Below(results_.front()->timestamp, awaitedTimestamp_)) {
    results_.pop_front();
  }
  resultEvent_.Set();
}

void FaceRecognizerAsyncImpl::doInvalidateBuffers() {
  {
    talk_base::CritScope cs(&frameLock_);
    Release(pendingFrame_);
    lastTaken_ = false;
  }
  // Needs no lock, since only handlers on the worker thread use this frame.
  Release(currentFrame_);
  {
    talk_base::CritScope cs(&resultLock_);
    results_.clear();
  }
  submitted_ = false;
}

// The caller must hold resultLock_, and the index is valid only as long as it does. An empty list
// gives -1.
int FaceRecognizerAsyncImpl::nearestResult(uint32_t ts) const {
  uint32_t kept[kKeptResults];
  const size_t count = results_.size() < kKeptResults ? results_.size() : kKeptResults;
  for (size_t i = 0; i < count; ++i) kept[i] = results_[i]->timestamp;
  return NearestTimestamp(kept, count, ts);
}

bool FaceRecognizerAsyncImpl::GetFaceDetectResult(FaceDetectResult& result, uint32_t frameTimeMs,
                                                  uint32_t deadlineMs) {
  {
    talk_base::CritScope cs(&resultLock_);
    const int nearest = nearestResult(frameTimeMs);
    // A result for the frame's time or later is returned at once. If 960 is the nearest for frame
    // 1000, the call waits for a newer one.
    if (nearest >= 0 && !Below(results_[nearest]->timestamp, frameTimeMs)) {
      result = *results_[nearest];
      return true;
    }
    // With nothing kept and no frame handed in there is nothing to wait for.
    if (nearest < 0 && !submitted_) return false;
    // Reset while the lock is held: processFrame signals under the same lock, so a result arriving
    // between the unlock and the Wait below still ends the wait.
    resultEvent_.Reset();
    awaitedTimestamp_ = frameTimeMs;
    awaited_ = true;
  }
  // The wait happens without the lock, or the worker could not store its result. A deadline that
  // has already passed skips it.
  const int32_t left = talk_base::TimeDiff(deadlineMs, talk_base::Time());
  if (left > 0) resultEvent_.Wait(left);
  talk_base::CritScope cs(&resultLock_);
  // The list may have changed during the wait, so the search is repeated. This time an older
  // result is accepted as well, and the call fails only when nothing is kept.
  const int nearest = nearestResult(frameTimeMs);
  if (nearest < 0) return false;
  result = *results_[nearest];
  return true;
}

}  // namespace mask
