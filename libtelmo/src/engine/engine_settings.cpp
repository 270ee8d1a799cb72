// The application's engine settings (account, queue, switches, RTP dump,
// proxy) and the call overview. Runs on "voip.w".
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/voip2_impl_internal.h"

namespace voip2 {

using namespace flow;

// ---- switches

void Voip2Impl::onAppSetAccount(const std::string& account, AccountType type) {
  ON_WORKER_OR_POST(kMsgSetAccount, &Voip2Impl::onAppSetAccount, account, type);
  trace("onAppSetAccount", account, type);
  // Later sessions are created with these two values; this handler leaves the sessions already
  // here as they are.
  account_ = account;
  accountType_ = type;
  if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
    stat->SetAccountUid(account);
}

void Voip2Impl::onAppEnableMsgQueue() {
  ON_WORKER_OR_POST(kMsgEnableMsgQueue, &Voip2Impl::onAppEnableMsgQueue);
  trace("onAppEnableMsgQueue");
  // Set apart from the call below, so the wish is remembered even when there is no queue to tell.
  msgQueueEnabled_ = true;
  if (msgQueue_)
    msgQueue_->EnableMsgQueue();
}

void Voip2Impl::onAppDisableIceConfigurationRequest() {
  ON_WORKER_OR_POST(kMsgDisableIceConfigurationRequest, &Voip2Impl::onAppDisableIceConfigurationRequest);
  trace("onAppDisableIceConfigurationRequest");
  iceConfigurationRequest_ = false;
}

void Voip2Impl::onAppEnableProximityMonitoring(bool on) {
  ON_WORKER_OR_POST(kMsgEnableProximityMonitoring, &Voip2Impl::onAppEnableProximityMonitoring, on);
  trace("onAppEnableProximityMonitoring", on);
  // Only stored here; it reaches the OS monitor as an argument of StartOsMonitor when a call is
  // next set up.
  proximityMonitoring_ = on;
}

void Voip2Impl::onAppDisableVideoShutdownOnLowBandwidth() {
  ON_WORKER_OR_POST(kMsgDisableVideoShutdownOnLowBandwidth, &Voip2Impl::onAppDisableVideoShutdownOnLowBandwidth);
  trace("onAppDisableVideoShutdownOnLowBandwidth");
  // onVoipTooSmallBandwidthForVideo reads this flag and returns before stopping anything. Video
  // that was stopped earlier is not resumed here; the application has to ask for it again.
  videoShutdownOnLowBandwidth_ = false;
}

void Voip2Impl::onAppDisableAutomaticSpeakerphoneModeChange() {
  ON_WORKER_OR_POST(kMsgDisableAutomaticSpeakerphoneModeChange,
                    &Voip2Impl::onAppDisableAutomaticSpeakerphoneModeChange);
  trace("onAppDisableAutomaticSpeakerphoneModeChange");
  if (soundMgr_)
    soundMgr_->SetDisableAutomaticSpeakerphoneModeChange();
}

void Voip2Impl::onAppSetCodecStatisticsResetTimeoutSec(unsigned seconds) {
  ON_WORKER_OR_POST(kMsgSetCodecStatisticsResetTimeoutSec, &Voip2Impl::onAppSetCodecStatisticsResetTimeoutSec,
                    seconds);
  trace("onAppSetCodecStatisticsResetTimeoutSec", seconds);
  if (codecMgr_)
    codecMgr_->SetCodecStatisticsResetTimeoutSec(seconds);
}

void Voip2Impl::onAppEnableMinimalBandwithMode(bool on) {
  ON_WORKER_OR_POST(kMsgEnableMinimalBandwithMode, &Voip2Impl::onAppEnableMinimalBandwithMode, on);
  trace("onAppEnableMinimalBandwithMode", on);
  // A false result from the codec manager ends the handler, so peers get no notice.
  if (!codecMgr_ || !codecMgr_->EnableMinimalBandwithMode(on))
    return;
  // Every peer that already knows of the call hears of the new mode, under
  // the identifier its session uses in its current state.
  // Sent through the session itself: the mask preview has nobody to tell,
  // and each notice is recorded in that call's statistics.
  const std::string text = MinimalBandwidthNoticeText(on);
  // The loop walks a copied snapshot, not sessions_, so each session is looked up again by peer
  // before sending, and one that is no longer there is skipped. A view for which no identifier is
  // found gets no notice.
  for (const SwitchSessionView& view : switchSessionViews()) {
    im::SessionGuid guid;
    if (!MinimalBandwidthNoticeGuid(view, guid))
      continue;
    if (const SessionState_t* session = findSession(view.peer))
      session->Send_TransportMsg(guid, text);
  }
}

void Voip2Impl::onAppEnableRtpDump(bool on) {
  ON_WORKER_OR_POST(kMsgEnableRtpDump, &Voip2Impl::onAppEnableRtpDump, on);
  trace("onAppEnableRtpDump", on);
  rtpDump_.Enable(on, transportMgr_.get(), switchSessionViews());
}

// The accept path and createAndStartActiveSession call this once a session has become active, so
// that the dump can follow calls that began after it was switched on.
void Voip2Impl::check_rtpdump_state() { rtpDump_.Check(transportMgr_.get(), switchSessionViews()); }

// Copies what the bandwidth notice, the RTP dump and the call overview need into plain values, so
// that code is handed no session pointers. Three identifiers are carried because a session has a
// different one as an allocated, offered or active call; the state tells them apart.
std::vector<SwitchSessionView> Voip2Impl::switchSessionViews() const {
  std::vector<SwitchSessionView> views;
  for (const auto& [peer, session] : sessions_) {
    SwitchSessionView view;
    view.peer = peer;
    view.account = session->account_uid();
    view.state = session->get_session_state();
    view.inviteSent = session->outgoing.inviteSent;
    view.offerAccepted = session->incoming.accepted;
    view.allocatedGuid = session->outgoing.allocatedGuid;
    view.offerGuid = session->incoming.guid;
    view.activeGuid = session->active.guid;
    // The null pointer leaves out the ZRTP state, which these views do not carry.
    session->get_connection_state(&view.audioState, &view.videoState, nullptr);
    session->get_incoming_media_state(&view.incomingAudio, &view.incomingVideo);
    views.push_back(view);
  }
  return views;
}

void Voip2Impl::onAppGetVoipInfo(CallInfo* info) {
  // The overview is written straight into the caller's structure, hence the SEND form; info must
  // stay valid until the worker is done.
  ON_WORKER_OR_SEND(kMsgGetVoipInfo, &Voip2Impl::onAppGetVoipInfo, info);
  trace("onAppGetVoipInfo");
  FillCallInfo(outgoingAudio_, outgoingVideo_, switchSessionViews(), *info);
}

void Voip2Impl::onAppEnableTrafficMark(bool on) {
  ON_WORKER_OR_POST(kMsgEnableTrafficMark, &Voip2Impl::onAppEnableTrafficMark, on);
  trace("onAppEnableTrafficMark", on);
  if (transportMgr_)
    transportMgr_->SetEnableTrafficMark(on);
}

void Voip2Impl::onAppEnableCameraAlwaysOn(bool on) {
  ON_WORKER_OR_POST(kMsgEnableCameraAlwaysOn, &Voip2Impl::onAppEnableCameraAlwaysOn, on);
  trace("onAppEnableCameraAlwaysOn", on);
  if (on == cameraAlwaysOn_)
    return;
  cameraAlwaysOn_ = on;
  // Must follow the assignment, because updateCameraState reads cameraAlwaysOn_. Switching on
  // starts the camera even without a call; switching off falls back to the usual conditions and
  // stops the camera unless they are met.
  updateCameraState();
  if (layoutMgr_)
    layoutMgr_->SetCameraEnabledAlways(on);
}

void Voip2Impl::onAppSetProxyPrms(voip::ProxyType type, const std::string& address, const std::string& user,
                                  const std::string& password) {
  ON_WORKER_OR_POST(kMsgSetProxyPrms, &Voip2Impl::onAppSetProxyPrms, type, address, user, password);
  // The password never goes into a trace.
  trace("onAppSetProxyPrms", type, address, user, password.empty() ? "" : "***");
  // The collector needs the clear password for its own uploads; it keeps it
  // in memory only.
  if (voip::call_stat::CallStatInt* stat = voip::call_stat::CallStatInt::Get())
    stat->SetProxyPrms(type, address.c_str(), user.c_str(), password.c_str());
  // This handler stores nothing in the class, so without a transport manager the proxy reaches
  // only the statistics collector.
  if (transportMgr_)
    transportMgr_->SetProxy(MakeProxyInfo(type, address, user, password));
}

}  // namespace voip2
