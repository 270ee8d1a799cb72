// The engine core: its threads, the message dispatch made from the message
// list, and the worker's share of initialisation and destruction. The
// handlers live beside it by concern (settings, devices, windows, reports to
// the application, events of the parts, and the call flows).
#include "engine/voip2_impl.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <type_traits>
#include <utility>

#include "base/event.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/kit_glue.h"
#include "engine/voip2_impl_internal.h"
#include "log/engine_log.h"

namespace voip2 {

namespace {

std::atomic<HandlerTrace*> g_trace{nullptr};

// The payload members p1, p2, ... by position.
template <size_t I, class M>
auto& Arg(M& m) {
  static_assert(I < 10, "at most ten arguments");
  if constexpr (I == 0) return m.p1;
  else if constexpr (I == 1) return m.p2;
  else if constexpr (I == 2) return m.p3;
  else if constexpr (I == 3) return m.p4;
  else if constexpr (I == 4) return m.p5;
  else if constexpr (I == 5) return m.p6;
  else if constexpr (I == 6) return m.p7;
  else if constexpr (I == 7) return m.p8;
  else if constexpr (I == 8) return m.p9;
  else return m.p10;
}

using impl_detail::Payload;

template <class... P, size_t... I>
void InvokeWith(Voip2Impl* impl, void (Voip2Impl::*fn)(P...), talk_base::MessageData* data,
                std::index_sequence<I...>) {
  auto* payload = static_cast<Payload<P...>*>(data);
  (impl->*fn)(Arg<I>(*payload)...);
}

template <class... P>
void Invoke(Voip2Impl* impl, void (Voip2Impl::*fn)(P...), talk_base::MessageData* data) {
  if constexpr (sizeof...(P) == 0)
    (impl->*fn)();
  else
    InvokeWith(impl, fn, data, std::index_sequence_for<P...>{});
}

using Dispatcher = void (*)(Voip2Impl*, talk_base::MessageData*);

// Which handler each message id runs, with its payload cast by the id.
struct DispatchTable {
  Dispatcher at[kMsgLast + 1] = {};
  DispatchTable() {
#define VOIP2_MESSAGE_ENTRY(name, number, handler) \
  at[name] = [](Voip2Impl* impl, talk_base::MessageData* data) { Invoke(impl, &Voip2Impl::handler, data); };
    VOIP2_WORKER_MESSAGES(VOIP2_MESSAGE_ENTRY)
#undef VOIP2_MESSAGE_ENTRY
  }
};

// Each number of the list is taken once, and none is the barrier's.
constexpr bool MessageNumbersAreDistinct() {
  bool taken[kMsgLast + 1] = {};
  taken[kMsgBarrier] = true;
  bool ok = true;
#define VOIP2_MESSAGE_TAKE(name, number, handler) \
  ok = ok && !taken[number];                       \
  taken[number] = true;
  VOIP2_WORKER_MESSAGES(VOIP2_MESSAGE_TAKE)
#undef VOIP2_MESSAGE_TAKE
  return ok;
}
static_assert(MessageNumbersAreDistinct(), "two worker messages share a number");

const DispatchTable& Table() {
  static const DispatchTable table;
  return table;
}

}  // namespace

void SetHandlerTrace(HandlerTrace* trace) { g_trace = trace; }
HandlerTrace* CurrentHandlerTrace() { return g_trace.load(); }

namespace {

// Hands the codec manager's send codecs to the call records.
class CallStatCodecReport : public CodecMgrStatistics {
 public:
  void SetSendCodecA(const webrtc::VoiceCodec& codec, bool minimalBandwidth) override {
    if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
      stat->SetSendCodecA(codec, minimalBandwidth);
  }
  void SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) override {
    if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
      stat->SetSendCodecV(codec, frameRate, minimalBandwidth);
  }
};

CodecMgrStatistics& CallStatCodecs() {
  static CallStatCodecReport report;
  return report;
}

}  // namespace


Voip2Impl::Voip2Impl(VoipConnection& connection, VoipObserver& observer, voip::SystemObjects* objects)
    : connection_(connection), observer_(observer), objects_(objects) {
  voip::EngineParts& parts = voip::GetEngineParts();
  layoutMgr_ = parts.CreateLayoutManager(*this, objects_, outgoingVideo_);
  previewLayout_ = layoutMgr_.get();
  displayWatchdog_ = parts.CreateDisplayWatchdog();
}

Voip2Impl::~Voip2Impl() {
  StopThreads();
  // Parts left when initialisation never ran on the worker go here, in the
  // worker's own order.
  releaseParts();
  releaseEngines();
  displayWatchdog_.reset();
}

