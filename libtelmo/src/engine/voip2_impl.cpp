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
#include "engine/window_settings_internal.h"
#include "transport/scripted/loopback_scripted_transport.h"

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
#define ENTRY(id, handler) \
  at[id] = [](Voip2Impl* impl, talk_base::MessageData* data) { Invoke(impl, &Voip2Impl::handler, data); }
    ENTRY(kMsgInitDeviceList, onInitDeviceList);
    ENTRY(kMsgSetAccount, onAppSetAccount);
    ENTRY(kMsgEnableMsgQueue, onAppEnableMsgQueue);
    ENTRY(kMsgStartSignaling, onAppStartSignaling);
    ENTRY(kMsgDisableIceConfigurationRequest, onAppDisableIceConfigurationRequest);
    ENTRY(kMsgEnableProximityMonitoring, onAppEnableProximityMonitoring);
    ENTRY(kMsgDisableVideoShutdownOnLowBandwidth, onAppDisableVideoShutdownOnLowBandwidth);
    ENTRY(kMsgDisableAutomaticSpeakerphoneModeChange, onAppDisableAutomaticSpeakerphoneModeChange);
    ENTRY(kMsgSetCodecStatisticsResetTimeoutSec, onAppSetCodecStatisticsResetTimeoutSec);
    ENTRY(kMsgReadVoipMsg, onAppReadVoipMsg);
    ENTRY(kMsgReadVoipPush, onAppReadVoipPush);
    ENTRY(kMsgReadVoipAck, onAppReadVoipAck);
    ENTRY(kMsgSetSoundData, onAppSetSoundData);
    ENTRY(kMsgSetSoundFile, onAppSetSoundFile);
    ENTRY(kMsgMuteIncomingSoundNotifications, onAppMuteIncomingSoundNotifications);
    ENTRY(kMsgMuteAllIncomingSoundNotifications, onAppMuteAllIncomingSoundNotifications);
    ENTRY(kMsgSendAndPlayOobDTMF, onAppSendAndPlayOobDTMF);
    ENTRY(kMsgGetCipherSAS, onAppGetCipherSAS);
    ENTRY(kMsgSetProxyPrms, onAppSetProxyPrms);
    ENTRY(kMsgStartCall, onAppStartCall);
    ENTRY(kMsgInitMaskEngine, onAppInitMaskEngine);
    ENTRY(kMsgLoadMask, onAppLoadMask);
    ENTRY(kMsgIceServer, onImIceServer);
    ENTRY(kMsgOutgoingAllocated, onImOutgoingAllocated);
    ENTRY(kMsgIncomingOffered, onImIncomingOffered);
    ENTRY(kMsgOutgoingAccepted, onImOutgoingAccepted);
    ENTRY(kMsgOutgoingDeclined, onImOutgoingDeclined);
    ENTRY(kMsgRinging, onImRinging);
    ENTRY(kMsgTransportMsgReceived, onImTransportMsgReceived);
    ENTRY(kMsgMissedCallReceived, onImMissedCallReceived);
    ENTRY(kMsgCallAccept, onAppCallAccept);
    ENTRY(kMsgCallDecline, onAppCallDecline);
    ENTRY(kMsgCallStop, onAppCallStop);
    ENTRY(kMsgSetAlwaysDetectFacePresence, onAppSetAlwaysDetectFacePresence);
    ENTRY(kMsgSetZambrelAspectRatio, onAppSetZambrelAspectRatio);
    ENTRY(kMsgSetCallAspectRatio, onAppSetCallAspectRatio);
    ENTRY(kMsgStartSnapRecording, onAppStartSnapRecording);
    ENTRY(kMsgStopSnapRecording, onAppStopSnapRecording);
    ENTRY(kMsgCaptureStillImage, onAppCaptureStillImage);
    ENTRY(kMsgShowIncomingConferenceParticipants, onAppShowIncomingConferenceParticipants);
    ENTRY(kMsgSetVideoDeviceParams, onAppSetVideoDeviceParams);
    ENTRY(kMsgOutgoingAllocateTimeout, onVoipOutgoingAllocateTimeout);
    ENTRY(kMsgOutgoingAcceptTimeout, onVoipOutgoingAcceptTimeout);
    ENTRY(kMsgIncomingAcceptTimeout, onVoipIncomingAcceptTimeout);
    ENTRY(kMsgIncomingConfirmTimeout, onVoipIncomingConfirmTimeout);
    ENTRY(kMsgActiveConfirmTimeout, onVoipActiveConfirmTimeout);
    ENTRY(kMsgReconnectTimeout, onVoipReconnectTimeout);
    ENTRY(kMsgConnectionStateChanged, onVoipConnectionStateChanged);
    ENTRY(kMsgZrtpStateChanged, onVoipZrtpStateChanged);
    ENTRY(kMsgConnectionQualityChanged, onVoipConnectionQualityChanged);
    ENTRY(kMsgIncomingMediaStateChanged, onVoipIncomingMediaStateChanged);
    ENTRY(kMsgJitterBufferFlagsReceived, OnVoipJitterBufferFlagsReceived);
    ENTRY(kMsgTransportChannelInitialized, onVoipTransportChannelInitialized);
    ENTRY(kMsgSendTransportMsgToPeer, onVoipSendTransportMsgToPeer);
    ENTRY(kMsgMediaAppData, onVoipMediaAppData);
    ENTRY(kMsgMouseTap, onVoipMouseTap);
    ENTRY(kMsgButtonPressed, onVoipButtonPressed);
    ENTRY(kMsgFrameSizeChanged, onVoipFrameSizeChanged);
    ENTRY(kMsgVideoStreamChanged, onVoipVideoStreamChanged);
    ENTRY(kMsgDeviceListChanged, onVoipDeviceListChanged);
    ENTRY(kMsgTooSmallBandwidthForVideo, onVoipTooSmallBandwidthForVideo);
    ENTRY(kMsgAudioPathChanged, onVoipAudioPathChanged);
    ENTRY(kMsgProximitySensorChanged, onVoipProximitySensorChanged);
    ENTRY(kMsgApplicationStateChanged, onVoipApplicationStateChanged);
    ENTRY(kMsgGsmCallStarted, onVoipGsmCallStarted);
    ENTRY(kMsgSpeakerphoneModeChanged, onVoipSpeakerphoneModeChanged);
    ENTRY(kMsgBluetoothHeadsetConnected, onVoipBluetoothHeadsetConnected);
    ENTRY(kMsgPointOfInterestTap, onVoipPointOfInterestTap);
    ENTRY(kMsgPointOfInterestChanged, onVoipPointOfInterestChanged);
    ENTRY(kMsgSnapDataReady, onVoipSnapDataReady);
    ENTRY(kMsgZoomChanged, onVoipZoomChanged);
    ENTRY(kMsgCameraCapabilityChanged, onVoipCameraCapabilityChanged);
    ENTRY(kMsgCameraStateChanged, onVoipCameraStateChanged);
    ENTRY(kMsgProcessAllocationParameters, processAllocationParameters);
    ENTRY(kMsgEnableRtpDump, onAppEnableRtpDump);
    ENTRY(kMsgGetVoipInfo, onAppGetVoipInfo);
    ENTRY(kMsgEnableTrafficMark, onAppEnableTrafficMark);
    ENTRY(kMsgEnableCameraAlwaysOn, onAppEnableCameraAlwaysOn);
    ENTRY(kMsgEnableMinimalBandwithMode, onAppEnableMinimalBandwithMode);
    ENTRY(kMsgGetDevicesNumber, onAppGetDevicesNumber);
    ENTRY(kMsgGetDevice, onAppGetDevice);
    ENTRY(kMsgSetDevice, onAppSetDevice);
    ENTRY(kMsgGetVideoDeviceType, onAppGetVideoDeviceType);
    ENTRY(kMsgSetDeviceMute, onAppSetDeviceMute);
    ENTRY(kMsgGetDeviceMute, onAppGetDeviceMute);
    ENTRY(kMsgSetLoudspeakerMode, onAppSetLoudspeakerMode);
    ENTRY(kMsgSetDeviceVolume, onAppSetDeviceVolume);
    ENTRY(kMsgGetDeviceVolume, onAppGetDeviceVolume);
    ENTRY(kMsgEnableOutgoingAudio, onAppEnableOutgoingAudio);
    ENTRY(kMsgEnableOutgoingVideo, onAppEnableOutgoingVideo);
    ENTRY(kMsgOrientationChanged, onAppOrientationChanged);
    ENTRY(kMsgWindowSetTheme, onAppWindowSetTheme);
    ENTRY(kMsgWindowSetPostRenderEffectParams, onAppWindowSetPostRenderEffectParams);
    ENTRY(kMsgWindowExternalMouseClick, onAppWindowExternalMouseClick);
    ENTRY(kMsgWindowExternalMouseZoom, onAppWindowExternalMouseZoom);
    ENTRY(kMsgWindowAdd, onAppWindowAdd);
    ENTRY(kMsgWindowRemove, onAppWindowRemove);
    ENTRY(kMsgWindowSetBackground, onAppWindowSetBackground);
    ENTRY(kMsgWindowAddButton, onAppWindowAddButton);
    ENTRY(kMsgWindowShowButton, onAppWindowShowButton);
    ENTRY(kMsgWindowSetAvatar, onAppWindowSetAvatar);
    ENTRY(kMsgWindowSwitchAspectMode, onAppWindowSwitchAspectMode);
    ENTRY(kMsgWindowSetPrimary, onAppWindowSetPrimary);
    ENTRY(kMsgWindowSetControlsStatus, onAppWindowSetControlsStatus);
    ENTRY(kMsgInitialize, onAppInitialize);
    ENTRY(kMsgDestructorInvoked, onAppDestructorInvoked);
    ENTRY(kMsgMediaRecvStreamStarted, OnMediaRecvStreamStarted);
    ENTRY(kMsgAudioDeviceMuteChange, OnAudioDeviceMuteChange);
    ENTRY(kMsgSignalSendVoipMsg, Signal_SendVoipMsg);
    ENTRY(kMsgSignalMissedCall, Signal_MissedCall);
    ENTRY(kMsgSignalMouseTap, Signal_MouseTap);
    ENTRY(kMsgSignalButtonPressed, Signal_ButtonPressed);
    ENTRY(kMsgSignalFrameSizeChanged, Signal_FrameSizeChanged);
    ENTRY(kMsgSignalVideoSreamChanged, Signal_VideoSreamChanged);
    ENTRY(kMsgSignalDeviceListChanged, Signal_DeviceListChanged);
    ENTRY(kMsgSignalDeviceStatusChanged, Signal_DeviceStatusChanged);
    ENTRY(kMsgSignalSpeakerphoneModeChanged, Signal_SpeakerphoneModeChanged);
    ENTRY(kMsgSignalAudioDeviceVolumeChange, Signal_AudioDeviceVolumeChange);
    ENTRY(kMsgSignalAudioDeviceMuteChange, Signal_AudioDeviceMuteChange);
    ENTRY(kMsgSignalMinimalBandwidthModeStateChanged, Signal_MinimalBandwidthMode_StateChanged);
    ENTRY(kMsgSignalStillImageReady, Signal_StillImageReady);
    ENTRY(kMsgSignalFirstFramePreviewForSnapReady, Signal_FirstFramePreviewForSnapReady);
    ENTRY(kMsgSignalSnapRecordingStatusChanged, Signal_SnapRecordingStatusChanged);
    ENTRY(kMsgSignalVideoDeviceCapabilityChanged, Signal_VideoDeviceCapabilityChanged);
    ENTRY(kMsgSignalMaskModelInitStatusChanged, Signal_MaskModelInitStatusChanged);
    ENTRY(kMsgSignalMaskRenderInitStatusChanged, Signal_MaskRenderInitStatusChanged);
    ENTRY(kMsgSignalMaskLoadStatusChanged, Signal_MaskLoadStatusChanged);
    ENTRY(kMsgSignalFaceDetectorResultChanged, Signal_FaceDetectorResultChanged);
    ENTRY(kMsgSignalSessionEvent, Signal_SessionEvent);
    ENTRY(kMsgSignalOnInterruptByGsmCall, Signal_OnInterruptByGsmCall);
    ENTRY(kMsgMaskLoadStatusChanged, MaskLoadStatusChanged);
    ENTRY(kMsgFaceDetectorResultChanged, FaceDetectorResultChanged);
    ENTRY(kMsgSetEffect, onAppSetEffect);
    ENTRY(kMsgSetPitch, onAppSetPitch);
