/*
 * Supplies random bytes from one process-wide CTR_DRBG seeded by the kernel. Callers share its
 * context under a mutex, and a failure aborts the process because randomZRTP has no way to report
 * one.
 */
#include <cstdlib>
#include <mutex>

#include <mbedtls/ctr_drbg.h>

#include "base/helpers.h"
#include "zrtp/ZIDCache.h"
#include "zrtp_internal.h"

namespace zrtp {
namespace {

int entropyFromKernel(void*, unsigned char* out, size_t len) {
  return talk_base::BufferFillRandom(out, len) ? 0 : -1;
}

struct Drbg {
  std::mutex lock;
  mbedtls_ctr_drbg_context ctx;
  Drbg() {
    mbedtls_ctr_drbg_init(&ctx);
    static const unsigned char personal[] = "corvane zrtp";
    if (mbedtls_ctr_drbg_seed(&ctx, entropyFromKernel, nullptr, personal, sizeof(personal) - 1) != 0)
      std::abort();  // no entropy means no safe keys at all
    // The generator reseeds at its regular interval, not before each request.
    mbedtls_ctr_drbg_set_prediction_resistance(&ctx, MBEDTLS_CTR_DRBG_PR_OFF);
  }
  ~Drbg() { mbedtls_ctr_drbg_free(&ctx); }
};

Drbg& drbg() {
  static Drbg instance;
  return instance;
}

}  // namespace

int rngForMbedtls(void*, unsigned char* out, size_t len) {
  // Returns only when the buffer is filled, hence the constant 0 for success.
  randomZRTP(out, len);
  return 0;
}

}  // namespace zrtp

void randomZRTP(uint8_t* buffer, size_t length) {
  zrtp::Drbg& d = zrtp::drbg();
  std::lock_guard<std::mutex> guard(d.lock);
  while (length > 0) {
    // mbedtls refuses larger requests. With a limit of 1024, 2500 bytes are drawn as 1024, 1024
    // and 452.
    size_t chunk = length > MBEDTLS_CTR_DRBG_MAX_REQUEST ? MBEDTLS_CTR_DRBG_MAX_REQUEST : length;
    if (mbedtls_ctr_drbg_random(&d.ctx, buffer, chunk) != 0)
      std::abort();
    buffer += chunk;
    length -= chunk;
  }
}
