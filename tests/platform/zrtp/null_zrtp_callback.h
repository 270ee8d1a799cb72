// A ZRTP host that sends nothing anywhere and accepts what the engine asks.
// Test doubles derive from it and override only the calls they watch.
#pragma once

#include <cstdint>
#include <string>

#include "zrtp/ZrtpCallback.h"

class NullZrtpCallback : public ZrtpCallback {
 public:
  int32_t sendDataZRTP(const uint8_t*, int32_t) override { return 1; }
  int32_t activateTimer(int32_t) override { return 1; }
  int32_t cancelTimer() override { return 1; }
  void sendInfo(GnuZrtpCodes::MessageSeverity, int32_t) override {}
  bool srtpSecretsReady(SrtpSecret_t*, EnableSecurity) override { return true; }
  void srtpSecretsOff(EnableSecurity) override {}
  void srtpSecretsOn(std::string, std::string, bool) override {}
  void handleGoClear() override {}
  void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity, int32_t) override {}
  void zrtpNotSuppOther() override {}
  void synchEnter() override {}
  void synchLeave() override {}
  void zrtpAskEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void zrtpInformEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void signSAS(uint8_t*) override {}
  bool checkSASSignature(uint8_t*) override { return true; }
};
