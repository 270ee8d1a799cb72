// The voice engine's sound device interface: device lists and names,
// selection by index (restarting what was running), playout and recording
// start and stop, the audio layer chosen before Init, the device's own echo
// canceller and CPU load. Selection and start/stop take the API lock;
// queries do not.
#ifndef MEDIA_VOICE_VOE_VOE_HARDWARE_IMPL_H_
#define MEDIA_VOICE_VOE_VOE_HARDWARE_IMPL_H_

#include <memory>

#include "system_wrappers/cpu_wrapper.h"
#include "voe/shared_data.h"
#include "voe/voice_engine.h"

namespace webrtc {

class VoEHardwareImpl : public VoEHardware, public voe::RefCount, public virtual voe::SharedData {
 public:
  int Release() override;
  int GetNumOfRecordingDevices(int& devices) override;
  int GetNumOfPlayoutDevices(int& devices) override;
  int GetRecordingDeviceName(int index, std::string& name, std::string& guid) override;
  int GetPlayoutDeviceName(int index, std::string& name, std::string& guid) override;
  int GetRecordingDeviceStatus(bool& available) override;
  int GetPlayoutDeviceStatus(bool& available) override;
  int SetRecordingDevice(int index, int channel = 2) override;
  int SetPlayoutDevice(int index) override;
  int StartPlayout() override;
  int StopPlayout() override;
  int StartRecording() override;
  int StopRecording() override;
  int SetAudioDeviceLayer(int layer) override;
  int GetAudioDeviceLayer(int& layer) override;
  int GetCPULoad(int& load) override;
  int GetSystemCPULoad(int& load) override;
  int ResetAudioDevice() override;
  int AudioDeviceControl(unsigned, unsigned, unsigned) override;
  int SetLoudspeakerStatus(bool enable) override;
  int GetLoudspeakerStatus(bool& enabled) override;
  int EnableAudioModeControl(bool enable) override;
  int SetRecordingDeviceLocation(int location) override;
  int EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

 protected:
  VoEHardwareImpl();
  ~VoEHardwareImpl() override;

 private:
  // Initialised and with a device module; else 8026 (or -1 without one).
  bool Ready();

  std::unique_ptr<CpuWrapper> cpu_;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_HARDWARE_IMPL_H_
