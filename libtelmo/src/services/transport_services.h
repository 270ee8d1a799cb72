// What the call engine uses of the media transport: the transport manager, the
// per-peer media channels, the voice and video engine wrappers, and the
// observers the engine implements for them. The transport subsystem implements
// the abstract classes; the engine creates them through voip::EngineParts.
#pragma once

#include <cstdint>
#include <string>

#include "transport/jtransport/connection_state.h"

namespace talk_base {
struct ProxyInfo;
}
namespace webrtc {
class VoiceEngine;
class VoiceChannelObserver;
class VideoEngine;
class VoEMediaProcess;
class ViEMaskObserver;
class ViERecordingCallback;
class VideoChannelObserver;
class ViEFrameCallback;
struct VideoDecoderStatistics;
struct VideoRetransmitStatistics;
struct JitterAndLostStatistics;
struct LevelStatistics;
struct AudioConcealmeantStatistics;
struct BwEstimatorStatisticReport;
}  // namespace webrtc
namespace voip2 {
struct CreatePrms;
struct CodecsConfig;
}  // namespace voip2

namespace voip {

struct SystemObjects;
enum e_AudioEffect : int32_t;

enum ConnectionQuality : int32_t {};  // 0, 1, 2 are reported; others are not
enum ZrtpState : int32_t {
  ZrtpState_Negotiating = 0,
  ZrtpState_SecureVerified = 1,
  ZrtpState_Secure = 2,
  ZrtpState_NotSupported = 10,
  ZrtpState_Error = 11,
};
enum AudioDeviceType : int32_t { AudioDevice_Recording = 0, AudioDevice_Playout = 1 };
enum AudioDeviceState : int32_t {};
enum AudioRoute : int32_t {};
enum AudioDeviceLocation : int32_t {};
enum ProcessingTypes : int32_t {};

// Called on the transport's "network" thread.
class TransportMgrObserver {
 public:
  virtual void OnTransportMgr_ChannelInitialized(const std::string& peer) = 0;
  virtual void OnTransportMgr_MessageAvailable(const std::string& peer) = 0;
  virtual void OnTransportMgr_ConnectionStateChanged(const std::string& peer, ConnectionState audio,
                                                     ConnectionState video) = 0;
  virtual void OnTransportMgr_IncomingMediaStateChanged(const std::string& peer, bool audio, bool video) = 0;
  virtual void OnTransportMgr_JitterBufferFlagsReceived(const std::string& peer, unsigned flags) = 0;
  virtual void OnTransportMgr_ZrtpStateChanged(const std::string& peer, ZrtpState state) = 0;

 protected:
  virtual ~TransportMgrObserver() = default;
};

// Hands each received media packet of a peer to its receiver (the call session).
class MediaPacketsReceiver {
 public:
  virtual void RecvMediaPacket(const std::string& peer, bool audio, const uint8_t* data, unsigned length) = 0;

 protected:
  virtual ~MediaPacketsReceiver() = default;
};

// Called on media threads.
class MediaChannelObserver {
 public:
  virtual void OnMediaAppData(const std::string& peer, unsigned char subtype, unsigned name,
                              const std::string& data) = 0;
  virtual void OnMediaTransportQualityChanged(const std::string& peer, ConnectionQuality quality) = 0;
  virtual bool OnMediaSendPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data,
                                 unsigned length) = 0;
  virtual void OnMediaRecvStreamStarted(const std::string& peer, bool audio) = 0;

 protected:
  virtual ~MediaChannelObserver() = default;
};

// The voice engine wrapper's device events, on the voice engine's threads.
class IVoEDeviceObserver {
 public:
  virtual void OnAudioDeviceVolumeChange(AudioDeviceType type, float level) = 0;
  virtual void OnAudioDeviceMuteChange(AudioDeviceType type, bool muted) = 0;
  virtual void OnAudioDeviceError(const std::string& text) = 0;
  virtual void OnAudioDeviceStatusChanged(AudioDeviceState state) = 0;
  virtual void OnAudioRouteChanged(AudioRoute route) = 0;

