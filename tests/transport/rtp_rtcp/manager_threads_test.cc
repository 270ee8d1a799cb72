// The managers and sessions live on their own kit thread; every call here
// comes from the test's thread and must be carried over (sent, or posted for
// video frames) without a data race. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/thread.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"

namespace webrtc {
namespace {

class CountingTransport : public Transport {
 public:
  int SendRtpPacket(const void*, int n) override {
    rtp++;
    return n;
  }
  int SendRTCPPacket(const void*, int n) override {
    rtcp++;
    return n;
  }
  std::atomic<int> rtp{0}, rtcp{0};
};

TEST(ManagerThreads, CallsFromAnotherThreadRunOnTheManagersThread) {
  talk_base::Thread net;
  ASSERT_TRUE(net.Start());
  CountingTransport transport;
  {
    auto video = std::make_unique<RtpRtcpMgr>(false, &net);
    auto audio = std::make_unique<RtpRtcpMgr>(true, &net);
    RtpRtcpImpl* v = video->CreateRtpRtcpChannel(3, 300, 30, 2000);
    RtpRtcpImpl* a = audio->CreateRtpRtcpChannel(3, 0, 0, 0);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(video->CreateRtpRtcpChannel(3, 300, 30, 2000), nullptr) << "one session per id";
    EXPECT_EQ(video->CreateRtpRtcpChannel(32, 300, 30, 2000), nullptr);
    v->RegisterSendTransport(&transport);
    a->RegisterSendTransport(&transport);
    v->SetSendingStatus(true);
    a->SetSendingStatus(true);
    const uint8_t opus[40] = {0x08};
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x65};
    frame.resize(3000, 0x33);
    RTPFragmentationHeader none;
    for (uint32_t i = 0; i < 50; ++i) {
      EXPECT_EQ(audio->SendOutgoingData_Audio(1, 0, 121, i * 320, opus, sizeof(opus), nullptr), 0);
      RTPVideoTypeHeader h;
      h.pictureId = static_cast<uint16_t>(i);
      h.frameType = i == 0 ? kVideoFrameKey : kVideoFrameDelta;
      video->SendOutgoingData_Video(kH264PayloadType, i * 3000, frame.data(), static_cast<uint32_t>(frame.size()), none,
                                    h);
      int mode = 0;
      video->HaveCongestion(&mode);
      v->SetJitterBufferFlags(i == 25 ? 1 : 0);
      BwEstimatorStatisticReport report;
      VideoRetransmitStatistics retransmit;
      v->GetVideoBwStatReport(report, retransmit);
    }
    video->Flush();
    EXPECT_GE(transport.rtp.load(), 50) << "audio packets went out at once";
    int mode = 0;
    video->HaveCongestion(&mode);
    EXPECT_EQ(mode, 1) << "flag bit 0 stays on";
    video->DestroyRtpRtcpChannel(3);
    // The audio manager and its session go with their owner, queued work and all.
  }
  net.Stop();
}

}  // namespace
}  // namespace webrtc
