// udpcc_sim: the UDP congestion control's real sender and receiver states, the
// retransmission history, the send pacer and a video source, joined by a simulated bottleneck
// (a rate-limited FIFO with a drop-tail limit, propagation delay and seeded
// random loss), all in virtual time. Prints one line per second with the
// bandwidth estimate B, the window W, the timeout RTT R, the delivery rate D,
// the goodput the receiver saw and the mean queue delay at the bottleneck,
// then an accounting of every packet sent.
//
//   udpcc_sim [--seconds N] [--rate KBPS] [--step-at S --step-rate KBPS]
//             [--delay MS] [--loss PCT] [--seed N] [--fps N] [--slices N]
//             [--patience MS]
//             [--reports FILE] [--arrivals FILE]
//
// --reports writes every acknowledgement report as "<ms> <A|B> <hex>" (A: sent
// by the media receiver, B: by the media sender); --arrivals writes every
// media packet the receiver logged as "<seq> <arrival ms>". Both are for an
// outside decoder to check the coding.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_rtcp/nack_sender.h"
#include "transport/rtp_rtcp/outgoing_queue.h"
#include "transport/udp_ctrl/voip_udp_control.h"

namespace {

struct Options {
  int seconds = 60;
  int rate_kbps = 1000;
  int step_at_s = -1;
  int step_rate_kbps = 500;
  int delay_ms = 20;
  double loss_pct = 0.5;
  uint32_t seed = 1;
  int fps = 25;
  int slices = 1;
  int patience_ms = 500;
  std::string reports_path;
  std::string arrivals_path;
};

const uint32_t kStartMs = 1000;
const int kPayloadPerPacket = 1160;
const int kRtpHeader = 12;
const int kWireOverhead = 28;
const uint32_t kSsrc = 0x1234ABCD;
const int kQueueLimitMs = 300;

struct Packet {
  uint32_t ext = 0;  // extended sequence number (media only)
  uint16_t seq = 0;
  std::vector<uint8_t> bytes;
};

// One direction of the path: seeded loss, then a FIFO drained at the
// bottleneck rate (unlimited when rate is 0), then the propagation delay.
class Link {
 public:
  Link(std::mt19937* rng, double loss_pct, int delay_ms) : rng_(rng), loss_pct_(loss_pct), delay_ms_(delay_ms) {}
  void set_rate(int kbps) { rate_kbps_ = kbps; }

  void Send(Packet p, uint32_t now) {
    std::uniform_real_distribution<double> u(0.0, 100.0);
    if (u(*rng_) < loss_pct_) {
      dropped_++;
      return;
    }
    double depart = now;
    if (rate_kbps_ > 0) {
      double start = busy_until_ > now ? busy_until_ : now;
      if (start - now > kQueueLimitMs) {
        dropped_++;
        return;
      }
      depart = start + (p.bytes.size() + kWireOverhead) * 8.0 / rate_kbps_;
      busy_until_ = depart;
    }
    in_flight_.emplace(static_cast<uint64_t>(depart + delay_ms_) * 1000000 + serial_++, std::move(p));
  }

  // Packets whose arrival time has come.
  std::vector<Packet> Deliver(uint32_t now) {
    std::vector<Packet> out;
    while (!in_flight_.empty() && in_flight_.begin()->first / 1000000 <= now) {
      out.push_back(std::move(in_flight_.begin()->second));
      in_flight_.erase(in_flight_.begin());
    }
    return out;
  }
  int dropped() const { return dropped_; }
  // How long a packet sent now would wait at the bottleneck.
  double queue_ms(uint32_t now) const { return busy_until_ > now ? busy_until_ - now : 0.0; }