 protected:
  virtual ~IVoEDeviceObserver() = default;
};

// The transport manager of all peers; reports to its observer.
class TransportMgr {
 public:
  virtual ~TransportMgr() = default;
  virtual bool CreateTransportChannel(const std::string& peer, MediaPacketsReceiver* receiver, int callId, bool pstn,
                                      bool holdCandidates, const void* allocation, bool flag) = 0;
  virtual void DestroyTransportChannel(const std::string& peer) = 0;
  virtual void UpdateIceServer(const std::string& peer, const void* allocation) = 0;
  virtual void EnableFastConnect(const std::string& peer) = 0;
  virtual void ForceChannelConnect(const std::string& peer) = 0;
  virtual std::string GetCurrentTransportMessage(const std::string& peer, bool full) = 0;
  virtual void ReceiveTransportMsg(const std::string& peer, const std::string& text) = 0;
  virtual std::string GetZrtpSAS(const std::string& peer) = 0;
  virtual void SendAppDataRTCP(const std::string& peer, unsigned char subtype, unsigned name, const uint8_t* data,
                               unsigned length) = 0;
  virtual void SendMediaPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data,
                               unsigned length) = 0;
  virtual void SetEnableTrafficMark(bool on) = 0;
  virtual void SetProxy(const talk_base::ProxyInfo& proxy) = 0;
  virtual bool StartRtpDumpWriter(const std::string& name) = 0;
  virtual void StopRtpDumpWriter() = 0;
  virtual void UpdateOutgoingMediaState(bool audio, bool video) = 0;
};

// Binds one peer to the voice and video engines (audio only for telephone
// peers). Made per session through voip::EngineParts::CreateMediaChannel.
class MediaChannel {
 public:
  virtual ~MediaChannel() = default;
  virtual bool CreateMediaChannel() = 0;
  virtual void DestroyMediaChannel() = 0;
  virtual void EnableOutgoingVoice(bool on) = 0;
  virtual void EnableOutgoingVideo(bool on) = 0;
  virtual void RecvAudioPacket(const uint8_t* data, unsigned length) = 0;
  virtual void RecvVideoPacket(const uint8_t* data, unsigned length) = 0;
  virtual void SendOobDTMF(int event) = 0;
  virtual void SetJitterBufferFlags(unsigned flags) = 0;
  virtual void UpdateConnectionStateAudio(bool on) = 0;
  virtual void UpdateConnectionStateVideo(bool on) = 0;
  // What the peer's video path adds to every packet beyond IP and UDP
  // (voip::MediaPathOverhead): the video packets leave room for it.
  virtual void SetVideoPathOverhead(unsigned bytes) = 0;
  virtual void UpdateIncomingVideoState(bool on) = 0;
};

