// Masks, still images and snap recordings of the mask preview: what the
// application asks for (on "voip.w"), the mask engine's reports (from the
// capture buffer's threads) and the mask-preview channel's pictures and file
// bytes (from the capture and writer threads).
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "engine/mask_effects.h"
#include "engine/voip2_impl_internal.h"

namespace voip2 {

using namespace flow;

namespace {

// The voice effects a mask's properties name, compared without case.
struct EffectName {
  // Written in capitals here, but the lookup ignores case, so a mask may also spell it "Echo" or
  // "echo".
  const char* name;
  voip::e_AudioEffect effect;
};
// The lookup walks the table from the top and takes the first match. The order of the rows has no
// effect as long as no name occurs twice, and a further effect needs only a further row.
constexpr EffectName kEffectNames[] = {
    {"CHORUS", voip::AudioEffect_Chorus},
    {"ECHO", voip::AudioEffect_Echo},
    {"ENHANCER", voip::AudioEffect_Enhancer},
    {"EXCITER", voip::AudioEffect_Exciter},
    {"FLANGER", voip::AudioEffect_Flanger},
    {"FULLWAVE_RECTIFIER", voip::AudioEffect_FullwaveRectifier},
    {"HALFWAVE_RECTIFIER", voip::AudioEffect_HalfwaveRectifier},
    {"MOORER_REVERB", voip::AudioEffect_MoorerReverb},
    {"NETWORK_REVERB", voip::AudioEffect_NetworkReverb},
    {"PHASER", voip::AudioEffect_Phaser},
    {"SLAPBACK", voip::AudioEffect_Slapback},
    {"TREMOLO", voip::AudioEffect_Tremolo},
    {"WAHWAH", voip::AudioEffect_Wahwah},
    {"OLD_PHONE", voip::AudioEffect_OldPhone},
    {"DEESSER", voip::AudioEffect_Deesser},
    {"TROLL_VOICE", voip::AudioEffect_TrollVoice},
};

// Slots the effect processor has; it refuses the others.
constexpr int kPresetEffectSlots = 3;
// Asked of the camera at every snap start; the Linux capture device ignores it.
constexpr auto kSnapFocusAndExposure = static_cast<webrtc::VideoCaptureFocusAndExposureMode>(2);

}  // namespace

voip::e_AudioEffect AudioEffectOfName(const std::string& name) {
  for (const EffectName& e : kEffectNames)
    if (strcasecmp(e.name, name.c_str()) == 0)
      return e.effect;
  // An unknown name still uses up its position, because the caller derives the slot from the place
  // in the list: {"ECHO", "x", "PHASER"} puts echo in slot 0, nothing in slot 1 and the phaser in
  // slot 2.
  return voip::AudioEffect_None;
}

void ApplyMaskVoiceEffects(const mask::MaskProp& props, VoiceEffectTarget& target) {
  target.SetPitch(1.0f);
  // A new mask may name fewer effects than the one before it. With a single name, slots 1 and 2
  // would keep the old mask's effects if they were not switched off first.
  for (int slot = 0; slot < kPresetEffectSlots; ++slot)
    target.SetEffect(slot, voip::AudioEffect_None);
  // Not bounded by kPresetEffectSlots: a fourth name is offered as slot 3 and left to the target,
  // whose answer is not looked at.
  for (size_t slot = 0; slot < props.voiceEffects.size(); ++slot)
    target.SetEffect(static_cast<int>(slot), AudioEffectOfName(props.voiceEffects[slot]));
  target.SetPitch(props.pitch);
}

// ---- masks

void Voip2Impl::onAppInitMaskEngine(const std::string& folder) {
  // A call from another thread is queued with its arguments and runs again on "voip.w", so what
  // follows may use the engine's members without a lock. The other onApp methods begin the same
  // way.
  ON_WORKER_OR_POST(kMsgInitMaskEngine, &Voip2Impl::onAppInitMaskEngine, folder);
  trace("onAppInitMaskEngine", folder);
  // Without a camera manager the request ends here and no status is signalled.
  if (cameraMgr_)
    cameraMgr_->InitializeMaskEngine(folder);
}

void Voip2Impl::onAppLoadMask(const std::string& path) {
  ON_WORKER_OR_POST(kMsgLoadMask, &Voip2Impl::onAppLoadMask, path);
  trace("onAppLoadMask", path);
  if (cameraMgr_)
    cameraMgr_->LoadMask(path);
}

void Voip2Impl::onAppSetEffect(int slot, voip::e_AudioEffect effect) {
  ON_WORKER_OR_POST(kMsgSetEffect, &Voip2Impl::onAppSetEffect, slot, effect);
  trace("onAppSetEffect", slot, effect);
  // The application's choice goes to each current session and to the voice engine wrapper, while
  // the effects of a mask go to the preview session alone.
  for (auto& entry : sessions_)
    entry.second->SetEffect(slot, effect);
  if (voeWrap_)
    voeWrap_->SetEffect(slot, effect);
}

void Voip2Impl::onAppSetPitch(float pitch) {
  ON_WORKER_OR_POST(kMsgSetPitch, &Voip2Impl::onAppSetPitch, pitch);
  trace("onAppSetPitch", pitch);
  for (auto& entry : sessions_)
    entry.second->SetPitch(pitch);
  if (voeWrap_)
    voeWrap_->SetPitch(pitch);
}

// No hop to the worker, unlike the load status: this report changes no member of the engine and
// only passes through the statistics to the signal.
void Voip2Impl::MaskModelInitStatusChanged(bool ok, const std::string& text) {
  if (auto* stat = Stat())
    stat->MaskEngineTrackerInitStatus(ok);
  Signal_MaskModelInitStatusChanged(ok, text);
}

void Voip2Impl::MaskRenderInitStatusChanged(bool ok) {
  if (auto* stat = Stat())
    stat->MaskEngineRenderInitStatus(ok);
  Signal_MaskRenderInitStatusChanged(ok);
}

void Voip2Impl::MaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status,
                                      const std::string& name) {
  // The hop comes first because lastMaskLoadStatus_ is written below and belongs to the worker.
  // The thread's pointer is handed over only while workerRunning_ holds, since a report can still
  // come in while the engine is shutting down.
  if (!onWorker()) {
    POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgMaskLoadStatusChanged,
                 &Voip2Impl::MaskLoadStatusChanged, path, status, name);
    return;
  }
  trace("MaskLoadStatusChanged", path, status);
  if (auto* stat = Stat())
    stat->MaskLoadStatusUpdate(path, status, name);
  // A cleared mask reports an empty path: statistics only.
  if (path.empty())
    return;
  // Statuses 0 and 1 keep their number in the application's enum; anything higher is folded into
  // one failure, so 2 and 5 both become MaskLoad_Failed. The precise status has already gone to
  // the statistics.
  lastMaskLoadStatus_ = status > 1 ? MaskLoad_Failed : static_cast<MaskLoadStatus>(status);
  Signal_MaskLoadStatusChanged(path, lastMaskLoadStatus_);
}

