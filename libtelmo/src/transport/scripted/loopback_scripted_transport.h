// The loopback-scripted transport: a transport manager that builds no ICE
// transport at all. Each channel it is asked for reports itself initialised
// (on the worker, after the request returns) with a fixed list of loopback
// host candidates, and its transport messages carry those candidates, the
// user-agent state and the engine's codec offer. It sends and receives no
// packets and has no ZRTP, so calls reach the signalling states but carry no
// media.
//
// For demos and page tests only: the engine uses it when no transport is
// plugged in and the environment variable CORVANE_LOOPBACK_SCRIPTED_TRANSPORT
// is "1". Lives on the engine worker "voip.w".
#pragma once

#include <memory>

#include "services/transport_services.h"

namespace talk_base {
class Thread;
}
namespace voip2 {
struct CodecsConfig;
}

namespace voip {

// True when the setting asks for the loopback-scripted transport.
bool LoopbackScriptedTransportSelected();

// `codecs` (may be null) must outlive the manager.
std::unique_ptr<TransportMgr> MakeLoopbackScriptedTransport(TransportMgrObserver& observer,
                                                            talk_base::Thread& worker,
                                                            const voip2::CodecsConfig* codecs);

}  // namespace voip
