// 1. Requests the uploader needs for 1000 pending records (sizes 150 to 1500
//    bytes, and all 1000 bytes), beside the ideal count: the bytes that must
//    travel (every record with its framing, plus one request header) over
//    6069, rounded up. Goal: at most ideal + 1.
// 2. Microseconds of payload crypto per request (SHA-256 key, PKCS#7, AES-256-
//    CBC, URL-safe Base64) on a 6 KB request, beside libcrypto's EVP doing the
//    same on the same bytes, same run. Goal: ratio at most 1.5.
//   bench_call_stat_upload [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/messagequeue.h"
#include "base/thread.h"
#include "call_stat/publisher.h"
#include "call_stat/ucs_time.h"
#include "call_stat/upload_payload.h"
#include "net/asynchttprequest.h"

namespace {

using voip::call_stat::CallRecord;
using voip::call_stat::Publisher;
using voip::call_stat::RecordList;

// Answers every request with 200 at once: only the batching is measured.
class Accepting : public talk_base::AsyncHttpRequest {
 public:
  explicit Accepting(const std::string& agent) : AsyncHttpRequest(agent) {}
  void Start() override { Finish(200, 0); }
};

// The requests actually made, and the fewest that could carry the same bytes if records could be
// split freely between requests.
struct Count {
  size_t requests = 0;
  size_t ideal = 0;
};

// Runs one Publisher over records of the given serialised sizes and drains its message queue on
// this thread, so the count is final on return.
Count CountRequests(const std::vector<size_t>& sizes) {
  // Declared first so that it outlives the publisher and the records, which hold pointers to it.
  talk_base::AutoThread thread;
  Count count;
  Publisher publisher(&thread);
  // The factory is called for each new request, which makes it the place to count them. The lambda
  // refers to count, which is declared before the publisher and so outlives it.
  publisher.SetRequestFactoryForTesting([&count](const std::string& agent) {
    ++count.requests;
    return new Accepting(agent);
  });
  RecordList records;
  size_t bytes = 0;
  for (size_t size : sizes) {
    voip_stat_proto::CallRecord stored;
    stored.set_ucs_time(voip::call_stat::UcsTimeNow());
    stored.set_account(std::string(size, 'a'));
    // The first set_account measures the overhead of the other fields, and this one shortens the
    // text by it. If a size of 1000 first gives 1012 bytes, the text becomes 2000 - 1012 = 988 and
    // the record 1000 bytes. This is exact while the text's length prefix keeps its width.
    stored.set_account(std::string(2 * size - stored.ByteSizeLong(), 'a'));
    const size_t len = stored.ByteSizeLong();
    // Framing inside a request is one tag byte plus a varint length, which holds 7 bits per byte:
    // 1000 bytes need 1 + 2 + 1000 = 1003.
    bytes += 1 + (len < 128 ? 1 : len < 16384 ? 2 : 3) + len;
    records.push_back(new talk_base::RefCountedObject<CallRecord>(&thread, int(records.size()) + 1, stored));
  }
  voip_stat_proto::VoipStatPublishRequest header;
  header.set_version(voip_stat_proto::VoipStatPublishRequest::CURRENT);
  *header.mutable_system_info() = voip::call_stat::MakeSystemInfo("bench");
  header.set_request_ucs_time(voip::call_stat::UcsTimeNow());
  bytes += header.ByteSizeLong();
  // Division rounded up. 1000 records of 1003 bytes and, say, a 100-byte header make 1003100
  // bytes, which is 165.3 times 6069, so 166 requests.
  count.ideal = (bytes + Publisher::kBatchLimit - 1) / Publisher::kBatchLimit;
  publisher.SetPublishAddresses("127.0.0.1:9");
  publisher.Publish(records);
  talk_base::Message msg;
  // A wait of 0 makes Get return false once nothing is due, so the loop handles the work queued by
  // Publish and by the finished requests, then ends without blocking.
  while (thread.Get(&msg, 0))
    thread.Dispatch(&msg);
  if (!publisher.pending().empty())
    std::printf("records left pending: %zu\n", publisher.pending().size());
  return count;
}

const std::string kId = "0123456789abcdef";
std::string Request6k() {
  std::string bytes(6069, '\0');
  // The fixed seed gives both crypto benchmarks the same bytes.
  std::mt19937 rng(1);
  for (char& c : bytes)
    c = char(rng());
  return bytes;
}

void Ours(benchmark::State& state) {
  const std::string request = Request6k();
  std::string data;
  for (auto _ : state) {
    voip::call_stat::EncodeUploadPayload(kId, request, &data);
    benchmark::DoNotOptimize(data.data());
  }
}

void LibcryptoEvp(benchmark::State& state) {
  const std::string request = Request6k();
  const std::string keyText = kId + kId + kId + kId + kId;
  // PKCS#7 adds 1 to 16 bytes. 6069 is 379 blocks and 5 bytes, so 11 are added and 6080 come out.
  std::vector<unsigned char> sealed(request.size() + 16);
  std::string data;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    unsigned char key[32], iv[16] = {};
    SHA256(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), key);
    int n = 0, m = 0;
    // Setting key and iv again restarts the chaining, so one context can serve all iterations and
    // its allocation stays outside the timing.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, sealed.data(), &n, reinterpret_cast<const unsigned char*>(request.data()),
                      int(request.size()));
    EVP_EncryptFinal_ex(ctx, sealed.data() + n, &m);
    // Base64 writes 4 characters per 3 bytes, rounded up, and EVP_EncodeBlock adds a NUL, hence
    // the extra byte: 6080 bytes give 8108 characters plus one.
    data.resize(4 * ((n + m + 2) / 3) + 1);
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&data[0]), sealed.data(), n + m);
    // Removes the padding, one character for 6080 bytes, and the resize below also drops the NUL,
    // leaving 8107.
    while (len > 0 && data[len - 1] == '=')
      --len;
    data.resize(len);
    for (char& c : data)
      c = c == '+' ? '-' : c == '/' ? '_' : c;
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(ctx);
}