#undef ENTRY
  }
};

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
      stat->SetSendCodecA(codec.plname, minimalBandwidth);
  }
  void SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) override {
    if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
      stat->SetSendCodecV(codec.plName, frameRate, minimalBandwidth);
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
  if (id > kMsgLast) {
    // No effect, but a payload handed over is not left to leak.
    talk_base::ReleaseMsgData(msg->pdata);
    return;
  }
  if (id == kMsgBarrier) {
    if (auto* barrier = static_cast<talk_base::MsgData<talk_base::Event*>*>(msg->pdata))
      barrier->p1->Set();
  } else if (Dispatcher handler = Table().at[id]) {
    handler(this, msg->pdata);
  }
  talk_base::ReleaseMsgData(msg->pdata);
}

bool Voip2Impl::cameraEnabled() const {
  return outgoingVideo_ && !proximityNear_ && !appInactive_ && !gsmCallActive_ && !cameraBlocked_;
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
  CodecMgr::Options codecOptions;
  codecOptions.forceAudioCodec = config::current()->audioForceCodec;
  codecOptions.forceVideoCodec = config::current()->videoForceCodec;
  codecOptions.statistics = &CallStatCodecs();
  codecsConfig_ = CodecsConfig();
  webrtc::VoECodec* voiceCodecs = voiceEngine_ ? parts.GetVoECodec(*voiceEngine_) : nullptr;
  webrtc::ViECodec* videoCodecs = videoEngine_ ? parts.GetViECodec(*videoEngine_) : nullptr;
  codecMgr_ = std::make_unique<CodecMgr>(*this, voiceCodecs, videoCodecs, codecsConfig_, codecOptions);
  std::unique_ptr<voip::TransportMgr> transport = parts.CreateTransportMgr(*this, *workerThread_, &codecsConfig_);
  // Demos and page tests run without a transport subsystem only when they ask
  // for the loopback-scripted stand-in.
  if (!transport && voip::LoopbackScriptedTransportSelected())
    transport = voip::MakeLoopbackScriptedTransport(*this, *workerThread_, &codecsConfig_);
  setTransportMgr(std::move(transport));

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
  post(workerThread_.get(), kMsgInitDeviceList, &Voip2Impl::onInitDeviceList);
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
}

