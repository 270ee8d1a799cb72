/*
 * Decides for each captured frame whether it is sent, at what size, rate and complexity, and
 * whether as a key frame, then passes it to the generic encoder and the encoded picture to the RTP
 * manager. DeliverVideoFrameI420 drives this: the decimator thins the input, prepareForEncoding
 * applies congestion, rate and processor load, and EncodeFrame takes the picture. The result
 * returns through GenericEncoderObserver_FrameReady on the encoder's thread. Network feedback
 * flows the other way, into the media optimization, the encoder's reference selection and the
 * key-frame state. lock_ guards the codec settings and controller state shared between these
 * threads.
 */
#include "encoder/vie_encoder.h"

#include <algorithm>
#include <cstdio>

#include "base/thread.h"
#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {

ViEEncoder::ViEEncoder(VideoEngineObserver& observer, talk_base::Thread& engineThread)
    : observer_(observer), rtpRtcp_(std::make_unique<RtpRtcpMgr>(false, &engineThread)) {
  rtpRtcp_->RegisterRtpVideoFeedback(this);
  thread_.reset(CreateLibjingleThread("v.encoder"));
  thread_->Start();
  // The key interval is 0, so key frames come only from requests, from the reference selection or
  // from a new codec.
  encoder_ = std::make_unique<VCMGenericEncoder>(*this, *thread_, false, true, 0);
}

ViEEncoder::~ViEEncoder() {
  // The order matters. Encoding stops and feedback is unregistered before encoder_ goes; encoder_
  // sends its destroy message to a thread that must still run; rtpRtcp_ goes last because encoded
  // pictures are sent through it until the encoder is gone.
  StopEncoding();
  rtpRtcp_->RegisterRtpVideoFeedback(nullptr);
  encoder_.reset();
  thread_->Stop();
  thread_.reset();
  rtpRtcp_.reset();
}

bool ViEEncoder::SetSendVideoCodec(const VideoCodec& codec, unsigned frameRate) {
  // A refused codec leaves the earlier settings as they were.
  if (codec.plType == 0 || codec.codecType == kVideoCodecRED) return false;
  const uint32_t rate = std::max<uint32_t>(frameRate, kMinFrameRate);
  const uint32_t area = static_cast<uint32_t>(codec.width) * codec.height;
  const uint32_t full = VCMMediaOptimization::GetMatchingBitrateKbit(area, rate, codec.complexity);
  // A quarter of the area is half the width and half the height: 1280x720 starts at the rate that
  // suits 640x360. The start rate is then held between kMinKbps and the maximum.
  const uint32_t quarter = VCMMediaOptimization::GetMatchingBitrateKbit(area / 4, rate, codec.complexity);
  const uint32_t maxKbps = std::min(std::max(full, kMinKbps), kInitialMaxKbps);
  const uint32_t startKbps = std::max(kMinKbps, std::min(quarter, maxKbps));
  rtpRtcp_->SetInitialSendBitrate(startKbps, static_cast<uint16_t>(kMinKbps), static_cast<uint16_t>(maxKbps));
  {
    talk_base::CritScope cs(&lock_);
    maxKbps_ = maxKbps;
    currentWidth_ = codec.width;
    currentHeight_ = codec.height;
    decimator_.SetTargetFrameRate(rate);
    lowBandwidth_ = false;
    codec_ = codec;
    ZeroController();
  }
  mediaOpt_.OnChangeSendVideoCodec(startKbps);
  return true;
}

RtpRtcpImpl* ViEEncoder::CreateVideoRtpRtcpChannel(int id) {
  const uint32_t maxKbps = MaxKbps();
  // The channel is handed three quarters of the current maximum, 750 for a maximum of 1000, with
  // the limits on either side.
  return rtpRtcp_->CreateRtpRtcpChannel(id, maxKbps * 3 / 4, kMinKbps, maxKbps);
}

void ViEEncoder::DestroyVideoRtpRtcpChannel(int id) { rtpRtcp_->DestroyRtpRtcpChannel(id); }

void ViEEncoder::StartEncoding() {
  {
    talk_base::CritScope cs(&lock_);
    if (encoding_) return;
    encoding_ = true;
  }
  // Called with lock_ released: it waits for the encoder's thread, which takes lock_ itself when
  // it reports a picture, so holding it here could deadlock. The same holds for stopping.
  encoder_->EncUpdate_StartEncoding();
}

void ViEEncoder::StopEncoding() {
  {
    talk_base::CritScope cs(&lock_);
    if (!encoding_) return;
    encoding_ = false;
  }
  encoder_->EncUpdate_StopEncoding();
}

void ViEEncoder::SendKeyFrame() {
  talk_base::CritScope cs(&lock_);
  // Unlike intraFrameRequest, this neither obeys nor restarts the spacing between requests.
  keyState_ = kKeyRequested;
}