// The properties are copied into the message.
void Voip2Impl::MaskPropsChanged(const mask::MaskProp& props) { onVoipMaskPropsChanged(props); }

void Voip2Impl::onVoipMaskPropsChanged(const mask::MaskProp& props) {
  ON_WORKER_OR_POST(kMsgMaskPropsChanged, &Voip2Impl::onVoipMaskPropsChanged, props);
  trace("onVoipMaskPropsChanged", props.numFaces, props.pitch, props.mouseInput, props.flag);
  // With no preview open, the mask's effects and pitch are dropped, but the tap lock and the mouse
  // setting below are stored all the same.
  if (SessionState_t* preview = findSession(kZambrelPeer))
    ApplyMaskVoiceEffects(props, *preview);
  // Stored inverted, and onAppCaptureStillImage inverts it once more, so the camera receives
  // props.flag as the mask gave it. Change both places together.
  tapLock_ = !props.flag;
  maskMouseInput_ = props.mouseInput;
  if (layoutMgr_)
    layoutMgr_->EnableMaskMouseNotification(props.mouseInput);
}

void Voip2Impl::FaceDetectorResultChanged(unsigned faces) {
  if (!onWorker()) {
    POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgFaceDetectorResultChanged,
                 &Voip2Impl::FaceDetectorResultChanged, faces);
    return;
  }
  Signal_FaceDetectorResultChanged(faces);
}