 private:
  std::mt19937* rng_;
  double loss_pct_;
  int delay_ms_;
  int rate_kbps_ = 0;
  double busy_until_ = 0;
  uint64_t serial_ = 0;
  int dropped_ = 0;
  std::multimap<uint64_t, Packet> in_flight_;
};

// The send pacer hands packets back through this, on the simulation's thread.
class PacerOutput : public webrtc::OutgoingQueue::Callback {
 public:
  explicit PacerOutput(std::function<void(uint16_t, const uint8_t*, uint32_t)> send) : send_(std::move(send)) {}
  bool TimeToSendPacket(uint32_t, uint32_t seq, uint32_t, const uint8_t* packet, uint32_t length) override {
    send_(static_cast<uint16_t>(seq), packet, length);
    return true;
  }

 private:
  std::function<void(uint16_t, const uint8_t*, uint32_t)> send_;
};

struct Accounting {
  // Extended sequence number -> state: 0 outstanding, 1 acknowledged, 2 given up.
  std::map<uint32_t, int> state;
  int acked_twice = 0;
  int resolved_twice = 0;
  int lost_track = 0;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--seconds") o->seconds = std::atoi(next("--seconds"));
    else if (a == "--rate") o->rate_kbps = std::atoi(next("--rate"));
    else if (a == "--step-at") o->step_at_s = std::atoi(next("--step-at"));
    else if (a == "--step-rate") o->step_rate_kbps = std::atoi(next("--step-rate"));
    else if (a == "--delay") o->delay_ms = std::atoi(next("--delay"));
    else if (a == "--loss") o->loss_pct = std::atof(next("--loss"));
    else if (a == "--seed") o->seed = static_cast<uint32_t>(std::strtoul(next("--seed"), nullptr, 10));
    else if (a == "--fps") o->fps = std::atoi(next("--fps"));
    else if (a == "--patience") o->patience_ms = std::atoi(next("--patience"));
    else if (a == "--slices") o->slices = std::atoi(next("--slices"));
    else if (a == "--reports") o->reports_path = next("--reports");
    else if (a == "--arrivals") o->arrivals_path = next("--arrivals");
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    }
  }
  return o->seconds > 0 && o->rate_kbps > 0 && o->fps > 0 && o->fps <= 100 && o->slices >= 1 && o->slices <= 16;
}

