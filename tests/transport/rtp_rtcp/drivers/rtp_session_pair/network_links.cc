/*
 * Joins a sending side "a" to peers "b0", "b1" and so on through real transport managers in one
 * process. While connecting, a Side's manager callbacks pass its current transport message to a
 * relay, which delivers it to the other Side; Connect polls until the secure counts are reached.
 * Media then goes from a NetWire through the sending Side's manager, arrives in the receiving
 * Side's Inbox and waits there until Due takes it. Manager setup, channel changes and transport
 * messages run on a Side's owner thread, while sends and Due run on the caller's, so the Inbox is
 * locked and the secure count is atomic.
 */
#include "network_links.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "base/messagehandler.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "transportmgr/transportmgr.h"
#include "transport/zid_cache/ZIDCacheMem.h"
#include "support/pair/pair.h"

namespace session_pair {
namespace {

const uint8_t kH264PayloadType = 122;

using pair_support::Runner;

// Packets a manager's receiver got, per peer and kind, until the tool takes them.
class Inbox {
 public:
  void Put(const std::string& peer, bool audio, const uint8_t* data, unsigned length) {
    std::lock_guard<std::mutex> l(mu_);
    queue_[Key(peer, audio)].emplace_back(data, data + length);
  }
  // Empties the queue in arrival order; a peer with nothing waiting gives an empty vector.
  std::vector<Bytes> Take(const std::string& peer, bool audio) {
    std::lock_guard<std::mutex> l(mu_);
    std::deque<Bytes>& q = queue_[Key(peer, audio)];
    std::vector<Bytes> out(std::make_move_iterator(q.begin()), std::make_move_iterator(q.end()));
    q.clear();
    return out;
  }

 private:
  // RTP and RTCP of one kind share a queue, for example "b0/v" for both from b0's video, so the
  // taker has to tell them apart.
  static std::string Key(const std::string& peer, bool audio) { return peer + (audio ? "/a" : "/v"); }
  std::mutex mu_;
  std::map<std::string, std::deque<Bytes>> queue_;
};

// One engine's transport manager on its own owner thread.
class Side : public voip::TransportMgrObserver, public voip::MediaPacketsReceiver {
 public:
  explicit Side(const std::string& name) : name_(name), runner_(owner_) {
    owner_.SetName("owner." + name);
    owner_.Start();
    // The manager is created on its owner thread, which therefore has to be started first.
    runner_.Run([this] {
      voip::TransportMgrSettings s;
      s.transport.loopback_only = true;
      s.transport.extra_allocator_flags = cricket::PORTALLOCATOR_DISABLE_TCP;
      s.transport.zid_cache = &cache_;
      s.dump_folder = "/tmp";
      mgr_ = std::make_unique<voip::TransportMgrImpl>(*this, owner_, nullptr, s);
      mgr_->UpdateOutgoingMediaState(true, true);
    });
  }
  ~Side() override {
    // Channels and manager go on the owner thread while it still runs; after Stop nothing could
    // execute this task.
    runner_.Run([this] {
      for (const std::string& p : peers_) mgr_->DestroyTransportChannel(p);
      mgr_.reset();
    });
    owner_.Stop();
  }

  // `relay(peer, text)`: hands a message for `peer` to the side that plays it.
  void Open(const std::string& peer, bool hold, std::function<void(const std::string&, const std::string&)> relay) {
    // Set before the channel exists, because the manager's callbacks call relay_ and an empty
    // std::function throws.
    relay_ = std::move(relay);
    runner_.Run([&] {
      peers_.push_back(peer);
      mgr_->CreateTransportChannel(peer, this, 1, false, hold, nullptr, false);
    });
  }
  void Deliver(const std::string& peer, const std::string& text) {
    // Posted rather than run, so a relaying side does not wait for the other one's thread. The
    // strings are captured by value because the task can outlive this call.
    runner_.Post([this, peer, text] {
      mgr_->ReceiveTransportMsg(peer, text);
      mgr_->ForceChannelConnect(peer);
    });
  }
  void Send(const std::string& peer, bool audio, bool rtcp, const void* data, int length) {
    mgr_->SendMediaPacket(peer, audio, rtcp, static_cast<const uint8_t*>(data), static_cast<unsigned>(length));
  }
  // Waits until the messages posted to the owner thread so far are applied.
  void Sync() {
    runner_.Run([] {});
  }
  int secure() const { return secure_; }
  Inbox& inbox() { return inbox_; }

