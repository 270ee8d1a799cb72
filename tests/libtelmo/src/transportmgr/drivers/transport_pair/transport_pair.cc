// transport_pair: two transport managers, "alice" and "bob", each on its own
// owner thread as the engine would run them, joined as two plug-ins are:
// this tool plays the page and relays every transport message between them
// (each one saved to a file), with a real STUN/TURN server in the session
// allocation when given. In order:
//   1. both make the channel to the other (bob holds his candidates, as a
//      callee does); every observer event is printed as it arrives on the
//      owner thread; on "initialised" and "message available" the side's
//      message (GetCurrentTransportMessage(peer, false)) goes to the other,
//      which applies it and stops holding (ForceChannelConnect)
//   2. once ZRTP is secure on both: the SAS of each side; then alice's
//      message asked for with full = true
//   3. alice sends an 8-byte APP packet (SendAppDataRTCP, name "TEST") and
//      100 RTP packets go each way; bob's side receives the 20-byte APP
//   4. both channels are destroyed and the dumps stopped
//
//   transport_pair --dir DIR [--stun HOST:PORT] [--turn HOST:PORT --user U --password-file F]
//
// Files: DIR/messages/<side>-<nn>-<why>.json, DIR/<side>-dump/*.pcapng.
// Prints events and "ok ..."/"FAIL ..." checks; exit 0 only when every check
// held. The password is read from a file and never printed.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "signalling/session_alloc_prms.h"
#include "transportmgr/transportmgr.h"
#include "transportmgr/version.h"
#include "transport/zid_cache/ZIDCacheMem.h"
#include "support/pair/pair.h"

namespace {

using pair_support::Check;
using pair_support::Print;
using pair_support::Runner;

bool WaitFor(const std::function<bool()>& done, int ms) { return pair_support::WaitFor(done, ms, 5); }

class Side;

std::string g_dir;

// One engine's worth: the owner thread, the manager made on it, what its
// observer heard and the packets its receiver got.
class Side : public voip::TransportMgrObserver, public voip::MediaPacketsReceiver {
 public:
  Side(const std::string& name, const std::string& peer) : name_(name), peer_(peer), runner_(owner_) {
    owner_.SetName("owner." + name);
    owner_.Start();
  }
  ~Side() override {
    runner_.Run([this] { mgr_.reset(); });
    owner_.Stop();
  }

  void Make(Side* other, bool audio, bool video) {
    other_ = other;
    std::string folder = g_dir + "/" + name_ + "-dump";
    mkdir(folder.c_str(), 0700);
    runner_.Run([&] {
      voip::TransportMgrSettings s;
      s.transport.loopback_only = true;
      s.transport.zid_cache = &cache_;
      s.dump_folder = folder;
      voip2::CodecsConfig codecs;
      codecs.audioCodecs = {"opus", "PCMU"};
      codecs.videoCodecs = {"H264", "VP8"};
      codecs.width = 640;
      codecs.height = 480;
      codecs.fps = 30;
      codecs.cmpl = -6;
      mgr_ = std::make_unique<voip::TransportMgrImpl>(*this, owner_, &codecs, s);
      mgr_->UpdateOutgoingMediaState(audio, video);
      Check(mgr_->StartRtpDumpWriter(name_), name_ + ": dump started");
    });
  }

  void CreateChannel(int callId, bool hold, const im::SessionAllocPrms& alloc) {
    runner_.Run([&] {
      Check(mgr_->CreateTransportChannel(peer_, this, callId, false, hold, &alloc, false), name_ + ": channel made");
      Check(!mgr_->CreateTransportChannel(peer_, this, callId, false, hold, &alloc, false),
            name_ + ": a second channel to the same peer is refused");
    });
  }

  // The page's part: the message goes to the other side's engine, which
  // applies it and stops holding its candidates.
  void SendMessage(bool full, const std::string& why) {
    std::string text = mgr_->GetCurrentTransportMessage(peer_, full);
    char name[64];
    snprintf(name, sizeof name, "%s-%02d-%s.json", name_.c_str(), ++messages_, why.c_str());
    std::ofstream(g_dir + "/messages/" + name) << text;
    Print(name_ + ": message " + name);
    Side* other = other_;
    other->runner_.Post([other, text] {
      other->mgr_->ReceiveTransportMsg(other->peer_, text);
      other->mgr_->ForceChannelConnect(other->peer_);
    });
  }

  void Event(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    events_.push_back(text);
    Print(name_ + ": event " + text);
  }

