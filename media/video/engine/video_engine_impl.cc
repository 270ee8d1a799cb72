#include "engine/video_engine_impl.h"

#include <atomic>
#include <cstring>
#include <string>

#include "base/timeutils.h"
#include "channel/vie_channel_manager.h"

namespace webrtc {

namespace {

std::atomic<int> gViEActiveInstanceCounter{0};

VideoEngineImpl* Impl(VideoEngine* engine) { return static_cast<VideoEngineImpl*>(engine); }

// The name as far as it is terminated within its field.
std::string CodecName(const VideoCodecDesc& codec) {
  return std::string(codec.plName, strnlen(codec.plName, sizeof codec.plName));
}

// Runs the operation on the channel under the channel manager's read lock;
// -1 for a missing channel.
template <typename Operation>
int OnChannel(ViEChannelManager& manager, int channel, Operation operation) {
  ViEChannelManagerReadScoped scoped(manager);
  ViEChannel* vieChannel = scoped.GetViEChannelPtr(channel);
  if (!vieChannel) return -1;
  return operation(*vieChannel);
}

}  // namespace

VideoEngine* VideoEngine::CreateVideoEngine(VideoEngineObserver& observer, talk_base::Thread& media,
                                            mask::MaskEngineFactories masks) {
  auto* engine = new VideoEngineImpl(observer, media, std::move(masks));
  ++gViEActiveInstanceCounter;
  return engine;
}

bool VideoEngine::DestroyVideoEngine(VideoEngine*& engine) {
  if (!engine || Impl(engine)->InterfacesHeld()) return false;
  delete Impl(engine);
  engine = nullptr;
  --gViEActiveInstanceCounter;
  return true;
}

int VideoEngine::ActiveInstances() { return gViEActiveInstanceCounter; }

ViEBase* ViEBase::GetInterface(VideoEngine* engine) {
  if (!engine) return nullptr;
  Impl(engine)->BaseRefCount().IncreaseRefCount();
  return Impl(engine);
}

ViECapture* ViECapture::GetInterface(VideoEngine* engine) {
  if (!engine) return nullptr;
  Impl(engine)->CaptureRefCount().IncreaseRefCount();
  return Impl(engine);
}

ViERTP_RTCP* ViERTP_RTCP::GetInterface(VideoEngine* engine) {
  if (!engine) return nullptr;
  Impl(engine)->RtpRefCount().IncreaseRefCount();
  return Impl(engine);
}

ViECodec* GetViECodecInterface(VideoEngine* engine) {
  if (!engine) return nullptr;
  Impl(engine)->CodecRefCount().IncreaseRefCount();
  return Impl(engine);
}

VideoEngineImpl::VideoEngineImpl(VideoEngineObserver& observer, talk_base::Thread& media,
                                 mask::MaskEngineFactories masks)
    : ViESharedData(observer, media, std::move(masks)) {}

VideoEngineImpl::~VideoEngineImpl() { DestroyManagers(); }

bool VideoEngineImpl::InterfacesHeld() {
  return BaseRefCount().GetRefCount() > 0 || CaptureRefCount().GetRefCount() > 0 ||
         CodecRefCount().GetRefCount() > 0 || RtpRefCount().GetRefCount() > 0;
}

// ViEBase

int ViEBaseImpl::Init(ViEMaskObserver* maskObserver) {
  if (IsInitialized()) return 0;
  if (!InputManager().InitializeInputManager(maskObserver)) return -1;
  SetInitialized();
  return 0;
}

int ViEBaseImpl::SetVoiceEngine(VoiceEngine* voiceEngine) {
  return ChannelManager().SetVoiceEngine(voiceEngine) == 0 ? 0 : -1;
}

int ViEBaseImpl::CreateChannel(VideoChannelObserver& observer, ViEFrameCallback& frameCallback) {
  int id = -1;
  if (ChannelManager().CreateVideoChannel(id, observer, frameCallback) != 0) return -1;
  std::lock_guard<std::mutex> lock(sendingLock_);
  sending_[id] = false;
  return id;
}

int ViEBaseImpl::DeleteChannel(int channel) {
  if (ChannelManager().DestroyVideoChannel(channel) != 0) return -1;
  {
    std::lock_guard<std::mutex> lock(sendingLock_);
    sending_.erase(channel);
  }
  CheckSendState();
  return 0;
}

int ViEBaseImpl::ConnectAudioChannel(int videoChannel, int audioChannel) {
  return ChannelManager().ConnectVoiceChannel(videoChannel, audioChannel) == 0 ? 0 : -1;
}

int ViEBaseImpl::DisconnectAudioChannel(int videoChannel) {
  ChannelManager().DisconnectVoiceChannel(videoChannel);
  return 0;
}

bool ViEBaseImpl::AnySending() {
  for (const auto& entry : sending_) {
    if (entry.second) return true;
  }
  return false;
}

int ViEBaseImpl::StartSend(int channel) {
  bool first;
  {
    ViEChannelManagerReadScoped scoped(ChannelManager());
    ViEChannel* vieChannel = scoped.GetViEChannelPtr(channel);
    ViEEncoder* encoder = scoped.GetViEEncoderPtr();
    if (!vieChannel || !encoder) return -1;
    std::lock_guard<std::mutex> lock(sendingLock_);
    first = !AnySending();
    if (first) {
      InputManager().CapDev_SetEncoderSink(encoder);
      encoder->StartEncoding();
    }
    vieChannel->StartSend();
    encoder->SendKeyFrame();
    sending_[channel] = true;
  }
  // The channel manager takes its own read lock: not nested in ours.
  if (first) ChannelManager().SetVideoEngineSendingStatus(true);
  return 0;
}

int ViEBaseImpl::StopSend(int channel) {
  {
    ViEChannelManagerReadScoped scoped(ChannelManager());
    ViEChannel* vieChannel = scoped.GetViEChannelPtr(channel);
    if (!vieChannel) return -1;
    {
      std::lock_guard<std::mutex> lock(sendingLock_);
      sending_[channel] = false;
    }
    vieChannel->StopSend();
  }
  CheckSendState();
  return 0;
}

void ViEBaseImpl::CheckSendState() {
  {
    std::lock_guard<std::mutex> lock(sendingLock_);
    if (AnySending()) return;
  }
  ChannelManager().SetVideoEngineSendingStatus(false);
  InputManager().CapDev_SetEncoderSink(nullptr);
  ViEChannelManagerReadScoped scoped(ChannelManager());
  if (ViEEncoder* encoder = scoped.GetViEEncoderPtr()) encoder->StopEncoding();
}

int ViEBaseImpl::GetVideoJitterAndLossStat(int channel, JitterAndLostStatistics& jitter,
                                           VideoDecoderStatistics& decoder) {
  return OnChannel(ChannelManager(), channel, [&](ViEChannel& c) {
    return c.GetVideoJitterAndLossStat(jitter, decoder);
  });
}

int ViEBaseImpl::SetJitterBufferFlags(int channel, unsigned flags) {
  return OnChannel(ChannelManager(), channel, [&](ViEChannel& c) { return c.SetJitterBufferFlags(flags); });
}

int ViEBaseImpl::SetTransportOverhead(int channel, unsigned bytes) {
  return OnChannel(ChannelManager(), channel, [&](ViEChannel& c) { return c.SetTransportOverhead(bytes); });
}

int ViEBaseImpl::GetVideoBwStatReport(int channel, BwEstimatorStatisticReport& report,
                                      VideoRetransmitStatistics& retransmit) {
  return OnChannel(ChannelManager(), channel, [&](ViEChannel& c) {
    return c.GetVideoBwStatReport(report, retransmit);
  });
}

// ViECodec

int ViECodecImpl::GetVideoCodecDesc(int index, VideoCodecDesc& codec) {
  static const struct {
    VideoCodecType type;
    const char* name;
    int payload;
  } kCodecs[] = {{kVideoCodecVP8, "VP8", 120}, {kVideoCodecH264, "H264", 122}};
  if (index < 0 || index >= static_cast<int>(sizeof kCodecs / sizeof kCodecs[0])) return -1;
  codec = VideoCodecDesc();
  codec.codecType = kCodecs[index].type;
  std::strncpy(codec.plName, kCodecs[index].name, sizeof codec.plName - 1);
  codec.plType = kCodecs[index].payload;
  return 0;
}

int ViECodecImpl::SetSendVideoCodec(const VideoCodec& codec, unsigned frameRate) {
  const std::string name = CodecName(codec);
  const bool known = (codec.codecType == kVideoCodecVP8 && name == "VP8") ||
                     (codec.codecType == kVideoCodecH264 && name == "H264");
  if (!known || codec.width > kMaxWidth || codec.height > kMaxHeight) return -1;
  ViEChannelManagerReadScoped scoped(ChannelManager());
  ViEEncoder* encoder = scoped.GetViEEncoderPtr();
  return encoder && encoder->SetSendVideoCodec(codec, frameRate) ? 0 : -1;
}

// ViERTP_RTCP

int ViERTP_RTCPImpl::ReceivedPacket(int channel, const void* data, int length) {
  if (!data || length <= 0 || length > 0xFFFF) return -1;
  return OnChannel(ChannelManager(), channel, [&](ViEChannel& c) {
    c.IncomingPacket(data, static_cast<uint16_t>(length), talk_base::Time());
    return 0;
  });
}

int ViERTP_RTCPImpl::GetVideoBwStatReport(int channel, BwEstimatorStatisticReport& report,
                                          VideoRetransmitStatistics& retransmit) {
  return OnChannel(ChannelManager(), channel, [&](ViEChannel& c) {
    return c.GetVideoBwStatReport(report, retransmit);
  });
}

}  // namespace webrtc
