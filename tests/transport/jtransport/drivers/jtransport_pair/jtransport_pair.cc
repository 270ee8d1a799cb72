// jtransport_pair: two peer transports on loopback (one "network" thread,
// driven from this tool's own thread as the transport manager would), with
// a real STUN/TURN server when given:
//
//   init   time from CreateTransportChannels to "channel initialised" with
//          no servers, with STUN only and with relays
//   hold   candidates held: "initialised" but no candidate-ready until the
//          peer's first message (one run) or ForceChannelConnect (another)
//   media  the two transports exchange transport messages, ZRTP becomes
//          secure on both with the same SAS, then 1,000 packets of each kind
//          (audio RTP and RTCP, video RTP and RTCP) go each way and arrive
//          with their bytes (second byte included) as sent; both sides dump.
//          With --video-channel the callee is told of a "video_rtp"
//          candidate first, so video gets its own channel on both sides.
//   pstn   PSTN-relay mode: initialised at once, an audio RTCP channel, no
//          TURN port, no candidate-ready, nothing sent to the synthetic
//          candidates
//
//   jtransport_pair --scenario NAME [--stun HOST:PORT] [--turn HOST:PORT --user U
//                   --password-file F] [--dump-dir DIR] [--video-channel]
//
// Prints "key: value" facts and "ok ..."/"FAIL ..." checks; exit 0 only when
// every check held. The password is read from a file and never printed.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "signalling/relay_config.h"
#include "signalling/signaling_data.h"
#include "transport/jtransport/jtransport.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transport/zid_cache/ZIDCacheMem.h"
#include "support/pair/pair.h"

namespace {

using pair_support::Check;
using pair_support::Fact;

bool WaitFor(const std::function<bool()>& done, int ms) { return pair_support::WaitFor(done, ms, 2); }

struct Settings {
  std::string stun;
  std::vector<cricket::RelayServerConfig> relays;
  std::string dump_dir;
};

// One peer: its transport and what the transport told it (network thread).
class Side : public voip::JTransportObserver {
 public:
  Side(const std::string& name, talk_base::Thread& network, pcap::RtpFileWriter& dump, uint32_t flags = 0)
      : name_(name) {
    voip::JTransportSettings s;
    s.loopback_only = true;
    s.extra_allocator_flags = flags | cricket::PORTALLOCATOR_DISABLE_TCP;
    s.zid_cache = &cache_;
    transport_ = std::make_unique<voip::JTransport>(network, *this, dump, s);
  }
  ~Side() override { transport_.reset(); }

  voip::JTransport& t() { return *transport_; }
  const std::string& name() const { return name_; }

  void OnTransportChannelInitialized(const std::string& peer) override {
    std::lock_guard<std::mutex> l(mu_);
    if (initialised_at_ < 0) initialised_at_ = talk_base::TimeMillis64();
  }
  void OnTransportStateChanged(const std::string& peer, voip::ConnectionState audio, const cricket::Candidate& audioLocal,
                               voip::ConnectionState video, const cricket::Candidate& videoLocal) override {
    std::lock_guard<std::mutex> l(mu_);
    audio_state_ = audio;
    video_state_ = video;
    audio_local_ = audioLocal;
  }
  void OnTransportPacketReceived(const std::string& peer, bool audio, const char* data, size_t length) override {
    std::lock_guard<std::mutex> l(mu_);
    received_.emplace_back(audio, std::string(data, length));
  }
  void OnTransportCandidateReady(const std::string& peer) override {
    std::lock_guard<std::mutex> l(mu_);
    ++candidate_ready_;
  }
  void OnZRTPStateChanged(const std::string& peer, voip::ZrtpSession::ZrtpState state, int code,
                          const std::string& sas) override {
    std::lock_guard<std::mutex> l(mu_);
    zrtp_state_ = state;
    zrtp_code_ = code;
    if (!sas.empty()) sas_ = sas;
  }

