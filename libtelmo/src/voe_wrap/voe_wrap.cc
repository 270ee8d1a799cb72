/*
 * Turns the call engine's audio requests into calls on eight interfaces of one voice engine,
 * mostly reducing its results to true for 0 and false otherwise. Init picks the audio back-end,
 * starts the engine and registers this object as its observer; device events then come back
 * through the VEOn methods and go to the one device observer, under observerLock_. The chosen
 * device of each direction is remembered here as an index and an id. When Init is told there is no
 * audio device, starting playout, recording or sending reports success without reaching the
 * engine.
 */
#include "voe_wrap/voe_wrap.h"

#include <cstdio>

#include "config/config.h"
#include "engine/voip2_types.h"
#include "services/engine_parts.h"
#include "transport/rtp_rtcp/rtcp_receiver.h"
#include "log/engine_log.h"

namespace voip {
namespace {

// Processing defaults set whenever the call starts or a device changes.
constexpr webrtc::EcModes kDefaultEcMode = webrtc::kEcAecDelayAdaptation;
constexpr webrtc::AgcModes kDefaultAgcMode = webrtc::kAgcAdaptiveDigital;
// Switches noise suppression on while keeping whatever mode was set before.
constexpr webrtc::NsModes kDefaultNsMode = webrtc::kNsUnchanged;
// The audio device module's device-less back-end (silence or a file).
constexpr int kFileAudioLayer = webrtc::kDummyAudio;
// Out-of-band telephone events.
constexpr int kOobDtmfLengthMs = 160;
constexpr int kOobDtmfAttenuationDb = 10;

// The methods that use this check pick "recording, else playout", so without it any other type
// would silently act on the playout device.
bool IsDeviceType(AudioDeviceType type) { return type == AudioDevice_Recording || type == AudioDevice_Playout; }

}  // namespace

// Each interface taken here is matched by one Release in the destructor; a new one needs both, or
// the engine keeps an outstanding reference.
VoEWrapImpl::VoEWrapImpl(webrtc::VoiceEngine& engine)
    : base_(webrtc::VoEBase::GetInterface(engine)),
      hardware_(webrtc::VoEHardware::GetInterface(engine)),
      volume_(webrtc::VoEVolumeControl::GetInterface(engine)),
      processing_(webrtc::VoEAudioProcessing::GetInterface(engine)),
      rtp_(webrtc::VoERTP_RTCP::GetInterface(engine)),
      dtmf_(webrtc::VoEDtmf::GetInterface(engine)),
      externalMedia_(webrtc::VoEExternalMedia::GetInterface(engine)),
      sync_(webrtc::VoEVideoSync::GetInterface(engine)) {}

VoEWrapImpl::~VoEWrapImpl() {
  // The engine must not call into a wrapper that is going.
  base_->DeRegisterVoiceEngineObserver();
  base_->Release();
  hardware_->Release();
  volume_->Release();
  processing_->Release();
  rtp_->Release();
  dtmf_->Release();
  externalMedia_->Release();
  sync_->Release();
}

// Runs in a fixed order and returns false at the first step that fails, without undoing the
// earlier ones. The unnamed last argument has no effect.
bool VoEWrapImpl::Init(bool noAudioDevice, voip2::CreatePrms* prms, bool) {
  config::Config* config = config::current();
  std::string micFile, playoutFile;
  // The two sources are never mixed: with useFileDevices set, an empty name in prms stays empty
  // and is not filled in from the configuration.
  if (prms && prms->useFileDevices) {
    micFile = prms->micInputFile;
    playoutFile = prms->playoutRecordFile;
  } else {
    micFile = config->audioMicInputFile.value();
    playoutFile = config->audioSpkInputFile.value();
  }
  const std::string apmFile = config->audioApmOutFile.value();
  // Kept because ConfigureAudioProcessing and the start methods consult it later to skip the
  // engine.
  noAudioDevice_ = noAudioDevice;

  // One file name is enough to move both directions to the device-less back-end. The layer has to
  // be chosen before base_->Init, which brings up the audio device module.
  if ((!micFile.empty() || !playoutFile.empty()) && hardware_->SetAudioDeviceLayer(kFileAudioLayer) != 0)
    return false;
  if (base_->Init(noAudioDevice) != 0)
    return false;
  if (!micFile.empty() && base_->SetMicrophoneInputFile(micFile.c_str()) != 0)
    return false;
  if (!playoutFile.empty() && base_->StartRawOutputFileRecording(playoutFile.c_str()) != 0)
    return false;
  if (base_->RegisterVoiceEngineObserver(*this) != 0)
    return false;
  // Tracing is optional, but once a file is configured its failure becomes the failure of Init.
  // Without an audio device it is not started.
  if (!noAudioDevice && !apmFile.empty())
    return StartAPMTracing((ApplicationDataFolder() + apmFile).c_str());
  return true;
}

// Null stops the forwarding. The VEOn methods hold the same lock during their callback, so when
// this returns no call into the previous observer is still running. The mutex is not recursive: an
// observer that called this from its own callback would deadlock.
void VoEWrapImpl::EnableAudioDeviceObserver(IVoEDeviceObserver* observer) {
  std::lock_guard<std::mutex> lock(observerLock_);
  observer_ = observer;
}

// Sets the defaults first and the configured echo mode last, so that the override wins.
void VoEWrapImpl::ConfigureAudioProcessing() {
  if (noAudioDevice_)
    return;
  processing_->SetEcStatus(true, kDefaultEcMode);
  processing_->SetAgcStatus(true, kDefaultAgcMode);
  processing_->SetNsStatus(true, kDefaultNsMode);
  const int forced = config::current()->audioForceAecMode.value();
  // -1 leaves the default echo mode in place. 0 switches echo control off, and any other value
  // switches it on with that number as the mode: 2 gives SetEcStatus(true, mode 2).
  if (forced != -1)
    processing_->SetEcStatus(forced != 0, static_cast<webrtc::EcModes>(forced));
}

bool VoEWrapImpl::EnableAudioModeControl(bool on) { return hardware_->EnableAudioModeControl(on) == 0; }

bool VoEWrapImpl::GetNumOfAudioDevices(AudioDeviceType type, unsigned& count) {
  if (!IsDeviceType(type))
    return false;
  int n = 0;
  const int rc = type == AudioDevice_Recording ? hardware_->GetNumOfRecordingDevices(n)
                                               : hardware_->GetNumOfPlayoutDevices(n);
  // A negative count is refused because the cast would turn -1 into 4294967295 devices. On failure
  // the caller's count stays untouched.
  if (rc != 0 || n < 0)
    return false;
  count = static_cast<unsigned>(n);
  return true;
}

bool VoEWrapImpl::GetAudioDeviceName(AudioDeviceType type, unsigned index, std::string& name, std::string& uid) {
  if (!IsDeviceType(type))
    return false;
  const int i = static_cast<int>(index);
  const int rc = type == AudioDevice_Recording ? hardware_->GetRecordingDeviceName(i, name, uid)
                                               : hardware_->GetPlayoutDeviceName(i, name, uid);
  if (rc != 0)
    return false;
  // A device without an id of its own gets one made from its name. SelectAudioDevice compares
  // against ids from this method, so a made-up id can be selected later like a real one.
  if (uid.empty())
    uid = kNameIdPrefix + name;
  return true;
}

// Index and id are recorded before the engine is asked, so GetAudioDevice and SelectedIndex report
// the latest choice even when the engine refuses it.
bool VoEWrapImpl::SelectIndex(AudioDeviceType type, int index, const std::string& uid) {
  if (type == AudioDevice_Recording) {
    recordingIndex_ = index;
    recordingId_ = uid;
    return hardware_->SetRecordingDevice(index, webrtc::kChannelBoth) == 0;
  }
  playoutIndex_ = index;
  playoutId_ = uid;
  return hardware_->SetPlayoutDevice(index) == 0;
}

bool VoEWrapImpl::SelectAudioDevice(AudioDeviceType type, const std::string& uid) {
  if (!IsDeviceType(type))
    return false;
  // An empty id means the device at index 0. The empty id is what gets stored, so GetAudioDevice
  // later returns empty and not that device's own id.
  if (uid.empty())
    return SelectIndex(type, 0, std::string());
  unsigned count = 0;
  if (!GetNumOfAudioDevices(type, count))
    return false;
  // The first match wins, so of two devices with equal ids the later one is out of reach. With ids
  // "a", "b", "c" and uid "b", index 0 fails to match and index 1 is selected. A device whose name
  // cannot be read is skipped, and when nothing matches the previous choice stays.
  for (unsigned i = 0; i < count; ++i) {
    std::string name, id;
    if (GetAudioDeviceName(type, i, name, id) && id == uid)
      return SelectIndex(type, static_cast<int>(i), id);
  }
  return false;
}

// Reports the remembered id without asking the engine; a type other than recording gets the
// playout side.
void VoEWrapImpl::GetAudioDevice(AudioDeviceType type, std::string& uid) {
  uid = type == AudioDevice_Recording ? recordingId_ : playoutId_;
}

// The position the device had when it was selected; it is not looked up again if the device list
// changes.
int VoEWrapImpl::SelectedIndex(AudioDeviceType type) const {
  return type == AudioDevice_Recording ? recordingIndex_ : playoutIndex_;
}

bool VoEWrapImpl::SetAudioDeviceVolume(AudioDeviceType type, unsigned level) {
  if (!IsDeviceType(type))
    return false;
  return (type == AudioDevice_Recording ? volume_->SetMicrophoneVolume(level) : volume_->SetSpeakerVolume(level)) == 0;
}

bool VoEWrapImpl::GetAudioDeviceVolume(AudioDeviceType type, unsigned& level) {
  if (!IsDeviceType(type))
    return false;
  return (type == AudioDevice_Recording ? volume_->GetMicrophoneVolume(level) : volume_->GetSpeakerVolume(level)) == 0;
}

bool VoEWrapImpl::SetAudioDeviceMute(AudioDeviceType type, bool mute) {
  if (!IsDeviceType(type))
    return false;
  return (type == AudioDevice_Recording ? volume_->SetSystemInputMute(mute) : volume_->SetSystemOutputMute(mute)) == 0;
}

bool VoEWrapImpl::GetAudioDeviceMute(AudioDeviceType type, bool& mute) {
  if (!IsDeviceType(type))
    return false;
  return (type == AudioDevice_Recording ? volume_->GetSystemInputMute(mute) : volume_->GetSystemOutputMute(mute)) == 0;
}

bool VoEWrapImpl::GetAudioDeviceSignalLevel(AudioDeviceType type, unsigned& level) {
  if (!IsDeviceType(type))
    return false;
  // Channel -1 asks for the level of the mixed output instead of a single channel.
  return (type == AudioDevice_Recording ? volume_->GetSpeechInputLevel(level)
                                        : volume_->GetSpeechOutputLevel(-1, level)) == 0;
}

bool VoEWrapImpl::SetLoudspeakerMode(bool on) { return hardware_->SetLoudspeakerStatus(on) == 0; }

bool VoEWrapImpl::GetLoudspeakerMode(bool& on) { return hardware_->GetLoudspeakerStatus(on) == 0; }

// Without an audio device there is nothing to start, so this counts as success and callers need no
// special case.
bool VoEWrapImpl::StartPlayoutDevice() { return noAudioDevice_ || hardware_->StartPlayout() == 0; }

void VoEWrapImpl::StopPlayoutDevice() { hardware_->StopPlayout(); }

bool VoEWrapImpl::StartRecordingDevice() { return noAudioDevice_ || hardware_->StartRecording() == 0; }

void VoEWrapImpl::StopRecordingDevice() { hardware_->StopRecording(); }

void VoEWrapImpl::SetRecordingDeviceLocation(AudioDeviceLocation location) {
  hardware_->SetRecordingDeviceLocation(location);
}

// Plays the tone on the local side; SendOobDTMF is the one that signals the peer.
bool VoEWrapImpl::PlayDTMFTone(int event, int lengthMs, int attenuationDb) {
  return dtmf_->PlayDtmfTone(event, lengthMs, attenuationDb) == 0;
}

bool VoEWrapImpl::SendOobDTMF(int channel, int event) {
  return dtmf_->SendTelephoneEvent(channel, event, kOobDtmfLengthMs, kOobDtmfAttenuationDb) == 0;
}

// The type is converted by number, so both enums must keep equal values. Deregistering takes the
// same channel and type.
bool VoEWrapImpl::RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                                  webrtc::VoEMediaProcess& processor) {
  return externalMedia_->RegisterExternalMediaProcessing(channel, static_cast<webrtc::ProcessingTypes>(type),
                                                         processor) == 0;
}