  void OnTransportMgr_ChannelInitialized(const std::string& peer) override {
    Event("initialised " + peer);
    SendMessage(false, "initialised");
  }
  void OnTransportMgr_MessageAvailable(const std::string& peer) override {
    Event("message_available " + peer);
    SendMessage(false, "available");
  }
  void OnTransportMgr_ConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                             voip::ConnectionState video) override {
    Event("connection_state " + peer + " " + std::to_string(audio) + " " + std::to_string(video));
  }
  void OnTransportMgr_IncomingMediaStateChanged(const std::string& peer, bool audio, bool video) override {
    Event("incoming_media " + peer + " " + std::to_string(audio) + " " + std::to_string(video));
  }
  void OnTransportMgr_JitterBufferFlagsReceived(const std::string& peer, unsigned flags) override {
    Event("jitter_buffer_flags " + peer + " " + std::to_string(flags));
  }
  void OnTransportMgr_ZrtpStateChanged(const std::string& peer, voip::ZrtpState state) override {
    Event("zrtp_state " + peer + " " + std::to_string(state));
    if (state == voip::ZrtpState_SecureVerified) secure_ = true;
  }
  void RecvMediaPacket(const std::string& peer, bool audio, const uint8_t* data, unsigned length) override {
    std::lock_guard<std::mutex> l(mu_);
    if (length >= 2 && data[1] == 204)
      app_.assign(reinterpret_cast<const char*>(data), length);
    else
      ++rtp_;
  }

  bool secure() const { return secure_; }
  std::string Sas() {
    std::string sas;
    runner_.Run([&] { sas = mgr_->GetZrtpSAS(peer_); });
    return sas;
  }
  void FullMessage() {
    runner_.Run([&] { SendMessage(true, "full"); });
  }
  void SendApp() {
    runner_.Run([&] {
      const uint8_t data[8] = {'c', 'o', 'r', 'v', 'a', 'n', 'e', '!'};
      mgr_->SendAppDataRTCP(peer_, 3, 0x54455354, data, 8);  // "TEST"
      mgr_->SendAppDataRTCP(peer_, 3, 0x54455354, data, 6);  // refused: not whole words
      mgr_->SendAppDataRTCP(peer_, 3, 0x54455354, nullptr, 8);  // refused: no data
    });
  }
  // From this tool's thread, as a media channel would.
  void SendRtp(int count) {
    for (int i = 0; i < count; ++i) {
      uint8_t p[172] = {0x80, 111, 0, static_cast<uint8_t>(i), 0, 0, 0, 160, 0x0C, 0x0A, 0x0F, 0x0E};
      mgr_->SendMediaPacket(peer_, true, false, p, sizeof p);
      talk_base::Thread::SleepMs(2);
    }
  }
  int rtp() {
    std::lock_guard<std::mutex> l(mu_);
    return rtp_;
  }
  std::string app() {
    std::lock_guard<std::mutex> l(mu_);
    return app_;
  }
  void Destroy() {
    runner_.Run([&] {
      mgr_->DestroyTransportChannel(peer_);
      mgr_->StopRtpDumpWriter();
    });
  }

 private:
  std::string name_, peer_;
  talk_base::Thread owner_;
  Runner runner_;
  ZIDCacheMem cache_;
  std::unique_ptr<voip::TransportMgrImpl> mgr_;
  Side* other_ = nullptr;
  int messages_ = 0;
  std::atomic<bool> secure_{false};
  std::mutex mu_;
  std::vector<std::string> events_;
  int rtp_ = 0;
  std::string app_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string stun, turn, user, password;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (k == "--dir") g_dir = next();
    else if (k == "--stun") stun = next();
    else if (k == "--turn") turn = next();
    else if (k == "--user") user = next();
    else if (k == "--password-file") password = pair_support::FirstLine(next());
    else {
      fprintf(stderr, "unknown argument %s\n", k.c_str());
      return 2;
    }
  }
  if (g_dir.empty()) {
    fprintf(stderr, "usage: transport_pair --dir DIR [--stun H:P] [--turn H:P --user U --password-file F]\n");
    return 2;
  }
  mkdir((g_dir + "/messages").c_str(), 0700);
  voip::SetAgentVersion("ZLX_PP_build_10");
  Print("voip_version: " + voip::GetVoipVersion());

  im::SessionAllocPrms alloc;
  alloc.guid.SetRandomSessionGuid();
  if (!stun.empty()) alloc.stunAddresses = {stun};
  if (!turn.empty()) alloc.udpRelayAddresses = {turn};
  alloc.iceUsername = user;
  alloc.iceCredential = password;

  {
    Side alice("alice", "bob"), bob("bob", "alice");
    alice.Make(&bob, true, false);
    bob.Make(&alice, true, true);
    bob.CreateChannel(2, true, alloc);
    alice.CreateChannel(1, false, alloc);
    Check(WaitFor([&] { return alice.secure() && bob.secure(); }, 20000), "ZRTP secure on both sides");
    std::string a = alice.Sas(), b = bob.Sas();
    Print("sas alice: " + a);
    Print("sas bob: " + b);
    Check(!a.empty() && a == b, "the same SAS on both sides");
    alice.FullMessage();
    alice.SendApp();
    alice.SendRtp(100);
    bob.SendRtp(100);
    Check(WaitFor([&] { return bob.app().size() == 20 && bob.rtp() >= 95 && alice.rtp() >= 95; }, 5000),
          "bob got the 20-byte APP packet and both sides the RTP packets (" + std::to_string(alice.rtp()) + ", " +
              std::to_string(bob.rtp()) + ")");
    Check(bob.app().substr(12) == "corvane!", "the APP packet carries its 8 bytes");
    // Everything queued reaches the wire and the dumps before the end.
    talk_base::Thread::SleepMs(300);
    alice.Destroy();
    bob.Destroy();
  }
  return pair_support::Verdict();
}
