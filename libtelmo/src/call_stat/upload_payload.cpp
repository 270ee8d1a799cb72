#include "call_stat/upload_payload.h"

#include <cpuid.h>
#include <mbedtls/aes.h>
#include <mbedtls/md5.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/helpers.h"

namespace voip {
namespace call_stat {

const char kFallbackRequestId[] = "7f1ad2e96c0b5a3d";

namespace {

using voip_stat_proto::SystemInfo;

constexpr size_t kMaxDeviceName = 40;
constexpr unsigned kFallbackMaxMhz = 666;
// What this platform's device-information service answers.
const char kOsVersion[] = "16.4.1000";
const char kDeviceName[] = "PC";
const char kDeviceId[] = "Linux";
const char kLibraryVersion[] = "0.0.0.0";

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Base64 in `alphabet` without the trailing '='. Nothing here is secret (the
// key travels beside the data), so a plain table lookup does.
std::string Base64(const unsigned char* bytes, size_t n, const char* alphabet) {
  std::string out;
  out.resize((n * 4 + 2) / 3);
  char* o = &out[0];
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  if (i < n) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | (i + 1 < n ? uint32_t(bytes[i + 1]) << 8 : 0);
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    if (i + 1 < n)
      *o++ = alphabet[(v >> 6) & 63];
  }
  return out;
}

uint32_t CpuFlags() {
  uint32_t flags = SystemInfo::CPU_x86;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return flags;
  if (edx & (1u << 26))
    flags |= SystemInfo::CPU_x86_SSE2;
  if (ecx & 1u)
    flags |= SystemInfo::CPU_x86_SSE3;
  if (ecx & ((1u << 19) | (1u << 20)))
    flags |= SystemInfo::CPU_x86_SSE4;
  const unsigned family = ((eax >> 8) & 0xf) + ((eax >> 20) & 0xff);
  const unsigned model = ((eax >> 16) & 0xf) * 16 + ((eax >> 4) & 0xf);
  if (family == 6 && model == 28)
    flags |= SystemInfo::CPU_x86_Atom;
  return flags;
}

unsigned ReadKhz(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f)
    return 0;
  unsigned long khz = 0;
  const bool ok = std::fscanf(f, "%lu", &khz) == 1;
  std::fclose(f);
  return ok ? unsigned(khz) : 0;
}

// The first processor whose frequency limit can be read gives it.
unsigned CpuMaxMhz() {
  const long count = sysconf(_SC_NPROCESSORS_CONF);
  for (long cpu = 0; cpu < std::max(count, 1L); ++cpu) {
    const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/";
    unsigned khz = ReadKhz(base + "scaling_max_freq");
    if (!khz)
      khz = ReadKhz(base + "cpuinfo_max_freq");
    if (khz)
      return khz / 1000 ? khz / 1000 : kFallbackMaxMhz;
  }
  return kFallbackMaxMhz;
}

struct Machine {
  uint32_t flags = CpuFlags();
  unsigned cores = unsigned(std::max(sysconf(_SC_NPROCESSORS_ONLN), 0L));
  unsigned max_mhz = CpuMaxMhz();
};

const Machine& ThisMachine() {
  static const Machine machine;
  return machine;
}

}  // namespace

std::string MakeRequestId(const std::string& fallback) {
  unsigned char bytes[8];
  if (!talk_base::BufferFillRandom(bytes, sizeof bytes))
    return fallback;
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id.push_back(digits[b >> 4]);
    id.push_back(digits[b & 15]);
  }
  return id;
}

bool EncodeUploadPayload(const std::string& id, const std::string& serialized, std::string* data) {
  const std::string keyText = id + id + id + id + id;
  unsigned char key[32];
  if (mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), key, 0) != 0)
    return false;
  // PKCS#7: 1 to 16 bytes, each holding the count. Encrypted in place.
  const size_t pad = 16 - serialized.size() % 16;
  std::vector<unsigned char> block(serialized.size() + pad, static_cast<unsigned char>(pad));
  std::memcpy(block.data(), serialized.data(), serialized.size());
  unsigned char iv[16] = {};
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  const bool ok = mbedtls_aes_setkey_enc(&aes, key, 256) == 0 &&
                  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, block.size(), iv, block.data(), block.data()) == 0;
  mbedtls_aes_free(&aes);
  mbedtls_platform_zeroize(key, sizeof key);
  if (!ok)
    return false;
  *data = Base64(block.data(), block.size(), kUrlAlphabet);
  return true;
}

std::string DeviceNameForUpload(const std::string& name) {
  return name.size() > kMaxDeviceName ? name.substr(0, kMaxDeviceName - 1) + "$" : name;
}

SystemInfo MakeSystemInfo(const std::string& client) {
  const Machine& m = ThisMachine();
  SystemInfo info;
  info.set_os(SystemInfo::Linux);
  info.set_os_version(kOsVersion);
  info.set_cpu_flags(m.flags);
  if (m.cores)
    info.set_cpu_cores(m.cores);
  info.set_cpu_max_mhz(m.max_mhz);
  const std::string name = DeviceNameForUpload(kDeviceName);
  if (!name.empty())
    info.set_device_name(name);
  unsigned char digest[16];
  if (mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(kDeviceId), std::strlen(kDeviceId), digest) == 0)
    info.set_device_id(Base64(digest, sizeof digest, kStandardAlphabet));
  info.set_libtelmo_ver(kLibraryVersion);
  if (!client.empty())
    info.set_client(client);
  return info;
}

}  // namespace call_stat
}  // namespace voip
