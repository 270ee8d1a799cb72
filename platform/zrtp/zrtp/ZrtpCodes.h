// Status codes the ZRTP engine reports through ZrtpCallback::sendInfo and
// ZrtpCallback::zrtpNegotiationFailed. The numbering is part of what callers
// store and forward (severity * 100 + subcode), so it must not change.
#pragma once

namespace GnuZrtpCodes {

enum MessageSeverity {
  Info = 1,
  Warning,
  Severe,
  ZrtpError
};

enum InfoCodes {
  InfoHelloReceived = 1,   // the peer's Hello arrived (its hello hash is known)
  InfoCommitDHGenerated,
  InfoRespCommitReceived,
  InfoDH1DHGenerated,
  InfoInitDH1Received,
  InfoRespDH2Received,
  InfoInitConf1Received,
  InfoRespConf2Received,
  InfoRSMatchFound,        // a retained secret of the peer matched ours
  InfoSecureStateOn,
  InfoSecureStateOff
};

enum WarningCodes {
  WarningDHAESmismatch = 1,
  WarningGoClearReceived,
  WarningDHShort,
  WarningNoRSMatch,
  WarningCRCmismatch,
  WarningSRTPauthError,
  WarningSRTPreplayError,
  WarningNoExpectedRSMatch,  // the cache knew the peer but no retained secret matched
  WarningNoExpectedAuxMatch
};

enum SevereCodes {
  SevereHelloHMACFailed = 1,
  SevereCommitHMACFailed,
  SevereDH1HMACFailed,
  SevereDH2HMACFailed,
  SevereCannotSend,
  SevereProtocolError,
  SevereNoTimer,
  SevereTooMuchRetries
};

// The error codes of the ZRTP Error message.
enum ZrtpErrorCodes {
  MalformedPacket = 0x10,
  CriticalSWError = 0x20,
  UnsuppZRTPVersion = 0x30,
  HelloCompMismatch = 0x40,
  UnsuppHashType = 0x51,
  UnsuppCiphertype = 0x52,
  UnsuppPKExchange = 0x53,
  UnsuppSRTPAuthTag = 0x54,
  UnsuppSASScheme = 0x55,
  NoSharedSecret = 0x56,
  DHErrorWrongPV = 0x61,
  DHErrorWrongHVI = 0x62,
  SASuntrustedMiTM = 0x63,
  ConfirmHMACWrong = 0x70,
  NonceReused = 0x80,
  EqualZIDHello = 0x90,
  GoCleatNotAllowed = 0x100,
  IgnorePacket = 0x7fffffff
};

enum InfoEnrollment {
  EnrollmentRequest = 0,
  EnrollmentReconfirm,
  EnrollmentCanceled,
  EnrollmentFailed,
  EnrollmentOk
};

}  // namespace GnuZrtpCodes