void Voip2Impl::StopThreads() {
  if (workerRunning_) {
    onAppDestructorInvoked();
    workerRunning_ = false;
  }
  // The signal thread is stopped before the worker's thread object goes: a
  // callback still running there may be posting or sending to the worker.
  if (signalThread_) {
    signalThread_->Clear(this);
    signalThread_->Stop();
  }
  // Each thread object stops and joins its thread.
  workerThread_.reset();
  signalThread_.reset();
}

bool Voip2Impl::onWorker() const { return workerThread_ && workerThread_->IsCurrent(); }
bool Voip2Impl::onSignal() const { return signalThread_ && signalThread_->IsCurrent(); }

bool Voip2Impl::Init(bool flag, CreatePrms* prms) {
  if (workerThread_)
    return false;  // once per engine
  std::srand(static_cast<unsigned>(kit_glue::NowMs()));
  signalThread_.reset(kit_glue::MakeThread("voip.s"));
  if (!signalThread_)
    return false;
  workerThread_.reset(kit_glue::MakeThread("voip.w"));
  if (!workerThread_ || !workerThread_->Start())
    return false;
  workerRunning_ = true;
  bool result = false;
  VOIP2_CHECK_MESSAGE(kMsgInitialize, &Voip2Impl::onAppInitialize);
  send(kMsgInitialize, &Voip2Impl::onAppInitialize, prms, &result, flag);
  return result;
}

void Voip2Impl::flushMessageQueue(talk_base::Thread* thread) {
  if (!thread || thread->IsCurrent())
    return;
  talk_base::Event event(false, false);
  thread->Post(this, kMsgBarrier, new talk_base::MsgData<talk_base::Event*>(true, &event));
  // A thread on its way out refuses the barrier or drops it with the rest of
  // this engine's messages; waiting on then would never end (an application
  // callback asking the engine something while it is being destroyed).
  while (!event.Wait(50)) {
    if (thread->IsQuitting())
      return;
  }
}

void Voip2Impl::OnMessage(talk_base::Message* msg) {
  uint32_t id = msg->message_id;
  if (id == kMsgBarrier) {
    if (auto* barrier = static_cast<talk_base::MsgData<talk_base::Event*>*>(msg->pdata))
      barrier->p1->Set();
  } else if (Dispatcher handler = id <= kMsgLast ? Table().at[id] : nullptr) {
    handler(this, msg->pdata);
  } else {
    // Nothing posts such a message; say so rather than lose it unseen. A
    // payload handed over is not left to leak.
    TLOG(LS_WARNING) << "engine message " << id << " has no handler, dropped";
  }
  talk_base::ReleaseMsgData(msg->pdata);
}

void Voip2Impl::onAppInitialize(CreatePrms* prms, bool* result, bool flag) {
  ON_WORKER_OR_SEND(kMsgInitialize, &Voip2Impl::onAppInitialize, prms, result, flag);
  trace("onAppInitialize", prms, flag);
  voip::EngineParts& parts = voip::GetEngineParts();
  *result = false;
  if (prms)
    prms_ = *prms;

  CodecMgr::GetVoipVideoCapability(callFormat_.width, callFormat_.height, callFormat_.frameRate);
  CodecMgr::GetZambrelVideoCapability(maskFormat_.width, maskFormat_.height, maskFormat_.frameRate);
  CodecMgr::GetVoipDesktopSharingCapability(desktopFormat_.width, desktopFormat_.height, desktopFormat_.frameRate);
  callFormat_.renderArea = callFormat_.width * callFormat_.height;
  maskFormat_.renderArea = CodecMgr::GetZambrelRenderCapability();
  desktopFormat_.renderArea = desktopFormat_.width * desktopFormat_.height;

  netThread_.reset(kit_glue::MakeThread("voip.net"));
  if (!netThread_ || !netThread_->Start())
    return;
  // Once it has handled a message the thread runs under its own name; the
  // engines get a thread that is up.
  flushMessageQueue(netThread_.get());

  voiceEngine_ = parts.CreateVoiceEngine(*netThread_, *workerThread_);
  if (voiceEngine_) {
    voeWrap_ = parts.CreateVoEWrap(*voiceEngine_);
    if (voeWrap_) {
      if (!voeWrap_->Init(prms_.noAudioDevices, &prms_, flag))
        return;
      voeWrap_->EnableAudioDeviceObserver(this);
    }
  }

  videoEngine_ = parts.CreateVideoEngine(*this, *netThread_);
  if (videoEngine_) {
    vieWrap_ = parts.CreateViEWrap(*videoEngine_);
    if (vieWrap_) {
      if (!vieWrap_->Init(this))
        return;
      if (voiceEngine_)
        vieWrap_->SetVoiceEngine(*voiceEngine_);
    }
  }

  soundMgr_ = parts.CreateSoundMgr(*this, voeWrap_.get(), *workerThread_);
  osMonitor_ = parts.CreateOsMonitor(*this, flag);
  msgQueue_ = std::make_unique<ImMsgQueue>(*this, *workerThread_);
  cameraMgr_ = parts.CreateCameraMgr(videoEngine_, *this, callFormat_, maskFormat_, desktopFormat_);
  callbackCamera_ = cameraMgr_.get();
  CodecMgr::Options codecOptions;
  codecOptions.forceAudioCodec = config::current()->audioForceCodec;
  codecOptions.forceVideoCodec = config::current()->videoForceCodec;
  codecOptions.statistics = &CallStatCodecs();
  codecsConfig_ = CodecsConfig();
  webrtc::VoECodec* voiceCodecs = voiceEngine_ ? parts.GetVoECodec(*voiceEngine_) : nullptr;
  webrtc::ViECodec* videoCodecs = videoEngine_ ? parts.GetViECodec(*videoEngine_) : nullptr;
  codecMgr_ = std::make_unique<CodecMgr>(*this, voiceCodecs, videoCodecs, codecsConfig_, codecOptions);
  setTransportMgr(parts.CreateTransportMgr(*this, *workerThread_, &codecsConfig_));

  deviceMonitoring_ = parts.CreateDeviceMonitoring(false);
  if (deviceMonitoring_) {
    deviceMonitoring_->RegisterCaptureDeviceInfoObserver(*this);
    deviceMonitoring_->Start();
  }

  bool camera = cameraEnabled();
  if (transportMgr_)
    transportMgr_->UpdateOutgoingMediaState(outgoingAudio_, camera);
  if (layoutMgr_)
    layoutMgr_->SetCameraEnabled(camera);
  if (soundMgr_) {
    soundMgr_->SetOutgoingVideoEnabled(outgoingVideo_);
    soundMgr_->SetProximityNear(proximityNear_);
  }

  *result = true;
  POST_MESSAGE(workerThread_.get(), kMsgInitDeviceList, &Voip2Impl::onInitDeviceList);
}

