#include "null_transport.h"
#include "null_voe_wrap.h"
#include "fake_parts.h"

#include "engine/window_settings_internal.h"

#include "codec_db/engine_codecs.h"
#include "voe/voice_engine.h"

#include <pthread.h>

#include <sstream>

namespace fakes {

// Wakes all waiters, since each may be waiting for a different entry and has to check the log for
// itself.
void CallLog::Add(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(entry);
  added_.notify_all();
}

// The predicate runs before the first sleep, so an entry logged earlier satisfies the wait at
// once. To wait for a second occurrence of the same text, call Clear() before triggering it. After
// 30 seconds without a match the result is false.
bool CallLog::WaitFor(const std::string& entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  return added_.wait_for(lock, std::chrono::seconds(30), [&] {
    for (const auto& e : entries_)
      if (e == entry)
        return true;
    return false;
  });
}

// Returns a copy taken under the lock, so the caller can walk it while other threads keep logging.
std::vector<std::string> CallLog::Entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

// Matches whole entries and starts at the first match: with a, b, a, c in the log, From("b") gives
// b, a, c and From("a") gives all four. No match gives an empty vector, the same as an empty log.
std::vector<std::string> CallLog::From(const std::string& from) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i] == from)
      return std::vector<std::string>(entries_.begin() + i, entries_.end());
  return {};
}

