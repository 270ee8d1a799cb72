/*
 * Calls the engine's public operations and checks what arrives at the handlers behind them. A
 * table pairs a call with the first log entry it should cause, including the converted arguments
 * and the thread. ProxyTest provides an initialised engine, and FirstReached clears the log, makes
 * the call, flushes and returns the first entry. The remaining tests look at the edges of the
 * interface: how much is written into the caller's buffers, which pictures are copied or refused,
 * calls from several threads, and the mask catalogue.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/voip2_proxy.h"
#include "engine_fixture.h"

namespace fakes {
namespace {

// One row of the table: op labels a failure message, and call receives the engine so that the rows
// can be built without one.
struct ProxyCase {
  const char* op;
  std::function<void(voip2::Voip2*)> call;
  std::string reached;  // first log entry after the call
};

// The window handle is just the address of this variable. The log prints it as "ptr", so expected
// entries do not depend on where it lies.
int g_window;
void* const kWindow = &g_window;
uint32_t g_pixels[6] = {1, 2, 3, 4, 5, 6};
// 2 x 3 pixels of 4 bytes give the 24 bytes stated, so the picture passes the size check.
voip2::Bitmap g_bitmap{g_pixels, 2, 3, 24};
const unsigned kVibration[3] = {1, 2, 3};

// All fields start at zero, then two are set to 1. The expected entry reads hidePreview=1,
// previewOnly=0, aspectMode=1, so a flag that landed in its neighbour would show.
voip2::WindowSettings MainWindowSettings() {
  voip2::WindowSettings s;
  std::memset(&s, 0, sizeof s);
  s.hidePreview = true;
  s.themeTable[0].aspectMode = 1;
  return s;
}

// The rows run in order on one engine, so state builds up: the call to dave is started before it
// is accepted and declined. Overloads and variants have rows of their own; both avatar operations
// are expected at the same handler, one from a Bitmap and the other from bare pixels with width
// and height.
std::vector<ProxyCase> Cases() {
  using namespace voip2;
  // Appended to an expectation where the handler must run on the worker. UserRateLastCall instead
  // names the thread that builds the table, which is also the one that makes the call, so it has
  // to run directly on the caller. SetStatAppKeys and AddStatEvent log no thread.
  const std::string w = "@#voip.w";
  // Null strings arrive as empty text: StopSnapRecording(nullptr, true) becomes "(,1)". Data with
  // a length is cut to it, so "hello" with length 3 arrives as "hel", and null data with length 9
  // arrives empty. The proxy password shows up in the log as ***.
  return {
      {"SetAccount", [](Voip2* e) { e->SetAccount("alice", AccountType_Native); }, "onAppSetAccount(alice,2)" + w},
      {"EnableMsgQueue", [](Voip2* e) { e->EnableMsgQueue(); }, "onAppEnableMsgQueue()" + w},
      {"DisableIceConfigurationRequest", [](Voip2* e) { e->DisableIceConfigurationRequest(); },
       "onAppDisableIceConfigurationRequest()" + w},
      {"EnableProximityMonitoring", [](Voip2* e) { e->EnableProximityMonitoring(true); },
       "onAppEnableProximityMonitoring(1)" + w},
      {"DisableVideoShutdownOnLowBandwidth", [](Voip2* e) { e->DisableVideoShutdownOnLowBandwidth(); },
       "onAppDisableVideoShutdownOnLowBandwidth()" + w},
      {"DisableAutomaticSpeakerphoneModeChange", [](Voip2* e) { e->DisableAutomaticSpeakerphoneModeChange(); },
       "onAppDisableAutomaticSpeakerphoneModeChange()" + w},
      {"SetCodecStatisticsResetTimeoutSec", [](Voip2* e) { e->SetCodecStatisticsResetTimeoutSec(77); },
       "onAppSetCodecStatisticsResetTimeoutSec(77)" + w},
      {"EnableMinimalBandwithMode", [](Voip2* e) { e->EnableMinimalBandwithMode(true); },
       "onAppEnableMinimalBandwithMode(1)" + w},
      {"EnableRtpDump", [](Voip2* e) { e->EnableRtpDump(true); }, "onAppEnableRtpDump(1)" + w},
      {"EnableTrafficMark", [](Voip2* e) { e->EnableTrafficMark(true); }, "onAppEnableTrafficMark(1)" + w},
      {"EnableCameraAlwaysOn", [](Voip2* e) { e->EnableCameraAlwaysOn(false); }, "onAppEnableCameraAlwaysOn(0)" + w},
      {"GetDevicesNumber", [](Voip2* e) { e->GetDevicesNumber(AudioRecording); }, "onAppGetDevicesNumber(0)" + w},
      {"GetDevice",
       [](Voip2* e) {
         // Both buffers need 512 bytes, because the proxy may write 511 characters and a
         // terminating zero.
         char n[512], u[512];
         e->GetDevice(AudioRecording, 1, n, u);
       },
       "onAppGetDevice(0,1)" + w},
      {"GetVideoDeviceType",
       [](Voip2* e) {
         // Left unset, since the row checks that the request arrives and not what it answers.
         voip::VideoCaptureType t;
         e->GetVideoDeviceType("cam", t);
       },
       "onAppGetVideoDeviceType(cam)" + w},
      {"SetDevice", [](Voip2* e) { e->SetDevice(AudioPlayback, "spk"); }, "onAppSetDevice(1,spk)" + w},
      {"SetDeviceMute", [](Voip2* e) { e->SetDeviceMute(AudioRecording, true); }, "onAppSetDeviceMute(0,1)" + w},
      {"GetDeviceMute", [](Voip2* e) { e->GetDeviceMute(VideoCapturing); }, "onAppGetDeviceMute(2)" + w},
      {"SetDeviceVolume", [](Voip2* e) { e->SetDeviceVolume(AudioPlayback, 0.5f); }, "onAppSetDeviceVolume(1,0.5)" + w},
      {"GetDeviceVolume", [](Voip2* e) { e->GetDeviceVolume(AudioRecording); }, "onAppGetDeviceVolume(0)" + w},
      {"SetProxyPrms", [](Voip2* e) { e->SetProxyPrms(voip::ProxyType_Socks5, "host:1", nullptr, "secret"); },
       "onAppSetProxyPrms(3,host:1,,***)" + w},
      {"SetSound(data)", [](Voip2* e) { e->SetSound(SoundEvent(2), "abcd", 4, kVibration, 3, 16000); },
       "onAppSetSoundData(2,ptr,4,[1,2,3],16000)" + w},
      {"SetSound(file)", [](Voip2* e) { e->SetSound(SoundEvent(3), nullptr, nullptr, 5); },
       "onAppSetSoundFile(3,,[])" + w},
      {"MuteIncomingSoundNotifications", [](Voip2* e) { e->MuteIncomingSoundNotifications("bob", true); },
       "onAppMuteIncomingSoundNotifications(bob,1)" + w},
      {"MuteAllIncomingSoundNotifications", [](Voip2* e) { e->MuteAllIncomingSoundNotifications(false); },
       "onAppMuteAllIncomingSoundNotifications(0)" + w},
      {"SetLoudspeakerMode", [](Voip2* e) { e->SetLoudspeakerMode(true); }, "onAppSetLoudspeakerMode(1)" + w},
      {"ReadVoipMsg", [](Voip2* e) { e->ReadVoipMsg(VoipIncomingMsg_Native, "hello", 3, nullptr); },
       "onAppReadVoipMsg(30,hel,)" + w},
      {"ReadVoipMsg(no data)", [](Voip2* e) { e->ReadVoipMsg(VoipIncomingMsg_TarnAck, nullptr, 9, "x"); },
       "onAppReadVoipMsg(12,,x)" + w},
      {"ReadVoipPush", [](Voip2* e) { e->ReadVoipPush("push", 4, "t"); }, "onAppReadVoipPush(push,t)" + w},
      {"ReadVoipAck", [](Voip2* e) { e->ReadVoipAck(7, true); }, "onAppReadVoipAck(7,1)" + w},
      {"EnableOutgoingAudio", [](Voip2* e) { e->EnableOutgoingAudio(false); }, "onAppEnableOutgoingAudio(0)" + w},
      {"EnableOutgoingVideo", [](Voip2* e) { e->EnableOutgoingVideo(true); }, "onAppEnableOutgoingVideo(1)" + w},
      {"CallStart", [](Voip2* e) { e->CallStart("dave"); }, "onAppStartCall(dave)" + w},
      {"CallAccept", [](Voip2* e) { e->CallAccept("dave"); }, "onAppCallAccept(dave)" + w},
      {"CallDecline", [](Voip2* e) { e->CallDecline("dave", true); }, "onAppCallDecline(dave,1,1)" + w},
      {"CallStop", [](Voip2* e) { e->CallStop(); }, "onAppCallStop()" + w},
      {"SetZambrelAspectRatio", [](Voip2* e) { e->SetZambrelAspectRatio(4, 3); },
       "onAppSetZambrelAspectRatio(4,3)" + w},
      {"SetCallAspectRatio", [](Voip2* e) { e->SetCallAspectRatio(16, 9); }, "onAppSetCallAspectRatio(16,9)" + w},
      {"SetAlwaysDetectFacePresence", [](Voip2* e) { e->SetAlwaysDetectFacePresence(true); },
       "onAppSetAlwaysDetectFacePresence(1)" + w},
      {"StartSnapRecording", [](Voip2* e) { e->StartSnapRecording("snap", true, voip::VoipSnapMode(2), 5); },
       "onAppStartSnapRecording(snap,1,2,5)" + w},
      {"StopSnapRecording", [](Voip2* e) { e->StopSnapRecording(nullptr, true); }, "onAppStopSnapRecording(,1)" + w},
      {"CaptureStillImage", [](Voip2* e) { e->CaptureStillImage(); }, "onAppCaptureStillImage()" + w},
      {"SetVideoDeviceParams",
       [](Voip2* e) { e->SetVideoDeviceParams(VideoDeviceFlashFlags(1), VideoDeviceTorchFlags(2), true, false); },
       "onAppSetVideoDeviceParams(1,2,1,0)" + w},
      {"ShowIncomingConferenceParticipants",
       [](Voip2* e) {
         ConferenceParticipants out;
         e->ShowIncomingConferenceParticipants("bob", out);
       },
       "onAppShowIncomingConferenceParticipants(bob)" + w},
      {"SendAndPlayOobDTMF", [](Voip2* e) { e->SendAndPlayOobDTMF("bob", 5, 100, 10); },
       "onAppSendAndPlayOobDTMF(bob,5,100,10)" + w},
      {"GetCipherSAS",
       [](Voip2* e) {
         // 128 bytes hold the longest answer, 127 characters and the terminator.
         char sas[128];
         e->GetCipherSAS("bob", sas);
       },
       "onAppGetCipherSAS(bob)" + w},
      {"WindowAdd", [](Voip2* e) { e->WindowAdd(kWindow, MainWindowSettings()); },
       "onAppWindowAdd(ptr,settings(hidePreview=1,previewOnly=0,aspectMode=1))" + w},
      {"WindowRemove", [](Voip2* e) { e->WindowRemove(kWindow); }, "onAppWindowRemove(ptr)" + w},
      {"WindowSetBackground", [](Voip2* e) { e->WindowSetBackground(kWindow, &g_bitmap); },
       "onAppWindowSetBackground(ptr,2x3)" + w},
      {"WindowSetAvatar",
       [](Voip2* e) { e->WindowSetAvatar("bob", &g_bitmap, AvatarType(1), voip::WindowThemeType(2), 0, 1, 1); },
       "onAppWindowSetAvatar(bob,2x3,1,2)" + w},
      {"WindowSetAvatar2",
       [](Voip2* e) { e->WindowSetAvatar2("bob", g_pixels, 3, 2, AvatarType(0), voip::WindowThemeType(1), 0, 0, 0); },
       "onAppWindowSetAvatar(bob,3x2,0,1)" + w},
      {"WindowChangeOrientation", [](Voip2* e) { e->WindowChangeOrientation(voip::OrientationMode(1)); },
       "onAppOrientationChanged(1)" + w},
      {"WindowSwitchAspectMode", [](Voip2* e) { e->WindowSwitchAspectMode(kWindow, "bob", true); },
       "onAppWindowSwitchAspectMode(ptr,bob,1)" + w},
      {"WindowSetPrimary", [](Voip2* e) { e->WindowSetPrimary(kWindow, "bob", false); },
       "onAppWindowSetPrimary(ptr,bob,0)" + w},
      {"WindowSetControlsStatus", [](Voip2* e) { e->WindowSetControlsStatus(kWindow, true, 1, 2, 3, 4, false, true); },
       "onAppWindowSetControlsStatus(ptr,1,1,2,3,4,0,1)" + w},
      {"WindowAddButton", [](Voip2* e) { e->WindowAddButton(voip::ButtonType(3), voip::ButtonPosition(1), 10, 20); },
       "onAppWindowAddButton(3,1,10,20)" + w},
      {"WindowShowButton", [](Voip2* e) { e->WindowShowButton(voip::ButtonType(3), true); },
       "onAppWindowShowButton(3,1)" + w},
      {"WindowSetTheme", [](Voip2* e) { e->WindowSetTheme(kWindow, voip::WindowThemeType(4), true); },
       "onAppWindowSetTheme(ptr,4,1)" + w},
      {"WindowSetPostRenderEffectParams", [](Voip2* e) { e->WindowSetPostRenderEffectParams(kWindow, "blur"); },
       "onAppWindowSetPostRenderEffectParams(ptr,blur)" + w},
      {"InitMaskEngine", [](Voip2* e) { e->InitMaskEngine(nullptr); }, "onAppInitMaskEngine()" + w},
      {"LoadMask", [](Voip2* e) { e->LoadMask("m/mask.json"); }, "onAppLoadMask(m/mask.json)" + w},
      {"SetEffect", [](Voip2* e) { e->SetEffect(1, voip::AudioEffect_Echo); }, "onAppSetEffect(1,2)" + w},
      {"SetPitch", [](Voip2* e) { e->SetPitch(1.5f); }, "onAppSetPitch(1.5)" + w},
      {"UserRateLastCall", [](Voip2* e) { e->UserRateLastCall("good", 5, nullptr); },
       "CallStat::UserRateLastCall good 5 []@" + CurrentThreadName()},
      {"SetStatAppKeys", [](Voip2* e) { e->SetStatAppKeys(nullptr); }, "CallStat::SetStatAppKeys []"},
      {"AddStatEvent", [](Voip2* e) { e->AddStatEvent(nullptr, "ev"); }, "CallStat::ExternalEvent [] ev"},
      {"WindowExternalMouseClick",
       [](Voip2* e) { static_cast<Voip2Proxy*>(e)->WindowExternalMouseClick(kWindow, 1, 2); },
       "onAppWindowExternalMouseClick(ptr,1,2)" + w},
      {"WindowExternalMouseZoom",
       [](Voip2* e) { static_cast<Voip2Proxy*>(e)->WindowExternalMouseZoom(kWindow, 1, 2, 1.25f); },
       "onAppWindowExternalMouseZoom(ptr,1,2,1.25)" + w},
      {"StartSignaling", [](Voip2* e) { e->StartSignaling(); }, "onAppStartSignaling()" + w},
  };
}

// Gives each test a freshly created and initialised engine, so device counts and calls start from
// nothing.
class ProxyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(engine_->Init(false, nullptr));
    // Lets the work that Init left on the worker finish, so its entries do not mix with those of
    // the test.
    Flush();
  }
  // Runs `call` and returns what the log saw first.
  std::string FirstReached(const std::function<void(voip2::Voip2*)>& call) {
    // What the previous call's handlers posted in turn runs before the log starts.
    Flush();
    // Clearing comes after the flush; in the other order, late work of the previous row could
    // become the first entry of this one.
    log_.Clear();
    call(engine_);
    // Most operations merely post, so their handler may not have run when the call returns. Flush
    // logs a volume query of its own, which is what comes back as first entry if the operation
    // reached nothing.
    Flush();
    auto entries = log_.Entries();
    // Later entries, from managers or from the flush, are ignored. With an empty log the result is
    // an empty string, which matches no row.
    return entries.empty() ? "" : entries.front();
  }
};

TEST_F(ProxyTest, EveryOperationReachesItsHandlerWithConvertedArguments) {
  // EXPECT lets the loop go on after a mismatch, and c.op tells which rows failed.
  for (const auto& c : Cases())
    EXPECT_EQ(FirstReached(c.call), c.reached) << c.op;
}

TEST_F(ProxyTest, CallStartAnnouncesItself) {
  ::testing::internal::CaptureStdout();
  engine_->CallStart("eve");
  // The output is taken without a flush, so the line must be printed before CallStart returns, not
  // later on the worker.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "call start pp hello :)\n");
}

TEST_F(ProxyTest, GetDeviceCopiesAtMost511Characters) {
  parts_.behaviour.longDeviceName = std::string(600, 'n');
  // The 8 bytes past the 512 are guards. The buffers are filled with x, so strlen finds an end
  // only if the proxy wrote a terminator.
  char name[512 + 8];
  char uid[512 + 8];
  std::memset(name, 'x', sizeof name);
  std::memset(uid, 'x', sizeof uid);
  ASSERT_TRUE(engine_->GetDevice(voip2::AudioRecording, 1, name, uid));
  // Of 600 characters 511 are copied, to positions 0 to 510, and the zero goes to 511. Position
  // 512 is the first guard byte and keeps its x.
  EXPECT_EQ(std::strlen(name), 511u);
  EXPECT_EQ(std::strlen(uid), 511u);
  EXPECT_EQ(name[512], 'x') << "nothing written past the 512-byte buffer";

  std::strcpy(name, "kept");
  // Index 5 names no device here, so the call must fail without clearing the caller's buffer.
  EXPECT_FALSE(engine_->GetDevice(voip2::AudioRecording, 5, name, uid));
  EXPECT_STREQ(name, "kept");
}

TEST_F(ProxyTest, CipherSasIsCopiedOnlyWhenThereIsOne) {
  char sas[128 + 4];
  std::strcpy(sas, "kept");
  // There is no call with bob yet, hence no SAS, and the buffer has to keep its text.
  EXPECT_FALSE(engine_->GetCipherSAS("bob", sas));
  EXPECT_STREQ(sas, "kept");

  engine_->CallStart("bob");
  // 200 characters exceed the buffer on purpose: 127 are copied, the zero lands at position 127,
  // and position 128 is the first of four guard bytes.
  parts_.behaviour.sas = std::string(200, 's');
  // A SAS is given out only once ZRTP is secure with the hello hash checked.
  static_cast<voip2::Voip2Impl*>(static_cast<voip2::Voip2Proxy*>(engine_))
      ->OnTransportMgr_ZrtpStateChanged("bob", voip::ZrtpState_SecureVerified);
  std::memset(sas, 'x', sizeof sas);
  EXPECT_TRUE(engine_->GetCipherSAS("bob", sas));
  EXPECT_EQ(std::strlen(sas), 127u);
  EXPECT_EQ(sas[128], 'x');
}

// The list must be a readable empty string and not a null pointer, so an application can walk it
// without a special case for an unknown peer.
TEST_F(ProxyTest, ParticipantsOfACallWithoutThemAreOneZeroByte) {
  voip2::ConferenceParticipants out;
  engine_->ShowIncomingConferenceParticipants("nobody", out);
  ASSERT_NE(out.participants, nullptr);
  EXPECT_EQ(out.participants[0], '\0');
}

TEST_F(ProxyTest, AvatarCornerRounding) {
  std::vector<uint32_t> pixels(100 * 60, 0xffffffffu);
  // A radius of -1 lets the engine choose, and it takes half the shorter side: 60 / 2 = 30. The
  // last argument, 1, comes out as a factor of 0.002.
  engine_->WindowSetAvatar2("bob", pixels.data(), 100, 60, voip2::AvatarType(0), voip::WindowThemeType(0), -1, 2, 1);
  Flush();
  EXPECT_EQ(parts_.behaviour.lastRoundRadius, 30);
  EXPECT_FLOAT_EQ(static_cast<float>(parts_.behaviour.lastRoundFactor), 0.002f);

  // An explicit radius of 7 is kept as it is. The last argument, 250, is treated like 100, so the
  // factor equals AvatarCornerFactor(100), which is 0.016. The results are read without a flush,
  // so rounding has to be complete when the call returns.
  engine_->WindowSetAvatar2("bob", pixels.data(), 100, 60, voip2::AvatarType(0), voip::WindowThemeType(0), 7, 2, 250);
  EXPECT_EQ(parts_.behaviour.lastRoundRadius, 7);
  EXPECT_EQ(parts_.behaviour.lastRoundFactor, voip2::AvatarCornerFactor(100));
  EXPECT_FLOAT_EQ(voip2::AvatarCornerFactor(100), 0.016f);

  // A failed rounding sets nothing.
  Flush();
  // The preceding flush matters: the earlier avatars produce the same log text, and one that
  // arrived after Clear would look like the refused picture being set.
  parts_.behaviour.roundResult = false;
  log_.Clear();
  engine_->WindowSetAvatar2("bob", pixels.data(), 100, 60, voip2::AvatarType(0), voip::WindowThemeType(0), 5, 2, 0);
  Flush();
  // The same entry is expected once rounding succeeds again below, which shows that the text
  // searched for is right and that its absence here means something. The 255 is the first byte of
  // a 0xffffffff pixel.
  EXPECT_TRUE(log_.From("LayoutMgr::SetVideoAvatar bob 100x60 first=255").empty());
  parts_.behaviour.roundResult = true;
  engine_->WindowSetAvatar2("bob", pixels.data(), 100, 60, voip2::AvatarType(0), voip::WindowThemeType(0), 5, 2, 0);
  Flush();
  EXPECT_FALSE(log_.From("LayoutMgr::SetVideoAvatar bob 100x60 first=255").empty());
}

TEST_F(ProxyTest, ABackgroundIsACopyOfTheBitmap) {
  std::vector<uint32_t> pixels(4 * 3, 0x80402010u);
  // 4 x 3 pixels of 4 bytes are 48, the byte count that the layout manager must receive.
  voip2::Bitmap bitmap{pixels.data(), 4, 3, 48};
  log_.Clear();
  engine_->WindowSetBackground(kWindow, &bitmap);
  // Overwritten before the flush, while the posted background may still be waiting on the worker.
  // The handler therefore has to work on a copy made during the call.
  pixels.assign(pixels.size(), 0);  // the application's pixels need live only for the call
  Flush();
  EXPECT_FALSE(log_.From("LayoutMgr::SetBackgroundImage 4x3 bytes=48").empty());
}

TEST_F(ProxyTest, ImplausiblePicturesAreRefusedBeforeAnyCopy) {
  // A single real pixel backs the records below, so copying by their stated width and height would
  // read far beyond it.
  uint32_t px = 0;
  // The length is right for the size, 10 x 10 x 4 = 400, which leaves the null pointer as the
  // reason to refuse.
  voip2::Bitmap noPixels{nullptr, 10, 10, 400};
  voip2::Bitmap negative{&px, -1, 10, 4};
  // Width times height is close to 2^62 and does not fit in 32 bits. A check that multiplied in 32
  // bits could wrap to a small number and accept the record.
  voip2::Bitmap huge{&px, 0x7fffffff, 0x7fffffff, 4};
  // 2 x 2 pixels need 16 bytes, but the record states 4. The same record is used for a background
  // and for an avatar.
  voip2::Bitmap longerThanItsBuffer{&px, 2, 2, 4};
  log_.Clear();
  engine_->WindowSetBackground(kWindow, nullptr);
  engine_->WindowSetBackground(kWindow, &noPixels);
  engine_->WindowSetBackground(kWindow, &negative);
  engine_->WindowSetBackground(kWindow, &huge);
  engine_->WindowSetBackground(kWindow, &longerThanItsBuffer);
  engine_->WindowSetAvatar("bob", &longerThanItsBuffer, voip2::AvatarType(0), voip::WindowThemeType(0), 0, 0, 0);
  engine_->WindowSetAvatar2("bob", &px, 0, 5, voip2::AvatarType(0), voip::WindowThemeType(0), 0, 0, 0);
  // 70000 x 70000 is 4,900,000,000, above the 32-bit limit of 4,294,967,296, so the product would
  // wrap. The call before it covers a width of zero.
  engine_->WindowSetAvatar2("bob", &px, 70000, 70000, voip2::AvatarType(0), voip::WindowThemeType(0), 0, 0, 0);
  Flush();
  // The one entry is the flush's own volume query. Had a picture been passed on, its handler would
  // have logged an entry ahead of it.
  EXPECT_EQ(log_.Entries(), std::vector<std::string>{"onAppGetDeviceVolume(1)@#voip.w"});
}

TEST_F(ProxyTest, OperationsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this] {
      // Two posted operations surround a getter that waits for the worker, so the threads compete
      // for the queue and for the barrier at once.
      for (int i = 0; i < 100; ++i) {
        engine_->SetDevice(voip2::AudioPlayback, "x");
        engine_->GetDeviceMute(voip2::AudioRecording);
        engine_->ReadVoipAck(i, true);
      }
    });
  for (auto& t : threads)
    t.join();
  // The fake counts each SetDevice as a device, so 4 threads x 100 rounds must give 400. The joins
  // come first, which puts this getter behind all of the posted calls.
  EXPECT_EQ(engine_->GetDevicesNumber(voip2::AudioPlayback), 400u);
}

TEST_F(ProxyTest, EnumerateMasksHandsTheCatalogueOverFieldByField) {
  char tmpl[] = "/tmp/proxy_masks_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  ASSERT_EQ(mkdir((root + "/cat").c_str(), 0755), 0);
  // The folder name "cat" becomes the mask's name, and the preview is turned into a path beside
  // the JSON file. The empty microphone_effect object is deliberate: its presence alone must set
  // voiceEffect.
  std::ofstream(root + "/cat/mask.json")
      << R"({"min_version": 7, "preview": "p.png", "category": ["a", "b"], "mouse_input": true,)"
         R"( "microphone_effect": {}, "ar_obj_enable": true, "user_hint": "smile"})";

  voip::Vector<voip2::MaskInfo> masks;
  engine_->EnumerateMasks(root.c_str(), masks);
  // ASSERT is used because elements[0] is read next and would not exist in an empty list; the
  // check on the two categories serves the same purpose.
  ASSERT_EQ(masks.count, 1u);
  const voip2::MaskInfo& m = masks.elements[0];
  EXPECT_EQ(m.minVersion, 7);
  EXPECT_STREQ(m.name.c_str(), "cat");
  EXPECT_EQ(std::string(m.description.c_str()), root + "/cat/mask.json");
  EXPECT_EQ(std::string(m.preview.c_str()), root + "/cat/p.png");
  ASSERT_EQ(m.categories.count, 2u);
  EXPECT_STREQ(m.categories.elements[1].c_str(), "b");
  EXPECT_TRUE(m.mouseInput);
  EXPECT_TRUE(m.voiceEffect);
  EXPECT_TRUE(m.ar);
  EXPECT_EQ(m.userHint, "smile");

  // masks still holds the result of the first call. The engine must replace it with an empty list
  // and a null elements pointer, so that stale entries are not taken for the new answer.
  engine_->EnumerateMasks((root + "/missing").c_str(), masks);
  EXPECT_EQ(masks.count, 0u) << "an unlistable root leaves the application an empty list";
  EXPECT_EQ(masks.elements, nullptr);
  // A null root is accepted like one that cannot be listed, and leaves the list empty.
  engine_->EnumerateMasks(nullptr, masks);
  EXPECT_EQ(masks.count, 0u);
  EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
}  // namespace fakes
