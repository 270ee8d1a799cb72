// Enumerations and records of the engine interface. The numbers are the ones
// the application, the page and the signalling peers see; never renumber.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/voip_containers.h"
#include "signalling/protocol_rw.h"  // AccountType, VoipIncomingMsg, VoipOutgoingMsg

namespace voip {

// The plug-in's per-window platform record; the engine only passes its address on.
struct SystemObjects;

enum WindowThemeType : int32_t { WindowTheme_0 = 0, WindowTheme_Count = 7 };
enum OrientationMode : int32_t {};
enum ButtonType : int32_t {};
enum ButtonPosition : int32_t {};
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
// What happens to a call, as the application, the sound and layout managers
// and statistics hear it. 128 and above end the call.
enum SessionEvent : uint32_t {
  SessionEvent_OutgoingWithoutVideo = 0,
  SessionEvent_OutgoingWithVideo = 1,
  SessionEvent_IncomingWithoutVideo = 2,
  SessionEvent_IncomingWithVideo = 3,
  SessionEvent_AcceptedByPeerWithoutVideo = 4,
  SessionEvent_AcceptedByPeerWithVideo = 5,
  SessionEvent_AcceptedHereWithoutVideo = 6,
  SessionEvent_AcceptedHereWithVideo = 7,
  SessionEvent_MemberWithoutVideo = 8,
  SessionEvent_MemberWithVideo = 9,
  SessionEvent_ConnectionLost = 20,
  SessionEvent_Connected = 21,
  SessionEvent_AudioPathNone = 22,
  SessionEvent_AudioPathUdp = 23,
  SessionEvent_AudioPathTcp = 24,
  SessionEvent_AudioPathRelay = 25,
  SessionEvent_VideoPathNone = 26,
  SessionEvent_VideoPathUdp = 27,
  SessionEvent_VideoPathTcp = 28,
  SessionEvent_VideoPathRelay = 29,
  SessionEvent_ZrtpSecureVerified = 30,
  SessionEvent_ZrtpPeerWithout = 31,
  SessionEvent_ZrtpOther = 32,
  SessionEvent_PeerAudioArriving = 40,
  SessionEvent_PeerAudioStopped = 41,
  SessionEvent_PeerVideoArriving = 42,
  SessionEvent_PeerVideoStopped = 43,
  SessionEvent_Quality0 = 44,
  SessionEvent_Quality1 = 45,
  SessionEvent_Quality2 = 46,
  SessionEvent_OfferMembersChanged = 47,
  SessionEvent_PeerWithoutConference = 48,
  SessionEvent_VideoStoppedLowBandwidth = 49,
  SessionEvent_DeclinedByPeer = 128,  // also: the peer's offer replaced our own attempt
  SessionEvent_HandledByAnotherInstance = 129,
  SessionEvent_PeerBusy = 130,
  SessionEvent_DeclinedOther = 131,
  SessionEvent_NoAnswer = 132,
  SessionEvent_OfferNotAnswered = 133,
  SessionEvent_MemberNotConfirmed = 134,
  SessionEvent_NoAllocation = 135,
  SessionEvent_NeverConnected = 136,
  SessionEvent_ReconnectFailed = 137,
  SessionEvent_CreateFailed = 138,
  SessionEvent_StartFailed = 139,
  SessionEvent_CodecsRefused = 140,
  SessionEvent_DeclinedBusyHere = 141,
  SessionEvent_StoppedHere = 142,
};
enum MouseTap : int32_t {};
enum ViewArea : int32_t {};
enum AvatarType : int32_t {};
enum LayoutType : int32_t {};
enum SoundEvent : int32_t { SoundEvent_None = 13 };
enum VideoDeviceFlashFlags : int32_t {};
enum VideoDeviceTorchFlags : int32_t {};
enum MaskLoadStatus : int32_t { MaskLoad_Loaded = 0, MaskLoad_Cancelled = 1, MaskLoad_Failed = 2 };
enum SnapRecordingStatus : int32_t {};

// Six one-byte flags derived from the camera's flash modes.
struct VideoDeviceCapability {
  uint8_t flags[6];
};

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

// A 32-bit-per-pixel picture the application hands over by address; rows have no gaps.
// length is the number of bytes at pixels: a picture whose width x height x 4
// differs from it is not read.
struct Bitmap {
  const void* pixels;
  int32_t width;
  int32_t height;
  uint64_t length;
};

// Layout description of one call window. A plain record: the application
// zeroes it and sets what it needs, the engine copies it byte for byte, and a
// zero parameter means "the renderer's default". Images are Bitmap addresses.
struct WindowThemeSettings {
  int32_t layoutParams[31];       // sizes, margins and positions of the render items
  int32_t itemScale;              // 0 means 18
  const Bitmap* images[14];       // in the renderer's item order
  struct ItemBlock {
    uint32_t states[4];           // bit 0 is cleared when the engine copies the record
    int32_t params[12];
  } itemBlocks[2];
  const Bitmap* logoImage;
  int32_t logoValue;
  int32_t logoPosition[4];
};

struct WindowThemeTableEntry {
  int32_t params[7];
  int32_t aspectMode;
  LayoutType layoutType;
  int32_t extra[2];
};

struct WindowSettings {
  WindowThemeSettings themes[voip::WindowTheme_Count];
  bool windowFlag;
  bool hidePreview;   // the window does not show the local preview "@preview"
  bool previewOnly;   // the window shows the local preview and no remote participant
  int32_t windowParams[16];
  WindowThemeTableEntry themeTable[voip::WindowTheme_Count];
  const Bitmap* imageGroups[2][4];
  const Bitmap* extraImage;
};

}  // namespace voip2
