/*
 * Tests the receive-side bandwidth estimate and the statistics around it. RunPath simulates a
 * sender and a bottleneck queue, passes each arrival through the timestamp converter into the
 * buffer model, and collects the results in a report. The other tests feed the model, the
 * converter and the percentile code hand-made sequences whose results can be worked out on paper.
 * Time is computed rather than measured, so no run depends on the machine's speed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "transport/bw_estimator/percentile_estimator.h"
#include "transport/bw_estimator/vbv_bw.h"

namespace webrtc {
namespace {

struct PathResult {
  double mean_estimate;
  double mean_confidence;
  BwEstimatorStatisticReport report;
};

// Frames every `frame_ms` (a large frame each second) from a source that
// alternates between `high` and `low` kbit/s every 2 s, through a bottleneck
// of `bottleneck` kbit/s: the queue fills and drains. Measured by the buffer
// model over the last 20 s of a 30 s run.
PathResult RunPath(int levels, int rate_hz, int bottleneck, int high, int low, int frame_ms, double threshold) {
  std::unique_ptr<vbv_bw_state, void (*)(vbv_bw_state*)> model(vbv_bw_alloc(levels), vbv_bw_free);
  timestamp2ms_state converter;
  timestamp2ms_init(&converter, static_cast<uint32_t>(rate_hz));
  VoipBwEstimatorStat stat;
  // busy is the time in ms at which the bottleneck finishes its last packet; it carries the queue
  // from one frame to the next.
  double busy = 0, sum_estimate = 0, sum_confidence = 0;
  int samples = 0;
  const int frames = 30000 / frame_ms;
  for (int f = 0; f < frames; ++f) {
    const double sent = 1000.0 + f * frame_ms;
    // Widened to 64 bits before multiplying: the last 33 ms frame, 908, gives 29964 * 90000 =
    // 2696760000, beyond a 32-bit int.
    const uint32_t ts = static_cast<uint32_t>(static_cast<int64_t>(f) * frame_ms * rate_hz / 1000);
    const int send_kbps = (f * frame_ms / 2000) % 2 == 0 ? high : low;
    // kbit/s times ms gives bits. At 700 kbit/s and 33 ms that is 23100 / 8 = 2887 bytes, or 8661
    // for the tripled frame that comes every 30 frames.
    const int frame_bytes = send_kbps * frame_ms / 8 * (f % (1000 / frame_ms) == 0 ? 3 : 1);
    // Rounds up, so 2887 bytes make 3 packets of 962 + 28 = 990 bytes each.
    const int packets = (frame_bytes + 1199) / 1200;
    for (int p = 0; p < packets; ++p) {
      const int bytes = frame_bytes / packets + 28;
      // A packet starts when it is sent or when the link falls free, whichever is later. At 500
      // kbit/s, 990 bytes take 15.84 ms, so three need about 47.5 ms of a 33 ms frame and the
      // queue grows.
      const double start = busy > sent ? busy : sent;
      busy = start + bytes * 8.0 / bottleneck;
      // The constant 20 ms path delay comes after the queue and does not occupy the link.
      const uint32_t arrival = static_cast<uint32_t>(busy + 20);
      vbv_bw_result r;
      vbv_bw_on_packet_rx3(model.get(), bytes, arrival, timestamp2ms_run(&converter, ts, arrival), &r);
      // Leaves the first 10 s out of the averages so the model can settle; with 33 ms frames,
      // counting starts at frame 304.
      if (f * frame_ms >= 10000) {
        sum_estimate += r.estimate_kbps;
        sum_confidence += r.confidence;
        samples++;
        stat.AddSample(static_cast<uint32_t>(r.estimate_kbps), r.confidence >= threshold, arrival,
                       static_cast<uint32_t>(r.buffer_bytes), static_cast<uint32_t>(r.buffer_ms));
      }
    }
  }
  PathResult out{sum_estimate / samples, sum_confidence / samples, {}};
  stat.GetReport(&out.report);
  return out;
}

// In each case the high rate exceeds the bottleneck and the low rate is below it, so the queue
// both fills and drains. The estimate may be off by a tenth, for example 450 to 550 for 500
// kbit/s.
TEST(BufferModel, FindsTheBottleneck) {
  struct Case {
    const char* what;
    int levels, rate_hz, bottleneck, high, low, frame_ms;
    double threshold;
  } cases[] = {
      {"video into 500 kbit/s", VBV_BW_VIDEO_LEVELS, 90000, 500, 700, 400, 33, 0.5},
      {"video into 1500 kbit/s", VBV_BW_VIDEO_LEVELS, 90000, 1500, 2000, 1000, 33, 0.5},
      {"audio into 100 kbit/s", VBV_BW_AUDIO_LEVELS, 48000, 100, 130, 80, 20, 0.75},
  };
  for (const Case& c : cases) {
    PathResult r = RunPath(c.levels, c.rate_hz, c.bottleneck, c.high, c.low, c.frame_ms, c.threshold);
    EXPECT_NEAR(r.mean_estimate, c.bottleneck, 0.1 * c.bottleneck) << c.what;
    EXPECT_GE(r.mean_confidence, c.threshold) << c.what;
    EXPECT_GT(r.report.reliableTimeMs, r.report.unreliableTimeMs) << c.what;
    EXPECT_NEAR(r.report.avgBandwidthKbps, c.bottleneck, 0.1 * c.bottleneck) << c.what;
    EXPECT_GT(r.report.maxBufferBytes, 0u) << c.what;
  }
}

TEST(BufferModel, ExactSpacingStaysUnreliable) {
  std::unique_ptr<vbv_bw_state, void (*)(vbv_bw_state*)> model(vbv_bw_alloc(VBV_BW_AUDIO_LEVELS), vbv_bw_free);
  VoipBwEstimatorStat stat;
  for (int i = 0; i < 500; ++i) {
    vbv_bw_result r;
    // Arrival and media time advance by the same 20 ms, so the packets show no queueing. The model
    // is expected to stay at its top level with zero confidence.
    vbv_bw_on_packet_rx3(model.get(), 200, 1000 + 20 * i, 20 * i, &r);
    EXPECT_EQ(r.estimate_kbps, VBV_BW_AUDIO_LEVELS - 1);
    EXPECT_EQ(r.confidence, 0.0f);
    stat.AddSample(static_cast<uint32_t>(r.estimate_kbps), r.confidence >= 0.75f, 1000 + 20 * i, 0, 0);
  }
  BwEstimatorStatisticReport report;
  stat.GetReport(&report);
  EXPECT_EQ(report.reliableTimeMs, 0u);
  // Time is counted between samples, so 500 samples span 499 gaps of 20 ms, or 9980 ms.
  EXPECT_EQ(report.unreliableTimeMs, 499u * 20);
  EXPECT_EQ(report.avgBandwidthKbps, 0u);
  BwEstimatorStatisticReport again;
  stat.GetReport(&again);
  EXPECT_EQ(again.unreliableTimeMs, 0u) << "a report empties the accumulator";
  EXPECT_EQ(vbv_bw_alloc(2), nullptr);
}

TEST(TimestampToMs, FollowsPauseAndDelayStep) {
  timestamp2ms_state st;
  timestamp2ms_init(&st, 90000);
  // Steady 20 ms packets, then a sender pause of 2 s (timestamps jump with
  // the arrivals), then the path delay steps up by 200 ms.
  uint32_t t = 1000, ts = 0, out = 0;
  for (int i = 0; i < 50; ++i, t += 20, ts += 1800) out = timestamp2ms_run(&st, ts, t);
  // The loop has already moved t on to the next packet, so the last arrival was at t - 20. At 90
  // kHz its 1800 ticks match 20 ms exactly.
  EXPECT_EQ(out, t - 20);
  t += 2000;
  // 180000 ticks are 2000 ms, so the pause appears equally in both clocks and must not count as
  // delay.
  ts += 180000;
  for (int i = 0; i < 50; ++i, t += 20, ts += 1800) out = timestamp2ms_run(&st, ts, t);
  EXPECT_NEAR(static_cast<int>(t - 20 - out), 0, 3);
  // A lasting step of the path delay is absorbed a little each second.
  t += 200;
  // Only the arrival moved by 200 ms while ts stayed on schedule, so the output should trail by
  // about that much.
  out = timestamp2ms_run(&st, ts, t);
  const int lag_at_step = static_cast<int>(t - out);
  t += 20;
  ts += 1800;
  for (int i = 0; i < 600; ++i, t += 20, ts += 1800) out = timestamp2ms_run(&st, ts, t);
  EXPECT_GE(lag_at_step, 190);
  // The 600 packets last 12 s. Losing an eighth each second leaves 200 * (7/8)^12, about 40 ms,
  // which is under the limit.
  EXPECT_LT(static_cast<int>(t - 20 - out), 50) << "an eighth of the step a second";
}

TEST(RateStatistics, WindowsAndPercentiles) {
  BitrateEstimator rate;
  // 125000 bytes are 1000000 bits, which over one second make 1000 kbit/s.
  rate.AddPacket(125000, 1000);
  rate.AddPacket(100, 2001);  // closes the first second: 1000 kbit/s
  rate.AddPacket(100, 5000);  // closes the second window (0 kbit/s), restarts at 5000
  rate.AddPacket(100, 9000);  // closes it again
  Percentiles p = rate.Percentile().GetPercentiles();
  EXPECT_EQ(p.maximum, 1000u);
  EXPECT_EQ(p.minimum, 0u);
  // The three closed windows hold 1000, 0 and 0, and the integer mean is 333.
  EXPECT_EQ(p.mean, 1000u / 3);
  IntegerPercentileEstimator e;
  for (uint32_t v = 1; v <= 20000; ++v) e.Add(v);
  EXPECT_EQ(e.Count(), 10000u) << "only the first 10000 are kept";
  p = e.GetPercentiles();
  EXPECT_EQ(p.minimum, 1u);
  EXPECT_EQ(p.maximum, 10000u);
  // The exact mean of 1 to 10000 is 5000.5, cut to an integer.
  EXPECT_EQ(p.mean, 5000u);
  // The 5% point is index 500 of the sorted values counted from 0, which holds 501; the other
  // percentiles follow the same rule.
  EXPECT_EQ(p.p5, 501u);
  EXPECT_EQ(p.p25, 2501u);
  EXPECT_EQ(p.p50, 5001u);
  EXPECT_EQ(p.p95, 9501u);
  p = e.GetPercentiles();
  EXPECT_EQ(p.maximum, 0u) << "emptied";
}

}  // namespace
}  // namespace webrtc
