/*
 * Takes camera frames from the pushing thread, keeps at most two waiting, and works through them
 * one at a time on thread_: crop, face analysis with mask drawing, monochrome, then delivery to
 * the sinks. Settings, mask requests and engine reports pass through Run and Handle onto that same
 * thread, while the sink setters act directly under their lock. maskLock_ guards the recognizer
 * and the aspect ratio, frameLock_ the waiting frames and sinksLock_ the sinks. A mask load has
 * effect once the engine is initialised, and DestroySelf ends the object's life.
 */
#include "input/vie_capture_buffer.h"

#include <cmath>
#include <utility>

#include "base/flush.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "frame/frame_conversions.h"
#include "frame/mask_frame_account.h"
#include "render/render_lock.h"

namespace webrtc {

namespace {

using BoolArg = talk_base::MsgData<bool>;
using TextArg = talk_base::MsgData<std::string>;
using SizeArgs = talk_base::MsgData<uint32_t, uint32_t>;
using MouseArgs = talk_base::MsgData<MouseEvent, float, float>;
using LoadStatusArgs = talk_base::MsgData<std::string, int32_t, mask::MaskProp>;
using ActiveMaskArgs = talk_base::MsgData<std::string*, std::string*, std::string*, bool*>;

// Content is either bytes or a platform buffer, so a zero length alone does not make a frame
// empty.
bool Empty(const VideoFrame& frame) { return frame.Length() == 0 && !frame.PlatformBuffer(); }

void Release(VideoFrame& frame) {
  frame.SetLength(0);
  frame.SetPlatformBuffer(nullptr);
}

}  // namespace

// Differs from a fresh MaskProp in flag alone, which is true here; it still means one face, pitch
// 1.0 and no name.
mask::MaskProp ViECaptureBuffer::DefaultMaskProps() {
  mask::MaskProp props;
  props.flag = true;
  return props;
}

ViECaptureBuffer::ViECaptureBuffer(talk_base::Thread& thread, ViEMaskObserver* maskObserver, unsigned faceWaitMs,
                                   mask::MaskEngineFactories factories)
    : thread_(thread), maskObserver_(maskObserver), faceWaitMs_(faceWaitMs), factories_(std::move(factories)) {}

ViECaptureBuffer::~ViECaptureBuffer() {
  // The renderer's thread ends first, so no report is posted after the
  // queue is cleared.
  renderer_.reset();
  // Messages still queued for this object would otherwise be dispatched to it after deletion.
  thread_.Clear(this);
  talk_base::CritScope cs(&maskLock_);
  if (recognizer_) recognizer_->DestroySelf();
  recognizer_ = nullptr;
}

// On thread_ the request is handled at once, ahead of messages already queued; from elsewhere it
// is posted and may take effect after the caller has returned. The data must therefore outlive the
// call when posted, which is why callers pass heap objects; Handle gives them to ReleaseMsgData.
void ViECaptureBuffer::Run(uint32_t id, talk_base::MessageData* data) {
  if (thread_.IsCurrent()) {
    talk_base::Message msg(this, id, data);
    OnMessage(&msg);
    return;
  }
  thread_.Post(this, id, data);
}

// ProcessPendingFrame holds this lock throughout delivery, so once a setter returns to another
// thread, the old sink is in no delivery and gets no further frame. A sink must not wait for a
// thread that is calling a setter, or both would block.
void ViECaptureBuffer::SetEncoderSink(ViEFrameCallback* sink) {
  talk_base::CritScope cs(&sinksLock_);
  encoderSink_ = sink;
}

void ViECaptureBuffer::SetRenderSink(ViEFrameCallback* sink) {
  talk_base::CritScope cs(&sinksLock_);
  renderSink_ = sink;
}

void ViECaptureBuffer::SetRecordingSink(ViERecordingCallback* sink) {
  talk_base::CritScope cs(&sinksLock_);
  recordingSink_ = sink;
}

void ViECaptureBuffer::SetMaxAreas(unsigned encoderArea, unsigned maskArea) {
  Run(kMsgSetMaxAreas, new SizeArgs(true, encoderArea, maskArea));
}

void ViECaptureBuffer::SetAspectRatio(unsigned width, unsigned height) {
  Run(kMsgSetAspectRatio, new SizeArgs(true, width, height));
}

void ViECaptureBuffer::EnableMonochromeMode(bool on) { Run(kMsgEnableMonochromeMode, new BoolArg(true, on)); }

void ViECaptureBuffer::SetAlwaysDetectFacePresence(bool on) {
  Run(kMsgSetAlwaysDetectFacePresence, new BoolArg(true, on));
}

void ViECaptureBuffer::InitializeMaskEngine(const std::string& folder) {
  Run(kMsgInitializeMaskEngine, new TextArg(true, folder));
}

void ViECaptureBuffer::DestroyMaskEngine() { Run(kMsgDestroyMaskEngine); }

void ViECaptureBuffer::LoadMask(const std::string& path) { Run(kMsgLoadMask, new TextArg(true, path)); }

void ViECaptureBuffer::GetActiveMask(std::string* model, std::string* asset, std::string* mask, bool* flag) {
  ActiveMaskArgs args(false, model, asset, mask, flag);
  if (thread_.IsCurrent()) {
    Handle(kMsgGetActiveMask, &args);
    return;
  }
  // Lets requests posted earlier, such as a LoadMask, show in the answer. Send waits for the
  // handler, so the arguments can live on this stack.
  flushMessageQueue();
  thread_.Send(this, kMsgGetActiveMask, &args);
}

void ViECaptureBuffer::NotifyMaskMouseEvent(MouseEvent event, float x, float y) {
  Run(kMsgNotifyMaskMouseEvent, new MouseArgs(true, event, x, y));
}

void ViECaptureBuffer::flushMessageQueue() { talk_base::PostAndWait(thread_, this, kMsgFlush); }

// From another thread, the flush lets earlier requests finish and the Send detaches the sinks
// between frames, not during a delivery. The object is gone on return, so no call, including a
// frame push, may overlap with or follow this one.
void ViECaptureBuffer::DestroySelf() {
  if (!thread_.IsCurrent()) {
    flushMessageQueue();
    thread_.Send(this, kMsgDestroySelf);
  } else {
    Handle(kMsgDestroySelf, nullptr);
  }
  delete this;
}

void ViECaptureBuffer::RudiMaskLoadStatusChanged(const std::string& mask, mask::RudiMaskLoadStatus status,
                                                 const mask::MaskProp* props) {
  // The properties are copied into the message because it may be handled after the renderer's call
  // has returned.
  Run(kMsgMaskLoadStatus, new LoadStatusArgs(true, mask, status, props ? *props : DefaultMaskProps()));
}

void ViECaptureBuffer::RudiMaskCleared() { Run(kMsgMaskCleared); }

void ViECaptureBuffer::PushCameraFrame(VideoFrame& frame, bool firstAfterStart) {
  bool previousTaken = false;
  {
    talk_base::CritScope cs(&maskLock_);
    // The recognizer must copy the frame before QueueFrame swaps it away. Holding the lock keeps
    // thread_ from destroying the recognizer during this call.
    if (recognizer_ && (maskLoaded_ || alwaysDetect_)) {
      uint32_t w = 0, h = 0;
      VideoFrame::GetCropParam(frame.Width(), frame.Height(), aspectWidth_, aspectHeight_, w, h);
      previousTaken = recognizer_->UpdateFaceRecognizer(frame, w, h);
    }
  }
  {
    talk_base::CritScope cs(&frameLock_);
    QueueFrame(frame, previousTaken);
  }
  if (firstAfterStart) countReported_ = false;
  thread_.Post(this, kMsgProcessFrame);
}

// Frames are swapped, so the caller gets back a displaced one or, if a still blocks the queue, its
// own. With A pending, B next and C arriving, previousTaken leaves B then C and returns A;
// otherwise A then C remain and B is returned.
void ViECaptureBuffer::QueueFrame(VideoFrame& frame, bool previousTaken) {
  // A still image waiting for processing is never replaced, and one
  // arriving goes before the ordinary frames waiting, which give way.
  if (pendingFrame_.Still() && !Empty(pendingFrame_)) return;
  if (frame.Still()) {
    pendingFrame_.SwapFrame(frame);
    Release(nextFrame_);
    return;
  }
  // The frame pushed before this one waits as the next frame when one is
  // there, as the pending one otherwise. Once the face worker has taken it, its result comes before the analysis
  // of this newer frame even starts: drawing it keeps every frame with its
  // own face and the wait within one analysis, so it stays and this frame
  // waits behind it (an older frame still pending gives way). A frame the
  // worker left unanalysed gives way to this one, as without analysis.
  VideoFrame& last = Empty(nextFrame_) ? pendingFrame_ : nextFrame_;
  if (previousTaken && !Empty(last)) {
    if (&last == &nextFrame_) pendingFrame_.SwapFrame(nextFrame_);
    nextFrame_.SwapFrame(frame);
  } else {
    last.SwapFrame(frame);
  }
}

void ViECaptureBuffer::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(&thread_);
  Handle(msg->message_id, msg->pdata);
}

