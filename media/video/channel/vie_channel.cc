#include "channel/vie_channel.h"

#include <algorithm>
#include <cstdio>

#include "base/timeutils.h"

namespace webrtc {
namespace {

// NTP fraction to ms, in single precision as the sender's clock is read.
constexpr float kFractionToMs = 1000.0f / 4294967296.0f;

int NtpDifferenceMs(uint32_t a_seconds, uint32_t a_fraction, uint32_t b_seconds, uint32_t b_fraction) {
  const int seconds = static_cast<int32_t>(a_seconds - b_seconds);
  const float fraction = static_cast<float>(a_fraction) * kFractionToMs - static_cast<float>(b_fraction) * kFractionToMs;
  return seconds * 1000 + static_cast<int>(fraction);
}

}  // namespace

ViEChannel::ViEChannel(int channel_id, ViEFrameCallback& sink, RtpRtcpImpl* rtp, VideoChannelObserver& observer,
                       std::function<uint32_t()> clock, VideoDecoderFactory factory)
    : channelId_(channel_id),
      clock_(clock ? std::move(clock) : std::function<uint32_t()>([] { return talk_base::Time(); })),
      rtp_(rtp),
      observer_(observer),
      sink_(sink),
      streamDecoder_(std::make_unique<VideoStreamDecoder>(channel_id, *this, nullptr, std::move(factory))),
      incoming_(std::make_unique<IncomingVideoStreamBuf>(*this, clock_)) {}

ViEChannel::~ViEChannel() {
  // "render.buf" asks the stream decoder for its jitter: it stops first.
  incoming_->StopVideoStream();
  ReportStages(clock_(), true);
  if (rtp_) rtp_->RegisterSendTransport(nullptr);
  // "v.dec" may be handing a picture it is still decoding to the stopped
  // buffer: the buffer outlives it.
  streamDecoder_.reset();
  incoming_.reset();
}

int ViEChannel::InitVideoChannel() {
  if (rtp_) rtp_->RegisterSendTransport(this);
  {
    std::lock_guard<std::mutex> lock(channelLock_);
    estimator_.init(kEstimatorWindow);
  }
  decoderDelay_ = 0;
  return incoming_->StartVideoStream();
}

int ViEChannel::IncomingPacket(const void* data, uint16_t length, uint32_t arrival_ms) {
  if (!rtp_ || !data) return -1;
  bool reset = false, timing_updated = false;
  WebRtcRTPHeader header;
  const uint8_t* payload = nullptr;
  uint32_t payload_length = 0;
  NTPTimers timers;
  if (rtp_->IncomingRtpPacket(static_cast<const uint8_t*>(data), length, arrival_ms, reset, header, &payload,
                              &payload_length, timers, timing_updated) < 0) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(channelLock_);
    if (timing_updated) senderTiming_ = timers;
    if (reset) {
      // A new sender: its timing and jitter start again.
      senderTiming_ = NTPTimers();
      estimator_.init(kEstimatorWindow);
    }
  }
  if (reset) gaps_.Reset();
  if (payload_length == 0 || !payload) return 0;
  if (gaps_.OnPacket(header.header.sequenceNumber, header.header.timestamp, arrival_ms, patienceMs_.load())) {
    repairs_++;
  }
  VideoStreamState state;
  streamDecoder_->OnReceivedRtpPayloadData(payload, static_cast<uint16_t>(payload_length), header, arrival_ms,
                                           state);
  rtp_->UpdateRtcpState(&state, header.header.payloadType, arrival_ms);
  return 0;
}

int ViEChannel::StartSend() {
  if (!rtp_) return -1;
  rtp_->SetSendingStatus(true);
  return 0;
}

int ViEChannel::StopSend() {
  if (!rtp_) return -1;
  rtp_->SetSendingStatus(false);
  return 0;
}

int ViEChannel::SetJitterBufferFlags(unsigned flags) {
  streamDecoder_->SetJitterBufferFlags(flags);
  if (rtp_) rtp_->SetJitterBufferFlags(flags);
  return 0;
}

int ViEChannel::SetTransportOverhead(unsigned bytes) {
  if (!rtp_) return -1;
  rtp_->SetTransportOverhead(static_cast<uint16_t>(std::min<unsigned>(bytes, 0xFFFF)));
  return 0;
}