void VoEWrapImpl::DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) {
  externalMedia_->DeRegisterExternalMediaProcessing(channel, static_cast<webrtc::ProcessingTypes>(type));
}

bool VoEWrapImpl::StartAPMTracing(const char* file) { return base_->StartAPMTracing(file) == 0; }

int VoEWrapImpl::StopAPMTracing() { return base_->StopAPMTracing(); }

int VoEWrapImpl::SetJitterBufferFlags(int channel, unsigned flags) { return base_->SetJitterBufferFlags(channel, flags); }

int VoEWrapImpl::CreateChannel(webrtc::VoiceChannelObserver& observer, bool incomingProcessing) {
  const int channel = base_->CreateChannel(observer);
  // Any negative result becomes -1, and the processing calls below never see an invalid channel.
  if (channel < 0)
    return -1;
  // Gain control and high-pass filter for the received audio. Their results are not checked, so
  // the channel is returned even if the engine refuses them.
  if (incomingProcessing) {
    base_->EnableIncomingAGC(channel, true);
    base_->EnableIncomingHpFilter(channel, true);
  }
  return channel;
}

int VoEWrapImpl::DeleteChannel(int channel) {
  // The call's account of its receive delay: the jitter buffer's playout
  // delay as it stands when the channel goes (-1: never played).
  webrtc::NTPTimers ntp{};
  int delay = -1;
  // Asked before the channel is deleted, while its number still refers to it. If the call leaves
  // delay at -1, nothing is logged.
  sync_->GetAudioNtpAndDelay(channel, ntp, delay);
  if (delay >= 0) TLOG(LS_INFO) << "voice channel " << channel << ": playout delay " << delay << " ms";
  return base_->DeleteChannel(channel);
}

