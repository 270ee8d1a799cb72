/*
 * Exercises the jitter buffer through its C interface, with arrival and playout times passed in as
 * numbers, so nothing waits in real time. A packet enters through jb_put_data, which answers
 * JB_QUEUED or JB_REJECTED, and leaves through jb_get_packet followed by jb_free_packet. Several
 * tests also read or set fields of jb_state, so they depend on its layout too. The last test mixes
 * random puts and gets and checks the ring's fill level after each round.
 */
#include "jitter/voip_jitter_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct JbDeleter {
  void operator()(jb_state* jb) const { jb_delete(jb); }
};
using Jb = std::unique_ptr<jb_state, JbDeleter>;

constexpr int kRate = 8000;
const uint8_t kPayload[160] = {};

// Timestamps follow the sequence number at 160 ticks each, 20 ms at kRate, whatever the arrival. A
// len above 160 would read past kPayload.
int Put(jb_state* jb, uint32_t ssrc, int seq, int arrival, int len = 160) {
  return jb_put_data(jb, kPayload, len, ssrc, 0, seq, arrival, static_cast<uint32_t>(seq) * 160, kRate);
}

// Takes every packet playout would hand out at `now`, in order.
std::vector<int> Drain(jb_state* jb, int now) {
  std::vector<int> seqs;
  while (const jb_packet_header* h = jb_get_packet(jb, 1, 0, 2000, 20, now, nullptr)) {
    // The number is copied before jb_free_packet gives the header back. `now` stays fixed, so the
    // loop ends once nothing more is due at that moment.
    seqs.push_back(h->seq);
    jb_free_packet(jb, h);
  }
  return seqs;
}

TEST(JitterBufferFilter, SsrcSwitchesOnTheFourthPacketAndForeignPacketsWait) {
  Jb jb(jb_new(JB_RING_BYTES));
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 1, 10, 0));
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 2, 500, 20));  // candidate, queued
  EXPECT_EQ(JB_REJECTED, Put(jb.get(), 3, 900, 40)) << "a third source while counting";
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 2, 501, 60));
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 2, 502, 80));
  EXPECT_EQ(1u, jb->ssrc);
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 2, 503, 100)) << "the fourth packet switches and is kept";
  EXPECT_EQ(2u, jb->ssrc);
  EXPECT_EQ(JB_REJECTED, Put(jb.get(), 2, 503, 110)) << "and its number is now taken";
  // Packet 10 of source 1 was queued but does not come out: after the switch only the new source's
  // packets are delivered, including those stored while it was a candidate.
  EXPECT_EQ((std::vector<int>{500, 501, 502, 503}), Drain(jb.get(), 1000));

  // A third source is refused while a candidate counts, and becomes the
  // candidate once 99 ms pass without an accepted packet.
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 4, 7, 1000));
  // The last accepted packet came at 1000. Both refusals hit source 5, but the second clears
  // candidate 4, so the packet at 1101 starts a new count.
  EXPECT_EQ(JB_REJECTED, Put(jb.get(), 5, 8, 1099));
  EXPECT_EQ(JB_REJECTED, Put(jb.get(), 5, 8, 1100)) << "forgets the candidate";
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 5, 9, 1101));
  EXPECT_EQ(1, jb->cand_count);
  EXPECT_EQ(5u, jb->cand_ssrc);
}

TEST(JitterBufferFilter, DuplicatesGapsJumpsAndWrap) {
  Jb jb(jb_new(JB_RING_BYTES));
  struct Step {
    int seq, arrival, result;
  };
  // The steps share one buffer, so their order matters. 900 is 797 ahead of 103: refused at 10, it
  // is taken at 1003, 1000 ms after the last accepted arrival at 3. 899 then lies before the new
  // start, as 99 did before 100.
  const Step steps[] = {
      {100, 0, JB_QUEUED},   {100, 1, JB_REJECTED},  // duplicate
      {103, 2, JB_QUEUED},   {101, 3, JB_QUEUED},    // fills a gap
      {101, 4, JB_REJECTED}, {99, 5, JB_REJECTED},   // before the start
      {900, 10, JB_REJECTED},                        // > 511 ahead within 1000 ms
      {900, 1003, JB_QUEUED},                        // ... then restarts
      {899, 1004, JB_REJECTED},                      // the restart cleared the map
  };
  for (const Step& s : steps) EXPECT_EQ(s.result, Put(jb.get(), 1, s.seq, s.arrival)) << s.seq;

  Jb wrap(jb_new(JB_RING_BYTES));
  EXPECT_EQ(JB_QUEUED, Put(wrap.get(), 1, 65534, 0));
  EXPECT_EQ(JB_QUEUED, Put(wrap.get(), 1, 0, 1));
  EXPECT_EQ(JB_QUEUED, Put(wrap.get(), 1, 65535, 2)) << "the gap before the wrap";
  EXPECT_EQ((std::vector<int>{65534, 65535, 0}), Drain(wrap.get(), 500));
}