// The managers, in the worker's destruction order.
void Voip2Impl::releaseParts() {
  osMonitor_.reset();
  soundMgr_.reset();
  cameraMgr_.reset();
  codecMgr_.reset();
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

void Voip2Impl::onInitDeviceList() {
  ON_WORKER_OR_POST(kMsgInitDeviceList, &Voip2Impl::onInitDeviceList);
  trace("onInitDeviceList");
  if (voeWrap_) {
    voeWrap_->GetNumOfAudioDevices(voip::AudioDevice_Recording, recordingDevices_);
    voeWrap_->GetNumOfAudioDevices(voip::AudioDevice_Playout, playoutDevices_);
  }
}

// ---- switches

void Voip2Impl::onAppSetAccount(const std::string& account, AccountType type) {
  ON_WORKER_OR_POST(kMsgSetAccount, &Voip2Impl::onAppSetAccount, account, type);
  trace("onAppSetAccount", account, type);
  account_ = account;
  accountType_ = type;
  if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
    stat->SetAccountUid(account);
}

void Voip2Impl::onAppEnableMsgQueue() {
  ON_WORKER_OR_POST(kMsgEnableMsgQueue, &Voip2Impl::onAppEnableMsgQueue);
  trace("onAppEnableMsgQueue");
  msgQueueEnabled_ = true;
  if (msgQueue_)
    msgQueue_->EnableMsgQueue();
}

void Voip2Impl::onAppDisableIceConfigurationRequest() {
  ON_WORKER_OR_POST(kMsgDisableIceConfigurationRequest, &Voip2Impl::onAppDisableIceConfigurationRequest);
  trace("onAppDisableIceConfigurationRequest");
  iceConfigurationRequest_ = false;
}

void Voip2Impl::onAppEnableProximityMonitoring(bool on) {
  ON_WORKER_OR_POST(kMsgEnableProximityMonitoring, &Voip2Impl::onAppEnableProximityMonitoring, on);
  trace("onAppEnableProximityMonitoring", on);
  proximityMonitoring_ = on;
}

void Voip2Impl::onAppDisableVideoShutdownOnLowBandwidth() {
  ON_WORKER_OR_POST(kMsgDisableVideoShutdownOnLowBandwidth, &Voip2Impl::onAppDisableVideoShutdownOnLowBandwidth);
  trace("onAppDisableVideoShutdownOnLowBandwidth");
  videoShutdownOnLowBandwidth_ = false;
}

void Voip2Impl::onAppDisableAutomaticSpeakerphoneModeChange() {
  ON_WORKER_OR_POST(kMsgDisableAutomaticSpeakerphoneModeChange,
                    &Voip2Impl::onAppDisableAutomaticSpeakerphoneModeChange);
  trace("onAppDisableAutomaticSpeakerphoneModeChange");
  if (soundMgr_)
    soundMgr_->SetDisableAutomaticSpeakerphoneModeChange();
}

void Voip2Impl::onAppSetCodecStatisticsResetTimeoutSec(unsigned seconds) {
  ON_WORKER_OR_POST(kMsgSetCodecStatisticsResetTimeoutSec, &Voip2Impl::onAppSetCodecStatisticsResetTimeoutSec,
                    seconds);
  trace("onAppSetCodecStatisticsResetTimeoutSec", seconds);
  if (codecMgr_)
    codecMgr_->SetCodecStatisticsResetTimeoutSec(seconds);
}

void Voip2Impl::onAppEnableMinimalBandwithMode(bool on) {
  ON_WORKER_OR_POST(kMsgEnableMinimalBandwithMode, &Voip2Impl::onAppEnableMinimalBandwithMode, on);
  trace("onAppEnableMinimalBandwithMode", on);
  if (!codecMgr_ || !codecMgr_->EnableMinimalBandwithMode(on))
    return;
  // Every peer that already knows of the call hears of the new mode, under
  // the identifier its session uses in its current state.
  // Sent through the session itself: the mask preview has nobody to tell,
  // and each notice is recorded in that call's statistics.
  const std::string text = MinimalBandwidthNoticeText(on);
  for (const SwitchSessionView& view : switchSessionViews()) {
    im::SessionGuid guid;
    if (!MinimalBandwidthNoticeGuid(view, guid))
      continue;
    if (const SessionState_t* session = findSession(view.peer))
      session->Send_TransportMsg(guid, text);
  }
}

void Voip2Impl::onAppEnableRtpDump(bool on) {
  ON_WORKER_OR_POST(kMsgEnableRtpDump, &Voip2Impl::onAppEnableRtpDump, on);
  trace("onAppEnableRtpDump", on);
  rtpDump_.Enable(on, transportMgr_.get(), switchSessionViews());
}

void Voip2Impl::check_rtpdump_state() { rtpDump_.Check(transportMgr_.get(), switchSessionViews()); }

std::vector<SwitchSessionView> Voip2Impl::switchSessionViews() const {
  std::vector<SwitchSessionView> views;
  for (const auto& [peer, session] : sessions_) {
    SwitchSessionView view;
    view.peer = peer;
    view.account = session->account_uid();
    view.state = session->get_session_state();
    view.inviteSent = session->outgoing.inviteSent;
    view.offerAccepted = session->incoming.accepted;
    view.allocatedGuid = session->outgoing.allocatedGuid;
    view.offerGuid = session->incoming.guid;
    view.activeGuid = session->active.guid;
    session->get_connection_state(&view.audioState, &view.videoState, nullptr);
    session->get_incoming_media_state(&view.incomingAudio, &view.incomingVideo);
    views.push_back(view);
  }
  return views;
}

void Voip2Impl::onAppGetVoipInfo(CallInfo* info) {
  ON_WORKER_OR_SEND(kMsgGetVoipInfo, &Voip2Impl::onAppGetVoipInfo, info);
  trace("onAppGetVoipInfo");
  FillCallInfo(outgoingAudio_, outgoingVideo_, switchSessionViews(), *info);
}

void Voip2Impl::onAppEnableTrafficMark(bool on) {
  ON_WORKER_OR_POST(kMsgEnableTrafficMark, &Voip2Impl::onAppEnableTrafficMark, on);
  trace("onAppEnableTrafficMark", on);
  if (transportMgr_)
    transportMgr_->SetEnableTrafficMark(on);
}

void Voip2Impl::onAppEnableCameraAlwaysOn(bool on) {
  ON_WORKER_OR_POST(kMsgEnableCameraAlwaysOn, &Voip2Impl::onAppEnableCameraAlwaysOn, on);
  trace("onAppEnableCameraAlwaysOn", on);
  cameraAlwaysOn_ = on;
}

void Voip2Impl::onAppSetProxyPrms(voip::ProxyType type, const std::string& address, const std::string& user,
                                  const std::string& password) {
  ON_WORKER_OR_POST(kMsgSetProxyPrms, &Voip2Impl::onAppSetProxyPrms, type, address, user, password);
  // The password never goes into a trace.
  trace("onAppSetProxyPrms", type, address, user, password.empty() ? "" : "***");
  // The collector needs the clear password for its own uploads; it keeps it
  // in memory only.
  if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
    stat->SetProxyPrms(type, address.c_str(), user.c_str(), password.c_str());
  if (transportMgr_)
    transportMgr_->SetProxy(MakeProxyInfo(type, address, user, password));
}

// ---- devices

void Voip2Impl::onAppGetDevicesNumber(DeviceType type, unsigned* count) {
  ON_WORKER_OR_SEND(kMsgGetDevicesNumber, &Voip2Impl::onAppGetDevicesNumber, type, count);
  trace("onAppGetDevicesNumber", type);
  *count = 0;
  if ((type == AudioRecording || type == AudioPlayback) && voeWrap_) {
    unsigned n = 0;
    if (voeWrap_->GetNumOfAudioDevices(static_cast<voip::AudioDeviceType>(type), n))
      *count = n;
  }
}

void Voip2Impl::onAppGetDevice(DeviceType type, unsigned index, std::string* name, std::string* uid, bool* ok) {
  ON_WORKER_OR_SEND(kMsgGetDevice, &Voip2Impl::onAppGetDevice, type, index, name, uid, ok);
  trace("onAppGetDevice", type, index);
  *ok = false;
  if ((type == AudioRecording || type == AudioPlayback) && voeWrap_)
    *ok = voeWrap_->GetAudioDeviceName(static_cast<voip::AudioDeviceType>(type), index, *name, *uid);
}

void Voip2Impl::onAppGetVideoDeviceType(const std::string& uid, voip::VideoCaptureType* type, bool* ok) {
  ON_WORKER_OR_SEND(kMsgGetVideoDeviceType, &Voip2Impl::onAppGetVideoDeviceType, uid, type, ok);
  trace("onAppGetVideoDeviceType", uid);
  *ok = false;
}

void Voip2Impl::onAppSetDevice(DeviceType type, const std::string& uid) {
  ON_WORKER_OR_POST(kMsgSetDevice, &Voip2Impl::onAppSetDevice, type, uid);
  trace("onAppSetDevice", type, uid);
  if ((type == AudioRecording || type == AudioPlayback) && voeWrap_) {
    voeWrap_->SelectAudioDevice(static_cast<voip::AudioDeviceType>(type), uid);
    voeWrap_->ConfigureAudioProcessing();
  }
}

void Voip2Impl::onAppSetDeviceMute(DeviceType type, bool mute) {
  ON_WORKER_OR_POST(kMsgSetDeviceMute, &Voip2Impl::onAppSetDeviceMute, type, mute);
  trace("onAppSetDeviceMute", type, mute);
  // The stored state is what GetDeviceMute answers; the camera has no mute.
  if (type != AudioRecording && type != AudioPlayback)
    return;
  bool& stored = type == AudioRecording ? recordingMuted_ : playoutMuted_;
  if (mute == stored)
    return;
  if (voeWrap_)
    voeWrap_->SetAudioDeviceMute(static_cast<voip::AudioDeviceType>(type), mute);
  stored = mute;
}

void Voip2Impl::onAppGetDeviceMute(DeviceType type, bool* mute) {
  ON_WORKER_OR_SEND(kMsgGetDeviceMute, &Voip2Impl::onAppGetDeviceMute, type, mute);
  trace("onAppGetDeviceMute", type);
  *mute = type == AudioRecording ? recordingMuted_ : type == AudioPlayback ? playoutMuted_ : false;
}

void Voip2Impl::onAppSetDeviceVolume(DeviceType type, float volume) {
  ON_WORKER_OR_POST(kMsgSetDeviceVolume, &Voip2Impl::onAppSetDeviceVolume, type, volume);
  trace("onAppSetDeviceVolume", type, volume);
}

void Voip2Impl::onAppGetDeviceVolume(DeviceType type, float* volume) {
  ON_WORKER_OR_SEND(kMsgGetDeviceVolume, &Voip2Impl::onAppGetDeviceVolume, type, volume);
  trace("onAppGetDeviceVolume", type);
  *volume = 0.0f;
}

void Voip2Impl::onAppSetLoudspeakerMode(bool on) {
  ON_WORKER_OR_POST(kMsgSetLoudspeakerMode, &Voip2Impl::onAppSetLoudspeakerMode, on);
  trace("onAppSetLoudspeakerMode", on);
}

void Voip2Impl::onAppEnableOutgoingAudio(bool on) {
  ON_WORKER_OR_POST(kMsgEnableOutgoingAudio, &Voip2Impl::onAppEnableOutgoingAudio, on);
  trace("onAppEnableOutgoingAudio", on);
  outgoingAudio_ = on;
}

void Voip2Impl::onAppEnableOutgoingVideo(bool on) {
  ON_WORKER_OR_POST(kMsgEnableOutgoingVideo, &Voip2Impl::onAppEnableOutgoingVideo, on);
  trace("onAppEnableOutgoingVideo", on);
  outgoingVideo_ = on;
}

// ---- sounds

void Voip2Impl::onAppSetSoundData(SoundEvent event, const void* data, unsigned size,
                                  const std::vector<unsigned>& vibration, unsigned rawRate) {
  ON_WORKER_OR_SEND(kMsgSetSoundData, &Voip2Impl::onAppSetSoundData, event, data, size, vibration, rawRate);
  trace("onAppSetSoundData", event, data, size, vibration, rawRate);
}

void Voip2Impl::onAppSetSoundFile(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration) {
  ON_WORKER_OR_POST(kMsgSetSoundFile, &Voip2Impl::onAppSetSoundFile, event, file, vibration);
  trace("onAppSetSoundFile", event, file, vibration);
}

void Voip2Impl::onAppMuteIncomingSoundNotifications(const std::string& peer, bool mute) {
  ON_WORKER_OR_POST(kMsgMuteIncomingSoundNotifications, &Voip2Impl::onAppMuteIncomingSoundNotifications, peer, mute);
  trace("onAppMuteIncomingSoundNotifications", peer, mute);
}

void Voip2Impl::onAppMuteAllIncomingSoundNotifications(bool mute) {
  ON_WORKER_OR_POST(kMsgMuteAllIncomingSoundNotifications, &Voip2Impl::onAppMuteAllIncomingSoundNotifications, mute);
  trace("onAppMuteAllIncomingSoundNotifications", mute);
}

// ---- signalling intake: signalling_intake.cpp

// ---- calls: outgoing_call.cpp, incoming_call.cpp, call_flows.cpp, call_end.cpp

void Voip2Impl::onAppShowIncomingConferenceParticipants(const std::string& peer,
                                                        std::vector<std::string>* participants) {
  ON_WORKER_OR_SEND(kMsgShowIncomingConferenceParticipants, &Voip2Impl::onAppShowIncomingConferenceParticipants,
                    peer, participants);
  trace("onAppShowIncomingConferenceParticipants", peer);
}

void Voip2Impl::onAppSendAndPlayOobDTMF(const std::string& peer, int event, int lengthMs, int attenuationDb) {
  ON_WORKER_OR_POST(kMsgSendAndPlayOobDTMF, &Voip2Impl::onAppSendAndPlayOobDTMF, peer, event, lengthMs,
                    attenuationDb);
  trace("onAppSendAndPlayOobDTMF", peer, event, lengthMs, attenuationDb);
}

void Voip2Impl::onAppGetCipherSAS(const std::string& peer, std::string* sas) {
  ON_WORKER_OR_SEND(kMsgGetCipherSAS, &Voip2Impl::onAppGetCipherSAS, peer, sas);
  trace("onAppGetCipherSAS", peer);
  sas->clear();
  if (transportMgr_ && sessions_.count(peer))
    *sas = transportMgr_->GetZrtpSAS(peer);
}

// ---- camera and video

void Voip2Impl::onAppSetZambrelAspectRatio(unsigned w, unsigned h) {
  ON_WORKER_OR_POST(kMsgSetZambrelAspectRatio, &Voip2Impl::onAppSetZambrelAspectRatio, w, h);
  trace("onAppSetZambrelAspectRatio", w, h);
}

void Voip2Impl::onAppSetCallAspectRatio(unsigned w, unsigned h) {
  ON_WORKER_OR_POST(kMsgSetCallAspectRatio, &Voip2Impl::onAppSetCallAspectRatio, w, h);
  trace("onAppSetCallAspectRatio", w, h);
}

void Voip2Impl::onAppSetAlwaysDetectFacePresence(bool on) {
  ON_WORKER_OR_POST(kMsgSetAlwaysDetectFacePresence, &Voip2Impl::onAppSetAlwaysDetectFacePresence, on);
  trace("onAppSetAlwaysDetectFacePresence", on);
}

void Voip2Impl::onAppStartSnapRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode,
                                        int chunkSeconds) {
  ON_WORKER_OR_POST(kMsgStartSnapRecording, &Voip2Impl::onAppStartSnapRecording, name, firstFramePreview, mode,
                    chunkSeconds);
  trace("onAppStartSnapRecording", name, firstFramePreview, mode, chunkSeconds);
}

