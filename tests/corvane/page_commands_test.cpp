// The page command dispatcher against an engine that records its calls:
// readers and defaults, engine calls in order, replies only where expected,
// the printed lines, and commands without an engine.
#include "corvane/page_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/corvane/recording_engine.h"

namespace {

using Calls = std::vector<std::string>;

// The module as the commands see it: instance registry, GL answer, and a
// log shared with the engine so the order across both is visible.
class FakeTarget : public PageCommandTarget {
 public:
  // Keeps a reference, so the engine must outlive the target. Both write to the engine's call
  // list, which is what makes the order across them comparable.
  explicit FakeTarget(RecordingEngine& engine) : engine_(engine) {}

  // Turning this off hides the engine from the commands only. The target still logs into it, so
  // view and GL calls remain visible in the tests without an engine.
  bool withEngine = true;
  // The numbers are instance types: 1 is the main instance and 2 the secondary one. Tests remove
  // entries to imitate a window that was never registered.
  std::set<int> instances = {1, 2};
  bool gl = true;

  voip2::Voip2* engine() override { return withEngine ? &engine_ : nullptr; }
  // This lookup is not logged, so the expected call lists contain only actions and the GL query.
  bool hasInstance(voip::PPInstanceType type) override { return instances.count(type) > 0; }
  bool isGLAvailable(voip::PPInstanceType type) override {
    log("isGLAvailable(" + std::to_string(type) + ")");
    return gl;
  }
  void addView(voip::PPInstanceType type) override { log("addView(" + std::to_string(type) + ")"); }
  void removeView(voip::PPInstanceType type) override { log("removeView(" + std::to_string(type) + ")"); }
  void setVoipDevice() override { log("setVoipDevice()"); }
  void callAndWait(const json& payload) override { log("callAndWait(" + payload.dump() + ")"); }

 private:
  void log(const std::string& line) { engine_.calls.push_back(line); }
  RecordingEngine& engine_;
};

struct Outcome {
  Calls calls;
  std::vector<std::string> replies;  // compact JSON, as the bridge writes them
  std::string out;
  std::string err;
};

class PageCommandsTest : public ::testing::Test {
 protected:
  // Runs one command and gathers everything it caused. Only the call list is cleared between runs;
  // the engine's mute state, devices and SAS carry over within a test, so the order of runs can
  // matter.
  Outcome run(const std::string& command, bool expectsReply = true) {
    engine_.calls.clear();
    Outcome o;
    // The bridge writes the reply at once; its writer refuses text that is
    // not UTF-8 by throwing, which this does too.
    std::function<void(json&)> reply;
    // The reply function writes into the local outcome by reference, which works because it is
    // called before the dispatcher returns. For a command that expects no reply it stays empty. If
    // dump throws, nothing is added to the replies.
    if (expectsReply) reply = [&o](json& value) { o.replies.push_back(value.dump()); };
    // Both streams are captured for the whole process, and each capture must be ended before the
    // next one starts, so the two Get calls below always have to follow.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    dispatchPageCommand(target_, json::parse(command), expectsReply, reply);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    // Copied, because the next run clears the engine's list while a test may still be looking at
    // this outcome.
    o.calls = engine_.calls;
    return o;
  }