TEST(JitterBufferFilter, RefusesOversizedAndMalformedPayloads) {
  Jb jb(jb_new(JB_RING_BYTES));
  // One byte over the limit, so the oversized length is backed by real memory. All four calls use
  // sequence number 1: a refused payload does not mark its number as taken.
  std::vector<uint8_t> big(JB_MAX_PAYLOAD + 1);
  EXPECT_EQ(JB_REJECTED, jb_put_data(jb.get(), big.data(), JB_MAX_PAYLOAD + 1, 1, 0, 1, 0, 0, kRate));
  EXPECT_EQ(JB_REJECTED, jb_put_data(jb.get(), big.data(), -1, 1, 0, 1, 0, 0, kRate));
  EXPECT_EQ(JB_REJECTED, jb_put_data(jb.get(), nullptr, 10, 1, 0, 1, 0, 0, kRate));
  EXPECT_EQ(JB_QUEUED, jb_put_data(jb.get(), big.data(), JB_MAX_PAYLOAD, 1, 0, 1, 0, 0, kRate));
  const jb_packet_header* h = jb_get_packet(jb.get(), 1, 0, 2000, 20, 1000, nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(JB_MAX_PAYLOAD, h->length);
}

TEST(JitterBufferRing, PadsAtTheEndAndRefusesWhenFull) {
  std::vector<int32_t> words(64);
  jb_state jb;
  std::memset(&jb, 0, sizeof(jb));
  jb_init(&jb, words.data(), 256);
  const uint8_t bytes[100] = {1};
  // 26 + 100 bytes = 32 words + 1 length word.
  EXPECT_EQ(1, pkt_queue_put_pair(&jb.q, bytes, 26, bytes, 100));
  EXPECT_EQ(33, pkt_queue_used(&jb.q));
  EXPECT_EQ(0, pkt_queue_put_pair(&jb.q, bytes, 26, bytes, 100)) << "31 words free";
  EXPECT_EQ(1, pkt_queue_put_pair(&jb.q, bytes, 26, bytes, 94));  // 31 words exactly
  EXPECT_EQ(64, pkt_queue_used(&jb.q));
  // Free the first: the next entry wraps to the start after padding.
  jb.q.rd = 33;
  // Moving rd released words 0 to 32; the second entry still holds 33 to 63. 86 bytes round up to
  // 22 words, plus the length word 23, so 31 + 23 = 54 are in use.
  EXPECT_EQ(1, pkt_queue_put_pair(&jb.q, bytes, 26, bytes, 60));  // 23 words at index 0
  EXPECT_EQ(54, pkt_queue_used(&jb.q));
  EXPECT_EQ(26 + 60, words[0]);
}

TEST(JitterBufferPlayout, WaitsForMinDelayThenDeliversInOrder) {
  Jb jb(jb_new(JB_RING_BYTES));
  int delay = -1;
  for (int i = 0; i < 5; ++i) Put(jb.get(), 7, 10 + i, 20 * i);
  // Not playing yet: the buffer delay must reach min_delay (100 ms).
  EXPECT_EQ(nullptr, jb_get_packet(jb.get(), 1, 100, 2000, 20, 90, &delay));
  // `delay` started at -1, so it is written even when no packet is returned.
  EXPECT_EQ(0, delay);
  const jb_packet_header* h = jb_get_packet(jb.get(), 1, 100, 2000, 20, 100, &delay);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(10, h->seq);
  EXPECT_EQ(100, delay) << "the first delivery moves D by at most 200 towards 100";
  jb_free_packet(jb.get(), h);
  // Packet 10 + i arrived at 20 * i, so each one goes out exactly 100 ms after its arrival.
  for (int i = 1; i < 5; ++i) {
    h = jb_get_packet(jb.get(), 1, 100, 2000, 20, 100 + 20 * i, &delay);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(10 + i, h->seq);
    jb_free_packet(jb.get(), h);
  }
}

TEST(JitterBufferPlayout, LatePacketsAreDroppedInTheSameCall) {
  Jb jb(jb_new(JB_RING_BYTES));
  Put(jb.get(), 7, 10, 0);
  Put(jb.get(), 7, 12, 40);
  EXPECT_EQ((std::vector<int>{10}), Drain(jb.get(), 200)) << "12 waits for 11";
  // 11 stays missing long enough that 12 goes out, then 11 arrives late.
  std::vector<int> later;
  for (int now = 210; now < 2400 && later.empty(); now += 10) later = Drain(jb.get(), now);
  EXPECT_EQ((std::vector<int>{12}), later);
  EXPECT_EQ(JB_QUEUED, Put(jb.get(), 7, 11, 2400));
  Put(jb.get(), 7, 13, 2400);
  // Drain stops at the first null, so 13 appears only if the call that drops 11 goes on to return
  // 13 itself.
  EXPECT_EQ((std::vector<int>{13}), Drain(jb.get(), 2410)) << "11 is dropped and the scan goes on";
}

TEST(JitterBufferPlayout, ReportedDelayMovesInBoundedStepsAndJitterIsCappedByTheSlowLevel) {
  Jb jb(jb_new(JB_RING_BYTES));
  // A packet every 20 ms; every other one takes 200 ms longer.
  std::vector<std::pair<int, int>> arrivals;  // arrival, seq
  for (int seq = 0; seq < 1000; ++seq) arrivals.push_back({20 * seq + (seq % 2 ? 200 : 0), seq});
  // Sorting by arrival puts the stream out of order: packet 1 arrives at 220, after packet 10 at
  // 200.
  std::sort(arrivals.begin(), arrivals.end());
  size_t next = 0;
  int lastDelay = 0, maxStep = 0, delay = 0;
  for (int now = 0; now < 20400; now += 10) {
    for (; next < arrivals.size() && arrivals[next].first <= now; ++next) {
      Put(jb.get(), 1, arrivals[next].second, arrivals[next].first);
    }
    if (now % 20) continue;  // a 20 ms packet lasts two playout blocks
    const jb_packet_header* h = jb_get_packet(jb.get(), 1, 100, 2000, 20, now, &delay);
    if (h) jb_free_packet(jb.get(), h);
    maxStep = std::max(maxStep, std::abs(delay - lastDelay));
    lastDelay = delay;
  }
  EXPECT_LE(maxStep, 200);
  // The delay swings between 0 and 200 every packet, so the slow level stays
  // near 0 and holds the jitter at the 100 ms floor of its cap.
  EXPECT_EQ(100, jb->lt_peak / 512);
  EXPECT_EQ(100, delay) << "playout keeps to min_delay";
}

TEST(JitterBufferPlayout, FreeKeepsAnEighthOfTheRingFree) {
  Jb jb(jb_new(4096));  // 1024 words
  // Number and arrival both rise by one, so no duplicate or jump causes the refusal; the loop ends
  // for lack of room.
  int seq = 0;
  while (Put(jb.get(), 1, seq, seq) == JB_QUEUED) ++seq;
  EXPECT_LT(1024 - pkt_queue_used(&jb->q), 50);
  const jb_packet_header* h = jb_get_packet(jb.get(), 1, 0, 2000, 20, 5000, nullptr);
  ASSERT_NE(nullptr, h);
  jb_free_packet(jb.get(), h);
  // With the ring test's 26 header bytes, a 160-byte payload takes 48 words. Fewer than 50 free
  // words plus 48 stay below 128, so jb_free_packet must release further packets too.
  EXPECT_GE(1024 - pkt_queue_used(&jb->q), 1024 / 8);
}

TEST(JitterBufferFuzz, RandomPacketsNeverBreakTheRing) {
  std::mt19937 rng(31);
  Jb jb(jb_new(16384));
  std::vector<uint8_t> payload(40000, 0x3C);
  int now = 0;
  for (int i = 0; i < 60000; ++i) {
    // Lengths run from -2 to 39997, within the 40000 payload bytes, so negative and empty ones
    // occur as well.
    const int len = static_cast<int>(rng() % 3 == 0 ? rng() % 40000 : rng() % 400) - 2;
    // Three in four numbers fall in 0 to 63 to force duplicates; the rest may exceed 16 bits.
    const int seq = static_cast<int>(rng() % 4 == 0 ? rng() : rng() % 64);
    const uint32_t ts = rng() % 3 == 0 ? rng() : static_cast<uint32_t>(i * 160);
    const uint32_t ssrc = rng() % 50 == 0 ? rng() % 3 : 1;
    const int rate = rng() % 20 == 0 ? static_cast<int>(rng()) : 8000;
    now += static_cast<int>(rng() % 25);
    const int arrival = rng() % 10 == 0 ? static_cast<int>(rng()) : now;
    jb_put_data(jb.get(), payload.data(), len, ssrc, 0, seq, arrival, ts, rate);
    if (rng() % 2) {
      int delay;
      const jb_packet_header* h =
          jb_get_packet(jb.get(), static_cast<int>(rng() % 2), static_cast<int>(rng() % 300), 2000, 20, now, &delay);
      if (h) {
        ASSERT_LE(h->length, JB_MAX_PAYLOAD);
        ASSERT_GE(h->length, 0);
        jb_free_packet(jb.get(), h);
      }
    }
    ASSERT_LE(pkt_queue_used(&jb->q), jb->q.size);
  }
}

}  // namespace
