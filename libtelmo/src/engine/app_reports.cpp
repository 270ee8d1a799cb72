// Reports to the application, each run on the signal thread "voip.s" (and
// until StartSignaling, kept in its queue).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/voip2_impl_internal.h"

namespace voip2 {

using namespace flow;

// ---- reports to the application, on "voip.s"

void Voip2Impl::Signal_SendVoipMsg(const std::string& account, VoipOutgoingMsg type, const std::string& data,
                                   unsigned msgIndex) {
  // This has to stay the first statement: a call from another thread is posted to "voip.s" as a
  // call of this same method, and the lines below are meant to run only there. The arguments must
  // therefore repeat the method's parameters completely and in order. The other reports follow the
  // same pattern, each with its own message id.
  ON_SIGNAL_OR_POST(kMsgSignalSendVoipMsg, &Voip2Impl::Signal_SendVoipMsg, account, type, data, msgIndex);
  // This report goes to the connection, not to the observer. Empty data becomes a null pointer
  // with size 0; otherwise the size travels with the pointer, so the bytes may contain zeros.
  connection_.SendVoipMsg(account.c_str(), type, data.empty() ? nullptr : data.data(),
                          static_cast<unsigned>(data.size()), msgIndex);
}

void Voip2Impl::Signal_MissedCall(const std::string& account, const std::string& peer, const std::string& callId,
                                  unsigned timestamp) {
  ON_SIGNAL_OR_POST(kMsgSignalMissedCall, &Voip2Impl::Signal_MissedCall, account, peer, callId, timestamp);
  // The pointers lead into this call's own strings, so a receiver that wants to keep the text must
  // copy it before returning.
  observer_.MissedCall(account.c_str(), peer.c_str(), callId.c_str(), timestamp);
}

void Voip2Impl::Signal_MouseTap(const std::string& peer, void* window, MouseTap tap, ViewArea area) {
  // The window is an opaque handle here: it is carried along and handed over without being
  // dereferenced.
  ON_SIGNAL_OR_POST(kMsgSignalMouseTap, &Voip2Impl::Signal_MouseTap, peer, window, tap, area);
  observer_.RenderMouseTap(peer.c_str(), window, tap, area);
}

void Voip2Impl::Signal_ButtonPressed(const std::string& peer, void* window, voip::ButtonType button) {
  ON_SIGNAL_OR_POST(kMsgSignalButtonPressed, &Voip2Impl::Signal_ButtonPressed, peer, window, button);
  observer_.ButtonPressed(peer.c_str(), window, button);
}

void Voip2Impl::Signal_FrameSizeChanged(void* window, float aspect) {
  // No peer is named in this report, so the window handle is the only thing that tells the
  // receiver which view changed.
  ON_SIGNAL_OR_POST(kMsgSignalFrameSizeChanged, &Voip2Impl::Signal_FrameSizeChanged, window, aspect);
  observer_.FrameSizeChanged(window, aspect);
}

void Voip2Impl::Signal_VideoSreamChanged(const std::string& peer, void* window, bool hasVideo) {
  ON_SIGNAL_OR_POST(kMsgSignalVideoSreamChanged, &Voip2Impl::Signal_VideoSreamChanged, peer, window, hasVideo);
  observer_.VideoStreamChanged(peer.c_str(), window, hasVideo);
}

void Voip2Impl::Signal_DeviceListChanged(DeviceType type) {
  // Carries only the kind of device, not the new list itself.
  ON_SIGNAL_OR_POST(kMsgSignalDeviceListChanged, &Voip2Impl::Signal_DeviceListChanged, type);
  observer_.DeviceListChanged(type);
}

void Voip2Impl::Signal_DeviceStatusChanged(DeviceType type, const std::string& uid, DeviceStatus status) {
  // The uid tells devices of the same type apart, so both values have to travel together.
  ON_SIGNAL_OR_POST(kMsgSignalDeviceStatusChanged, &Voip2Impl::Signal_DeviceStatusChanged, type, uid, status);
  observer_.DeviceStatusChanged(type, uid.c_str(), status);
}

void Voip2Impl::Signal_SpeakerphoneModeChanged(bool on) {
  ON_SIGNAL_OR_POST(kMsgSignalSpeakerphoneModeChanged, &Voip2Impl::Signal_SpeakerphoneModeChanged, on);
  observer_.AudioDeviceSpeakerphoneChanged(on);
}

void Voip2Impl::Signal_AudioDeviceVolumeChange(DeviceType type, float volume) {
  // The volume is handed on as it came, with no scaling or clamping on the way.
  ON_SIGNAL_OR_POST(kMsgSignalAudioDeviceVolumeChange, &Voip2Impl::Signal_AudioDeviceVolumeChange, type, volume);
  observer_.AudioDeviceVolumeChanged(type, volume);
}

void Voip2Impl::Signal_AudioDeviceMuteChange(DeviceType type, bool mute) {
  ON_SIGNAL_OR_POST(kMsgSignalAudioDeviceMuteChange, &Voip2Impl::Signal_AudioDeviceMuteChange, type, mute);
  observer_.AudioDeviceMuteChanged(type, mute);
}

void Voip2Impl::Signal_MinimalBandwidthMode_StateChanged(bool on) {
  // CodecMgr announces its mode changes on "voip.w", while the application is told on "voip.s", so
  // a report raised there has to pass through this post.
  ON_SIGNAL_OR_POST(kMsgSignalMinimalBandwidthModeStateChanged, &Voip2Impl::Signal_MinimalBandwidthMode_StateChanged,
                    on);
  observer_.MinimalBandwidthMode_StateChanged(on);
}

void Voip2Impl::Signal_StillImageReady(const std::string& data, unsigned width, unsigned height) {
  ON_SIGNAL_OR_POST(kMsgSignalStillImageReady, &Voip2Impl::Signal_StillImageReady, data, width, height);
  // An image without bytes arrives as a null pointer and size 0, but its width and height are
  // still passed, so the receiver has to test the data and not the dimensions.
  observer_.StillImageReady(data.empty() ? nullptr : data.data(), static_cast<unsigned>(data.size()), width, height);
}

void Voip2Impl::Signal_FirstFramePreviewForSnapReady(const std::string& data, unsigned width, unsigned height) {
  ON_SIGNAL_OR_POST(kMsgSignalFirstFramePreviewForSnapReady, &Voip2Impl::Signal_FirstFramePreviewForSnapReady, data,
                    width, height);
  // Same convention as for the still image: 0 bytes give a null pointer, and the size counts
  // bytes, not pixels.
  observer_.FirstFramePreviewForSnapReady(data.empty() ? nullptr : data.data(), static_cast<unsigned>(data.size()), width, height);
}

void Voip2Impl::Signal_SnapRecordingStatusChanged(const std::string& name, SnapRecordingStatus status,
                                                  unsigned width, unsigned height, const std::string& data) {
  ON_SIGNAL_OR_POST(kMsgSignalSnapRecordingStatusChanged, &Voip2Impl::Signal_SnapRecordingStatusChanged, name, status,
                    width, height, data);
  // The observer takes the data behind the dimensions, in the order of this method's parameters.
  // An empty name still arrives as a valid empty string, whereas empty data arrives as null.
  observer_.SnapRecordingStatusChanged(name.c_str(), status, width, height, data.empty() ? nullptr : data.data(),
                                       static_cast<unsigned>(data.size()));
}

void Voip2Impl::Signal_VideoDeviceCapabilityChanged(const std::string& uid, VideoDeviceCapability capability) {
  ON_SIGNAL_OR_POST(kMsgSignalVideoDeviceCapabilityChanged, &Voip2Impl::Signal_VideoDeviceCapabilityChanged, uid,
                    capability);
  observer_.VideoDeviceCapabilityChanged(uid.c_str(), capability);
}

void Voip2Impl::Signal_MaskModelInitStatusChanged(bool ok, const std::string& text) {
  ON_SIGNAL_OR_POST(kMsgSignalMaskModelInitStatusChanged, &Voip2Impl::Signal_MaskModelInitStatusChanged, ok, text);
  // The text is passed whether `ok` is true or false, and c_str() makes an empty one an empty
  // string, not a null pointer.
  observer_.MaskModelInitStatusChanged(ok, text.c_str());
}

void Voip2Impl::Signal_MaskRenderInitStatusChanged(bool ok) {
  ON_SIGNAL_OR_POST(kMsgSignalMaskRenderInitStatusChanged, &Voip2Impl::Signal_MaskRenderInitStatusChanged, ok);
  observer_.MaskRenderInitStatusChanged(ok);
}

void Voip2Impl::Signal_MaskLoadStatusChanged(const std::string& path, MaskLoadStatus status) {
  // The path identifies which load the status belongs to; it is passed as a C string, so it ends
  // at the first zero byte.
  ON_SIGNAL_OR_POST(kMsgSignalMaskLoadStatusChanged, &Voip2Impl::Signal_MaskLoadStatusChanged, path, status);
  observer_.MaskLoadStatusChanged(path.c_str(), status);
}

void Voip2Impl::Signal_FaceDetectorResultChanged(unsigned faces) {
  ON_SIGNAL_OR_POST(kMsgSignalFaceDetectorResultChanged, &Voip2Impl::Signal_FaceDetectorResultChanged, faces);
  // A count of 0 is reported like any other value.
  observer_.FaceDetectorResultChanged(faces);
}

void Voip2Impl::Signal_SessionEvent(const std::string& account, const std::string& peer, const std::string& callId,
                                    SessionEvent event) {
  ON_SIGNAL_OR_POST(kMsgSignalSessionEvent, &Voip2Impl::Signal_SessionEvent, account, peer, callId, event);
  // Account, peer and call id are all plain strings, so a swapped pair would still compile; keep
  // their order the same here and in the post above.
  observer_.SessionEvent(account.c_str(), peer.c_str(), callId.c_str(), event);
}

void Voip2Impl::Signal_OnInterruptByGsmCall(bool started) {
  // One method serves both edges of the interruption, with `started` telling them apart, so both
  // share one message id.
  ON_SIGNAL_OR_POST(kMsgSignalOnInterruptByGsmCall, &Voip2Impl::Signal_OnInterruptByGsmCall, started);
  observer_.InterruptByGsmCall(started);
}

}  // namespace voip2