  // Takes the peer's transport message as the manager does: the hello hash
  // of the first one that has it, then the candidates.
  void Deliver(const std::string& message) {
    voip2::SignalingDataReader r(message);
    std::string hash;
    if (!hash_received_ && r.ReadZrtpHelloHash(hash)) {
      transport_->SetPeerZrtpHelloHash(hash);
      hash_received_ = true;
    }
    std::vector<cricket::Candidate> candidates;
    if (r.ReadIceCandidates(candidates)) transport_->ReceiveRemoteCandidates(candidates);
  }

  // The transport message the manager would send now: new candidates (all
  // with `full`) and, in the first one, the hello hash.
  std::string Message(bool full) {
    std::vector<cricket::Candidate> c;
    transport_->GetLocalCandidates(&c, full);
    voip2::SignalingDataWriter w;
    w.WriteIceCandidates(c);
    if (!hash_sent_) {
      w.WriteZrtpHelloHash(transport_->GetZrtpHelloHash());
      hash_sent_ = true;
    }
    return w.Serialize();
  }

  int64_t initialised_at() {
    std::lock_guard<std::mutex> l(mu_);
    return initialised_at_;
  }
  int candidate_ready() {
    std::lock_guard<std::mutex> l(mu_);
    return candidate_ready_;
  }
  int zrtp_state() {
    std::lock_guard<std::mutex> l(mu_);
    return zrtp_state_;
  }
  std::string sas() {
    std::lock_guard<std::mutex> l(mu_);
    return sas_;
  }
  voip::ConnectionState audio_state() {
    std::lock_guard<std::mutex> l(mu_);
    return audio_state_;
  }
  voip::ConnectionState video_state() {
    std::lock_guard<std::mutex> l(mu_);
    return video_state_;
  }
  std::vector<std::pair<bool, std::string>> received() {
    std::lock_guard<std::mutex> l(mu_);
    return received_;
  }
  size_t received_count() {
    std::lock_guard<std::mutex> l(mu_);
    return received_.size();
  }