  // Must be declared before the target, which is constructed with a reference to it.
  RecordingEngine engine_;
  FakeTarget target_{engine_};
};

// One table row. Calls and replies must match completely and in order, whereas the two output
// texts need only occur somewhere in what was printed.
struct Case {
  std::string command;
  bool expectsReply;
  Calls calls;
  std::vector<std::string> replies;
  const char* out;  // a line the plug-in prints, or empty
  const char* err;
};

TEST_F(PageCommandsTest, CommandTable) {
  // These two sit on either side of the limit: a uid of 511 bytes reaches the engine whole, and
  // one of 512 is refused instead of being cut.
  const std::string uid511(511, 'u');
  const std::string uid512(512, 'u');
  // The number after the text in ReadVoipMsg is its length in bytes: 2.5 becomes "2.500000", 8
  // bytes, and "café" takes 5 because its last letter needs two. Flags are true only for a JSON
  // true, so "video":1 and "busy":"true" count as false. Sound events are cut to whole numbers
  // first, 3.9 to 3, and then checked against 0..12. The check needs the full 64-bit value:
  // 4294967299 is 2^32 + 3 and would pass as 3 if narrowed first.
  const std::vector<Case> cases = {
      {R"({"command":"voip_setAccount","id":"alice"})", false, {"SetAccount(alice, 2)"}, {},
       "voip_setAccount done, user_id=alice\n", ""},
      {R"({"command":"voip_data","data":"{\"type\":\"invite\"}"})", false,
       {R"(ReadVoipMsg(30, {"type":"invite"}, 17, null))"}, {}, "", ""},
      {R"({"command":"voip_data","data":2.5})", false, {"ReadVoipMsg(30, 2.500000, 8, null)"}, {}, "", ""},
      {R"({"command":"voip_data","data":"caf\u00e9"})", false, {"ReadVoipMsg(30, caf\xc3\xa9, 5, null)"}, {}, "", ""},
      {R"({"command":"voip_callStart","id":"bob","video":true})", false,
       {"EnableOutgoingVideo(true)", "CallStart(bob)"}, {}, "voip_callStart id=bob done\n", ""},
      {R"({"command":"voip_callStart"})", false, {"EnableOutgoingVideo(false)", "CallStart()"}, {},
       "voip_callStart id= done\n", ""},
      {R"({"command":"voip_callStop","id":"ignored"})", true, {"CallStop()"}, {}, "", ""},
      {R"({"command":"voip_callAccept","id":"bob","video":1})", false,
       {"EnableOutgoingVideo(false)", "CallAccept(bob)"}, {}, "voip_callAccept id=bob done\n", ""},
      {R"({"command":"voip_callDecline","id":"bob","busy":"true"})", false, {"CallDecline(bob, false)"}, {},
       "voip_callDecline id=bob done\n", ""},
      {R"({"command":"voip_callDecline","id":"bob","busy":true})", false, {"CallDecline(bob, true)"}, {}, "", ""},
      {R"({"command":"voip_enableOutgoingVideo","enable":true})", false, {"EnableOutgoingVideo(true)"}, {}, "", ""},
      {R"({"command":"voip_enableOutgoingAudio","enable":false})", false, {"EnableOutgoingAudio(false)"}, {}, "", ""},
      {R"({"command":"voip_enableRtpDump","enable":null})", false, {"EnableRtpDump(false)"}, {}, "", ""},
      {R"({"command":"voip_setDevice","device_type":"video_capturing","uid":"cam0"})", false,
       {"SetDevice(2, cam0)"}, {}, "", ""},
      {R"({"command":"voip_setDevice","device_type":"speaker","uid":"x"})", false, {}, {}, "",
       "device_type 'speaker' is not supported\n"},
      // The device type is judged first, whatever the uid holds.
      {R"({"command":"voip_setDevice","device_type":"speaker","uid":"a\u0000b"})", false, {}, {}, "",
       "device_type 'speaker' is not supported\n"},
      {R"({"command":"voip_setDevice","device_type":"audio_recording","uid":")" + uid511 + "\"}", false,
       {"SetDevice(0, " + uid511 + ")"}, {}, "", ""},
      // Shortened, it could name another device.
      {R"({"command":"voip_setDevice","device_type":"audio_recording","uid":")" + uid512 + "\"}", false,
       {}, {}, "", "uid of 512 bytes is longer than 511, no device set\n"},
      {R"({"command":"voip_muteMic","mute":true})", true, {"SetDeviceMute(0, true)", "GetDeviceMute(0)"},
       {R"({"muted":true})"}, "", ""},
      {R"({"command":"voip_muteMic","mute":true})", false, {"SetDeviceMute(0, true)"}, {}, "", ""},
      // The engine answers from the state the muteMic rows above left.
      {R"({"command":"voip_isMicMuted"})", true, {"GetDeviceMute(0)"}, {R"({"muted":true})"}, "", ""},
      {R"({"command":"voip_isMicMuted"})", false, {}, {}, "", ""},
      {R"({"command":"voip_isGLAvailable"})", true, {"isGLAvailable(1)"}, {R"({"available":true})"}, "", ""},
      {R"({"command":"voip_isGLAvailable"})", false, {}, {}, "", ""},
      {R"({"command":"voip_getSAS","id":"bob"})", true, {"GetCipherSAS(bob)"}, {}, "", ""},
      {R"({"command":"voip_getSAS","id":"bob"})", false, {}, {}, "", ""},
      {R"({"command":"voip_mainWindowAdd"})", false, {"addView(1)"}, {}, "", ""},
      {R"({"command":"voip_secondaryWindowAdd"})", false, {"addView(2)"}, {}, "", ""},
      {R"({"command":"voip_mainWindowRemove"})", false, {"removeView(1)"}, {}, "", ""},
      {R"({"command":"voip_secondaryWindowRemove"})", false, {"removeView(2)"}, {}, "", ""},
      {R"({"command":"voip_setSound","filename":"ring.wav","sound_event":3.9})", false,
       {"SetSound(3, ring.wav, null, 0)"}, {}, "", ""},
      {R"({"command":"voip_setSound","filename":"busy.wav","sound_event":12})", false,
       {"SetSound(12, busy.wav, null, 0)"}, {}, "", ""},
      {R"({"command":"voip_setSound","sound_event":"7"})", false, {"SetSound(0, , null, 0)"}, {}, "", ""},
      {R"({"command":"voip_setSound","filename":"x","sound_event":13})", false, {}, {}, "",
       "sound_event 13 is outside 0..12, ignored\n"},
      {R"({"command":"voip_setSound","filename":"x","sound_event":-1})", false, {}, {}, "",
       "sound_event -1 is outside 0..12, ignored\n"},
      {R"({"command":"voip_setSound","filename":"x","sound_event":1e300})", false, {}, {}, "",
       "sound_event 9223372036854775807 is outside 0..12, ignored\n"},
      {R"({"command":"voip_setSound","filename":"x","sound_event":4294967299})", false, {}, {}, "",
       "sound_event 4294967299 is outside 0..12, ignored\n"},
      // Development commands.
      {R"({"command":"reply_something"})", true, {},
       {R"({"id":1,"name":"corvane plug-in","text":"this is reply from nacl"})"}, "", ""},
      {R"({"command":"reply_something"})", false, {}, {}, "", ""},
      {R"({"command":"test_callandwait"})", false, {R"(callAndWait({"command":"reply_something"}))"}, {}, "", ""},
      {R"({"command":"test_int","int":7.9})", false, {}, {}, "s_int=7.900000, i_int=7\n", ""},
      {R"({"command":"test_int","int":[1]})", false, {}, {}, "s_int=, i_int=0\n", ""},
      {R"({"command":"test_int","int":-1e300})", false, {}, {}, "i_int=-9223372036854775808\n", ""},
      {R"({"command":"call_start"})", false, {"setVoipDevice()", "CallStart(@zambrel)", "addView(1)", "addView(2)"},
       {}, "", ""},
      {R"({"command":"call_stop"})", false, {"CallStop()", "removeView(1)", "removeView(2)"}, {}, "", ""},
      // Ignored without a word.
      {R"({"command":"voip_unknown","id":"x"})", true, {}, {}, "", ""},
      {R"({"id":"x"})", true, {}, {}, "", ""},
      {R"({"command":["voip_callStop"]})", true, {}, {}, "", ""},
      {R"({"command":"VOIP_CALLSTOP"})", true, {}, {}, "", ""},
  };
  // The rows share one engine and run from top to bottom, so a row that depends on the mute state
  // must stay below the one that sets it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Outcome o = run(c.command, c.expectsReply);
    EXPECT_EQ(o.calls, c.calls);
    EXPECT_EQ(o.replies, c.replies);
    // An empty text here means the output is not checked: the busy decline row leaves it empty.
    // For errors an empty text is strict, and the command must print nothing to stderr.
    if (*c.out) {
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    }
    if (*c.err) {
      EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
}