void ViECaptureBuffer::Handle(uint32_t id, talk_base::MessageData* data) {
  switch (id) {
    case kMsgFlush: {
      // The flush data is left to CompleteFlush, so this case returns before the ReleaseMsgData
      // below.
      talk_base::Message msg(this, id, data);
      talk_base::CompleteFlush(&msg);
      return;
    }
    case kMsgInitializeMaskEngine:
      DoInitializeMaskEngine(static_cast<TextArg*>(data)->p1);
      break;
    case kMsgDestroyMaskEngine:
      DoDestroyMaskEngine();
      break;
    case kMsgDestroySelf: {
      talk_base::CritScope cs(&sinksLock_);
      encoderSink_ = nullptr;
      renderSink_ = nullptr;
      recordingSink_ = nullptr;
      break;
    }
    case kMsgSetAlwaysDetectFacePresence: {
      talk_base::CritScope cs(&maskLock_);
      // Without a recognizer the request is ignored. Clearing countReported_ makes the next face
      // count go out even if it is unchanged.
      if (recognizer_) {
        alwaysDetect_ = static_cast<BoolArg*>(data)->p1;
        countReported_ = false;
      }
      break;
    }
    case kMsgSetAspectRatio: {
      auto* a = static_cast<SizeArgs*>(data);
      talk_base::CritScope cs(&maskLock_);
      aspectWidth_ = a->p1;
      aspectHeight_ = a->p2;
      break;
    }
    case kMsgSetMaxAreas: {
      auto* a = static_cast<SizeArgs*>(data);
      encoderArea_ = a->p1;
      maskArea_ = a->p2;
      break;
    }
    case kMsgEnableMonochromeMode:
      monochrome_ = static_cast<BoolArg*>(data)->p1;
      break;
    case kMsgLoadMask:
      DoLoadMask(static_cast<TextArg*>(data)->p1);
      break;
    case kMsgGetActiveMask: {
      auto* a = static_cast<ActiveMaskArgs*>(data);
      if (a->p1) *a->p1 = engineFolder_ + "/model";
      if (a->p2) *a->p2 = engineFolder_ + "/asset";
      // This is the path last requested from an existing renderer, whether or not its load
      // succeeded.
      if (a->p3) *a->p3 = activeMask_;
      if (a->p4) *a->p4 = false;
      break;
    }
    case kMsgNotifyMaskMouseEvent: {
      auto* a = static_cast<MouseArgs*>(data);
      if (renderer_) renderer_->NotifyMouseEvent(a->p1, a->p2, a->p3);
      break;
    }
    case kMsgProcessFrame:
      ProcessPendingFrame();
      break;
    case kMsgMaskLoadStatus: {
      auto* a = static_cast<LoadStatusArgs*>(data);
      DoMaskLoadStatus(a->p1, static_cast<mask::RudiMaskLoadStatus>(a->p2), a->p3);
      break;
    }
    case kMsgMaskCleared:
      DoMaskCleared();
      break;
    default:
      break;
  }
  talk_base::ReleaseMsgData(data);
}