  void OnTransportMgr_ChannelInitialized(const std::string& peer) override { Relay(peer); }
  void OnTransportMgr_MessageAvailable(const std::string& peer) override { Relay(peer); }
  void OnTransportMgr_ConnectionStateChanged(const std::string&, voip::ConnectionState, voip::ConnectionState) override {}
  void OnTransportMgr_IncomingMediaStateChanged(const std::string&, bool, bool) override {}
  void OnTransportMgr_JitterBufferFlagsReceived(const std::string&, unsigned) override {}
  void OnTransportMgr_ZrtpStateChanged(const std::string& peer, voip::ZrtpState state) override {
    std::printf("network %s: ZRTP state %d with %s%s\n", name_.c_str(), static_cast<int>(state), peer.c_str(),
                state == voip::ZrtpState_SecureVerified ? (", SAS " + mgr_->GetZrtpSAS(peer)).c_str() : "");
    std::fflush(stdout);
    if (state == voip::ZrtpState_SecureVerified) ++secure_;
  }
  void RecvMediaPacket(const std::string& peer, bool audio, const uint8_t* data, unsigned length) override {
    inbox_.Put(peer, audio, data, length);
  }

 private:
  void Relay(const std::string& peer) { relay_(peer, mgr_->GetCurrentTransportMessage(peer, false)); }

  std::string name_;
  talk_base::Thread owner_;
  Runner runner_;
  ZIDCacheMem cache_;
  std::unique_ptr<voip::TransportMgrImpl> mgr_;
  std::vector<std::string> peers_;
  std::function<void(const std::string&, const std::string&)> relay_;
  std::atomic<int> secure_{0};
  Inbox inbox_;
};

// Sends through `from` to `peer`; Due hands out what `to` received from `from_name`.
class NetWire : public Wire {
 public:
  NetWire(Side& from, const std::string& peer, Side& to, const std::string& from_name, bool audio, double loss,
          uint32_t seed)
      : from_(from), peer_(peer), to_(to), from_name_(from_name), audio_(audio), loss_(loss), rng_(seed) {}
  int SendRtpPacket(const void* d, int n) override { return Put(d, n, false); }
  int SendRTCPPacket(const void* d, int n) override { return Put(d, n, true); }
  // The time is ignored: real transports set the delay, so this returns whatever has arrived since
  // the last call.
  std::vector<Bytes> Due(uint32_t) override { return to_.inbox().Take(from_name_, audio_); }

