// The state every voice engine interface shares (one block per engine):
// the API lock, the worker thread, the channel manager, the error record,
// the audio device module and audio processing module (made by Init), the
// output and transmit mixers, and the audio layer chosen before Init. Each
// interface part also carries its own reference count.
#ifndef MEDIA_VOICE_VOE_SHARED_DATA_H_
#define MEDIA_VOICE_VOE_SHARED_DATA_H_

#include <functional>
#include <memory>
#include <mutex>

#include "apm/audio_processing.h"
#include "audio_device/audio_device_defines.h"
#include "voe/channel_manager.h"
#include "voe/output_mixer.h"
#include "voe/statistics.h"
#include "voe/transmit_mixer.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class AudioDeviceModule;

namespace voe {

class SharedData {
 public:
  // How Init makes the audio device module (the device module's own
  // factory unless a test gives a scripted back-end).
  using AudioDeviceFactory = std::function<AudioDeviceModule*(int32_t id, talk_base::Thread& thread, AudioLayer layer)>;

  // The engine object passes both threads; the interface parts name the
  // block only as a virtual base, so their own default is never used.
  explicit SharedData(talk_base::Thread* media = nullptr, talk_base::Thread* worker = nullptr);
  virtual ~SharedData();
  SharedData(const SharedData&) = delete;
  SharedData& operator=(const SharedData&) = delete;

  Statistics& statistics() { return statistics_; }
  ChannelManager& channel_manager() { return channel_manager_; }
  OutputMixer* output_mixer() { return output_mixer_.get(); }
  TransmitMixer* transmit_mixer() { return transmit_mixer_.get(); }
  AudioDeviceModule* audio_device() { return audio_device_; }
  AudioProcessing* audio_processing() { return audio_processing_.get(); }
  talk_base::Thread* worker_thread() { return worker_; }
  void SetAudioDeviceFactory(AudioDeviceFactory factory) { audio_device_factory_ = std::move(factory); }

 protected:
  std::recursive_mutex api_lock_;
  talk_base::Thread* worker_;
  ChannelManager channel_manager_;
  Statistics statistics_;
  AudioDeviceModule* audio_device_ = nullptr;
  std::unique_ptr<OutputMixer> output_mixer_;
  std::unique_ptr<TransmitMixer> transmit_mixer_;
  std::unique_ptr<AudioProcessing> audio_processing_;
  AudioLayer audio_layer_ = kPlatformDefaultAudio;
  AudioDeviceFactory audio_device_factory_;
};

// One interface's reference count.
class RefCount {
 public:
  int AddRef();
  // The new count; below zero it stays 0, 9016 is recorded and -1 returned.
  int ReleaseRef(Statistics& statistics);
  int Count() const;

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_SHARED_DATA_H_