void ViECaptureBuffer::DoInitializeMaskEngine(const std::string& folder) {
  if (!maskObserver_) return;
  bool haveRecognizer;
  {
    talk_base::CritScope cs(&maskLock_);
    haveRecognizer = recognizer_ != nullptr;
  }
  // The recognizer is made outside maskLock_, so the camera thread is not held up meanwhile; the
  // earlier check stays valid because recognizer_ is assigned on this thread. If creation fails,
  // the renderer is not attempted and the folder is not recorded.
  if (!haveRecognizer) {
    std::string error;
    mask::FaceRecognizerAsync* created =
        factories_.recognizer ? factories_.recognizer(folder + "/model", GetRenderLock(), &error) : nullptr;
    {
      talk_base::CritScope cs(&maskLock_);
      recognizer_ = created;
    }
    maskObserver_->MaskModelInitStatusChanged(created != nullptr, error);
    if (!created) return;
  }
  // A renderer made by an earlier call stays; only a missing one is made.
  if (!renderer_) {
    renderer_.reset(factories_.renderer ? factories_.renderer(folder + "/asset", true, this) : nullptr);
    maskObserver_->MaskRenderInitStatusChanged(renderer_ != nullptr);
  }
  talk_base::CritScope cs(&maskLock_);
  engineFolder_ = folder;
}

