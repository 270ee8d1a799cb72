// Two voice engines in one process, each on the device-less sound device
// (its microphone a WAV file, what it plays recorded to another), each with
// a media channel for the other; what one channel sends reaches the other's
// through a "network" thread per side, as the transport would hand it over.
// Both talk at once for the given time (each also sends one out-of-band
// keypad event 150 ms in, counted as it leaves; its packets take the place
// of the voice for that time, so the inputs start with half a second of
// silence), then the channels are destroyed and each side's final
// statistics are printed.
//
// usage: media_channel_pair A_IN A_OUT B_IN B_OUT SECONDS [CODEC]
#include <strings.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/messagequeue.h"
#include "base/thread.h"
#include "codec_db/engine_codecs.h"
#include "engine/voip2_types.h"
#include "jitter/jitter_estimator.h"
#include "media_channel/media_channel.h"
#include "null_call_stat.h"
#include "services/engine_parts.h"
#include "voe/voice_engine.h"
#include "voe_wrap/voe_wrap.h"

namespace {

class Stats : public fakes::NullCallStat {
 public:
  void SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitter, const webrtc::LevelStatistics& level,
                    const webrtc::BwEstimatorStatisticReport&, const webrtc::AudioConcealmeantStatistics&) override {
    std::printf("side%d packets_received=%d packets_lost=%d rx_rms=%d\n", callId, jitter.packetsReceived,
                jitter.packetsLost, level.rx_rms);
  }
  void jc_QualityLevel(int callId, int quality) override { ++qualityReports; }
  int qualityReports = 0;
};

class Parts : public voip::EngineParts {
 public:
  std::unique_ptr<voip::call_stat::CallStatInt> CreateCallStat() override { return std::make_unique<Stats>(); }
};

struct Packet : talk_base::MessageData {
  explicit Packet(const uint8_t* data, unsigned length) : bytes(data, data + length) {}
  std::vector<uint8_t> bytes;
};

class Side : public voip::MediaChannelObserver, public talk_base::MessageHandler {
 public:
  Side(int id, const std::string& in, const std::string& out, const std::string& codecName) : id_(id) {
    media_.Start();
    worker_.Start();
    network_.Start();
    engine_ = webrtc::VoiceEngine::CreateVoiceEngine(media_, worker_);
    wrap_ = std::make_unique<voip::VoEWrapImpl>(*engine_);
    voip2::CreatePrms prms;
    prms.useFileDevices = true;
    prms.micInputFile = in;
    prms.playoutRecordFile = out;
    if (!wrap_->Init(false, &prms, false)) Fail("voice engine set-up");
    webrtc::VoECodec* codecs = webrtc::GetVoECodecInterface(*engine_);
    bool chosen = false;
    for (int i = 0; i < codecs->NumOfCodecs() && !chosen; ++i) {
      webrtc::VoiceCodec codec;
      chosen = codecs->GetCodecByIndex(i, codec) == 0 && strcasecmp(codec.plname, codecName.c_str()) == 0 &&
               codecs->SetSendCodec(codec, false) == 0;
    }
    for (int i = 0; i < codecs->NumOfCodecs(); ++i) {
      webrtc::VoiceCodec codec;
      if (codecs->GetCodecByIndex(i, codec) == 0 && strcasecmp(codec.plname, "telephone-event") == 0)
        eventType_ = codec.pltype;
    }
    codecs->Release();
    if (!chosen) Fail("send codec " + codecName);
  }
  ~Side() override {
    network_.Stop();
    std::printf("side%d telephone_event_packets=%d\n", id_, eventPackets_.load());
    wrap_->StopPlayoutDevice();
    channel_.reset();
    wrap_.reset();
    webrtc::VoiceEngine::DestroyVoiceEngine(engine_, false);
    worker_.Stop();
    media_.Stop();
  }
  void Connect(Side& peer, const std::string& peerName) {
    peer_ = &peer;
    channel_ = std::make_unique<voip::MediaChannelImpl>(*wrap_, nullptr, id_, false, peerName, *this, nullptr);
  }
  voip::MediaChannelImpl& channel() { return *channel_; }
  voip::VoEWrap& wrap() { return *wrap_; }

  // The peer's packets arrive on this side's network thread.
  bool OnMediaSendPacket(const std::string&, bool audio, bool rtcp, const uint8_t* data, unsigned length) override {
    if (!rtcp && length > 1 && (data[1] & 0x7F) == eventType_) eventPackets_.fetch_add(1);
    if (audio) peer_->network_.Post(peer_, 0, new Packet(data, length));
    return true;
  }
  void OnMessage(talk_base::Message* msg) override {
    auto* packet = static_cast<Packet*>(msg->pdata);
    channel_->RecvAudioPacket(packet->bytes.data(), static_cast<unsigned>(packet->bytes.size()));
    delete packet;
  }
  void OnMediaAppData(const std::string&, unsigned char, unsigned, const std::string&) override {}
  void OnMediaTransportQualityChanged(const std::string&, voip::ConnectionQuality quality) override {
    std::printf("side%d quality_level=%d\n", id_, static_cast<int>(quality));
  }
  void OnMediaRecvStreamStarted(const std::string&, bool) override {}

 private:
  static void Fail(const std::string& what) {
    std::fprintf(stderr, "%s failed\n", what.c_str());
    std::exit(1);
  }
  const int id_;
  talk_base::Thread media_, worker_, network_;
  webrtc::VoiceEngine* engine_ = nullptr;
  std::unique_ptr<voip::VoEWrapImpl> wrap_;
  std::unique_ptr<voip::MediaChannelImpl> channel_;
  Side* peer_ = nullptr;
  int eventType_ = -1;
  std::atomic<int> eventPackets_{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: media_channel_pair A_IN A_OUT B_IN B_OUT SECONDS [CODEC]\n");
    return 2;
  }
  Parts parts;
  voip::SetEngineParts(&parts);
  const double seconds = std::atof(argv[5]);
  const std::string codec = argc > 6 ? argv[6] : "opus";
  {
    Side a(1, argv[1], argv[2], codec), b(2, argv[3], argv[4], codec);
    a.Connect(b, "bob");
    b.Connect(a, "alice");
    // The call's order: the peer's jitter-buffer flags may come before the
    // channel, outgoing voice is switched on before the transport connects,
    // and nothing is sent until it does.
    for (Side* s : {&a, &b}) {
      s->channel().SetJitterBufferFlags(3);
      if (!s->channel().CreateMediaChannel()) return 1;
      s->channel().EnableOutgoingVoice(true);
      s->wrap().StartPlayoutDevice();
    }
    for (Side* s : {&a, &b}) s->channel().UpdateConnectionStateAudio(true);
    const double rest = seconds > 0.15 ? seconds - 0.15 : 0;
    const timespec first{0, 150000000};
    const timespec nap{static_cast<time_t>(rest), static_cast<long>((rest - static_cast<long>(rest)) * 1e9)};
    nanosleep(&first, nullptr);
    a.channel().SendOobDTMF(5);
    b.channel().SendOobDTMF(9);
    nanosleep(&nap, nullptr);
    for (Side* s : {&a, &b}) s->channel().DestroyMediaChannel();
  }
  voip::call_stat::CallStatInt::Destroy();
  voip::SetEngineParts(nullptr);
  return 0;
}