 private:
  std::string name_;
  ZIDCacheMem cache_;
  std::unique_ptr<voip::JTransport> transport_;
  std::mutex mu_;
  int64_t initialised_at_ = -1;
  int candidate_ready_ = 0;
  int zrtp_state_ = -1;
  int zrtp_code_ = 0;
  std::string sas_;
  voip::ConnectionState audio_state_ = voip::ConnectionState_NotConnected;
  voip::ConnectionState video_state_ = voip::ConnectionState_NotConnected;
  cricket::Candidate audio_local_;
  std::vector<std::pair<bool, std::string>> received_;
  bool hash_sent_ = false;
  bool hash_received_ = false;
};

// Time to "initialised" for one server set-up.
void MeasureInit(talk_base::Thread& network, pcap::RtpFileWriter& dump, const std::string& label,
                 const std::string& stun, const std::vector<cricket::RelayServerConfig>& relays, int limit_ms) {
  Side side(label, network, dump);
  side.t().UpdateIceServer(stun, relays);
  int64_t start = talk_base::TimeMillis64();
  Check(side.t().CreateTransportChannels("peer-" + label, false, false, talk_base::ProxyInfo()), label + ": channels made");
  bool ok = WaitFor([&] { return side.initialised_at() >= 0; }, limit_ms + 2000);
  int64_t ms = ok ? side.initialised_at() - start : -1;
  Fact("init_ms " + label, std::to_string(ms));
  Check(ok && ms <= limit_ms, label + ": initialised within " + std::to_string(limit_ms) + " ms");
  WaitFor([&] { return side.candidate_ready() > 0; }, 500);
  Check(side.candidate_ready() > 0, label + ": candidates released");
}

int RunInit(const Settings& s) {
  talk_base::Thread network;
  network.SetName("network");
  network.Start();
  pcap::RtpFileWriter dump(s.dump_dir.empty() ? "/tmp" : s.dump_dir);
  // Each within its time-out, plus what a busy machine may add to a timer
  // (virtual-time tests check the time-outs to the millisecond).
  const int kSlackMs = 2000;
  MeasureInit(network, dump, "none", "", {}, voip::JTransport::kInitialTimeoutHostMs + kSlackMs);
  if (!s.stun.empty()) MeasureInit(network, dump, "stun", s.stun, {}, voip::JTransport::kInitialTimeoutStunMs + kSlackMs);
  if (!s.relays.empty())
    MeasureInit(network, dump, "relay", "", s.relays, voip::JTransport::kInitialTimeoutRelayMs + kSlackMs);
  network.Stop();
  return 0;
}

int RunHold(const Settings& s) {
  talk_base::Thread network;
  network.SetName("network");
  network.Start();
  pcap::RtpFileWriter dump("/tmp");
  for (const char* release : {"peer-message", "force"}) {
    Side caller("caller", network, dump), callee("callee", network, dump);
    caller.t().CreateTransportChannels("callee", false, true, talk_base::ProxyInfo());
    callee.t().CreateTransportChannels("caller", false, false, talk_base::ProxyInfo());
    Check(WaitFor([&] { return caller.initialised_at() >= 0; }, 1000), std::string(release) + ": initialised while holding");
    WaitFor([] { return false; }, 500);
    Check(caller.candidate_ready() == 0, std::string(release) + ": no candidate-ready while holding");
    if (std::string(release) == "force") {
      caller.t().ForceChannelConnect();
    } else {
      WaitFor([&] { return callee.candidate_ready() > 0; }, 1000);
      caller.Deliver(callee.Message(true));
    }
    Check(WaitFor([&] { return caller.candidate_ready() > 0; }, 1000),
          std::string(release) + ": candidate-ready once released");
  }
  network.Stop();
  return 0;
}

// Packets of each kind, built so that every byte can be checked on arrival:
// one SSRC per kind, the number `n` in the RTP sequence number (or, for RTCP,
// right after the SSRC), the rest a pattern of both.
// kind: 0 audio RTP (PT 0), 1 audio RTCP (SR 200), 2 video RTP (PT 120,
// marker on odd n), 3 video RTCP (RR 201).
std::vector<char> MakePacket(int kind, int n) {
  static const uint8_t second[] = {0x00, 200, 120, 201};
  bool rtcp = kind % 2 == 1;
  std::vector<char> p(rtcp ? 52 : 172);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(kind * 31 + n * 7 + i);
  p[0] = static_cast<char>(0x80);
  p[1] = static_cast<char>(second[kind] | (kind == 2 && n % 2 ? 0x80 : 0));
  size_t ssrc = rtcp ? 4 : 8, number = rtcp ? 8 : 2;
  if (rtcp) {
    p[2] = 0;
    p[3] = static_cast<char>(p.size() / 4 - 1);
  }
  for (int i = 0; i < 4; ++i) p[ssrc + i] = static_cast<char>(0x10 * (kind + 1) + i);
  p[number] = static_cast<char>(n >> 8);
  p[number + 1] = static_cast<char>(n);
  return p;
}

// The number MakePacket put into a received packet of `kind`.
int PacketNumber(int kind, const std::string& p) {
  size_t at = kind % 2 ? 8 : 2;
  if (p.size() < at + 2) return -1;
  return (static_cast<uint8_t>(p[at]) << 8) | static_cast<uint8_t>(p[at + 1]);
}

int RunMedia(const Settings& s, bool video_channel) {
  talk_base::Thread network;
  network.SetName("network");
  network.Start();
  std::string dir = s.dump_dir.empty() ? "/tmp" : s.dump_dir;
  mkdir((dir + "/caller").c_str(), 0700);
  mkdir((dir + "/callee").c_str(), 0700);
  pcap::RtpFileWriter dump_a(dir + "/caller"), dump_b(dir + "/callee");
  dump_a.Open("caller");
  dump_b.Open("callee");
  dump_a.AddPeer("callee");
  dump_b.AddPeer("caller");
  {
    Side a("caller", network, dump_a), b("callee", network, dump_b);
    a.t().UpdateIceServer(s.stun, s.relays);
    b.t().UpdateIceServer(s.stun, s.relays);
    a.t().EnableRtpDump(true);
    b.t().EnableRtpDump(true);
    Check(a.t().CreateTransportChannels("callee", false, false, talk_base::ProxyInfo()) &&
              b.t().CreateTransportChannels("caller", false, false, talk_base::ProxyInfo()),
          "channels made");
    Check(WaitFor([&] { return a.candidate_ready() > 0 && b.candidate_ready() > 0; }, 6000), "both released candidates");
    if (video_channel) {
      // An older peer keeps video on a channel of its own and says so with a
      // "video_rtp" candidate; the callee makes that channel and gathers for it.
      std::string first = a.Message(true);
      voip2::SignalingDataReader r(first);
      std::vector<cricket::Candidate> c;
      r.ReadIceCandidates(c);
      for (cricket::Candidate& x : c) x.set_name("video_rtp");
      voip2::SignalingDataWriter w(first);
      w.WriteIceCandidates(c);
      b.Deliver(w.Serialize());
    } else {
      b.Deliver(a.Message(true));
    }
    WaitFor([] { return false; }, 400);  // the callee's new channel gathers
    a.Deliver(b.Message(true));
    if (video_channel) {
      WaitFor([] { return false; }, 400);
      b.Deliver(a.Message(false));
    }
    for (int i = 0; i < 20; ++i) {
      // Later candidates (a gathering that finished late) travel too.
      WaitFor([] { return false; }, 50);
      a.Deliver(b.Message(false));
      b.Deliver(a.Message(false));
    }
    bool secure = WaitFor([&] { return a.zrtp_state() == 1 && b.zrtp_state() == 1; }, 10000);
    Fact("zrtp caller", std::to_string(a.zrtp_state()));
    Fact("zrtp callee", std::to_string(b.zrtp_state()));
    Check(secure, "ZRTP secure on both sides");
    Check(!a.sas().empty() && a.sas() == b.sas(), "the same SAS on both sides");
    for (Side* side : {&a, &b}) {
      std::vector<cricket::Candidate> all;
      side->t().GetLocalCandidates(&all, true);
      for (const cricket::Candidate& c : all)
        Fact(side->name() + " candidate", c.name() + " " + c.type() + " " + c.protocol() + " " + c.address().ToString());
    }
    Fact("connection caller", std::to_string(a.audio_state()) + " " + std::to_string(a.video_state()));
    Fact("connection callee", std::to_string(b.audio_state()) + " " + std::to_string(b.video_state()));
    if (!secure) {
      network.Stop();
      return 1;
    }
    const int kEach = 1000;
    for (int n = 0; n < kEach; ++n) {
      for (int kind = 0; kind < 4; ++kind) {
        std::vector<char> pa = MakePacket(kind, n), pb = MakePacket(kind, n);
        a.t().SendMediaPacket(kind < 2, pa);
        b.t().SendMediaPacket(kind < 2, pb);
      }
      // Paced by what arrived, so a busy machine never overflows the
      // sockets' buffers (loopback loses datagrams only that way).
      if (n % 25 == 24) {
        size_t want = 4 * static_cast<size_t>(n + 1);
        WaitFor([&] { return a.received_count() >= want && b.received_count() >= want; }, 2000);
      }
    }
    WaitFor([&] { return a.received_count() >= 4 * kEach && b.received_count() >= 4 * kEach; }, 5000);
    for (Side* side : {&a, &b}) {
      auto got = side->received();
      int counts[4] = {}, exact = 0, first_audio = -1, last_audio = -1;
      for (const auto& r : got) {
        const std::string& p = r.second;
        for (int kind = 0; kind < 4; ++kind) {
          int n = PacketNumber(kind, p);
          if (n < 0) continue;
          std::vector<char> want = MakePacket(kind, n);
          if (p.size() == want.size() && memcmp(p.data(), want.data(), p.size()) == 0 && r.first == (kind < 2)) {
            ++counts[kind];
            ++exact;
            if (kind == 0) {
              if (first_audio < 0) first_audio = n;
              last_audio = n;
            }
            break;
          }
        }
      }
      Fact(side->name() + " received", std::to_string(counts[0]) + " audio RTP, " + std::to_string(counts[1]) +
                                           " audio RTCP, " + std::to_string(counts[2]) + " video RTP, " +
                                           std::to_string(counts[3]) + " video RTCP (audio RTP " +
                                           std::to_string(first_audio) + ".." + std::to_string(last_audio) + ")");
      Check(exact == 4 * kEach && got.size() == static_cast<size_t>(4 * kEach),
            side->name() + ": every packet arrived once with every byte (second byte restored) and its media kind");
    }
  }
  Fact("dump caller", dump_a.CurrentFile());
  Fact("dump callee", dump_b.CurrentFile());
  dump_a.Close();
  dump_b.Close();
  network.Stop();
  return 0;
}

int RunPstn(const Settings& s) {
  talk_base::Thread network;
  network.SetName("network");
  network.Start();
  pcap::RtpFileWriter dump("/tmp");
  Side side("pstn", network, dump);
  side.t().UpdateIceServer(s.stun, s.relays);
  int64_t start = talk_base::TimeMillis64();
  Check(side.t().CreateTransportChannels("+15550100", true, true, talk_base::ProxyInfo()), "channels made");
  bool ok = WaitFor([&] { return side.initialised_at() >= 0; }, 4000);
  Fact("init_ms pstn", std::to_string(ok ? side.initialised_at() - start : -1));
  // At once means no time-out is waited for (checked to the millisecond in
  // virtual time); here only what a busy machine adds is allowed, well below
  // the relay time-out a wrong wait would take.
  Check(ok && side.initialised_at() - start < 2000, "initialised at once");
  WaitFor([] { return false; }, 1500);
  Check(side.candidate_ready() == 0, "no candidate-ready");
  std::vector<cricket::Candidate> all;
  side.t().GetLocalCandidates(&all, true);
  bool rtcp = false, turn = false;
  for (const cricket::Candidate& c : all) {
    Fact("pstn candidate", c.name() + " " + c.type() + " " + c.protocol() + " " + c.address().ToString());
    rtcp = rtcp || c.name() == "audio_rtcp";
    turn = turn || c.type() == "turn";
  }
  Check(rtcp, "an audio RTCP channel gathers");
  Check(!turn, "no TURN port");
  std::vector<char> p = MakePacket(0, 1);
  side.t().SendMediaPacket(true, p);
  WaitFor([] { return false; }, 200);
  network.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario, turn, user, password;
  bool video_channel = false;
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (k == "--scenario") scenario = next();
    else if (k == "--stun") s.stun = next();
    else if (k == "--turn") turn = next();
    else if (k == "--user") user = next();
    else if (k == "--password-file") password = pair_support::FirstLine(next());
    else if (k == "--dump-dir") s.dump_dir = next();
    else if (k == "--video-channel") video_channel = true;
    else {
      fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (getenv("JTRANSPORT_PAIR_VERBOSE")) talk_base::LogMessage::LogToDebug(talk_base::LS_INFO);
  if (!turn.empty()) s.relays = voip2::ParseRelayConfigStringVeld("UDP:" + turn, user, password);
  if (scenario == "init") RunInit(s);
  else if (scenario == "hold") RunHold(s);
  else if (scenario == "media") RunMedia(s, video_channel);
  else if (scenario == "pstn") RunPstn(s);
  else {
    fprintf(stderr, "usage: jtransport_pair --scenario init|hold|media|pstn [options]\n");
    return 2;
  }
  return pair_support::Verdict();
}
