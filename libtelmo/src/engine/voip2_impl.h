// The engine core: owns the engine threads and parts, and runs every call that
// reaches it as a numbered message on the worker "voip.w". Calls into the
// application are relayed to the signal thread "voip.s".
//
// Lives on: "voip.w" for all state below the thread pointers; the handlers may
// be called from any thread and hop to their owner thread themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/messagequeue.h"
#include "frame/video_frame.h"
#include "engine/call_session.h"
#include "engine/engine_observers.h"
#include "engine/voip2.h"
#include "engine/worker_messages.h"
#include "engine_switches/engine_switches.h"
#include "services/engine_parts.h"

namespace talk_base {
class Thread;
}

namespace voip2 {

class SignalingDataReader;

// Numbered messages of the worker and the signal thread (the list is in
// worker_messages.h). kMsgBarrier is the flush barrier, handled in OnMessage.
enum Voip2Msg : uint32_t {
  kMsgBarrier = 0,
#define VOIP2_MESSAGE_ENUM(name, number, handler) name = number,
  VOIP2_WORKER_MESSAGES(VOIP2_MESSAGE_ENUM)
#undef VOIP2_MESSAGE_ENUM
};

// The highest message number, from the list.
constexpr uint32_t kMsgLast = [] {
  uint32_t last = 0;
#define VOIP2_MESSAGE_MAX(name, number, handler) last = number > last ? number : last;
  VOIP2_WORKER_MESSAGES(VOIP2_MESSAGE_MAX)
#undef VOIP2_MESSAGE_MAX
  return last;
}();

// Sees every handler the worker runs, with its arguments in text form. For
// diagnosis and tests; null in normal operation.
class HandlerTrace {
 public:
  virtual void HandlerReached(const std::string& call) = 0;

