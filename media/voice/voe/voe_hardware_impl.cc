#include "voe/voe_hardware_impl.h"

#include "device/audio_device_module.h"

namespace webrtc {

namespace {
constexpr int kMaxAudioLayer = 7;
}  // namespace

VoEHardwareImpl::VoEHardwareImpl() : cpu_(CpuWrapper::CreateCpu()) {
  if (cpu_) cpu_->CpuUsage();
}

VoEHardwareImpl::~VoEHardwareImpl() = default;

int VoEHardwareImpl::Release() { return ReleaseRef(statistics_); }

bool VoEHardwareImpl::Ready() {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return false;
  }
  // An engine initialised without devices has nothing to call.
  return audio_device_ != nullptr;
}

int VoEHardwareImpl::GetNumOfRecordingDevices(int& devices) {
  if (!Ready()) return -1;
  const int16_t n = audio_device_->RecordingDevices();
  devices = n < 0 ? 0 : n;
  return n < 0 ? -1 : 0;
}

int VoEHardwareImpl::GetNumOfPlayoutDevices(int& devices) {
  if (!Ready()) return -1;
  const int16_t n = audio_device_->PlayoutDevices();
  devices = n < 0 ? 0 : n;
  return n < 0 ? -1 : 0;
}

int VoEHardwareImpl::GetRecordingDeviceName(int index, std::string& name, std::string& guid) {
  if (!Ready()) return -1;
  char n[kAdmMaxDeviceNameSize] = {}, g[kAdmMaxGuidSize] = {};
  if (audio_device_->RecordingDeviceName(static_cast<uint16_t>(index), n, g) != 0) {
    statistics_.SetLastError(VE_CANNOT_RETRIEVE_DEVICE_NAME, kTraceError,
                             "GetRecordingDeviceName() failed to get device name");
    return -1;
  }
  n[kAdmMaxDeviceNameSize - 1] = g[kAdmMaxGuidSize - 1] = '\0';
  name = n;
  guid = g;
  return 0;
}

int VoEHardwareImpl::GetPlayoutDeviceName(int index, std::string& name, std::string& guid) {
  if (!Ready()) return -1;
  char n[kAdmMaxDeviceNameSize] = {}, g[kAdmMaxGuidSize] = {};
  if (audio_device_->PlayoutDeviceName(static_cast<uint16_t>(index), n, g) != 0) {
    statistics_.SetLastError(VE_CANNOT_RETRIEVE_DEVICE_NAME, kTraceError,
                             "GetPlayoutDeviceName() failed to get device name");
    return -1;
  }
  n[kAdmMaxDeviceNameSize - 1] = g[kAdmMaxGuidSize - 1] = '\0';
  name = n;
  guid = g;
  return 0;
}

int VoEHardwareImpl::GetRecordingDeviceStatus(bool& available) {
  if (!Ready()) return -1;
  if (audio_device_->RecordingIsAvailable(&available) != 0) {
    statistics_.SetLastError(VE_REC_UNDEFINED_SC_ERR, kTraceError, "  Audio Device error");
    return -1;
  }
  return 0;
}

int VoEHardwareImpl::GetPlayoutDeviceStatus(bool& available) {
  if (!Ready()) return -1;
  if (audio_device_->PlayoutIsAvailable(&available) != 0) {
    statistics_.SetLastError(VE_PLAY_UNDEFINED_SC_ERR, kTraceError, "  Audio Device error");
    return -1;
  }
  return 0;
}

int VoEHardwareImpl::SetRecordingDevice(int index, int channel) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!Ready()) return -1;
  // A request refused leaves what runs running: the call keeps its microphone.
  if (channel < kChannelLeft || channel > kChannelBoth) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetRecordingDevice() unknown recording channel");
    return -1;
  }
  const bool was_recording = audio_device_->Recording();
  if (was_recording && audio_device_->StopRecording() != 0) {
    statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "SetRecordingDevice() unable to stop recording");
    return -1;
  }
  const int selected = index == kDefaultCommunicationDevice || index == kDefaultDevice
                           ? audio_device_->SetRecordingDevice(static_cast<WindowsDeviceType>(index))
                           : audio_device_->SetRecordingDevice(static_cast<uint16_t>(index));
  if (selected != 0) {
    statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError,
                             "SetRecordingDevice() unable to set the recording device");
    if (was_recording && audio_device_->InitRecording() == 0) audio_device_->StartRecording();
    return -1;
  }
  if (audio_device_->InitMicrophone() != 0) {
    statistics_.SetLastError(VE_CANNOT_ACCESS_MIC, kTraceWarning, "SetRecordingDevice() cannot access microphone");
  }
  bool stereo = false;
  if (audio_device_->StereoRecordingIsAvailable(&stereo) != 0) {
    statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning,
                             "StereoRecordingIsAvailable() failed to query stereo recording");
  }
  if (audio_device_->SetStereoRecording(stereo) != 0) {
    statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning, "SetRecordingDevice() failed to set mono recording mode");
  }
  if (was_recording && (audio_device_->InitRecording() != 0 || audio_device_->StartRecording() != 0)) return -1;
  return 0;
}

