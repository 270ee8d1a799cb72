/*
 * Moves received payloads through the jitter buffer to the decoder host and fills the receive
 * state for each packet. Frames are lent by the jitter buffer and go back to it either as unused
 * ones after a push or through VideoFrameDecoded. A decode that gives no picture, or asks for a
 * key frame, sets waitingForKey_ on the decoder thread, and a later packet turns that into a
 * request.
 */
#include "decoder/stream_decoder.h"

namespace webrtc {

VideoStreamDecoder::VideoStreamDecoder(int channel_id, VideoStreamDecoderObserver& observer,
                                       talk_base::Thread* decoder_thread, VideoDecoderFactory factory)
    : channelId_(channel_id),
      observer_(observer),
      jitterBuffer_(channel_id),
      decoder_(std::make_unique<VCMGenericDecoder>(*this, decoder_thread, std::move(factory))) {}

VideoStreamDecoder::~VideoStreamDecoder() {
  std::list<VCMEncodedFrame*> unused;
  decoder_->ReturnUnusedFrame(&unused);
  jitterBuffer_.ReleaseFrames(unused);
  decoder_.reset();
}

void VideoStreamDecoder::SetJitterBufferFlags(unsigned flags) {
  // The flag can only be switched on: a later call without the bit does not bring NACKs back.
  if (flags & kFlagNoNack) {
    std::lock_guard<std::mutex> lock(lock_);
    nackDisabled_ = 1;
  }
}

void VideoStreamDecoder::OnReceivedRtpPayloadData(const uint8_t* payload, uint16_t length,
                                                  const WebRtcRTPHeader& header, uint32_t now_ms,
                                                  VideoStreamState& state) {
  state.recoveryFrameRequest = false;
  state.keyFrameRequest = false;
  state.nackCount = 0;
  state.lastDecodedSequenceNumber = -1;
  state.acknowledgedPictureId = -1;

  bool key_request = false;
  std::list<VCMEncodedFrame*> frames;
  jitterBuffer_.InsertRtpPacket(payload, length, header, now_ms, &key_request, state.nackList, &state.nackCount,
                                frames);

  int picture_id = -1;
  bool any_key = false;
  for (const VCMEncodedFrame* f : frames) {
    observer_.PictureComplete(f->_timeStamp, static_cast<uint32_t>(f->ReceiveTimeMs()), now_ms);
    // Ends up as the last key or recovery picture of this batch, the one to acknowledge.
    if (f->_frameType == kVideoFrameKey || f->_frameType == kVideoFrameRecovery) picture_id = f->PictureId();
    any_key |= f->_frameType == kVideoFrameKey;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    // A key frame in this batch ends the wait. Otherwise the jitter buffer is asked to move to one
    // it already holds, which saves a request.
    if (any_key) {
      waitingForKey_ = false;
    } else if (waitingForKey_ && jitterBuffer_.ResetUntilKeyFrame()) {
      waitingForKey_ = false;
    }
  }

  std::list<VCMEncodedFrame*> unused;
  bool recovery_request = false;
  const bool pushed = decoder_->PushEncodedFrame(frames, unused, &recovery_request);
  for (VCMEncodedFrame* f : unused) jitterBuffer_.ReleaseFrame(f);
  // No recovery request is needed when the jitter buffer can itself move on to a seekable frame.
  if (recovery_request && jitterBuffer_.ResetUntilSeekableFrame()) recovery_request = false;
  // The host gave up its queue, so the buffer starts afresh, and the key picture found above is
  // not acknowledged because it may never be decoded.
  if (!pushed) {
    jitterBuffer_.Reset(now_ms);
    key_request = true;
    picture_id = -1;
  }

  std::lock_guard<std::mutex> lock(lock_);
  // The gap must exceed the interval: after a request at 1000, one at 1400 is held back and one at
  // 1401 passes. waitingForKey_ is read again here because the decoder thread may have set it
  // since the push.
  if ((key_request || waitingForKey_ || recovery_request) && now_ms - lastRequestMs_ > kRequestIntervalMs) {
    if (!recoverySupported_ || waitingForKey_ || key_request) {
      state.keyFrameRequest = true;
    } else {
      state.recoveryFrameRequest = jitterBuffer_.IsRecoveryAllowed();
    }
    lastRequestMs_ = now_ms;
    // The request answers the failure seen so far; another failed decode sets the flag again.
    waitingForKey_ = false;
  }
  if (picture_id >= 0) {
    ackPictureId_ = picture_id;
    // A new picture restarts the count, so its id is reported in this state and the next two
    // unless a newer one replaces it.
    ackReported_ = 0;
  }
  if (ackPictureId_ >= 0 && ackReported_ < kAcknowledgements) {
    state.acknowledgedPictureId = ackPictureId_;
    ackReported_++;
  }
  // Only the count is cleared; the entries in nackList stay, so readers must go by the count.
  if (nackDisabled_ == 1) state.nackCount = 0;
  state.lastDecodedSequenceNumber = jitterBuffer_.GetLastDecodedSeqNum();
  jitterStats_ = jitterBuffer_.GetJE_Stat();
}

void VideoStreamDecoder::VideoFrameDecoded(VCMEncodedFrame* frame, VideoFrame* decoded, bool key_frame_request) {
  jitterBuffer_.ReleaseFrame(frame);
  if (!decoded || key_frame_request) {
    std::lock_guard<std::mutex> lock(lock_);
    waitingForKey_ = true;
  }
  // Called after the lock is released, so a slow renderer does not hold up the packet thread on
  // it.
  if (decoded && decoded->Width() != 0) observer_.RenderDecoderVideoFrame(*decoded);
}

void VideoStreamDecoder::GetVideoJitterAndLossStat(JitterAndLostStatistics& jitter,
                                                   VideoDecoderStatistics& decoder) const {
  {
    std::lock_guard<std::mutex> lock(lock_);
    jitter = jitterStats_;
  }
  decoder_->GetVideoLossStat(decoder);
}

}  // namespace webrtc
