// Codec choice scenarios against scripted voice and video engines that list
// codecs the way the real ones do and count every reconfiguration.
#include "codec_mgr/codec_mgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "standin_codecs.h"
#include "signalling/signaling_data.h"

namespace voip2 {
namespace {

// Builds a mono record. The names used here are far shorter than the field, and strncpy fills the
// rest with zeros, so they end properly.
webrtc::VoiceCodec Voice(int pt, const char* name, int freq, int pac, int rate) {
  webrtc::VoiceCodec c;
  c.pltype = pt;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = freq;
  c.pacsize = pac;
  c.channels = 1;
  c.rate = rate;
  return c;
}

// Turns a voice codec into one comparable string: name, then payload type, sample rate, packet
// size, channels and bit rate. The expected strings of the scenarios follow this order, so a
// change here means changing them all.
std::string Describe(const webrtc::VoiceCodec& c) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s %d/%d/%d/%d/%d", c.plname, c.pltype, c.plfreq, c.pacsize, c.channels,
                c.rate);
  return text;
}

// The frame rate is a separate argument because the engine call takes it apart from the codec.
std::string Describe(const webrtc::VideoCodec& c, unsigned fps) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s %ux%u@%u cmpl %d", c.plName, c.width, c.height, fps, c.complexity);
  return text;
}

// Lists a full codec table, or one without iSAC and iLBC.
class FakeVoice : public webrtc::VoECodec {
 public:
  explicit FakeVoice(bool withIsacIlbc) {
    codecs_ = {Voice(104, "ISAC", 32000, 960, 56000), Voice(103, "ISAC", 16000, 480, 32000),
               Voice(102, "ILBC", 8000, 240, 13300),  Voice(110, "speex", 8000, 160, 11000),
               Voice(111, "speex", 16000, 320, 22000), Voice(120, "opus", 16000, 320, 24000),
               Voice(119, "opus-uwb", 32000, 640, 48000), Voice(18, "G729", 8000, 160, 8000),
               Voice(0, "PCMU", 8000, 160, 64000),     Voice(8, "PCMA", 8000, 160, 64000),
               Voice(9, "G722", 16000, 320, 64000)};
    // Drops the first three rows, which are the two ISAC rows and ILBC. A row put in front of them
    // in the list above would be erased in their place.
    if (!withIsacIlbc)
      codecs_.erase(codecs_.begin(), codecs_.begin() + 3);
  }
  // Claims 12 codecs for the full table of 11, so a manager that walks all indexes must cope with
  // a -1 from GetCodecByIndex().
  int NumOfCodecs() override { return int(codecs_.size()) + 1; }  // the last index fails
  int GetCodecByIndex(int index, webrtc::VoiceCodec& codec) override {
    if (index < 0 || index >= int(codecs_.size()))
      return -1;
    codec = codecs_[index];
    return 0;
  }
  int SetSendCodec(const webrtc::VoiceCodec& codec, bool mbm) override {
    // A refusal returns before the count and the text change, which is why the refusing scenario
    // expects "none" and 0 voice sets.
    if (refuse)
      return -1;
    ++sets;
    current = Describe(codec) + (mbm ? " mbm" : "");
    return 0;
  }
  // The count starts at 1 and each release takes one off, so the final 0 checked by the scenarios
  // means exactly one release.
  int Release() override { return --refs; }

  std::vector<webrtc::VoiceCodec> codecs_;
  bool refuse = false;
  int sets = 0;
  int refs = 1;
  std::string current = "none";
};

