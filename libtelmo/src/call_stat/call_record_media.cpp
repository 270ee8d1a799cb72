// The media engines' periodic measurements and histograms turned into the
// record's statistics events. A zero input means "not measured": its field
// stays absent, and a sub-message left empty is not attached.
#include <cmath>
#include <memory>

#include "base/timeutils.h"
#include "call_stat/call_record.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "voe/voice_engine.h"
#include "services/video_services.h"

namespace voip {
namespace call_stat {
namespace {

using voip_stat_proto::Event;
using StatValue = Event::StatValueInt;

constexpr size_t kMaxHistogramEntries = 200;

// Lazily made sub-message: `*slot` is created on the first value set.
template <typename M>
M* Lazy(std::unique_ptr<M>& slot) {
  if (!slot)
    slot.reset(new M);
  return slot.get();
}

template <typename T>
bool Set(T value) {
  return value != 0;  // NaN compares unequal, so it counts as measured
}

// Setter table entry for a StatValueInt: which member gets the value.
using StatSetter = void (StatValue::*)(int32_t);

void Put(std::unique_ptr<StatValue>& v, StatSetter setter, int64_t value) {
  if (value != 0)
    (Lazy(v)->*setter)(int32_t(value));
}

std::unique_ptr<StatValue> PercentileBlock(const webrtc::Percentiles& p) {
  std::unique_ptr<StatValue> v;
  Put(v, &StatValue::set_avg, p.mean);
  Put(v, &StatValue::set_min, p.minimum);
  Put(v, &StatValue::set_max, p.maximum);
  Put(v, &StatValue::set_p05, p.p5);
  Put(v, &StatValue::set_p25, p.p25);
  Put(v, &StatValue::set_p50, p.p50);
  Put(v, &StatValue::set_p75, p.p75);
  Put(v, &StatValue::set_p95, p.p95);
  return v;
}

// Whole seconds of a processed-time slot, when at least one second either way.
bool CountOf(int32_t ms, uint32_t* count) {
  if (ms < 1000 && ms > -1000)
    return false;
  *count = uint32_t(ms / 1000);
  return true;
}

}  // namespace

Event::PacketStats* GetPacketStats(const webrtc::JitterAndLostStatistics& s) {
  auto p = std::make_unique<Event::PacketStats>();
  bool any = false;
  std::unique_ptr<StatValue> jitter;
  Put(jitter, &StatValue::set_max, s.maxJitter);
  Put(jitter, &StatValue::set_avg, s.averageJitter);
  if (jitter) {
    p->set_allocated_jitter(jitter.release());
    any = true;
  }
  using Setter = void (Event::PacketStats::*)(uint32_t);
  const struct {
    int32_t value;
    Setter set;
  } counters[] = {
      {s.packetsReceived, &Event::PacketStats::set_received},
      {s.packetsLost, &Event::PacketStats::set_lost},
      {s.lossRuns, &Event::PacketStats::set_lost_groups},
      {s.duplicatesNear, &Event::PacketStats::set_duplicate},
      {s.duplicatesFar, &Event::PacketStats::set_resend_duplicate},
      {s.reorderedNear, &Event::PacketStats::set_reorder},
      {s.reorderedFar, &Event::PacketStats::set_resend},
      {s.farBehind, &Event::PacketStats::set_too_late},
      {s.farBehindSinceRestart, &Event::PacketStats::set_too_late_run},
      {s.holesFilledLate, &Event::PacketStats::set_recoverable},
  };
  for (const auto& c : counters)
    if (c.value != 0) {
      (p.get()->*c.set)(uint32_t(c.value));
      any = true;
    }
  const webrtc::MomentsStatistics* moments[] = {&s.all, &s.aboveAverage};
  for (int big = 0; big < 2; ++big) {
    const webrtc::MomentsStatistics& m = *moments[big];
    const float four[] = {m.mean, m.std, m.skewness, m.kurtosis};
    if (Set(four[0]) && Set(four[1]) && Set(four[2]) && Set(four[3])) {
      for (float f : four)
        big ? p->add_big_j_moments(f) : p->add_j_moments(f);
      any = true;
    }
    if (Set(m.autocorrelation)) {
      big ? p->set_big_j_autocorr(m.autocorrelation) : p->set_j_autocorr(m.autocorrelation);
      any = true;
    }
  }
  return any ? p.release() : nullptr;
}

Event::BwEstimatorStat* GetBwEst(const webrtc::BwEstimatorStatisticReport& r) {
  auto b = std::make_unique<Event::BwEstimatorStat>();
  bool any = false;
  if (r.reliableTimeMs) {
    b->set_t_cong_ms(r.reliableTimeMs);
    any = true;
  }
  if (r.unreliableTimeMs) {
    b->set_t_no_cong_ms(r.unreliableTimeMs);
    any = true;
  }
  std::unique_ptr<StatValue> kbps, vbv_ms, vbv_bytes, rtt;
  Put(kbps, &StatValue::set_min, r.minBandwidthKbps);
  Put(kbps, &StatValue::set_max, r.maxBandwidthKbps);
  Put(kbps, &StatValue::set_avg, r.avgBandwidthKbps);
  Put(vbv_ms, &StatValue::set_max, r.maxBufferDelayMs);
  Put(vbv_ms, &StatValue::set_avg, r.avgBufferDelayMs);
  Put(vbv_bytes, &StatValue::set_max, r.maxBufferBytes);
  Put(vbv_bytes, &StatValue::set_avg, r.avgBufferBytes);
  Put(rtt, &StatValue::set_min, r.minRttMs);
  Put(rtt, &StatValue::set_max, r.maxRttMs);
  Put(rtt, &StatValue::set_avg, r.avgRttMs);
  std::unique_ptr<StatValue> tx = PercentileBlock(r.sendRate), rx = PercentileBlock(r.receiveRate);
  const std::pair<std::unique_ptr<StatValue>*, void (Event::BwEstimatorStat::*)(StatValue*)> parts[] = {
      {&kbps, &Event::BwEstimatorStat::set_allocated_kbps_cong},
      {&vbv_ms, &Event::BwEstimatorStat::set_allocated_vbv_fullness_ms},
      {&vbv_bytes, &Event::BwEstimatorStat::set_allocated_vbv_fullness_bytes},
      {&rtt, &Event::BwEstimatorStat::set_allocated_rtt},
      {&rx, &Event::BwEstimatorStat::set_allocated_rx_bitrate},
      {&tx, &Event::BwEstimatorStat::set_allocated_tx_bitrate},
  };
  for (const auto& [part, attach] : parts)
    if (*part) {
      (b.get()->*attach)(part->release());
      any = true;
    }
  return any ? b.release() : nullptr;
}

void CallRecord::SetAudioStat(const webrtc::JitterAndLostStatistics& net, const webrtc::LevelStatistics& level,
                              const webrtc::BwEstimatorStatisticReport& bw,
                              const webrtc::AudioConcealmeantStatistics& plc) {
  auto stat = std::make_unique<Event::AudioStat>();
  stat->set_allocated_net(GetPacketStats(net));
  stat->set_allocated_bw_est(GetBwEst(bw));

  using PlcSetter = void (Event::AudioConcealmeantStat::*)(uint32_t);
  const std::pair<uint32_t, PlcSetter> slots[] = {
      {plc.decodedNormal, &Event::AudioConcealmeantStat::set_ms_passed},
      {plc.decodedAccelerate, &Event::AudioConcealmeantStat::set_ms_shrinked_in},
      {plc.producedAccelerate, &Event::AudioConcealmeantStat::set_ms_shrinked_out},
      {plc.decodedSlowDown, &Event::AudioConcealmeantStat::set_ms_expanded_in},
      {plc.producedSlowDown, &Event::AudioConcealmeantStat::set_ms_expanded_out},
      {plc.concealed, &Event::AudioConcealmeantStat::set_ms_concealed},
  };
  std::unique_ptr<Event::AudioConcealmeantStat> concealment;
  for (const auto& [value, set] : slots)
    if (value)
      (Lazy(concealment)->*set)(value);
  stat->set_allocated_plc(concealment.release());

  std::unique_ptr<StatValue> tx, rx;
  Put(tx, &StatValue::set_max, level.tx_peak);
  Put(tx, &StatValue::set_rms, level.tx_rms);
  uint32_t count;
  if (CountOf(level.tx_processed_ms, &count))
    Lazy(tx)->set_count(count);
  stat->set_allocated_tx_lvl(tx.release());
  Put(rx, &StatValue::set_max, level.rx_peak);
  Put(rx, &StatValue::set_rms, level.rx_rms);
  const bool holds_something = rx || stat->has_net() || stat->has_bw_est() || stat->has_plc() || stat->has_tx_lvl();
  if (holds_something && CountOf(level.rx_processed_ms, &count))
    Lazy(rx)->set_count(count);
  stat->set_allocated_rx_lvl(rx.release());

  if (!holds_something)
    return;
  auto* e = new Event;
  e->set_event(Event::eAudioStat);
  e->set_allocated_audio_stat(stat.release());
  StoreEvent(e, false);
}

void CallRecord::SetVideoStat(const webrtc::JitterAndLostStatistics& net, const webrtc::VideoDecoderStatistics& decoder,
                              const webrtc::BwEstimatorStatisticReport& bw,
                              const webrtc::VideoRetransmitStatistics& retransmit) {
  auto stat = std::make_unique<Event::VideoStat>();
  stat->set_allocated_net(GetPacketStats(net));
  stat->set_allocated_bw_est(GetBwEst(bw));
  std::unique_ptr<Event::VideoRetransmitStat> rtx;
  if (retransmit.selected)
    Lazy(rtx)->set_packets_retransmit_requests(retransmit.selected);
  if (retransmit.servedOrMissing)
    Lazy(rtx)->set_packets_retransmitted(retransmit.servedOrMissing);
  stat->set_allocated_retransmit(rtx.release());
  std::unique_ptr<StatValue> decode, interframe;
  if (decoder.framesDecoded)
    Lazy(decode)->set_count(decoder.framesDecoded);
  Put(decode, &StatValue::set_max, decoder.maxDecodeMs);
  Put(decode, &StatValue::set_avg, decoder.decodeMs);
  Put(interframe, &StatValue::set_max, decoder.maxIntervalMs);
  Put(interframe, &StatValue::set_avg, decoder.intervalMs);
  stat->set_allocated_rx_decode_time(decode.release());
  stat->set_allocated_rx_interframe_time(interframe.release());

  if (!stat->has_net() && !stat->has_bw_est() && !stat->has_retransmit() && !stat->has_rx_decode_time() &&
      !stat->has_rx_interframe_time())
    return;
  auto* e = new Event;
  e->set_event(Event::eVideoStat);
  e->set_allocated_video_stat(stat.release());
  StoreEvent(e, false);
}

void CallRecord::SetVideoEncoderStat(const webrtc::VideoEncoderStat& s) {
  auto* e = new Event;
  e->set_event(Event::eVEncoderCheckData);
  auto* d = e->mutable_venc_check_data();
  d->set_psnr_y(s.psnr_y);
  d->set_psnr_u(s.psnr_u);
  d->set_psnr_v(s.psnr_v);
  d->set_avr_qp(s.avr_qp);
  d->set_disordered_frames_cnt(s.disordered_frames_cnt);
  d->set_avr_ms(s.avr_ms);
  d->set_max_ms(s.max_ms);
  d->set_num_frames(s.num_frames);
  d->set_frame_w(s.frame_w);
  d->set_frame_h(s.frame_h);
  d->set_reset_count(s.reset_count);
  StoreEvent(e, false);
}

void CallRecord::StoreHistogramInt(const std::string& name, const std::vector<int>& labels,
                                   const std::vector<int>& values, const CallStatInt::HistogramInfo& info) {
  if (values.empty() || values.size() > kMaxHistogramEntries || labels.size() != values.size())
    return;
  if (record_->histograms_size() >= kMaxHistograms)
    return;
  voip_stat_proto::Histogram* h = record_->add_histograms();
  h->set_name(name);
  for (size_t i = 0; i < values.size(); ++i) {
    h->add_values(values[i]);
    h->add_labels(labels[i]);
  }
  if (info.has_min)
    h->set_info_min(info.min);
  if (info.has_max)
    h->set_info_max(info.max);
  if (info.has_avg)
    h->set_info_avg(info.avg);
  if (info.has_disp)
    h->set_info_disp(info.disp);
  if (info.has_ts_start)
    h->set_info_ts_start(talk_base::TimeDiff(info.ts_start, first_event_time_));
  if (info.has_ts_end)
    h->set_info_ts_end(talk_base::TimeDiff(info.ts_end, first_event_time_));
}

}  // namespace call_stat
}  // namespace voip