void ViECaptureBuffer::DoDestroyMaskEngine() {
  {
    talk_base::CritScope cs(&maskLock_);
    // The camera thread uses the recognizer under this lock, so it sees either a live object or
    // null. AnalyseFaces uses it unlocked, which works because destruction happens on the same
    // thread.
    if (recognizer_) recognizer_->DestroySelf();
    recognizer_ = nullptr;
    maskLoaded_ = false;
  }
  renderer_.reset();
}

void ViECaptureBuffer::DoLoadMask(const std::string& path) {
  if (!renderer_) return;
  {
    talk_base::CritScope cs(&maskLock_);
    // Frames pass without the mask until the load report arrives. Recording the path below lets
    // DoMaskLoadStatus tell this request's report from that of an earlier one.
    maskLoaded_ = false;
  }
  activeMask_ = path;
  if (path.empty()) {
    renderer_->ClearMaskAsync();
  } else {
    renderer_->LoadMaskAsync(path);
  }
}

void ViECaptureBuffer::DoMaskLoadStatus(const std::string& mask, mask::RudiMaskLoadStatus status,
                                        const mask::MaskProp& props) {
  bool haveRecognizer;
  {
    talk_base::CritScope cs(&maskLock_);
    haveRecognizer = recognizer_ != nullptr;
    // If B is requested while A loads, A's report changes neither maskLoaded_ nor the recognizer,
    // and its properties are not announced. The observer still hears A's load status.
    if (mask == activeMask_) {
      if (status == mask::RudiMaskLoaded && recognizer_) {
        if (!maskLoaded_) recognizer_->InvalidateBuffers();
        recognizer_->SetNumFaces(props.numFaces);
        recognizer_->SetFaceModelVersion(props.faceModelVersion);
      }
      maskLoaded_ = status == mask::RudiMaskLoaded && recognizer_;
    }
  }
  if (!maskObserver_) return;
  if (mask == activeMask_) maskObserver_->MaskPropsChanged(props);
  // A mask cannot be applied without a recognizer, so even a successful load is then reported as
  // cancelled.
  maskObserver_->MaskLoadStatusChanged(mask, haveRecognizer ? status : mask::RudiMaskCancelled, props.name);
}