bool ViEEncoder::intraFrameRequest() {
  talk_base::CritScope cs(&lock_);
  const uint32_t now = talk_base::Time();
  // Unsigned subtraction keeps the spacing right when the clock wraps, and haveKeyRequest_ lets
  // the first request through whatever the clock reads. checkFrameDrop calls this with lock_
  // already held, so the lock has to be reentrant.
  if (haveKeyRequest_ && now - lastKeyRequestMs_ < kKeyRequestSpacingMs) return false;
  keyState_ = kKeyRequested;
  lastKeyRequestMs_ = now;
  haveKeyRequest_ = true;
  return true;
}

void ViEEncoder::SetCpuWrapper(std::unique_ptr<CpuWrapper> cpu) {
  talk_base::CritScope cs(&lock_);
  cpu_ = std::move(cpu);
}

uint32_t ViEEncoder::MaxKbps() {
  talk_base::CritScope cs(&lock_);
  return maxKbps_;
}

int ViEEncoder::KeyState() {
  talk_base::CritScope cs(&lock_);
  return keyState_;
}

void ViEEncoder::CurrentSize(uint32_t& width, uint32_t& height) {
  talk_base::CritScope cs(&lock_);
  width = currentWidth_;
  height = currentHeight_;
}

void ViEEncoder::GetBestMatchFramesize(uint32_t& w, uint32_t& h, uint32_t srcW, uint32_t srcH, uint32_t maxArea) {
  // Up to one and a half times maxArea is accepted before halving. With maxArea 300000 the limit
  // is 450000, so 1280x720 (921600) is halved once to 640x360 (230400). The 64-bit products cannot
  // overflow for sizes of this kind.
  const uint64_t limit = static_cast<uint64_t>(maxArea) * 3 / 2;
  while ((w > srcW || h > srcH || static_cast<uint64_t>(w) * h > limit) && (w | h) != 0) {
    w >>= 1;
    h >>= 1;
  }
  VideoFrame::RoundNotAbove(w, srcW);
  VideoFrame::RoundNotAbove(h, srcH);
}

void ViEEncoder::ZeroController() {
  // Errors measured at one picture size say little about another. cpuLevel_ is kept, so the last
  // correction applies until the next window ends.
  cpuError_ = cpuErrorChange_ = cpuErrorAverage_ = 0;
  rateError_ = rateErrorChange_ = rateErrorAverage_ = 0;
}

void ViEEncoder::DeliverVideoFrameI420(VideoFrame& frame) {
  bool pendingKey = false;
  bool forced = false;
  {
    talk_base::CritScope cs(&lock_);
    if (!encoding_) return;
    // Milliseconds to the 90 kHz RTP clock: 1000 ms becomes 90000.
    frame.SetTimeStamp(frame.CaptureTimeMs() * 90);
    // A decimated frame leaves before the key request is looked at, so the request waits for a
    // later frame.
    if (decimator_.UpdateIncomingFrameRate(frame.CaptureTimeMs())) return;
    pendingKey = keyState_ == kKeyRequested;
    if (pendingKey) {
      forced = forcedKey_;
      forcedKey_ = false;
    }
  }
  // The manager hears of the coming key frame before it is asked about congestion, and both calls
  // are made without lock_. The forced mark, set after a long run of drops, is used once.
  if (pendingKey) rtpRtcp_->OnIdrFrame(forced);
  int mode = 0;
  const bool congested = rtpRtcp_->HaveCongestion(&mode);
  GenericEncoderParams params;
  bool requestedMeanwhile = false;
  {
    talk_base::CritScope cs(&lock_);
    const int before = keyState_;
    // When the frame is dropped here keyState_ is not cleared, so a requested key frame is tried
    // again with the next frame.
    if (!prepareForEncoding(frame, params, congested, mode)) return;
    // True when prepareForEncoding itself raised the request, which the manager has not been told
    // about yet.
    requestedMeanwhile = params.keyFrame && before != kKeyRequested;
    // Taken with the parameters, so a request arriving from now on is kept
    // for the next frame.
    keyState_ = kKeyNormal;
  }
  if (requestedMeanwhile) rtpRtcp_->OnIdrFrame(false);
  PictureStages& stages = rtpRtcp_->send_stages();
  // Read before EncodeFrame swaps the picture away. The same timestamp ties these marks to the one
  // made when the encoded picture comes back.
  const uint32_t ts = frame.TimeStamp();
  const uint32_t now = talk_base::Time();
  stages.Mark(ts, RtpRtcpMgr::kCaptured, CaptureMsOf(ts, now));
  stages.Mark(ts, RtpRtcpMgr::kToEncoder, now);
  encoder_->EncodeFrame(params, frame);
}

