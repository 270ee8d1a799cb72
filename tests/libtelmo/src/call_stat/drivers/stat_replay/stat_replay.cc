// stat_replay [--peer ID] [--account ID] [--wall SECONDS] -o RECORD < SCRIPT
//   Runs one report per script line on a call record that lives on this
//   (kit-wrapped) thread under a virtual clock, then writes the record's
//   voip_stat_proto.CallRecord to RECORD and prints the signals it emitted:
//   "changed N urgent N terminated N".
// stat_replay --summarise < JSON-LINES
//   Prints, per line of signalling data, the hex of its summary
//   (voip_stat_proto.Event.TransportMsgInfo), or "-" when it has none.
//
// Script lines: an operation name and its arguments; "#" starts a comment.
// Texts and JSON run to the end of the line; a text "C*N" stands for N times
// the character C. "Advance MS" moves the virtual clock and runs what became
// due (the watchdog); "Repeat N LINE" runs LINE N times.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/refcount.h"
#include "base/sigslot.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "call_stat/call_record.h"
#include "codec_db/engine_codecs.h"
#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "records/candidate.h"
#include "records/relayserverconfig.h"
#include "services/video_services.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"

namespace {

using voip::call_stat::CallRecord;
using voip::call_stat::CallStatInt;

// Cursor over the arguments of one script line. Each call reads on from where the last one
// stopped, so an operation must fetch its arguments in script order. Int, Bool and Word throw when
// nothing usable is left, which ends the replay in main; Text returns an empty string instead.
class Args {
 public:
  explicit Args(const std::string& rest) : in_(rest) {}
  int Int() {
    long long v = 0;
    // Reading into a long long and then narrowing lets a script give a full unsigned value:
    // 4294967295 becomes -1 here and turns back into 4294967295 where an operation casts it to
    // unsigned.
    if (!(in_ >> v))
      throw std::runtime_error("missing number");
    return int(v);
  }
  bool Bool() { return Int() != 0; }
  std::string Word() {
    std::string w;
    if (!(in_ >> w))
      throw std::runtime_error("missing word");
    return w;
  }
  // The rest of the line, without its leading blank; "C*N" expands.
  std::string Text() {
    std::string t;
    // At the end of the line the read fails and t stays empty, so a trailing text argument can be
    // left out.
    std::getline(in_ >> std::ws, t);
    size_t star = t.find('*');
    // The star must be the second character and be followed by digits to the end: "x*300" gives
    // 300 times x, while "ab*3", "x*" and "**3" stay as they are. A count too large for stoul
    // throws, which ends the replay like a missing argument.
    if (t.size() > 2 && star == 1 && t.find_first_not_of("0123456789", 2) == std::string::npos)
      return std::string(std::stoul(t.substr(2)), t[0]);
    return t;
  }

 private:
  std::istringstream in_;
};

// Turns pairs of hex digits into bytes. An odd last digit is dropped, so "0aff1" gives 0a and ff,
// and a pair that does not start with a hex digit makes stoul throw.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty string.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Fills in the type and network type alone; the rest of the candidate keeps its defaults.
cricket::Candidate CandidateOf(const std::string& type, int network) {
  cricket::Candidate c;
  c.set_type(type);
  c.set_network_type(network);
  return c;
}

// Holds the call record under replay, turns script lines into calls on it through the table in
// Ops(), and counts the signals that come back. The slots take no lock, so the record must emit on
// the thread that runs the script.
class Replay : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  Replay(talk_base::Thread* thread, talk_base::FakeClock* clock, const voip::call_stat::ContactId& contact)
      : thread_(thread), clock_(clock), record_(new talk_base::RefCountedObject<CallRecord>(thread, 1, contact)) {
    // Connected before the first script line runs, so the counters cover every operation.
    record_->SignalRecordChanged.connect(this, &Replay::OnChanged);
    record_->SignalCallTerminated.connect(this, &Replay::OnTerminated);
  }

