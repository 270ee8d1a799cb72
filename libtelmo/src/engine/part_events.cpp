// Events of the engine parts: the observer calls made on the parts' own
// threads, and their handlers once they have hopped to "voip.w".
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/printable.h"
#include "engine/voip2_impl_internal.h"
#include "engine/webrtc_to_stat_converter.h"
#include "window/render/render_types.h"

namespace voip2 {

using namespace flow;

namespace {

// What a state the selected camera reports does to the engine.
enum class CameraBlock { kKeep, kSet, kClear };
// One row per camera state, read by onVoipCameraStateChanged. When emptyStill is set the handler
// returns before it looks at the other columns, so the status in such a row is not signalled.
struct CameraStateRule {
  DeviceStatus status;  // to the application
  CameraBlock block;    // of outgoing video in the media state
  // Turns outgoing video off and no more: no column turns it back on, so a later started state
  // leaves outgoingVideo_ as it finds it.
  bool videoOff;        // outgoing video switched off
  bool emptyStill;      // an empty still image instead of everything else
  bool abortsSnap;      // the mask preview's running snap is thrown away
};

// By webrtc::VideoCaptureState: started, running, stopped, failed, a still
// image that failed, and failed at start; later states do nothing.
constexpr CameraStateRule kCameraStateRules[] = {
    {static_cast<DeviceStatus>(0), CameraBlock::kKeep, false, false, false},
    {static_cast<DeviceStatus>(2), CameraBlock::kSet, false, false, true},
    {static_cast<DeviceStatus>(1), CameraBlock::kClear, false, false, false},
    {static_cast<DeviceStatus>(5), CameraBlock::kKeep, true, false, true},
    {static_cast<DeviceStatus>(0), CameraBlock::kKeep, false, true, false},
    {static_cast<DeviceStatus>(5), CameraBlock::kKeep, true, false, true},
};

// The state is used directly as the array index, so the rows must stay in the numeric order of the
// states. With six rows, 5 is the last state with a rule; 6 or -1 gives null, which the caller
// takes as nothing to do. The pointer refers to a constant table and does not expire.
const CameraStateRule* CameraStateRuleOf(int state) {
  if (state < 0 || state >= static_cast<int>(sizeof kCameraStateRules / sizeof kCameraStateRules[0]))
    return nullptr;
  return &kCameraStateRules[state];
}

// The tap a mask that takes mouse input receives.
constexpr webrtc::MouseEvent kMaskTapEvent = 10;

}  // namespace

// The six bytes the application gets from the camera's three flash flags.
VideoDeviceCapability VideoDeviceCapabilityOf(webrtc::VideoCaptureFlashModes modes) {
  // Each flag takes one byte of the packed value and counts as set when that byte is nonzero; bits
  // above the third byte are ignored. For modes 0x000100 just the second flag is set, and the six
  // results are 1, 0, 1, 1, 0, 1.
  const uint8_t first = modes & 0xFF, second = (modes >> 8) & 0xFF, third = (modes >> 16) & 0xFF;
  VideoDeviceCapability c{};
  // Entries 0 and 3 are unions: the second flag alone turns on both of them, besides its own
  // entries 2 and 5.
  c.flags[0] = first || second;
  c.flags[1] = first != 0;
  c.flags[2] = second != 0;
  c.flags[3] = third || second;
  c.flags[4] = third != 0;
  c.flags[5] = second != 0;
  return c;
}

// ---- events of the engine parts, on the worker

void Voip2Impl::onVoipMouseTap(void* window, const std::string& peer, MouseTap tap, ViewArea area) {
  // The handlers in this section open with this hop, so what follows it runs on the worker and may
  // use engine fields without a lock. The message id, the method and the argument list have to
  // match the enclosing handler, because the posted call comes back into the same method.
  ON_WORKER_OR_POST(kMsgMouseTap, &Voip2Impl::onVoipMouseTap, window, peer, tap, area);
  trace("onVoipMouseTap", window, peer, tap, area);
  Signal_MouseTap(peer, window, tap, area);
}

void Voip2Impl::onVoipButtonPressed(void* window, const std::string& peer, voip::ButtonType button) {
  ON_WORKER_OR_POST(kMsgButtonPressed, &Voip2Impl::onVoipButtonPressed, window, peer, button);
  trace("onVoipButtonPressed", window, peer, button);
  // The session may have ended while the press waited in the worker's queue, so it is looked up
  // here, at delivery. count() is used because indexing the map would create an entry for an
  // unknown peer.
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

void Voip2Impl::onVoipAudioPathChanged(bool wired) {
  ON_WORKER_OR_POST(kMsgAudioPathChanged, &Voip2Impl::onVoipAudioPathChanged, wired);
  trace("onVoipAudioPathChanged", wired);
  // Stored before the null check, so the headset state is remembered even while there is no sound
  // manager to tell.
  wiredHeadset_ = wired;
  if (soundMgr_)
    soundMgr_->SetWiredHeadsetOn(wired);
}

void Voip2Impl::onVoipProximitySensorChanged(bool near) {
  ON_WORKER_OR_POST(kMsgProximitySensorChanged, &Voip2Impl::onVoipProximitySensorChanged, near);
  trace("onVoipProximitySensorChanged", near);
  // A repeated report stops here, before the media state, the camera and the sound manager are
  // touched. The handler does not assign proximityNear_ itself; the new value travels as an
  // argument of updateMediaState.
  if (near == proximityNear_)
    return;
  // updateMediaState takes the complete set of eight inputs: the changed one is passed as its new
  // value and the other seven as the current fields. They are passed by position, so two flags in
  // swapped places could still compile and would change the wrong input.
  updateMediaState(outgoingAudio_, outgoingVideo_, near, appInactive_, gsmCallActive_, cameraBlocked_, micWanted_,
                   speakerWanted_);
  // Takes no arguments and so has to work from the engine's own state; keep it after
  // updateMediaState, which is what receives the new value.
  updateCameraState();
  if (soundMgr_)
    soundMgr_->SetProximityNear(near);
}

void Voip2Impl::onVoipApplicationStateChanged(bool inactive) {
  ON_WORKER_OR_POST(kMsgApplicationStateChanged, &Voip2Impl::onVoipApplicationStateChanged, inactive);
  trace("onVoipApplicationStateChanged", inactive);
  // There is no comparison with appInactive_ here, unlike the proximity handler, so a repeated
  // report goes through both updates again.
  updateMediaState(outgoingAudio_, outgoingVideo_, proximityNear_, inactive, gsmCallActive_, cameraBlocked_,
                   micWanted_, speakerWanted_);
  updateCameraState();
}

void Voip2Impl::onVoipGsmCallStarted(bool active) {
  ON_WORKER_OR_POST(kMsgGsmCallStarted, &Voip2Impl::onVoipGsmCallStarted, active);
  trace("onVoipGsmCallStarted", active);
  // The media state takes in the GSM call first, so by the time the application hears of the
  // interruption the engine has already been updated.
  updateMediaState(outgoingAudio_, outgoingVideo_, proximityNear_, appInactive_, active, cameraBlocked_, micWanted_,
                   speakerWanted_);
  // Told even when nothing changed.
  Signal_OnInterruptByGsmCall(active);
}

void Voip2Impl::onVoipSpeakerphoneModeChanged(bool on) {
  ON_WORKER_OR_POST(kMsgSpeakerphoneModeChanged, &Voip2Impl::onVoipSpeakerphoneModeChanged, on);
  trace("onVoipSpeakerphoneModeChanged", on);
  Signal_SpeakerphoneModeChanged(on);
}

void Voip2Impl::onVoipBluetoothHeadsetConnected(bool connected) {
  ON_WORKER_OR_POST(kMsgBluetoothHeadsetConnected, &Voip2Impl::onVoipBluetoothHeadsetConnected, connected);
  trace("onVoipBluetoothHeadsetConnected", connected);
  // Without a sound manager the report is dropped; this handler keeps no copy of the Bluetooth
  // state, in contrast to the wired headset flag.
  if (soundMgr_)
    soundMgr_->SetBluetoothHeadsetOn(connected);
}

void Voip2Impl::onVoipPointOfInterestTap(void* window, float x, float y) {
  ON_WORKER_OR_POST(kMsgPointOfInterestTap, &Voip2Impl::onVoipPointOfInterestTap, window, x, y);
  trace("onVoipPointOfInterestTap", window, x, y);
  if (!cameraMgr_)
    return;
  // A tap has at most one receiver. A mask that wants mouse input takes it regardless of tapLock_;
  // otherwise it sets the focus point, unless tapLock_ is set, and then the tap is dropped.
  if (maskMouseInput_)
    cameraMgr_->NotifyMaskMouseEvent(kMaskTapEvent, x, y);
  else if (!tapLock_)
    cameraMgr_->CameraFocusAtPoint(x, y);
}

void Voip2Impl::onVoipPointOfInterestChanged(const std::string& uid, bool shown, float x, float y) {
  ON_WORKER_OR_POST(kMsgPointOfInterestChanged, &Voip2Impl::onVoipPointOfInterestChanged, uid, shown, x, y);
  trace("onVoipPointOfInterestChanged", uid, shown, x, y);
  if (layoutMgr_)
    layoutMgr_->SetPointOfInterest(shown, x, y);
}

void Voip2Impl::onVoipZoomChanged(void* window, float zoom) {
  ON_WORKER_OR_POST(kMsgZoomChanged, &Voip2Impl::onVoipZoomChanged, window, zoom);
  trace("onVoipZoomChanged", window, zoom);
  if (cameraMgr_)
    cameraMgr_->CameraSetZoom(zoom);
}

void Voip2Impl::onVoipCameraCapabilityChanged(const std::string& uid, webrtc::VideoCaptureFlashModes modes,
                                              webrtc::VideoCaptureDeviceLocation location) {
  ON_WORKER_OR_POST(kMsgCameraCapabilityChanged, &Voip2Impl::onVoipCameraCapabilityChanged, uid, modes, location);
  trace("onVoipCameraCapabilityChanged", uid, modes, location);
  // Locations are folded into two values for the voice engine: 0 stays 0 and anything else becomes
  // 1, so a location of 2 is passed as 1. The capability signal below goes out whether or not
  // there is a voice engine.
  if (voeWrap_)
    voeWrap_->SetRecordingDeviceLocation(static_cast<voip::AudioDeviceLocation>(location != 0 ? 1 : 0));
  Signal_VideoDeviceCapabilityChanged(uid, VideoDeviceCapabilityOf(modes));
}

// Applies the rule row for the reported state. State 1, for example, aborts a running snap, sets
// the camera block, leaves the outgoing video wish alone and signals status 2; state 3 also aborts
// the snap, but switches video off, keeps the block as it was and signals status 5.
void Voip2Impl::onVoipCameraStateChanged(const std::string& uid, int state, unsigned value) {
  ON_WORKER_OR_POST(kMsgCameraStateChanged, &Voip2Impl::onVoipCameraStateChanged, uid, state, value);
  trace("onVoipCameraStateChanged", uid, state, value);
  // The capture thread has already compared the uid, but another camera may have been selected
  // while the message was queued. A late report from the previous device must not change the state
  // for the new one.
  if (!cameraMgr_ || uid != cameraMgr_->CameraGetSelectedDeviceUid())
    return;
  const CameraStateRule* rule = CameraStateRuleOf(state);
  if (!rule)
    return;
  if (rule->emptyStill) {
    webrtc::VideoFrame empty;
    // A default-constructed frame goes through the same entry as a real still image, so whoever
    // waits for the picture gets an answer. Neither the media state nor the device status changes.
    onCameraMgr_NewStillFrame(empty);
    return;
  }
  // Set for states 1, 3 and 5. The recording is ended before the media state is recomputed below.
  if (rule->abortsSnap)
    abortSnapRecording(findSession(kZambrelPeer), SnapRecording_CameraFailed);
  // Video and block are worked out in local copies and handed over in one updateMediaState call,
  // so no state with just one of the two changes applied comes about in between.
  bool video = outgoingVideo_;
  if (rule->videoOff)
    video = false;
  // kKeep matches neither branch below and leaves the current block in place. State 3 therefore
  // does not lift a block that state 1 set earlier; state 2 does.
  bool blocked = cameraBlocked_;
  if (rule->block == CameraBlock::kSet)
    blocked = true;
  else if (rule->block == CameraBlock::kClear)
    blocked = false;
  updateMediaState(outgoingAudio_, video, proximityNear_, appInactive_, gsmCallActive_, blocked, micWanted_,
                   speakerWanted_);
  // Signalled after the media state, so the application learns of the status once the engine has
  // acted on it.
  Signal_DeviceStatusChanged(VideoCapturing, uid, rule->status);
}

// ---- observers of the parts (called on their threads)

void Voip2Impl::OnTransportMgr_ChannelInitialized(const std::string& peer) { onVoipTransportChannelInitialized(peer); }
void Voip2Impl::OnTransportMgr_MessageAvailable(const std::string& peer) { onVoipSendTransportMsgToPeer(peer); }
// Connection and ZRTP reports always queue behind what the worker has
// already, so a report made on the worker cannot overtake an earlier one.
void Voip2Impl::OnTransportMgr_ConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                                      voip::ConnectionState video) {
  // The thread pointer is used as the target just while workerRunning_ is set; otherwise the
  // target is null. Calling the handler directly when already on the worker would lose the queue
  // order described above.
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgConnectionStateChanged,
               &Voip2Impl::onVoipConnectionStateChanged, peer, audio, video);
}
void Voip2Impl::OnTransportMgr_IncomingMediaStateChanged(const std::string& peer, bool audio, bool video) {
  onVoipIncomingMediaStateChanged(peer, audio, video);
}
void Voip2Impl::OnTransportMgr_JitterBufferFlagsReceived(const std::string& peer, unsigned flags) {
  OnVoipJitterBufferFlagsReceived(peer, flags);
}
void Voip2Impl::OnTransportMgr_ZrtpStateChanged(const std::string& peer, voip::ZrtpState state) {
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgZrtpStateChanged,
               &Voip2Impl::onVoipZrtpStateChanged, peer, state);
}
void Voip2Impl::OnMediaAppData(const std::string& peer, unsigned char subtype, unsigned name,
                               const std::string& data) {
  onVoipMediaAppData(peer, subtype, name, data);
}
void Voip2Impl::OnMediaTransportQualityChanged(const std::string& peer, voip::ConnectionQuality quality) {
  onVoipConnectionQualityChanged(peer, quality);
}
// True means that the packet was handed to the transport manager, not that it was sent:
// SendMediaPacket's outcome is not looked at. Null data, zero length or an absent transport
// manager gives false.
bool Voip2Impl::OnMediaSendPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data,
                                  unsigned length) {
  // Media threads: the transport manager is made and released on the
  // worker, which swaps it only under this lock.
  if (!data || length == 0)
    return false;
  // Held through SendMediaPacket, so setTransportMgr cannot move the manager out and destroy it in
  // mid-call. The mutex is not recursive: code reached from SendMediaPacket must not come back
  // here or into setTransportMgr on the same thread.
  std::lock_guard<std::mutex> lock(transportLock_);
  if (!transportMgr_)
    return false;
  transportMgr_->SendMediaPacket(peer, audio, rtcp, data, length);
  return true;
}