std::string CurrentThreadName() {
  // Linux limits a thread name to 15 characters plus the terminator, so 32 bytes are enough. The
  // zero fill makes the result an empty string if the lookup fails.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// The thread name follows "@", so a test comparing the full entry checks the thread along with the
// call.
void TraceLog::HandlerReached(const std::string& call) { log_.Add(call + "@" + CurrentThreadName()); }

void FakeApp::SendVoipMsg(const char* account, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                          unsigned msgIndex) {
  // Leaves the arguments out, so entries for different messages on the same thread are identical.
  log_.Add("app SendVoipMsg@" + CurrentThreadName());
}

void FakeApp::FrameSizeChanged(void* window, float aspect) {
  std::ostringstream os;
  // A stream prints 1.5 as "1.5", where std::to_string would give "1.500000"; expected strings in
  // tests depend on this form.
  os << "app FrameSizeChanged(" << aspect << ")@" << CurrentThreadName();
  log_.Add(os.str());
}

namespace {

// Logs "make <name>" when made and "delete <name>" when deleted.
class Tracked {
 public:
  Tracked(CallLog& log, std::string name) : log_(log), name_(std::move(name)) { log_.Add("make " + name_); }
  // Uses name_ as it stands at deletion, not as it was when made. Subclasses rely on this to log
  // details on creation and a shorter name on deletion.
  virtual ~Tracked() { log_.Add("delete " + name_); }

 protected:
  CallLog& log_;
  std::string name_;
};

// The two engines add nothing to their interfaces. They exist so that the create calls have an
// object to return, which the wrap factories then take by reference.
class FakeVoiceEngine : public webrtc::VoiceEngine {};
class FakeVideoEngine : public webrtc::VideoEngine {};

// Keeps one piece of state, the number of device selections, and reports it back as the number of
// devices.
class FakeVoEWrap : public voip::NullVoEWrap, Tracked {
 public:
  FakeVoEWrap(CallLog& log, Behaviour& b) : Tracked(log, "VoEWrap"), b_(b) {}
  // The entry is written before the result is returned, so a test that sets voeInitResult to false
  // still sees the attempt. Null prms are logged as "mic=-".
  bool Init(bool noAudioDevice, voip2::CreatePrms* prms, bool) override {
    log_.Add(std::string("VoEWrap::Init noAudioDevice=") + (noAudioDevice ? "1" : "0") +
             " mic=" + (prms ? prms->micInputFile : "-"));
    return b_.voeInitResult;
  }
  void EnableAudioDeviceObserver(voip::IVoEDeviceObserver* observer) override {
    log_.Add("VoEWrap::EnableAudioDeviceObserver");
  }
  bool GetNumOfAudioDevices(voip::AudioDeviceType type, unsigned& count) override {
    // Gives the number of SelectAudioDevice calls so far, whatever the type: 0 at first, 2 after
    // two selections. A test can thus read through the device count how many selections reached
    // this object.
    count = selections_;
    return true;
  }
  // Answers for indexes 0 and 1 regardless of the count reported above, so a name can be asked for
  // even while that count is 0. Index 2 and up return false and leave both strings untouched.
  bool GetAudioDeviceName(voip::AudioDeviceType type, unsigned index, std::string& name, std::string& uid) override {
    if (index == 0) {
      name = "Built-in";
      uid = "uid-0";
      return true;
    }
    if (index == 1) {
      // Read on each call, so a test can set the name after the engine has been created. The same
      // text serves as uid.
      name = b_.longDeviceName;
      uid = b_.longDeviceName;
      return true;
    }
    return false;
  }
  // Accepts any device, known or not, and only counts the call.
  bool SelectAudioDevice(voip::AudioDeviceType, const std::string&) override {
    ++selections_;
    return true;
  }
  void GetAudioDevice(voip::AudioDeviceType, std::string&) override {}

 private:
  Behaviour& b_;
  unsigned selections_ = 0;  // worker thread only
};

// Logs the order of Init and of attaching and removing the voice engine. Registering a recording
// sink leaves no entry, and the callback is dropped.
class FakeViEWrap : public voip::ViEWrap, Tracked {
 public:
  explicit FakeViEWrap(CallLog& log) : Tracked(log, "ViEWrap") {}
  bool Init(webrtc::ViEMaskObserver*) override {
    log_.Add("ViEWrap::Init");
    return true;
  }
  void SetVoiceEngine(webrtc::VoiceEngine&) override { log_.Add("ViEWrap::SetVoiceEngine"); }
  void RemoveVoiceEngine() override { log_.Add("ViEWrap::RemoveVoiceEngine"); }
  void RegisterRecordingSink(webrtc::ViERecordingCallback*) override {}
};

class FakeLayout : public layout::TLayoutManager, Tracked {
 public:
  // The camera flag appears only in the making entry: "make LayoutMgr camera=1" is later matched
  // by "delete LayoutMgr", because the body shortens the name after Tracked has logged the first.
  FakeLayout(CallLog& log, bool camera) : Tracked(log, std::string("LayoutMgr camera=") + (camera ? "1" : "0")) {
    name_ = "LayoutMgr";
  }
  void RenderVideoFrameI420(const std::string&, webrtc::VideoFrame&) override {}
  void AddWindow(void*, const voip2::WindowSettingsInternal& settings) override {
    int images = 0;
    // Counts the images that hold data across all themes, so two filled images and one empty one
    // give images=2.
    for (const auto& theme : settings.themeImages)
      for (const auto& image : theme) images += image.Length() > 0;
    uint32_t lowBits = 0;
    for (const auto& theme : settings.settings.themes)
      for (const auto& block : theme.itemBlocks)
        for (uint32_t state : block.states) lowBits |= state & 1u;
    log_.Add("LayoutMgr::AddWindow theme=" + std::to_string(settings.currentTheme) +
             " scale=" + std::to_string(settings.itemScale) + " images=" + std::to_string(images) +
             " lowBits=" + std::to_string(lowBits) + " hidePreview=" + std::to_string(settings.settings.hidePreview));
  }
  void RemoveWindow(void*) override { log_.Add("LayoutMgr::RemoveWindow"); }
  void AddPeer(const std::string&, bool, webrtc::ChannelStatus, const std::vector<std::string>*) override {}
  void RemovePeer(const std::string&, voip2::SessionEvent, bool) override {}
  void UpdateIncomigPeer(const std::string&, const std::vector<std::string>&) override {}
  void SetChannelStatus(const std::string&, webrtc::ChannelStatus) override {}
  void SetAudioStatus(const std::string&, bool) override {}
  void SetVideoStatus(const std::string&, bool, bool) override {}
  void SetCameraEnabled(bool on) override { log_.Add(std::string("LayoutMgr::SetCameraEnabled ") + (on ? "1" : "0")); }
  void SetCameraEnabledAlways(bool) override {}
  void EnableMaskMouseNotification(bool) override {}
  void EnablePointOfInterest(bool) override {}
  void SetPointOfInterest(bool, float, float) override {}
  void SetDisplayOrientation(voip::OrientationMode) override {}
  void AddButton(voip::ButtonType, voip::ButtonPosition, int, int) override {}
  void ShowButton(voip::ButtonType, bool) override {}
  void SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image, voip2::AvatarType,
                      voip::WindowThemeType) override {
    // Logs the size and the first buffer value, enough to tell which picture arrived without
    // storing it. Reading Buffer()[0] requires an image with at least one element.
    log_.Add("LayoutMgr::SetVideoAvatar " + peer + " " + std::to_string(image.Width()) + "x" +
             std::to_string(image.Height()) + " first=" + std::to_string(image.Buffer()[0]));
  }
  void SetTheme(void*, voip::WindowThemeType, bool) override {}
  void SetPostRenderEffectParams(void*, const std::string&) override {}
  void ExternalMouseEventClick(void*, int, int) override {}
  void ExternalMouseEventZoom(void*, int, int, float) override {}
  void SetBackgroundImage(void*, const webrtc::VideoFrame& image) override {
    // Logs the buffer length beside the dimensions, so a frame of the right size but the wrong
    // amount of data shows up.
    log_.Add("LayoutMgr::SetBackgroundImage " + std::to_string(image.Width()) + "x" + std::to_string(image.Height()) +
             " bytes=" + std::to_string(image.Length()));
  }
  void SwitchAspectMode(void*, const std::string&, bool) override {}
  void SetPrimary(void*, const std::string&, bool) override {}
  void SetControlsStatus(void*, bool, unsigned, unsigned, unsigned, unsigned, bool, bool) override {}
};

class FakeTransport : public voip::NullTransportMgr, Tracked {
 public:
  FakeTransport(CallLog& log, Behaviour& b) : Tracked(log, "TransportMgr"), b_(b) {}
  // Reads the setting on each call, so a test can change the answer while the transport exists.
  std::string GetZrtpSAS(const std::string&) override { return b_.sas; }
  void SetEnableTrafficMark(bool on) override { log_.Add(std::string("TransportMgr::SetEnableTrafficMark ") + (on ? "1" : "0")); }
  void UpdateOutgoingMediaState(bool audio, bool video) override {
    // The two digits are audio, then video: audio on with video off gives "10".
    log_.Add(std::string("TransportMgr::UpdateOutgoingMediaState ") + (audio ? "1" : "0") + (video ? "1" : "0"));
  }

 private:
  Behaviour& b_;
};

class FakeSoundMgr : public voip2::SoundMgr, Tracked {
 public:
  explicit FakeSoundMgr(CallLog& log) : Tracked(log, "SoundMgr") {}
  void SetOutgoingVideoEnabled(bool on) override { log_.Add(std::string("SoundMgr::SetOutgoingVideoEnabled ") + (on ? "1" : "0")); }
  void SetProximityNear(bool near) override { log_.Add(std::string("SoundMgr::SetProximityNear ") + (near ? "1" : "0")); }
};

class FakeCameraMgr : public voip2::CameraMgr, Tracked {
 public:
  // The formats become part of the making entry, which lets a test check what the engine passed
  // in. The name is then cut back so that deletion logs plain "delete CameraMgr".
  FakeCameraMgr(CallLog& log, const std::string& formats) : Tracked(log, "CameraMgr " + formats) { name_ = "CameraMgr"; }
  void CameraStop() override { log_.Add("CameraMgr::CameraStop"); }
};

// Tells the observer nothing: the engine tests of the monitor's reports use the real dummy.
struct FakeOsMonitor : voip2::OsMonitor, Tracked {
  FakeOsMonitor(CallLog& log, voip2::OsMonitorObserver& observer)
      : voip2::OsMonitor(observer), Tracked(log, "OsMonitor") {}
  bool StartOsMonitor(bool& wiredHeadsetOn, bool) override {
    // Sets the output as well as returning success, so the caller starts from a known "no headset"
    // state.
    wiredHeadsetOn = false;
    return true;
  }
  void StopOsMonitor() override {}
};
// Takes its behaviour from the dummy watchdog and adds only the entries for making and deletion.
struct FakeWatchdog : voip2::DisplayWatchdogDummy, Tracked {
  explicit FakeWatchdog(CallLog& log) : Tracked(log, "DisplayWatchdog") {}
};

// Logs registering, starting, stopping and deregistering so their order can be checked. The
// callback is not kept, so no device change is reported from here.
class FakeDeviceMonitoring : public webrtc::DeviceMonitoringModule, Tracked {
 public:
  explicit FakeDeviceMonitoring(CallLog& log) : Tracked(log, "DeviceMonitoring") {}
  void RegisterCaptureDeviceInfoObserver(webrtc::DeviceMonitoringCallback&) override {
    log_.Add("DeviceMonitoring::Register");
  }
  void DeregisterCaptureDeviceInfoObserver() override { log_.Add("DeviceMonitoring::Deregister"); }
  bool Start() override {
    log_.Add("DeviceMonitoring::Start");
    return true;
  }
  void Stop() override { log_.Add("DeviceMonitoring::Stop"); }
};

class FakeCallStat : public voip::call_stat::CallStatInt, Tracked {
 public:
  explicit FakeCallStat(CallLog& log) : Tracked(log, "CallStat") {}
  void Enable(bool on, const std::string& clientBuild, const std::string& dataFolder, const char* host) override {
    // A null host is written as "(null)", because appending a null pointer to a std::string is
    // undefined.
    log_.Add(std::string("CallStat::Enable ") + (on ? "1 " : "0 ") + clientBuild + " " + dataFolder + " " +
             (host ? host : "(null)"));
  }
  void SetAccountUid(const std::string&) override {}
  void SetProxyPrms(voip::ProxyType, const char*, const char*, const char*) override {}
  void UserRateLastCall(const std::string& text, int rating, const std::string& comment) override {
    // The brackets keep an empty comment visible as "[]". This entry also carries the thread name,
    // unlike the others in this class.
    log_.Add("CallStat::UserRateLastCall " + text + " " + std::to_string(rating) + " [" + comment + "]@" +
             CurrentThreadName());
  }
  void SetStatAppKeys(const std::string& keys) override { log_.Add("CallStat::SetStatAppKeys [" + keys + "]"); }
  void ExternalEvent(const std::string& peer, const std::string& event) override {
    log_.Add("CallStat::ExternalEvent [" + peer + "] " + event);
  }
  // The calls that start or create a call all return 0, so calls share that id, while
  // CallIdFromGuid returns -1 and so never finds it.
  int voip2_CallStart(const std::string&) override { return 0; }
  int sig_InviteReceived(const std::string&, bool, const uint8_t*, const std::string&, bool) override { return 0; }
  int sig_CreateByAcceptKnownParticipant(const std::string&, const std::string&, const uint8_t*, const std::string&,
                                         unsigned) override {
    return 0;
  }
  int sig_CreateByAddMe(const std::string&, const uint8_t*, const std::string&, bool, bool, unsigned) override {
    return 0;
  }
  int sig_CreateByInvitedPeer(const std::string&, const uint8_t*, const std::string&, unsigned) override { return 0; }
  int CallIdFromGuid(const std::string&, const uint8_t*, unsigned) override { return -1; }
  void voip2_CallAccept(int) override {}
  void voip2_CallStop(int) override {}
  void voip2_CallDestroyed(int, voip2::SessionEvent) override {}
  void sig_AllocSent(int) override {}
  void sig_AllocCompleted(int, bool) override {}
  void sig_GuidAssigned(int, const uint8_t*) override {}
  void sig_InviteSent(int, bool, const std::string&) override {}
  void sig_RingingReceived(int) override {}
  void sig_AnswerOrHangupReceived(int, int, bool, const std::string&) override {}
  void sig_AnswerOrHangupSent(int, int, bool, const std::string&) override {}
  void sig_AcceptByMedia(int, bool) override {}
  void sig_TransportMsgSent(int, const std::string&) override {}
  void sig_TransportMsgReceived(int, const std::string&) override {}
  void jc_OutgoingMediaUpdated_Audio(int, bool) override {}
  void jc_OutgoingMediaUpdated_Video(int, bool) override {}
  void SetSendCodecA(const webrtc::VoiceCodec&, bool) override {}
  void SetSendCodecV(const webrtc::VideoCodec&, unsigned, bool) override {}
  void BandwidthLowForVideo() override {}
  void MicrophonePermission(int) override {}
  void CameraPermission(int) override {}
  void AudioDeviceStatus(int) override {}
  void AudioDevicePath(int) override {}
  void AudioDeviceError(const std::string&) override {}
  void ActiveNetworkChanged(int, int) override {}
  void LowMemoryWarning(int, bool) override {}
  void VideoDeviceStatus(int, int, int) override {}
  void VideoDeviceError(const std::string&) override {}
  void MaskEngineTrackerInitStatus(bool) override {}
  void MaskEngineRenderInitStatus(bool) override {}
  void MaskLoadStatusUpdate(const std::string&, int, const std::string&) override {}
};

// Codec interfaces without codecs; their release shows when the codec manager goes.
class FakeVoECodec : public webrtc::VoECodec {
 public:
  explicit FakeVoECodec(CallLog& log) : log_(log) {}
  // Zero codecs agrees with the lookup below, which returns -1 for any index, so a loop over the
  // codecs has nothing to visit.
  int NumOfCodecs() override { return 0; }
  int GetCodecByIndex(int, webrtc::VoiceCodec&) override { return -1; }
  int SetSendCodec(const webrtc::VoiceCodec&, bool) override { return -1; }
  // The object frees itself here, so it must come from new, be released once and not be touched
  // afterwards. The entry is written first because log_ is a member.
  int Release() override {
    log_.Add("VoECodec::Release");
    delete this;
    return 0;
  }

 private:
  CallLog& log_;
};

class FakeViECodec : public webrtc::ViECodec {
 public:
  explicit FakeViECodec(CallLog& log) : log_(log) {}
  int NumberOfCodecs() override { return 0; }
  int GetVideoCodecDesc(int, webrtc::VideoCodecDesc&) override { return -1; }
  int SetSendVideoCodec(const webrtc::VideoCodec&, unsigned) override { return -1; }
  // Same ownership as the voice codec: Release() ends the object's life, and its entry marks when
  // that happened.
  int Release() override {
    log_.Add("ViECodec::Release");
    delete this;
    return 0;
  }

 private:
  CallLog& log_;
};

// Gives width, height, frame rate and render area in the form WxH@rate/area; three of these,
// separated by spaces, make up the camera manager's logged name.
std::string Format(const voip2::CameraFormat& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + "@" + std::to_string(f.frameRate) + "/" +
         std::to_string(f.renderArea);
}

}  // namespace

