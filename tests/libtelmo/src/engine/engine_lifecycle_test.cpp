/*
 * Follows the engine from creation through Init and StartSignaling to destruction, comparing the
 * ordered call log of the fake parts with expected lists. A suffix such as @#voip.w in a log entry
 * names the thread the call ran on. Creation starts no thread, Init brings up the worker and
 * network threads, and StartSignaling adds the signal thread that delivers reports to the
 * application. Posted calls run later on the worker, so tests flush, or call a waiting getter,
 * before they read the log. The last test uses its own application and parts to provoke a wait
 * between callback and destruction.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/msgdata.h"
#include "base/thread.h"
#include "config/config.h"
#include "engine/voip2_proxy.h"
#include "engine_fixture.h"

namespace fakes {
namespace {

using Lines = std::vector<std::string>;

// The folder must exist on disk after Create, and the engine publishes its path with a slash added
// at the end. The log is compared whole, so an extra, missing or reordered creation step fails the
// test.
TEST_F(EngineTest, CreationStepsInOrderAndTheFolderAppears) {
  ASSERT_NE(Create(), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(voip::ApplicationDataFolder(), folder_ + "/");
  EXPECT_EQ(log_.Entries(), (Lines{
                                "SetPlatformObjects",
                                "make CallStat",
                                "CallStat::Enable 1 ZLX_PP_build_10 " + folder_ + " stats.example",
                                "SetAgentVersion ZLX_PP_build_10",
                                "make LayoutMgr camera=0",
                                "make DisplayWatchdog",
                            }));
}

TEST_F(EngineTest, SecondCreateReturnsTheSameEngineWhateverTheArguments) {
  ASSERT_NE(Create(), nullptr);
  // An empty build or a null folder is refused on a first creation, as the next test shows. The
  // existing engine therefore has to be returned regardless of those checks.
  voip2::Voip2* again = voip2::Voip2::CreateVoip2(app_, app_, "", nullptr, nullptr, nullptr, "[1]", nullptr);
  EXPECT_EQ(again, engine_);
}

TEST_F(EngineTest, RefusedArgumentsCreateNothing) {
  // A regular file sits where the data folder should go, so the path exists but cannot serve as a
  // directory.
  std::string file = folder_ + "_file";
  std::ofstream(file) << "x";
  EXPECT_EQ(voip2::Voip2::CreateVoip2(app_, app_, "build", file.c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(voip2::Voip2::CreateVoip2(app_, app_, "", folder_.c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(voip2::Voip2::CreateVoip2(app_, app_, nullptr, folder_.c_str(), nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(voip2::Voip2::CreateVoip2(app_, app_, "build", nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  struct stat st {};
  // The calls with an empty and a null build named folder_, so the build has to be rejected before
  // the directory is made. The empty log below adds that no part was built either.
  EXPECT_NE(::stat(folder_.c_str(), &st), 0) << "no folder for a refused creation";
  EXPECT_TRUE(log_.Entries().empty());
  ::unlink(file.c_str());
}

TEST_F(EngineTest, CreationParametersOverrideTheConfigurationJson) {
  config::Config* c = config::current();
  // Remembered before creation because the JSON asks for 7. With creation parameters present that
  // value must not arrive, even though the parameters do not mention this setting.
  unsigned accept = c->callAcceptTimeoutSec;
  voip2::CreatePrms prms;
  prms.useFileDevices = true;
  prms.micInputFile = "mic.raw";
  prms.playoutRecordFile = "spk.raw";
  ASSERT_NE(Create(R"({"call.accept_timeout_sec":7})", &prms), nullptr);
  EXPECT_EQ(c->audioMicInputFile.value(), "mic.raw");
  EXPECT_EQ(c->audioSpkInputFile.value(), "spk.raw");
  EXPECT_EQ(c->callAcceptTimeoutSec.value(), accept);
  // The configuration object was obtained before the engine existed and is not tied to this test's
  // engine. Without the reset, the file names would carry over to later tests in the same process.
  c->audioMicInputFile.set("");
  c->audioSpkInputFile.set("");
}

TEST_F(EngineTest, InitializationOrderAndThreads) {
  // Threads that already run, such as the test's own, are recorded so that the checks after
  // destruction can leave them out.
  auto before = Tasks();
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(Tasks(), before) << "no engine thread before Init";
  log_.Clear();
  ASSERT_TRUE(engine_->Init(false, nullptr));
  Flush();
  // From yields the log from the named entry to its end, so the list pins the whole start-up
  // order: voice engine, video engine, managers, then device monitoring. In the CameraMgr entry
  // the number after the slash is width times height, 1280 x 720 = 921600 and 1920 x 1080 =
  // 2073600. The last entry comes from Flush, which asks for a device volume.
  EXPECT_EQ(log_.From("onAppInitialize(null,0)@#voip.w"),
            (Lines{
                "onAppInitialize(null,0)@#voip.w",
                "CreateVoiceEngine",
                "make VoEWrap",
                "VoEWrap::Init noAudioDevice=0 mic=",
                "VoEWrap::EnableAudioDeviceObserver",
                "CreateVideoEngine",
                "make ViEWrap",
                "ViEWrap::Init",
                "ViEWrap::SetVoiceEngine",
                "make SoundMgr",
                "make OsMonitor",
                "make CameraMgr 1280x720@24/921600 1280x720@30/921600 1920x1080@24/2073600",
                "GetVoECodec",
                "GetViECodec",
                "make TransportMgr",
                "make DeviceMonitoring",
                "DeviceMonitoring::Register",
                "DeviceMonitoring::Start",
                "TransportMgr::UpdateOutgoingMediaState 10",
                "LayoutMgr::SetCameraEnabled 0",
                "SoundMgr::SetOutgoingVideoEnabled 0",
                "SoundMgr::SetProximityNear 0",
                "onInitDeviceList()@#voip.w",
                "onVoipDeviceListChanged()@#voip.w",
                "onAppGetDeviceVolume(1)@#voip.w",
            }));

  EXPECT_EQ(CountNamed("#voip.w"), 1);
  EXPECT_EQ(CountNamed("#voip.net"), 1);
  EXPECT_EQ(CountNamed("#voip.s"), 0) << "the signal thread runs only after StartSignaling";
  // A report queued before StartSignaling arrives on the signal thread once it
  // runs, and by then the thread has its name.
  static_cast<voip2::Voip2Proxy*>(engine_)->NotifyFrameSizeChanged(nullptr, 3.0f);
  engine_->StartSignaling();
  // The report runs on the signal thread, which a flush of the worker does not wait for; hence the
  // wait for the entry itself.
  ASSERT_TRUE(log_.WaitFor("app FrameSizeChanged(3)@#voip.s"));
  EXPECT_EQ(CountNamed("#voip.s"), 1);
  EXPECT_EQ(CountNamed("#voip.w"), 1) << ::testing::PrintToString(TaskNames());
  // Thread names are taken while the engine runs, because the loop below needs to know what a
  // surviving thread id was called before destruction.
  auto running = Tasks();

  Destroy();
  // Every engine thread is gone; a sanitizer's own helper thread may stay.
  for (const auto& [tid, name] : Tasks()) {
    if (before.count(tid))
      continue;
    // rfind with position 0 is a prefix test that gives 0 only on a match. A thread first seen
    // after destruction gets an empty name from running[tid] and passes here; the next check then
    // looks at its present name.
    EXPECT_NE(running[tid].rfind("#voip", 0), 0u) << tid << " " << running[tid] << " outlived the engine";
    EXPECT_NE(name.rfind("#", 0), 0u) << name;
  }
}

// The parameters go to Init here, not to Create. The log is read without a flush, so the wrapper
// must have been initialised by the time Init returns.
TEST_F(EngineTest, CreationParametersReachTheVoiceEngineWrapper) {
  voip2::CreatePrms prms;
  prms.noAudioDevices = true;
  prms.micInputFile = "in.raw";
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(true, &prms));
  EXPECT_FALSE(log_.From("VoEWrap::Init noAudioDevice=1 mic=in.raw").empty());
}

// Calls start as bob, alice, carol but are declined as alice, bob, carol, so the order comes from
// the peer names and not from the start. The declines must come before the managers are deleted.
// The codecs are released before the wrappers go, the wrappers go before the engines beneath them,
// and CallStat is deleted last.
TEST_F(EngineTest, DestructionDeclinesSessionsInPeerOrderBeforeAnyManagerGoes) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  for (const char* peer : {"bob", "alice", "carol"})
    engine_->CallStart(peer);
  engine_->EnableCameraAlwaysOn(true);
  Flush();
  log_.Clear();
  Destroy();
  EXPECT_EQ(log_.Entries(), (Lines{
                                "onAppDestructorInvoked()@#voip.w",
                                "DeviceMonitoring::Deregister",
                                "DeviceMonitoring::Stop",
                                "delete DeviceMonitoring",
                                "onAppCallStop()@#voip.w",
                                "onAppCallDecline(alice,0,0)@#voip.w",
                                "onAppCallDecline(bob,0,0)@#voip.w",
                                "onAppCallDecline(carol,0,0)@#voip.w",
                                "CameraMgr::CameraStop",
                                "ViEWrap::RemoveVoiceEngine",
                                "delete OsMonitor",
                                "delete SoundMgr",
                                "delete CameraMgr",
                                "VoECodec::Release",
                                "ViECodec::Release",
                                "delete LayoutMgr",
                                "delete TransportMgr",
                                "ZrtpSession_DestroyStaticObjects",
                                "delete VoEWrap",
                                "delete ViEWrap",
                                "DestroyVideoEngine",
                                "DestroyVoiceEngine force=0",
                                "delete DisplayWatchdog",
                                "delete CallStat",
                            }));
}

TEST_F(EngineTest, AGetterAfterPostedSettersSeesThemAll) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  for (int i = 0; i < 300; ++i)
    engine_->SetDevice(voip2::AudioRecording, "uid");
  // The fake counts selections as devices: the count proves every posted
  // SetDevice ran before the waiting getter.
  EXPECT_EQ(engine_->GetDevicesNumber(voip2::AudioRecording), 300u);
}

// A getter called from a handler on the worker must run at once: a barrier
// there would wait for itself.
class ReentrantTrace : public voip2::HandlerTrace {
 public:
  // Runs on the worker, inside the handler that SetLoudspeakerMode(true) was posted to, and calls
  // back into the engine from there.
  void HandlerReached(const std::string& call) override {
    if (call == "onAppSetLoudspeakerMode(1)")
      count = engine->GetDevicesNumber(voip2::AudioRecording) + 1;
  }
  voip2::Voip2* engine = nullptr;
  // Stays 0 if the handler was not reached; otherwise it is the device count plus one, so a getter
  // that returns 0 can still be told apart. The single SetDevice in the test gives 1 + 1 = 2.
  unsigned count = 0;
};

TEST_F(EngineTest, AGetterOnTheWorkerRunsWithoutTheBarrier) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  ReentrantTrace reentrant;
  reentrant.engine = engine_;
  // The engine pointer is set before the trace is installed, since the worker may call the trace
  // from then on. The Flush further down must finish before the fixture's trace is put back,
  // because reentrant lives on this stack frame and its count is read next.
  voip2::SetHandlerTrace(&reentrant);
  engine_->SetDevice(voip2::AudioRecording, "a");
  engine_->SetLoudspeakerMode(true);
  Flush();
  voip2::SetHandlerTrace(&trace_);
  EXPECT_EQ(reentrant.count, 2u);
}

TEST_F(EngineTest, ReportsWaitForStartSignalingAndRunOnTheSignalThread) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  auto* impl = static_cast<voip2::Voip2Proxy*>(engine_);
  impl->NotifyFrameSizeChanged(nullptr, 1.5f);  // as the layout manager would, from its thread
  Flush();
  // The flush has let the worker catch up, so the absent entry shows a report held back and not
  // one that is merely late.
  EXPECT_TRUE(log_.From("app FrameSizeChanged(1.5)@#voip.s").empty());
  engine_->StartSignaling();
  Flush();
  EXPECT_TRUE(log_.WaitFor("app FrameSizeChanged(1.5)@#voip.s"));
}

TEST_F(EngineTest, DestroyWithoutStartSignalingDropsPendingReports) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  auto* impl = static_cast<voip2::Voip2Proxy*>(engine_);
  impl->NotifyFrameSizeChanged(nullptr, 2.0f);
  impl->SendImMsg("me", voip2::VoipOutgoingMsg_Native, std::vector<char>{'{', '}'}, 1);
  Flush();
  Destroy();
  // Entries that begin with "app " are reports delivered to the application. Both the frame size
  // and the outgoing message were pending, and neither may appear.
  for (const auto& e : log_.Entries())
    EXPECT_EQ(e.rfind("app ", 0), std::string::npos) << e;
}

TEST_F(EngineTest, MessageIdsAbove135HaveNoEffect) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  auto* impl = static_cast<voip2::Voip2Proxy*>(engine_);
  Flush();
  log_.Clear();
  // 136 is the first id past the limit, and 0xFFFFFFF0 lies near the top of the 32-bit range,
  // where arithmetic on the id could wrap. OnMessage is called directly, so the log can be read
  // without a flush.
  for (uint32_t id : {136u, 200u, 0xFFFFFFF0u}) {
    talk_base::Message msg(impl, id, new talk_base::MsgData<std::string>(true, "payload"));
    impl->OnMessage(&msg);  // the payload is released, nothing else happens
  }
  EXPECT_TRUE(log_.Entries().empty());
}

// After the failed Init, getters must report zero or false and leave the caller's buffers as they
// were, and posted setters must do no harm. The wrapper and the voice engine were made before the
// failure, so destruction still has to remove them.
TEST_F(EngineTest, FailedInitLeavesAnEngineThatToleratesEveryCall) {
  parts_.behaviour.voeInitResult = false;
  ASSERT_NE(Create(), nullptr);
  EXPECT_FALSE(engine_->Init(false, nullptr));
  char name[512] = "untouched";
  char uid[512] = "untouched";
  EXPECT_EQ(engine_->GetDevicesNumber(voip2::AudioPlayback), 0u);
  EXPECT_FALSE(engine_->GetDevice(voip2::AudioPlayback, 9, name, uid));
  EXPECT_STREQ(name, "untouched");
  voip2::ConferenceParticipants out;
  engine_->ShowIncomingConferenceParticipants("bob", out);
  char sas[128] = "none";
  EXPECT_FALSE(engine_->GetCipherSAS("bob", sas));
  engine_->SetDevice(voip2::AudioRecording, "x");
  engine_->EnableTrafficMark(true);
  engine_->SetEffect(0, voip::AudioEffect_Echo);
  engine_->WindowRemove(nullptr);
  engine_->CallStart("bob");
  engine_->StartSignaling();
  Flush();
  Destroy();
  EXPECT_FALSE(log_.From("delete VoEWrap").empty());
  EXPECT_FALSE(log_.From("DestroyVoiceEngine force=0").empty());
}

// Without Init only the parts made by Create exist, and they go in the same relative order as in a
// full destruction: layout manager, watchdog, CallStat.
TEST_F(EngineTest, EngineWithoutInitIsDestroyedCleanly) {
  ASSERT_NE(Create(), nullptr);
  engine_->SetAccount("me", voip2::AccountType_Native);
  EXPECT_EQ(engine_->GetDevicesNumber(voip2::AudioRecording), 0u);
  log_.Clear();
  Destroy();
  EXPECT_EQ(log_.Entries(), (Lines{"delete LayoutMgr", "delete DisplayWatchdog", "delete CallStat"}));
}

// The layout manager gets the engine's working copy: theme 0, the default
// item scale, the images decoded (a record whose length does not match its
// size is not read) and the state words' lowest bit cleared.
TEST_F(EngineTest, WindowAddHandsTheLayoutTheDecodedCopy) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  const std::vector<uint32_t> pixels(4, 0xff00ff00u);
  // 2 x 2 pixels of 4 bytes make 16, the length given here. The next record says 12 and is
  // skipped, which is why the layout reports images=1 although two pictures were set.
  const voip2::Bitmap good{pixels.data(), 2, 2, 16};
  const voip2::Bitmap shortRecord{pixels.data(), 2, 2, 12};
  voip2::WindowSettings settings{};
  settings.hidePreview = true;
  settings.themes[2].images[3] = &good;
  settings.themes[4].images[0] = &shortRecord;
  // 0x7 is binary 111; clearing the lowest bit leaves 0x6, reported as lowBits=0.
  settings.themes[1].itemBlocks[1].states[2] = 0x7;
  log_.Clear();
  int window = 0;
  engine_->WindowAdd(&window, settings);
  // No flush follows, so the test relies on WindowRemove returning after the layout manager was
  // reached, with the earlier WindowAdd already handled.
  engine_->WindowRemove(&window);
  Lines layout;
  for (const std::string& entry : log_.Entries())
    if (entry.rfind("LayoutMgr::", 0) == 0) layout.push_back(entry);
  EXPECT_EQ(layout, (Lines{"LayoutMgr::AddWindow theme=0 scale=18 images=1 lowBits=0 hidePreview=1",
                           "LayoutMgr::RemoveWindow"}));
}

TEST_F(EngineTest, InitTwiceIsRefused) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_TRUE(engine_->Init(false, nullptr));
  EXPECT_FALSE(engine_->Init(false, nullptr));
  EXPECT_EQ(CountNamed("#voip.w"), 1);
}

TEST_F(EngineTest, AForeignPointerIsNotDestroyed) {
  ASSERT_NE(Create(), nullptr);
  // The address belongs to the log and serves purely as a value that differs from the engine's.
  // The create call that follows proves the engine survived, since it returns the same pointer.
  voip2::Voip2::DestroyVoip2(reinterpret_cast<voip2::Voip2*>(&log_));
  EXPECT_EQ(voip2::Voip2::CreateVoip2(app_, app_, "b", folder_.c_str(), nullptr, nullptr, nullptr, nullptr), engine_);
  Destroy();
  EXPECT_FALSE(log_.From("delete CallStat").empty());
}

TEST(EngineStatics, FixedAnswers) {
  EXPECT_EQ(voip2::Voip2::GetMaskEngineVersion(), 11);
  EXPECT_FALSE(voip2::Voip2::CheckBuildForRelease());
}

}  // namespace
}  // namespace fakes

namespace fakes {
namespace {

// An application that asks the engine something from its session-event
// callback, as a page reacting to the end of a call may.
class AskingApp : public FakeApp {
 public:
  using FakeApp::FakeApp;
  // asking is set before the getter because HoldingParts waits for it on the worker. ended is set
  // after the getter, so it stays false if the getter does not return.
  void SessionEvent(const char*, const char*, const char*, voip2::SessionEvent event) override {
    if (event != voip2::SessionEvent_StoppedHere)
      return;
    asking = true;
    if (voip2::Voip2* e = engine.load())
      e->GetDeviceVolume(voip2::AudioPlayback);
    ended = true;
  }
  // Null until the test has finished its setup, so earlier session events ask nothing. The three
  // members are atomic because the test, the callback and the worker use them from different
  // threads.
  std::atomic<voip2::Voip2*> engine{nullptr};
  std::atomic<bool> asking{false};
  std::atomic<bool> ended{false};
};

// Keeps the worker inside the engine's destruction until the callback above
// is asking for the call's end, and its barrier has had the chance to queue.
class HoldingParts : public FakeParts {
 public:
  HoldingParts(CallLog& log, AskingApp& app) : FakeParts(log), app_(app) {}
  void ZrtpSession_DestroyStaticObjects() override {
    FakeParts::ZrtpSession_DestroyStaticObjects();
    // Gives up after 500 x 10 ms = 5 s, so a callback that does not come cannot hold the
    // destruction here.
    for (int i = 0; i < 500 && !app_.asking; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    talk_base::Message next;
    // Peek waits up to 200 ms for a message and leaves it queued. The getter's barrier is thus
    // pending, not yet run, when destruction goes on.
    talk_base::Thread::Current()->Peek(&next, 200);
  }

 private:
  AskingApp& app_;
};

TEST(EngineDestructionTest, AGetterFromACallbackDuringDestructionReturns) {
  CallLog log;
  AskingApp app(log);
  HoldingParts parts(log, app);
  // The parts are installed before creation because Create already builds some of them. They are
  // local to this test, so they are taken out again at its end, after the engine is gone.
  voip::SetEngineParts(&parts);
  const std::string folder = ::testing::TempDir() + "engine_test_" + std::to_string(::getpid()) + "_asking";
  voip2::Voip2* engine =
      voip2::Voip2::CreateVoip2(app, app, "ZLX_PP_build_10", folder.c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(engine->Init(false, nullptr));
  engine->StartSignaling();
  engine->SetAccount("alice", voip2::AccountType_Native);
  engine->DisableIceConfigurationRequest();
  app.engine = engine;
  engine->CallStart("bob");
  // A getter waits for what was posted before it, so the call to bob exists before destruction
  // begins.
  engine->GetDeviceVolume(voip2::AudioPlayback);

  // A barrier the worker drops on its way out must not leave the callback,
  // and with it the destruction, waiting for ever.
  std::atomic<bool> done{false};
  // Allows 300 x 100 ms = 30 s, well above the 5 s the worker may be held. It aborts the process
  // because a blocked DestroyVoip2 would keep the test from reaching any later check.
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      std::fprintf(stderr, "engine destruction hangs on a getter called from a callback\n");
      std::abort();
    }
  });
  voip2::Voip2::DestroyVoip2(engine);
  done = true;
  watchdog.join();
  EXPECT_TRUE(app.ended) << "the call's end reached the application";
  voip::SetEngineParts(nullptr);
}

}  // namespace
}  // namespace fakes