void Voip2Impl::onAppStopSnapRecording(std::string name, bool discard) {
  ON_WORKER_OR_POST(kMsgStopSnapRecording, &Voip2Impl::onAppStopSnapRecording, name, discard);
  trace("onAppStopSnapRecording", name, discard);
}

void Voip2Impl::onAppCaptureStillImage() {
  ON_WORKER_OR_POST(kMsgCaptureStillImage, &Voip2Impl::onAppCaptureStillImage);
  trace("onAppCaptureStillImage");
}

void Voip2Impl::onAppSetVideoDeviceParams(VideoDeviceFlashFlags flash, VideoDeviceTorchFlags torch, bool a, bool b) {
  ON_WORKER_OR_POST(kMsgSetVideoDeviceParams, &Voip2Impl::onAppSetVideoDeviceParams, flash, torch, a, b);
  trace("onAppSetVideoDeviceParams", flash, torch, a, b);
}

// ---- windows

void Voip2Impl::onAppWindowAdd(void* window, const WindowSettings& settings) {
  ON_WORKER_OR_SEND(kMsgWindowAdd, &Voip2Impl::onAppWindowAdd, window, settings);
  trace("onAppWindowAdd", window, settings);
  if (layoutMgr_)
    AddWindowToLayout(*layoutMgr_, window, settings);
}

void Voip2Impl::onAppWindowRemove(void* window) {
  ON_WORKER_OR_SEND(kMsgWindowRemove, &Voip2Impl::onAppWindowRemove, window);
  trace("onAppWindowRemove", window);
  if (layoutMgr_)
    layoutMgr_->RemoveWindow(window);
}

