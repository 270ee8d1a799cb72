/*
 * Keeps the two retained secrets of one peer, with expiry times and validity flags, in a plain
 * record that is zeroed on construction and wiped on destruction. A new secret pushes the current
 * one into the second slot, so one older secret stays available for matching.
 */
#include "zrtp/ZIDRecord.h"

#include <cstring>

#include <mbedtls/platform_util.h>

namespace {

int64_t readInterval(const unsigned char* p) {
  int64_t v = 0;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void writeInterval(unsigned char* p, int64_t v) { std::memcpy(p, &v, sizeof(v)); }

bool notExpired(const unsigned char* interval) {
  int64_t until = readInterval(interval);
  // -1 means no expiry. Any other value is an absolute time in seconds, and the secret is expired
  // from that second on.
  if (until == -1)
    return true;
  return static_cast<int64_t>(time(nullptr)) < until;
}

}  // namespace

ZIDRecordFile::ZIDRecordFile() {
  std::memset(&record_, 0, sizeof(record_));
  record_.version = 2;
}

ZIDRecordFile::~ZIDRecordFile() { mbedtls_platform_zeroize(&record_, sizeof(record_)); }

bool ZIDRecordFile::isRs1NotExpired() const { return notExpired(record_.rs1Interval); }

bool ZIDRecordFile::isRs2NotExpired() const { return notExpired(record_.rs2Interval); }

void ZIDRecordFile::setNewRs1(const unsigned char* data, int32_t expire) {
  // The old rs1 moves with its interval and flag before the lines below overwrite it.
  std::memcpy(record_.rs2Data, record_.rs1Data, RS_LENGTH);
  std::memcpy(record_.rs2Interval, record_.rs1Interval, sizeof(record_.rs2Interval));
  if (isRs1Valid())
    setRs2Valid();
  else
    resetRs2Valid();
  std::memcpy(record_.rs1Data, data, RS_LENGTH);
  int64_t until = expire < 0 ? -1 : static_cast<int64_t>(time(nullptr)) + expire;
  writeInterval(record_.rs1Interval, until);
  setRs1Valid();
}

void ZIDRecordFile::setMiTMData(const unsigned char* data) {
  std::memcpy(record_.mitmKey, data, RS_LENGTH);
  setMITMKeyAvailable();
}

void ZIDRecordFile::setZid(const unsigned char* zid) {
  std::memcpy(record_.identifier, zid, IDENTIFIER_LEN);
}