// ---- still images

void Voip2Impl::onAppCaptureStillImage() {
  ON_WORKER_OR_POST(kMsgCaptureStillImage, &Voip2Impl::onAppCaptureStillImage);
  trace("onAppCaptureStillImage");
  // Stills belong to the preview. Without its session the request gets no answer at all, not even
  // the empty image sent further down.
  if (!findSession(kZambrelPeer))
    return;
  if (cameraMgr_) {
    cameraMgr_->CameraCaptureStillImage(!tapLock_);
    return;
  }
  // No camera manager, so no capture device: the answer is the empty image.
  webrtc::VideoFrame empty;
  onCameraMgr_NewStillFrame(empty);
}

// Also called directly with an empty frame when there is no camera manager, so a null buffer and a
// zero length are ordinary input here.
void Voip2Impl::onCameraMgr_NewStillFrame(webrtc::VideoFrame& frame) {
  const char* at = reinterpret_cast<const char*>(frame.Buffer());
  // The bytes are copied, as the frame stays with the caller. A null buffer or zero length gives
  // an empty string, and the size is then signalled as 0 by 0 whatever the frame says, so a
  // receiver can go by the empty bytes.
  const std::string bytes = at && frame.Length() ? std::string(at, at + frame.Length()) : std::string();
  Signal_StillImageReady(bytes, bytes.empty() ? 0 : frame.Width(), bytes.empty() ? 0 : frame.Height());
}

// ---- snap recordings

void Voip2Impl::onAppStartSnapRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode,
                                        int chunkSeconds) {
  ON_WORKER_OR_POST(kMsgStartSnapRecording, &Voip2Impl::onAppStartSnapRecording, name, firstFramePreview, mode,
                    chunkSeconds);
  trace("onAppStartSnapRecording", name, firstFramePreview, mode, chunkSeconds);
  SessionState_t* preview = findSession(kZambrelPeer);
  // Answered with a status of its own, so that the caller is not left waiting for a snap that
  // cannot begin.
  if (!preview) {
    Signal_SnapRecordingStatusChanged(name, SnapRecording_NoPreview, 0, 0, std::string());
    return;
  }
  // Also an empty name while no snap runs: a snap named "" could not be
  // stopped (a stop with "" means the snap under way) nor aborted.
  if (preview->snap_name() == name)
    return;
  if (cameraMgr_)
    cameraMgr_->CameraSetFocusAndExposureMode(kSnapFocusAndExposure);
  // A different name while a snap is running is not filtered out above; it reaches StartRecording,
  // whose result decides between the two statuses.
  const bool started = preview->StartRecording(name, firstFramePreview, mode, chunkSeconds);
  Signal_SnapRecordingStatusChanged(name, started ? SnapRecording_Started : SnapRecording_StartFailed, 0, 0,
                                    std::string());
}

