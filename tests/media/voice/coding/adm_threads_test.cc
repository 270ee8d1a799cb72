// The decoding module's three callers at once: the network path delivering
// payloads, the playout thread taking frames and the engine worker reading
// statistics. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "coding/audio_decoding_module.h"
#include "transport/rtp_rtcp/rtp_receiver.h"

namespace webrtc {
namespace {

// The main thread plays out and drives the shared millisecond clock; the other two threads follow
// it until done is set.
TEST(AudioDecodingModuleThreads, NetworkPlayoutAndWorkerInterleave) {
  AudioDecodingModule* adm = AudioDecodingModule::CreateAudioDecodingModule(1);
  ASSERT_NE(adm, nullptr);
  std::atomic<uint32_t> clock{0};
  std::atomic<bool> done{false};
  std::thread network([&] {
    std::vector<uint8_t> payload(160);
    WebRtcRTPHeader header;
    header.header.ssrc = 9;
    for (int p = 0; p < 400; ++p) {
      for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(p * 7 + i);
      // Packets 49, 99 and so on are marked 127, eight of the 400.
      header.header.payloadType = p % 50 == 49 ? 127 : 0;  // a few malformed RED packets too
      header.header.sequenceNumber = static_cast<uint16_t>(p);
      header.header.timestamp = static_cast<uint32_t>(p * 160);
      // After delivery the thread waits until the clock reaches p x 20 ms, the pace of 160 samples
      // at 8 kHz. Setting done also ends the wait.
      adm->OnReceivedRtpPayloadData2(payload.data(), static_cast<int>(payload.size()), header, clock.load() + 20);
      while (!done && clock.load() < static_cast<uint32_t>(p * 20)) std::this_thread::yield();
    }
  });
  std::thread worker([&] {
    JitterAndLostStatistics jitter;
    AudioConcealmeantStatistics conceal;
    while (!done) {
      adm->GetAudioJitterAndLossStat(jitter, conceal);
      adm->SetWarningTonePlayoutEnable(jitter.packetsReceived % 2 == 0);
      std::this_thread::yield();
    }
  });
  AudioFrame frame;
  int ok = 0;
  // 900 steps of 10 ms cover 9 s, more than the 8 s of packets.
  for (int step = 0; step < 900; ++step) {
    clock += 10;
    int delay = 0;
    if (adm->GetPlayoutData10Ms(16000, frame, clock.load(), 0, &delay) == 0) {
      ++ok;
      EXPECT_EQ(frame.samples_per_channel_, 160);
    }
  }
  // Must be set before the joins, as the worker loops until then. The module is destroyed only
  // after both threads have stopped using it.
  done = true;
  network.join();
  worker.join();
  EXPECT_GT(ok, 800);
  AudioDecodingModule::DestroyAudioDecodingModule(adm);
}

}  // namespace
}  // namespace webrtc
