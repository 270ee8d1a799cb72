// The call-flow test bench: a real engine with its threads, a scripted
// transport that reports its channel initialised when the test says so,
// recording media channels and sounds, and an application that keeps every
// message, session event and missed call it is given.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>

#include "null_transport.h"
#include "config/config.h"
#include "engine/call_session.h"
#include "engine/signalling_intake.h"
#include "engine/voip2_proxy.h"
#include "fake_parts.h"
#include "records/candidate.h"
#include "signalling/signaling_data.h"

namespace fakes {

using voip2::SessionState_t;

// A thread-safe list of text lines with waiting.
// An event as tests read and print it: its name, or its number when it has
// none.
inline std::string EventName(voip2::SessionEvent event) {
  const char* name = voip2::SessionEventName(event);
  return name ? name : std::to_string(static_cast<unsigned>(event));
}

// Whether an event line ("peer Name") reports connection state or incoming
// media rather than the call's own progress.
inline bool IsConnectionEvent(const std::string& line) {
  // Names are matched as prefixes of the line's last word, so any suffix an event name carries
  // still counts. "bob ConnectionLost" gives true, while "bob StoppedHere" gives false.
  static const char* const kNames[] = {"Connected",        "ConnectionLost",   "PeerAudioArriving", "PeerAudioStopped",
                                       "PeerVideoArriving", "PeerVideoStopped", "AudioPath",         "VideoPath",
                                       "Zrtp"};
  // The last space is the separator, so a peer name containing spaces still leaves the event name
  // intact. A line without a space is taken as the name itself.
  const size_t space = line.rfind(' ');
  const std::string name = space == std::string::npos ? line : line.substr(space + 1);
  for (const char* prefix : kNames)
    if (name.rfind(prefix, 0) == 0)
      return true;
  return false;
}

// Engine threads append while the test thread reads, so every method takes the lock, and All hands
// out a copy that can be iterated while more lines arrive.
class Lines {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    cv_.notify_all();
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Compares whole lines and does not wait. A test must call Settle first, or a zero may only mean
  // that the line has not arrived yet.
  int Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  // The predicate is tested before sleeping, so a line added before the call is found at once.
  // After 20 seconds without the line the result is false.
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20),
                        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

struct SentMessage {
  std::string account;
  int type = 0;
  std::string data;
};

// Turns application callbacks into text lines and copied records that stay valid after the
// callback returns. Its mutex guards only sent_ and guids_, because each Lines member has its own
// lock.
class RecordingApp : public FakeApp {
 public:
  explicit RecordingApp(CallLog& log) : FakeApp(log) {}
  void SendVoipMsg(const char* account, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                   unsigned) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The data is copied by length, so it needs no terminating zero. A null account or null data
    // is stored as an empty string.
    sent_.push_back({account ? account : "", type, data ? std::string(data, length) : ""});
  }
  void SessionEvent(const char* account, const char* peer, const char* callId, voip2::SessionEvent event) override {
    {
      // The GUID is stored before the event line is added, so a test that has seen the line can
      // already ask GuidOf for it. The block ends first, so mutex_ is not held while the Lines
      // lock is taken. A later event of the same peer overwrites the GUID.
      std::lock_guard<std::mutex> lock(mutex_);
      guids_[peer] = callId;
    }
    events.Add(std::string(peer) + " " + EventName(event));
  }
  void MissedCall(const char* account, const char* peer, const char* callId, unsigned timestamp) override {
    events.Add(std::string("missed ") + account + " " + peer + " " + callId + " " + std::to_string(timestamp));
  }
  // The device reports, each with the thread it arrived on.
  void DeviceListChanged(voip2::DeviceType type) override { Device("list " + std::to_string(type)); }
  void DeviceStatusChanged(voip2::DeviceType type, const char* uid, voip2::DeviceStatus status) override {
    Device("status " + std::to_string(type) + " [" + uid + "] " + std::to_string(status));
  }
  void AudioDeviceVolumeChanged(voip2::DeviceType type, float volume) override {
    Device("volume " + std::to_string(type) + " " + std::to_string(volume));
  }
  void AudioDeviceMuteChanged(voip2::DeviceType type, bool mute) override {
    Device("mute " + std::to_string(type) + " " + std::to_string(mute));
  }
  void AudioDeviceSpeakerphoneChanged(bool on) override { Device("speakerphone " + std::to_string(on)); }
  void InterruptByGsmCall(bool started) override { Device("gsm " + std::to_string(started)); }
  std::vector<SentMessage> Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // Gives the GUID of the peer's latest session event. The lookup inserts an empty entry for a
  // peer that had none, so even this read changes the map and needs the lock.
  std::string GuidOf(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    return guids_[peer];
  }
  Lines events;
  Lines devices;
  Lines deviceThreads;

