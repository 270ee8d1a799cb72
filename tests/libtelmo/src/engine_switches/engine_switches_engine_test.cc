// The switches through the engine interface: each handler runs on "voip.w",
// reaches the transport, the statistics and the application as it should, and
// the proxy password shows up nowhere but in the transport's record.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>

#include "null_transport.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "signalling/protocol_rw.h"

#include "engine/voip2_proxy.h"
#include "engine_fixture.h"

namespace fakes {
namespace {

class LoggingTransport : public voip::NullTransportMgr {
 public:
  explicit LoggingTransport(CallLog& log) : log_(log) {}
  void SetProxy(const talk_base::ProxyInfo& proxy) override {
    std::ostringstream os;
    os << "SetProxy type=" << proxy.type << " " << proxy.address.ToString() << " auto=" << proxy.autodetect
       << " user=" << proxy.username << " password bytes=" << proxy.password.size();
    log_.Add(os.str());
    password = proxy.password;
  }
  bool StartRtpDumpWriter(const std::string& name) override {
    log_.Add("StartRtpDumpWriter " + name);
    return true;
  }
  void StopRtpDumpWriter() override { log_.Add("StopRtpDumpWriter"); }

  std::string password;

 private:
  CallLog& log_;
};

class SwitchParts : public FakeParts {
 public:
  using FakeParts::FakeParts;
  std::unique_ptr<voip::TransportMgr> CreateTransportMgr(voip::TransportMgrObserver&, talk_base::Thread&,
                                                         const voip2::CodecsConfig*) override {
    auto t = std::make_unique<LoggingTransport>(log());
    transport = t.get();
    return t;
  }
  LoggingTransport* transport = nullptr;
};

// Runs a test's hook on the worker when the named handler is reached there.
class HookTrace : public TraceLog {
 public:
  explicit HookTrace(CallLog& log) : TraceLog(log) {}
  void HandlerReached(const std::string& call) override {
    TraceLog::HandlerReached(call);
    std::function<void(const std::string&)> run;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run = hook_;
    }
    if (run)
      run(call);
  }
  void SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::function<void(const std::string&)> hook_;
};

class ModeApp : public FakeApp {
 public:
  explicit ModeApp(CallLog& log) : FakeApp(log), log_(log) {}
  void SendVoipMsg(const char* account, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                   unsigned msgIndex) override {
    std::ostringstream os;
    os << "app SendVoipMsg " << account << " type=" << type << " #" << msgIndex << " "
       << (data ? std::string(data, length) : std::string("(null)")) << " length=" << length << "@"
       << CurrentThreadName();
    log_.Add(os.str());
  }
  void MinimalBandwidthMode_StateChanged(bool on) override {
    log_.Add(std::string("app MinimalBandwidthMode_StateChanged(") + (on ? "1" : "0") + ")@" + CurrentThreadName());
  }

 private:
  CallLog& log_;
};

class EngineSwitchesTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "engine_switches_" + std::to_string(getpid());
    voip::SetEngineParts(&parts_);
    voip2::SetHandlerTrace(&trace_);
    engine_ = voip2::Voip2::CreateVoip2(app_, app_, "ZLX_PP_build_10", folder_.c_str(), nullptr, nullptr, nullptr,
                                        nullptr);
    ASSERT_NE(engine_, nullptr);
    ASSERT_TRUE(engine_->Init(false, nullptr));
    engine_->StartSignaling();
  }
  void TearDown() override {
    if (engine_)
      voip2::Voip2::DestroyVoip2(engine_);
    voip2::SetHandlerTrace(nullptr);
    voip::SetEngineParts(nullptr);
  }
  void Flush() { engine_->GetDeviceVolume(voip2::AudioPlayback); }
  voip2::Voip2Impl* impl() { return static_cast<voip2::Voip2Proxy*>(engine_); }
  bool Logged(const std::string& entry) {
    for (const auto& e : log_.Entries())
      if (e == entry)
        return true;
    return false;
  }
  int CountStartingWith(const std::string& prefix) {
    int n = 0;
    for (const auto& e : log_.Entries())
      n += e.rfind(prefix, 0) == 0;
    return n;
  }

  CallLog log_;
  SwitchParts parts_{log_};
  HookTrace trace_{log_};
  ModeApp app_{log_};
  std::string folder_;
  voip2::Voip2* engine_ = nullptr;
};