// The frame is shared with the payload, so a message dropped unhandled at
// destruction still releases it.
void Voip2Impl::onAppWindowSetBackground(void* window, const std::shared_ptr<webrtc::VideoFrame>& frame) {
  ON_WORKER_OR_POST(kMsgWindowSetBackground, &Voip2Impl::onAppWindowSetBackground, window, frame);
  trace("onAppWindowSetBackground", window, frame);
  if (layoutMgr_ && frame)
    layoutMgr_->SetBackgroundImage(window, *frame);
}

void Voip2Impl::onAppWindowSetAvatar(const std::string& peer, const std::shared_ptr<webrtc::VideoFrame>& frame,
                                     AvatarType type, voip::WindowThemeType theme) {
  ON_WORKER_OR_POST(kMsgWindowSetAvatar, &Voip2Impl::onAppWindowSetAvatar, peer, frame, type, theme);
  trace("onAppWindowSetAvatar", peer, frame, type, theme);
  if (layoutMgr_ && frame)
    layoutMgr_->SetVideoAvatar(peer, *frame, type, theme);
}

void Voip2Impl::onAppOrientationChanged(voip::OrientationMode mode) {
  ON_WORKER_OR_POST(kMsgOrientationChanged, &Voip2Impl::onAppOrientationChanged, mode);
  trace("onAppOrientationChanged", mode);
  if (layoutMgr_)
    layoutMgr_->SetDisplayOrientation(mode);
}

void Voip2Impl::onAppWindowSwitchAspectMode(void* window, const std::string& peer, bool on) {
  ON_WORKER_OR_POST(kMsgWindowSwitchAspectMode, &Voip2Impl::onAppWindowSwitchAspectMode, window, peer, on);
  trace("onAppWindowSwitchAspectMode", window, peer, on);
  if (layoutMgr_)
    layoutMgr_->SwitchAspectMode(window, peer, on);
}

void Voip2Impl::onAppWindowSetPrimary(void* window, const std::string& peer, bool on) {
  ON_WORKER_OR_POST(kMsgWindowSetPrimary, &Voip2Impl::onAppWindowSetPrimary, window, peer, on);
  trace("onAppWindowSetPrimary", window, peer, on);
  if (layoutMgr_)
    layoutMgr_->SetPrimary(window, peer, on);
}

void Voip2Impl::onAppWindowSetControlsStatus(void* window, bool visible, unsigned a, unsigned b, unsigned c,
                                             unsigned d, bool e, bool f) {
  ON_WORKER_OR_POST(kMsgWindowSetControlsStatus, &Voip2Impl::onAppWindowSetControlsStatus, window, visible, a, b, c, d,
                    e, f);
  trace("onAppWindowSetControlsStatus", window, visible, a, b, c, d, e, f);
  if (layoutMgr_)
    layoutMgr_->SetControlsStatus(window, visible, a, b, c, d, e, f);
}

void Voip2Impl::onAppWindowAddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) {
  ON_WORKER_OR_POST(kMsgWindowAddButton, &Voip2Impl::onAppWindowAddButton, button, position, x, y);
  trace("onAppWindowAddButton", button, position, x, y);
  if (layoutMgr_)
    layoutMgr_->AddButton(button, position, x, y);
}

void Voip2Impl::onAppWindowShowButton(voip::ButtonType button, bool show) {
  ON_WORKER_OR_POST(kMsgWindowShowButton, &Voip2Impl::onAppWindowShowButton, button, show);
  trace("onAppWindowShowButton", button, show);
  if (layoutMgr_)
    layoutMgr_->ShowButton(button, show);
}

void Voip2Impl::onAppWindowSetTheme(void* window, voip::WindowThemeType theme, bool animated) {
  ON_WORKER_OR_POST(kMsgWindowSetTheme, &Voip2Impl::onAppWindowSetTheme, window, theme, animated);
  trace("onAppWindowSetTheme", window, theme, animated);
  if (layoutMgr_)
    layoutMgr_->SetTheme(window, theme, animated);
}

void Voip2Impl::onAppWindowSetPostRenderEffectParams(void* window, const std::string& params) {
  ON_WORKER_OR_POST(kMsgWindowSetPostRenderEffectParams, &Voip2Impl::onAppWindowSetPostRenderEffectParams, window,
                    params);
  trace("onAppWindowSetPostRenderEffectParams", window, params);
  if (layoutMgr_)
    layoutMgr_->SetPostRenderEffectParams(window, params);
}

void Voip2Impl::onAppWindowExternalMouseClick(void* window, int x, int y) {
  ON_WORKER_OR_POST(kMsgWindowExternalMouseClick, &Voip2Impl::onAppWindowExternalMouseClick, window, x, y);
  trace("onAppWindowExternalMouseClick", window, x, y);
  if (layoutMgr_)
    layoutMgr_->ExternalMouseEventClick(window, x, y);
}

void Voip2Impl::onAppWindowExternalMouseZoom(void* window, int x, int y, float factor) {
  ON_WORKER_OR_POST(kMsgWindowExternalMouseZoom, &Voip2Impl::onAppWindowExternalMouseZoom, window, x, y, factor);
  trace("onAppWindowExternalMouseZoom", window, x, y, factor);
  if (layoutMgr_)
    layoutMgr_->ExternalMouseEventZoom(window, x, y, factor);
}

// ---- masks

void Voip2Impl::onAppInitMaskEngine(const std::string& folder) {
  ON_WORKER_OR_POST(kMsgInitMaskEngine, &Voip2Impl::onAppInitMaskEngine, folder);
  trace("onAppInitMaskEngine", folder);
}

void Voip2Impl::onAppLoadMask(const std::string& path) {
  ON_WORKER_OR_POST(kMsgLoadMask, &Voip2Impl::onAppLoadMask, path);
  trace("onAppLoadMask", path);
}

void Voip2Impl::onAppSetEffect(int slot, voip::e_AudioEffect effect) {
  ON_WORKER_OR_POST(kMsgSetEffect, &Voip2Impl::onAppSetEffect, slot, effect);
  trace("onAppSetEffect", slot, effect);
  if (voeWrap_)
    voeWrap_->SetEffect(slot, effect);
}

void Voip2Impl::onAppSetPitch(float pitch) {
  ON_WORKER_OR_POST(kMsgSetPitch, &Voip2Impl::onAppSetPitch, pitch);
  trace("onAppSetPitch", pitch);
  if (voeWrap_)
    voeWrap_->SetPitch(pitch);
}

// ---- reports to the application, on "voip.s"

void Voip2Impl::Signal_SendVoipMsg(const std::string& account, VoipOutgoingMsg type, const std::string& data,
                                   unsigned msgIndex) {
  ON_SIGNAL_OR_POST(kMsgSignalSendVoipMsg, &Voip2Impl::Signal_SendVoipMsg, account, type, data, msgIndex);
  connection_.SendVoipMsg(account.c_str(), type, data.empty() ? nullptr : data.data(),
                          static_cast<unsigned>(data.size()), msgIndex);
}

void Voip2Impl::Signal_MissedCall(const std::string& account, const std::string& peer, const std::string& callId,
                                  unsigned timestamp) {
  ON_SIGNAL_OR_POST(kMsgSignalMissedCall, &Voip2Impl::Signal_MissedCall, account, peer, callId, timestamp);
  observer_.MissedCall(account.c_str(), peer.c_str(), callId.c_str(), timestamp);
}

void Voip2Impl::Signal_MouseTap(const std::string& peer, void* window, MouseTap tap, ViewArea area) {
  ON_SIGNAL_OR_POST(kMsgSignalMouseTap, &Voip2Impl::Signal_MouseTap, peer, window, tap, area);
  observer_.RenderMouseTap(peer.c_str(), window, tap, area);
}

void Voip2Impl::Signal_ButtonPressed(const std::string& peer, void* window, voip::ButtonType button) {
  ON_SIGNAL_OR_POST(kMsgSignalButtonPressed, &Voip2Impl::Signal_ButtonPressed, peer, window, button);
  observer_.ButtonPressed(peer.c_str(), window, button);
}