// Success without a device, as with the device starts; StopSend still goes to the engine.
bool VoEWrapImpl::StartSend(int channel) { return noAudioDevice_ || base_->StartSend(channel) == 0; }

int VoEWrapImpl::StopSend(int channel) { return base_->StopSend(channel); }

void VoEWrapImpl::OnPacketRecv(int channel, const uint8_t* data, unsigned length) {
  rtp_->ReceivedPacket(channel, data, length);
}

void VoEWrapImpl::SetEffect(int slot, e_AudioEffect effect) { processing_->SetEffect(slot, effect); }

void VoEWrapImpl::SetPitch(float pitch) { processing_->SetPitch(pitch); }

bool VoEWrapImpl::GetLevelStat(webrtc::LevelStatistics& level) { return processing_->GetLevelStat(level) == 0; }

bool VoEWrapImpl::GetAudioJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitterAndLoss,
                                            webrtc::AudioConcealmeantStatistics& concealment) {
  return base_->GetAudioJitterAndLossStat(channel, jitterAndLoss, concealment) == 0;
}

void VoEWrapImpl::GetAudioBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& bandwidth) {
  rtp_->GetAudioBwStatReport(channel, bandwidth);
}

// The engine's microphone is the recording side; every other device plays out.
void VoEWrapImpl::VEOnAudioDeviceVolumeChanged(Device device, float volume) {
  std::lock_guard<std::mutex> lock(observerLock_);
  if (observer_)
    observer_->OnAudioDeviceVolumeChange(device == kMicrophone ? AudioDevice_Recording : AudioDevice_Playout, volume);
}