void Voip2Impl::onAppStopSnapRecording(std::string name, bool discard) {
  ON_WORKER_OR_POST(kMsgStopSnapRecording, &Voip2Impl::onAppStopSnapRecording, name, discard);
  trace("onAppStopSnapRecording", name, discard);
  SessionState_t* preview = findSession(kZambrelPeer);
  if (!preview)
    return;
  // This is why the name is taken by value. If no snap runs, snap_name() is empty as well, and the
  // next check ends the call without a report.
  if (name.empty())
    name = preview->snap_name();
  // A stop that names another snap is ignored, so one that arrives late cannot end a newer
  // recording.
  if (name.empty() || name != preview->snap_name())
    return;
  if (discard) {
    preview->StopRecording_DeleteFile();
    reportSnapAfterBytes(name, SnapRecording_Discarded, 0, 0);
    return;
  }
  // Filled in by the stop and used only when there was video; otherwise the report carries 0 by 0.
  unsigned width = 0, height = 0;
  const bool video = preview->StopRecording_WaitRecordingComplete(width, height);
  if (video)
    reportSnapAfterBytes(name, SnapRecording_Completed, width, height);
  else
    reportSnapAfterBytes(name, SnapRecording_NoVideo, 0, 0);
}

// Takes a plain session pointer, so it must be called on the worker: queued, the message could run
// after the session is gone. A null session, or one with no snap under way, is accepted and
// reports nothing.
void Voip2Impl::abortSnapRecording(SessionState_t* session, SnapRecordingStatus status) {
  KIT_RUN_ON(workerThread_.get());
  if (!session || session->snap_name().empty())
    return;
  // Copied before the stop, so that the report does not depend on what the session keeps of the
  // name afterwards.
  const std::string name = session->snap_name();
  session->StopRecording_DeleteFile();
  reportSnapAfterBytes(name, status, 0, 0);
}

// Queued even from the worker: the file bytes a stop made are already on
// their way to the signal thread, and its report follows them there.
void Voip2Impl::reportSnapAfterBytes(const std::string& name, SnapRecordingStatus status, unsigned width,
                                     unsigned height) {
  // Once the worker has stopped, the report is dropped. Otherwise the new message data passes to
  // the queue and is freed in SnapReportRelay::OnMessage.
  if (workerRunning_)
    workerThread_->Post(&snapReportRelay_, 0,
                        new talk_base::TypedMessageData<SnapReport>(SnapReport{name, status, width, height}));
}

void Voip2Impl::SnapReportRelay::OnMessage(talk_base::Message* msg) {
  // In this kit the handler owns pdata. Holding it here frees it on return, after the signal has
  // read the fields through r.
  std::unique_ptr<talk_base::MessageData> owned(msg->pdata);
  // The cast relies on reportSnapAfterBytes being the one that posts to this relay; data of
  // another type would be misread.
  const SnapReport& r = static_cast<talk_base::TypedMessageData<SnapReport>*>(owned.get())->data();
  engine_.Signal_SnapRecordingStatusChanged(r.name, r.status, r.width, r.height, std::string());
}

void Voip2Impl::OnZambrelChannel_FirstFrameReadyRGB565(const std::vector<char>& pixels, unsigned width,
                                                       unsigned height) {
  // RGB565 takes two bytes a pixel and they may be zero, so the string must be read by its length,
  // not as a C string.
  Signal_FirstFramePreviewForSnapReady(std::string(pixels.begin(), pixels.end()), width, height);
}

// The writer's thread: straight to the signal thread, in file order.
void Voip2Impl::OnZambrelChannel_SnapDataReady(const std::string& name, long, const void* data, unsigned long size,
                                               unsigned width, unsigned height) {
  const char* at = static_cast<const char*>(data);
  // Copied at once because the bytes travel on in a message, while the pointer need not outlive
  // this call.
  onVoipSnapDataReady(name, width, height, at && size ? std::string(at, at + size) : std::string());
}

void Voip2Impl::onVoipSnapDataReady(const std::string& name, unsigned width, unsigned height,
                                    const std::string& data) {
  ON_SIGNAL_OR_POST(kMsgSnapDataReady, &Voip2Impl::onVoipSnapDataReady, name, width, height, data);
  Signal_SnapRecordingStatusChanged(name, SnapRecording_Data, data.empty() ? 0 : width, data.empty() ? 0 : height,
                                    data);
}

}  // namespace voip2