 private:
  int Put(const void* d, int n, bool rtcp) {
    auto p = static_cast<const uint8_t*>(d);
    // Called before the loss draw, so the hook also sees packets that are then dropped.
    if (on_send) on_send(Bytes(p, p + n));
    // The mask removes the RTP marker bit: a second byte of 0xFA gives 0x7A, which is 122. RTCP
    // and audio are exempt from loss.
    const bool video_rtp = !audio_ && !rtcp && n > 1 && (p[1] & 0x7F) == kH264PayloadType;
    // The draw lies in [0, 1), so a loss of 0 drops nothing and 0.05 about one packet in twenty. A
    // dropped packet still returns n, so the sender takes it as sent.
    if (video_rtp && std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) return n;
    from_.Send(peer_, audio_, rtcp, d, n);
    return n;
  }
  Side& from_;
  std::string peer_;
  Side& to_;
  std::string from_name_;
  bool audio_;
  double loss_;
  std::mt19937 rng_;
};

}  // namespace

// Members are destroyed in reverse order: the wires go before the Sides they refer to, and the
// peers before A, which their relays capture by reference.
struct NetworkLinks::Impl {
  std::unique_ptr<Side> a;
  std::vector<std::unique_ptr<Side>> peers;
  std::vector<std::unique_ptr<NetWire>> out_audio, out_video, back_audio, back_video;
};

NetworkLinks::NetworkLinks(int peers, double video_loss) : impl_(std::make_unique<Impl>()) {
  impl_->a = std::make_unique<Side>("a");
  for (int i = 0; i < peers; ++i) {
    impl_->peers.push_back(std::make_unique<Side>("b" + std::to_string(i)));
    Side& a = *impl_->a;
    Side& b = *impl_->peers.back();
    const std::string name = "b" + std::to_string(i);
    // The fourth argument must be the name under which the receiving Side opened its channel,
    // since that name keys its Inbox: a peer knows A as "a", and A knows the peer as "b0". Loss
    // applies to A's outgoing video alone.
    impl_->out_audio.push_back(std::make_unique<NetWire>(a, name, b, "a", true, 0.0, 10 + i));
    impl_->out_video.push_back(std::make_unique<NetWire>(a, name, b, "a", false, video_loss, 20 + i));
    impl_->back_audio.push_back(std::make_unique<NetWire>(b, "a", a, name, true, 0.0, 50 + i));
    impl_->back_video.push_back(std::make_unique<NetWire>(b, "a", a, name, false, 0.0, 60 + i));
  }
}

// Defined here because deleting the unique_ptr needs the complete Impl.
NetworkLinks::~NetworkLinks() = default;

bool NetworkLinks::Connect(int ms, bool peers_first) {
  Side& a = *impl_->a;
  // One deadline covers both waits below, so time spent on the peers' first messages shortens the
  // wait for security.
  const int64_t end = talk_base::TimeMillis64() + ms;
  // Shared with the relays by value, since they stay in the Sides and may run after Connect
  // returns.
  auto relayed = std::make_shared<std::atomic<int>>(0);
  // A's messages go to the peer they name; each peer's go to A.
  auto from_a = [this](const std::string& peer, const std::string& text) {
    // The peer's index is read back from its name: "b1" gives "1", so peers[1]. Names must keep
    // this form.
    impl_->peers[std::stoi(peer.substr(1))]->Deliver("a", text);
  };
  for (size_t i = 0; i < impl_->peers.size(); ++i) {
    const std::string name = "b" + std::to_string(i);
    impl_->peers[i]->Open("a", true, [&a, name, relayed](const std::string&, const std::string& text) {
      // Deliver comes before the increment, so once the count is seen below, the message is
      // already queued on A's thread.
      a.Deliver(name, text);
      ++*relayed;
    });
  }
  if (peers_first) {
    while (*relayed < static_cast<int>(impl_->peers.size())) {
      if (talk_base::TimeMillis64() >= end) return false;
      talk_base::Thread::SleepMs(1);
    }
    // The count shows that messages were posted, not handled; this waits until A's manager has
    // taken them, before A opens its channels.
    a.Sync();
  }
  for (size_t i = 0; i < impl_->peers.size(); ++i) a.Open("b" + std::to_string(i), false, from_a);
  auto done = [&] {
    // With two peers, A must count 2 and both peers at least 1, as the two ends of a channel
    // report security separately.
    if (a.secure() < static_cast<int>(impl_->peers.size())) return false;
    for (auto& p : impl_->peers)
      if (p->secure() < 1) return false;
    return true;
  };
  while (!done()) {
    if (talk_base::TimeMillis64() >= end) return false;
    talk_base::Thread::SleepMs(5);
  }
  return true;
}

// The index is not checked and must be below the peer count given to the constructor. The wire
// stays owned by this object.
Wire* NetworkLinks::Out(int peer, bool audio) {
  return audio ? impl_->out_audio[peer].get() : impl_->out_video[peer].get();
}

// The opposite direction: sending goes from the peer to A, and Due returns what A received from
// that peer.
Wire* NetworkLinks::Back(int peer, bool audio) {
  return audio ? impl_->back_audio[peer].get() : impl_->back_video[peer].get();
}

}  // namespace session_pair
