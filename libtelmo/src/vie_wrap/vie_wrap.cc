/*
 * Forwards video calls to four interfaces of one video engine, held from constructor to
 * destructor. Control goes one way: callers pass channel numbers that CreateChannel returned, and
 * observers and callbacks go straight to the engine, so no engine event passes through here. No
 * state is kept besides the interface pointers, so the order of calls is the caller's to keep.
 */
#include "vie_wrap/vie_wrap.h"

#include <climits>

namespace voip {

ViEWrapImpl::ViEWrapImpl(webrtc::VideoEngine& engine)
    : base_(webrtc::ViEBase::GetInterface(&engine)),
      capture_(webrtc::ViECapture::GetInterface(&engine)),
      rtp_(webrtc::ViERTP_RTCP::GetInterface(&engine)),
      codec_(webrtc::GetViECodecInterface(&engine)) {}

// Each interface taken in the constructor is given back once here; one added there needs its
// Release here.
ViEWrapImpl::~ViEWrapImpl() {
  base_->Release();
  capture_->Release();
  rtp_->Release();
  codec_->Release();
}

bool ViEWrapImpl::Init(webrtc::ViEMaskObserver* maskObserver) { return base_->Init(maskObserver) == 0; }

int ViEWrapImpl::CreateChannel(webrtc::VideoChannelObserver& observer, webrtc::ViEFrameCallback& frames) {
  return base_->CreateChannel(observer, frames);
}

void ViEWrapImpl::DeleteChannel(int channel) { base_->DeleteChannel(channel); }

void ViEWrapImpl::SetVoiceEngine(webrtc::VoiceEngine& voiceEngine) { base_->SetVoiceEngine(&voiceEngine); }

// Detaching uses the same setter as attaching, with null in place of the voice engine.
void ViEWrapImpl::RemoveVoiceEngine() { base_->SetVoiceEngine(nullptr); }

bool ViEWrapImpl::ConnectAudioChannel(int videoChannel, int voiceChannel) {
  return base_->ConnectAudioChannel(videoChannel, voiceChannel) == 0;
}

void ViEWrapImpl::DisconnectAudioChannel(int videoChannel) { base_->DisconnectAudioChannel(videoChannel); }

bool ViEWrapImpl::StartSend(int channel) { return base_->StartSend(channel) == 0; }

int ViEWrapImpl::StopSend(int channel) { return base_->StopSend(channel); }

void ViEWrapImpl::OnPacketRecv(int channel, const char* data, unsigned length) {
  // The engine takes the length as an int. A larger value would turn negative in the cast, so such
  // a packet is dropped unseen.
  if (length > INT_MAX) return;
  rtp_->ReceivedPacket(channel, data, static_cast<int>(length));
}

bool ViEWrapImpl::GetVideoJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitter,
                                            webrtc::VideoDecoderStatistics& decoder) {
  return base_->GetVideoJitterAndLossStat(channel, jitter, decoder) == 0;
}

int ViEWrapImpl::SetJitterBufferFlags(int channel, unsigned flags) { return base_->SetJitterBufferFlags(channel, flags); }

int ViEWrapImpl::SetTransportOverhead(int channel, unsigned bytes) {
  return base_->SetTransportOverhead(channel, bytes);
}

void ViEWrapImpl::RegisterRecordingSink(webrtc::ViERecordingCallback* sink) { capture_->CapDev_SetRecordingSink(sink); }

void ViEWrapImpl::GetVideoBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& report,
                                       webrtc::VideoRetransmitStatistics& retransmit) {
  base_->GetVideoBwStatReport(channel, report, retransmit);
}

}  // namespace voip
