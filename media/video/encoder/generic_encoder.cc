/*
 * Moves raw frames from a producer's thread to one codec on the encoder's thread, and the encoded
 * pictures on to the observer. A frame is swapped into a one-frame pending slot and a message runs
 * Encode, which checks the codec, scales, picks the flags and calls the codec. The codec answers
 * through VideoEncoder_FrameReady, either inside that call or from another thread, where a copy is
 * queued; both ways end in Deliver, which numbers the picture. Key requests, reference selection
 * and numbering share lock_, which is released around the codec and observer calls. Frames are
 * encoded only after a start message has been handled.
 */
#include "encoder/generic_encoder.h"

#include <utility>
#include <vector>

#include "base/flush.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "codec/h264_encoder.h"
#include "codec/vp8_encoder.h"
#include "frame/frame_conversions.h"

namespace webrtc {

namespace {

// A null result makes CheckCodec fail, so a frame of a type without a codec is dropped.
std::unique_ptr<VideoEncoder> MakeCodec(int codecType, VideoEncoderObserver& observer) {
  switch (codecType) {
    case kVideoCodecVP8:
      return std::make_unique<VP8Encoder>(observer);
    case kVideoCodecH264:
      return std::make_unique<H264Encoder>(observer);
    default:
      return nullptr;
  }
}

// The parameters the codec is made with; any change re-creates it.
bool SameCodec(const GenericEncoderParams& a, const GenericEncoderParams& b) {
  // Target rate, input rate, cpuComplexity and fixedQp are left out because Encode hands them to
  // the codec for each frame. Comparing one of them here would rebuild the codec, and so force a
  // key frame, whenever it moves.
  return a.codecType == b.codecType && a.width == b.width && a.height == b.height && a.frameRate == b.frameRate &&
         a.maxKbps == b.maxKbps && a.complexityBase == b.complexityBase && a.denoise == b.denoise &&
         a.valid == b.valid;
}

}  // namespace

// An encoded picture handed over from another thread (a codec's worker).
struct VCMGenericEncoder::Delivery : public talk_base::MessageData {
  EncodedFramePrms prms;
  // A copy, because the message runs after the codec's call has returned.
  std::vector<uint8_t> data;
  RTPFragmentationHeader fragmentation;
  bool hasFragmentation = false;
};

VCMGenericEncoder::VCMGenericEncoder(GenericEncoderObserver& observer, talk_base::Thread& thread, bool recordingMode,
                                     bool countResets, unsigned keyInterval)
    : observer_(observer),
      thread_(thread),
      recordingMode_(recordingMode),
      countResets_(countResets),
      keyInterval_(keyInterval),
      factory_(MakeCodec),
      pendingFrame_(kVideoI420),
      keyCountDown_(static_cast<int>(keyInterval)),
      frame_(kVideoI420),
      resized_(kVideoI420) {}

VCMGenericEncoder::~VCMGenericEncoder() {
  // Waited for, so that the codec is deleted on the thread that uses it; that thread must still be
  // running here.
  SendToThread(kMsgDestroy);
  // Whatever is still queued (encoded pictures from a codec's workers) goes
  // with its payload.
  thread_.Clear(this);
  // Finds nothing left to delete once the destroy message has run.
  DeleteCodec();
}

void VCMGenericEncoder::SetCodecFactory(CodecFactory factory) {
  talk_base::CritScope cs(&lock_);
  factory_ = std::move(factory);
}

void VCMGenericEncoder::SendToThread(uint32_t id) {
  talk_base::Message msg(this, id, nullptr);
  // On the encoder's own thread the handler is called directly. Elsewhere Send waits for it, so a
  // caller must not hold a lock the encoder's thread may need.
  if (thread_.IsCurrent()) {
    OnMessage(&msg);
    return;
  }
  thread_.Send(this, id);
}

void VCMGenericEncoder::EncUpdate_StartEncoding() { SendToThread(kMsgStart); }

void VCMGenericEncoder::EncUpdate_StopEncoding() { SendToThread(kMsgStop); }

void VCMGenericEncoder::Flush() { talk_base::PostAndWait(thread_, this, kMsgFlush); }

void VCMGenericEncoder::EncUpdate_RttMs(uint32_t ms) {
  talk_base::CritScope cs(&lock_);
  rttMs_ = ms;
}

void VCMGenericEncoder::EncUpdate_SLI(int16_t pictureId) {
  if (pictureId < 0) return;
  talk_base::CritScope cs(&lock_);
  // Only the fact is kept, not the id, so several reports before the next non-key frame count as
  // one.
  sliReceived_ = true;
}

void VCMGenericEncoder::EncUpdate_RPSI(uint64_t pictureId) {
  // Picture ids run from 0 to 0x7FFF, so a value with bit 15 set cannot match one.
  if (pictureId & 0x8000) return;
  talk_base::CritScope cs(&lock_);
  if (lastKeyPictureId_ >= 0 && pictureId == static_cast<uint64_t>(lastKeyPictureId_)) {
    // The selection is told the RTP timestamp, since it is given timestamps, not picture ids, when
    // pictures are encoded.
    selection_.ReceivedRPSI(lastKeyTimestamp_);
  }
}

void VCMGenericEncoder::EncodeFrame(const GenericEncoderParams& params, VideoFrame& frame) {
  {
    talk_base::CritScope cs(&lock_);
    pending_ = params;
    // Set here but not cleared: if a newer frame without keyFrame replaces this one in the slot,
    // the request still holds.
    if (params.keyFrame) forceKey_ = true;
    pendingFrame_.SwapFrame(frame);
  }
  // The caller's frame now holds an old buffer, not a picture to send.
  frame.SetLength(0);
  if (thread_.IsCurrent()) {
    Encode();
    return;
  }
  thread_.Post(this, kMsgEncode);
}

GenericEncoderStatistics VCMGenericEncoder::Statistics() const {
  talk_base::CritScope cs(&lock_);
  return stats_;
}

uint32_t VCMGenericEncoder::ResetCount() const {
  talk_base::CritScope cs(&lock_);
  return resetCount_;
}

void VCMGenericEncoder::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(&thread_);
  switch (msg->message_id) {
    case kMsgFlush:
      talk_base::CompleteFlush(msg);
      break;
    case kMsgDestroy:
      DeleteCodec();
      {
        talk_base::CritScope cs(&lock_);
        pendingFrame_.SetLength(0);
      }
      thread_.Clear(this);
      break;
    case kMsgEncode:
      Encode();
      break;
    case kMsgDeliver: {
      auto* d = static_cast<Delivery*>(msg->pdata);
      if (d) {
        Deliver(d->prms, d->data.data(), static_cast<unsigned>(d->data.size()),
                d->hasFragmentation ? &d->fragmentation : nullptr);
      }
      // The message owns its Delivery up to this point; pdata is cleared so that the freed pointer
      // is not used again.
      delete d;
      msg->pdata = nullptr;
      break;
    }
    case kMsgStart: {
      talk_base::CritScope cs(&lock_);
      stats_ = GenericEncoderStatistics();
      encoding_ = true;
      break;
    }
    case kMsgStop:
      // Encode messages still queued now return at once. Queued deliveries still reach the
      // observer but no longer count in the statistics.
      encoding_ = false;
      DeleteCodec();
      break;
    default:
      break;
  }
}

