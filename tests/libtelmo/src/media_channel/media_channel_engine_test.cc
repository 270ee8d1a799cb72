// The media channel over a real voice engine (without a sound device): what
// a peer sends that is short, cut or garbled is refused without harm, and a
// packet racing the channel's destruction on the network thread never
// reaches a channel (neither the one going nor a later one with its id).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "jitter/jitter_estimator.h"
#include "media_channel/media_channel.h"
#include "null_call_stat.h"
#include "services/engine_parts.h"
#include "voe/voice_engine.h"
#include "voe_wrap/voe_wrap.h"

namespace voip {
namespace {

// The packets each call id's voice channel had received when it went.
class ReceivedCounts : public fakes::NullCallStat {
 public:
  void SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitter, const webrtc::LevelStatistics&,
                    const webrtc::BwEstimatorStatisticReport&, const webrtc::AudioConcealmeantStatistics&) override {
    std::lock_guard<std::mutex> lock(mutex);
    received[callId] = jitter.packetsReceived;
  }
  std::mutex mutex;
  std::map<int, int> received;
};

class Parts : public EngineParts {
 public:
  std::unique_ptr<call_stat::CallStatInt> CreateCallStat() override {
    auto made = std::make_unique<ReceivedCounts>();
    counts = made.get();
    return made;
  }
  ReceivedCounts* counts = nullptr;
};

class Quiet : public MediaChannelObserver {
 public:
  void OnMediaAppData(const std::string&, unsigned char, unsigned, const std::string&) override {}
  void OnMediaTransportQualityChanged(const std::string&, ConnectionQuality) override {}
  bool OnMediaSendPacket(const std::string&, bool, bool, const uint8_t*, unsigned) override { return true; }
  void OnMediaRecvStreamStarted(const std::string&, bool) override {}
};

// One PCMU packet of 20 ms of silence, numbered `n`.
std::vector<uint8_t> Pcmu(uint16_t n) {
  std::vector<uint8_t> p(12 + 160, 0xFF);
  p[0] = 0x80;
  p[1] = 0;  // PCMU
  p[2] = n >> 8;
  p[3] = n & 0xFF;
  const uint32_t ts = n * 160u;
  for (int i = 0; i < 4; ++i) p[4 + i] = ts >> (24 - 8 * i);
  p[8] = 0x12;
  p[9] = 0x34;
  p[10] = 0x56;
  p[11] = 0x78;
  return p;
}

class MediaChannelEngine : public ::testing::Test {
 protected:
  MediaChannelEngine() {
    previous_ = SetEngineParts(&parts_);
    call_stat::CallStatInt::Destroy();
    media_.Start();
    worker_.Start();
    engine_ = webrtc::VoiceEngine::CreateVoiceEngine(media_, worker_);
    wrap_ = std::make_unique<VoEWrapImpl>(*engine_);
    ok_ = wrap_->Init(true, nullptr, false) && call_stat::CallStatInt::Get();
  }
  ~MediaChannelEngine() override {
    wrap_.reset();
    EXPECT_TRUE(webrtc::VoiceEngine::DestroyVoiceEngine(engine_, false));
    worker_.Stop();
    media_.Stop();
    call_stat::CallStatInt::Destroy();
    SetEngineParts(previous_);
  }
  std::unique_ptr<MediaChannelImpl> Channel(int callId) {
    return std::make_unique<MediaChannelImpl>(*wrap_, nullptr, callId, false, "peer", quiet_, nullptr);
  }
  int Received(int callId) {
    std::lock_guard<std::mutex> lock(parts_.counts->mutex);
    auto it = parts_.counts->received.find(callId);
    return it == parts_.counts->received.end() ? -1 : it->second;
  }

  Parts parts_;
  EngineParts* previous_ = nullptr;
  talk_base::Thread media_, worker_;
  webrtc::VoiceEngine* engine_ = nullptr;
  std::unique_ptr<VoEWrapImpl> wrap_;
  Quiet quiet_;
  bool ok_ = false;
};

TEST_F(MediaChannelEngine, ShortCutAndGarbledPacketsAreRefusedAndGoodOnesStillCount) {
  ASSERT_TRUE(ok_);
  auto channel = Channel(1);
  ASSERT_TRUE(channel->CreateMediaChannel());
  const std::vector<uint8_t> good = Pcmu(1);
  for (unsigned length : {0u, 1u, 3u, 4u, 11u, 12u}) channel->RecvAudioPacket(good.data(), length);
  channel->RecvAudioPacket(nullptr, 100);
  std::mt19937 random(42);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bad = Pcmu(static_cast<uint16_t>(100 + i));
    bad.resize(random() % (bad.size() + 1));
    for (int flips = random() % 6; flips > 0 && !bad.empty(); --flips)
      bad[random() % bad.size()] ^= 1u << (random() % 8);
    channel->RecvAudioPacket(bad.data(), static_cast<unsigned>(bad.size()));
  }
  // Packets of another stream, afterwards: received as they should be.
  for (uint16_t n = 0; n < 50; ++n) {
    std::vector<uint8_t> p = Pcmu(n);
    p[11] = 0x79;
    channel->RecvAudioPacket(p.data(), static_cast<unsigned>(p.size()));
  }
  channel->DestroyMediaChannel();
  EXPECT_GE(Received(1), 50);
}

TEST_F(MediaChannelEngine, PacketsRacingDestructionReachNoChannel) {
  ASSERT_TRUE(ok_);
  auto going = Channel(1);
  std::atomic<bool> stop{false};
  std::atomic<unsigned> sent{0};
  // The transport's network thread, delivering whatever the channel's state.
  std::thread network([&] {
    uint16_t n = 0;
    while (!stop.load()) {
      const std::vector<uint8_t> p = Pcmu(n++);
      going->RecvAudioPacket(p.data(), static_cast<unsigned>(p.size()));
      sent.fetch_add(1);
    }
  });
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(going->CreateMediaChannel());
    const unsigned before = sent.load();
    while (sent.load() < before + 5) std::this_thread::yield();
    going->DestroyMediaChannel();
  }
  // The next channel takes the freed id; the first one's packets stay out.
  auto next = Channel(2);
  ASSERT_TRUE(next->CreateMediaChannel());
  const unsigned before = sent.load();
  while (sent.load() < before + 200) std::this_thread::yield();
  stop = true;
  network.join();
  next->DestroyMediaChannel();
  EXPECT_EQ(0, Received(2));
}

}  // namespace
}  // namespace voip