void Voip2Impl::Signal_FrameSizeChanged(void* window, float aspect) {
  ON_SIGNAL_OR_POST(kMsgSignalFrameSizeChanged, &Voip2Impl::Signal_FrameSizeChanged, window, aspect);
  observer_.FrameSizeChanged(window, aspect);
}

void Voip2Impl::Signal_VideoSreamChanged(const std::string& peer, void* window, bool hasVideo) {
  ON_SIGNAL_OR_POST(kMsgSignalVideoSreamChanged, &Voip2Impl::Signal_VideoSreamChanged, peer, window, hasVideo);
  observer_.VideoStreamChanged(peer.c_str(), window, hasVideo);
}

void Voip2Impl::Signal_DeviceListChanged(DeviceType type) {
  ON_SIGNAL_OR_POST(kMsgSignalDeviceListChanged, &Voip2Impl::Signal_DeviceListChanged, type);
  observer_.DeviceListChanged(type);
}

void Voip2Impl::Signal_DeviceStatusChanged(DeviceType type, const std::string& uid, DeviceStatus status) {
  ON_SIGNAL_OR_POST(kMsgSignalDeviceStatusChanged, &Voip2Impl::Signal_DeviceStatusChanged, type, uid, status);
  observer_.DeviceStatusChanged(type, uid.c_str(), status);
}

void Voip2Impl::Signal_SpeakerphoneModeChanged(bool on) {
  ON_SIGNAL_OR_POST(kMsgSignalSpeakerphoneModeChanged, &Voip2Impl::Signal_SpeakerphoneModeChanged, on);
  observer_.AudioDeviceSpeakerphoneChanged(on);
}

void Voip2Impl::Signal_AudioDeviceVolumeChange(DeviceType type, float volume) {
  ON_SIGNAL_OR_POST(kMsgSignalAudioDeviceVolumeChange, &Voip2Impl::Signal_AudioDeviceVolumeChange, type, volume);
  observer_.AudioDeviceVolumeChanged(type, volume);
}

void Voip2Impl::Signal_AudioDeviceMuteChange(DeviceType type, bool mute) {
  ON_SIGNAL_OR_POST(kMsgSignalAudioDeviceMuteChange, &Voip2Impl::Signal_AudioDeviceMuteChange, type, mute);
  observer_.AudioDeviceMuteChanged(type, mute);
}

void Voip2Impl::Signal_MinimalBandwidthMode_StateChanged(bool on) {
  ON_SIGNAL_OR_POST(kMsgSignalMinimalBandwidthModeStateChanged, &Voip2Impl::Signal_MinimalBandwidthMode_StateChanged,
                    on);
  observer_.MinimalBandwidthMode_StateChanged(on);
}

void Voip2Impl::Signal_StillImageReady(const std::string& data, unsigned width, unsigned height) {
  ON_SIGNAL_OR_POST(kMsgSignalStillImageReady, &Voip2Impl::Signal_StillImageReady, data, width, height);
  observer_.StillImageReady(data.data(), static_cast<unsigned>(data.size()), width, height);
}

void Voip2Impl::Signal_FirstFramePreviewForSnapReady(const std::string& data, unsigned width, unsigned height) {
  ON_SIGNAL_OR_POST(kMsgSignalFirstFramePreviewForSnapReady, &Voip2Impl::Signal_FirstFramePreviewForSnapReady, data,
                    width, height);
  observer_.FirstFramePreviewForSnapReady(data.data(), static_cast<unsigned>(data.size()), width, height);
}

void Voip2Impl::Signal_SnapRecordingStatusChanged(const std::string& name, SnapRecordingStatus status, unsigned a,
                                                  unsigned b, const std::string& data) {
  ON_SIGNAL_OR_POST(kMsgSignalSnapRecordingStatusChanged, &Voip2Impl::Signal_SnapRecordingStatusChanged, name, status,
                    a, b, data);
  observer_.SnapRecordingStatusChanged(name.c_str(), status, a, b, data.empty() ? nullptr : data.data(),
                                       static_cast<unsigned>(data.size()));
}

void Voip2Impl::Signal_VideoDeviceCapabilityChanged(const std::string& uid, VideoDeviceCapability capability) {
  ON_SIGNAL_OR_POST(kMsgSignalVideoDeviceCapabilityChanged, &Voip2Impl::Signal_VideoDeviceCapabilityChanged, uid,
                    capability);
  observer_.VideoDeviceCapabilityChanged(uid.c_str(), capability);
}

void Voip2Impl::Signal_MaskModelInitStatusChanged(bool ok, const std::string& text) {
  ON_SIGNAL_OR_POST(kMsgSignalMaskModelInitStatusChanged, &Voip2Impl::Signal_MaskModelInitStatusChanged, ok, text);
  observer_.MaskModelInitStatusChanged(ok, text.c_str());
}

void Voip2Impl::Signal_MaskRenderInitStatusChanged(bool ok) {
  ON_SIGNAL_OR_POST(kMsgSignalMaskRenderInitStatusChanged, &Voip2Impl::Signal_MaskRenderInitStatusChanged, ok);
  observer_.MaskRenderInitStatusChanged(ok);
}

void Voip2Impl::Signal_MaskLoadStatusChanged(const std::string& path, MaskLoadStatus status) {
  ON_SIGNAL_OR_POST(kMsgSignalMaskLoadStatusChanged, &Voip2Impl::Signal_MaskLoadStatusChanged, path, status);
  observer_.MaskLoadStatusChanged(path.c_str(), status);
}

void Voip2Impl::Signal_FaceDetectorResultChanged(unsigned faces) {
  ON_SIGNAL_OR_POST(kMsgSignalFaceDetectorResultChanged, &Voip2Impl::Signal_FaceDetectorResultChanged, faces);
  observer_.FaceDetectorResultChanged(faces);
}

void Voip2Impl::Signal_SessionEvent(const std::string& account, const std::string& peer, const std::string& callId,
                                    SessionEvent event) {
  ON_SIGNAL_OR_POST(kMsgSignalSessionEvent, &Voip2Impl::Signal_SessionEvent, account, peer, callId, event);
  observer_.SessionEvent(account.c_str(), peer.c_str(), callId.c_str(), event);
}

void Voip2Impl::Signal_OnInterruptByGsmCall(bool started) {
  ON_SIGNAL_OR_POST(kMsgSignalOnInterruptByGsmCall, &Voip2Impl::Signal_OnInterruptByGsmCall, started);
  observer_.InterruptByGsmCall(started);
}

// ---- events of the engine parts, on the worker

void Voip2Impl::onVoipConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                             voip::ConnectionState video) {
  ON_WORKER_OR_POST(kMsgConnectionStateChanged, &Voip2Impl::onVoipConnectionStateChanged, peer, audio, video);
  trace("onVoipConnectionStateChanged", peer, audio, video);
}

void Voip2Impl::onVoipZrtpStateChanged(const std::string& peer, voip::ZrtpState state) {
  ON_WORKER_OR_POST(kMsgZrtpStateChanged, &Voip2Impl::onVoipZrtpStateChanged, peer, state);
  trace("onVoipZrtpStateChanged", peer, state);
}

void Voip2Impl::onVoipConnectionQualityChanged(const std::string& peer, voip::ConnectionQuality quality) {
  ON_WORKER_OR_POST(kMsgConnectionQualityChanged, &Voip2Impl::onVoipConnectionQualityChanged, peer, quality);
  trace("onVoipConnectionQualityChanged", peer, quality);
}

void Voip2Impl::onVoipIncomingMediaStateChanged(const std::string& peer, bool audio, bool video) {
  ON_WORKER_OR_POST(kMsgIncomingMediaStateChanged, &Voip2Impl::onVoipIncomingMediaStateChanged, peer, audio, video);
  trace("onVoipIncomingMediaStateChanged", peer, audio, video);
}

void Voip2Impl::OnVoipJitterBufferFlagsReceived(const std::string& peer, unsigned flags) {
  ON_WORKER_OR_POST(kMsgJitterBufferFlagsReceived, &Voip2Impl::OnVoipJitterBufferFlagsReceived, peer, flags);
  trace("OnVoipJitterBufferFlagsReceived", peer, flags);
}

