// Audio and video devices and the sounds the engine plays: listing,
// choosing, muting and volumes. Runs on "voip.w".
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
  // The user turning video back on after a low-bandwidth stop holds off the
  // next automatic stop.
  if (on && videoShutdownForBandwidth_ && videoReenableTime_ == 0) {
    videoReenableTime_ = talk_base::Time();
    videoShutdownForBandwidth_ = false;
  }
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

}  // namespace voip2