void FakeParts::SetPlatformObjects(voip::SystemObjects*) { log_.Add("SetPlatformObjects"); }
// clientBuild must not be null, since it is appended to a std::string.
void FakeParts::SetAgentVersion(const char* clientBuild) { log_.Add(std::string("SetAgentVersion ") + clientBuild); }
void FakeParts::ZrtpSession_DestroyStaticObjects() { log_.Add("ZrtpSession_DestroyStaticObjects"); }

std::unique_ptr<voip::call_stat::CallStatInt> FakeParts::CreateCallStat() {
  return std::make_unique<FakeCallStat>(log_);
}

// Leaves the pixels alone and writes no log entry; the radius and factor are kept for the test to
// read, and a later call overwrites them.
bool FakeParts::RoundCorner(unsigned*, int, int, int radius, int, double factor) {
  behaviour.lastRoundRadius = radius;
  behaviour.lastRoundFactor = factor;
  return behaviour.roundResult;
}

webrtc::VoiceEngine* FakeParts::CreateVoiceEngine(talk_base::Thread&, talk_base::Thread&) {
  log_.Add("CreateVoiceEngine");
  // Ownership passes to the caller as a raw pointer, to be given back through DestroyVoiceEngine.
  return new FakeVoiceEngine;
}

bool FakeParts::DestroyVoiceEngine(webrtc::VoiceEngine*& engine, bool force) {
  log_.Add(std::string("DestroyVoiceEngine force=") + (force ? "1" : "0"));
  // The cast restores the type that CreateVoiceEngine allocated, so only pointers from there, or
  // null, may be passed in. The caller's pointer is cleared afterwards, which makes a repeated
  // call harmless apart from its extra log entry.
  delete static_cast<FakeVoiceEngine*>(engine);
  engine = nullptr;
  return true;
}