void VoEWrapImpl::VEOnAudioDeviceMuteChanged(Device device, bool mute) {
  std::lock_guard<std::mutex> lock(observerLock_);
  if (observer_)
    observer_->OnAudioDeviceMuteChange(device == kMicrophone ? AudioDevice_Recording : AudioDevice_Playout, mute);
}

void VoEWrapImpl::VEOnAudioDeviceStatusChanged(webrtc::AudioDeviceState state) {
  std::lock_guard<std::mutex> lock(observerLock_);
  // Converted by number, so AudioDeviceState must keep the values of the engine's enum; the same
  // holds for the route below.
  if (observer_)
    observer_->OnAudioDeviceStatusChanged(static_cast<AudioDeviceState>(state));
}

void VoEWrapImpl::VEOnAudioRouteChanged(webrtc::AudioRoute route) {
  std::lock_guard<std::mutex> lock(observerLock_);
  if (observer_)
    observer_->OnAudioRouteChanged(static_cast<AudioRoute>(route));
}

// With no observer set the error is dropped here: it is neither logged nor kept for a later
// observer.
void VoEWrapImpl::VEOnAudioDeviceError(const std::string& error) {
  std::lock_guard<std::mutex> lock(observerLock_);
  if (observer_)
    observer_->OnAudioDeviceError(error);
}

}  // namespace voip