TEST_F(PageCommandsTest, PrintedLinesCarryFileAndLine) {
  Outcome o = run(R"({"command":"voip_callDecline","id":"bob"})", false);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  // The line number after the file name is left open, so edits to the source do not break the
  // test.
  EXPECT_TRUE(o.out.rfind("page_commands.cpp:", 0) == 0) << o.out;
  EXPECT_NE(o.out.find(": voip_callDecline id=bob done\n"), std::string::npos) << o.out;
}

TEST_F(PageCommandsTest, DeviceLists) {
  // Devices are listed by type. The optional third value is the video device type: 0, 1 and 2 have
  // names in the reply, while 7 has none and "Plain" gives no value.
  engine_.devices[voip2::AudioPlayback] = {{"Speakers", "spk-1"}, {"Headset \xc3\xa9", "@name=Headset"}};
  engine_.devices[voip2::VideoCapturing] = {
      {"Cam", "cam0", 0}, {"Screen", "scr", 2}, {"Virtual", "v", 1}, {"Odd", "odd", 7}, {"Plain", "plain"}};

  Outcome o = run(R"({"command":"voip_enumDevices","device_type":"audio_playback"})");
  // The count is asked for once, then each index in turn. Playback devices get no question about a
  // video type.
  EXPECT_EQ(o.calls, (Calls{"GetDevicesNumber(1)", "GetDevice(1, 0)", "GetDevice(1, 1)"}));
  ASSERT_EQ(o.replies.size(), 1u);
  // Both sides are parsed before comparing, so key order and the way the accent is escaped do not
  // matter.
  EXPECT_EQ(json::parse(o.replies[0]), json::parse(R"([{"name":"Speakers","uid":"spk-1"},
      {"name":"Headset \u00e9","uid":"@name=Headset"}])"));

  o = run(R"({"command":"voip_enumDevices","device_type":"video_capturing"})");
  ASSERT_EQ(o.replies.size(), 1u);
  // A video type without a name is left out of the entry; the device itself stays in the list, as
  // "Odd" and "Plain" show.
  EXPECT_EQ(json::parse(o.replies[0]), json::parse(R"([{"name":"Cam","type":"camera","uid":"cam0"},
      {"name":"Screen","type":"desktop","uid":"scr"},{"name":"Virtual","type":"virtual_camera","uid":"v"},
      {"name":"Odd","uid":"odd"},{"name":"Plain","uid":"plain"}])"));
  EXPECT_EQ(o.calls[1], "GetDevice(2, 0)");
  // The video type is looked up by uid, right after the device that supplied it and before the
  // next index is read.
  EXPECT_EQ(o.calls[2], "GetVideoDeviceType(cam0)");

  // A device the engine counts but cannot report is left out.
  engine_.deviceCountOverride[voip2::AudioPlayback] = 3;
  o = run(R"({"command":"voip_enumDevices","device_type":"audio_playback"})");
  EXPECT_EQ(o.calls.back(), "GetDevice(1, 2)");
  EXPECT_EQ(json::parse(o.replies.at(0)).size(), 2u);

  // An empty list is still a reply: an empty array.
  o = run(R"({"command":"voip_enumDevices","device_type":"audio_recording"})");
  EXPECT_EQ(o.replies, std::vector<std::string>{"[]"});

  o = run(R"({"command":"voip_enumDevices","device_type":"speaker"})");
  EXPECT_TRUE(o.calls.empty());
  // An unsupported type is not answered with an empty array: the page gets no reply at all, only
  // the error line is printed.
  EXPECT_TRUE(o.replies.empty());
  EXPECT_NE(o.err.find(": device_type is not supported\n"), std::string::npos) << o.err;

  // The development command prints its lists instead of replying. It shows the video type as the
  // plain number, so the 7 left out of the JSON reply appears here.
  o = run(R"({"command":"enum_devices"})", false);
  EXPECT_NE(o.out.find(": [0] Cam  |  cam0\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(": vc=0\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(": [3] Odd  |  odd\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(": vc=7\n"), std::string::npos) << o.out;
}

TEST_F(PageCommandsTest, SasOnlyWhenTheCallHasOne) {
  // In the command table the engine has no SAS, so it is asked but nothing is answered. With one
  // set, the same command replies.
  engine_.sas = "wxyz";
  Outcome o = run(R"({"command":"voip_getSAS","id":"bob"})");
  EXPECT_EQ(o.replies, std::vector<std::string>{R"({"sas":"wxyz"})"});
}

TEST_F(PageCommandsTest, MissingInstances) {
  // With nothing registered, each window command has to stop before its action: no view is added
  // or removed and the GL state is not even queried.
  target_.instances.clear();
  for (const char* command : {"voip_mainWindowAdd", "voip_mainWindowRemove", "voip_isGLAvailable"}) {
    Outcome o = run(std::string(R"({"command":")") + command + "\"}");
    EXPECT_TRUE(o.calls.empty()) << command;
    EXPECT_TRUE(o.replies.empty()) << command;
    EXPECT_NE(o.err.find(": main instance not found\n"), std::string::npos) << command << o.err;
  }
  for (const char* command : {"voip_secondaryWindowAdd", "voip_secondaryWindowRemove"}) {
    Outcome o = run(std::string(R"({"command":")") + command + "\"}");
    EXPECT_TRUE(o.calls.empty()) << command;
    EXPECT_NE(o.err.find(": secondary instance not found\n"), std::string::npos) << command << o.err;
  }
  // The development commands skip the windows that are not there.
  EXPECT_EQ(run(R"({"command":"call_start"})").calls, (Calls{"setVoipDevice()", "CallStart(@zambrel)"}));
  target_.instances = {2};
  // Only the secondary instance exists here, so the call is still stopped and just that one view
  // is removed. A missing window does not end the development commands early.
  EXPECT_EQ(run(R"({"command":"call_stop"})").calls, (Calls{"CallStop()", "removeView(2)"}));
}

TEST_F(PageCommandsTest, GLUnavailableIsAnswered) {
  target_.gl = false;
  // A false answer is still a reply, unlike the case of a missing main instance, where the page
  // receives nothing.
  EXPECT_EQ(run(R"({"command":"voip_isGLAvailable"})").replies, std::vector<std::string>{R"({"available":false})"});
}

// Without an engine no command may reach one; those that need it fail with
// the command's failure line, the others still work.
TEST_F(PageCommandsTest, NoEngine) {
  target_.withEngine = false;
  engine_.devices[voip2::AudioPlayback] = {{"Speakers", "spk-1"}};
  const std::vector<std::string> needEngine = {
      "voip_setAccount", "voip_data", "voip_callStart", "voip_callStop", "voip_callAccept", "voip_callDecline",
      "voip_enableOutgoingVideo", "voip_enableOutgoingAudio", "voip_enableRtpDump", "voip_muteMic",
      "voip_isMicMuted", "voip_getSAS", "call_start", "call_stop", "enum_devices"};
  for (const std::string& name : needEngine) {
    // One message carries the fields these commands read, so the failure comes from the absent
    // engine and not from a missing argument.
    Outcome o = run(R"({"command":")" + name + R"(","id":"bob","device_type":"audio_playback","uid":"u"})");
    EXPECT_TRUE(o.calls.empty()) << name << ": " << ::testing::PrintToString(o.calls);
    EXPECT_TRUE(o.replies.empty()) << name;
    EXPECT_NE(o.err.find(": command " + name + " failed: no voip engine\n"), std::string::npos) << name << o.err;
  }
  for (const std::string name : {"voip_setDevice", "voip_enumDevices", "voip_setSound"}) {
    // The device type and the sound event are valid ones, because these commands would otherwise
    // report the bad argument instead of the missing engine.
    Outcome o = run(R"({"command":")" + name + R"(","device_type":"audio_playback","sound_event":1})");
    EXPECT_TRUE(o.calls.empty()) << name;
    EXPECT_NE(o.err.find("failed: no voip engine"), std::string::npos) << name << o.err;
  }
  // These four go through the target or only build an answer, so they work as usual without an
  // engine.
  EXPECT_EQ(run(R"({"command":"voip_isGLAvailable"})").replies, std::vector<std::string>{R"({"available":true})"});
  EXPECT_EQ(run(R"({"command":"voip_mainWindowAdd"})").calls, Calls{"addView(1)"});
  EXPECT_EQ(run(R"({"command":"reply_something"})").replies.size(), 1u);
  EXPECT_EQ(run(R"({"command":"test_callandwait"})").calls.size(), 1u);
}

// A failure inside a command ends that command only, with its line; the
// next command runs normally.
TEST_F(PageCommandsTest, FailuresAreContained) {
  // The byte \xff cannot occur in UTF-8. The name goes into the list unnoticed, and the failure
  // comes only when the reply is written out; the dispatcher catches it and names the command.
  engine_.devices[voip2::AudioPlayback] = {{"bad \xff name", "spk"}};
  Outcome o = run(R"({"command":"voip_enumDevices","device_type":"audio_playback"})");
  EXPECT_TRUE(o.replies.empty());
  EXPECT_NE(o.err.find(": command voip_enumDevices failed: [json.exception.type_error.316] invalid UTF-8 byte"),
            std::string::npos)
      << o.err;

  // A zero byte would make the engine see another id.
  o = run(R"({"command":"voip_callStart","id":"bob\u0000evil","video":true})", false);
  // The empty list shows that the id is checked before anything reaches the engine: outgoing
  // video, which a call start switches first, has not been touched either.
  EXPECT_TRUE(o.calls.empty());
  EXPECT_NE(o.err.find(R"(: command voip_callStart failed: "id" holds a zero byte)"), std::string::npos) << o.err;
  o = run(R"({"command":"voip_setDevice","device_type":"audio_playback","uid":"a\u0000b"})", false);
  EXPECT_TRUE(o.calls.empty());

  // A reply function that throws stands for a post that fails. These dispatches bypass run, which
  // would supply its own reply function.
  std::function<void(json&)> throwing = [](json&) { throw std::runtime_error("post refused"); };
  testing::internal::CaptureStderr();
  dispatchPageCommand(target_, json::parse(R"({"command":"reply_something"})"), true, throwing);
  // Throwing an int covers exceptions not derived from std::exception. They carry no message, so
  // the line says "unknown error".
  dispatchPageCommand(target_, json::parse(R"({"command":"voip_isMicMuted"})"), true, [](json&) { throw 42; });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": command reply_something failed: post refused\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": command voip_isMicMuted failed: unknown error\n"), std::string::npos) << err;

  // A call-and-wait whose reply function is missing answers nothing and fails nothing.
  testing::internal::CaptureStderr();
  // Calling an empty std::function would throw and print a failure line, so the silent stderr
  // shows that it is tested before use.
  dispatchPageCommand(target_, json::parse(R"({"command":"voip_isMicMuted"})"), true, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // After all these failures the same target still answers normally. The result is false because
  // nothing in this test has muted the microphone.
  EXPECT_EQ(run(R"({"command":"voip_isMicMuted"})").replies, std::vector<std::string>{R"({"muted":false})"});
}

}  // namespace