void Voip2Impl::onVoipSendTransportMsgToPeer(const std::string& peer) {
  ON_WORKER_OR_POST(kMsgSendTransportMsgToPeer, &Voip2Impl::onVoipSendTransportMsgToPeer, peer);
  trace("onVoipSendTransportMsgToPeer", peer);
}

void Voip2Impl::onVoipMediaAppData(const std::string& peer, unsigned char subtype, unsigned name,
                                   const std::string& data) {
  ON_WORKER_OR_POST(kMsgMediaAppData, &Voip2Impl::onVoipMediaAppData, peer, subtype, name, data);
  trace("onVoipMediaAppData", peer, subtype, name, data);
}

void Voip2Impl::onVoipMouseTap(void* window, const std::string& peer, MouseTap tap, ViewArea area) {
  ON_WORKER_OR_POST(kMsgMouseTap, &Voip2Impl::onVoipMouseTap, window, peer, tap, area);
  trace("onVoipMouseTap", window, peer, tap, area);
  Signal_MouseTap(peer, window, tap, area);
}

void Voip2Impl::onVoipButtonPressed(void* window, const std::string& peer, voip::ButtonType button) {
  ON_WORKER_OR_POST(kMsgButtonPressed, &Voip2Impl::onVoipButtonPressed, window, peer, button);
  trace("onVoipButtonPressed", window, peer, button);
  if (!peer.empty() && sessions_.count(peer))
    Signal_ButtonPressed(peer, window, button);
}

void Voip2Impl::onVoipFrameSizeChanged(void* window, float aspect) {
  ON_WORKER_OR_POST(kMsgFrameSizeChanged, &Voip2Impl::onVoipFrameSizeChanged, window, aspect);
  trace("onVoipFrameSizeChanged", window, aspect);
  Signal_FrameSizeChanged(window, aspect);
}

void Voip2Impl::onVoipVideoStreamChanged(void* window, const std::string& peer, bool hasVideo) {
  ON_WORKER_OR_POST(kMsgVideoStreamChanged, &Voip2Impl::onVoipVideoStreamChanged, window, peer, hasVideo);
  trace("onVoipVideoStreamChanged", window, peer, hasVideo);
  Signal_VideoSreamChanged(peer, window, hasVideo);
}

void Voip2Impl::onVoipDeviceListChanged() {
  ON_WORKER_OR_POST(kMsgDeviceListChanged, &Voip2Impl::onVoipDeviceListChanged);
  trace("onVoipDeviceListChanged");
}

void Voip2Impl::onVoipTooSmallBandwidthForVideo() {
  ON_WORKER_OR_POST(kMsgTooSmallBandwidthForVideo, &Voip2Impl::onVoipTooSmallBandwidthForVideo);
  trace("onVoipTooSmallBandwidthForVideo");
}

void Voip2Impl::onVoipAudioPathChanged(int path) {
  ON_WORKER_OR_POST(kMsgAudioPathChanged, &Voip2Impl::onVoipAudioPathChanged, path);
  trace("onVoipAudioPathChanged", path);
}

void Voip2Impl::onVoipProximitySensorChanged(bool near) {
  ON_WORKER_OR_POST(kMsgProximitySensorChanged, &Voip2Impl::onVoipProximitySensorChanged, near);
  trace("onVoipProximitySensorChanged", near);
}

void Voip2Impl::onVoipApplicationStateChanged(bool active) {
  ON_WORKER_OR_POST(kMsgApplicationStateChanged, &Voip2Impl::onVoipApplicationStateChanged, active);
  trace("onVoipApplicationStateChanged", active);
}

void Voip2Impl::onVoipGsmCallStarted(bool started) {
  ON_WORKER_OR_POST(kMsgGsmCallStarted, &Voip2Impl::onVoipGsmCallStarted, started);
  trace("onVoipGsmCallStarted", started);
}

void Voip2Impl::onVoipSpeakerphoneModeChanged(bool on) {
  ON_WORKER_OR_POST(kMsgSpeakerphoneModeChanged, &Voip2Impl::onVoipSpeakerphoneModeChanged, on);
  trace("onVoipSpeakerphoneModeChanged", on);
}

void Voip2Impl::onVoipBluetoothHeadsetConnected(bool connected) {
  ON_WORKER_OR_POST(kMsgBluetoothHeadsetConnected, &Voip2Impl::onVoipBluetoothHeadsetConnected, connected);
  trace("onVoipBluetoothHeadsetConnected", connected);
}

void Voip2Impl::onVoipPointOfInterestTap(void* window, float x, float y) {
  ON_WORKER_OR_POST(kMsgPointOfInterestTap, &Voip2Impl::onVoipPointOfInterestTap, window, x, y);
  trace("onVoipPointOfInterestTap", window, x, y);
}

void Voip2Impl::onVoipPointOfInterestChanged(const std::string& uid, bool shown, float x, float y) {
  ON_WORKER_OR_POST(kMsgPointOfInterestChanged, &Voip2Impl::onVoipPointOfInterestChanged, uid, shown, x, y);
  trace("onVoipPointOfInterestChanged", uid, shown, x, y);
}

void Voip2Impl::onVoipZoomChanged(void* window, float zoom) {
  ON_WORKER_OR_POST(kMsgZoomChanged, &Voip2Impl::onVoipZoomChanged, window, zoom);
  trace("onVoipZoomChanged", window, zoom);
}

void Voip2Impl::onVoipCameraCapabilityChanged(const std::string& uid, VideoDeviceCapability capability) {
  ON_WORKER_OR_POST(kMsgCameraCapabilityChanged, &Voip2Impl::onVoipCameraCapabilityChanged, uid, capability);
  trace("onVoipCameraCapabilityChanged", uid);
  Signal_VideoDeviceCapabilityChanged(uid, capability);
}

void Voip2Impl::onVoipCameraStateChanged(const std::string& uid, int state, unsigned value) {
  ON_WORKER_OR_POST(kMsgCameraStateChanged, &Voip2Impl::onVoipCameraStateChanged, uid, state, value);
  trace("onVoipCameraStateChanged", uid, state, value);
}

void Voip2Impl::onVoipSnapDataReady(const std::string& name, SnapRecordingStatus status, unsigned a, unsigned b,
                                    const std::string& data) {
  ON_SIGNAL_OR_POST(kMsgSnapDataReady, &Voip2Impl::onVoipSnapDataReady, name, status, a, b, data);
  observer_.SnapRecordingStatusChanged(name.c_str(), status, a, b, data.empty() ? nullptr : data.data(),
                                       static_cast<unsigned>(data.size()));
}

// ---- observers of the parts (called on their threads)

void Voip2Impl::OnTransportMgr_ChannelInitialized(const std::string& peer) { onVoipTransportChannelInitialized(peer); }
void Voip2Impl::OnTransportMgr_MessageAvailable(const std::string& peer) { onVoipSendTransportMsgToPeer(peer); }
void Voip2Impl::OnTransportMgr_ConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                                      voip::ConnectionState video) {
  onVoipConnectionStateChanged(peer, audio, video);
}
void Voip2Impl::OnTransportMgr_IncomingMediaStateChanged(const std::string& peer, bool audio, bool video) {
  onVoipIncomingMediaStateChanged(peer, audio, video);
}
void Voip2Impl::OnTransportMgr_JitterBufferFlagsReceived(const std::string& peer, unsigned flags) {
  OnVoipJitterBufferFlagsReceived(peer, flags);
}
void Voip2Impl::OnTransportMgr_ZrtpStateChanged(const std::string& peer, voip::ZrtpState state) {
  onVoipZrtpStateChanged(peer, state);
}
void Voip2Impl::OnMediaAppData(const std::string& peer, unsigned char subtype, unsigned name,
                               const std::string& data) {
  onVoipMediaAppData(peer, subtype, name, data);
}
void Voip2Impl::OnMediaTransportQualityChanged(const std::string& peer, voip::ConnectionQuality quality) {
  onVoipConnectionQualityChanged(peer, quality);
}
bool Voip2Impl::OnMediaSendPacket(const std::string& peer, bool flag1, bool flag2, const uint8_t* data,
                                  unsigned length) {
  // Media threads: the transport manager is made and released on the
  // worker, which swaps it only under this lock.
  std::lock_guard<std::mutex> lock(transportLock_);
  if (!transportMgr_)
    return false;
  transportMgr_->SendMediaPacket(peer, flag1, flag2, data, length);
  return true;
}

