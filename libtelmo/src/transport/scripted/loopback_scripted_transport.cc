#include "transport/scripted/loopback_scripted_transport.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "records/candidate.h"
#include "records/socketaddress.h"
#include "signalling/signaling_data.h"

namespace voip {
namespace {

constexpr uint32_t kMsgChannelInitialized = 1;

// The fixed candidates every scripted channel announces.
std::vector<cricket::Candidate> FixedCandidates() {
  std::vector<cricket::Candidate> list;
  const struct {
    const char* name;
    int port;
  } channels[] = {{"audio_rtp", 40000}, {"video_rtp", 40002}};
  for (const auto& channel : channels) {
    cricket::Candidate c;
    c.set_name(channel.name);
    c.set_protocol("udp");
    c.set_address(talk_base::SocketAddress("127.0.0.1", channel.port));
    c.set_preference(1.0f);
    c.set_type("local");
    c.set_username("scripted");
    c.set_password("scripted");
    list.push_back(c);
  }
  return list;
}

class LoopbackScriptedTransport : public TransportMgr, public talk_base::MessageHandler {
 public:
  LoopbackScriptedTransport(TransportMgrObserver& observer, talk_base::Thread& worker,
                            const voip2::CodecsConfig* codecs)
      : observer_(observer), worker_(worker), codecs_(codecs) {
    LOG(LS_WARNING) << "loopback-scripted transport in use: fixed candidates, no packets, no media";
  }
  ~LoopbackScriptedTransport() override { worker_.Clear(this); }

  bool CreateTransportChannel(const std::string& peer, MediaPacketsReceiver*, int, bool, bool, const void*,
                              bool) override {
    if (!peers_.insert(peer).second)
      return false;
    // Reported after the request returns, as a real transport reports it
    // once its candidates are gathered.
    worker_.Post(this, kMsgChannelInitialized, new talk_base::MsgData<std::string>(true, peer));
    return true;
  }
  void DestroyTransportChannel(const std::string& peer) override {
    peers_.erase(peer);
    described_.erase(peer);
  }
  void UpdateIceServer(const std::string&, const void*) override {}
  void EnableFastConnect(const std::string&) override {}
  void ForceChannelConnect(const std::string&) override {}

  std::string GetCurrentTransportMessage(const std::string& peer, bool full) override {
    if (!peers_.count(peer))
      return std::string();
    voip2::SignalingDataWriter writer;
    writer.WriteIceCandidates(FixedCandidates());
    writer.WriteUseragentState(state_);
    if (full || described_.insert(peer).second) {
      if (codecs_)
        writer.WriteCodecsConfig(*codecs_);
      writer.WriteJitterBufferFlags(0);
    }
    return writer.Serialize();
  }
  void ReceiveTransportMsg(const std::string&, const std::string&) override {}
  std::string GetZrtpSAS(const std::string&) override { return std::string(); }
  void SendAppDataRTCP(const std::string&, unsigned char, unsigned, const uint8_t*, unsigned) override {}
  void SendMediaPacket(const std::string&, bool, bool, const uint8_t*, unsigned) override {}
  void SetEnableTrafficMark(bool) override {}
  void SetProxy(const talk_base::ProxyInfo&) override {}
  bool StartRtpDumpWriter(const std::string&) override { return false; }
  void StopRtpDumpWriter() override {}
  void UpdateOutgoingMediaState(bool audio, bool video) override { state_ = (audio ? 4u : 0u) | (video ? 8u : 0u); }

  void OnMessage(talk_base::Message* msg) override {
    auto* data = static_cast<talk_base::MsgData<std::string>*>(msg->pdata);
    if (msg->message_id == kMsgChannelInitialized && data && peers_.count(data->p1))
      observer_.OnTransportMgr_ChannelInitialized(data->p1);
    talk_base::ReleaseMsgData(msg->pdata);
  }

 private:
  TransportMgrObserver& observer_;
  talk_base::Thread& worker_;
  const voip2::CodecsConfig* codecs_;
  std::set<std::string> peers_;
  std::set<std::string> described_;
  unsigned state_ = 0;
};

}  // namespace

bool LoopbackScriptedTransportSelected() {
  const char* value = std::getenv("CORVANE_LOOPBACK_SCRIPTED_TRANSPORT");
  return value && std::strcmp(value, "1") == 0;
}

std::unique_ptr<TransportMgr> MakeLoopbackScriptedTransport(TransportMgrObserver& observer,
                                                            talk_base::Thread& worker,
                                                            const voip2::CodecsConfig* codecs) {
  return std::make_unique<LoopbackScriptedTransport>(observer, worker, codecs);
}

}  // namespace voip