void ViECaptureBuffer::DoMaskCleared() {
  {
    talk_base::CritScope cs(&maskLock_);
    if (recognizer_) recognizer_->SetNumFaces(1);
  }
  if (!maskObserver_) return;
  // An empty path with the loaded status is how the observer learns that the mask was cleared.
  maskObserver_->MaskLoadStatusChanged("", mask::RudiMaskLoaded, "");
  maskObserver_->MaskPropsChanged(DefaultMaskProps());
}

void ViECaptureBuffer::ProcessPendingFrame() {
  bool held;
  {
    talk_base::CritScope cs(&frameLock_);
    if (Empty(pendingFrame_)) pendingFrame_.SwapFrame(nextFrame_);
    // Several process messages can be queued for one frame; the surplus ones end here.
    if (Empty(pendingFrame_)) return;
    workingFrame_.SwapFrame(pendingFrame_);
    Release(pendingFrame_);
    // A frame held behind this one is processed next.
    pendingFrame_.SwapFrame(nextFrame_);
    held = !Empty(pendingFrame_);
  }
  uint32_t aspectW, aspectH;
  {
    talk_base::CritScope cs(&maskLock_);
    aspectW = aspectWidth_;
    aspectH = aspectHeight_;
  }
  VideoFrame* frame = &workingFrame_;
  bool delivered = false;
  uint32_t w = 0, h = 0;
  VideoFrame::GetCropParam(frame->Width(), frame->Height(), aspectW, aspectH, w, h);
  bool keep = true;
  if (w != frame->Width() || h != frame->Height()) {
    keep = CropI420(*frame, croppedFrame_, w, h);
    frame = &croppedFrame_;
  }
  keep = keep && AnalyseFaces(*frame);
  if (keep) {
    if (monochrome_ && !frame->Still()) ConvertToMonochrome(*frame);
    // The lock order is sinksLock_ then maskLock_, because DeliverStill takes the latter inside;
    // taking them the other way round elsewhere could deadlock.
    talk_base::CritScope cs(&sinksLock_);
    delivered = frame->Still() ? DeliverStill(*frame) : Deliver(*frame);
  }
  // Clearing first merges queued process messages into one. If neither condition holds, a frame
  // pushed meanwhile still has the message posted by its own push.
  if (delivered || held) {
    // A frame that came in while this one was processed, or was held behind
    // it, is handled next, behind what else was posted meanwhile.
    thread_.Clear(this, kMsgProcessFrame);
    thread_.Post(this, kMsgProcessFrame);
  }
  ReleaseFrames();
}

// Returns false when the frame must be dropped. With no recognizer, or neither a mask nor constant
// detection active, the frame passes unchanged and a platform buffer stays unconverted.
bool ViECaptureBuffer::AnalyseFaces(VideoFrame& frame) {
  mask::FaceRecognizerAsync* recognizer;
  bool maskLoaded;
  {
    // Both change only on this thread; the lock is for the camera's. It is
    // not held through the wait, so the camera goes on handing in frames.
    talk_base::CritScope cs(&maskLock_);
    if (!recognizer_ || !(maskLoaded_ || alwaysDetect_)) return true;
    recognizer = recognizer_;
    maskLoaded = maskLoaded_;
  }
  const uint32_t wait = !maskLoaded ? kNoMaskFaceWaitMs : (frame.Still() ? kStillFaceWaitMs : faceWaitMs_);
  mask::FaceDetectResult* result = frame.MutableFaceResult();
  if (!result) return false;
  FrameStageTimer faceWait(FrameStage::kFaceWait);
  // A missed deadline does not drop the frame: it goes on with an invalidated result.
  if (!recognizer->GetFaceDetectResult(*result, frame.CaptureTimeMs(), talk_base::Time() + wait)) {
    result->Invalidate();
  }
  faceWait.Stop();
  // Marks and mask are drawn into I420 pixels, so conversion has to come first.
  if (!ConvertPlatformBufferToI420(frame)) return false;
  recognizer->Draw_mark(frame, *result);
  ReportFaceCount(result->num_faces_detected());
  if (maskLoaded && renderer_) renderer_->ProcessFrame(&frame, result, maskArea_);
  return true;
}

