// The engine object: one shared block and the ten interface parts with
// their reference counts.
#include <strings.h>

#include <atomic>
#include <cstring>

#include "base/timeutils.h"
#include "codec_db/acm_codec_database.h"

#include "voe/voe_audio_processing_impl.h"
#include "voe/voe_base_impl.h"
#include "voe/voe_call_report_impl.h"
#include "voe/voe_channel_interfaces_impl.h"
#include "voe/voe_hardware_impl.h"
#include "voe/voe_volume_control_impl.h"
#include "voe/voice_engine.h"

namespace webrtc {

namespace {
std::atomic<int> g_voice_engine_instances{0};
}  // namespace

class VoERTP_RTCPImpl : public VoERTP_RTCP, public voe::RefCount, public virtual voe::SharedData {
 public:
  int Release() override { return ReleaseRef(statistics_); }
  int ReceivedPacket(int channel, const void* data, unsigned length) override {
    if (!statistics_.Initialized()) {
      statistics_.SetLastError(VE_NOT_INITED, kTraceError);
      return -1;
    }
    if (!data || length <= 3) {
      statistics_.SetLastError(VE_INVALID_PACKET, kTraceError, "ReceivedRTCPPacket() invalid packet length");
      return -1;
    }
    voe::ScopedChannel sc(channel_manager_, channel);
    if (!sc.ChannelPtr()) {
      statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "Failed to locate channel");
      return -1;
    }
    // Longer than any UDP datagram: the channel refuses it. A packet counts
    // from when it reached the host, not from when it was read.
    sc.ChannelPtr()->IncomingPacket(data, length > 0xFFFF ? -1 : static_cast<int>(length),
                                    talk_base::ArrivalTime());
    return 0;
  }
  void GetAudioBwStatReport(int channel, BwEstimatorStatisticReport& report) override {
    voe::ScopedChannel sc(channel_manager_, channel);
    if (sc.ChannelPtr()) sc.ChannelPtr()->GetAudioBwStatReport(report);
  }
};

class VoECodecImpl : public VoECodec, public voe::RefCount, public virtual voe::SharedData {
 public:
  int Release() override { return ReleaseRef(statistics_); }
  int NumOfCodecs() override { return ACMCodecDB::GetNumVoiceCodecs(); }
  int GetCodecByIndex(int index, VoiceCodec& codec) override {
    const VoiceCodec* found = ACMCodecDB::GetCodecById(index);
    if (!found) {
      statistics_.SetLastError(VE_INVALID_LISTNR, kTraceError, "GetCodec() invalid index");
      return -1;
    }
    codec = *found;
    return 0;
  }
  int SetSendCodec(const VoiceCodec& codec, bool minimum_bitrate) override {
    if (!statistics_.Initialized()) {
      statistics_.SetLastError(VE_NOT_INITED, kTraceError);
      return -1;
    }
    char name[sizeof(codec.plname) + 1] = {};
    std::memcpy(name, codec.plname, sizeof(codec.plname));
    const char* refusal = nullptr;
    if (strcasecmp(name, "L16") == 0 && codec.pacsize >= 960) {
      refusal = "setSendCodec() invalid L16 packet size";
    } else if (strcasecmp(name, "CN") == 0 || strcasecmp(name, "TELEPHONE-EVENT") == 0 ||
               strcasecmp(name, "RED") == 0) {
      refusal = "setSendCodec() invalid codec name";
    } else if (codec.channels != 1 && codec.channels != 2) {
      refusal = "setSendCodec() invalid number of channels";
    } else if (ACMCodecDB::CodecNumber(codec) < 0) {
      refusal = "setSendCodec() invalid codec";
    }
    if (refusal) {
      statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, refusal);
      return -1;
    }
    if (transmit_mixer_->SetSendCodec(codec, minimum_bitrate) != 0) {
      statistics_.SetLastError(VE_CANNOT_SET_SEND_CODEC, kTraceError, "setSendCodec() failed to set send codec");
      return -1;
    }
    return 0;
  }
};

