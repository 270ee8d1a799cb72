// Enumerations and records of the engine interface. The numbers are the ones
// the application, the page and the signalling peers see; never renumber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/voip_containers.h"
#include "signalling/protocol_rw.h"  // AccountType, VoipIncomingMsg, VoipOutgoingMsg
#include "window/settings/window_settings.h"
#include "window/settings/window_types.h"

namespace voip {

// The plug-in's per-window platform record; the engine only passes its address on.
struct SystemObjects;

enum VideoCaptureType : int32_t { VideoCapture_Camera = 0, VideoCapture_VirtualCamera = 1, VideoCapture_Desktop = 2 };
enum VoipSnapMode : int32_t {};
enum ProxyType : int32_t { ProxyType_None = 0, ProxyType_Https = 1, ProxyType_Https2 = 2, ProxyType_Socks5 = 3, ProxyType_Socks5b = 4 };

enum e_AudioEffect : int32_t {
  AudioEffect_None = 0,
  AudioEffect_Chorus = 1,
  AudioEffect_Echo = 2,
  AudioEffect_Enhancer = 3,
  AudioEffect_Exciter = 4,
  AudioEffect_Flanger = 5,
  AudioEffect_FullwaveRectifier = 6,
  AudioEffect_HalfwaveRectifier = 7,
  AudioEffect_MoorerReverb = 8,
  AudioEffect_NetworkReverb = 9,
  AudioEffect_Phaser = 10,
  AudioEffect_Slapback = 11,
  AudioEffect_Tremolo = 12,
  AudioEffect_Wahwah = 13,
  AudioEffect_OldPhone = 14,
  AudioEffect_Deesser = 15,
  AudioEffect_TrollVoice = 16,
};

}  // namespace voip

namespace voip2 {

enum DeviceType : int32_t { AudioRecording = 0, AudioPlayback = 1, VideoCapturing = 2 };
enum DeviceStatus : int32_t {};
// The active network as an operating-system monitor reports it; passed to
// statistics unchanged.
struct NetworkInfo {
  enum NetworkType : int32_t {};
  enum NetworkSubtype : int32_t {};
};
// The event's name without its prefix ("StoppedHere"), or null for a number
// that names no event.
const char* SessionEventName(SessionEvent event);
// What a call sounds like for one peer; also the page's "sound_event" numbers.
enum SoundEvent : int32_t {
  SoundEvent_CallStarting = 0,
  SoundEvent_Dialing = 1,
  SoundEvent_Ringback = 2,
  SoundEvent_IncomingRing = 3,
  SoundEvent_Connected = 4,
  SoundEvent_Connecting = 5,
  SoundEvent_Reconnecting = 6,
  SoundEvent_NoIncomingMedia = 7,
  SoundEvent_EndedHere = 8,
  SoundEvent_EndedByPeer = 9,
  SoundEvent_PeerBusy = 10,
  SoundEvent_AnsweredElsewhere = 11,
  SoundEvent_CallFailed = 12,
  SoundEvent_None = 13,
};
enum VideoDeviceFlashFlags : int32_t {};
enum VideoDeviceTorchFlags : int32_t {};
enum MaskLoadStatus : int32_t { MaskLoad_Loaded = 0, MaskLoad_Cancelled = 1, MaskLoad_Failed = 2 };
enum SnapRecordingStatus : int32_t {
  SnapRecording_Started = 0,
  SnapRecording_Data = 1,  // with no data: the end of one MP4 file
  SnapRecording_Completed = 2,
  SnapRecording_Discarded = 3,
  SnapRecording_NoPreview = 4,
  SnapRecording_PreviewEnded = 5,
  SnapRecording_StartFailed = 6,
  SnapRecording_CameraFailed = 7,
  SnapRecording_NoVideo = 8,
};

// Six one-byte flags derived from the camera's flash modes.
struct VideoDeviceCapability {
  uint8_t flags[6];
};
static_assert(sizeof(VideoDeviceCapability) == 6, "six flag bytes");

// Creation parameters; default: all false, empty and zero.
struct CreatePrms {
  bool noAudioDevices = false;   // the voice engine runs without an audio device module
  bool reserved = false;         // kept, read by nothing
  bool useFileDevices = false;   // the two file names below override the configuration JSON
  std::string playoutRecordFile; // raw playout is recorded here when not empty
  std::string micInputFile;      // microphone input is read from here when not empty
  uint64_t reserved64 = 0;       // kept, read by nothing
};

// One entry of the mask catalogue, owned by the application's voip::Vector.
struct MaskInfo {
  int32_t minVersion = 0;
  voip::String name;
  voip::String description;  // full path of the mask's description file
  voip::String preview;      // full path of the preview image, empty when none
  voip::Vector<voip::String> categories;
  bool mouseInput = false;
  bool voiceEffect = false;
  bool ar = false;
  std::string userHint;
};

// Bitmap, WindowSettings: the call-window records, window/settings/window_settings.h.

}  // namespace voip2