void Voip2Impl::setTransportMgr(std::unique_ptr<voip::TransportMgr> transport) {
  KIT_RUN_ON(workerThread_.get());
  std::unique_ptr<voip::TransportMgr> gone;
  {
    std::lock_guard<std::mutex> lock(transportLock_);
    gone = std::move(transportMgr_);
    transportMgr_ = std::move(transport);
  }
  // Outside the lock: its destructor may wait for media threads that are
  // about to ask for it.
  gone.reset();
}
void Voip2Impl::OnMediaRecvStreamStarted(const std::string& peer, bool audio) {
  if (!onWorker()) {
    post(workerRunning_ ? workerThread_.get() : nullptr, kMsgMediaRecvStreamStarted,
         &Voip2Impl::OnMediaRecvStreamStarted, peer, audio);
    return;
  }
  trace("OnMediaRecvStreamStarted", peer, audio);
  // Media from the peer of an unanswered outgoing call: its acceptance is
  // late or lost, and the call goes on as accepted.
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_OutgoingAllocated)
    return;
  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->sig_AcceptByMedia(session->call_id(), false);
  processAcceptedOutgoingCall(session, false, std::string(), false);
}
void Voip2Impl::OnZambrelChannel_FirstFrameReadyRGB565(const std::string& data, unsigned width, unsigned height) {
  Signal_FirstFramePreviewForSnapReady(data, width, height);
}
void Voip2Impl::OnZambrelChannel_SnapDataReady(const std::string& name, SnapRecordingStatus status, unsigned a,
                                               unsigned b, const std::string& data) {
  onVoipSnapDataReady(name, status, a, b, data);
}
void Voip2Impl::OnAudioDeviceVolumeChange(voip::AudioDeviceType type, float level) {
  Signal_AudioDeviceVolumeChange(static_cast<DeviceType>(type), level);
}
void Voip2Impl::OnAudioDeviceMuteChange(voip::AudioDeviceType type, bool muted) {
  if (!onWorker()) {
    post(workerRunning_ ? workerThread_.get() : nullptr, kMsgAudioDeviceMuteChange,
         &Voip2Impl::OnAudioDeviceMuteChange, type, muted);
    return;
  }
  trace("OnAudioDeviceMuteChange", type, muted);
}
void Voip2Impl::OnAudioDeviceError(const std::string& text) {}
void Voip2Impl::OnAudioDeviceStatusChanged(voip::AudioDeviceState state) {}
void Voip2Impl::OnAudioRouteChanged(voip::AudioRoute route) {}
void Voip2Impl::onCameraMgr_StateChanged(const std::string& uid, int state, unsigned value) {
  onVoipCameraStateChanged(uid, state, value);
}
void Voip2Impl::onCameraMgr_Error(const std::string& uid, const std::string& text) {}
void Voip2Impl::onCameraMgr_POIStateChanged(const std::string& uid, bool shown, float x, float y) {
  onVoipPointOfInterestChanged(uid, shown, x, y);
}
void Voip2Impl::onCameraMgr_NewFrameI420(webrtc::VideoFrame& frame) {}
void Voip2Impl::onCameraMgr_NewStillFrame(webrtc::VideoFrame& frame) {}
void Voip2Impl::onCameraMgr_CapabilityChanged(const std::string& uid, VideoDeviceCapability capability) {
  onVoipCameraCapabilityChanged(uid, capability);
}
void Voip2Impl::NotifyMouseTap(void* window, const std::string& peer, MouseTap tap, ViewArea area) {
  onVoipMouseTap(window, peer, tap, area);
}
void Voip2Impl::NotifyButtonPressed(void* window, const std::string& peer, voip::ButtonType button) {
  onVoipButtonPressed(window, peer, button);
}
void Voip2Impl::NotifyFrameSizeChanged(void* window, float aspect) { onVoipFrameSizeChanged(window, aspect); }
void Voip2Impl::NotifyVideoStreamChanged(void* window, const std::string& peer, bool hasVideo) {
  onVoipVideoStreamChanged(window, peer, hasVideo);
}
void Voip2Impl::NotifyPointOfInterestTap(void* window, float x, float y) { onVoipPointOfInterestTap(window, x, y); }
void Voip2Impl::NotifyCameraZoomChanged(void* window, float zoom) { onVoipZoomChanged(window, zoom); }
void Voip2Impl::DeviceMonitoringListChanged() { onVoipDeviceListChanged(); }
void Voip2Impl::DeviceMonitoringBluetoothHeadsetChanged(bool connected) {
  onVoipBluetoothHeadsetConnected(connected);
}
void Voip2Impl::OnVideoEngine_TooSmallBandwidthForVideo() { onVoipTooSmallBandwidthForVideo(); }
void Voip2Impl::OsMonitor_AudioPathChanged(int path) { onVoipAudioPathChanged(path); }
void Voip2Impl::OsMonitor_ProximitySensorChanged(bool near) { onVoipProximitySensorChanged(near); }
void Voip2Impl::OsMonitor_ApplicationStateChanged(bool active) { onVoipApplicationStateChanged(active); }
void Voip2Impl::OsMonitor_GsmCallStarted(bool started) { onVoipGsmCallStarted(started); }
void Voip2Impl::OsMonitor_ActiveNetworkChanged(int type, int subtype) {}
void Voip2Impl::OsMonitor_LowMemoryWarning(int level, bool flag) {}
void Voip2Impl::OnSoundMgr_SpeakerphoneModeChanged(bool on) { onVoipSpeakerphoneModeChanged(on); }
void Voip2Impl::SendImMsg(const std::string& account, VoipOutgoingMsg type, const std::vector<char>& data,
                          unsigned msgIndex) {
  Signal_SendVoipMsg(account, type, std::string(data.begin(), data.end()), msgIndex);
}
void Voip2Impl::SendVoipMsgInt(const std::string& account, const std::string& peer, const im::SessionGuid& guid,
                               VoipOutgoingMsg type, const char* data, unsigned length, bool lastMsg) {
  std::vector<char> bytes;
  if (data && length)
    bytes.assign(data, data + length);
  if (msgQueue_) {
    msgQueue_->PushImMsg(guid, account, peer, type, bytes, lastMsg);
    return;
  }
  Signal_SendVoipMsg(account, type, std::string(bytes.begin(), bytes.end()), 0);
}
void Voip2Impl::MinimalBandwidthMode_StateChanged(bool on) {
  if (cameraMgr_)
    cameraMgr_->EnableMinimalBandwidthMode(on);
  Signal_MinimalBandwidthMode_StateChanged(on);
}
void Voip2Impl::MaskModelInitStatusChanged(bool ok, const std::string& text) {
  Signal_MaskModelInitStatusChanged(ok, text);
}
void Voip2Impl::MaskRenderInitStatusChanged(bool ok) { Signal_MaskRenderInitStatusChanged(ok); }
void Voip2Impl::MaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status) {
  if (!onWorker()) {
    post(workerRunning_ ? workerThread_.get() : nullptr, kMsgMaskLoadStatusChanged, &Voip2Impl::MaskLoadStatusChanged,
         path, status);
    return;
  }
  lastMaskLoadStatus_ = status > 1 ? MaskLoad_Failed : static_cast<MaskLoadStatus>(status);
  Signal_MaskLoadStatusChanged(path, lastMaskLoadStatus_);
}
void Voip2Impl::MaskPropsChanged(const mask::MaskProp& props) {}
void Voip2Impl::FaceDetectorResultChanged(unsigned faces) {
  if (!onWorker()) {
    post(workerRunning_ ? workerThread_.get() : nullptr, kMsgFaceDetectorResultChanged,
         &Voip2Impl::FaceDetectorResultChanged, faces);
    return;
  }
  Signal_FaceDetectorResultChanged(faces);
}

}  // namespace voip2