// Wraps a voice engine for the call engine.
class VoEWrap {
 public:
  virtual ~VoEWrap() = default;
  virtual bool Init(bool noAudioDevice, voip2::CreatePrms* prms, bool unused) = 0;
  virtual void EnableAudioDeviceObserver(IVoEDeviceObserver* observer) = 0;
  virtual void ConfigureAudioProcessing() = 0;
  virtual bool EnableAudioModeControl(bool on) = 0;
  virtual bool GetNumOfAudioDevices(AudioDeviceType type, unsigned& count) = 0;
  virtual bool GetAudioDeviceName(AudioDeviceType type, unsigned index, std::string& name, std::string& uid) = 0;
  virtual bool SelectAudioDevice(AudioDeviceType type, const std::string& uid) = 0;
  virtual void GetAudioDevice(AudioDeviceType type, std::string& uid) = 0;
  virtual bool SetAudioDeviceVolume(AudioDeviceType type, unsigned level) = 0;
  virtual bool GetAudioDeviceVolume(AudioDeviceType type, unsigned& level) = 0;
  virtual bool SetAudioDeviceMute(AudioDeviceType type, bool mute) = 0;
  virtual bool GetAudioDeviceMute(AudioDeviceType type, bool& mute) = 0;
  virtual bool GetAudioDeviceSignalLevel(AudioDeviceType type, unsigned& level) = 0;
  virtual bool SetLoudspeakerMode(bool on) = 0;
  virtual bool GetLoudspeakerMode(bool& on) = 0;
  virtual bool StartPlayoutDevice() = 0;
  virtual void StopPlayoutDevice() = 0;
  virtual bool StartRecordingDevice() = 0;
  virtual void StopRecordingDevice() = 0;
  virtual void SetRecordingDeviceLocation(AudioDeviceLocation location) = 0;
  virtual bool PlayDTMFTone(int event, int lengthMs, int attenuationDb) = 0;
  // An out-of-band telephone event on a channel.
  virtual bool SendOobDTMF(int channel, int event) = 0;
  virtual bool RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                               webrtc::VoEMediaProcess& processor) = 0;
  virtual void DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;
  virtual bool StartAPMTracing(const char* file) = 0;
  virtual int StopAPMTracing() = 0;
  virtual int SetJitterBufferFlags(int channel, unsigned flags) = 0;
  // A voice channel reporting to `observer`, or -1; `incomingProcessing` adds
  // gain control and the high-pass filter to what is received.
  virtual int CreateChannel(webrtc::VoiceChannelObserver& observer, bool incomingProcessing) = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual bool StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
  // On the "network" thread.
  virtual void OnPacketRecv(int channel, const uint8_t* data, unsigned length) = 0;
  virtual void SetEffect(int slot, e_AudioEffect effect) = 0;
  virtual void SetPitch(float pitch) = 0;
  // The statistics a media channel reports when its voice channel goes: the
  // speech levels since the last read, the channel's jitter, loss and
  // concealment, and its bandwidth report. False (records untouched) when
  // the engine cannot give them.
  virtual bool GetLevelStat(webrtc::LevelStatistics& level) { return false; }
  virtual bool GetAudioJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitterAndLoss,
                                         webrtc::AudioConcealmeantStatistics& concealment) {
    return false;
  }
  virtual void GetAudioBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& bandwidth) {}
};

// Wraps a video engine for the call engine. The channel operations default
// to failing, for wrappers of engines without channels.
class ViEWrap {
 public:
  virtual ~ViEWrap() = default;
  virtual bool Init(webrtc::ViEMaskObserver* maskObserver) = 0;
  virtual bool SetPlatformObjects(SystemObjects*) { return true; }
  // A channel id, or -1.
  virtual int CreateChannel(webrtc::VideoChannelObserver& observer, webrtc::ViEFrameCallback& frames) { return -1; }
  virtual void DeleteChannel(int channel) {}
  virtual void SetVoiceEngine(webrtc::VoiceEngine& voiceEngine) = 0;
  virtual void RemoveVoiceEngine() = 0;
  virtual bool ConnectAudioChannel(int videoChannel, int voiceChannel) { return false; }
  virtual void DisconnectAudioChannel(int videoChannel) {}
  virtual bool StartSend(int channel) { return false; }
  virtual int StopSend(int channel) { return -1; }
  // On the "network" thread.
  virtual void OnPacketRecv(int channel, const char* data, unsigned length) {}
  virtual bool GetVideoJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitter,
                                         webrtc::VideoDecoderStatistics& decoder) {
    return false;
  }
  virtual int SetJitterBufferFlags(int channel, unsigned flags) { return -1; }
  virtual int SetTransportOverhead(int channel, unsigned bytes) { return -1; }
  virtual void RegisterRecordingSink(webrtc::ViERecordingCallback* sink) = 0;
  virtual void GetVideoBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& report,
                                    webrtc::VideoRetransmitStatistics& retransmit) {}
};

}  // namespace voip
