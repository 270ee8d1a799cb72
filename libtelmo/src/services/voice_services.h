// What the call engine uses of the voice engine. The voice subsystem derives
// its engine from webrtc::VoiceEngine; creation goes through voip::EngineParts.
#pragma once

namespace webrtc {

class VoiceEngine {
 public:
  virtual ~VoiceEngine() = default;
};

}  // namespace webrtc