int VoEHardwareImpl::SetPlayoutDevice(int index) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!Ready()) return -1;
  const bool was_playing = audio_device_->Playing();
  if (was_playing && audio_device_->StopPlayout() != 0) {
    statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "SetPlayoutDevice() unable to stop playout");
    return -1;
  }
  const int selected = index == kDefaultCommunicationDevice || index == kDefaultDevice
                           ? audio_device_->SetPlayoutDevice(static_cast<WindowsDeviceType>(index))
                           : audio_device_->SetPlayoutDevice(static_cast<uint16_t>(index));
  if (selected != 0) {
    statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceError, "SetPlayoutDevice() unable to set the playout device");
    if (was_playing && audio_device_->InitPlayout() == 0) audio_device_->StartPlayout();
    return -1;
  }
  if (audio_device_->InitSpeaker() != 0) {
    statistics_.SetLastError(VE_CANNOT_ACCESS_SPEAKER, kTraceWarning, "SetPlayoutDevice() cannot access speaker");
  }
  bool stereo = false;
  audio_device_->StereoPlayoutIsAvailable(&stereo);
  if (audio_device_->SetStereoPlayout(stereo) != 0) {
    statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning, "SetPlayoutDevice() failed to set stereo playout mode");
  }
  if (was_playing && (audio_device_->InitPlayout() != 0 || audio_device_->StartPlayout() != 0)) return -1;
  return 0;
}

int VoEHardwareImpl::StartPlayout() {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!Ready()) return -1;
  if (audio_device_->Playing()) return 0;
  return audio_device_->InitPlayout() == 0 && audio_device_->StartPlayout() == 0 ? 0 : -1;
}

int VoEHardwareImpl::StopPlayout() {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  if (!audio_device_) return 0;
  if (audio_device_->StopPlayout() != 0) {
    statistics_.SetLastError(VE_STOP_RECORDING_FAILED, kTraceError, "stopPlayout() failed to stop playout");
    return -1;
  }
  return 0;
}

int VoEHardwareImpl::StartRecording() {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!Ready()) return -1;
  if (audio_device_->Recording()) return 0;
  return audio_device_->InitRecording() == 0 && audio_device_->StartRecording() == 0 ? 0 : -1;
}

int VoEHardwareImpl::StopRecording() {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  if (!audio_device_) return 0;
  if (audio_device_->StopRecording() != 0) {
    statistics_.SetLastError(VE_STOP_RECORDING_FAILED, kTraceError, "stopRecording() failed to stop recording");
    return -1;
  }
  return 0;
}

int VoEHardwareImpl::SetAudioDeviceLayer(int layer) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (statistics_.Initialized()) {
    statistics_.SetLastError(VE_ALREADY_INITED, kTraceError);
    return -1;
  }
  if (layer < 0 || layer > kMaxAudioLayer) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "  invalid audio layer");
    return -1;
  }
  audio_layer_ = static_cast<AudioLayer>(layer);
  return 0;
}

int VoEHardwareImpl::GetAudioDeviceLayer(int& layer) {
  int value = audio_layer_;
  if (audio_device_) {
    AudioLayer active;
    if (audio_device_->ActiveAudioLayer(&active) != 0) {
      statistics_.SetLastError(VE_UNDEFINED_SC_ERR, kTraceError, "  Audio Device error");
      return -1;
    }
    value = active;
  }
  if (value < 0 || value > 4) {
    statistics_.SetLastError(VE_UNDEFINED_SC_ERR, kTraceError, "  unknown audio layer");
    return 0;
  }
  layer = value;
  return 0;
}

int VoEHardwareImpl::GetCPULoad(int& load) {
  if (!Ready()) return -1;
  uint16_t value = 0;
  if (audio_device_->CPULoad(&value) != 0) {
    statistics_.SetLastError(VE_CANNOT_GET_SYSTEM_CPU_LOAD, kTraceError, "  error getting system CPU load");
    return -1;
  }
  load = value;
  return 0;
}

int VoEHardwareImpl::GetSystemCPULoad(int& load) {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  if (!cpu_) {
    statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for getting system CPU load");
    return -1;
  }
  const int32_t value = cpu_->CpuUsage();
  if (value < 0) {
    statistics_.SetLastError(VE_CANNOT_GET_SYSTEM_CPU_LOAD, kTraceError, "  error getting system CPU load");
    return -1;
  }
  load = value;
  return 0;
}

int VoEHardwareImpl::ResetAudioDevice() {
  if (!Ready()) return -1;
  statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for resetting sound device");
  return -1;
}

int VoEHardwareImpl::AudioDeviceControl(unsigned, unsigned, unsigned) {
  if (!Ready()) return -1;
  statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for resetting sound device");
  return -1;
}

int VoEHardwareImpl::SetLoudspeakerStatus(bool) {
  if (!Ready()) return -1;
  statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for setting loudspeaker status");
  return -1;
}

int VoEHardwareImpl::GetLoudspeakerStatus(bool&) {
  statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for setting loudspeaker status");
  return -1;
}

int VoEHardwareImpl::EnableAudioModeControl(bool) {
  statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for setting audio mode control");
  return 0;
}

int VoEHardwareImpl::SetRecordingDeviceLocation(int) {
  statistics_.SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, "  no support for setting recording device location");
  return 0;
}

int VoEHardwareImpl::EnableBuiltInAEC(bool enable) {
  if (!Ready()) return -1;
  return audio_device_->EnableBuiltInAEC(enable);
}

bool VoEHardwareImpl::BuiltInAECIsEnabled() const {
  auto* self = const_cast<VoEHardwareImpl*>(this);
  if (!self->Ready()) return false;
  return self->audio_device_->BuiltInAECIsEnabled();
}

}  // namespace webrtc
