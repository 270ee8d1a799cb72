// The seam through which the call engine makes the parts that other
// subsystems implement (voice and video engines and their wrappers, the
// transport manager, the layout manager, the device monitor, the statistics
// collector) and the engine's own managers. Each subsystem plugs its factory
// in with SetEngineParts; a part nobody provides is made as null, and the
// engine runs without it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/callstat_services.h"
#include "window/render/layout_services.h"
#include "services/os_services.h"
#include "services/transport_services.h"
#include "services/video_services.h"
#include "services/voice_services.h"

namespace talk_base {
class Thread;
}
namespace webrtc {
class VoECodec;
class ViECodec;
}  // namespace webrtc

namespace voip2 {

struct CodecsConfig;
class SoundMgrObserver;
class CameraMgrObserver;

// Capture format of one camera use: size, frame rate and the area for the renderer.
struct CameraFormat {
  unsigned width = 0;
  unsigned height = 0;
  unsigned frameRate = 0;
  unsigned renderArea = 0;
};

// The engine's own managers as the worker's lifecycle sees them.
class SoundMgr {
 public:
  virtual ~SoundMgr() = default;
  virtual void SetOutgoingVideoEnabled(bool on) = 0;
  virtual void SetProximityNear(bool near) = 0;
  virtual void SetDisableAutomaticSpeakerphoneModeChange() {}
  // The application's sound for an event, from a WAV or MP3 file, or from
  // memory (mono 16-bit PCM at `rawRate`, or MP3 data when it is 0); false
  // when it cannot be played (the event then has none).
  virtual bool RegisterSound(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration) {
    return false;
  }
  virtual bool RegisterSound(SoundEvent event, const char* data, unsigned size, const std::vector<unsigned>& vibration,
                             unsigned rawRate) {
    return false;
  }
  // Silences the incoming ring for one peer, or for every peer.
  virtual void MuteIncomingNotificationsForPeer(const std::string& peer, bool mute) {}
  virtual void MuteIncomingNotificationsForAllPeers(bool mute) {}
  // The call flows' sounds: a peer's call starts, changes channel status, ends.
  virtual void AddPeer(const std::string& peer, SoundEvent event) {}
  virtual void SetChannelStatus(const std::string& peer, SoundEvent event) {}
  virtual void RemovePeer(const std::string& peer, SessionEvent event) {}
  virtual void SetWiredHeadsetOn(bool on) {}
  virtual void SetBluetoothHeadsetOn(bool on) {}
  virtual void SetSpeakerphoneMode(bool on) {}
  virtual void SetAppInactive(bool inactive) {}
  // Whether any active call shows the peer's video.
  virtual void SetHaveIncomingVideo(bool on) {}
  // The local echo of a DTMF digit sent on a telephone call.
  virtual void PlayDTMFTone(int event, int lengthMs, int volume) {}
};

// The engine's single owner of the camera (the plug-in's is CameraMgrImpl
// over the video engine's capture interface). Called on the engine worker.
class CameraMgr {
 public:
  virtual ~CameraMgr() = default;
  virtual void CameraStop() = 0;
  // Starts the selected camera, for the mask preview when `mask` is true;
  // false when no camera is selected or it could not be started (it stays
  // wanted, so a camera selected later starts).
  virtual bool CameraStart(bool mask) { return false; }
  virtual unsigned CameraGetDeviceNumber() { return 0; }
  // False when there is no camera at `index`.
  virtual bool CameraGetDeviceUid(unsigned index, std::string& uid, std::string& name) { return false; }
  // False for an empty uid or a camera that cannot be made.
  virtual bool CameraSelectByUid(const std::string& uid) { return false; }
  virtual void EnableMinimalBandwidthMode(bool on) {}
  // The uid of the camera in use; empty when none is selected.
  virtual std::string CameraGetSelectedDeviceUid() { return std::string(); }
  // False for a uid no camera has.
  virtual bool CameraGetType(const std::string& uid, webrtc::VideoCaptureDeviceType& kind) { return false; }
  virtual void CameraCaptureStillImage(bool flag) {}
  virtual void CameraSetParams(webrtc::VideoCaptureFlashFlag flash, webrtc::VideoCaptureTorchFlag torch,
                               bool manualExposure) {}
  virtual void CameraSetFaceRotationAngle(unsigned angle) {}
  virtual void CameraSetFocusAndExposureMode(webrtc::VideoCaptureFocusAndExposureMode mode) {}
  virtual void CameraFocusAtPoint(float x, float y) {}
  virtual void CameraSetZoom(float zoom) {}
  virtual void SetZambrelAspectRatio(unsigned w, unsigned h) {}
  virtual void SetCallAspectRatio(unsigned w, unsigned h) {}
  virtual void SetAlwaysDetectFacePresence(bool on) {}
  virtual void InitializeMaskEngine(const std::string& folder) {}
  virtual void LoadMask(const std::string& path) {}
  virtual void NotifyMaskMouseEvent(webrtc::MouseEvent event, float x, float y) {}
};

}  // namespace voip2