 protected:
  virtual ~HandlerTrace() = default;
};
void SetHandlerTrace(HandlerTrace* trace);

// The six bytes the application gets from a camera's three flash flags.
VideoDeviceCapability VideoDeviceCapabilityOf(webrtc::VideoCaptureFlashModes modes);

class Voip2Impl : public talk_base::MessageHandler,
                  public VoipConnectionInt,
                  public voip::TransportMgrObserver,
                  public voip::MediaChannelObserver,
                  public ZambrelChannelObserver,
                  public voip::IVoEDeviceObserver,
                  public CameraMgrObserver,
                  public layout::LayoutMgrObserver,
                  public webrtc::DeviceMonitoringCallback,
                  public webrtc::VideoEngineObserver,
                  public OsMonitorObserver,
                  public SoundMgrObserver,
                  public ImMsgQueueObserver,
                  public CodecMgrObserver,
                  public webrtc::ViEMaskObserver {
 public:
  Voip2Impl(VoipConnection& connection, VoipObserver& observer, voip::SystemObjects* objects);
  ~Voip2Impl() override;

  bool Init(bool flag, CreatePrms* prms);

  // Runs the worker's share of the destruction and stops every engine thread.
  // The most derived destructor calls it first, while no thread can still be
  // calling into a half-destroyed object; calling it again does nothing.
  void StopThreads();

  void OnMessage(talk_base::Message* msg) override;

  // Application requests (through Voip2Proxy).
  void onAppInitialize(CreatePrms* prms, bool* result, bool flag);
  void onAppDestructorInvoked();
  void onAppStartSignaling();
  void onAppSetAccount(const std::string& account, AccountType type);
  void onAppEnableMsgQueue();
  void onAppDisableIceConfigurationRequest();
  void onAppEnableProximityMonitoring(bool on);
  void onAppDisableVideoShutdownOnLowBandwidth();
  void onAppDisableAutomaticSpeakerphoneModeChange();
  void onAppSetCodecStatisticsResetTimeoutSec(unsigned seconds);
  void onAppEnableMinimalBandwithMode(bool on);
  void onAppEnableRtpDump(bool on);
  // Starts or stops the RTP dump to match the calls; run at every call change.
  void check_rtpdump_state();
  // The call overview (waiting query; no application operation reaches it).
  void onAppGetVoipInfo(CallInfo* info);
  void onAppEnableTrafficMark(bool on);
  void onAppEnableCameraAlwaysOn(bool on);
  void onAppGetDevicesNumber(DeviceType type, unsigned* count);
  void onAppGetDevice(DeviceType type, unsigned index, std::string* name, std::string* uid, bool* ok);
  void onAppGetVideoDeviceType(const std::string& uid, voip::VideoCaptureType* type, bool* ok);
  void onAppSetDevice(DeviceType type, const std::string& uid);
  void onAppSetDeviceMute(DeviceType type, bool mute);
  void onAppGetDeviceMute(DeviceType type, bool* mute);
  void onAppSetDeviceVolume(DeviceType type, float volume);
  void onAppGetDeviceVolume(DeviceType type, float* volume);
  void onAppSetProxyPrms(voip::ProxyType type, const std::string& address, const std::string& user,
                         const std::string& password);
  void onAppSetSoundData(SoundEvent event, const void* data, unsigned size, const std::vector<unsigned>& vibration,
                         unsigned rawRate);
  void onAppSetSoundFile(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration);
  void onAppMuteIncomingSoundNotifications(const std::string& peer, bool mute);
  void onAppMuteAllIncomingSoundNotifications(bool mute);
  void onAppSetLoudspeakerMode(bool on);
  void onAppReadVoipMsg(VoipIncomingMsg type, const std::vector<uint8_t>& data, const std::string& text);
  void onAppReadVoipPush(const std::vector<uint8_t>& data, const std::string& text);
  void onAppReadVoipAck(unsigned msgIndex, bool delivered);
  void onAppEnableOutgoingAudio(bool on);
  void onAppEnableOutgoingVideo(bool on);
  void onAppStartCall(const std::string& peer);
  void onAppCallAccept(const std::string& peer);
  void onAppCallDecline(const std::string& peer, bool busy, bool broadcast);
  void onAppCallStop();
  void onAppSetZambrelAspectRatio(unsigned w, unsigned h);
  void onAppSetCallAspectRatio(unsigned w, unsigned h);
  void onAppSetAlwaysDetectFacePresence(bool on);
  void onAppStartSnapRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode,
                               int chunkSeconds);
  void onAppStopSnapRecording(std::string name, bool discard);
  void onAppCaptureStillImage();
  void onAppSetVideoDeviceParams(VideoDeviceFlashFlags flash, VideoDeviceTorchFlags torch, bool pointOfInterest, bool manualExposure);
  void onAppShowIncomingConferenceParticipants(const std::string& peer, std::vector<std::string>* participants);
  void onAppSendAndPlayOobDTMF(const std::string& peer, int event, int lengthMs, int attenuationDb);
  void onAppGetCipherSAS(const std::string& peer, std::string* sas);
  void onAppWindowAdd(void* window, const WindowSettings& settings);
  void onAppWindowRemove(void* window);
  void onAppWindowSetBackground(void* window, const std::shared_ptr<webrtc::VideoFrame>& frame);
  void onAppWindowSetAvatar(const std::string& peer, const std::shared_ptr<webrtc::VideoFrame>& frame, AvatarType type,
                            voip::WindowThemeType theme);
  void onAppOrientationChanged(voip::OrientationMode mode);
  void onAppWindowSwitchAspectMode(void* window, const std::string& peer, bool on);
  void onAppWindowSetPrimary(void* window, const std::string& peer, bool on);
  void onAppWindowSetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right,
                                    unsigned bottom, bool animate, bool overlay);
  void onAppWindowAddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y);
  void onAppWindowShowButton(voip::ButtonType button, bool show);
  void onAppWindowSetTheme(void* window, voip::WindowThemeType theme, bool animated);
  void onAppWindowSetPostRenderEffectParams(void* window, const std::string& params);
  void onAppWindowExternalMouseClick(void* window, int x, int y);
  void onAppWindowExternalMouseZoom(void* window, int x, int y, float factor);
  void onAppInitMaskEngine(const std::string& folder);
  void onAppLoadMask(const std::string& path);
  void onAppSetEffect(int slot, voip::e_AudioEffect effect);
  void onAppSetPitch(float pitch);
  void onInitDeviceList();

  // Decoded signalling, one handler per result type.
  void processVoipMsg(const ProtocolReaderResult& result);
  void onImOutgoingAllocated(const im::SessionAllocPrms& allocation);
  void onImIncomingOffered(const std::string& peer, const im::SessionGuid& guid, const std::string& data,
                           const im::SessionAllocPrms& allocation, bool video, bool fromPush);
  void onImOutgoingAccepted(const std::string& peer, const im::SessionGuid& guid, const std::string& data, bool video);
  void onImOutgoingDeclined(const std::string& peer, unsigned timestamp, const im::SessionGuid& guid,
                            const std::string& data, int reason);
  void onImRinging(const std::string& peer, const im::SessionGuid& guid, const std::string& data);
  void onImTransportMsgReceived(const std::string& peer, const im::SessionGuid& guid, const std::string& data);
  void onImMissedCallReceived(const std::string& peer, unsigned timestamp, const im::SessionGuid& guid, int reason);
  void onImIceServer(const std::string& peer, const im::SessionGuid& guid, const im::SessionAllocPrms& allocation);
  // Always reached through a posted message (74), never called directly.
  void processAllocationParameters(const std::string& peer, const im::SessionAllocPrms& allocation);
  // Opens an active session with a conference member directly (the members
  // of an accepted offer, the conference records). False when the peer has a
  // session already or the session cannot be made or started.
  bool createAndStartActiveSession(const std::string& peer, bool holdCandidates, const std::string& invitedBy,
                                   bool confirmed, unsigned timeoutSec, uint32_t startTime, bool supportConf,
                                   const im::SessionAllocPrms& allocation, int callId, bool video);
  // Call timers (42..47), always reached through a delayed message; each checks
  // the session it was armed for first.
  void onVoipOutgoingAllocateTimeout(const std::string& peer, uint32_t startTime, unsigned attempt);
  void onVoipOutgoingAcceptTimeout(const std::string& peer, const im::SessionGuid& guid, uint32_t allocTime);
  void onVoipIncomingAcceptTimeout(const std::string& peer, const im::SessionGuid& guid, uint32_t offerTime);
  void onVoipIncomingConfirmTimeout(const std::string& peer, const std::string& member, const im::SessionGuid& guid,
                                    uint32_t memberTime);
  void onVoipActiveConfirmTimeout(const std::string& peer, const im::SessionGuid& guid, uint32_t startTime);
  void onVoipReconnectTimeout(const std::string& peer, const im::SessionGuid& guid, int reconnectCount,
                              uint32_t startTime);

  // Reports to the application, run on "voip.s".
  void Signal_SendVoipMsg(const std::string& account, VoipOutgoingMsg type, const std::string& data,
                          unsigned msgIndex);
  void Signal_MissedCall(const std::string& account, const std::string& peer, const std::string& callId,
                         unsigned timestamp);
  void Signal_MouseTap(const std::string& peer, void* window, MouseTap tap, ViewArea area);
  void Signal_ButtonPressed(const std::string& peer, void* window, voip::ButtonType button);
  void Signal_FrameSizeChanged(void* window, float aspect);
  void Signal_VideoSreamChanged(const std::string& peer, void* window, bool hasVideo);
  void Signal_DeviceListChanged(DeviceType type);
  void Signal_DeviceStatusChanged(DeviceType type, const std::string& uid, DeviceStatus status);
  void Signal_SpeakerphoneModeChanged(bool on);
  void Signal_AudioDeviceVolumeChange(DeviceType type, float volume);
  void Signal_AudioDeviceMuteChange(DeviceType type, bool mute);
  void Signal_MinimalBandwidthMode_StateChanged(bool on);
  void Signal_StillImageReady(const std::string& data, unsigned width, unsigned height);
  void Signal_FirstFramePreviewForSnapReady(const std::string& data, unsigned width, unsigned height);
  void Signal_SnapRecordingStatusChanged(const std::string& name, SnapRecordingStatus status, unsigned width,
                                         unsigned height, const std::string& data);
  void Signal_VideoDeviceCapabilityChanged(const std::string& uid, VideoDeviceCapability capability);
  void Signal_MaskModelInitStatusChanged(bool ok, const std::string& text);
  void Signal_MaskRenderInitStatusChanged(bool ok);
  void Signal_MaskLoadStatusChanged(const std::string& path, MaskLoadStatus status);
  void Signal_FaceDetectorResultChanged(unsigned faces);
  void Signal_SessionEvent(const std::string& account, const std::string& peer, const std::string& callId,
                           SessionEvent event);
  void Signal_OnInterruptByGsmCall(bool started);

  // Events of the engine parts, relayed to the worker.
  void onVoipConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                    voip::ConnectionState video);
  void onVoipZrtpStateChanged(const std::string& peer, voip::ZrtpState state);
  void onVoipConnectionQualityChanged(const std::string& peer, voip::ConnectionQuality quality);
  void onVoipIncomingMediaStateChanged(const std::string& peer, bool audio, bool video);
  void OnVoipJitterBufferFlagsReceived(const std::string& peer, unsigned flags);
  void onVoipTransportChannelInitialized(const std::string& peer);
  void onVoipSendTransportMsgToPeer(const std::string& peer);
  void onVoipMediaAppData(const std::string& peer, unsigned char subtype, unsigned name, const std::string& data);
  void onVoipMouseTap(void* window, const std::string& peer, MouseTap tap, ViewArea area);
  void onVoipButtonPressed(void* window, const std::string& peer, voip::ButtonType button);
  void onVoipFrameSizeChanged(void* window, float aspect);
  void onVoipVideoStreamChanged(void* window, const std::string& peer, bool hasVideo);
  void onVoipDeviceListChanged();
  void onVoipTooSmallBandwidthForVideo();
  void onVoipAudioPathChanged(bool wired);
  void onVoipProximitySensorChanged(bool near);
  void onVoipApplicationStateChanged(bool inactive);
  void onVoipGsmCallStarted(bool active);
  void onVoipSpeakerphoneModeChanged(bool on);
  void onVoipBluetoothHeadsetConnected(bool connected);
  void onVoipPointOfInterestTap(void* window, float x, float y);
  void onVoipPointOfInterestChanged(const std::string& uid, bool shown, float x, float y);
  void onVoipZoomChanged(void* window, float zoom);
  void onVoipCameraCapabilityChanged(const std::string& uid, webrtc::VideoCaptureFlashModes modes,
                                     webrtc::VideoCaptureDeviceLocation location);
  void onVoipCameraStateChanged(const std::string& uid, int state, unsigned value);
  void onVoipMaskPropsChanged(const mask::MaskProp& props);
  // File bytes of the running snap, on the signal thread; empty ends a file.
  void onVoipSnapDataReady(const std::string& name, unsigned width, unsigned height, const std::string& data);
  // The reports of stops and aborts, delivered from the worker so that they
  // follow the bytes the writer produced before them.
  void reportSnapAfterBytes(const std::string& name, SnapRecordingStatus status, unsigned width, unsigned height);
  struct SnapReport {
    std::string name;
    SnapRecordingStatus status;
    unsigned width, height;
  };
  // Carries those reports through the worker's queue outside the engine's
  // numbered messages.
  class SnapReportRelay : public talk_base::MessageHandler {
   public:
    explicit SnapReportRelay(Voip2Impl& engine) : engine_(engine) {}
    void OnMessage(talk_base::Message* msg) override;

   private:
    Voip2Impl& engine_;
  };
  // Throws away the mask preview's running snap, if any, and reports `status`.
  void abortSnapRecording(SessionState_t* session, SnapRecordingStatus status);

  // Part observers (other threads).
  void OnTransportMgr_ChannelInitialized(const std::string& peer) override;
  void OnTransportMgr_MessageAvailable(const std::string& peer) override;
  void OnTransportMgr_ConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                             voip::ConnectionState video) override;
  void OnTransportMgr_IncomingMediaStateChanged(const std::string& peer, bool audio, bool video) override;
  void OnTransportMgr_JitterBufferFlagsReceived(const std::string& peer, unsigned flags) override;
  void OnTransportMgr_ZrtpStateChanged(const std::string& peer, voip::ZrtpState state) override;
  void OnMediaAppData(const std::string& peer, unsigned char subtype, unsigned name, const std::string& data) override;
  void OnMediaTransportQualityChanged(const std::string& peer, voip::ConnectionQuality quality) override;
  bool OnMediaSendPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data, unsigned length) override;
  void OnMediaRecvStreamStarted(const std::string& peer, bool audio) override;
  void OnZambrelChannel_FirstFrameReadyRGB565(const std::vector<char>& pixels, unsigned width,
                                              unsigned height) override;
  void OnZambrelChannel_SnapDataReady(const std::string& name, long offset, const void* data, unsigned long size,
                                      unsigned width, unsigned height) override;
  void OnAudioDeviceVolumeChange(voip::AudioDeviceType type, float level) override;
  void OnAudioDeviceMuteChange(voip::AudioDeviceType type, bool muted) override;
  void OnAudioDeviceError(const std::string& text) override;
  void OnAudioDeviceStatusChanged(voip::AudioDeviceState state) override;
  void OnAudioRouteChanged(voip::AudioRoute route) override;
  void onCameraMgr_StateChanged(const std::string& uid, webrtc::VideoCaptureDeviceType kind,
                                webrtc::VideoCaptureDeviceLocation location, webrtc::VideoCaptureState state,
                                unsigned value) override;
  void onCameraMgr_Error(const std::string& uid, const std::string& text) override;
  void onCameraMgr_POIStateChanged(const std::string& uid, bool shown, float x, float y) override;
  void onCameraMgr_NewFrameI420(webrtc::VideoFrame& frame) override;
  void onCameraMgr_NewStillFrame(webrtc::VideoFrame& frame) override;
  void onCameraMgr_CapabilityChanged(const std::string& uid, webrtc::VideoCaptureFlashModes modes,
                                     webrtc::VideoCaptureDeviceLocation location) override;
  void NotifyMouseTap(void* window, const std::string& peer, MouseTap tap, ViewArea area) override;
  void NotifyButtonPressed(void* window, const std::string& peer, voip::ButtonType button) override;
  void NotifyFrameSizeChanged(void* window, float aspect) override;
  void NotifyVideoStreamChanged(void* window, const std::string& peer, bool hasVideo) override;
  void NotifyPointOfInterestTap(void* window, float x, float y) override;
  void NotifyCameraZoomChanged(void* window, float zoom) override;
  void DeviceMonitoringListChanged() override;
  void DeviceMonitoringBluetoothHeadsetChanged(bool connected) override;
  void OnVideoEngine_TooSmallBandwidthForVideo() override;
  void OsMonitor_AudioPathChanged(bool wired) override;
  void OsMonitor_ProximitySensorChanged(bool near) override;
  void OsMonitor_ApplicationStateChanged(bool inactive) override;
  void OsMonitor_GsmCallStarted(bool active) override;
  void OsMonitor_ActiveNetworkChanged(NetworkInfo::NetworkType type, NetworkInfo::NetworkSubtype subtype) override;
  // Only the first number (the level) is used.
  void OsMonitor_LowMemoryWarning(bool critical, int level, int, int) override;
  void OnSoundMgr_SpeakerphoneModeChanged(bool on) override;
  void SendImMsg(const std::string& account, VoipOutgoingMsg type, const std::vector<char>& data,
                 unsigned msgIndex) override;
  void SendVoipMsgInt(const std::string& account, const std::string& peer, const im::SessionGuid& guid,
                      VoipOutgoingMsg type, const char* data, unsigned length, bool lastMsg) override;
  void MinimalBandwidthMode_StateChanged(bool on) override;
  void MaskModelInitStatusChanged(bool ok, const std::string& text) override;
  void MaskRenderInitStatusChanged(bool ok) override;
  void MaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status,
                             const std::string& name) override;
  void MaskPropsChanged(const mask::MaskProp& props) override;
  void FaceDetectorResultChanged(unsigned faces) override;

  // The barrier: returns once every message posted to `thread` before it has run.
  void flushMessageQueue(talk_base::Thread* thread);
  // The worker, for tests that run their own code there (flushMessageQueue,
  // then Send); null before Init and after the threads stop.
  talk_base::Thread* workerThreadForTesting() const { return workerRunning_ ? workerThread_.get() : nullptr; }

 private:
  bool onWorker() const;
  bool onSignal() const;
  // Posts `fn(args...)` to `thread` as message `id` (dropped when there is no thread).
  template <typename... P, typename... A>
  void post(talk_base::Thread* thread, uint32_t id, void (Voip2Impl::*fn)(P...), A&&... args);
  // Runs the barrier on the worker, then sends `fn(args...)` and waits for it.
  template <typename... P, typename... A>
  void send(uint32_t id, void (Voip2Impl::*fn)(P...), A&&... args);
  template <typename... A>
  void trace(const char* name, const A&... args);

  // The sessions as the switch rules see them, in peer-id order.
  std::vector<SwitchSessionView> switchSessionViews() const;
  void releaseParts();
  void setTransportMgr(std::unique_ptr<voip::TransportMgr> transport);
  void releaseEngines();

  // Call flows (call_flows.cpp).
  SessionState_t* findSession(const std::string& peer) const;
  // Takes the session out of the map; the caller ends it.
  std::unique_ptr<SessionState_t> takeSession(const std::string& peer);
  bool startCall(SessionState_t* session, bool holdCandidates, const im::SessionAllocPrms& allocation);
  void configureActiveMediaSession(SessionState_t* session);
  // The one place a session ends; reports `event` to the application.
  void destroyCall(std::unique_ptr<SessionState_t> session, SessionEvent event, const im::SessionGuid* guid,
                   bool sendDecline);
  std::string writeDeclineSignalingData(bool alreadyInvited) const;
  // The returned text is overwritten by the next call; copy it at once.
  const std::string& writeInviteSignalingData(const std::string& peer, const std::string& transportMessage,
                                              bool fastConnect);
  void processAcceptedOutgoingCall(SessionState_t* session, bool video, const std::string& data, bool received);
  void postDelayedTimer(uint32_t id, unsigned seconds, talk_base::MessageData* payload);
  bool isGroupChatPeer(const std::string& peer) const;
  // The GUID as the application sees it: empty for the zero GUID.
  static std::string GuidText(const im::SessionGuid& guid);

  // Devices and media state (devices.cpp). Every change of the eight media
  // values goes through updateMediaState, the others passed as stored.
  static bool CameraEnabledOf(bool outgoingVideo, bool proximityNear, bool appInactive, bool cameraBlocked);
  bool cameraEnabled() const;
  bool voiceEnabled() const;
  void updateMediaState(bool outgoingAudio, bool outgoingVideo, bool proximityNear, bool appInactive,
                        bool gsmCallActive, bool cameraBlocked, bool micWanted, bool speakerWanted);
  void updateCameraState();
  // Reselects a selected device that went and reports a changed list.
  void checkAudioDevicesChanges(voip::AudioDeviceType type);

  // Incoming calls (incoming_call.cpp) and how calls end (call_end.cpp).
  // An offer declined as busy while no session of it exists: statistics
  // record event 141; the application hears nothing.
  void declineOfferAsBusy(const std::string& peer, const im::SessionGuid& guid, int callId);
  // The returned text is overwritten by the next call; copy it at once.
  const std::string& writeAcceptSignalingData(unsigned timeout, const std::string& transportMessage,
                                              bool fastConnect);
  std::string acceptScratch_;

  // Transport messages and connection state (transport_messages.cpp).
  void updateConnectionState(const std::string& peer, voip::ConnectionState audio, voip::ConnectionState video,
                             bool incomingAudio, bool incomingVideo, voip::ZrtpState zrtp);
  void restartConnectionStateNotification(const std::string& peer);
  // Hands an active call's transport message to the transport and the codec
  // manager; false (the call ended with 140) when the codecs are refused.
  bool applyActiveTransportMessage(SessionState_t* session, const std::string& text);
  bool negotiatesCodecs() const;

  // Conferences (conference.cpp). A conference is the set of sessions that
  // share one allocation GUID; its members learn of each other through
  // records carried in transport messages.
  bool findCurrentConferenceGuid(im::ConfGuid* guid, const im::SessionAllocPrms** allocation) const;
  bool findIncomingConferenceGuid(const im::ConfGuid& guid, std::string* peer) const;
  bool isKnownConferenceGuid(const im::ConfGuid& guid) const;
  // State 1 or 3, or an offer the user accepted; never the mask preview.
  static bool isConferenceMember(const SessionState_t& session);
  // The GUID conference records to `session` travel under.
  static im::SessionGuid confSendGuid(const SessionState_t& session);
  // Each returns the one scratch text the next write overwrites.
  const std::string& writeConfAddMe(bool audio, bool video, const std::string& base);
  const std::string& writeConfInvitedPeer(const std::string& peer, bool video);
  const std::string& writeConfAcceptedPeer(const std::string& peer, unsigned timeoutSec);
  const std::string& writeConfRemovePeer(const std::string& peer);
  void broadcastConfAcceptedPeer(const std::string& peer, unsigned timeoutSec);
  void broadcastConfRemovePeer(const std::string& peer);
  void incomingConfPeerUpdate(SessionState_t* session);
  void removedActiveUnverifiedChilder(const std::string& peer);
  void processAcceptedSignalingData(const std::string& account, const std::string& peer);
  // The records inside a received transport message, each in its place of
  // the handling order.
  void confAddMe(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                 const SignalingDataReader& record);
  void confInvitedPeer(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                 const SignalingDataReader& record);
  void confRemovePeer(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                 const SignalingDataReader& record);
  void confAcceptedPeer(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                 const SignalingDataReader& record);
  // A member of one of our calls named `peer` as a new member: its "addMe"
  // may now be taken, and one held back for it is taken at once.
  void announceConfMember(const std::string& peer);
  bool isAnnouncedConfMember(const std::string& peer) const;
  std::string confScratch_;
  // Peers named by our members (or listed in an offer we accepted), by when.
  std::map<std::string, uint32_t> announcedMembers_;
  // "addMe" records from peers nobody announced yet, kept until their own
  // time-out; oldest first.
  struct HeldAddMe {
    std::string sender;
    im::SessionGuid guid;
    std::string text;
    uint32_t heldAt = 0;
    unsigned timeoutSec = 0;
  };
  std::list<HeldAddMe> heldAddMe_;

  // In-call services (in_call_services.cpp): outgoing video re-applied
  // without changing what the user asked for.
  void applyOutgoingVideo(bool on);

  std::unique_ptr<talk_base::Thread> signalThread_;
  std::unique_ptr<talk_base::Thread> workerThread_;
  std::unique_ptr<talk_base::Thread> netThread_;
  std::atomic<bool> workerRunning_{false};
  bool signalStarted_ = false;  // touched on the worker only

  VoipConnection& connection_;
  VoipObserver& observer_;
  voip::SystemObjects* objects_;
  CreatePrms prms_;

  webrtc::VoiceEngine* voiceEngine_ = nullptr;
  webrtc::VideoEngine* videoEngine_ = nullptr;
  std::unique_ptr<voip::VoEWrap> voeWrap_;
  std::unique_ptr<voip::ViEWrap> vieWrap_;

  std::map<std::string, std::unique_ptr<SessionState_t>> sessions_;
  bool wiredHeadset_ = false;

  bool outgoingAudio_ = true;
  bool outgoingVideo_ = false;
  bool micWanted_ = true;
  bool speakerWanted_ = true;
  bool savedMicWanted_ = true;
  bool savedSpeakerWanted_ = true;
  bool recordingMuted_ = false;
  bool playoutMuted_ = false;

  bool msgQueueEnabled_ = false;
  std::string account_;
  AccountType accountType_ = AccountType_Lorrow;
  bool iceConfigurationRequest_ = true;
  bool proximityMonitoring_ = false;
  bool videoShutdownOnLowBandwidth_ = true;

  std::unique_ptr<layout::TLayoutManager> layoutMgr_;
  std::unique_ptr<SoundMgr> soundMgr_;
  // Without a sound manager (which runs the playout device from a call's
  // first sound to the end of its last), the engine keeps it running from a
  // call's start until no session is left, so the peers can be heard.
  bool callPlayoutStarted_ = false;
  std::unique_ptr<CameraMgr> cameraMgr_;
  // What the capture threads reach: the camera manager (to tell the
  // selected camera) and the layout (for the preview), cleared before
  // either goes.
  std::atomic<CameraMgr*> callbackCamera_{nullptr};
  std::atomic<layout::TLayoutManager*> previewLayout_{nullptr};
  std::unique_ptr<CodecMgr> codecMgr_;
  // Written on the worker only, under transportLock_, which media threads
  // take to send through it (OnMediaSendPacket); the worker reads it freely.
  std::unique_ptr<voip::TransportMgr> transportMgr_;
  std::mutex transportLock_;
  std::unique_ptr<DisplayWatchdog> displayWatchdog_;
  std::unique_ptr<OsMonitor> osMonitor_;
  std::unique_ptr<ImMsgQueue> msgQueue_;
  std::unique_ptr<webrtc::DeviceMonitoringModule> deviceMonitoring_;

  unsigned recordingDevices_ = 0;
  unsigned playoutDevices_ = 0;
  unsigned cameras_ = 0;

  RtpDumpSwitch rtpDump_;
  std::string scratch_;
  uint32_t videoReenableTime_ = 0;
  bool videoShutdownForBandwidth_ = false;
  bool proximityNear_ = false;
  bool appInactive_ = false;
  bool gsmCallActive_ = false;
  bool cameraBlocked_ = false;
  std::string lastFetchSessionId;
  uint32_t lastFetchSeqNum = 0;
  bool maskMouseInput_ = false;
  MaskLoadStatus lastMaskLoadStatus_ = MaskLoad_Failed;
  bool tapLock_ = false;
  SnapReportRelay snapReportRelay_{*this};
  bool cameraAlwaysOn_ = false;

  CodecsConfig codecsConfig_;  // filled by the codec manager
  voip2::CameraFormat callFormat_;
  voip2::CameraFormat maskFormat_;
  voip2::CameraFormat desktopFormat_;
};

}  // namespace voip2