  // Splits off the operation name and hands the remainder to the table's entry. Arguments an
  // operation does not read are ignored without an error. "Repeat" calls back into this method.
  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    // Only the first word is looked at, so "#CallStart" is a comment too, but a "#" further along
    // belongs to the arguments.
    if (op.empty() || op[0] == '#')
      return;
    std::string rest;
    std::getline(in, rest);
    auto it = Ops().find(op);
    if (it == Ops().end())
      throw std::runtime_error("unknown operation " + op);
    Args args(rest);
    it->second(*this, args);
  }

  const CallRecord& record() const { return *record_; }
  // Printed by main at the end. An urgent change counts in both changed and urgent, so urgent is
  // at most changed.
  int changed = 0, urgent = 0, terminated = 0;

 private:
  using Op = std::function<void(Replay&, Args&)>;
  CallRecord& r() { return *record_; }

  void OnChanged(CallRecord&, bool is_urgent) {
    ++changed;
    urgent += is_urgent;
  }
  void OnTerminated(CallRecord&) { ++terminated; }

  // Built once, on first use, and shared: the entries capture nothing and get the replay as a
  // parameter. Where an operation takes several arguments, they go into locals first, because C++
  // does not fix the order in which the arguments of one call are evaluated, and two reads inside
  // a call could swap values.
  static const std::map<std::string, Op>& Ops() {
    static const std::map<std::string, Op> ops = {
        {"CallStart", [](Replay& p, Args&) { p.r().CallStart(); }},
        {"CallAccept", [](Replay& p, Args&) { p.r().CallAccept(); }},
        {"CallDecline", [](Replay& p, Args&) { p.r().CallDecline(); }},
        {"CallDestroyed", [](Replay& p, Args& a) { p.r().CallDestroyed(voip2::SessionEvent(a.Int())); }},
        {"AllocSent", [](Replay& p, Args&) { p.r().AllocSent(); }},
        {"AllocCompleted", [](Replay& p, Args& a) { p.r().AllocCompleted(a.Bool()); }},
        {"CounterInviteReceived", [](Replay& p, Args& a) { p.r().CounterInviteReceived(Hex(a.Text())); }},
        {"RingingReceived", [](Replay& p, Args&) { p.r().RingingReceived(); }},
        {"AcceptByMedia", [](Replay& p, Args& a) { p.r().AcceptByMedia(a.Bool()); }},
        {"CreateByAddMe",
         [](Replay& p, Args& a) {
           std::string inviter = a.Word();
           // Declarators in one declaration are initialised from left to right, so audio is read
           // before video.
           bool audio = a.Bool(), video = a.Bool();
           p.r().CreateByAddMe(inviter, audio, video, unsigned(a.Int()));
         }},
        {"CreateByInvitedPeer",
         [](Replay& p, Args& a) {
           std::string inviter = a.Word();
           p.r().CreateByInvitedPeer(inviter, unsigned(a.Int()));
         }},
        {"InviteSent",
         [](Replay& p, Args& a) {
           bool video = a.Bool();
           p.r().InviteSent(video, a.Text());
         }},
        {"InviteReceived",
         [](Replay& p, Args& a) {
           bool video = a.Bool(), push = a.Bool();
           p.r().InviteReceived(video, a.Text(), push);
         }},
        {"AnswerOrHangupSent",
         [](Replay& p, Args& a) {
           auto code = voip::call_stat::AnswerCode(a.Int());
           bool video = a.Bool();
           p.r().AnswerOrHangupSent(code, video, a.Text());
         }},
        {"AnswerOrHangupReceived",
         [](Replay& p, Args& a) {
           auto code = voip::call_stat::AnswerCode(a.Int());
           bool video = a.Bool();
           p.r().AnswerOrHangupReceived(code, video, a.Text());
         }},
        {"TransportMsgSent", [](Replay& p, Args& a) { p.r().TransportMsgSent(a.Text()); }},
        {"TransportMsgReceived", [](Replay& p, Args& a) { p.r().TransportMsgReceived(a.Text()); }},
        {"ConfigureStun", [](Replay& p, Args& a) { p.r().ConfigureStun(a.Text()); }},
        {"ConfigureRelay",
         [](Replay& p, Args& a) {
           std::vector<cricket::RelayServerConfig> relays;
           std::string where = a.Text();
           // "none" passes an empty list. Other text gives a list with one server, which has a UDP
           // port if the address parses and no port at all if it does not.
           if (where != "none") {
             cricket::RelayServerConfig config;
             talk_base::SocketAddress address;
             if (address.FromString(where))
               config.ports.push_back(cricket::ProtocolAddress(address, cricket::PROTO_UDP));
             relays.push_back(config);
           }
           p.r().ConfigureRelay(relays);
         }},
        {"ConfigureProxy", [](Replay& p, Args& a) { p.r().ConfigureProxy(voip::ProxyType(a.Int())); }},
        {"IncomingMediaUpdated",
         [](Replay& p, Args& a) {
           bool audio = a.Bool();
           p.r().IncomingMediaUpdated(audio, a.Bool());
         }},
        {"OutgoingAudio", [](Replay& p, Args& a) { p.r().OutgoingMediaUpdated_Audio(a.Bool()); }},
        {"OutgoingVideo", [](Replay& p, Args& a) { p.r().OutgoingMediaUpdated_Video(a.Bool()); }},
        {"ConnectionStateUpdated",
         [](Replay& p, Args& a) {
           int audio = a.Int();
           std::string audio_type = a.Word();
           int video = a.Int();
           std::string video_type = a.Word();
           // The two network types are optional. After "3 local 3 relay 1" sscanf fills audio_net
           // with 1, and video_net keeps its 0.
           std::string nets = a.Text();
           int audio_net = 0, video_net = 0;
           std::sscanf(nets.c_str(), "%d %d", &audio_net, &video_net);
           p.r().ConnectionStateUpdated(voip::ConnectionState(audio), CandidateOf(audio_type, audio_net),
                                        voip::ConnectionState(video), CandidateOf(video_type, video_net));
         }},
        {"QualityLevel", [](Replay& p, Args& a) { p.r().QualityLevel(unsigned(a.Int())); }},
        {"ZrtpStateChanged",
         [](Replay& p, Args& a) {
           int state = a.Int();
           p.r().ZrtpStateChanged(state, a.Int());
         }},
        {"CameraStartFailed", [](Replay& p, Args&) { p.r().CameraStartFailed(); }},
        {"AppCrashed", [](Replay& p, Args& a) { p.r().AppCrashed(a.Text().c_str()); }},
        {"BandwidthLowForVideo", [](Replay& p, Args&) { p.r().BandwidthLowForVideo(); }},
        {"ActiveNetworkChanged",
         [](Replay& p, Args& a) {
           int type = a.Int();
           p.r().ActiveNetworkChanged(voip2::NetworkInfo::NetworkType(type),
                                      voip2::NetworkInfo::NetworkSubtype(a.Int()));
         }},
        {"SetSendCodecA",
         [](Replay& p, Args& a) {
           webrtc::VoiceCodec codec;
           codec.pltype = a.Int();
           codec.plfreq = a.Int();
           p.r().SetSendCodecA(codec, a.Bool());
         }},
        {"SetSendCodecV",
         [](Replay& p, Args& a) {
           // Script order is payload type, frames per second, width, height, complexity and a
           // final flag. The frame rate travels as its own argument, not inside the codec, and
           // width and height are cut to 16 bits.
           webrtc::VideoCodec codec;
           codec.plType = a.Int();
           int fps = a.Int();
           codec.width = uint16_t(a.Int());
           codec.height = uint16_t(a.Int());
           codec.complexity = a.Int();
           p.r().SetSendCodecV(codec, fps, a.Bool());
         }},
        {"LowMemoryWarning",
         [](Replay& p, Args& a) {
           int level = a.Int();
           p.r().LowMemoryWarning(level, a.Bool());
         }},
        {"MaskLoadStatusUpdate",
         [](Replay& p, Args& a) {
           bool loaded = a.Bool();
           p.r().MaskLoadStatusUpdate(a.Text(), loaded);
         }},
        {"MaskEngineTrackerInitFailed", [](Replay& p, Args&) { p.r().MaskEngineTrackerInitFailed(); }},
        {"MaskEngineRenderInitFailed", [](Replay& p, Args&) { p.r().MaskEngineRenderInitFailed(); }},
        {"ReportHwEncoderError",
         [](Replay& p, Args& a) {
           int code = a.Int();
           p.r().ReportHwEncoderError(code, a.Text());
         }},
        {"MicrophonePermission", [](Replay& p, Args& a) { p.r().MicrophonePermission(a.Int()); }},
        {"CameraPermission", [](Replay& p, Args& a) { p.r().CameraPermission(a.Int()); }},
        {"VideoDeviceStatus",
         [](Replay& p, Args& a) {
           auto type = CallStatInt::VideoCaptureDeviceType(a.Int());
           auto location = CallStatInt::VideoCaptureDeviceLocation(a.Int());
           p.r().VideoDeviceStatus(type, location, CallStatInt::DeviceStatusCode(a.Int()));
         }},
        {"AudioDeviceStatus",
         [](Replay& p, Args& a) { p.r().AudioDeviceStatus(CallStatInt::DeviceStatusCode(a.Int())); }},
        {"AudioDevicePath",
         [](Replay& p, Args& a) { p.r().AudioDevicePath(CallStatInt::AudioDevicePathCode(a.Int())); }},
        {"AudioDeviceError", [](Replay& p, Args& a) { p.r().AudioDeviceError(a.Text()); }},
        {"VideoDeviceError", [](Replay& p, Args& a) { p.r().VideoDeviceError(a.Text()); }},
        {"SetExternalEvent", [](Replay& p, Args& a) { p.r().SetExternalEvent(a.Text()); }},
        // One slot of the voice engine's level meters set, all else zero.
        {"AudioLevel",
         [](Replay& p, Args& a) {
           // Slots 0 to 2 are the receive side and 3 to 5 the send side, in the order processed
           // time, peak, rms. "AudioLevel 4 1200" therefore reports a send peak of 1200 and zeros
           // for the other five.
           int32_t slots[6] = {};
           int slot = a.Int();
           // Checked before the write, since the slot number comes straight from the script and
           // indexes a fixed array.
           if (slot < 0 || slot > 5)
             throw std::runtime_error("level slot 0..5");
           slots[slot] = a.Int();
           webrtc::LevelStatistics level;
           level.rx_processed_ms = slots[0], level.rx_peak = slots[1], level.rx_rms = slots[2];
           level.tx_processed_ms = slots[3], level.tx_peak = slots[4], level.tx_rms = slots[5];
           webrtc::JitterAndLostStatistics net{};
           webrtc::AudioConcealmeantStatistics plc{};
           p.r().SetAudioStat(net, level, webrtc::BwEstimatorStatisticReport(), plc);
         }},
        // Jitter moments (four floats) with packet counts received and lost.
        {"AudioNet",
         [](Replay& p, Args& a) {
           webrtc::JitterAndLostStatistics net{};
           // The two counts come first on the script line, then mean, deviation, skewness and
           // kurtosis, as in "AudioNet 90 10 20.5 4 0 3". Moments left out at the end stay zero
           // because net starts zeroed.
           net.packetsReceived = a.Int();
           net.packetsLost = a.Int();
           std::istringstream moments(a.Text());
           moments >> net.all.mean >> net.all.std >> net.all.skewness >> net.all.kurtosis;
           webrtc::AudioConcealmeantStatistics plc{};
           p.r().SetAudioStat(net, webrtc::LevelStatistics(), webrtc::BwEstimatorStatisticReport(), plc);
         }},
        {"VideoDecoder",
         [](Replay& p, Args& a) {
           webrtc::VideoDecoderStatistics decoder;
           decoder.framesDecoded = uint32_t(a.Int());
           decoder.maxDecodeMs = uint32_t(a.Int());
           decoder.decodeMs = uint32_t(a.Int());
           webrtc::JitterAndLostStatistics net{};
           p.r().SetVideoStat(net, decoder, webrtc::BwEstimatorStatisticReport(), webrtc::VideoRetransmitStatistics());
         }},
        {"EncoderStat",
         [](Replay& p, Args& a) {
           webrtc::VideoEncoderStat s;
           // The order of this array is the order of the eleven numbers on the script line. If one
           // is missing, the read throws before the record is called.
           int32_t* fields[] = {&s.psnr_y, &s.psnr_u,  &s.psnr_v,  &s.avr_qp,  &s.disordered_frames_cnt, &s.avr_ms,
                                &s.max_ms, &s.num_frames, &s.frame_w, &s.frame_h, &s.reset_count};
           for (int32_t* f : fields)
             *f = a.Int();
           p.r().SetVideoEncoderStat(s);
         }},
        {"Histogram",
         [](Replay& p, Args& a) {
           std::string name = a.Word();
           int values = a.Int();
           std::string labels_text = a.Text();
           // Without a label count there are as many labels as values. Giving one lets a script
           // pass lists of different lengths: "Histogram h 3" sends values 1 1 1 with labels 5 25
           // 45, and "Histogram h 3 2" sends the same values with labels 5 25.
           int labels = labels_text.empty() ? values : std::atoi(labels_text.c_str());
           // A negative count is raised to zero here, as the cast to size_t would otherwise ask
           // for a huge vector.
           std::vector<int> v(size_t(std::max(values, 0)), 1), l;
           for (int i = 0; i < labels; ++i)
             l.push_back(5 + 20 * i);
           p.r().StoreHistogramInt(name, l, v, CallStatInt::HistogramInfo());
         }},
        {"UserRate",
         [](Replay& p, Args& a) {
           int score = a.Int();
           p.r().UserRate(score, a.Text());
         }},
        {"SetAppKeys", [](Replay& p, Args& a) { p.r().SetAppKeys(a.Text()); }},
        {"AssignGuid", [](Replay& p, Args& a) { p.r().AssignGuid(Hex(a.Text())); }},
        {"SetFirstEventOffset", [](Replay& p, Args& a) { p.r().SetFirstEventOffset(unsigned(a.Int())); }},
        {"Advance",
         [](Replay& p, Args& a) {
           // The clock jumps the whole way before anything runs, so a handler that fell due in
           // between already sees the final time. To have timers run at intermediate times, use
           // several small steps, for example "Repeat 5 Advance 1000" instead of "Advance 5000".
           p.clock_->AdvanceTimeMillis(a.Int());
           p.thread_->ProcessMessages(0);
         }},
        {"Repeat",
         [](Replay& p, Args& a) {
           int n = a.Int();
           // The inner line is parsed afresh on each pass and may itself be a Repeat: "Repeat 2
           // Repeat 3 RingingReceived" runs six times. With a count of zero or less it is not even
           // looked up, so a misspelt name there goes unnoticed.
           std::string line = a.Text();
           for (int i = 0; i < n; ++i)
             p.Run(line);
         }},
    };
    return ops;
  }

  // The thread and the clock are borrowed and must outlive the replay; the record is shared
  // through its reference count.
  talk_base::Thread* thread_;
  talk_base::FakeClock* clock_;
  talk_base::scoped_refptr<CallRecord> record_;
};

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would give a negative index
  // into digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Writes exactly one line for each line read, blank ones included, so output can be matched to
