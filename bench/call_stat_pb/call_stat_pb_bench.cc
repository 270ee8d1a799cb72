// Serialise and parse of a full call record (400 events with audio
// statistics, 50 histograms of 52 buckets) on the lite runtime, beside the
// same schema built for the full runtime (optimize_for SPEED), same run;
// then the ratio lite time / full time for each (goal: at most 1.0).
//   bench_call_stat_pb [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "full/call_rec_full.pb.h"
#include "lite/call_rec.pb.h"

namespace {

// A template because the lite and full schemas generate unrelated classes with the same setters.
template <typename Stat>
void FillValue(Stat* v, int base) {
  v->set_min(base);
  v->set_max(base * 3);
  v->set_avg(base * 2);
  v->set_count(uint32_t(base));
  v->set_rms(base + 1);
}

// Fills either schema's record with the same values, so both runtimes handle equal content. The
// values depend only on the loop indexes, so every call gives the same record apart from its type.
template <typename Record>
Record FullRecord() {
  using Event = std::remove_reference_t<decltype(*Record().add_events())>;
  Record rec;
  rec.set_account("alice@example");
  rec.set_peer("bob@example");
  rec.set_guid(std::string(18, '\x5a'));
  rec.set_ucs_time(0x7E0B0F10283AULL);
  for (int i = 0; i < 400; ++i) {
    Event* e = rec.add_events();
    // The enum type also differs between the schemas; decltype picks the one that belongs to this
    // Event.
    e->set_event(decltype(e->event())(22));  // audio statistics
    e->set_ts_delta(1000 + i);
    auto* a = e->mutable_audio_stat();
    auto* net = a->mutable_net();
    // The small remainders vary the values from event to event within a narrow range: i % 7 gives
    // a base of 20 to 26 here.
    FillValue(net->mutable_jitter(), 20 + i % 7);
    net->set_received(50 * i + 1);
    net->set_lost(i % 13);
    net->set_reorder(i % 3 + 1);
    for (float m : {1.5f, 2.5f, 3.5f, 4.5f})
      net->add_j_moments(m);
    FillValue(a->mutable_rx_lvl(), 9000 + i);
    FillValue(a->mutable_tx_lvl(), 8000 + i);
    auto* bw = a->mutable_bw_est();
    bw->set_t_no_cong_ms(60000);
    FillValue(bw->mutable_rtt(), 80 + i % 20);
    FillValue(bw->mutable_tx_bitrate(), 32);
    a->mutable_plc()->set_ms_passed(59000 + i);
    a->mutable_plc()->set_ms_concealed(i % 50 + 1);
  }
  for (int h = 0; h < 50; ++h) {
    auto* hist = rec.add_histograms();
    hist->set_name("v.Rx.FrameDelta");
    // Labels run in steps of 20 from 5 to 1025. Values stay within 0 to 299 and shift with h: for
    // b = 10, histogram 0 holds 370 % 300 = 70 and histogram 1 holds 71.
    for (int b = 0; b < 52; ++b) {
      hist->add_labels(5 + 20 * b);
      hist->add_values((b * 37 + h) % 300);
    }
    hist->set_info_avg(33.3f);
    hist->set_info_disp(4.1f);
    hist->set_info_ts_start(100);
    hist->set_info_ts_end(60000 + h);
  }
  return rec;
}

// The record is built once outside the loop, so only serialising is timed. Reusing out lets later
// iterations write into the memory the first one obtained, which keeps string growth out of most
// of the measurement.
template <typename Record>
void Serialise(benchmark::State& state) {
  Record rec = FullRecord<Record>();
  std::string out;
  for (auto _ : state) {
    out.clear();
    rec.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  // Every iteration writes the same number of bytes, so the size left by the last one stands for
  // all of them.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// Each runtime parses bytes that it serialised itself. ParseFromArray clears rec first, and
// protobuf keeps cleared sub-messages for reuse, so after the first iteration the time is mainly
// decoding and not allocation.
template <typename Record>
void Parse(benchmark::State& state) {
  const std::string bytes = FullRecord<Record>().SerializeAsString();
  Record rec;
  for (auto _ : state) {
    if (!rec.ParseFromArray(bytes.data(), int(bytes.size())))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(rec.events_size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Keeps the times under the full benchmark name, since the part after the slash tells lite from
// full. No unit is set on these benchmarks, so the values are nanoseconds, and main divides by
// 1000 to print microseconds.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      ns[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
};

}  // namespace

// main rebuilds these names from the operation and "/lite" or "/full"; a name changed only here
// would silently drop its ratio line.
BENCHMARK_TEMPLATE(Serialise, voip_stat_proto::CallRecord)->Name("serialise/lite");
BENCHMARK_TEMPLATE(Serialise, voip_stat_proto_full::CallRecord)->Name("serialise/full");
BENCHMARK_TEMPLATE(Parse, voip_stat_proto::CallRecord)->Name("parse/lite");
BENCHMARK_TEMPLATE(Parse, voip_stat_proto_full::CallRecord)->Name("parse/full");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("record: %zu bytes\n", FullRecord<voip_stat_proto::CallRecord>().ByteSizeLong());
  for (const char* op : {"serialise", "parse"}) {
    // A missing entry reads as 0, so a filtered run prints a ratio only for operations where both
    // runtimes were measured.
    double lite = reporter.ns[std::string(op) + "/lite"], full = reporter.ns[std::string(op) + "/full"];
    if (lite > 0 && full > 0)
      std::printf("%-10s lite %9.1f us  full %9.1f us  ratio lite/full %.2f (goal <= 1.00)\n", op, lite / 1000,
                  full / 1000, lite / full);
  }
  benchmark::Shutdown();
  return 0;
}
