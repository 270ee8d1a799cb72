// Stand-ins for the parts other subsystems will provide, for the engine's
// tests: each records its making, its calls and its deletion in one log.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "null_application.h"
#include "engine/voip2_impl.h"
#include "services/engine_parts.h"

namespace fakes {

class CallLog {
 public:
  void Add(const std::string& entry);
  std::vector<std::string> Entries();
  void Clear();
  // Entries from the first one equal to `from` on.
  std::vector<std::string> From(const std::string& from);
  // Waits until `entry` has been logged (at most a generous bound, so a
  // missing entry fails the test rather than hanging it).
  bool WaitFor(const std::string& entry);

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> entries_;
};

struct Behaviour {
  bool voeInitResult = true;
  std::string longDeviceName;  // name of recording device 1
  std::string sas;             // what GetZrtpSAS answers for every peer
  int lastRoundRadius = 0;
  double lastRoundFactor = 0;
  bool roundResult = true;
};

class FakeParts : public voip::EngineParts {
 public:
  explicit FakeParts(CallLog& log) : log_(log) {}
  Behaviour behaviour;

  void SetPlatformObjects(voip::SystemObjects* objects) override;
  void SetAgentVersion(const char* clientBuild) override;
  void ZrtpSession_DestroyStaticObjects() override;
  std::unique_ptr<voip::call_stat::CallStatInt> CreateCallStat() override;
  bool RoundCorner(unsigned* pixels, int width, int height, int radius, int edge, double factor) override;
  webrtc::VoiceEngine* CreateVoiceEngine(talk_base::Thread& network, talk_base::Thread& worker) override;
  bool DestroyVoiceEngine(webrtc::VoiceEngine*& engine, bool force) override;
  std::unique_ptr<voip::VoEWrap> CreateVoEWrap(webrtc::VoiceEngine& engine) override;
  webrtc::VideoEngine* CreateVideoEngine(webrtc::VideoEngineObserver& observer, talk_base::Thread& network) override;
  bool DestroyVideoEngine(webrtc::VideoEngine*& engine) override;
  std::unique_ptr<voip::ViEWrap> CreateViEWrap(webrtc::VideoEngine& engine) override;
  std::unique_ptr<layout::TLayoutManager> CreateLayoutManager(layout::LayoutMgrObserver& observer,
                                                              voip::SystemObjects* objects,
                                                              bool cameraEnabled) override;
  std::unique_ptr<voip2::DisplayWatchdog> CreateDisplayWatchdog() override;
  std::unique_ptr<voip2::SoundMgr> CreateSoundMgr(voip2::SoundMgrObserver& observer, voip::VoEWrap* voe,
                                                  talk_base::Thread& worker) override;
  std::unique_ptr<voip2::OsMonitor> CreateOsMonitor(voip2::OsMonitorObserver& observer, bool flag) override;
  std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine* engine, voip2::CameraMgrObserver& observer,
                                                    const voip2::CameraFormat& call, const voip2::CameraFormat& mask,
                                                    const voip2::CameraFormat& desktop) override;
  std::unique_ptr<voip::TransportMgr> CreateTransportMgr(voip::TransportMgrObserver& observer,
                                                         talk_base::Thread& worker,
                                                         const voip2::CodecsConfig* codecs) override;
  std::unique_ptr<webrtc::DeviceMonitoringModule> CreateDeviceMonitoring(bool flag) override;
  webrtc::VoECodec* GetVoECodec(webrtc::VoiceEngine& engine) override;
  webrtc::ViECodec* GetViECodec(webrtc::VideoEngine& engine) override;

  CallLog& log() { return log_; }

 private:
  CallLog& log_;
};

// Records every handler the worker reaches, with the name of the thread it ran on.
class TraceLog : public voip2::HandlerTrace {
 public:
  explicit TraceLog(CallLog& log) : log_(log) {}
  void HandlerReached(const std::string& call) override;

 private:
  CallLog& log_;
};

// The name the kernel shows for the calling thread.
std::string CurrentThreadName();

// Counts application callbacks and the thread they arrived on.
class FakeApp : public voip2::NullApplication {
 public:
  explicit FakeApp(CallLog& log) : log_(log) {}
  void SendVoipMsg(const char* account, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                   unsigned msgIndex) override;
  void FrameSizeChanged(void* window, float aspect) override;

 private:
  CallLog& log_;
};

}  // namespace fakes