// input by position.
int Summarise() {
  std::string line;
  while (std::getline(std::cin, line)) {
    // The returned object is owned here. A null result prints "-", which differs from a summary
    // without any field set: that one serialises to nothing and prints an empty line.
    std::unique_ptr<voip_stat_proto::Event_TransportMsgInfo> info(CallRecord::AnalyzeTransportJSON(line, true));
    std::cout << (info ? ToHex(info->SerializeAsString()) : std::string("-")) << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string peer = "bob", account = "alice", out;
  // Read before the fake clock exists, so without --wall the virtual clock starts at the current
  // time; give --wall for a start that is the same in every run.
  int64_t wall = time(nullptr);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes effect as soon as it is met: options after it are not looked at, and no clock, thread
    // or record is created.
    if (arg == "--summarise")
      return Summarise();
    // The remaining options all take a value, so one check serves them. An unknown option in last
    // place is reported as needing a value.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "stat_replay: %s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--peer")
      peer = argv[++i];
    else if (arg == "--account")
      account = argv[++i];
    else if (arg == "--wall")
      wall = std::atoll(argv[++i]);
    else if (arg == "-o")
      out = argv[++i];
    else {
      std::fprintf(stderr, "stat_replay: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: stat_replay [--peer ID] [--account ID] [--wall SECONDS] -o RECORD < SCRIPT\n");
    return 2;
  }
  // The tick starts at one second; the wall clock reads `wall` at the start.
  talk_base::ScopedFakeClock clock(talk_base::kNumNanosecsPerSec, (wall - 1) * talk_base::kNumNanosecsPerSec);
  // Created after the clock and so destroyed before it, which keeps the thread on virtual time for
  // its whole life.
  talk_base::AutoThread thread;
  int rc = 0;
  {
    // The block around the replay drops its record, with the protobuf message inside, before
    // ShutdownProtobufLibrary below frees the library's own data.
    Replay replay(&thread, &clock, voip::call_stat::ContactId(account, peer));
    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
      // Counts comments and blank lines too, so the number in an error message matches the script.
      // A failure inside a Repeat is reported at the line of the Repeat.
      ++number;
      try {
        replay.Run(line);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "stat_replay: line %d: %s\n", number, e.what());
        // A bad line stops the script but not the program: the record as built so far is still
        // written and the counts are still printed.
        rc = 2;
        break;
      }
    }
    // Runs what is already due without moving the clock, so messages still queued after the last
    // script line can reach the record and the counters before they are read.
    thread.ProcessMessages(0);
    std::ofstream file(out, std::ios::binary);
    file << replay.record().record().SerializeAsString();
    // One check covers open and write errors, since a stream that failed to open stays failed
    // through the write and the flush. The status set here replaces a 2 from a bad script line.
    if (!file.flush()) {
      std::fprintf(stderr, "stat_replay: cannot write %s\n", out.c_str());
      rc = 1;
    }
    std::printf("changed %d urgent %d terminated %d\n", replay.changed, replay.urgent, replay.terminated);
  }
  google::protobuf::ShutdownProtobufLibrary();
  return rc;
}
