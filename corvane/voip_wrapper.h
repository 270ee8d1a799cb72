// The engine's application inside the plug-in: creates and starts the one
// engine of the process, turns its signalling messages and events into page
// messages, and destroys it with the main instance.
//
// Threads: constructed and destroyed on the host's main thread; SendVoipMsg
// and every observer operation arrive on the engine's "voip.s" thread and
// touch nothing but the page sender.
#ifndef CORVANE_VOIP_WRAPPER_H_
#define CORVANE_VOIP_WRAPPER_H_

#include <functional>
#include <string>

#include "corvane/json.h"
#include "engine/voip2.h"

// The client build string the engine announces to peers and statistics.
extern const char kClientBuild[];
// Names the host of the statistics service. There is no built-in value:
// unset or empty, the engine uploads nothing.
extern const char kStatisticsHostVariable[];

class VoipWrapper : public voip2::VoipConnection, public voip2::VoipObserver {
 public:
  // Sends one message to the page (the bridge's plain call).
  using PageSender = std::function<void(const json&)>;

  VoipWrapper(std::string& dataFolder, PageSender toPage);
  virtual ~VoipWrapper();
  VoipWrapper(const VoipWrapper&) = delete;
  VoipWrapper& operator=(const VoipWrapper&) = delete;

  // Null when the engine could not be created; every caller checks.
  voip2::Voip2* engine() const { return engine_; }

  void SendVoipMsg(const char* account, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                   unsigned msgIndex) override;

  // Development aid: makes device 0 of each kind the current one.
  virtual void setVoipDevice_DONOTUSE();

  void DeviceListChanged(voip2::DeviceType type) override;
  void DeviceStatusChanged(voip2::DeviceType type, const char* uid, voip2::DeviceStatus status) override;
  void AudioDeviceVolumeChanged(voip2::DeviceType type, float volume) override;
  void AudioDeviceMuteChanged(voip2::DeviceType type, bool mute) override;
  void AudioDeviceSpeakerphoneChanged(bool on) override;
  void VideoDeviceCapabilityChanged(const char* uid, voip2::VideoDeviceCapability capability) override;
  void RenderMouseTap(const char* peer, void* window, voip2::MouseTap tap, voip2::ViewArea area) override;
  void ButtonPressed(const char* peer, void* window, voip::ButtonType button) override;
  void MissedCall(const char* account, const char* peer, const char* callId, unsigned timestamp) override;
  void SessionEvent(const char* account, const char* peer, const char* callId, voip2::SessionEvent event) override;
  void FrameSizeChanged(void* window, float aspect) override;
  void VideoStreamChanged(const char* peer, void* window, bool hasVideo) override;
  void InterruptByGsmCall(bool started) override;
  void MinimalBandwidthMode_StateChanged(bool on) override;
  void StillImageReady(const char* data, unsigned size, unsigned width, unsigned height) override;
  void SnapRecordingStatusChanged(const char* name, voip2::SnapRecordingStatus status, unsigned width,
                                  unsigned height, const char* data, unsigned size) override;
  void FirstFramePreviewForSnapReady(const char* data, unsigned size, unsigned width, unsigned height) override;
  void MaskModelInitStatusChanged(bool ok, const char* text) override;
  void MaskRenderInitStatusChanged(bool ok) override;
  void MaskLoadStatusChanged(const char* path, voip2::MaskLoadStatus status) override;
  void FaceDetectorResultChanged(unsigned faces) override;

 private:
  // Never throws: a message the page cannot take (text that is not UTF-8)
  // is dropped with a line, so nothing escapes into the engine's thread.
  void toPage(const json& message);

  PageSender toPage_;
  voip2::Voip2* engine_ = nullptr;
};

#endif