void WriteHex(FILE* f, uint32_t now, char who, const uint8_t* p, int n) {
  if (!f) return;
  std::fprintf(f, "%u %c ", now, who);
  for (int i = 0; i < n; ++i) std::fprintf(f, "%02x", p[i]);
  std::fputc('\n', f);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) {
    std::fprintf(stderr, "usage: udpcc_sim [--seconds N] [--rate KBPS] [--step-at S --step-rate KBPS] "
                         "[--delay MS] [--loss PCT] [--seed N] [--fps N] [--slices N] [--patience MS] [--reports FILE] [--arrivals FILE]\n");
    return 2;
  }
  FILE* reports = opt.reports_path.empty() ? nullptr : std::fopen(opt.reports_path.c_str(), "w");
  FILE* arrivals = opt.arrivals_path.empty() ? nullptr : std::fopen(opt.arrivals_path.c_str(), "w");

  std::mt19937 rng(opt.seed);
  Link forward(&rng, opt.loss_pct, opt.delay_ms);
  Link backward(&rng, opt.loss_pct, opt.delay_ms);
  forward.set_rate(opt.rate_kbps);

  // Side A sends video; side B receives it. Both run both states, as every
  // video session under the congestion control does.
  auto a_tx = std::make_unique<udp_ctrl_tx_state>();
  auto a_rx = std::make_unique<udp_ctrl_rx_state>();
  auto b_tx = std::make_unique<udp_ctrl_tx_state>();
  auto b_rx = std::make_unique<udp_ctrl_rx_state>();
  udp_ctrl_tx_init(a_tx.get(), UDP_CTRL_INITIAL_RTT_MS, UDP_CTRL_INITIAL_KBPS);
  udp_ctrl_tx_init(b_tx.get(), UDP_CTRL_INITIAL_RTT_MS, UDP_CTRL_INITIAL_KBPS);
  udp_ctrl_rx_init(a_rx.get());
  udp_ctrl_rx_init(b_rx.get());
  webrtc::NackSender history;
  // The real pacer, on this thread, in virtual time.
  talk_base::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(kStartMs);
  talk_base::AutoThread thread;
  std::map<uint16_t, uint32_t> pacer_ext;  // sequence number -> extended number of queued packets
  Accounting acct;

  uint16_t next_seq = 0;
  uint32_t ext_next = 0;
  int target_kbps = UDP_CTRL_INITIAL_KBPS;
  int malformed = 0, missing_from_history = 0, frames = 0, gaps_skipped = 0;
  uint64_t goodput_bytes = 0, total_goodput = 0;
  uint32_t b_last_packet = 0, b_last_report = 0, a_last_report = 0;
  uint32_t b_last_key = kStartMs;
  std::set<uint32_t> b_received;  // extended sequence numbers not yet decoded
  int64_t decoded = -1;            // newest extended sequence number the decoder is done with
  uint32_t decoder_blocked_since = 0;

  auto note_resolutions = [&]() {
    for (auto it = acct.state.begin(); it != acct.state.end();) {
      uint16_t seq = static_cast<uint16_t>(it->first);
      const udp_ctrl_tx_packet& e = a_tx->table[seq % UDP_CTRL_TABLE_SIZE];
      if (e.seq != seq) {
        acct.lost_track++;
        it = acct.state.erase(it);
        continue;
      }
      if (e.acks > 1) acct.acked_twice++;
      if (e.acks > 0 || e.length == 0) {
        it = acct.state.erase(it);  // resolved; a later change would be counted by the tx state
        continue;
      }
      ++it;
    }
  };
  auto send_media = [&](Packet p, uint32_t now) {
    udp_ctrl_tx_on_packet_tx(a_tx.get(), p.seq, static_cast<uint32_t>(p.bytes.size()), now);
    forward.Send(std::move(p), now);
  };
  PacerOutput pacer_output([&](uint16_t seq, const uint8_t* bytes, uint32_t length) {
    Packet p;
    p.seq = seq;
    p.ext = pacer_ext[seq];
    pacer_ext.erase(seq);
    p.bytes.assign(bytes, bytes + length);
    send_media(std::move(p), talk_base::Time());
  });
  webrtc::OutgoingQueue pacer(pacer_output, 2000, &thread);
  pacer.Enable(true);

  auto a_handle_report = [&](const std::vector<uint8_t>& r, uint32_t now) {
    int newly = udp_ctrl_tx_on_ack_recieved(a_tx.get(), r.data(), static_cast<int>(r.size()), now);
    if (newly < 0) {
      malformed++;
      udp_ctrl_tx_reset(a_tx.get(), 0);
      udp_ctrl_rx_on_ack_recieved(a_rx.get(), r.data(), static_cast<int>(r.size()));
      return;
    }
    udp_ctrl_tx_wind_est(a_tx.get(), newly);
    int max = a_tx->window < 256 ? a_tx->window : 256;
    uint16_t seqs[256];
    int n = udp_ctrl_tx_get_packets_to_retransmit(a_tx.get(), seqs, max, now);
    note_resolutions();
    for (int i = 0; i < n; ++i) {
      uint8_t buf[webrtc::NackSender::kMaxPacketLength];
      uint16_t len = 0;
      int res = history.GetPacketForResend(seqs[i], 20, buf, &len, now);
      int outcome;
      if (res < 0) {
        outcome = UDP_CTRL_RESEND_MISSING;
        missing_from_history++;
      } else if (len == 0) {
        outcome = UDP_CTRL_RESEND_NOT_YET;
      } else {
        outcome = UDP_CTRL_RESEND_SENT;
        history.UpdateNACKBitRate(len, now);
        Packet p;
        p.seq = seqs[i];
        p.bytes.assign(buf, buf + len);
        forward.Send(std::move(p), now);
      }
      udp_ctrl_tx_on_packet_retransmit(a_tx.get(), seqs[i], now, outcome);
    }
    note_resolutions();
    udp_ctrl_rx_on_ack_recieved(a_rx.get(), r.data(), static_cast<int>(r.size()));
  };

  const uint32_t end_ms = kStartMs + static_cast<uint32_t>(opt.seconds) * 1000;
  const uint32_t drain_ms = 3000;
  const int frame_interval = 1000 / opt.fps;
  uint32_t next_frame = kStartMs;
  std::printf("# second bottleneck_kbps B_kbps W R_ms D_kbps S_kbps goodput_kbps in_flight queue_ms\n");
  double queue_sum = 0;
  for (uint32_t now = kStartMs; now < end_ms + drain_ms; ++now) {
    int second = static_cast<int>((now - kStartMs) / 1000);
    if (opt.step_at_s >= 0 && second >= opt.step_at_s) forward.set_rate(opt.step_rate_kbps);
    bool sending = now < end_ms;

    // Arrivals at the media receiver.
    for (Packet& p : forward.Deliver(now)) {
      udp_ctrl_rx_on_packet_rx(b_rx.get(), p.seq, now);
      if (arrivals) std::fprintf(arrivals, "%u %u\n", p.seq, now);
      b_last_packet = now;
      if (static_cast<int64_t>(p.ext) > decoded && b_received.insert(p.ext).second) {
        goodput_bytes += p.bytes.size();
        total_goodput += p.bytes.size();
      }
    }
    // The receiver's decoder moves past contiguous packets, and past a gap it
    // has waited on for --patience ms (its jitter buffer gives it up).
    while (!b_received.empty()) {
      uint32_t want = static_cast<uint32_t>(decoded + 1);
      if (*b_received.begin() == want) {
        b_received.erase(b_received.begin());
        decoded = want;
        decoder_blocked_since = 0;
        continue;
      }
      if (decoder_blocked_since == 0) decoder_blocked_since = now;
      if (now - decoder_blocked_since < static_cast<uint32_t>(opt.patience_ms)) break;
      decoded = want;
      gaps_skipped++;
      decoder_blocked_since = 0;
    }

    // Reports from the media receiver reach the sender.
    for (Packet& p : backward.Deliver(now)) a_handle_report(p.bytes, now);

    // The 10 ms tick of both sessions.
    if ((now - kStartMs) % 10 == 0) {
      history.ProcessBitrate(now);
      bool key_recent = static_cast<int32_t>(now - b_last_key) < 2000;
      bool due = key_recent ? (static_cast<int32_t>(now - b_last_packet) >= 5 ||
                               static_cast<int32_t>(now - b_last_report) >= 50)
                            : static_cast<int32_t>(now - b_last_report) >= 100;
      if (due) {
        uint8_t buf[UDP_CTRL_MAX_REPORT_BYTES];
        uint16_t drop_before = decoded >= 0 ? static_cast<uint16_t>(decoded) : UDP_CTRL_NO_DROP_BEFORE;
        int n = udp_ctrl_rx_get_ack_report(b_rx.get(), buf, sizeof(buf), drop_before);
        if (n == UDP_CTRL_REPORT_OVERFLOW) n = UDP_CTRL_OVERFLOW_REPORT_BYTES;
        if (n > 0) {
          WriteHex(reports, now, 'A', buf, n);
          Packet r;
          r.bytes.assign(buf, buf + n);
          backward.Send(std::move(r), now);
          b_last_report = now;
        }
      }
      // The media sender reports too (an empty log): its echo is what lets the
      // receiver stop repeating packets the sender already knows about.
      if (static_cast<int32_t>(now - a_last_report) >= 100) {
        uint8_t buf[UDP_CTRL_MAX_REPORT_BYTES];
        int n = udp_ctrl_rx_get_ack_report(a_rx.get(), buf, sizeof(buf), UDP_CTRL_NO_DROP_BEFORE);
        if (n > 0) {
          WriteHex(reports, now, 'B', buf, n);
          // Straight to the receiver: the reverse of the reverse path.
          std::vector<uint8_t> copy(buf, buf + n);
          udp_ctrl_tx_on_ack_recieved(b_tx.get(), copy.data(), n, now);
          udp_ctrl_rx_on_ack_recieved(b_rx.get(), copy.data(), n);
        }
        a_last_report = now;
      }
    }

    // The encoder: a frame every frame interval at the rate the congestion
    // control gives it, dropped when the control says no.
    if (sending && now == next_frame) {
      next_frame += frame_interval;
      udp_ctrl_bandwidth_info info;
      udp_ctrl_tx_get_bandwidth_info(a_tx.get(), &info, now);
      target_kbps = info.bandwidth_kbps > 30 ? info.bandwidth_kbps : 30;
      pacer.UpdateBitrateLimits(target_kbps);
      if (udp_ctrl_tx_can_send(a_tx.get())) {
        frames++;
        int frame_bytes = target_kbps * 1000 / 8 / opt.fps;
        // Each slice is its own NAL unit and so its own packet(s).
        std::vector<int> sizes;
        for (int s = 0; s < opt.slices; ++s) {
          int slice = frame_bytes / opt.slices + (s < frame_bytes % opt.slices ? 1 : 0);
          do {
            int payload = slice > kPayloadPerPacket ? kPayloadPerPacket : slice;
            sizes.push_back(payload > 0 ? payload : 1);
            slice -= payload;
          } while (slice > 0);
        }
        int window = a_tx->window;
        for (size_t j = 0; j < sizes.size(); ++j) {
          Packet p;
          p.seq = next_seq++;
          p.ext = ext_next++;
          p.bytes.assign(kRtpHeader + sizes[j], static_cast<uint8_t>(j));
          p.bytes[0] = 0x80;
          p.bytes[1] = static_cast<uint8_t>(122 | (j + 1 == sizes.size() ? 0x80 : 0));
          p.bytes[2] = static_cast<uint8_t>(p.seq >> 8);
          p.bytes[3] = static_cast<uint8_t>(p.seq);
          history.StoreSentPacket(p.bytes.data(), kSsrc, static_cast<uint16_t>(p.bytes.size()));
          acct.state[p.ext] = 0;
          if (static_cast<int>(j) <= window) {
            pacer_ext[p.seq] = p.ext;
            pacer.PushPacket(p.bytes.data(), static_cast<uint16_t>(p.bytes.size()),
                             webrtc::OutgoingQueue::kNormalPriority);
          } else {
            udp_ctrl_tx_on_packet_tx_fs(a_tx.get(), p.seq, static_cast<uint32_t>(p.bytes.size()), now);
          }
        }
      }
    }
    thread.ProcessMessages(0);
    queue_sum += forward.queue_ms(now);

    if ((now - kStartMs) % 1000 == 999) {
      udp_ctrl_bandwidth_info info;
      udp_ctrl_tx_get_bandwidth_info(a_tx.get(), &info, now);
      int bottleneck = (opt.step_at_s >= 0 && second >= opt.step_at_s) ? opt.step_rate_kbps : opt.rate_kbps;
      std::printf("%d %d %d %d %d %d %d %d %d %d\n", second, bottleneck, info.bandwidth_kbps, a_tx->window,
                  info.rtt_ms, info.delivery_kbps, info.send_kbps, static_cast<int>(goodput_bytes * 8 / 1000),
                  udp_ctrl_tx_in_flight(a_tx.get()), static_cast<int>(queue_sum / 1000));
      goodput_bytes = 0;
      queue_sum = 0;
    }
    clock.AdvanceTimeMillis(1);
  }
  note_resolutions();
  std::printf("frames %d gaps_skipped_by_decoder %d\n", frames, gaps_skipped);
  std::printf("sent %u acked %u given_up %u in_flight %d outstanding %zu\n", a_tx->sent_packets,
              a_tx->acked_packets, a_tx->given_up_packets, udp_ctrl_tx_in_flight(a_tx.get()),
              acct.state.size());
  std::printf("acked_twice %d lost_track %d malformed %d missing_from_history %d dropped_forward %d\n",
              acct.acked_twice, acct.lost_track, malformed, missing_from_history, forward.dropped());
  if (reports) std::fclose(reports);
  if (arrivals) std::fclose(arrivals);
  return 0;
}
