#include "render/rudi3r_mask_render_proxy.h"

#include "Rudi3R/Core/Context.h"
#include "base/event.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "frame/video_frame.h"
#include "system_wrappers/thread_factory.h"

namespace mask {

namespace {

using talk_base::MsgData;
using talk_base::MsgDataWithResult;

using FlushData = MsgData<talk_base::Event*>;
using InitData = MsgDataWithResult<bool, std::string, bool>;
using PathData = MsgData<std::string>;
using LoadData = MsgDataWithResult<bool, std::string, MaskProp*>;
using FrameData = MsgData<webrtc::VideoFrame*, const FaceDetectResult*, uint32_t>;
using MouseData = MsgData<webrtc::MouseEvent, float, float>;
using FlagData = MsgData<bool>;

}  // namespace

Rudi3RMaskRender* Rudi3RMaskRender::Create(const std::string& assetDir, bool flag,
                                           Rudi3RMaskRenderObserver* observer) {
  auto* proxy = new Rudi3RMaskRenderThreadProxy(observer);
  if (!proxy->Init(assetDir, flag)) {
    delete proxy;
    return nullptr;
  }
  return proxy;
}

Rudi3RMaskRenderThreadProxy::Rudi3RMaskRenderThreadProxy(Rudi3RMaskRenderObserver* observer)
    : observer_(observer), thread_(webrtc::CreateLibjingleThread("m.rudi")) {
  if (thread_ && !thread_->Start())
    thread_.reset();
}

Rudi3RMaskRenderThreadProxy::~Rudi3RMaskRenderThreadProxy() {
  if (!thread_)
    return;
  if (IsRenderThread()) {
    DestroyOnThread();
  } else {
    Send(kMsgDestroy, nullptr);
    thread_->Stop();
  }
  thread_.reset();
}

bool Rudi3RMaskRenderThreadProxy::IsRenderThread() const { return thread_ && thread_->IsCurrent(); }

Rudi3RMaskRenderImpl* Rudi3RMaskRenderThreadProxy::GetImplOnRenderThread() const {
  return IsRenderThread() ? impl_ : nullptr;
}

void Rudi3RMaskRenderThreadProxy::Flush() {
  talk_base::Event done(false, false);
  thread_->Post(this, kMsgFlush, new FlushData(true, &done));
  done.Wait(talk_base::Event::kForever);
}

void Rudi3RMaskRenderThreadProxy::Send(uint32_t id, talk_base::MessageData* data) {
  Flush();
  thread_->Send(this, id, data);
}

bool Rudi3RMaskRenderThreadProxy::Init(const std::string& assetDir, bool flag) {
  if (!thread_)
    return false;
  if (IsRenderThread()) {
    bool result = false;
    InitOnThread(assetDir, flag, &result);
    return result;
  }
  InitData data(false, assetDir, flag);
  Send(kMsgInit, &data);
  return data.result;
}

void Rudi3RMaskRenderThreadProxy::InitOnThread(const std::string& assetDir, bool flag, bool* result) {
  context_ = new Rudi3R::Context();
  context_->AddRef();
  impl_ = new Rudi3RMaskRenderImpl(context_, *this);
  *result = impl_->Init(assetDir, flag);
}

void Rudi3RMaskRenderThreadProxy::DestroyOnThread() {
  if (impl_)
    impl_->ReleaseRef();
  impl_ = nullptr;
  if (context_)
    context_->ReleaseRef();
  context_ = nullptr;
}

void Rudi3RMaskRenderThreadProxy::LoadMaskAsync(const std::string& path) {
  if (!IsRenderThread()) {
    // Loads still waiting are superseded, each reported cancelled in queue
    // order before the newer one runs; a load already running goes on.
    talk_base::MessageList superseded;
    thread_->Clear(this, kMsgLoadMaskAsync, &superseded);
    for (talk_base::Message& message : superseded) {
      PathData* old = static_cast<PathData*>(message.pdata);
      thread_->Post(this, kMsgCancelReport, new PathData(true, old->p1));
      delete old;
    }
    thread_->Post(this, kMsgLoadMaskAsync, new PathData(true, path));
    return;
  }
  if (drawingInterrupted_ || !impl_) {
    if (observer_)
      observer_->RudiMaskLoadStatusChanged(path, RudiMaskCancelled, nullptr);
    clearPending_ = true;
    return;
  }
  MaskProp props;
  bool loaded = impl_->LoadMask(path, props);
  if (!observer_)
    return;
  if (loaded) {
    observer_->RudiMaskLoadStatusChanged(path, RudiMaskLoaded, &props);
    return;
  }
  // A failed mask's properties are not applied; its name goes to the statistics.
  MaskProp failed;
  failed.name = props.name;
  observer_->RudiMaskLoadStatusChanged(path, RudiMaskFailed, &failed);
}

void Rudi3RMaskRenderThreadProxy::ClearMaskAsync() {
  if (!IsRenderThread()) {
    thread_->Post(this, kMsgClearMaskAsync, new MsgData<>(true));
    return;
  }
  if (drawingInterrupted_ || !impl_)
    clearPending_ = true;
  else
    impl_->ClearMask();
  if (observer_)
    observer_->RudiMaskCleared();
}

bool Rudi3RMaskRenderThreadProxy::LoadMask(const std::string& path, MaskProp* props) {
  if (!IsRenderThread()) {
    LoadData data(false, path, props);
    Send(kMsgLoadMask, &data);
    return data.result;
  }
  if (drawingInterrupted_ || !impl_)
    return false;
  MaskProp loaded;
  bool result = impl_->LoadMask(path, loaded);
  if (props)
    *props = loaded;
  return result;
}

void Rudi3RMaskRenderThreadProxy::ClearMask() {
  if (!IsRenderThread()) {
    MsgData<> data(false);
    Send(kMsgClearMask, &data);
    return;
  }
  if (drawingInterrupted_ || !impl_)
    clearPending_ = true;
  else
    impl_->ClearMask();
}

void Rudi3RMaskRenderThreadProxy::ProcessFrame(webrtc::VideoFrame* frame, const FaceDetectResult* result,
                                               uint32_t maxArea) {
  if (!IsRenderThread()) {
    FrameData data(false, frame, result, maxArea);
    Send(kMsgProcessFrame, &data);
    return;
  }
  if (drawingInterrupted_ || !impl_ || !frame)
    return;
  if (clearPending_) {
    impl_->ClearMask();
    clearPending_ = false;
  }
  // Without a result the frame is drawn as with an empty, invalid one.
  static const FaceDetectResult kNoFaces;
  impl_->ProcessFrame(*frame, result ? *result : kNoFaces, maxArea);
}

void Rudi3RMaskRenderThreadProxy::NotifyMouseEvent(webrtc::MouseEvent event, float x, float y) {
  if (!IsRenderThread()) {
    thread_->Post(this, kMsgMouseEvent, new MouseData(true, event, x, y));
    return;
  }
  if (!drawingInterrupted_ && impl_)
    impl_->NotifyMouseEvent(event, x, y);
}

void Rudi3RMaskRenderThreadProxy::OnRudi_DrawInterrupted(bool interrupted) {
  if (!IsRenderThread()) {
    FlagData data(false, interrupted);
    Send(kMsgDrawInterrupted, &data);
    return;
  }
  drawingInterrupted_ = interrupted;
}

void Rudi3RMaskRenderThreadProxy::OnMessage(talk_base::Message* message) {
  talk_base::MessageData* data = message->pdata;
  switch (message->message_id) {
    case kMsgDestroy:
      DestroyOnThread();
      break;
    case kMsgFlush:
      static_cast<FlushData*>(data)->p1->Set();
      break;
    case kMsgInit: {
      InitData* init = static_cast<InitData*>(data);
      InitOnThread(init->p1, init->p2, &init->result);
      break;
    }
    case kMsgCancelReport:
      if (observer_)
        observer_->RudiMaskLoadStatusChanged(static_cast<PathData*>(data)->p1, RudiMaskCancelled, nullptr);
      break;
    case kMsgLoadMaskAsync:
      LoadMaskAsync(static_cast<PathData*>(data)->p1);
      break;
    case kMsgClearMaskAsync:
      ClearMaskAsync();
      break;
    case kMsgLoadMask: {
      LoadData* load = static_cast<LoadData*>(data);
      load->result = LoadMask(load->p1, load->p2);
      break;
    }
    case kMsgClearMask:
      ClearMask();
      break;
    case kMsgProcessFrame: {
      FrameData* frame = static_cast<FrameData*>(data);
      ProcessFrame(frame->p1, frame->p2, frame->p3);
      break;
    }
    case kMsgMouseEvent: {
      MouseData* mouse = static_cast<MouseData*>(data);
      NotifyMouseEvent(mouse->p1, mouse->p2, mouse->p3);
      break;
    }
    case kMsgDrawInterrupted:
      OnRudi_DrawInterrupted(static_cast<FlagData*>(data)->p1);
      break;
    default:
      break;
  }
  talk_base::ReleaseMsgData(data);
}

}  // namespace mask
