// Cost of one whole ZRTP agreement (both ends, in one thread, no network):
// compare with `openssl speed ffdh3072 ecdhp256`, which gives the cost of the
// key-agreement arithmetic alone.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

#include "ZIDCacheMem.h"
#include "zrtp/ZRtp.h"
#include "zrtp/ZrtpPacket.h"

namespace {

struct End : ZrtpCallback {
  ZIDCacheMem cache;
  ZrtpConfigure config;
  std::unique_ptr<ZRtp> engine;
  std::deque<std::vector<uint8_t>> out;
  bool secure = false;

  int32_t sendDataZRTP(const uint8_t* d, int32_t n) override {
    out.emplace_back(d, d + n - 4);  // n counts the CRC, which is not framed here
    return 1;
  }
  int32_t activateTimer(int32_t) override { return 1; }
  int32_t cancelTimer() override { return 1; }
  void sendInfo(GnuZrtpCodes::MessageSeverity, int32_t) override {}
  bool srtpSecretsReady(SrtpSecret_t*, EnableSecurity) override { return true; }
  void srtpSecretsOff(EnableSecurity) override {}
  void srtpSecretsOn(std::string, std::string, bool) override { secure = true; }
  void handleGoClear() override {}
  void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity, int32_t) override {}
  void zrtpNotSuppOther() override {}
  void synchEnter() override {}
  void synchLeave() override {}
  void zrtpAskEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void zrtpInformEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void signSAS(uint8_t*) override {}
  bool checkSASSignature(uint8_t*) override { return true; }

  void begin(const char* pk, bool passive) {
    config.clear();
    config.addAlgo(ZrtpConfigure::PubKeyAlgorithm, pk);
    config.setPassive(passive);
    secure = false;
    engine.reset(new ZRtp(const_cast<uint8_t*>(cache.getZid()), this, "bench", &config, false, false, &cache));
    engine->startZrtpEngine();
  }
};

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
    while (!(a.secure && b.secure) && (!a.out.empty() || !b.out.empty())) {
      pump(a, b);
      pump(b, a);
    }
    if (!a.secure || !b.secure)
      state.SkipWithError("no agreement");
  }
}

BENCHMARK_CAPTURE(BM_Agreement, EC25, "EC25")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Agreement, DH3k, "DH3k")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
