// The values the call windows share with the engine, the page and the
// application: themes, orientation, buttons, taps and view areas, avatar and
// layout kinds, and what happens to a call (a window shows how its peer's
// call ended). Never renumber.
#pragma once

#include <cstdint>

namespace voip {

enum WindowThemeType : int32_t { WindowTheme_0 = 0, WindowTheme_Count = 7 };
enum OrientationMode : int32_t {};
enum ButtonType : int32_t {};
enum ButtonPosition : int32_t {};

}  // namespace voip

namespace voip2 {

// What happens to a call, as the application, the sound and layout managers
// and statistics hear it. 128 and above end the call. Written once: the enum
// and the names are made from this list.
#define VOIP2_SESSION_EVENTS(X) \
  X(OutgoingWithoutVideo, 0) \
  X(OutgoingWithVideo, 1) \
  X(IncomingWithoutVideo, 2) \
  X(IncomingWithVideo, 3) \
  X(AcceptedByPeerWithoutVideo, 4) \
  X(AcceptedByPeerWithVideo, 5) \
  X(AcceptedHereWithoutVideo, 6) \
  X(AcceptedHereWithVideo, 7) \
  X(MemberWithoutVideo, 8) \
  X(MemberWithVideo, 9) \
  X(ConnectionLost, 20) \
  X(Connected, 21) \
  X(AudioPathNone, 22) \
  X(AudioPathUdp, 23) \
  X(AudioPathTcp, 24) \
  X(AudioPathRelay, 25) \
  X(VideoPathNone, 26) \
  X(VideoPathUdp, 27) \
  X(VideoPathTcp, 28) \
  X(VideoPathRelay, 29) \
  X(ZrtpSecureVerified, 30) \
  X(ZrtpPeerWithout, 31) \
  X(ZrtpOther, 32) \
  X(PeerAudioArriving, 40) \
  X(PeerAudioStopped, 41) \
  X(PeerVideoArriving, 42) \
  X(PeerVideoStopped, 43) \
  X(Quality0, 44) \
  X(Quality1, 45) \
  X(Quality2, 46) \
  X(OfferMembersChanged, 47) \
  X(PeerWithoutConference, 48) \
  X(VideoStoppedLowBandwidth, 49) \
  X(DeclinedByPeer, 128) /* also: the peer's offer replaced our own attempt */ \
  X(HandledByAnotherInstance, 129) \
  X(PeerBusy, 130) \
  X(DeclinedOther, 131) \
  X(NoAnswer, 132) \
  X(OfferNotAnswered, 133) \
  X(MemberNotConfirmed, 134) \
  X(NoAllocation, 135) \
  X(NeverConnected, 136) \
  X(ReconnectFailed, 137) \
  X(CreateFailed, 138) \
  X(StartFailed, 139) \
  X(CodecsRefused, 140) \
  X(DeclinedBusyHere, 141) \
  X(StoppedHere, 142)

enum SessionEvent : uint32_t {
#define VOIP2_SESSION_EVENT_ENUM(name, value) SessionEvent_##name = value,
  VOIP2_SESSION_EVENTS(VOIP2_SESSION_EVENT_ENUM)
#undef VOIP2_SESSION_EVENT_ENUM
};
enum MouseTap : int32_t {};
enum ViewArea : int32_t {};
enum AvatarType : int32_t {};
enum LayoutType : int32_t {};

}  // namespace voip2