int ViEChannel::GetVideoJitterAndLossStat(JitterAndLostStatistics& jitter, VideoDecoderStatistics& decoder) {
  streamDecoder_->GetVideoJitterAndLossStat(jitter, decoder);
  return 0;
}

int ViEChannel::GetVideoBwStatReport(BwEstimatorStatisticReport& report, VideoRetransmitStatistics& retransmit) {
  if (!rtp_) return -1;
  rtp_->GetVideoBwStatReport(report, retransmit);
  return 0;
}

int ViEChannel::ConnectVoiceChannel(int voice_channel, VoEVideoSync* sync) {
  std::lock_guard<std::mutex> lock(syncLock_);
  voiceChannel_ = voice_channel;
  sync_ = sync;
  return 0;
}

int ViEChannel::DisconnectVoiceChannel() {
  std::lock_guard<std::mutex> lock(syncLock_);
  voiceChannel_ = -1;
  sync_ = nullptr;
  return 0;
}

int ViEChannel::SendRtpPacket(const void* data, int length) { return observer_.SendVideoPacket(data, length); }

int ViEChannel::SendRTCPPacket(const void* data, int length) { return observer_.SendVideoRTCPPacket(data, length); }

void ViEChannel::RenderDecoderVideoFrame(VideoFrame& frame) {
  stages_.Mark(frame.TimeStamp(), kDecoded, clock_());
  {
    std::lock_guard<std::mutex> lock(channelLock_);
    estimator_.onPacket(frame.RenderTimeMs(), frame.TimeStamp(), -1);
  }
  incoming_->RenderToInternalBuffer(frame);
}

void ViEChannel::onTimeToRenderVideoFrame(VideoFrame& frame) { sink_.DeliverVideoFrameI420(frame); }

bool GapWatch::OnPacket(uint16_t seq, uint32_t timestamp, uint32_t now_ms, int patience_ms) {
  const Picture* mine = nullptr;
  for (const Picture& p : pictures_) {
    if (p.used && p.timestamp == timestamp) mine = &p;
  }
  const bool mates_before = mine != nullptr;
  const uint32_t mates_ms = mine ? mine->firstMs : 0;
  if (!mine) {
    pictures_[nextPicture_] = {timestamp, now_ms, true};
    nextPicture_ = (nextPicture_ + 1) % kPictures;
  }
  if (!started_) {
    started_ = true;
    highest_ = seq;
    return false;
  }
  const int ahead = static_cast<int16_t>(static_cast<uint16_t>(seq - highest_));
  if (ahead > 0) {
    if (ahead >= kSlots) {
      open_.fill(false);
    } else {
      for (uint16_t s = static_cast<uint16_t>(highest_ + 1); s != seq; ++s) {
        open_[s % kSlots] = true;
        since_[s % kSlots] = now_ms;
      }
    }
    open_[seq % kSlots] = false;
    highest_ = seq;
    return false;
  }
  if (ahead <= -kSlots || !open_[seq % kSlots]) return false;
  open_[seq % kSlots] = false;
  const uint32_t since = since_[seq % kSlots];
  return mates_before && static_cast<int32_t>(since - mates_ms) >= 0 &&
         static_cast<int32_t>(now_ms - since) > patience_ms;
}

int RetransmissionAllowance::Update(int losses, uint32_t now_ms) {
  if (losses != losses_) {
    losses_ = losses;
    changedMs_ = now_ms;
    allowance_ = ViEChannel::kAllowanceMs;
    return allowance_;
  }
  if (now_ms - changedMs_ > ViEChannel::kAllowanceStepIntervalMs) {
    allowance_ = allowance_ > ViEChannel::kAllowanceStepMs ? allowance_ - ViEChannel::kAllowanceStepMs : 0;
    changedMs_ = now_ms;
  }
  return allowance_;
}