// Lists VP8 first and H264 second, while the default expectation is H264: the choice must come
// from the manager's preference and not from the engine's order. Every codec handed in is
// accepted.
class FakeVideo : public webrtc::ViECodec {
 public:
  int NumberOfCodecs() override { return 2; }
  int GetVideoCodecDesc(int index, webrtc::VideoCodecDesc& codec) override {
    if (index < 0 || index > 1)
      return -1;
    // Clears what an earlier query left in the caller's record before the fields are filled.
    codec = webrtc::VideoCodecDesc();
    codec.codecType = index == 0 ? webrtc::kVideoCodecVP8 : webrtc::kVideoCodecH264;
    std::strcpy(codec.plName, index == 0 ? "VP8" : "H264");
    codec.plType = index == 0 ? 120 : 122;
    return 0;
  }
  int SetSendVideoCodec(const webrtc::VideoCodec& codec, unsigned fps) override {
    // Checked on each reconfiguration, so a codec passed without the enabled flag fails whichever
    // scenario caused it.
    EXPECT_EQ(codec.enabled, 1);
    ++sets;
    current = Describe(codec, fps);
    return 0;
  }
  int Release() override { return --refs; }

  int sets = 0;
  int refs = 1;
  std::string current = "none";
};

// Appends one sign per report, so a single comparison checks the number and the order of the
// changes. Switching on twice with one report gives "+", on and then off gives "+-".
struct Observer : CodecMgrObserver {
  void MinimalBandwidthMode_StateChanged(bool on) override { reports += on ? "+" : "-"; }
  std::string reports;
};

// Builds the text a peer would send, using the real writer so that the tests and the signalling
// format stay in step. Format values left at 0 put no limit on the result: a 640x480 announcement
// with fps 0 and complexity 0 ends as 640x480@24 with complexity -6.
std::string Sig(std::vector<std::string> audio, std::vector<std::string> video, unsigned w = 0, unsigned h = 0,
                unsigned fps = 0, int cmpl = 0) {
  CodecsConfig c;
  c.audioCodecs = std::move(audio);
  c.videoCodecs = std::move(video);
  c.width = w;
  c.height = h;
  c.fps = fps;
  c.cmpl = cmpl;
  SignalingDataWriter writer;
  writer.WriteCodecsConfig(c);
  return writer.Serialize();
}

// What a step may touch. The members are references to locals of the scenario loop, so a World
// must not outlive one pass.
struct World {
  talk_base::FakeClock& clock;
  CodecMgr& mgr;
  FakeVoice& voice;
};
// One action on the world. It answers what the manager answered, or true where there is no answer
// to check; the loop expects true from each step.
typedef std::function<bool(World&)> Step;

// The lambda copies the pointer and not the characters, so peer names must outlive the scenario
// table; string literals do.
Step Add(const char* p, bool pstn = false) {
  return [=](World& w) { w.mgr.PeerAdd(p, pstn); return true; };
}
Step Connect(const char* p) {
  return [=](World& w) { return w.mgr.PeerConnected(p); };
}
// The text is captured by value because Sig() returns a temporary that is gone before the step
// runs.
Step Json(const char* p, std::string text) {
  return [=](World& w) { return w.mgr.UpdateCurrentCodecsFromJson(p, text); };
}
Step Remove(const char* p) {
  return [=](World& w) { w.mgr.PeerRemove(p); return true; };
}
Step Mbm(bool on) {
  return [=](World& w) { return w.mgr.EnableMinimalBandwithMode(on); };
}
// Always answers true, so a repeated or empty message is judged by its effect on the codecs and
// reports.
Step PeerMbm(const char* p, const char* text) {
  return [=](World& w) { w.mgr.UpdateMinimalBandwithModeFromJson(p, text); return true; };
}
// Moves the fake clock forward without sleeping, so a 30 second wait costs no real time.
Step Wait(int ms) {
  return [=](World& w) { w.clock.AdvanceTimeMillis(ms); return true; };
}
Step ResetTimeout(unsigned s) {
  return [=](World& w) { w.mgr.SetCodecStatisticsResetTimeoutSec(s); return true; };
}
// Takes effect when its turn comes, so voice sets made by earlier steps still succeed and still
// count.
Step RefuseVoice() {
  return [=](World& w) { w.voice.refuse = true; return true; };
}
// Expects the step to answer false.
Step Fails(Step s) {
  // Runs the wrapped step and inverts its answer. The step's side effects remain, and the final
  // state is checked against them.
  return [=](World& w) { return !s(w); };
}