 private:
  // The thread name is recorded before the report itself, so once a test has waited for a line in
  // devices, the matching entry of deviceThreads is already there.
  void Device(const std::string& line) {
    deviceThreads.Add(CurrentThreadName());
    devices.Add(line);
  }
  std::mutex mutex_;
  std::vector<SentMessage> sent_;
  std::map<std::string, std::string> guids_;
};

// What the scripted parts were asked to do, one line per call.
struct Script {
  // One Script is shared by the transport, the media channels and the sounds, so calls holds their
  // actions in a single sequence and tests can check its total size as well as single lines.
  Lines calls;
  // These two flags are the answers of CreateTransportChannel and CreateMediaChannel. They have no
  // lock, so change them only while the engine is settled, before the CallStart they are meant
  // for.
  bool transportAccepts = true;
  bool mediaAccepts = true;
  // Set by the constructor of ScriptedTransport and cleared by its destructor, so it is null
  // whenever no transport manager exists.
  voip::TransportMgrObserver* observer = nullptr;
  // Guards receivers only; calls locks itself.
  std::mutex mutex;
  // Maps each peer to the receiver the engine passed in when it created the channel. The pointers
  // are not owned, and an entry goes away when the channel is destroyed. Tests use them to inject
  // media packets as if they came from the network.
  std::map<std::string, voip::MediaPacketsReceiver*> receivers;
  std::string candidateIp = "127.0.0.1";
};

class ScriptedTransport : public voip::NullTransportMgr {
 public:
  ScriptedTransport(Script& s, voip::TransportMgrObserver& observer) : s_(s) { s_.observer = &observer; }
  ~ScriptedTransport() override { s_.observer = nullptr; }
  // The allocation arrives as an untyped pointer and may be null. The line shows its first STUN
  // address, or "-" when there is no allocation or its list is empty, for example "create bob
  // pstn=0 hold=1 stun=-".
  bool CreateTransportChannel(const std::string& peer, voip::MediaPacketsReceiver* receiver, int, bool pstn,
                              bool hold, const void* allocation, bool) override {
    const auto* prms = static_cast<const im::SessionAllocPrms*>(allocation);
    s_.calls.Add("create " + peer + " pstn=" + std::to_string(pstn) + " hold=" + std::to_string(hold) +
                 " stun=" + (prms && !prms->stunAddresses.empty() ? prms->stunAddresses[0] : "-"));
    // The refusal comes after the line is logged, so a refused channel still counts as requested,
    // but no receiver is kept for it.
    if (!s_.transportAccepts)
      return false;
    std::lock_guard<std::mutex> lock(s_.mutex);
    s_.receivers[peer] = receiver;
    return true;
  }
  void DestroyTransportChannel(const std::string& peer) override {
    s_.calls.Add("destroy " + peer);
    std::lock_guard<std::mutex> lock(s_.mutex);
    s_.receivers.erase(peer);
  }
  void UpdateIceServer(const std::string& peer, const void*) override { s_.calls.Add("update " + peer); }
  void ForceChannelConnect(const std::string& peer) override { s_.calls.Add("force " + peer); }
  std::string GetZrtpSAS(const std::string& peer) override { return "sas of " + peer; }
  void EnableFastConnect(const std::string& peer) override { s_.calls.Add("fast " + peer); }
  // Builds the same message on each request: one local UDP candidate at candidateIp, port 40000,
  // and the ZRTP hash "hash". The invite test looks for exactly these values in signaling_data,
  // which shows that the transport's message reached the invite.
  std::string GetCurrentTransportMessage(const std::string&, bool) override {
    cricket::Candidate c;
    c.set_name("audio_rtp");
    c.set_protocol("udp");
    c.set_address(talk_base::SocketAddress(s_.candidateIp, 40000));
    c.set_type("local");
    voip2::SignalingDataWriter writer;
    writer.WriteIceCandidates({c});
    writer.WriteZrtpHelloHash("hash");
    return writer.Serialize();
  }
  void ReceiveTransportMsg(const std::string& peer, const std::string& text) override {
    s_.calls.Add("receive " + peer + " " + text);
  }
  // Records the subtype in decimal, the name as eight lowercase hex digits and the length in
  // decimal. The payload bytes are not kept. The line is cut at 63 characters, so long peer names
  // would lose the end.
  void SendAppDataRTCP(const std::string& peer, unsigned char subtype, unsigned name, const uint8_t* data,
                       unsigned length) override {
    char text[64];
    std::snprintf(text, sizeof(text), "rtcp %s %u %08x %u", peer.c_str(), subtype, name, length);
    s_.calls.Add(text);
  }