std::unique_ptr<voip::VoEWrap> FakeParts::CreateVoEWrap(webrtc::VoiceEngine&) {
  // Passes behaviour by reference, so later changes by the test reach the existing wrap.
  return std::make_unique<FakeVoEWrap>(log_, behaviour);
}

webrtc::VideoEngine* FakeParts::CreateVideoEngine(webrtc::VideoEngineObserver&, talk_base::Thread&) {
  log_.Add("CreateVideoEngine");
  return new FakeVideoEngine;
}

bool FakeParts::DestroyVideoEngine(webrtc::VideoEngine*& engine) {
  log_.Add("DestroyVideoEngine");
  delete engine;
  engine = nullptr;
  return true;
}

std::unique_ptr<voip::ViEWrap> FakeParts::CreateViEWrap(webrtc::VideoEngine&) {
  return std::make_unique<FakeViEWrap>(log_);
}

std::unique_ptr<layout::TLayoutManager> FakeParts::CreateLayoutManager(layout::LayoutMgrObserver&,
                                                                       voip::SystemObjects*, bool cameraEnabled) {
  return std::make_unique<FakeLayout>(log_, cameraEnabled);
}

std::unique_ptr<voip2::DisplayWatchdog> FakeParts::CreateDisplayWatchdog() {
  return std::make_unique<FakeWatchdog>(log_);
}

