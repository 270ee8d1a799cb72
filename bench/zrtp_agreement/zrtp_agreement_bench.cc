// Cost of one whole ZRTP agreement (both ends, in one thread, no network),
// with its anchors measured in the same run:
//  - libbzrtp agreeing DH3k with itself the same way (Debian's libbzrtp has
//    no EC25);
//  - the bare arithmetic of one agreement with OpenSSL's libcrypto: two key
//    pairs and two shared secrets, for FFDHE-3072 (the DH3k group's size)
//    and P-256 (what `openssl speed ffdh3072 ecdhp256` measures).
// At the end the ratios: ours / libbzrtp for DH3k (above 1: ours slower) and
// ours / bare arithmetic for both.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

extern "C" {
#include <bzrtp/bzrtp.h>
}

#include <deque>
#include <memory>
#include <vector>

#include "ZIDCacheMem.h"
#include "zrtp/ZRtp.h"
#include "zrtp/ZrtpPacket.h"

namespace {

// One end of the agreement, driven by its engine's callbacks: outgoing messages are queued in out,
// and secure records that the engine has switched SRTP on. The remaining callbacks do nothing or
// report success.
struct End : ZrtpCallback {
  ZIDCacheMem cache;
  ZrtpConfigure config;
  // Declared after cache and config, whose addresses begin() hands to the engine, so it is
  // destroyed before them.
  std::unique_ptr<ZRtp> engine;
  std::deque<std::vector<uint8_t>> out;
  bool secure = false;

  int32_t sendDataZRTP(const uint8_t* d, int32_t n) override {
    out.emplace_back(d, d + n - 4);  // n counts the CRC, which is not framed here
    return 1;
  }
  // Nothing is scheduled, so no timeout ever reaches the engine. In-memory delivery loses no
  // messages, so the exchange does not depend on resending.
  int32_t activateTimer(int32_t) override { return 1; }
  int32_t cancelTimer() override { return 1; }
  void sendInfo(GnuZrtpCodes::MessageSeverity, int32_t) override {}
  bool srtpSecretsReady(SrtpSecret_t*, EnableSecurity) override { return true; }
  void srtpSecretsOff(EnableSecurity) override {}
  void srtpSecretsOn(std::string, std::string, bool) override { secure = true; }
  void handleGoClear() override {}
  void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity, int32_t) override {}
  void zrtpNotSuppOther() override {}
  // No locking is needed, since both engines run on the benchmark's one thread.
  void synchEnter() override {}
  void synchLeave() override {}
  void zrtpAskEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void zrtpInformEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void signSAS(uint8_t*) override {}
  bool checkSASSignature(uint8_t*) override { return true; }

  // Starts a fresh engine offering only pk. The cache is kept, so an end uses the same cache
  // object in every iteration.
  void begin(const char* pk, bool passive) {
    config.clear();
    config.addAlgo(ZrtpConfigure::PubKeyAlgorithm, pk);
    config.setPassive(passive);
    secure = false;
    engine.reset(new ZRtp(const_cast<uint8_t*>(cache.getZid()), this, "bench", &config, false, false, &cache));
    engine->startZrtpEngine();
  }
};

// Replies land in to.out, not in the queue being drained, so the loop ends. Queueing also keeps an
// engine from being called again in the middle of its own send.
void pump(End& from, End& to) {
  while (!from.out.empty()) {
    std::vector<uint8_t> m = from.out.front();
    from.out.pop_front();
    to.engine->processZrtpMessage(m.data(), 0, m.size());
  }
}

void BM_Agreement(benchmark::State& state, const char* pk) {
  End a, b;
  for (auto _ : state) {
    a.begin(pk, false);
    b.begin(pk, true);
    // With no timers, two empty queues mean that nothing more can happen. The loop then stops, and
    // the check below reports an error instead of hanging.
    while (!(a.secure && b.secure) && (!a.out.empty() || !b.out.empty())) {
      pump(a, b);
      pump(b, a);
    }
    if (!a.secure || !b.secure)
      state.SkipWithError("no agreement");
  }
}

