// A transport manager that does nothing and accepts every channel. Test
// doubles derive from it and override only the calls they watch.
#ifndef TELMO_ENGINE_NULL_TRANSPORT_H_
#define TELMO_ENGINE_NULL_TRANSPORT_H_

#include <string>

#include "services/transport_services.h"

namespace voip {

// Accepts transport calls without keeping state or moving traffic. Creating a channel reports
// success but stores neither the name nor the receiver, so no packet comes back through it, and
// media, RTCP data and transport messages handed in are dropped. A test that needs delivery
// overrides creation to keep the receiver, and the send calls to feed it.
class NullTransportMgr : public TransportMgr {
 public:
  bool CreateTransportChannel(const std::string&, MediaPacketsReceiver*, int, bool, bool, const void*,
                              bool) override {
    return true;
  }
  void DestroyTransportChannel(const std::string&) override {}
  void UpdateIceServer(const std::string&, const void*) override {}
  void EnableFastConnect(const std::string&) override {}
  void ForceChannelConnect(const std::string&) override {}
  std::string GetCurrentTransportMessage(const std::string&, bool) override { return {}; }
  void ReceiveTransportMsg(const std::string&, const std::string&) override {}
  std::string GetZrtpSAS(const std::string&) override { return {}; }
  void SendAppDataRTCP(const std::string&, unsigned char, unsigned, const uint8_t*, unsigned) override {}
  void SendMediaPacket(const std::string&, bool, bool, const uint8_t*, unsigned) override {}
  void SetEnableTrafficMark(bool) override {}
  void SetProxy(const talk_base::ProxyInfo&) override {}
  // Reports success though no dump is opened, so StopRtpDumpWriter has nothing to close.
  bool StartRtpDumpWriter(const std::string&) override { return true; }
  void StopRtpDumpWriter() override {}
  void UpdateOutgoingMediaState(bool, bool) override {}
};

}  // namespace voip

#endif  // TELMO_ENGINE_NULL_TRANSPORT_H_
