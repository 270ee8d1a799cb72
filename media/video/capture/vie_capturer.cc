/*
 * Drives one camera by turning calls and module callbacks into messages for a single thread, on
 * which the capture module is created, started, stopped and released. Run handles a message
 * directly when already on that thread and posts it otherwise. Frames do not take this path: they
 * go from the calling thread straight to the frame callback under lock_. The flag delivering_,
 * guarded by the same lock, decides whether frames and forwarded module events still go out, so a
 * stop silences them at once even though the module itself may stop later.
 */
#include "capture/vie_capturer.h"

#include <memory>

#include "base/flush.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"

namespace webrtc {

namespace {


using StartArgs = talk_base::MsgData<unsigned, unsigned, unsigned>;
using FloatArgs = talk_base::MsgData<float, float>;
using StateArgs = talk_base::MsgData<int32_t>;
using TextArgs = talk_base::MsgData<std::string>;
using PoiArgs = talk_base::MsgData<bool, float, float>;
using ModeArgs = talk_base::MsgData<int32_t, int32_t, bool>;
using InitArgs = talk_base::MsgData<std::string, int32_t>;

}  // namespace

ViECapturer* ViECapturer::CreateViECapture(ViECapturerObserver& observer, const char* id, talk_base::Thread& thread,
                                           ViECapturerFrameCallback* callback, VideoCaptureDeviceType type,
                                           ModuleFactory factory) {
  auto* capturer = new ViECapturer(observer, thread, callback, std::move(factory));
  // Off the thread this only queues the work, so a camera that cannot be opened shows up as
  // kVideoCaptureFailed at the observer, not as a null result.
  capturer->Run(kMsgInit, new InitArgs(true, id ? id : "", type));
  return capturer;
}

void ViECapturer::DestroyViECapture(ViECapturer* capturer) {
  if (!capturer) return;
  {
    talk_base::CritScope cs(&capturer->lock_);
    capturer->delivering_ = false;
  }
  if (capturer->thread_.IsCurrent()) {
    talk_base::Message msg(capturer, kMsgDestroy, nullptr);
    capturer->OnMessage(&msg);
  } else {
    // Sent, not posted: the object is deleted next, so the message has to be handled by then.
    capturer->thread_.Send(capturer, kMsgDestroy);
  }
  delete capturer;
}

ViECapturer::ViECapturer(ViECapturerObserver& observer, talk_base::Thread& thread, ViECapturerFrameCallback* callback,
                         ModuleFactory factory)
    : observer_(observer), thread_(thread), callback_(callback), factory_(std::move(factory)) {
  if (!factory_) {
    factory_ = [](VideoCaptureModuleObserver& o, const char* id, VideoCaptureDeviceType type) {
      return VideoCaptureModule::CreateVideoCaptureModule(o, id, type, false);
    };
  }
}

ViECapturer::~ViECapturer() { module_.reset(); }

// On the thread the work is finished on return and can overtake messages still queued. Either way
// data passes to OnMessage, which releases it.
void ViECapturer::Run(uint32_t id, talk_base::MessageData* data) {
  if (thread_.IsCurrent()) {
    talk_base::Message msg(this, id, data);
    OnMessage(&msg);
    return;
  }
  thread_.Post(this, id, data);
}

void ViECapturer::Flush() { talk_base::PostAndWait(thread_, this, kMsgFlush); }

// Unsigned subtraction stays right when the millisecond clock wraps: a start at 4294967290 and a
// time of 10 give 16.
unsigned ViECapturer::SinceStart() const { return talk_base::Time() - startTimeMs_.load(); }

void ViECapturer::init(const std::string& id, VideoCaptureDeviceType type) {
  id_ = id;
  type_ = type;
  module_.reset(factory_(*this, id.c_str(), type));
  if (!module_) observer_.ViECapturerStateChanged(id_, kVideoCaptureFailed, 0);
}

void ViECapturer::StartCapture(unsigned width, unsigned height, unsigned frameRate) {
  Run(kMsgStartCapture, new StartArgs(true, width, height, frameRate));
}

void ViECapturer::DoStart(unsigned width, unsigned height, unsigned frameRate) {
  if (!module_) {
    observer_.ViECapturerStateChanged(id_, kVideoCaptureFailed, 0);
    return;
  }
  if (capturing_) {
    startTimeMs_ = talk_base::Time();
    return;
  }
  capability_.width = static_cast<int32_t>(width);
  capability_.height = static_cast<int32_t>(height);
  capability_.maxFPS = static_cast<int32_t>(frameRate);
  backCamera_ = module_->GetDevicePlacementBack();
  // Reset before the module starts, as its first frame may arrive on another thread before
  // StartCapture returns.
  firstFrameSeen_ = false;
  {
    talk_base::CritScope cs(&lock_);
    firstFrameDelivered_ = false;
  }
  startTimeMs_ = talk_base::Time();
  if (module_->StartCapture(capability_) != 0) {
    observer_.ViECapturerStateChanged(id_, kVideoCaptureFailed, 0);
    return;
  }
  capturing_ = true;
  talk_base::CritScope cs(&lock_);
  // Set last: frames that came earlier were dropped without marking firstFrameDelivered_, so the
  // first one to reach the callback is still announced as first.
  delivering_ = true;
}

void ViECapturer::StopCapture() {
  {
    talk_base::CritScope cs(&lock_);
    if (delivering_) {
      if (moduleRunning_) observer_.ViECapturerStateChanged(id_, kVideoCaptureStopped, 0);
      observer_.ViECapturerPOIStateChanged(id_, false, 0, 0);
      delivering_ = false;
    }
  }
  Run(kMsgStopCapture, nullptr);
}

// Runs without lock_: the module's stop may wait for its capture thread, which takes lock_ to
// deliver a frame, and holding it here could block both.
void ViECapturer::DoStop() {
  if (!capturing_) return;
  module_->StopCapture();
  capturing_ = false;
  moduleRunning_ = false;
}

void ViECapturer::StillImageCapture(bool on) { Run(kMsgStillImageCapture, new talk_base::MsgData<bool>(true, on)); }

void ViECapturer::SetPointOfInterest(float x, float y) { Run(kMsgSetPointOfInterest, new FloatArgs(true, x, y)); }

void ViECapturer::SetZoom(float zoom) { Run(kMsgSetZoom, new FloatArgs(true, zoom, 0)); }

void ViECapturer::SetFaceAngle(unsigned degrees) { Run(kMsgSetFaceAngle, new StateArgs(true, static_cast<int32_t>(degrees))); }

void ViECapturer::SetCaptureDeviceMode(VideoCaptureFlashFlag flash, VideoCaptureTorchFlag torch, bool manualExposure) {
  Run(kMsgSetCaptureDeviceMode, new ModeArgs(true, flash, torch, manualExposure));
}

void ViECapturer::SetFocusAndExposureMode(VideoCaptureFocusAndExposureMode mode) {
  Run(kMsgSetFocusAndExposureMode, new StateArgs(true, mode));
}

void ViECapturer::OnVideoCaptureModuleStateChanged(VideoCaptureState state) {
  Run(kMsgModuleState, new StateArgs(true, state));
}

void ViECapturer::OnVideoCaptureModuleError(const std::string& text) { Run(kMsgModuleError, new TextArgs(true, text)); }

void ViECapturer::OnVideoCapturePOIStateChanged(bool on, float x, float y) {
  Run(kMsgPOIState, new PoiArgs(true, on, x, y));
}

void ViECapturer::OnVideoCaptureModuleFrame(VideoFrame& frame) {
  // Posted, so during a start it waits until DoStart has returned, by which time a successful
  // start has set delivering_ and the observer can be told.
  if (!firstFrameSeen_.exchange(true)) thread_.Post(this, kMsgCaptureStarted);
  frame.SetFaceAngle(static_cast<uint16_t>(faceAngle_.load()));
  // Held through the callback, so once StopCapture or DestroyViECapture has cleared delivering_,
  // no frame is still being handed over. A slow callback delays them in turn.
  talk_base::CritScope cs(&lock_);
  if (!delivering_ || !callback_) return;
  const bool first = !firstFrameDelivered_;
  firstFrameDelivered_ = true;
  callback_->OnCameraFrame(frame, first);
}

void ViECapturer::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(&thread_);
  talk_base::MessageData* data = msg->pdata;
  switch (msg->message_id) {
    case kMsgFlush:
      talk_base::CompleteFlush(msg);
      return;
    case kMsgInit: {
      auto* a = static_cast<InitArgs*>(data);
      init(a->p1, static_cast<VideoCaptureDeviceType>(a->p2));
      break;
    }
    case kMsgDestroy:
      // The order matters: the module is stopped and released first, and only then can Clear
      // remove the last messages it posted, which would otherwise reach a deleted object.
      DoStop();
      module_.reset();
      thread_.Clear(this);
      break;
    case kMsgStartCapture: {
      auto* a = static_cast<StartArgs*>(data);
      DoStart(a->p1, a->p2, a->p3);
      break;
    }
    case kMsgStopCapture:
      DoStop();
      break;
    case kMsgStillImageCapture:
      // capturing_ implies a module, since it is set only after a successful start and cleared by
      // DoStop before the module goes. The device modes below can be set without a capture and so
      // test module_ itself.
      if (capturing_) module_->StillImageCapture(static_cast<talk_base::MsgData<bool>*>(data)->p1);
      break;
    case kMsgSetPointOfInterest: {
      auto* a = static_cast<FloatArgs*>(data);
      if (capturing_) module_->SetPointOfInterest(MirrorX(a->p1), a->p2, false);
      break;
    }
    case kMsgSetZoom:
      if (capturing_) module_->SetZoom(static_cast<FloatArgs*>(data)->p1);
      break;
    case kMsgSetFaceAngle:
      faceAngle_ = static_cast<unsigned>(static_cast<StateArgs*>(data)->p1);
      break;
    case kMsgSetCaptureDeviceMode: {
      auto* a = static_cast<ModeArgs*>(data);
      if (module_) {
        module_->SetFlashMode(static_cast<VideoCaptureFlashFlag>(a->p1));
        module_->SetTorchMode(static_cast<VideoCaptureTorchFlag>(a->p2));
        module_->SetManualExposureMode(a->p3);
      }
      break;
    }
    case kMsgSetFocusAndExposureMode:
      focusMode_ = static_cast<VideoCaptureFocusAndExposureMode>(static_cast<StateArgs*>(data)->p1);
      if (module_) module_->SetFocusAndExposureMode(focusMode_);
      break;
    case kMsgModuleState: {
      const auto state = static_cast<VideoCaptureState>(static_cast<StateArgs*>(data)->p1);
      // Tracked even when the observer is not told, because StopCapture uses it to decide whether
      // to report a stop.
      if (state == kVideoCaptureRunning) moduleRunning_ = true;
      if (state == kVideoCaptureStopped) moduleRunning_ = false;
      talk_base::CritScope cs(&lock_);
      if (delivering_) observer_.ViECapturerStateChanged(id_, state, SinceStart());
      break;
    }
    case kMsgModuleError: {
      talk_base::CritScope cs(&lock_);
      if (delivering_) observer_.ViECapturerError(id_, static_cast<TextArgs*>(data)->p1);
      break;
    }
    case kMsgPOIState: {
      auto* a = static_cast<PoiArgs*>(data);
      talk_base::CritScope cs(&lock_);
      if (delivering_) observer_.ViECapturerPOIStateChanged(id_, a->p1, MirrorX(a->p2), a->p3);
      break;
    }
    case kMsgCaptureStarted: {
      talk_base::CritScope cs(&lock_);
      if (delivering_) observer_.ViECapturerStateChanged(id_, kVideoCaptureStarted, SinceStart());
      break;
    }
    default:
      break;
  }
  // Reached by the cases that break, with null for messages without arguments; the flush returns
  // earlier and leaves its data to CompleteFlush.
  talk_base::ReleaseMsgData(data);
}

}  // namespace webrtc