bool ViEEncoder::prepareForEncoding(VideoFrame& frame, GenericEncoderParams& params, bool congested, int mode) {
  if (codec_.width == 0 || codec_.height == 0 || frame.Width() == 0 || frame.Height() == 0) return false;
  const uint32_t now = talk_base::Time();
  // Runs before the drop decision, so the load windows also advance on frames that are dropped.
  const int cpu = checkCpuUsage(now);
  const bool kindTwo = frame.KindTwoSource();
  if (checkFrameDrop(kindTwo, congested, mode)) {
    std::printf("%9u DROP FRAME DUE TO BITRATE\n", frame.TimeStamp() / 90);
    return false;
  }
  uint32_t maxArea = 0;
  const uint32_t targetKbps =
      mediaOpt_.CheckResolutionChange(currentWidth_ * currentHeight_, maxArea, cpu, &droppedFrames_, keyState_);
  // The area allowed for the current rate is never taken above that of the configured codec.
  maxArea = std::min(maxArea, static_cast<uint32_t>(codec_.width) * codec_.height);
  uint32_t w = frame.Width(), h = frame.Height();
  // Frames of this kind keep their own size, whatever the rate allows.
  if (!kindTwo) GetBestMatchFramesize(w, h, frame.Width(), frame.Height(), maxArea);
  if (w == 0 || h == 0) return false;
  if (w != currentWidth_ || h != currentHeight_) {
    std::printf("outgoing %dx%d -> %dx%d\n", static_cast<int>(currentWidth_), static_cast<int>(currentHeight_),
                static_cast<int>(w), static_cast<int>(h));
    std::fflush(stdout);
    // The new size also goes into params.width and params.height, so the generic encoder
    // re-creates its codec and starts with a key frame.
    ZeroController();
    currentWidth_ = w;
    currentHeight_ = h;
    mediaOpt_.OnChangeSendVideoCodec(targetKbps);
  }
  if (targetKbps < kLowBandwidthKbps) {
    if (!lowBandwidth_) {
      lowBandwidth_ = true;
      lowBandwidthStartMs_ = now;
    } else if (now - lowBandwidthStartMs_ > kLowBandwidthMs) {
      // Clearing the flag starts a new period at the next low frame, so a lasting shortage is
      // reported once per period. One frame with enough rate also restarts the wait. The observer
      // is called with lock_ held and must not wait for a thread that needs it.
      lowBandwidth_ = false;
      observer_.OnVideoEngine_TooSmallBandwidthForVideo();
    }
  } else {
    lowBandwidth_ = false;
  }
  params.codecType = codec_.codecType;
  params.width = static_cast<uint16_t>(w);
  params.height = static_cast<uint16_t>(h);
  params.frameRate = decimator_.GetTargetFrameRate();
  params.maxKbps = maxKbps_;
  params.complexityBase = codec_.complexity;
  params.denoise = codec_.enabled;
  params.targetKbps = targetKbps;
  params.inputFrameRate = mediaOpt_.GetInputFrameRate();
  params.cpuComplexity = cpu;
  params.fixedQp = 0;
  // Read after checkFrameDrop, which may have just requested a key frame.
  params.keyFrame = keyState_ == kKeyRequested;
  params.frameWidth = static_cast<uint16_t>(w);
  params.frameHeight = static_cast<uint16_t>(h);
  params.valid = true;
  return true;
}

bool ViEEncoder::checkFrameDrop(bool kindTwo, bool congested, int mode) {
  // Asked before the mode is looked at, so the dropper is called for each frame that gets here
  // even when its answer is not used.
  const bool dropperSays = mediaOpt_.DropFrame_();
  // Under the UDP congestion control (mode 1) its send window alone decides;
  // otherwise (the manager reports -1 then) the frame dropper holds the
  // stream to the target rate.
  const bool drop = mode == kUdpCongestionMode ? congested : (congested || dropperSays);
  const uint32_t limit = kindTwo ? kKindTwoDropLimit : kDropLimit;
  if (drop) {
    droppedFrames_++;
    // With a limit of 5, the sixth drop in a row asks for a key frame and restarts the count. The
    // request goes out with the next frame that passes.
    if (++consecutiveDrops_ > limit) {
      consecutiveDrops_ = 0;
      intraFrameRequest();
      forcedKey_ = true;
    }
    return true;
  }
  // The branch above leaves the count at or below its own limit, so this applies only when the
  // present frame has a lower limit than the ones dropped before it.
  if (consecutiveDrops_ > limit) {
    intraFrameRequest();
    forcedKey_ = true;
  }
  consecutiveDrops_ = 0;
  return false;
}

