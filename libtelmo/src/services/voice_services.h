// What the call engine uses of the voice engine: only its handle. The voice
// engine (voe/voice_engine.h) defines it; creation goes through
// voip::EngineParts.
#pragma once

namespace webrtc {

class VoiceEngine;

}  // namespace webrtc
