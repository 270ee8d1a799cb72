// pacer_sim: the send pacer on a kit thread in virtual time, fed by a video
// source, printing every push and every send so that an outside model of
// the budget rule can replay the run.
//
//   pacer_sim [--kbps N] [--seconds S] [--frame-ms MS] [--packets N] [--bytes N]
//             [--burst-at MS --burst N]
//
// Every --frame-ms a frame of --packets packets of --bytes bytes is pushed at
// normal priority; --burst-at pushes N more packets at once at that time.
// The network rate is --kbps (the pacer's target becomes 2 x kbps + 1000).
// Output: "push <ms> <seq> <bytes>", "send <ms> <seq> <bytes>", and
// "target <kbps>" first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_rtcp/outgoing_queue.h"

namespace {

class Printer : public webrtc::OutgoingQueue::Callback {
 public:
  bool TimeToSendPacket(uint32_t ssrc, uint32_t seq, uint32_t now, const uint8_t* packet,
                        uint32_t length) override {
    std::printf("send %u %u %u\n", now, seq, length);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int kbps = 1000, seconds = 2, frame_ms = 40, packets = 4, bytes = 1000, burst_at = -1, burst = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--kbps") kbps = v;
    else if (a == "--seconds") seconds = v;
    else if (a == "--frame-ms") frame_ms = v;
    else if (a == "--packets") packets = v;
    else if (a == "--bytes") bytes = v;
    else if (a == "--burst-at") burst_at = v;
    else if (a == "--burst") burst = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (bytes < 12 || bytes > 1500 || frame_ms <= 0 || packets < 0 || seconds <= 0) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  talk_base::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(1000);
  talk_base::AutoThread thread;
  Printer printer;
  webrtc::OutgoingQueue pacer(printer, 2000, &thread);
  pacer.UpdateBitrateLimits(kbps);
  std::printf("target %d\n", pacer.TargetKbps());
  pacer.Enable(true);
  uint16_t seq = 0;
  std::vector<uint8_t> packet(static_cast<size_t>(bytes), 0);
  packet[0] = 0x80;
  packet[1] = 120;
  auto push = [&](uint32_t now) {
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    std::printf("push %u %u %d\n", now, seq, bytes);
    pacer.PushPacket(packet.data(), static_cast<uint16_t>(bytes), webrtc::OutgoingQueue::kNormalPriority);
    seq++;
  };
  const uint32_t start = talk_base::Time();
  for (int t = 0; t < seconds * 1000; ++t) {
    uint32_t now = start + static_cast<uint32_t>(t);
    // Pushes come before the pass due at the same millisecond, as a frame
    // posted to the manager's thread ahead of the pacer's timer would.
    if (t % frame_ms == 0) {
      for (int j = 0; j < packets; ++j) push(now);
    }
    if (t == burst_at) {
      for (int j = 0; j < burst; ++j) push(now);
    }
    thread.ProcessMessages(0);
    clock.AdvanceTimeMillis(1);
  }
  return 0;
}