std::unique_ptr<voip2::SoundMgr> FakeParts::CreateSoundMgr(voip2::SoundMgrObserver&, voip::VoEWrap*,
                                                           talk_base::Thread&) {
  return std::make_unique<FakeSoundMgr>(log_);
}

std::unique_ptr<voip2::OsMonitor> FakeParts::CreateOsMonitor(voip2::OsMonitorObserver& observer, bool) {
  return std::make_unique<FakeOsMonitor>(log_, observer);
}

std::unique_ptr<voip2::CameraMgr> FakeParts::CreateCameraMgr(webrtc::VideoEngine*, voip2::CameraMgrObserver&,
                                                             const voip2::CameraFormat& call,
                                                             const voip2::CameraFormat& mask,
                                                             const voip2::CameraFormat& desktop) {
  // Formats are joined in the order call, mask, desktop, which differs from no other record:
  // swapped arguments would change the making entry.
  return std::make_unique<FakeCameraMgr>(log_, Format(call) + " " + Format(mask) + " " + Format(desktop));
}

std::unique_ptr<voip::TransportMgr> FakeParts::CreateTransportMgr(voip::TransportMgrObserver&, talk_base::Thread&,
                                                                  const voip2::CodecsConfig*) {
  return std::make_unique<FakeTransport>(log_, behaviour);
}

std::unique_ptr<webrtc::DeviceMonitoringModule> FakeParts::CreateDeviceMonitoring(bool) {
  return std::make_unique<FakeDeviceMonitoring>(log_);
}

webrtc::VoECodec* FakeParts::GetVoECodec(webrtc::VoiceEngine&) {
  log_.Add("GetVoECodec");
  // The caller receives a raw pointer and must end it with Release(). The codec does not log its
  // own making, so the entry above stands for it.
  return new FakeVoECodec(log_);
}

webrtc::ViECodec* FakeParts::GetViECodec(webrtc::VideoEngine&) {
  log_.Add("GetViECodec");
  return new FakeViECodec(log_);
}

}  // namespace fakes