// One libbzrtp end, fed by the other in memory, in virtual time.
struct BzrtpEnd {
  // Both ends can share this number because each has its own context, where it only identifies the
  // channel.
  static constexpr uint32_t kSsrc = 0x1234;
  sqlite3* db = nullptr;
  bzrtpContext_t* ctx = nullptr;
  std::deque<std::vector<uint8_t>> out;
  bool secure = false;

  // libbzrtp calls back through plain function pointers; c is the client data set in begin(),
  // which leads back to the object.
  static int send(void* c, const uint8_t* p, uint16_t n) {
    static_cast<BzrtpEnd*>(c)->out.emplace_back(p, p + n);
    return 0;
  }
  static int start(void* c, const bzrtpSrtpSecrets_t*, int32_t) {
    static_cast<BzrtpEnd*>(c)->secure = true;
    return 0;
  }
  void begin(const char* self, const char* peer) {
    // Each connection to ":memory:" opens a private, empty database, so no end starts with secrets
    // kept from an earlier iteration.
    sqlite3_open(":memory:", &db);
    bzrtp_initCache_lock(db, nullptr);
    ctx = bzrtp_createBzrtpContext();
    bzrtpCallbacks_t cbs;
    // Callbacks not assigned below stay null.
    std::memset(&cbs, 0, sizeof(cbs));
    cbs.bzrtp_sendData = &BzrtpEnd::send;
    cbs.bzrtp_startSrtpSession = &BzrtpEnd::start;
    bzrtp_setCallbacks(ctx, &cbs);
    bzrtp_setZIDCache_lock(ctx, db, self, peer, nullptr);
    bzrtp_initBzrtpContext(ctx, kSsrc);
    // Client data belongs to a channel, which bzrtp_initBzrtpContext creates, so this comes after
    // it. It must also precede the start of the engine, whose callbacks cast this pointer.
    bzrtp_setClientData(ctx, kSsrc, this);
    uint8_t ka[] = {ZRTP_KEYAGREEMENT_DH3k};
    bzrtp_setSupportedCryptoTypes(ctx, ZRTP_KEYAGREEMENT_TYPE, ka, 1);
    secure = false;
    bzrtp_startChannelEngine(ctx, kSsrc);
  }
  // The context works with db, so it is destroyed before the database is closed.
  void end() {
    bzrtp_destroyBzrtpContext(ctx, kSsrc);
    sqlite3_close(db);
    out.clear();
  }
};

void BM_AgreementBzrtp(benchmark::State& state) {
  for (auto _ : state) {
    // Both ends are new in each iteration, so opening the databases, creating the contexts and
    // tearing them down are part of the measured time.
    BzrtpEnd a, b;
    a.begin("sip:a@corvane.test", "sip:b@corvane.test");
    b.begin("sip:b@corvane.test", "sip:a@corvane.test");
    uint64_t now = 0;
    // Bounds a stalled agreement: 2000 rounds of 10 ms are 20 s of virtual time, passed without
    // any waiting.
    for (int round = 0; round < 2000 && !(a.secure && b.secure); ++round) {
      for (BzrtpEnd* from : {&a, &b}) {
        BzrtpEnd* to = from == &a ? &b : &a;
        while (!from->out.empty()) {
          std::vector<uint8_t> m = from->out.front();
          from->out.pop_front();
          bzrtp_processMessage(to->ctx, BzrtpEnd::kSsrc, m.data(), uint16_t(m.size()));
        }
      }
      now += 10;
      // libbzrtp has no clock of its own; its timers, and the messages they send, advance only
      // through these calls.
      bzrtp_iterate(a.ctx, BzrtpEnd::kSsrc, now);
      bzrtp_iterate(b.ctx, BzrtpEnd::kSsrc, now);
    }
    if (!a.secure || !b.secure)
      state.SkipWithError("no agreement");
    a.end();
    b.end();
  }
}