 private:
  Script& s_;
};

class RecordingMedia : public voip::MediaChannel {
 public:
  RecordingMedia(Script& s, std::string peer, bool audioOnly) : s_(s), peer_(std::move(peer)) {
    // Logged on construction, so the line appears even when CreateMediaChannel then refuses. It
    // reads peer_ because the parameter has already been moved from.
    s_.calls.Add("media " + peer_ + " audioOnly=" + std::to_string(audioOnly));
  }
  bool CreateMediaChannel() override { return s_.mediaAccepts; }
  void DestroyMediaChannel() override { s_.calls.Add("media destroyed " + peer_); }
  void EnableOutgoingVoice(bool) override {}
  void EnableOutgoingVideo(bool) override {}
  // Only the length is logged, so a test tells packets apart by size: a 12-byte packet for bob
  // gives "audio packet bob 12".
  void RecvAudioPacket(const uint8_t*, unsigned length) override {
    s_.calls.Add("audio packet " + peer_ + " " + std::to_string(length));
  }
  void RecvVideoPacket(const uint8_t*, unsigned) override {}
  void SendOobDTMF(int event) override { s_.calls.Add("dtmf " + peer_ + " " + std::to_string(event)); }
  void SetJitterBufferFlags(unsigned flags) override { s_.calls.Add("jb " + peer_ + " " + std::to_string(flags)); }
  void UpdateConnectionStateAudio(bool on) override { s_.calls.Add("audio usable " + peer_ + " " + std::to_string(on)); }
  void UpdateConnectionStateVideo(bool on) override { s_.calls.Add("video usable " + peer_ + " " + std::to_string(on)); }
  void SetVideoPathOverhead(unsigned bytes) override {
    s_.calls.Add("video overhead " + peer_ + " " + std::to_string(bytes));
  }
  void UpdateIncomingVideoState(bool) override {}

 private:
  Script& s_;
  std::string peer_;
};

class RecordingSounds : public voip2::SoundMgr {
 public:
  explicit RecordingSounds(Script& s) : s_(s) {}
  void SetOutgoingVideoEnabled(bool) override {}
  void SetProximityNear(bool) override {}
  // Sound events are logged as their enum numbers, so the first sound of a call reads "sound add
  // bob 0". RemovePeer receives a session event instead and logs its name.
  void AddPeer(const std::string& peer, voip2::SoundEvent e) override {
    s_.calls.Add("sound add " + peer + " " + std::to_string(e));
  }
  void SetChannelStatus(const std::string& peer, voip2::SoundEvent e) override {
    s_.calls.Add("sound " + peer + " " + std::to_string(e));
  }
  void RemovePeer(const std::string& peer, voip2::SessionEvent e) override {
    s_.calls.Add("sound remove " + peer + " " + EventName(e));
  }
  void PlayDTMFTone(int event, int lengthMs, int volume) override {
    s_.calls.Add("tone " + std::to_string(event) + " " + std::to_string(lengthMs) + " " + std::to_string(volume));
  }

 private:
  Script& s_;
};

// Overrides three factories of FakeParts so that the engine builds the scripted classes. Each
// object made here keeps a reference to the same Script, which must therefore outlive the engine.
class ScriptedParts : public FakeParts {
 public:
  ScriptedParts(CallLog& log, Script& s) : FakeParts(log), s_(s) {}
  std::unique_ptr<voip::TransportMgr> CreateTransportMgr(voip::TransportMgrObserver& observer, talk_base::Thread&,
                                                         const voip2::CodecsConfig*) override {
    return std::make_unique<ScriptedTransport>(s_, observer);
  }
  std::unique_ptr<voip::MediaChannel> CreateMediaChannel(voip::VoEWrap*, voip::ViEWrap*, int, bool audioOnly,
                                                         const std::string& peer, voip::MediaChannelObserver&,
                                                         layout::TLayoutManager*) override {
    return std::make_unique<RecordingMedia>(s_, peer, audioOnly);
  }
  std::unique_ptr<voip2::SoundMgr> CreateSoundMgr(voip2::SoundMgrObserver&, voip::VoEWrap*,
                                                  talk_base::Thread&) override {
    return std::make_unique<RecordingSounds>(s_);
  }

 private:
  Script& s_;
};

// Text that is not valid JSON fails the test and is printed with the failure, but the function
// still returns, so later checks run on whatever value was left.
inline Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

class CallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so test processes running side by
    // side do not share engine files.
    folder_ = ::testing::TempDir() + "call_flow_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The parts must be in place before Start creates the engine, which builds its transport,
    // media and sounds through them.
    voip::SetEngineParts(&parts_);
  }
  // The order matters. The trace is detached while trace_ still exists, and the engine is
  // destroyed before the parts it uses are withdrawn. The group chat suffix is reset because the
  // configuration is reached through a global accessor and would otherwise carry over into the
  // next test.
  void TearDown() override {
    voip2::SetHandlerTrace(nullptr);
    config::current()->callGroupChatSuffix.set("");
    if (engine_)
      voip2::Voip2::DestroyVoip2(engine_);
    voip::SetEngineParts(nullptr);    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that was never created or cannot
    // be removed does not fail the test.
    std::filesystem::remove_all(folder_, ignored);
  }

  // With iceRequest false the engine creates a native call's transport directly, without an
  // allocation, so its line ends in "stun=-". With true it first asks the page for a configuration
  // and waits for the answer. The optional config is JSON text handed to CreateVoip2.
  void Start(voip2::AccountType type = voip2::AccountType_Native, bool iceRequest = false,
             const char* config = nullptr) {
    engine_ = voip2::Voip2::CreateVoip2(app_, app_, "ZLX_PP_build_10", folder_.c_str(), nullptr, nullptr, config,
                                        nullptr);
    ASSERT_NE(engine_, nullptr);
    ASSERT_TRUE(engine_->Init(false, nullptr));
    engine_->StartSignaling();
    engine_->SetAccount("alice", type);
    if (!iceRequest)
      engine_->DisableIceConfigurationRequest();
  }
  // Opens the internal interface, which tests need to deliver an allocation directly and Settle
  // needs to emit its marker event.
  voip2::Voip2Impl* impl() { return static_cast<voip2::Voip2Proxy*>(engine_); }

  // Every message posted so far, and those its handlers posted in turn, has
  // run on "voip.w", and every report it made has reached the application.
  void Settle() {
    // Several rounds are made because a handler may post further messages, which only a later
    // round can wait for.
    for (int i = 0; i < 3; ++i)
      engine_->GetDeviceVolume(voip2::AudioPlayback);
    // Each mark has its own number, since WaitFor would otherwise be satisfied by the line of an
    // earlier Settle. The mark takes the same route as real session events, so those signalled
    // before it have arrived too. The marks stay in app_.events, so a test that counts all events
    // must add marks_.
    const std::string mark = "mark" + std::to_string(++marks_);
    impl()->Signal_SessionEvent("", mark, "", voip2::SessionEvent_OutgoingWithoutVideo);
    ASSERT_TRUE(app_.events.WaitFor(mark + " OutgoingWithoutVideo"));
  }
  // Sends the message as text through the public entry point, so the engine's own parsing is part
  // of the test. Call Settle before checking its effects.
  void Feed(const Json::Value& message) {
    Json::StreamWriterBuilder builder;
    const std::string text = Json::writeString(builder, message);
    engine_->ReadVoipMsg(voip2::VoipIncomingMsg_Native, text.data(), static_cast<unsigned>(text.size()), nullptr);
  }
  // signaling_data is a string that itself holds JSON, not a nested object, so whoever reads it
  // has to parse a second time.
  Json::Value Message(const char* type, const std::string& peer, const std::string& guid, const std::string& data) {
    Json::Value m;
    m["type"] = type;
    m["user_id"] = peer;
    m["sessionGuid"] = guid;
    m["video"] = false;
    m["signaling_data"] = data;
    return m;
  }
  // Messages of the given type sent to the page, parsed.
  std::vector<Json::Value> SentOfType(const std::string& type) {
    // Parses everything sent so far and keeps the sending order, so back() is the newest message
    // of the type.
    std::vector<Json::Value> out;
    for (const SentMessage& m : app_.Sent()) {
      Json::Value v = Parse(m.data);
      if (v["type"].asString() == type)
        out.push_back(v);
    }
    return out;
  }
  // Calls the observer on the test's own thread. A transport manager must exist by then, so start
  // a call and settle first, and settle again afterwards to see the invite.
  void ReportInitialized(const std::string& peer) { script_.observer->OnTransportMgr_ChannelInitialized(peer); }

  CallLog log_;
  // Declared before parts_, whose objects refer to it, so it is destroyed after them.
  Script script_;
  ScriptedParts parts_{log_, script_};
  RecordingApp app_{log_};
  TraceLog trace_{log_};
  std::string folder_;
  voip2::Voip2* engine_ = nullptr;
  int marks_ = 0;
};

}  // namespace fakes