void ViEChannel::GetAudioVideoJitter(int& render_offset) {
  int peak, transit, packets;
  NTPTimers video;
  {
    std::lock_guard<std::mutex> lock(channelLock_);
    peak = estimator_.lastWindowMax();
    transit = estimator_.lastWindowMin();
    packets = estimator_.stats().packetsReceived;
    video = senderTiming_;
  }
  JitterAndLostStatistics losses{};
  VideoDecoderStatistics decoder;
  streamDecoder_->GetVideoJitterAndLossStat(losses, decoder);
  // Lost packets, and late ones that were repairs (one packet of a picture
  // missing longer than the jitter waits for); a picture late as a whole is
  // already in the jitter.
  const bool timed = packets >= kEstimatorWindow;
  if (timed) patienceMs_ = peak + kJitterMarginMs;
  int c = peak + allowance_.Update(losses.packetsLost + repairs_.load(), clock_()) + kJitterMarginMs;
  if (c > kHalvedAboveMs) c = kHalvedAboveMs + (c - kHalvedAboveMs) / 2;

  NTPTimers audio;
  int audio_delay = 0;
  std::lock_guard<std::mutex> sync(syncLock_);
  if (sync_) sync_->GetAudioNtpAndDelay(voiceChannel_, audio, audio_delay);
  if (audio.remoteFraction != 0 && video.remoteFraction != 0) {
    const int d = NtpDifferenceMs(audio.remoteSeconds, audio.remoteFraction, video.remoteSeconds,
                                  video.remoteFraction) -
                  NtpDifferenceMs(audio.arrivalSeconds, audio.arrivalFraction, video.arrivalSeconds,
                                  video.arrivalFraction);
    if (d >= -kMaxRelativeDelayMs && d <= kMaxRelativeDelayMs) relativeDelay_ = d;
  }
  const int ahead = std::max(0, relativeDelay_ - peak / 2);
  if (sync_) {
    // Until a window of video has been timed there is nothing to hold the
    // sound back for: a call without video would otherwise hear its peer the
    // video margin later than it need.
    const int decoder_delay = std::clamp(decoderDelay_.load(), 0, kMaxDecoderDelayMs);
    sync_->SetAudioExtraDelayMs(voiceChannel_, timed ? ahead + c + decoder_delay : 0);
  }
  // Until a window of pictures has been timed there is no offset. A transit
  // of 0 ms is a real one (sender and receiver on one clock, a capture
  // stamp a little ahead): taken for "none", it made the render buffer show
  // every picture as decoded, out of step with the sound, for a window.
  if (!timed) return;
  const int c_adjusted = c - std::min(0, audio_delay / 2 + relativeDelay_);
  render_offset = transit + std::max(c_adjusted, audio_delay - ahead);
  // 0 is the render buffer's "no offset yet".
  if (render_offset == 0) render_offset = 1;
  parts_ = {peak, allowance_.Current(), audio_delay, ahead, render_offset - transit};
}

void ViEChannel::PictureComplete(uint32_t timestamp, uint32_t first_packet_ms, uint32_t now_ms) {
  stages_.Mark(timestamp, kFirstPacket, first_packet_ms);
  stages_.Mark(timestamp, kComplete, now_ms);
}

void ViEChannel::PictureDue(uint32_t timestamp, uint32_t due_ms, uint32_t now_ms) {
  stages_.Mark(timestamp, kDue, due_ms);
  stages_.Mark(timestamp, kToWindow, now_ms);
  ReportStages(now_ms, false);
}

// The receive side's account of the peer's pictures, beside the one the
// peer's send side prints, and what the render delay is made of: printed
// when a stage moved by more than a few ms (at most once a second), and when
// the channel goes.
void ViEChannel::ReportStages(uint32_t now_ms, bool going) {
  PictureStages::Medians m;
  if (!stages_.AccountToReport(now_ms, going, &m)) return;
  std::fprintf(stderr,
               "video channel %d: received pictures: first packet to complete %d ms, to decoded %d ms, to due %d "
               "ms, due to the window %d ms (median of %d pictures); render delay %d ms: jitter %d ms, "
               "retransmission allowance %d ms, margin %d ms, the voice's delay %d ms, lip sync %d ms\n",
               channelId_, m.between[kFirstPacket], m.between[kComplete], m.between[kDecoded], m.between[kDue],
               m.pictures, parts_.offset, parts_.jitter, parts_.allowance, kJitterMarginMs, parts_.voice,
               parts_.lipSync);
}

}  // namespace webrtc