void VCMGenericEncoder::DeleteCodec() {
  codec_.reset();
  initialised_ = false;
}

bool VCMGenericEncoder::CheckCodec(const GenericEncoderParams& params) {
  if (initialised_ && codec_ && SameCodec(params, codecParams_)) return true;
  DeleteCodec();
  CodecFactory factory;
  uint32_t resets = 0;
  {
    talk_base::CritScope cs(&lock_);
    // Copied so that the factory runs without lock_ held. The reset count is read before it is
    // raised: with countResets_ the first codec is given 0 and the second 1.
    factory = factory_;
    resets = resetCount_;
  }
  codec_ = factory ? factory(params.codecType, *this) : nullptr;
  if (!codec_) return false;
  VideoEncoderParams init;
  init.width = params.width;
  init.height = params.height;
  init.frameRate = params.frameRate;
  init.maxKbps = params.maxKbps;
  init.denoise = params.denoise;
  init.complexity = params.complexityBase;
  init.recordingMode = recordingMode_ ? 1 : 0;
  if (!codec_->InitVideoEncoder(init, resets)) {
    // initialised_ stays false, so the next frame tries again, and the failed attempt is not
    // counted as a reset.
    codec_.reset();
    return false;
  }
  initialised_ = true;
  codecParams_ = params;
  talk_base::CritScope cs(&lock_);
  // A new codec has no earlier pictures to refer to, so the selection starts afresh and the first
  // frame has to be a key frame.
  selection_.Init();
  if (countResets_) ++resetCount_;
  forceKey_ = true;
  return true;
}