void Voip2Impl::onAppDestructorInvoked() {
  ON_WORKER_OR_SEND(kMsgDestructorInvoked, &Voip2Impl::onAppDestructorInvoked);
  trace("onAppDestructorInvoked");
  if (deviceMonitoring_) {
    deviceMonitoring_->DeregisterCaptureDeviceInfoObserver();
    deviceMonitoring_->Stop();
    deviceMonitoring_.reset();
  }
  onAppCallStop();
  while (!sessions_.empty()) {
    std::string peer = sessions_.begin()->first;
    size_t before = sessions_.size();
    onAppCallDecline(peer, false, false);
    // A decline that cannot end the session must not spin here forever.
    if (sessions_.size() == before)
      sessions_.erase(peer);
  }
  if (cameraAlwaysOn_) {
    cameraAlwaysOn_ = false;
    if (cameraMgr_)
      cameraMgr_->CameraStop();
  }
  if (vieWrap_)
    vieWrap_->RemoveVoiceEngine();
  releaseParts();
  voip::GetEngineParts().ZrtpSession_DestroyStaticObjects();
  releaseEngines();
  if (netThread_) {
    netThread_->Clear(this);
    netThread_.reset();
  }
  workerThread_->Quit();
  workerThread_->Clear(this);
  workerThread_->Clear(&snapReportRelay_);
}

// The managers, in the worker's destruction order.
void Voip2Impl::releaseParts() {
  osMonitor_.reset();
  soundMgr_.reset();
  callbackCamera_ = nullptr;
  cameraMgr_.reset();
  codecMgr_.reset();
  previewLayout_ = nullptr;
  layoutMgr_.reset();
  setTransportMgr(nullptr);
  msgQueue_.reset();
}

// The engine wrappers, then the engines themselves.
void Voip2Impl::releaseEngines() {
  voip::EngineParts& parts = voip::GetEngineParts();
  voeWrap_.reset();
  vieWrap_.reset();
  if (videoEngine_)
    parts.DestroyVideoEngine(videoEngine_);
  if (voiceEngine_)
    parts.DestroyVoiceEngine(voiceEngine_, false);
  videoEngine_ = nullptr;
  voiceEngine_ = nullptr;
}

void Voip2Impl::onAppStartSignaling() {
  ON_WORKER_OR_POST(kMsgStartSignaling, &Voip2Impl::onAppStartSignaling);
  trace("onAppStartSignaling");
  if (signalThread_ && !signalStarted_)
    signalStarted_ = signalThread_->Start();
}

// ---- signalling intake: signalling_intake.cpp

// ---- calls: outgoing_call.cpp, incoming_call.cpp, call_flows.cpp, call_end.cpp

}  // namespace voip2