TEST_F(EngineSwitchesTest, ProxyReachesTheTransportAndThePasswordNoTrace) {
  const struct {
    voip::ProxyType type;
    int expected;
  } cases[] = {{voip::ProxyType(0), 0}, {voip::ProxyType(1), 1}, {voip::ProxyType(2), 1},
               {voip::ProxyType(3), 2}, {voip::ProxyType(4), 2}, {voip::ProxyType(5), 0}};
  for (const auto& c : cases) {
    log_.Clear();
    engine_->SetProxyPrms(c.type, "10.1.2.3:8080", "joe", "Pa55-word");
    Flush();
    EXPECT_TRUE(Logged("SetProxy type=" + std::to_string(c.expected) +
                       " 10.1.2.3:8080 auto=1 user=joe password bytes=9"))
        << ::testing::PrintToString(log_.Entries());
    ASSERT_NE(parts_.transport, nullptr);
    EXPECT_EQ(parts_.transport->password, "Pa55-word");
    for (const auto& e : log_.Entries())
      EXPECT_EQ(e.find("Pa55-word"), std::string::npos) << e;
  }
}

TEST_F(EngineSwitchesTest, RtpDumpWaitsForAnActiveCallAndStopsWhenSwitchedOff) {
  engine_->SetAccount("me@x", voip2::AccountType_Native);
  engine_->CallStart("bob");  // waiting for its allocation: not active
  engine_->EnableRtpDump(true);
  engine_->EnableRtpDump(true);
  Flush();
  EXPECT_EQ(CountStartingWith("StartRtpDumpWriter"), 0);
  EXPECT_EQ(CountStartingWith("StopRtpDumpWriter"), 1);  // the check found no active call
  engine_->EnableRtpDump(false);
  engine_->EnableRtpDump(false);
  Flush();
  EXPECT_EQ(CountStartingWith("StopRtpDumpWriter"), 2);
  EXPECT_TRUE(Logged("onAppEnableRtpDump(1)@#voip.w"));
}