class VoiceEngineImpl : public VoiceEngine,
                        public VoEAudioProcessingImpl,
                        public VoECallReportImpl,
                        public VoECodecImpl,
                        public VoEDtmfImpl,
                        public VoEExternalMediaImpl,
                        public VoEHardwareImpl,
                        public VoERTP_RTCPImpl,
                        public VoEVideoSyncImpl,
                        public VoEVolumeControlImpl,
                        public VoEBaseImpl {
 public:
  VoiceEngineImpl(talk_base::Thread& media, talk_base::Thread& worker) : voe::SharedData(&media, &worker) {}
  ~VoiceEngineImpl() override = default;

  bool AnyInterfaceHeld() const {
    const voe::RefCount* counts[] = {
        static_cast<const VoEAudioProcessingImpl*>(this), static_cast<const VoECallReportImpl*>(this),
        static_cast<const VoECodecImpl*>(this),           static_cast<const VoEDtmfImpl*>(this),
        static_cast<const VoEExternalMediaImpl*>(this),   static_cast<const VoEHardwareImpl*>(this),
        static_cast<const VoERTP_RTCPImpl*>(this),        static_cast<const VoEVideoSyncImpl*>(this),
        static_cast<const VoEVolumeControlImpl*>(this),   static_cast<const VoEBaseImpl*>(this)};
    for (const voe::RefCount* c : counts) {
      if (c->Count() != 0) return true;
    }
    return false;
  }
};

VoiceEngine* VoiceEngine::CreateVoiceEngine(talk_base::Thread& media, talk_base::Thread& worker) {
  auto* engine = new VoiceEngineImpl(media, worker);
  g_voice_engine_instances++;
  return engine;
}

bool VoiceEngine::DestroyVoiceEngine(VoiceEngine*& engine, bool force) {
  if (!engine) return false;
  auto* impl = static_cast<VoiceEngineImpl*>(engine);
  if (!force && impl->AnyInterfaceHeld()) return false;
  delete impl;
  engine = nullptr;
  g_voice_engine_instances--;
  return true;
}

int VoiceEngine::SetTraceFilter(unsigned filter) { return Trace::SetLevelFilter(filter); }

int VoiceEngine::SetTraceFile(const char* file_name, TraceLevel /*level*/, bool add_counter) {
  return Trace::SetTraceFile(file_name, add_counter);
}

int VoiceEngine::SetTraceCallback(TraceCallback* callback, TraceLevel /*level*/) {
  return Trace::SetTraceCallback(callback);
}

void VoiceEngine::SetAudioDeviceFactory(
    VoiceEngine& engine, std::function<AudioDeviceModule*(int32_t, talk_base::Thread&, AudioLayer)> factory) {
  static_cast<VoiceEngineImpl&>(engine).voe::SharedData::SetAudioDeviceFactory(std::move(factory));
}

int VoiceEngine::InstanceCount() { return g_voice_engine_instances.load(); }

#define VOE_GET_INTERFACE(Name)                                  \
  Name* Name::GetInterface(VoiceEngine& engine) {                \
    auto& impl = static_cast<VoiceEngineImpl&>(engine);          \
    static_cast<Name##Impl&>(impl).AddRef();                     \
    return static_cast<Name*>(&impl);                            \
  }
VOE_GET_INTERFACE(VoEBase)
VOE_GET_INTERFACE(VoEHardware)
VOE_GET_INTERFACE(VoEVolumeControl)
VOE_GET_INTERFACE(VoEAudioProcessing)
VOE_GET_INTERFACE(VoECallReport)
VOE_GET_INTERFACE(VoEDtmf)
VOE_GET_INTERFACE(VoEExternalMedia)
VOE_GET_INTERFACE(VoERTP_RTCP)
VOE_GET_INTERFACE(VoEVideoSync)
#undef VOE_GET_INTERFACE

VoECodec* GetVoECodecInterface(VoiceEngine& engine) {
  auto& impl = static_cast<VoiceEngineImpl&>(engine);
  static_cast<VoECodecImpl&>(impl).AddRef();
  return static_cast<VoECodec*>(&impl);
}

}  // namespace webrtc