int ViEEncoder::checkCpuUsage(uint32_t now) {
  const double fps = decimator_.DecimatedFrameRate(now);
  // The load of the cores the engine may run on: kept to one core of a
  // large machine, the machine's load read idle and every window asked the
  // encoder for more work until its own core starved the call.
  if (!cpu_) cpu_.reset(CpuWrapper::CreateCpuOfOwnCores());
  // The first call only opens a window; until one has ended the level stays 0 and the codec's own
  // complexity is used.
  if (!cpuStarted_) {
    cpuStarted_ = true;
    cpuWindowStartMs_ = now;
    cpuLevel_ = 0;
  } else if (now - cpuWindowStartMs_ > kCpuWindowMs) {
    const double target = decimator_.GetTargetFrameRate();
    int load = cpu_ ? cpu_->CpuUsage() : -1;
    // Without a reading the load counts as on target: no push either way.
    if (load < 0) load = kCpuTargetLoad;
    cpuWindowStartMs_ = now;
    const double e = fps - target;
    // The change is taken against the average before the new error enters it, here and for the
    // load below.
    rateErrorChange_ = e - rateErrorAverage_;
    rateError_ = e;
    rateErrorAverage_ = 0.1 * e + 0.9 * rateErrorAverage_;
    const double c = load - kCpuTargetLoad;
    cpuErrorChange_ = c - cpuErrorAverage_;
    cpuError_ = c;
    cpuErrorAverage_ = 0.1 * c + 0.9 * cpuErrorAverage_;
    // A high frame rate raises the level and a high load lowers it. From zeroed errors, with the
    // rate on target and the load 30 below, the terms are -30, -30 and -3; they add 2.1, and with
    // the 0.5 for rounding 2.6 is cut to 2.
    cpuLevel_ = static_cast<int>((rateError_ + rateErrorChange_ + rateErrorAverage_) * 0.333333 * 0.2 -
                                 (cpuError_ + cpuErrorChange_ + cpuErrorAverage_) * 0.333333 * 0.1 + 0.5);
  }
  // The level is an offset to the configured complexity, and the sum is held between
  // kFastestComplexity and kSlowestComplexity.
  const int result = cpuLevel_ + codec_.complexity;
  if (result >= kSlowestComplexity + 1) return kSlowestComplexity;
  if (result < kFastestComplexity) return kFastestComplexity;
  return result;
}

void ViEEncoder::GenericEncoderObserver_FrameReady(const RTPVideoTypeHeader& header, const EncodedFramePrms& prms,
                                                   void* data, unsigned length, RTPFragmentationHeader* fragmentation) {
  if (length == 0 || data == nullptr) return;
  // The real size is reported before sending, so that the rate control works with what the codec
  // produced and not with the target.
  mediaOpt_.UpdateWithEncodedData(length, prms.frameType);
  int8_t payloadType = 0;
  {
    talk_base::CritScope cs(&lock_);
    // Copied under lock_ so that the lock is not held while the packets are sent.
    payloadType = static_cast<int8_t>(codec_.plType);
  }
  static const RTPFragmentationHeader kNoFragments;
  rtpRtcp_->send_stages().Mark(prms.timeStamp, RtpRtcpMgr::kEncoded, talk_base::Time());
  rtpRtcp_->SendOutgoingData_Video(payloadType, prms.timeStamp, static_cast<const uint8_t*>(data), length,
                                   fragmentation ? *fragmentation : kNoFragments, header);
}

void ViEEncoder::OnSLIReceived(uint8_t pictureId) { encoder_->EncUpdate_SLI(pictureId); }

void ViEEncoder::OnRPSIReceived(uint64_t pictureId) { encoder_->EncUpdate_RPSI(pictureId); }

void ViEEncoder::OnReceivedIntraFrameRequest() { intraFrameRequest(); }

// The transport tells the bytes it sent again; the dropper charges whole
// retransmitted packets. (Taken as a packet count, one resent packet of 1200
// bytes charged 11.5 Mbit and every later frame was dropped.)
void ViEEncoder::OnNackSent(int, uint32_t bytes) {
  // Rounded up: a single byte counts as one packet, and 0 bytes as none.
  mediaOpt_.UpdateNack((bytes + VCMFrameDropper::kNackPacketBytes - 1) / VCMFrameDropper::kNackPacketBytes);
}

void ViEEncoder::OnNetworkChanged(uint32_t bitrateBps, uint16_t rttMs) {
  // The division drops the rest, so 1999 bps counts as 1 kbps. The round-trip time goes to the
  // encoder, which uses it when it answers an SLI.
  mediaOpt_.UpdateRates(std::min(bitrateBps / 1000, kInitialMaxKbps));
  encoder_->EncUpdate_RttMs(rttMs);
}

}  // namespace webrtc