// The steps run in order against a fresh manager; the fields after them describe the engines and
// the observer once that manager is gone. The set counts therefore include anything done while it
// is destroyed.
struct Scenario {
  const char* name;
  CodecMgr::Options options;
  bool fullVoiceTable;
  std::vector<Step> steps;
  // Expected text of the last codec the voice engine accepted, or "none" if it accepted none.
  const char* voice;
  const char* video;
  // Exact number of accepted reconfigurations; a needless repeat fails the scenario even when the
  // final codec is right.
  int voiceSets;
  int videoSets;
  const char* modeReports;
};

CodecMgr::Options Opts(int slow, const char* audio = "", const char* video = "") {
  CodecMgr::Options o;
  o.slowCpu = slow;
  o.forceAudioCodec = audio;
  o.forceVideoCodec = video;
  return o;
}

// The video result when no peer limits the format and H264 is chosen; the numbers equal the own
// format that the offer test checks.
const char* const kHd = "H264 1280x720@24 cmpl -6";

// Each row plays one call history and compares the end state. Rows that differ in a single step
// pin down a boundary: a new call after 30000 ms sets video again, one after 29999 ms does not,
// and voice is left alone in both.
TEST(CodecMgrScenarioTest, ChoosesTheCommonCodecsAndReconfiguresOnlyOnChange) {
  // Limits combine value by value. Peers with 640x480@15 complexity -8 and 320x240@20 complexity
  // -3 give 320x240@15 with complexity -8, which neither announced as a whole. The width 65536 +
  // 320 would turn into a plausible 320 if it were cut to 16 bits, so the expected full format
  // proves it was ignored. Payload types can differ from the engine table as well: opus is listed
  // as 120 and set as 121, while isac-uwb keeps its 104.
  const Scenario scenarios[] = {
      {"default peer", Opts(0), true, {Add("a"), Connect("a")}, "opus-uwb 69/32000/640/1/32000", kHd, 1, 1, ""},
      {"pstn peer", Opts(0), true, {Add("a@pstn", true), Connect("a@pstn")}, "G729 18/8000/160/1/8000", kHd, 1, 1,
       ""},
      {"pstn peer, slow processor", Opts(1), false, {Add("a@pstn", true), Connect("a@pstn")},
       "G729 18/8000/160/1/8000", kHd, 1, 1, ""},
      {"own order decides", Opts(0), true, {Add("a"), Json("a", Sig({"speex-wb", "opus"}, {"h264"})), Connect("a")},
       "opus 121/16000/320/1/32000", kHd, 1, 1, ""},
      {"isac-uwb keeps the engine record", Opts(0), true,
       {Add("a"), Json("a", Sig({"isac-uwb"}, {"h264"})), Connect("a")}, "ISAC 104/32000/960/1/56000", kHd, 1, 1,
       ""},
      {"plain-codec peer leads the order", Opts(0), true,
       {Add("a"), Add("b"), Json("a", Sig({"opus", "pcmu"}, {"h264"})), Json("b", Sig({"pcmu", "opus"}, {"h264"})),
        Connect("a"), Connect("b")},
       "PCMU 0/8000/160/1/64000", kHd, 2, 1, ""},
      {"slow processor prefers the cheap codecs", Opts(1), true,
       {Add("a"), Json("a", Sig({"opus", "pcma"}, {"h264"})), Connect("a")}, "PCMA 8/8000/160/1/64000", kHd, 1, 1,
       ""},
      {"forced voice codec", Opts(0, "g722"), true,
       {Add("a"), Json("a", Sig({"opus", "g722"}, {"h264"})), Connect("a")}, "G722 9/16000/320/1/64000", kHd, 1, 1,
       ""},
      {"forced codec the engine lacks is ignored", Opts(0, "ilbc"), false,
       {Add("a"), Json("a", Sig({"ilbc", "opus"}, {"h264"})), Connect("a")}, "opus 121/16000/320/1/32000", kHd, 1,
       1, ""},
      {"forced video codec", Opts(0, "", "vp8"), true,
       {Add("a"), Json("a", Sig({"opus"}, {"h264", "vp8"})), Connect("a")}, "opus 121/16000/320/1/32000",
       "VP8 1280x720@24 cmpl -6", 1, 1, ""},
      {"vp8-first peer does not lead", Opts(0), true,
       {Add("a"), Json("a", Sig({"opus"}, {"vp8", "h264"})), Connect("a")}, "opus 121/16000/320/1/32000", kHd, 1, 1,
       ""},
      {"big announcement is cut to the own format", Opts(0), true,
       {Add("a"), Json("a", Sig({"opus"}, {"h264"}, 1920, 1080, 30, -20)), Connect("a")},
       "opus 121/16000/320/1/32000", kHd, 1, 1, ""},
      {"small announcement is taken, fps raised to 5", Opts(0), true,
       {Add("a"), Json("a", Sig({"opus"}, {"h264"}, 640, 480, 2, -16)), Connect("a")},
       "opus 121/16000/320/1/32000", "H264 640x480@5 cmpl -16", 1, 1, ""},
      {"sides beyond 16 bits are ignored", Opts(0), true,
       {Add("a"), Json("a", Sig({"opus"}, {"h264"}, 65536 + 320, 1, 0, 0)), Connect("a")},
       "opus 121/16000/320/1/32000", kHd, 1, 1, ""},
      {"smallest peer and lowest complexity win", Opts(0), true,
       {Add("a"), Add("b"), Json("a", Sig({"opus"}, {"h264"}, 640, 480, 15, -8)),
        Json("b", Sig({"opus"}, {"h264"}, 320, 240, 20, -3)), Connect("a"), Connect("b")},
       "opus 121/16000/320/1/32000", "H264 320x240@15 cmpl -8", 1, 2, ""},
      {"unknown names keep the previous lists", Opts(0), true,
       {Add("a"), Json("a", Sig({"amr"}, {"av1"})), Connect("a")}, "opus-uwb 69/32000/640/1/32000", kHd, 1, 1, ""},
      {"repeated signalling changes nothing", Opts(0), true,
       {Add("a"), Json("a", Sig({"opus"}, {"h264"}, 640, 480)), Connect("a"), Json("a", Sig({"opus"}, {"h264"}, 640, 480)),
        Json("a", Sig({"opus"}, {"h264"}, 640, 480)), Connect("a")},
       "opus 121/16000/320/1/32000", "H264 640x480@24 cmpl -6", 1, 1, ""},
      {"signalling that changes the codec while connected", Opts(0), true,
       {Add("a"), Connect("a"), Json("a", Sig({"g722"}, {"h264"}))}, "G722 9/16000/320/1/64000", kHd, 2, 1, ""},
      {"no common codec: the call fails, the codec stays", Opts(0), true,
       {Add("a"), Add("b"), Json("a", Sig({"pcma"}, {"h264"})), Json("b", Sig({"g722"}, {"h264"})), Connect("a"),
        Fails(Connect("b"))},
       "PCMA 8/8000/160/1/64000", kHd, 1, 1, ""},
      {"voice engine refuses", Opts(0), true, {Add("a"), RefuseVoice(), Fails(Connect("a"))}, "none", kHd, 0, 1, ""},
      {"minimal bandwidth on", Opts(0), true, {Add("a"), Connect("a"), Mbm(true), Fails(Mbm(true))},
       "opus-uwb 69/32000/640/1/32000 mbm", "H264 160x120@15 cmpl -6", 2, 2, "+"},
      {"minimal bandwidth from the peer", Opts(0), true,
       {Add("a"), Connect("a"), PeerMbm("a", "{\"mbm\":1}"), PeerMbm("a", "{\"mbm\":1}"), PeerMbm("a", "{}")},
       "opus-uwb 69/32000/640/1/32000 mbm", "H264 160x120@15 cmpl -6", 2, 2, "+"},
      {"last peer leaving ends minimal bandwidth", Opts(0), true, {Add("a"), Connect("a"), Mbm(true), Remove("a")},
       "opus-uwb 69/32000/640/1/32000", kHd, 3, 3, "+-"},
      {"new call 30 s after the last sets video again", Opts(0), true,
       {Add("a"), Connect("a"), Remove("a"), Wait(30000), Add("b"), Connect("b")}, "opus-uwb 69/32000/640/1/32000",
       kHd, 1, 2, ""},
      {"new call within 30 s does not", Opts(0), true,
       {Add("a"), Connect("a"), Remove("a"), Wait(29999), Add("b"), Connect("b")}, "opus-uwb 69/32000/640/1/32000",
       kHd, 1, 1, ""},
      {"reset time-out set to 5 s", Opts(0), true,
       {ResetTimeout(5), Add("a"), Connect("a"), Remove("a"), Wait(5000), Add("b"), Connect("b")},
       "opus-uwb 69/32000/640/1/32000", kHd, 1, 2, ""},
  };

  for (const Scenario& s : scenarios) {
    // Each scenario starts at the same non-zero time, 1000000 ms, so waits in one row cannot
    // affect the next. The cast makes the product 64 bits wide, which its value of 10^12
    // nanoseconds needs.
    talk_base::ScopedFakeClock clock(int64_t(1000000) * talk_base::kNumNanosecsPerMillisec);
    FakeVoice voice(s.fullVoiceTable);
    FakeVideo video;
    Observer observer;
    CodecsConfig own;
    {
      // Lives in an inner scope so that its destructor has run before the checks below; otherwise
      // the reference counts could not be compared with 0.
      CodecMgr mgr(observer, &voice, &video, own, s.options);
      World world{clock, mgr, voice};
      // Order matters, since most steps rely on a peer added earlier. A failed step does not stop
      // the loop, and the message carries its index.
      for (size_t i = 0; i < s.steps.size(); ++i)
        EXPECT_TRUE(s.steps[i](world)) << s.name << ": step " << i;
    }
    // Prints one table row for each scenario, passed or failed, so that the log shows the outcomes
    // side by side.
    std::printf("%-52s voice %-36s video %-26s reconfigured voice %d video %d\n", s.name, voice.current.c_str(),
                video.current.c_str(), voice.sets, video.sets);
    EXPECT_EQ(voice.current, s.voice) << s.name;
    EXPECT_EQ(video.current, s.video) << s.name;
    EXPECT_EQ(voice.sets, s.voiceSets) << s.name;
    EXPECT_EQ(video.sets, s.videoSets) << s.name;
    EXPECT_EQ(observer.reports, s.modeReports) << s.name;
    // Zero means the manager gave back each engine once; a missed release would leave 1 and a
    // double one -1.
    EXPECT_EQ(voice.refs, 0) << s.name;
    EXPECT_EQ(video.refs, 0) << s.name;
  }
}