void ViECaptureBuffer::ReportFaceCount(unsigned faces) {
  if (!maskObserver_) return;
  // The observer hears a count when it changes, or once after countReported_ is reset.
  if (countReported_ && faces == reportedCount_) return;
  maskObserver_->FaceDetectorResultChanged(faces);
  countReported_ = true;
  reportedCount_ = faces;
}

// Stills go to the renderer alone, not to the recorder or encoder. Having no renderer counts as
// delivered.
bool ViECaptureBuffer::DeliverStill(VideoFrame& frame) {
  if (!renderSink_) return true;
  uint32_t aspectW, aspectH;
  {
    talk_base::CritScope cs(&maskLock_);
    aspectW = aspectWidth_;
    aspectH = aspectHeight_;
  }
  uint32_t w = 0, h = 0;
  VideoFrame::GetCropParam(frame.Width(), frame.Height(), aspectW, aspectH, w, h);
  if (w == frame.Width() && h == frame.Height()) {
    renderSink_->DeliverVideoFrameI420(frame);
    return true;
  }
  if (!CropI420(frame, stillCropFrame_, w, h)) return false;
  renderSink_->DeliverVideoFrameI420(stillCropFrame_);
  return true;
}

bool ViECaptureBuffer::Deliver(VideoFrame& frame) {
  // The recorder gets the frame before encoder scaling, and has it even if a later scaling or copy
  // failure keeps it from the other sinks.
  if (recordingSink_) recordingSink_->RecordVideoFrameI420(frame);
  VideoFrame* encoderCopy = &frame;
  if (encoderSink_) {
    uint32_t w = frame.Width(), h = frame.Height();
    // An area of 0 means no limit, and platform buffers are passed on unscaled.
    if (!frame.PlatformBuffer() && encoderArea_ != 0) {
      VideoFrame::GetResizedParam(frame.Width(), frame.Height(), encoderArea_, w, h);
      // A suggested size above 90% of the limit is replaced by one computed from the area. For
      // 1280x720 and a limit of 230400, s is sqrt(230400 / 921600) = 0.5, giving 640x360 before
      // rounding.
      if (uint64_t{w} * h > 0.9 * encoderArea_) {
        const double s = std::sqrt(static_cast<double>(encoderArea_) /
                                   (static_cast<double>(frame.Width()) * frame.Height()));
        w = static_cast<uint32_t>(frame.Width() * s);
        h = static_cast<uint32_t>(frame.Height() * s);
        VideoFrame::RoundNotAbove(w, frame.Width());
        VideoFrame::RoundNotAbove(h, frame.Height());
      }
    }
    if (w != frame.Width() || h != frame.Height()) {
      encoderFrame_.CopyFramePrms(frame, false);
      encoderFrame_.SetType(kVideoI420);
      encoderFrame_.SetWidth(w);
      encoderFrame_.SetHeight(h);
      const uint32_t size = CalcBufferSize(kVideoI420, w, h);
      if (w == 0 || h == 0 || encoderFrame_.VerifyAndAllocate(size) != 0 ||
          ScaleI420(frame, encoderFrame_, kScaleBilinear, kScaleCropCenter) != 0) {
        return false;
      }
      encoderCopy = &encoderFrame_;
    } else if (renderSink_) {
      // The renderer receives the frame by mutable reference before the encoder does, so the
      // encoder needs its own copy; without a renderer the copy is saved.
      if (encoderFrame_.CopyFrame(frame) != 0) return false;
      encoderCopy = &encoderFrame_;
    }
  }
  if (renderSink_) renderSink_->DeliverVideoFrameI420(frame);
  if (encoderSink_) {
    encoderSink_->DeliverVideoFrameI420(*encoderCopy);
    Release(*encoderCopy);
  }
  return true;
}

void ViECaptureBuffer::ReleaseFrames() {
  // Platform buffers are let go as soon as the frame is finished, not held until the next one
  // arrives.
  Release(workingFrame_);
  Release(croppedFrame_);
  Release(stillCropFrame_);
}

}  // namespace webrtc
