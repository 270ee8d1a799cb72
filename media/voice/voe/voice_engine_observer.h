// The voice engine's one event observer (registered by the engine wrapper):
// run-time errors and warnings of a channel, or of the engine with -1.
#ifndef MEDIA_VOICE_VOE_VOICE_ENGINE_OBSERVER_H_
#define MEDIA_VOICE_VOE_VOICE_ENGINE_OBSERVER_H_

namespace webrtc {

class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int err_code) = 0;

 protected:
  virtual ~VoiceEngineObserver() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOICE_ENGINE_OBSERVER_H_