// Constructing a manager fills the own config, with no peer involved. With a slow processor the
// list is shorter and led by pcma. A forced codec moves to the front without appearing twice, and
// isac-uwb gets there even though the slow list lacks it. The forced name "H264" is matched
// without regard to case and offered as "h264".
TEST(CodecMgrTest, OwnOfferFollowsTheProcessorTheEngineAndTheForcedCodecs) {
  struct Case {
    CodecMgr::Options options;
    bool fullVoiceTable;
    std::vector<std::string> audio;
    std::vector<std::string> video;
  } cases[] = {
      {Opts(0), true,
       {"opus-uwb", "opus", "isac", "isac-uwb", "speex-wb", "speex", "g729", "pcma", "pcmu", "g722", "ilbc"},
       {"h264", "vp8"}},
      {Opts(0), false, {"opus-uwb", "opus", "speex-wb", "speex", "g729", "pcma", "pcmu", "g722"}, {"h264", "vp8"}},
      {Opts(1), true, {"pcma", "pcmu", "g722", "opus", "isac", "speex", "g729", "opus-uwb"}, {"h264", "vp8"}},
      {Opts(1, "isac-uwb", "vp8"), true,
       {"isac-uwb", "pcma", "pcmu", "g722", "opus", "isac", "speex", "g729", "opus-uwb"},
       {"vp8", "h264"}},
      {Opts(0, "g729", "H264"), true,
       {"g729", "opus-uwb", "opus", "isac", "isac-uwb", "speex-wb", "speex", "pcma", "pcmu", "g722", "ilbc"},
       {"h264", "vp8"}},
  };
  for (const Case& c : cases) {
    FakeVoice voice(c.fullVoiceTable);
    FakeVideo video;
    Observer observer;
    CodecsConfig own;
    // The offer is ready as soon as the constructor returns, so the checks read it straight away.
    CodecMgr mgr(observer, &voice, &video, own, c.options);
    EXPECT_EQ(own.audioCodecs, c.audio);
    EXPECT_EQ(own.videoCodecs, c.video);
    EXPECT_EQ(own.width, 1280u);
    EXPECT_EQ(own.height, 720u);
    EXPECT_EQ(own.fps, 24u);
    EXPECT_EQ(own.cmpl, -6);
  }
}