namespace voip {

class EngineParts {
 public:
  virtual ~EngineParts() = default;

  // Process-wide hooks called by CreateVoip2 and the engine's destruction.
  virtual void SetPlatformObjects(SystemObjects* objects) {}
  virtual void SetAgentVersion(const char* clientBuild) {}
  // Frees the process-wide ZID cache, so the next engine has a new ZID.
  virtual void ZrtpSession_DestroyStaticObjects();
  virtual std::unique_ptr<call_stat::CallStatInt> CreateCallStat() { return nullptr; }
  // Rounds the corners of a 32-bit picture in place by lowering alpha outside
  // the radius; false when it cannot. Without a renderer the picture stays square.
  virtual bool RoundCorner(unsigned* pixels, int width, int height, int radius, int edge, double factor) {
    return true;
  }

  virtual webrtc::VoiceEngine* CreateVoiceEngine(talk_base::Thread& network, talk_base::Thread& worker) {
    return nullptr;
  }
  virtual bool DestroyVoiceEngine(webrtc::VoiceEngine*& engine, bool force) { return false; }
  virtual std::unique_ptr<VoEWrap> CreateVoEWrap(webrtc::VoiceEngine& engine) { return nullptr; }
  virtual webrtc::VideoEngine* CreateVideoEngine(webrtc::VideoEngineObserver& observer, talk_base::Thread& network) {
    return nullptr;
  }
  virtual bool DestroyVideoEngine(webrtc::VideoEngine*& engine) { return false; }
  virtual std::unique_ptr<ViEWrap> CreateViEWrap(webrtc::VideoEngine& engine) { return nullptr; }

  virtual std::unique_ptr<layout::TLayoutManager> CreateLayoutManager(layout::LayoutMgrObserver& observer,
                                                                      SystemObjects* objects, bool cameraEnabled) {
    return nullptr;
  }
  // The operating-system services default to this platform's do-nothing ones.
  virtual std::unique_ptr<voip2::DisplayWatchdog> CreateDisplayWatchdog() {
    return voip2::DisplayWatchdog::CreateDisplayWatchdog();
  }
  virtual std::unique_ptr<voip2::SoundMgr> CreateSoundMgr(voip2::SoundMgrObserver& observer, VoEWrap* voe,
                                                          talk_base::Thread& worker) {
    return nullptr;
  }
  virtual std::unique_ptr<voip2::OsMonitor> CreateOsMonitor(voip2::OsMonitorObserver& observer, bool flag) {
    return voip2::OsMonitor::CreateOsMonitor(observer, flag);
  }
  virtual std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine* engine,
                                                            voip2::CameraMgrObserver& observer,
                                                            const voip2::CameraFormat& call,
                                                            const voip2::CameraFormat& mask,
                                                            const voip2::CameraFormat& desktop) {
    return nullptr;
  }
  // The engines' codec interfaces for the codec manager, which releases them.
  virtual webrtc::VoECodec* GetVoECodec(webrtc::VoiceEngine& engine) { return nullptr; }
  virtual webrtc::ViECodec* GetViECodec(webrtc::VideoEngine& engine) { return nullptr; }
  virtual std::unique_ptr<TransportMgr> CreateTransportMgr(TransportMgrObserver& observer, talk_base::Thread& worker,
                                                           const voip2::CodecsConfig* codecs) {
    return nullptr;
  }
  virtual std::unique_ptr<webrtc::DeviceMonitoringModule> CreateDeviceMonitoring(bool flag) { return nullptr; }
  // One peer's media channel; null when no media engines are plugged in (the
  // call then runs without media). `frames` receives the peer's decoded video.
  virtual std::unique_ptr<MediaChannel> CreateMediaChannel(VoEWrap* voice, ViEWrap* video, int callId, bool audioOnly,
                                                           const std::string& peer, MediaChannelObserver& observer,
                                                           layout::TLayoutManager* frames) {
    return nullptr;
  }
};

// Replaces the process's parts factory (null restores the empty one) and
// returns the previous one. Set it before CreateVoip2; it is not guarded.
EngineParts* SetEngineParts(EngineParts* parts);
EngineParts& GetEngineParts();

// The application data folder (with a trailing separator), set by CreateVoip2.
void SetApplicationDataFolder(const std::string& folder);
std::string ApplicationDataFolder();

}  // namespace voip