// Both benchmarks are registered in microseconds, so that is the unit of the stored values, and
// main prints them unscaled.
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

BENCHMARK(Ours)->Name("payload_crypto")->Unit(benchmark::kMicrosecond);
BENCHMARK(LibcryptoEvp)->Name("libcrypto_evp")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // A fixed seed repeats the same mixed sizes on every run, so the request count can be compared
  // between builds.
  std::mt19937 rng(42);
  std::uniform_int_distribution<size_t> mixed(150, 1500);
  // With round brackets, uniform is 1000 elements of value 1000; braces would make a list of two.
  std::vector<size_t> varied, uniform(1000, 1000);
  for (int i = 0; i < 1000; ++i)
    varied.push_back(mixed(rng));
  // make_pair turns each label into a const char*, so both pairs have the same type, as the braced
  // list needs. The batching check runs before the benchmark flags are read, so a filter does not
  // switch it off.
  for (const auto& run : {std::make_pair("150..1500 bytes", varied), std::make_pair("1000 bytes each", uniform)}) {
    const Count c = CountRequests(run.second);
    std::printf("1000 records of %s: %zu requests, ideal %zu (goal <= %zu): %s\n", run.first, c.requests, c.ideal,
                c.ideal + 1, c.requests <= c.ideal + 1 ? "met" : "missed");
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.ns["payload_crypto"], anchor = reporter.ns["libcrypto_evp"];
  if (ours > 0 && anchor > 0)
    std::printf("crypto per 6 KB request: ours %.1f us  libcrypto EVP %.1f us  ratio %.2f (goal <= 1.50)\n",
                ours, anchor, ours / anchor);
  benchmark::Shutdown();
  // Frees protobuf's global data, so it has to come after the last use of any message.
  google::protobuf::ShutdownProtobufLibrary();
  return 0;
}