TEST(CodecMgrTest, LookupsMatchEngineNamesExactlyAndByRate) {
  FakeVoice voice(true);
  FakeVideo video;
  Observer observer;
  CodecsConfig own;
  CodecMgr mgr(observer, &voice, &video, own);
  webrtc::VoiceCodec codec;
  // Two engine rows are called ISAC. Payload type 104 is the 32000 Hz row, so the rate must have
  // decided along with the name.
  ASSERT_TRUE(mgr.findWebrtcCodecVoice("isac-uwb", &codec));
  EXPECT_EQ(codec.pltype, 104);
  // Plain speex must find the 8000 Hz row and not the 16000 Hz one under the same engine name.
  ASSERT_TRUE(mgr.findWebrtcCodecVoice("speex", &codec));
  EXPECT_EQ(codec.plfreq, 8000);
  // A null output pointer is allowed when only the existence of a codec matters.
  EXPECT_TRUE(mgr.findWebrtcCodecVoice("g722", nullptr));
  // Lookup names are case-sensitive on the caller's side: "opus" exists, "OPUS" does not.
  EXPECT_FALSE(mgr.findWebrtcCodecVoice("OPUS", nullptr));
  EXPECT_FALSE(mgr.findWebrtcCodecVoice("vp8", nullptr));
  EXPECT_FALSE(mgr.findWebrtcCodecVoice("amr", nullptr));
  webrtc::VideoCodecDesc desc;
  ASSERT_TRUE(mgr.findWebrtcCodecVideo("h264", &desc));
  EXPECT_EQ(desc.plType, 122);
  EXPECT_EQ(desc.codecType, webrtc::kVideoCodecH264);
  EXPECT_FALSE(mgr.findWebrtcCodecVideo("opus", nullptr));

  // Without engines nothing can be chosen, and nothing crashes.
  CodecsConfig empty;
  // With no engines there are no codecs to offer or to share, so the peer can be added but
  // connecting it answers false.
  CodecMgr bare(observer, nullptr, nullptr, empty);
  EXPECT_TRUE(empty.audioCodecs.empty());
  bare.PeerAdd("a", false);
  EXPECT_FALSE(bare.PeerConnected("a"));
}

