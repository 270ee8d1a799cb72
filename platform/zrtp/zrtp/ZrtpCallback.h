// What the ZRTP engine needs from its host: sending framed messages, one
// timer, and hearing about keys, state and failures. All calls happen on the
// thread that drives the engine (start, processZrtpMessage, processTimeout).
#pragma once

#include <cstdint>
#include <string>

#include "zrtp/ZrtpCodes.h"

enum EnableSecurity { ForReceiver = 1, ForSender = 2 };

enum Role { Responder = 1, Initiator = 2 };

enum SrtpAlgorithms { None = 0, Aes = 1, TwoFish, Sha1, Skein };

// SRTP master keys handed to the host. Lengths are in bits; the pointers stay
// valid only for the duration of the srtpSecretsReady call.
typedef struct srtpSecrets {
  SrtpAlgorithms symEncAlgorithm;
  const uint8_t* keyInitiator;
  int32_t initKeyLen;
  const uint8_t* saltInitiator;
  int32_t initSaltLen;
  const uint8_t* keyResponder;
  int32_t respKeyLen;
  const uint8_t* saltResponder;
  int32_t respSaltLen;
  SrtpAlgorithms authAlgorithm;
  int32_t srtpAuthTagLen;
  std::string sas;
  Role role;
} SrtpSecret_t;

class ZrtpCallback {
 public:
  virtual ~ZrtpCallback() {}

  // `data` is one ZRTP message; `length` counts the message plus the four CRC
  // bytes the host appends after framing it.
  virtual int32_t sendDataZRTP(const uint8_t* data, int32_t length) = 0;
  // One timer at a time: a new activation replaces a pending one. When it
  // fires the host calls ZRtp::processTimeout().
  virtual int32_t activateTimer(int32_t time) = 0;
  virtual int32_t cancelTimer() = 0;
  virtual void sendInfo(GnuZrtpCodes::MessageSeverity severity, int32_t subCode) = 0;
  virtual bool srtpSecretsReady(SrtpSecret_t* secrets, EnableSecurity part) = 0;
  virtual void srtpSecretsOff(EnableSecurity part) = 0;
  virtual void srtpSecretsOn(std::string c, std::string s, bool verified) = 0;
  virtual void handleGoClear() = 0;
  virtual void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity severity, int32_t subCode) = 0;
  virtual void zrtpNotSuppOther() = 0;
  virtual void synchEnter() = 0;
  virtual void synchLeave() = 0;
  virtual void zrtpAskEnrollment(GnuZrtpCodes::InfoEnrollment info) = 0;
  virtual void zrtpInformEnrollment(GnuZrtpCodes::InfoEnrollment info) = 0;
  virtual void signSAS(uint8_t* sasHash) = 0;
  virtual bool checkSASSignature(uint8_t* sasHash) = 0;
};
