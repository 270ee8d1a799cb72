// Nanoseconds per report stored in a call record for a typical mix (audio
// statistics, connection and media reports that mostly repeat, ZRTP and
// signalling-free call events), repeat filters included, beside a bare loop
// that appends the same protobuf events unfiltered; then the ratio
// record / bare per report (goal: at most 1.2).
//   bench_call_stat_record [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/refcount.h"
#include "call_stat/call_record.h"
#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "records/candidate.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"

namespace {

using voip::call_stat::CallRecord;
using voip_stat_proto::Event;

// A multiple of 5, so each of the five kinds in Report and Append occurs 80 times per record.
constexpr int kReportsPerCall = 400;  // one record's worth

// One fixed set of arguments shared by both loops. Since nothing in it changes between reports, a
// kind that comes round again carries the same values as before, which is the case the record's
// repeat filters deal with.
struct Inputs {
  webrtc::JitterAndLostStatistics net{};
  webrtc::LevelStatistics level;
  webrtc::BwEstimatorStatisticReport bw;
  webrtc::AudioConcealmeantStatistics plc{};
  cricket::Candidate local;
  Inputs() {
    net.averageJitter = 12;
    net.maxJitter = 40;
    net.packetsReceived = 250;
    net.packetsLost = 3;
    level.rx_processed_ms = 5000;
    level.rx_peak = 9000;
    level.tx_processed_ms = 5000;
    level.tx_peak = 8000;
    bw.avgRttMs = 80;
    bw.sendRate.mean = 32;
    // Together with the concealed part this makes 5000, the same span as the two processed times
    // above.
    plc.decodedNormal = 4900;
    plc.concealed = 100;
    local.set_type("local");
  }
};

// The report mix, one report per index.
void Report(CallRecord& r, const Inputs& in, int i) {
  // The kind depends only on i % 5, and Append uses the same order; a case changed in one must be
  // changed in the other, or the two loops no longer handle the same mix.
  switch (i % 5) {
    case 0:
      r.SetAudioStat(in.net, in.level, in.bw, in.plc);
      break;
    case 1:
      r.ConnectionStateUpdated(voip::ConnectionState(2), in.local, voip::ConnectionState(1), in.local);
      break;
    case 2:
      r.IncomingMediaUpdated(true, false);
      break;
    case 3:
      r.ZrtpStateChanged(1, 0);
      break;
    default:
      r.RingingReceived();
  }
}

// The same events built and appended without filters or signals.
void Append(voip_stat_proto::CallRecord& rec, const Inputs& in, int i) {
  // Held by a raw pointer until AddAllocated at the end passes it to the record. No case returns
  // early, so every event gets there.
  Event* e = new Event;
  switch (i % 5) {
    // The braces give a and net their own scope; without them the jumps to the later cases would
    // cross their initialisation, which C++ does not allow.
    case 0: {
      e->set_event(Event::eAudioStat);
      auto* a = e->mutable_audio_stat();
      auto* net = a->mutable_net();
      net->mutable_jitter()->set_max(in.net.maxJitter);
      net->mutable_jitter()->set_avg(in.net.averageJitter);
      net->set_received(uint32_t(in.net.packetsReceived));
      net->set_lost(uint32_t(in.net.packetsLost));
      a->mutable_bw_est()->mutable_rtt()->set_avg(int32_t(in.bw.avgRttMs));
      a->mutable_bw_est()->mutable_tx_bitrate()->set_avg(int32_t(in.bw.sendRate.mean));
      a->mutable_plc()->set_ms_passed(in.plc.decodedNormal);
      a->mutable_plc()->set_ms_concealed(in.plc.concealed);
      a->mutable_tx_lvl()->set_max(in.level.tx_peak);
      a->mutable_tx_lvl()->set_count(5);
      a->mutable_rx_lvl()->set_max(in.level.rx_peak);
      a->mutable_rx_lvl()->set_count(5);
      break;
    }
    case 1:
      e->set_event(Event::eConnectionStateUpdated);
      e->set_audio_connection(Event::UDP);
      e->set_video_connection(Event::NotConnected);
      break;
    case 2:
      e->set_event(Event::eIncomingMediaUpdated);
      e->set_audio_enabled(true);
      e->set_video_enabled(false);
      break;
    case 3:
      e->set_event(Event::eZRTP);
      e->set_zrtp_state(Event::Established);
      break;
    default:
      e->set_event(Event::eRingingRecv);
  }
  // A constant, so the bare loop spends no time reading a clock.
  e->set_ts_delta(20);
  // Takes ownership of e without copying it, and the record deletes it with its other events.
  rec.mutable_events()->AddAllocated(e);
}

// Creating and releasing the record is inside the timed loop, as it is in Bare, so both figures
// carry the cost of one record's life spread over 400 reports.
void Record(benchmark::State& state) {
  Inputs in;
  for (auto _ : state) {
    // The reference held by r is dropped at the end of each iteration, so every round starts with
    // an empty record and no earlier reports for the filters to compare with.
    talk_base::scoped_refptr<CallRecord> r =
        new talk_base::RefCountedObject<CallRecord>(nullptr, 1, voip::call_stat::ContactId("alice", "bob"));
    for (int i = 0; i < kReportsPerCall; ++i)
      Report(*r, in, i);
    // Reading the count back keeps the compiler from treating the stored events as unused.
    benchmark::DoNotOptimize(r->record().events_size());
  }
  state.SetItemsProcessed(state.iterations() * kReportsPerCall);
}

void Bare(benchmark::State& state) {
  Inputs in;
  for (auto _ : state) {
    voip_stat_proto::CallRecord rec;
    // Makes room for the first 40 event pointers only; all 400 are appended, so the array still
    // grows inside the timed loop.
    rec.mutable_events()->Reserve(40);
    for (int i = 0; i < kReportsPerCall; ++i)
      Append(rec, in, i);
    benchmark::DoNotOptimize(rec.events_size());
  }
  state.SetItemsProcessed(state.iterations() * kReportsPerCall);
}

// Google Benchmark times one iteration, which is a whole record, so the division turns it into
// time per report: 40000 ns per iteration is stored as 100 ns. The console table still shows the
// time per record.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      ns[r.benchmark_name()] = r.GetAdjustedRealTime() / kReportsPerCall;
  }
};

}  // namespace

// The names are the keys main looks up in the reporter's map.
BENCHMARK(Record)->Name("record");
BENCHMARK(Bare)->Name("bare");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that a filter left out reads as 0 here, and the ratio line is then skipped.
  double record = reporter.ns["record"], bare = reporter.ns["bare"];
  if (record > 0 && bare > 0)
    std::printf("per report: record %.0f ns  bare append %.0f ns  ratio %.2f (goal <= 1.20)\n", record, bare,
                record / bare);
  benchmark::Shutdown();
  return 0;
}
