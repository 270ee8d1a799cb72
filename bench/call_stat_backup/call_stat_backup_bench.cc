// Microseconds to restore a full backup file (40 records of 200 audio
// statistics events each) into a new collector (Enable until its records
// are in the map), beside reading the same file with one read() and parsing
// each record with the lite runtime, same run; then the ratio (goal: at most
// 1.5). Making and destroying the collector is not timed.
//   bench_call_stat_backup [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "call_stat/call_stat_impl.h"
#include "call_stat/pb/backup_file.pb.h"

namespace {

using voip::call_stat::CallStatImpl;
using voip_stat_proto::BackupFile;
using voip_stat_proto::CallRecord;

// main sets both paths before the benchmarks run. Restore passes only the folder to the collector,
// so the file name main chooses must be the one the collector looks for.
std::string g_folder;
std::string g_file;

// Derives all five fields from one number: base 20 gives min 20, max 60, avg 40, count 20 and rms
// 21.
void FillValue(voip_stat_proto::Event::StatValueInt* v, int base) {
  v->set_min(base);
  v->set_max(base * 3);
  v->set_avg(base * 2);
  v->set_count(uint32_t(base));
  v->set_rms(base + 1);
}

// Builds the file's bytes in memory. The 40 records here are the count that both benchmarks check,
// so the three places must change together.
std::string FullBackup() {
  BackupFile file;
  file.set_version(BackupFile::CURRENT);
  for (int r = 0; r < 40; ++r) {
    CallRecord* rec = file.add_records();
    rec->set_account("alice@example");
    rec->set_peer("peer" + std::to_string(r) + "@example");
    // The letter repeats after 26 records, so records 0 and 26 share a guid; the peer name is what
    // differs in every record.
    rec->set_guid(std::string(16, char('A' + r % 26)));
    for (int i = 0; i < 200; ++i) {
      voip_stat_proto::Event* e = rec->add_events();
      e->set_event(voip_stat_proto::Event::EventCode(22));  // audio statistics
      e->set_ts_delta(1000 + i);
      auto* a = e->mutable_audio_stat();
      auto* net = a->mutable_net();
      FillValue(net->mutable_jitter(), 20 + i % 7);
      net->set_received(50 * i + 1);
      net->set_lost(i % 13);
      FillValue(a->mutable_rx_lvl(), 9000 + i);
      FillValue(a->mutable_tx_lvl(), 8000 + i);
    }
  }
  return file.SerializeAsString();
}

std::unique_ptr<CallStatImpl> MakeCollector() {
  std::unique_ptr<voip::call_stat::CallStatInt> made = voip::call_stat::CreateCallStatImpl();
  // release() hands ownership to the new pointer, so the object is deleted once. The static_cast
  // is unchecked and relies on the factory making a CallStatImpl.
  return std::unique_ptr<CallStatImpl>(static_cast<CallStatImpl*>(made.release()));
}

void Restore(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto stat = MakeCollector();
    state.ResumeTiming();
    stat->Enable(true, "", g_folder, nullptr);
    // This call stays inside the timed part, and the count shows that the records have arrived in
    // the map. A run that restored fewer is reported as an error instead of as a fast time.
    if (stat->RecordIds().size() != 40)
      state.SkipWithError("the backup did not restore");
    state.PauseTiming();
    stat.reset();  // writes the backup again: the same 40 records
    state.ResumeTiming();
  }
}

// The anchor does the least work that yields the same records: one read of the whole file, then a
// walk over the top-level fields that parses each record straight from the buffer.
void ReadAndParse(benchmark::State& state) {
  using google::protobuf::internal::WireFormatLite;
  for (auto _ : state) {
    int fd = ::open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ::fstat(fd, &st);
    std::string bytes(size_t(st.st_size), '\0');
    if (::read(fd, &bytes[0], bytes.size()) != st.st_size)
      state.SkipWithError("short read");
    ::close(fd);
    std::vector<CallRecord> records;
    // Room for all 40 up front, so growing the vector does not move parsed records during the
    // timing.
    records.reserve(40);
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    // ReadTag returns 0 at the end of the input, which ends the loop.
    for (uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
      // Fields other than records, such as the version, are stepped over by their wire type.
      if (WireFormatLite::GetTagFieldNumber(tag) != BackupFile::kRecordsFieldNumber) {
        WireFormatLite::SkipField(&in, tag);
        continue;
      }
      uint32_t length = 0;
      in.ReadVarint32(&length);
      records.emplace_back();
      // After the length is read, CurrentPosition is the offset of the record's first byte.
      // ParseFromArray reads the buffer directly and does not move the stream, so the Skip below
      // is needed to bring the next ReadTag to the following field.
      records.back().ParseFromArray(bytes.data() + in.CurrentPosition(), int(length));
      in.Skip(int(length));
    }
    if (records.size() != 40)
      state.SkipWithError("the file did not parse");
    benchmark::DoNotOptimize(records.data());
  }
}

// Prints as usual and also keeps each time for the ratio. UseRealTime adds a suffix to the name,
// so the key is cut at the first slash: "restore/real_time" is stored as "restore". Times are in
// the benchmark's own unit, microseconds here.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> us;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      us[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
  }
};

}  // namespace

// Wall time also counts waiting for the file or for another thread, which the CPU time of the
// benchmark's thread would leave out.
BENCHMARK(Restore)->Name("restore")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadAndParse)->Name("read_parse")->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  // mkdtemp writes the chosen name into this array, so it has to be writable and not a string
  // literal pointer.
  char folder[] = "/tmp/backupbench.XXXXXX";
  if (!mkdtemp(folder))
    return 1;
  g_folder = folder;
  g_file = g_folder + "/vplog.dat";
  const std::string backup = FullBackup();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before any benchmark opens it.
  std::ofstream(g_file, std::ios::binary) << backup;
  std::printf("backup file: %zu bytes\n", backup.size());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark left out by a filter has no entry, and operator[] then gives 0; the test below
  // skips the ratio in that case.
  double ours = reporter.us["restore"], bare = reporter.us["read_parse"];
  if (ours > 0 && bare > 0)
    std::printf("full backup: restore %.0f us  read()+parse %.0f us  ratio %.2f (goal <= 1.50)\n", ours, bare,
                ours / bare);
  std::system(("rm -rf " + g_folder).c_str());
  benchmark::Shutdown();
  return 0;
}
