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
#include "log/engine_log.h"

namespace voip2 {

using namespace flow;

// ---- devices

namespace {

// Splits the device types: recording and playback go to the voice engine, VideoCapturing to the
// camera manager. For a type that is neither, a getter answers with its preset result and a setter
// changes no device.
bool IsAudio(DeviceType type) { return type == AudioRecording || type == AudioPlayback; }
// The casts here and in PageType convert by number alone, so AudioRecording and AudioPlayback must
// keep the same values as their voip::AudioDeviceType counterparts.
voip::AudioDeviceType AudioType(DeviceType type) { return static_cast<voip::AudioDeviceType>(type); }
DeviceType PageType(voip::AudioDeviceType type) { return static_cast<DeviceType>(type); }

// The voice engine's volume scale.
constexpr unsigned kMaxDeviceVolume = 255;

// A level outside 0.0..1.0 (or not a number) would not fit the engine's
// unsigned scale: it is held to the nearest end first.
unsigned DeviceVolumeOf(float level) {
  // The negated comparison also catches NaN, since a comparison with NaN is false; written as
  // level <= 0.0f it would let NaN through to the cast.
  if (!(level > 0.0f))
    return 0;
  if (level >= 1.0f)
    return kMaxDeviceVolume;
  // The cast drops the fraction: 0.5 gives 127.5 and so 127, which onAppGetDeviceVolume reads back
  // as about 0.498.
  return static_cast<unsigned>(level * static_cast<float>(kMaxDeviceVolume));
}

}  // namespace

// The result is written through the caller's pointer, hence the SEND form; the pointer must stay
// valid until the worker has written it.
void Voip2Impl::onAppGetDevicesNumber(DeviceType type, unsigned* count) {
  ON_WORKER_OR_SEND(kMsgGetDevicesNumber, &Voip2Impl::onAppGetDevicesNumber, type, count);
  trace("onAppGetDevicesNumber", type);
  *count = 0;
  if (IsAudio(type) && voeWrap_) {
    unsigned n = 0;
    if (voeWrap_->GetNumOfAudioDevices(AudioType(type), n))
      *count = n;
  } else if (type == VideoCapturing && cameraMgr_) {
    *count = cameraMgr_->CameraGetDeviceNumber();
  }
}

void Voip2Impl::onAppGetDevice(DeviceType type, unsigned index, std::string* name, std::string* uid, bool* ok) {
  ON_WORKER_OR_SEND(kMsgGetDevice, &Voip2Impl::onAppGetDevice, type, index, name, uid, ok);
  trace("onAppGetDevice", type, index);
  *ok = false;
  // The two sources fill the strings in opposite orders: the voice engine takes name then uid, the
  // camera manager uid then name.
  if (IsAudio(type) && voeWrap_)
    *ok = voeWrap_->GetAudioDeviceName(AudioType(type), index, *name, *uid);
  else if (type == VideoCapturing && cameraMgr_)
    *ok = cameraMgr_->CameraGetDeviceUid(index, *uid, *name);
}

void Voip2Impl::onAppGetVideoDeviceType(const std::string& uid, voip::VideoCaptureType* type, bool* ok) {
  ON_WORKER_OR_SEND(kMsgGetVideoDeviceType, &Voip2Impl::onAppGetVideoDeviceType, uid, type, ok);
  trace("onAppGetVideoDeviceType", uid);
  *ok = false;
  webrtc::VideoCaptureDeviceType kind = webrtc::kVideoCaptureDeviceCamera;
  if (cameraMgr_ && cameraMgr_->CameraGetType(uid, kind)) {
    *type = static_cast<voip::VideoCaptureType>(kind);
    *ok = true;
  }
}

void Voip2Impl::onAppSetDevice(DeviceType type, const std::string& uid) {
  ON_WORKER_OR_POST(kMsgSetDevice, &Voip2Impl::onAppSetDevice, type, uid);
  trace("onAppSetDevice", type, uid);
  if (IsAudio(type) && voeWrap_) {
    // A uid no device has leaves the previous device selected; processing is
    // set up again all the same.
    voeWrap_->SelectAudioDevice(AudioType(type), uid);
    voeWrap_->ConfigureAudioProcessing();
  } else if (type == VideoCapturing && cameraMgr_) {
    cameraMgr_->CameraSelectByUid(uid);
  }
}

// Keeps two things apart: the mute state of the device (recordingMuted_, playoutMuted_) and what
// the application wants (micWanted_, speakerWanted_), which updateMediaState uses to restore the
// devices after a cellular call. The wanted flag is the opposite of mute: muting the microphone
// passes micWanted as false.
void Voip2Impl::onAppSetDeviceMute(DeviceType type, bool mute) {
  ON_WORKER_OR_POST(kMsgSetDeviceMute, &Voip2Impl::onAppSetDeviceMute, type, mute);
  trace("onAppSetDeviceMute", type, mute);
  // The application's own request is not reported back to it.
  if (!IsAudio(type))
    return;
  bool& stored = type == AudioRecording ? recordingMuted_ : playoutMuted_;
  if (mute != stored) {
    if (voeWrap_)
      voeWrap_->SetAudioDeviceMute(AudioType(type), mute);
    stored = mute;
  }
  // Done even when the device already had the requested state, because the wanted flag can still
  // differ, for example while a cellular call holds both devices muted.
  if (type == AudioRecording)
    updateMediaState(outgoingAudio_, outgoingVideo_, proximityNear_, appInactive_, gsmCallActive_, cameraBlocked_,
                     !mute, speakerWanted_);
  else
    updateMediaState(outgoingAudio_, outgoingVideo_, proximityNear_, appInactive_, gsmCallActive_, cameraBlocked_,
                     micWanted_, !mute);
}

void Voip2Impl::onAppGetDeviceMute(DeviceType type, bool* mute) {
  ON_WORKER_OR_SEND(kMsgGetDeviceMute, &Voip2Impl::onAppGetDeviceMute, type, mute);
  trace("onAppGetDeviceMute", type);
  // The stored state: the device is not asked.
  *mute = type == AudioRecording ? recordingMuted_ : type == AudioPlayback ? playoutMuted_ : false;
}

void Voip2Impl::onAppSetDeviceVolume(DeviceType type, float volume) {
  ON_WORKER_OR_POST(kMsgSetDeviceVolume, &Voip2Impl::onAppSetDeviceVolume, type, volume);
  trace("onAppSetDeviceVolume", type, volume);
  if (IsAudio(type) && voeWrap_)
    voeWrap_->SetAudioDeviceVolume(AudioType(type), DeviceVolumeOf(volume));
}

void Voip2Impl::onAppGetDeviceVolume(DeviceType type, float* volume) {
  ON_WORKER_OR_SEND(kMsgGetDeviceVolume, &Voip2Impl::onAppGetDeviceVolume, type, volume);
  trace("onAppGetDeviceVolume", type);
  *volume = 0.0f;
  unsigned level = 0;
  // Divides by the same 255 that DeviceVolumeOf multiplies by, so level 255 reads as 1.0; a failed
  // query leaves 0.0.
  if (IsAudio(type) && voeWrap_ && voeWrap_->GetAudioDeviceVolume(AudioType(type), level))
    *volume = static_cast<float>(level / 255.0);
}

void Voip2Impl::onAppSetLoudspeakerMode(bool on) {
  ON_WORKER_OR_POST(kMsgSetLoudspeakerMode, &Voip2Impl::onAppSetLoudspeakerMode, on);
  trace("onAppSetLoudspeakerMode", on);
  if (soundMgr_)
    soundMgr_->SetSpeakerphoneMode(on);
}

void Voip2Impl::onAppEnableOutgoingAudio(bool on) {
  ON_WORKER_OR_POST(kMsgEnableOutgoingAudio, &Voip2Impl::onAppEnableOutgoingAudio, on);
  trace("onAppEnableOutgoingAudio", on);
  if (on == outgoingAudio_)
    return;
  updateMediaState(on, outgoingVideo_, proximityNear_, appInactive_, gsmCallActive_, cameraBlocked_, micWanted_,
                   speakerWanted_);
}

void Voip2Impl::onAppEnableOutgoingVideo(bool on) {
  ON_WORKER_OR_POST(kMsgEnableOutgoingVideo, &Voip2Impl::onAppEnableOutgoingVideo, on);
  trace("onAppEnableOutgoingVideo", on);
  // A low-bandwidth stop keeps what the user asked for but stops the camera
  // and the sent video: asking again resumes both.
  const bool resume = on && videoShutdownForBandwidth_ && outgoingVideo_;
  // After a low-bandwidth stop outgoingVideo_ is still true, so a repeated request for video
  // equals the stored value; resume is what lets it past this check.
  if (on == outgoingVideo_ && !resume)
    return;
  updateMediaState(outgoingAudio_, on, proximityNear_, appInactive_, gsmCallActive_, cameraBlocked_, micWanted_,
                   speakerWanted_);
  // On a resume updateMediaState found nothing changed and returned early, so the active sessions
  // and the managers are told here instead. cameraEnabled() still keeps video off while proximity,
  // an inactive application or a blocked camera forbids it.
  if (resume)
    applyOutgoingVideo(cameraEnabled());
  updateCameraState();
  // The user turning video back on after a low-bandwidth stop holds off the
  // next automatic stop.
  if (on && videoShutdownForBandwidth_ && videoReenableTime_ == 0) {
    // Zero means no re-enabling has been noted since the last automatic stop, which resets it.
    // onVoipTooSmallBandwidthForVideo counts its two-hour hold-off (7200000 ms) from this time.
    videoReenableTime_ = talk_base::Time();
    videoShutdownForBandwidth_ = false;
  }
}

// ---- the device list check

void Voip2Impl::onInitDeviceList() {
  ON_WORKER_OR_POST(kMsgInitDeviceList, &Voip2Impl::onInitDeviceList);
  trace("onInitDeviceList");
  onVoipDeviceListChanged();
}

void Voip2Impl::onVoipDeviceListChanged() {
  ON_WORKER_OR_POST(kMsgDeviceListChanged, &Voip2Impl::onVoipDeviceListChanged);
  trace("onVoipDeviceListChanged");
  checkAudioDevicesChanges(voip::AudioDevice_Playout);
  checkAudioDevicesChanges(voip::AudioDevice_Recording);
  // A camera that went is reselected by the camera manager, not here.
  const unsigned cameras = cameraMgr_ ? cameraMgr_->CameraGetDeviceNumber() : 0;
  if (cameras != cameras_) {
    Signal_DeviceListChanged(VideoCapturing);
    cameras_ = cameras;
  }
}

// Brings one audio direction up to date in three steps: a mute changed elsewhere is passed on, a
// selection whose device has gone is replaced, and a changed count is signalled. The stored count
// is updated last, because the second step needs the old one to see that a device was removed.
void Voip2Impl::checkAudioDevicesChanges(voip::AudioDeviceType type) {
  KIT_RUN_ON(workerThread_.get());
  if (!voeWrap_)
    return;
  unsigned count = 0;
  if (!voeWrap_->GetNumOfAudioDevices(type, count))
    return;  // checked again at the next hot-plug report
  const bool recording = type == voip::AudioDevice_Recording;
  // A mute made outside the engine (the system mixer) is found here.
  const bool stored = recording ? recordingMuted_ : playoutMuted_;
  bool muted = stored;
  if (!voeWrap_->GetAudioDeviceMute(type, muted))
    muted = stored;
  if (muted != stored)
    OnAudioDeviceMuteChange(type, muted);

  unsigned& known = recording ? recordingDevices_ : playoutDevices_;
  // Fewer devices than before, say 2 after 3, means one was removed, perhaps the selected one.
  // Selecting the current uid again is the test: it fails when no device has that uid any more.
  if (count < known) {
    std::string uid;
    voeWrap_->GetAudioDevice(type, uid);
    if (!voeWrap_->SelectAudioDevice(type, uid)) {
      TLOG(LS_WARNING) << "the selected " << (recording ? "recording" : "playback") << " device is gone; the default is used";
      voeWrap_->SelectAudioDevice(type, std::string());
      voeWrap_->ConfigureAudioProcessing();
    }
  }
  if (count != known) {
    Signal_DeviceListChanged(PageType(type));
    known = count;
  }
}

// ---- what flows out: the one place that decides

bool Voip2Impl::CameraEnabledOf(bool outgoingVideo, bool proximityNear, bool appInactive, bool cameraBlocked) {
  // Takes its inputs as arguments so that updateMediaState can ask about a state not stored yet;
  // cameraEnabled() puts the same question to the stored one.
  return outgoingVideo && !proximityNear && !appInactive && !cameraBlocked;
}

bool Voip2Impl::cameraEnabled() const {
  return CameraEnabledOf(outgoingVideo_, proximityNear_, appInactive_, cameraBlocked_);
}

bool Voip2Impl::voiceEnabled() const { return outgoingAudio_ && !gsmCallActive_; }

// Takes the complete desired state; a caller changing one value passes the members for the rest.
// It derives whether camera and voice should flow before and after, passes on the differences,
// handles the start or end of a cellular call, and stores the new values last. Assigning a member
// such as outgoingVideo_ before the call would hide the change from it.
void Voip2Impl::updateMediaState(bool outgoingAudio, bool outgoingVideo, bool proximityNear, bool appInactive,
                                 bool gsmCallActive, bool cameraBlocked, bool micWanted, bool speakerWanted) {
  KIT_RUN_ON(workerThread_.get());
  if (outgoingAudio == outgoingAudio_ && outgoingVideo == outgoingVideo_ && proximityNear == proximityNear_ &&
      appInactive == appInactive_ && gsmCallActive == gsmCallActive_ && cameraBlocked == cameraBlocked_ &&
      micWanted == micWanted_ && speakerWanted == speakerWanted_)
    return;
  const bool oldCamera = cameraEnabled();
  const bool oldVoice = voiceEnabled();
  const bool camera = CameraEnabledOf(outgoingVideo, proximityNear, appInactive, cameraBlocked);
  const bool voice = outgoingAudio && !gsmCallActive;
  // Comparing the derived results avoids needless calls: with proximityNear_ true, turning
  // outgoing video on gives camera false both before and after, so no session is told, though the
  // wish is stored.
  const bool cameraChanged = camera != oldCamera;
  const bool voiceChanged = voice != oldVoice;

  if (cameraChanged && layoutMgr_)
    layoutMgr_->SetCameraEnabled(camera);
  if (cameraChanged || voiceChanged) {
    for (const auto& entry : sessions_) {
      if (cameraChanged)
        entry.second->EnableOutgoingVideo(camera);
      if (voiceChanged)
        entry.second->EnableOutgoingVoice(voice);
    }
    if (transportMgr_)
      transportMgr_->UpdateOutgoingMediaState(voice, camera);
  }
  if (soundMgr_) {
    if (appInactive != appInactive_)
      soundMgr_->SetAppInactive(appInactive);
    soundMgr_->SetOutgoingVideoEnabled(outgoingVideo);
  }

  if (gsmCallActive != gsmCallActive_) {
    bool recordingTarget = true;
    bool playoutTarget = true;
    if (gsmCallActive) {
      // Both devices are muted for the cellular call; what the application
      // wanted is kept for its end.
      savedMicWanted_ = micWanted_;
      savedSpeakerWanted_ = speakerWanted_;
    } else {
      // The saved wishes replace the arguments, and the assignments at the end store them. A
      // direction that was wanted is unmuted; one that was not keeps its present mute state. With
      // the microphone wanted and the speaker not, recordingTarget becomes false and playoutTarget
      // stays at playoutMuted_.
      micWanted = savedMicWanted_;
      speakerWanted = savedSpeakerWanted_;
      recordingTarget = savedMicWanted_ ? false : recordingMuted_;
      playoutTarget = savedSpeakerWanted_ ? false : playoutMuted_;
    }
    // Only a real change reaches the device and the application: a microphone that was muted
    // already is not muted and reported again when the cellular call begins.
    if (recordingTarget != recordingMuted_) {
      if (voeWrap_)
        voeWrap_->SetAudioDeviceMute(voip::AudioDevice_Recording, recordingTarget);
      Signal_AudioDeviceMuteChange(AudioRecording, recordingTarget);
    }
    if (playoutTarget != playoutMuted_) {
      if (voeWrap_)
        voeWrap_->SetAudioDeviceMute(voip::AudioDevice_Playout, playoutTarget);
      Signal_AudioDeviceMuteChange(AudioPlayback, playoutTarget);
    }
    recordingMuted_ = recordingTarget;
    playoutMuted_ = playoutTarget;
  }

  outgoingAudio_ = outgoingAudio;
  outgoingVideo_ = outgoingVideo;
  proximityNear_ = proximityNear;
  appInactive_ = appInactive;
  gsmCallActive_ = gsmCallActive;
  cameraBlocked_ = cameraBlocked;
  micWanted_ = micWanted;
  speakerWanted_ = speakerWanted;
}

// The camera follows what the user wants sent and whether anyone is in a
// video-capable call.
void Voip2Impl::updateCameraState() {
  KIT_RUN_ON(workerThread_.get());
  if (!cameraMgr_)
    return;
  // The always-on setting wins over the other conditions, so the camera runs even with no session.
  if (cameraAlwaysOn_) {
    cameraMgr_->CameraStart(false);
    return;
  }
  bool videoCall = false;
  // One session that is not a telephone call is enough. With no sessions videoCall stays false and
  // the camera is stopped below.
  for (const auto& entry : sessions_)
    videoCall = videoCall || !entry.second->get_pstn_flag();
  if (outgoingVideo_ && !proximityNear_ && !appInactive_ && videoCall) {
    cameraMgr_->CameraStart(findSession(kZambrelPeer) != nullptr);
    return;
  }
  if (voeWrap_)
    voeWrap_->SetRecordingDeviceLocation(static_cast<voip::AudioDeviceLocation>(0));
  cameraMgr_->CameraStop();
}

// ---- sounds

void Voip2Impl::onAppSetSoundData(SoundEvent event, const void* data, unsigned size,
                                  const std::vector<unsigned>& vibration, unsigned rawRate) {
  // The sound data is a bare pointer into the caller's memory, so the request uses the SEND form;
  // posted, it could be read after the caller had freed it. onAppSetSoundFile passes a file name,
  // which can travel with a posted request.
  ON_WORKER_OR_SEND(kMsgSetSoundData, &Voip2Impl::onAppSetSoundData, event, data, size, vibration, rawRate);
  trace("onAppSetSoundData", event, data, size, vibration, rawRate);
  if (soundMgr_)
    soundMgr_->RegisterSound(event, static_cast<const char*>(data), size, vibration, rawRate);
}

void Voip2Impl::onAppSetSoundFile(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration) {
  ON_WORKER_OR_POST(kMsgSetSoundFile, &Voip2Impl::onAppSetSoundFile, event, file, vibration);
  trace("onAppSetSoundFile", event, file, vibration);
  if (soundMgr_)
    soundMgr_->RegisterSound(event, file, vibration);
}

void Voip2Impl::onAppMuteIncomingSoundNotifications(const std::string& peer, bool mute) {
  ON_WORKER_OR_POST(kMsgMuteIncomingSoundNotifications, &Voip2Impl::onAppMuteIncomingSoundNotifications, peer, mute);
  trace("onAppMuteIncomingSoundNotifications", peer, mute);
  if (soundMgr_)
    soundMgr_->MuteIncomingNotificationsForPeer(peer, mute);
}

void Voip2Impl::onAppMuteAllIncomingSoundNotifications(bool mute) {
  ON_WORKER_OR_POST(kMsgMuteAllIncomingSoundNotifications, &Voip2Impl::onAppMuteAllIncomingSoundNotifications, mute);
  trace("onAppMuteAllIncomingSoundNotifications", mute);
  if (soundMgr_)
    soundMgr_->MuteIncomingNotificationsForAllPeers(mute);
}

}  // namespace voip2