void VCMGenericEncoder::Encode() {
  KIT_RUN_ON(&thread_);
  if (!encoding_) return;
  GenericEncoderParams params;
  {
    talk_base::CritScope cs(&lock_);
    params = pending_;
    frame_.SwapFrame(pendingFrame_);
    // The slot gets back a buffer without a picture: a second encode message
    // for a frame already taken finds nothing.
    pendingFrame_.SetLength(0);
  }
  // A failure loses the frame just taken but not a key request, because forceKey_ is cleared only
  // further down.
  if (!CheckCodec(params)) return;
  if (frame_.Length() == 0 || frame_.Buffer() == nullptr) return;
  if (!ConvertPlatformBufferToI420(frame_)) return;

  uint32_t w = params.frameWidth, h = params.frameHeight;
  if (w == 0 && h == 0) {
    w = frame_.Width();
    h = frame_.Height();
  }
  VideoFrame* input = &frame_;
  if (w != frame_.Width() || h != frame_.Height()) {
    const uint32_t size = CalcBufferSize(kVideoI420, w, h);
    // The frame's properties are copied first and the type and size set afterwards, so resized_
    // ends up describing the target size whatever the copy brought over.
    if (size == 0xFFFFFFFFu || !resized_.CopyFramePrms(frame_, true) || resized_.VerifyAndAllocate(size) != 0) return;
    resized_.SetType(kVideoI420);
    resized_.SetWidth(w);
    resized_.SetHeight(h);
    if (ScaleI420(frame_, resized_, kScaleBox, kScaleCropCenter) != 0) return;
    input = &resized_;
  }

  // Applied to the running codec for each frame, so a change in processor load does not re-create
  // it.
  codec_->SetVideoCodecComplexity(params.cpuComplexity);
  const uint32_t timestamp = input->TimeStamp();
  int flags = 0;
  {
    talk_base::CritScope cs(&lock_);
    // A forced key frame goes before an SLI, which stays noted until the next frame that is not
    // forced. The flag is cleared before encoding, so a request that arrives while the codec works
    // is kept for the following frame.
    if (forceKey_) {
      forceKey_ = false;
      flags = kEncodeKeyFrame;
    } else {
      bool sli = false;
      if (sliReceived_) {
        sliReceived_ = false;
        sli = selection_.ReceivedSLI(timestamp, rttMs_);
      }
      flags = selection_.EncodeFlags(sli, timestamp);
    }
  }
  int result = kEncodeNothing;
  // Refused rates leave the result at kEncodeNothing, so an unsent key frame is owed again below.
  if (codec_->SetRates(params.targetKbps, params.inputFrameRate, params.fixedQp)) {
    encodeStartMs_ = talk_base::Time();
    result = codec_->Encode(flags, *input);
  }
  // A key frame that did not come out is still owed.
  if (result != kEncodeDelivered && (flags & kEncodeKeyFrame)) {
    talk_base::CritScope cs(&lock_);
    forceKey_ = true;
  }
}

void VCMGenericEncoder::VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                                                RTPFragmentationHeader* fragmentation) {
  if (length == 0 || data == nullptr) return;
  // On this thread the picture is delivered before the codec's Encode returns, which works because
  // Encode does not hold lock_ around that call.
  if (thread_.IsCurrent()) {
    Deliver(prms, data, length, fragmentation);
    return;
  }
  auto* d = new Delivery;
  d->prms = prms;
  d->data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  // Fragmentation that does not fit the data is left out, and the observer then gets a null
  // pointer for it.
  if (fragmentation && fragmentation->FitsIn(length)) {
    d->fragmentation = *fragmentation;
    d->hasFragmentation = true;
  }
  thread_.Post(this, kMsgDeliver, d);
}

void VCMGenericEncoder::Deliver(const EncodedFramePrms& prms, void* data, unsigned length,
                                RTPFragmentationHeader* fragmentation) {
  RTPVideoTypeHeader header;
  {
    talk_base::CritScope cs(&lock_);
    if (encoding_) {
      // A duration of 0 from the codec means none was given, and the time since Encode called the
      // codec is used instead.
      const uint32_t ms = prms.encodeDurationMs ? prms.encodeDurationMs : talk_base::Time() - encodeStartMs_;
      stats_.frames++;
      stats_.sumMs += ms;
      if (ms > stats_.maxMs) stats_.maxMs = ms;
    }
    const bool key = prms.frameType == kVideoFrameKey;
    if (key) {
      selection_.EncodedKeyFrame(prms.timeStamp);
      // Five bits: from 0xFFFF the first key frame gets index 0, and after 31 comes 0 again.
      keyIdx_ = static_cast<uint16_t>((keyIdx_ + 1) & 0x1F);
    } else if (prms.frameType == kVideoFrameRecovery) {
      selection_.EncodedRecoveryFrame(prms.timeStamp, prms.golden != 0);
    }
    if (key || prms.frameType == kVideoFrameRecovery) {
      // Taken before pictureId_ moves on, so it is this picture's own id, the one EncUpdate_RPSI
      // compares with.
      lastKeyPictureId_ = static_cast<int16_t>(pictureId_);
      lastKeyTimestamp_ = prms.timeStamp;
    }
    if (keyInterval_ != 0) {
      // With an interval of 2 the key frame leaves 1, the next picture 0 and the one after -1,
      // which forces a key frame. The count stays negative, and so keeps forcing, until a key
      // frame is delivered.
      if (key) keyCountDown_ = static_cast<int>(keyInterval_);
      if (--keyCountDown_ < 0) forceKey_ = true;
    }
    header.pictureId = pictureId_;
    header.keyIdx = keyIdx_;
    header.rotation = RTPVideoTypeHeader::RotationCode(prms.rotation);
    header.temporalFlag = prms.temporalFlag;
    header.prevTemporalFlag = lastTemporalFlag_;
    header.frameType = prms.frameType;
    lastTemporalFlag_ = prms.temporalFlag;
    // Fifteen bits: 0x7FFF is followed by 0.
    pictureId_ = static_cast<uint16_t>((pictureId_ + 1) & 0x7FFF);
  }
  // Called with lock_ released, so a slow observer does not hold up producers storing their next
  // frame.
  observer_.GenericEncoderObserver_FrameReady(header, prms, data, length, fragmentation);
}

}  // namespace webrtc