TEST_F(EngineSwitchesTest, MinimalBandwidthModeIsReportedOnceOnTheSignalThread) {
  engine_->SetAccount("me@x", voip2::AccountType_Native);
  engine_->CallStart("bob");  // asks for its allocation; no invite sent yet: the peer hears nothing of the mode
  Flush();
  // The allocation request reaches the application from the signal thread; wait for it before counting.
  for (int i = 0; i < 1000 && CountStartingWith("app SendVoipMsg") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int sentBefore = CountStartingWith("app SendVoipMsg");
  ASSERT_EQ(sentBefore, 1);
  engine_->EnableMinimalBandwithMode(true);
  engine_->EnableMinimalBandwithMode(true);
  engine_->EnableMinimalBandwithMode(false);
  Flush();
  ASSERT_TRUE(log_.WaitFor("app MinimalBandwidthMode_StateChanged(0)@#voip.s"));
  EXPECT_EQ(CountStartingWith("app MinimalBandwidthMode_StateChanged(1)@#voip.s"), 1);
  EXPECT_EQ(CountStartingWith("app SendVoipMsg"), sentBefore);
}

TEST_F(EngineSwitchesTest, CallOverviewListsEverySessionInPeerOrder) {
  engine_->SetAccount("me@x", voip2::AccountType_Native);
  engine_->CallStart("carol");
  engine_->CallStart("alice");
  voip2::CallInfo info;
  impl()->onAppGetVoipInfo(&info);
  EXPECT_TRUE(Logged("onAppGetVoipInfo()@#voip.w"));
  ASSERT_EQ(info.count, 2u);
  ASSERT_EQ(info.entries.size(), 2u);
  EXPECT_STREQ(info.entries[0].account, "me@x");
  EXPECT_EQ(info.entries[0].audioState, voip::ConnectionState_NotConnected);
  EXPECT_TRUE(info.outgoingAudio);
}

// The outgoing road: a protocol writer on the worker, the queue, and the
// application's SendVoipMsg on the signal thread; the queue's resend timer
// runs on the worker in virtual time.
class OutgoingRoadTest : public EngineSwitchesTest {
 protected:
  void SetUp() override {
    clock_ = std::make_unique<talk_base::ScopedFakeClock>(int64_t(5000) * talk_base::kNumNanosecsPerMillisec);
    EngineSwitchesTest::SetUp();
  }
  void TearDown() override {
    EngineSwitchesTest::TearDown();
    clock_.reset();
  }
  std::unique_ptr<talk_base::ScopedFakeClock> clock_;
};

TEST_F(OutgoingRoadTest, WriterToQueueToTheApplicationOnTheSignalThread) {
  im::SessionGuid guid;
  guid.SetRandomSessionGuid();
  voip2::VoipConnectionInt* connection = impl();
  trace_.SetHook([&](const std::string& call) {
    if (call == "onAppEnableTrafficMark(1)") {
      std::unique_ptr<voip2::ProtocolWriter> writer(
          voip2::ProtocolWriter::CreateProtocolWriter(voip2::AccountType_Native, *connection, "me@x"));
      writer->Send_SessionInvite("bob", guid, "{}", im::SessionAllocPrms(), false);
      writer->Send_TransportMsg("bob", guid, "{}");
    } else if (call == "onAppEnableTrafficMark(0)") {
      connection->SendVoipMsgInt("me@x", "", guid, voip2::VoipOutgoingMsg_LorrowAlloc, nullptr, 0, false);
    }
  });
  // Reports to the application leave "voip.s" in order, so once a later
  // report has arrived every earlier SendVoipMsg has too.
  bool mode = false;
  auto sentSinceLastPhase = [&]() {
    mode = !mode;
    engine_->EnableMinimalBandwithMode(mode);
    EXPECT_TRUE(log_.WaitFor(std::string("app MinimalBandwidthMode_StateChanged(") + (mode ? "1" : "0") +
                             ")@#voip.s"));
    std::vector<std::string> sent;
    for (const auto& e : log_.Entries())
      if (e.rfind("app SendVoipMsg", 0) == 0)
        sent.push_back(e);
    log_.Clear();
    return sent;
  };

  engine_->EnableMsgQueue();
  engine_->EnableTrafficMark(true);
  // The invite goes out at once; the transport message waits for its confirmation.
  auto sent = sentSinceLastPhase();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("app SendVoipMsg me@x type=30 #1 ", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("\"invite\""), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].substr(sent[0].size() - 8), "@#voip.s") << sent[0];
  const std::string invite = sent[0];

  // Unconfirmed, it is sent again, unchanged and with the same index, 4 s later.
  clock_->AdvanceTimeMillis(3999);
  EXPECT_TRUE(sentSinceLastPhase().empty());
  clock_->AdvanceTimeMillis(1);
  Flush();
  sent = sentSinceLastPhase();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], invite);

  engine_->ReadVoipAck(1, true);
  Flush();  // the acknowledgement posts the next message's check ahead of the barrier
  sent = sentSinceLastPhase();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("app SendVoipMsg me@x type=30 #2 ", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("\"transport_msg\""), std::string::npos) << sent[0];

  // An empty, untracked message reaches the application as a null pointer.
  engine_->EnableTrafficMark(false);
  sent = sentSinceLastPhase();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "app SendVoipMsg me@x type=0 #0 (null) length=0@#voip.s");
  trace_.SetHook(nullptr);
}

}  // namespace
}  // namespace fakes
