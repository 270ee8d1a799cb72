// SRTP and SRTCP protect/unprotect throughput (packets per second) of our
// contexts and of libsrtp2 with the same keys and profile, in the same run,
// at voice (160-byte) and video (1200-byte) payloads; then the ratio
// ours / libsrtp2 for each case (above 1: we are faster).
//   bench_srtp [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libsrtp_oracle.h"
#include "transport/srtp/srtp_crypto_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Profile {
  const char* name;
  size_t keyLength;
  int tag;
};
const Profile kProfiles[] = {{"AES1-HS32", 16, 4}, {"AES1-HS80", 16, 10}, {"AES3-HS80", 32, 10}};

Bytes key(size_t n, uint8_t seed) {
  Bytes k(n);
  for (size_t i = 0; i < n; ++i)
    k[i] = uint8_t(seed + i * 17);
  return k;
}

Bytes rtp(uint16_t seq, size_t payload) {
  Bytes p(12 + payload, 0x5a);
  p[0] = 0x80;
  p[1] = 111;
  p[2] = uint8_t(seq >> 8);
  p[3] = uint8_t(seq);
  p[8] = 0x12;
  return p;
}

std::unique_ptr<CryptoContext> ours(const Profile& pr) {
  Bytes k = key(pr.keyLength, 1), s = key(14, 2);
  CryptoContext t(0, 0, 0, SrtpEncryptionAESCM, SrtpAuthenticationSha1Hmac, k.data(), int(k.size()), s.data(), 14,
                  int(k.size()), 20, 14, pr.tag);
  auto c = t.newCryptoContextForSSRC(0x12000000, 0, 0);
  c->deriveSrtpKeys(0);
  return c;
}

// Protects a fresh packet each iteration (the sequence number moves on, as
// in a call); the copy into the send buffer is part of both sides' cost.
void ProtectOurs(benchmark::State& state, Profile pr, size_t payload) {
  auto c = ours(pr);
  Bytes clear = rtp(0, payload), buf(clear.size() + 64);
  uint16_t seq = 0;
  for (auto _ : state) {
    std::copy(clear.begin(), clear.end(), buf.begin());
    buf[2] = uint8_t(seq >> 8), buf[3] = uint8_t(seq);
    ++seq;
    size_t n;
    if (c->protect(buf.data(), clear.size(), buf.size(), &n) != SrtpResult::kOk)
      state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void ProtectLibsrtp(benchmark::State& state, Profile pr, size_t payload) {
  LibSrtp c(true, key(pr.keyLength, 1), key(14, 2), pr.tag);
  Bytes clear = rtp(0, payload), buf(clear.size() + 64);
  uint16_t seq = 0;
  for (auto _ : state) {
    std::copy(clear.begin(), clear.end(), buf.begin());
    buf[2] = uint8_t(seq >> 8), buf[3] = uint8_t(seq);
    ++seq;
    int n = int(clear.size());
    if (!c.protect(buf.data(), &n, false))
      state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Unprotects a prepared run of packets in order (a receiver's steady state).
std::vector<Bytes> prepared(const Profile& pr, size_t payload) {
  LibSrtp tx(true, key(pr.keyLength, 1), key(14, 2), pr.tag);
  std::vector<Bytes> out;
  for (int i = 0; i < 65536; ++i) {
    Bytes p = rtp(uint16_t(i), payload);
    tx.protect(&p, false);
    out.push_back(p);
  }
  return out;
}

void UnprotectOurs(benchmark::State& state, Profile pr, size_t payload) {
  std::vector<Bytes> packets = prepared(pr, payload);
  auto c = ours(pr);
  Bytes buf(packets[0].size() + 64);
  size_t i = 0;
  for (auto _ : state) {
    const Bytes& p = packets[i++ & 0xFFFF];
    std::copy(p.begin(), p.end(), buf.begin());
    size_t n;
    if (c->unprotect(buf.data(), p.size(), &n) != SrtpResult::kOk)
      state.SkipWithError("unprotect failed");
    if ((i & 0xFFFF) == 0)
      c = ours(pr);  // a fresh receiver for the next lap (replay window)
  }
  state.SetItemsProcessed(state.iterations());
}

void UnprotectLibsrtp(benchmark::State& state, Profile pr, size_t payload) {
  std::vector<Bytes> packets = prepared(pr, payload);
  std::unique_ptr<LibSrtp> c(new LibSrtp(false, key(pr.keyLength, 1), key(14, 2), pr.tag));
  Bytes buf(packets[0].size() + 64);
  size_t i = 0;
  for (auto _ : state) {
    const Bytes& p = packets[i++ & 0xFFFF];
    std::copy(p.begin(), p.end(), buf.begin());
    int n = int(p.size());
    if (!c->unprotect(buf.data(), &n, false))
      state.SkipWithError("unprotect failed");
    if ((i & 0xFFFF) == 0)
      c.reset(new LibSrtp(false, key(pr.keyLength, 1), key(14, 2), pr.tag));
  }
  state.SetItemsProcessed(state.iterations());
}

// Collects packets per second by name to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end())
        rates[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> cases;
  for (const Profile& pr : kProfiles) {
    for (size_t payload : {160, 1200}) {
      std::string c = std::string(pr.name) + "/" + std::to_string(payload);
      cases.push_back(c);
      benchmark::RegisterBenchmark(("protect/ours/" + c).c_str(), ProtectOurs, pr, payload);
      benchmark::RegisterBenchmark(("protect/libsrtp2/" + c).c_str(), ProtectLibsrtp, pr, payload);
      benchmark::RegisterBenchmark(("unprotect/ours/" + c).c_str(), UnprotectOurs, pr, payload);
      benchmark::RegisterBenchmark(("unprotect/libsrtp2/" + c).c_str(), UnprotectLibsrtp, pr, payload);
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / libsrtp2 (packets per second; above 1: ours faster)\n");
  for (const char* op : {"protect", "unprotect"}) {
    for (const std::string& c : cases) {
      double o = reporter.rates[std::string(op) + "/ours/" + c];
      double l = reporter.rates[std::string(op) + "/libsrtp2/" + c];
      if (o > 0 && l > 0)
        std::printf("%-10s %-16s ours %10.0f/s  libsrtp2 %10.0f/s  ratio %.2f\n", op, c.c_str(), o, l, o / l);
    }
  }
  return 0;
}
