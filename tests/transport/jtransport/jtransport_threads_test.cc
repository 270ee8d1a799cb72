// The peer transport driven from another thread, as the transport manager
// drives it: synchronous operations wait for everything posted before them,
// asynchronous ones arrive in order, packets handed in from outside are
// copied, and destruction from the owner thread stops everything. Virtual
// time; also run under ThreadSanitizer.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/jtransport/jtransport.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transport/zid_cache/ZIDCacheMem.h"

namespace voip {
namespace {

class Observer : public JTransportObserver {
 public:
  void OnTransportChannelInitialized(const std::string& peer) override {
    EXPECT_TRUE(network->IsCurrent());
    initialised = true;
  }
  void OnTransportStateChanged(const std::string&, ConnectionState, const cricket::Candidate&, ConnectionState,
                               const cricket::Candidate&) override {
    EXPECT_TRUE(network->IsCurrent());
  }
  void OnTransportPacketReceived(const std::string&, bool, const char*, size_t) override {}
  void OnTransportCandidateReady(const std::string& peer) override {
    EXPECT_TRUE(network->IsCurrent());
    ++ready;
  }
  void OnZRTPStateChanged(const std::string&, ZrtpSession::ZrtpState, int, const std::string&) override {}

  talk_base::Thread* network = nullptr;
  std::atomic<bool> initialised{false};
  std::atomic<int> ready{0};
};

TEST(JTransportThreads, OperationsFromTheOwnerThreadRunInOrderOnTheNetworkThread) {
  talk_base::ScopedFakeClock clock(1000 * talk_base::kNumNanosecsPerMillisec);
  talk_base::Thread network;
  network.SetName("network");
  ASSERT_TRUE(network.Start());
  ZIDCacheMem cache;
  pcap::RtpFileWriter dump("/tmp");
  Observer observer;
  observer.network = &network;
  JTransportSettings settings;
  settings.loopback_only = true;
  settings.zid_cache = &cache;
  {
    JTransport t(network, observer, dump, settings);
    // Posted before the synchronous creation, so applied to it.
    t.SetAllocatorFlags(cricket::PORTALLOCATOR_DISABLE_TCP | cricket::PORTALLOCATOR_DISABLE_STUN);
    t.UpdateIceServer("", {});
    ASSERT_TRUE(t.CreateTransportChannels("bob", false, false, talk_base::ProxyInfo()));
    EXPECT_FALSE(t.CreateTransportChannels("bob", false, false, talk_base::ProxyInfo()));
    EXPECT_FALSE(t.GetZrtpHelloHash().empty());
    for (int i = 0; i < 100 && !observer.initialised; ++i) {
      clock.AdvanceTimeMillis(5);
      std::vector<cricket::Candidate> none;
      t.GetLocalCandidates(&none, true);  // a synchronous call lets the thread catch up
    }
    EXPECT_TRUE(observer.initialised);
    std::vector<cricket::Candidate> all;
    t.GetLocalCandidates(&all, true);
    ASSERT_FALSE(all.empty());
    for (const cricket::Candidate& c : all) EXPECT_EQ("local", c.type());
    // Packets from this thread are copied; the caller's buffer is its own again.
    for (int i = 0; i < 100; ++i) {
      std::vector<char> p(100, static_cast<char>(i));
      p[0] = static_cast<char>(0x80);
      t.SendMediaPacket(true, p);
    }
    t.EnableRtpDump(true);
    t.SetFastConnectEnabled(true);
    t.UpdateOutgoingMediaState();
    t.ForceChannelConnect();
    t.SetPeerZrtpHelloHash("");
    t.ReceiveRemoteCandidates({});
  }  // destroyed from this thread while work may still be queued
  network.Stop();
}

}  // namespace
}  // namespace voip