// Two key pairs and the shared secret at each end: the arithmetic a whole
// agreement cannot do without.
EVP_PKEY* keyPair(EVP_PKEY_CTX* gen) {
  // Starts as null so that keygen allocates the key; the caller checks for null and frees the
  // result.
  EVP_PKEY* k = nullptr;
  EVP_PKEY_keygen(gen, &k);
  return k;
}

size_t derive(EVP_PKEY* mine, EVP_PKEY* theirs) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(mine, nullptr);
  // Large enough for both groups: a 3072-bit secret takes 384 bytes and a P-256 one 32. n goes in
  // as the capacity and comes back as the length.
  unsigned char secret[512];
  size_t n = sizeof(secret);
  EVP_PKEY_derive_init(c);
  EVP_PKEY_derive_set_peer(c, theirs);
  EVP_PKEY_derive(c, secret, &n);
  EVP_PKEY_CTX_free(c);
  return n;
}

void BM_BareArithmetic(benchmark::State& state, const char* pk) {
  bool dh = std::string(pk) == "DH3k";
  // The generator is set up once, outside the timed loop, so an iteration pays for key generation
  // and derivation but not for choosing the group.
  EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_from_name(nullptr, dh ? "DH" : "EC", nullptr);
  EVP_PKEY_keygen_init(gen);
  if (dh)
    EVP_PKEY_CTX_set_group_name(gen, "ffdhe3072");
  else
    EVP_PKEY_CTX_set_group_name(gen, "P-256");
  for (auto _ : state) {
    EVP_PKEY* a = keyPair(gen);
    EVP_PKEY* b = keyPair(gen);
    // The secret is derived once from each side, as the two ends of a real agreement would do.
    if (!a || !b || derive(a, b) == 0 || derive(b, a) == 0)
      state.SkipWithError("libcrypto failed");
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
  }
  EVP_PKEY_CTX_free(gen);
}

// Prints the usual console table and also keeps each benchmark's CPU time by name, for main's
// ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the ratios use the mean of the repetitions.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      // A mean replaces the single runs' value, and its entry in repetitions keeps later single
      // runs from overwriting it. Without aggregates the last run's time stands.
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "mean") {
          ms[name] = r.GetAdjustedCPUTime();
          repetitions[name] = r.iterations;
        }
      } else if (!repetitions.count(name)) {
        ms[name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The values are milliseconds only because main registers each benchmark with kMillisecond; a
  // different unit on one of them would distort its ratios.
  std::map<std::string, double> ms;
  std::map<std::string, int64_t> repetitions;
};

}  // namespace

int main(int argc, char** argv) {
  // The names double as keys for the ratio calls below, so they have to match exactly.
  benchmark::RegisterBenchmark("agreement/ours/EC25", BM_Agreement, "EC25")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("agreement/ours/DH3k", BM_Agreement, "DH3k")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("agreement/libbzrtp/DH3k", BM_AgreementBzrtp)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bare/libcrypto/EC25", BM_BareArithmetic, "EC25")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bare/libcrypto/DH3k", BM_BareArithmetic, "DH3k")->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark left out by a filter has no entry, so operator[] yields 0 and its ratio is not
  // printed. Times of 12 ms and 8 ms print 1.50.
  auto ratio = [&](const char* a, const char* b) {
    double x = reporter.ms[a], y = reporter.ms[b];
    if (x > 0 && y > 0) {
      auto reps = reporter.repetitions.find(a);
      std::printf("%-22s / %-22s = %.2f%s\n", a, b, x / y,
                  reps == reporter.repetitions.end() ? "" : (" (means of " + std::to_string(reps->second) +
                                                             " repetitions)").c_str());
    }
  };
  std::printf("\nCPU time ratios (below 1: the first is faster)\n");
  ratio("agreement/ours/DH3k", "agreement/libbzrtp/DH3k");
  ratio("agreement/ours/DH3k", "bare/libcrypto/DH3k");
  ratio("agreement/ours/EC25", "bare/libcrypto/EC25");
  return 0;
}