// Takes ownership of the new manager; passing null just releases the current one. Media threads
// see either the old or the new pointer, and null makes OnMediaSendPacket return false.
void Voip2Impl::setTransportMgr(std::unique_ptr<voip::TransportMgr> transport) {
  KIT_RUN_ON(workerThread_.get());
  // Declared outside the locked block so that the old manager outlives the lock.
  std::unique_ptr<voip::TransportMgr> gone;
  {
    std::lock_guard<std::mutex> lock(transportLock_);
    // The old pointer is moved out first because assigning straight over transportMgr_ would run
    // its destructor while the lock is held.
    gone = std::move(transportMgr_);
    transportMgr_ = std::move(transport);
  }
  // Outside the lock: its destructor may wait for media threads that are
  // about to ask for it.
  gone.reset();
}
void Voip2Impl::OnMediaRecvStreamStarted(const std::string& peer, bool audio) {
  // Off the worker the method posts itself and returns; the posted run finds onWorker() true and
  // does the work below.
  if (!onWorker()) {
    POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgMediaRecvStreamStarted,
         &Voip2Impl::OnMediaRecvStreamStarted, peer, audio);
    return;
  }
  trace("OnMediaRecvStreamStarted", peer, audio);
  // Media from the peer of an unanswered outgoing call: its acceptance is
  // late or lost, and the call goes on as accepted.
  SessionState_t* session = findSession(peer);
  // Media for an unknown peer, or for a call in any other state, needs nothing here.
  if (!session || session->get_session_state() != SessionState_OutgoingAllocated)
    return;
  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->sig_AcceptByMedia(session->call_id(), false);
  processAcceptedOutgoingCall(session, false, std::string(), false);
}
// The voice engine's threads: volume reports, errors, routes and device
// states touch no engine state; mute reports change it, on the worker.
void Voip2Impl::OnAudioDeviceVolumeChange(voip::AudioDeviceType type, float level) {
  // Raised on the calling thread, without a hop, so listeners must expect it off the worker. The
  // cast keeps the number, which requires the two device type enums to agree in value.
  Signal_AudioDeviceVolumeChange(static_cast<DeviceType>(type), level);
}
void Voip2Impl::OnAudioDeviceMuteChange(voip::AudioDeviceType type, bool muted) {
  // The same self-posting as in OnMediaRecvStreamStarted: the fields below are changed on the
  // worker.
  if (!onWorker()) {
    POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgAudioDeviceMuteChange,
         &Voip2Impl::OnAudioDeviceMuteChange, type, muted);
    return;
  }
  trace("OnAudioDeviceMuteChange", type, muted);
  // The media state holds wishes, not mutes, so the flag is inverted: muting the recording device
  // passes micWanted as false, and unmuting the playout device passes speakerWanted as true. The
  // raw mute flag is kept beside it. Other device types leave without a signal.
  if (type == voip::AudioDevice_Recording) {
    recordingMuted_ = muted;
    updateMediaState(outgoingAudio_, outgoingVideo_, proximityNear_, appInactive_, gsmCallActive_, cameraBlocked_,
                     !muted, speakerWanted_);
  } else if (type == voip::AudioDevice_Playout) {
    playoutMuted_ = muted;
    updateMediaState(outgoingAudio_, outgoingVideo_, proximityNear_, appInactive_, gsmCallActive_, cameraBlocked_,
                     micWanted_, !muted);
  } else {
    return;
  }
  Signal_AudioDeviceMuteChange(static_cast<DeviceType>(type), muted);
}
void Voip2Impl::OnAudioDeviceError(const std::string& text) {
  if (auto* stat = Stat())
    stat->AudioDeviceError(text);
}
// A state or route outside the converters' tables has no statistics code:
// it is not reported rather than reported with an arbitrary one.
void Voip2Impl::OnAudioDeviceStatusChanged(voip::AudioDeviceState state) {
  // The marker for no match: code starts out as -1 and keeps it when the converter has no entry
  // for the state. This relies on -1 not being a real statistics code.
  constexpr auto kUnknown = static_cast<voip::call_stat::CallStatInt::DeviceStatusCode>(-1);
  auto code = kUnknown;
  WebrtcToStatNamespaceConverter::AudioDeviceState(state, code);
  if (code != kUnknown)
    if (auto* stat = Stat())
      stat->AudioDeviceStatus(code);
  // Separate from the statistics above: state 0 is signalled as status 0 and state 1 as status 3,
  // with an empty uid. Other states may reach statistics but are not signalled to the application.
  if (state == 0)
    Signal_DeviceStatusChanged(AudioPlayback, std::string(), static_cast<DeviceStatus>(0));
  else if (state == 1)
    Signal_DeviceStatusChanged(AudioPlayback, std::string(), static_cast<DeviceStatus>(3));
}
void Voip2Impl::OnAudioRouteChanged(voip::AudioRoute route) {
  // The same -1 marker as for device states, here for the route's path code.
  constexpr auto kUnknown = static_cast<voip::call_stat::CallStatInt::AudioDevicePathCode>(-1);
  auto code = kUnknown;
  WebrtcToStatNamespaceConverter::AudioPath(route, code);
  if (code != kUnknown)
    if (auto* stat = Stat())
      stat->AudioDevicePath(code);
}
// The capture threads: the selected camera's state reaches statistics at
// once and the worker by message; other devices are dropped.
void Voip2Impl::onCameraMgr_StateChanged(const std::string& uid, webrtc::VideoCaptureDeviceType kind,
                                         webrtc::VideoCaptureDeviceLocation location, webrtc::VideoCaptureState state,
                                         unsigned value) {
  // Loaded once into a local, so the null check and the call use the same pointer even if the
  // worker changes callbackCamera_ meanwhile. The worker's handlers use cameraMgr_ instead.
  CameraMgr* camera = callbackCamera_.load();
  if (!camera || uid != camera->CameraGetSelectedDeviceUid())
    return;
  using Stat = voip::call_stat::CallStatInt;
  // All three codes start as -1, and statistics are told just when the converter has filled in
  // every one of them; a partly known combination is left out.
  auto statType = static_cast<Stat::VideoCaptureDeviceType>(-1);
  auto statLocation = static_cast<Stat::VideoCaptureDeviceLocation>(-1);
  auto status = static_cast<Stat::DeviceStatusCode>(-1);
  WebrtcToStatNamespaceConverter::VideoCaptureDevice(kind, location, state, statType, statLocation, status);
  // The qualified name is needed because the local alias Stat hides the function of the same name.
  if (auto* stat = voip2::flow::Stat())
    if (statType != -1 && statLocation != -1 && status != -1)
      stat->VideoDeviceStatus(statType, statLocation, status);
  // Sent on even when statistics had no code for the state; CameraStateRuleOf does its own range
  // check on the worker.
  onVoipCameraStateChanged(uid, state, value);
}
void Voip2Impl::onCameraMgr_Error(const std::string& uid, const std::string& text) {
  // The same selected-camera filter as for states. An error text goes to statistics and causes no
  // engine change here.
  CameraMgr* camera = callbackCamera_.load();
  if (!camera || uid != camera->CameraGetSelectedDeviceUid())
    return;
  if (auto* stat = voip2::flow::Stat())
    stat->VideoDeviceError(text);
}
void Voip2Impl::onCameraMgr_POIStateChanged(const std::string& uid, bool shown, float x, float y) {
  onVoipPointOfInterestChanged(uid, shown, x, y);
}
// The local picture goes to the windows from the capturing thread itself.
void Voip2Impl::onCameraMgr_NewFrameI420(webrtc::VideoFrame& frame) {
  // Frames skip the worker, so its queue does not delay the preview. The layout pointer is loaded
  // once for both check and use, and a frame that arrives while there is none is dropped.
  if (auto* layout = previewLayout_.load())
    layout->RenderVideoFrameI420(webrtc::kPeerPreview, frame);
}
void Voip2Impl::onCameraMgr_CapabilityChanged(const std::string& uid, webrtc::VideoCaptureFlashModes modes,
                                              webrtc::VideoCaptureDeviceLocation location) {
  onVoipCameraCapabilityChanged(uid, modes, location);
}
// The window observers from here on pass their arguments through unchanged; the hop to the worker
// is left to the onVoip handlers they call.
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
// The monitor's reports always queue behind what the worker has already
// (the ones made inside StartOsMonitor run after the current message); the
// network and memory reports only go to statistics.
void Voip2Impl::OsMonitor_AudioPathChanged(bool wired) {
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgAudioPathChanged, &Voip2Impl::onVoipAudioPathChanged,
               wired);
}
void Voip2Impl::OsMonitor_ProximitySensorChanged(bool near) {
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgProximitySensorChanged,
               &Voip2Impl::onVoipProximitySensorChanged, near);
}
void Voip2Impl::OsMonitor_ApplicationStateChanged(bool inactive) {
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgApplicationStateChanged,
               &Voip2Impl::onVoipApplicationStateChanged, inactive);
}
void Voip2Impl::OsMonitor_GsmCallStarted(bool active) {
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgGsmCallStarted, &Voip2Impl::onVoipGsmCallStarted,
               active);
}
void Voip2Impl::OsMonitor_ActiveNetworkChanged(NetworkInfo::NetworkType type, NetworkInfo::NetworkSubtype subtype) {
  if (auto* stat = Stat())
    stat->ActiveNetworkChanged(type, subtype);
}
void Voip2Impl::OsMonitor_LowMemoryWarning(bool critical, int level, int, int) {
  // The arguments change places: the callback has critical before level, the statistics call has
  // level first. The two unnamed numbers are not reported.
  if (auto* stat = Stat())
    stat->LowMemoryWarning(level, critical);
}
void Voip2Impl::OnSoundMgr_SpeakerphoneModeChanged(bool on) {
  // Queued even if the sound manager reports from the worker itself, so the application is not
  // signalled from inside a sound manager call.
  POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, kMsgSpeakerphoneModeChanged,
               &Voip2Impl::onVoipSpeakerphoneModeChanged, on);
}
void Voip2Impl::SendImMsg(const std::string& account, VoipOutgoingMsg type, const std::vector<char>& data,
                          unsigned msgIndex) {
  // Built from the iterator range, so zero bytes inside the message are kept; an empty vector
  // gives an empty string.
  Signal_SendVoipMsg(account, type, std::string(data.begin(), data.end()), msgIndex);
}
// With a message queue, the queue gets the message together with guid, peer and lastMsg. Without
// one it is signalled at once with index 0, and those three values are not passed on.
void Voip2Impl::SendVoipMsgInt(const std::string& account, const std::string& peer, const im::SessionGuid& guid,
                               VoipOutgoingMsg type, const char* data, unsigned length, bool lastMsg) {
  std::vector<char> bytes;
  // Null data or zero length yields an empty message, which is still sent.
  if (data && length)
    bytes.assign(data, data + length);
  if (msgQueue_) {
    msgQueue_->PushImMsg(guid, account, peer, type, bytes, lastMsg);
    return;
  }
  Signal_SendVoipMsg(account, type, std::string(bytes.begin(), bytes.end()), 0);
}
void Voip2Impl::MinimalBandwidthMode_StateChanged(bool on) {
  // The camera is switched before the application is told; without a camera manager the signal
  // still goes out.
  if (cameraMgr_)
    cameraMgr_->EnableMinimalBandwidthMode(on);
  Signal_MinimalBandwidthMode_StateChanged(on);
}
}  // namespace voip2