TEST(CodecMgrTest, FixedCapabilities) {
  unsigned w, h, fps;
  CodecMgr::GetVoipVideoCapability(w, h, fps);
  EXPECT_EQ(std::vector<unsigned>({w, h, fps}), std::vector<unsigned>({1280, 720, 24}));
  CodecMgr::GetZambrelVideoCapability(w, h, fps);
  EXPECT_EQ(std::vector<unsigned>({w, h, fps}), std::vector<unsigned>({1280, 720, 30}));
  CodecMgr::GetVoipDesktopSharingCapability(w, h, fps);
  EXPECT_EQ(std::vector<unsigned>({w, h, fps}), std::vector<unsigned>({1920, 1080, 24}));
  // The render capability is a pixel count: 1280 * 720 = 921600.
  EXPECT_EQ(CodecMgr::GetZambrelRenderCapability(), 921600u);
}

// Two engines over the engine's own codec tables exchange their offers
// through the signalling data and settle on the same send codecs.
TEST(CodecMgrTest, TwoEnginesAgreeThroughTheirSignallingData) {
  // One slow side is enough to move both ends to PCMA, which is why the mixed row and the row with
  // two slow engines expect the same codec.
  struct Case {
    int slowA, slowB;
    const char* voice;
  } cases[] = {{0, 0, "opus-uwb 69/32000/640/1/32000"}, {0, 1, "PCMA 8/8000/160/1/64000"},
               {1, 1, "PCMA 8/8000/160/1/64000"}};
  for (const Case& c : cases) {
    // These outlive the managers below because locals are destroyed in reverse order, and their
    // Release() does not delete them.
    StandInVoECodec voiceA, voiceB;
    StandInViECodec videoA, videoB;
    Observer observer;
    CodecsConfig ownA, ownB;
    CodecMgr a(observer, &voiceA, &videoA, ownA, Opts(c.slowA));
    CodecMgr b(observer, &voiceB, &videoB, ownB, Opts(c.slowB));
    // The table has no 32 kHz iSAC, so "isac-uwb" is never offered.
    for (const auto& name : ownA.audioCodecs)
      EXPECT_NE(name, "isac-uwb");
    // Written after both managers exist, since their constructors fill ownA and ownB.
    SignalingDataWriter offerA, offerB;
    offerA.WriteCodecsConfig(ownA);
    offerB.WriteCodecsConfig(ownB);
    a.PeerAdd("b", false);
    b.PeerAdd("a", false);
    // Both offers are applied before either side connects, so the first choice already rests on
    // the other's real lists and not on the defaults for a new peer.
    EXPECT_TRUE(a.UpdateCurrentCodecsFromJson("b", offerB.Serialize()));
    EXPECT_TRUE(b.UpdateCurrentCodecsFromJson("a", offerA.Serialize()));
    EXPECT_TRUE(a.PeerConnected("b"));
    EXPECT_TRUE(b.PeerConnected("a"));
    // Leaves the whole test if a side has no voice codec, because the comparisons below would then
    // read a record that was never set.
    ASSERT_TRUE(voiceA.hasSendCodec() && voiceB.hasSendCodec());
    std::printf("engines slow=%d/%d: voice %s / %s, video %s / %s\n", c.slowA, c.slowB,
                Describe(voiceA.sendCodec()).c_str(), Describe(voiceB.sendCodec()).c_str(),
                Describe(videoA.sendCodec(), videoA.sendFrameRate()).c_str(),
                Describe(videoB.sendCodec(), videoB.sendFrameRate()).c_str());
    EXPECT_EQ(Describe(voiceA.sendCodec()), c.voice);
    EXPECT_EQ(Describe(voiceB.sendCodec()), c.voice);
    EXPECT_EQ(Describe(videoA.sendCodec(), videoA.sendFrameRate()), kHd);
    EXPECT_EQ(Describe(videoB.sendCodec(), videoB.sendFrameRate()), kHd);
  }
}

}  // namespace
}  // namespace voip2
