/*
 * Queues encoded frames from the caller and decodes them one per message on a single thread,
 * either the one supplied or its own. PushEncodedFrame appends and schedules; DecodeNext takes the
 * oldest frame, decodes it and gives frame and picture to the observer, then posts itself again
 * while frames remain. Frames that never reach the decoder go back through the unused list or
 * ReturnUnusedFrame. lock_ guards the queue, the statistics and the key-frame state shared with
 * callers, while decoder_ is touched on the decode thread alone and needs no lock.
 */
#include "decoder/generic_decoder.h"

#include <algorithm>

#include "base/event.h"
#include "base/messagequeue.h"
#include "base/timeutils.h"
#include "decoder/h264_decoder.h"
#include "decoder/vp8_decoder.h"
#include "device_info/device_info.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {

VCMGenericDecoder::VCMGenericDecoder(VCMGenericDecoderObserver& observer, talk_base::Thread* thread,
                                     VideoDecoderFactory factory)
    : observer_(observer), factory_(factory ? std::move(factory) : VideoDecoderFactory(MakeDecoder)), thread_(thread) {
  if (!thread_) {
    ownThread_.reset(CreateLibjingleThread("v.dec"));
    ownThread_->Start();
    thread_ = ownThread_.get();
  }
}

// Send blocks until the decoder has been destroyed on its own thread, after any decode step in
// progress. Clear must follow, since messages still pending point to this object. Frames left in
// the queue are not handed back here; ReturnUnusedFrame does that.
VCMGenericDecoder::~VCMGenericDecoder() {
  if (thread_->IsCurrent()) {
    Teardown();
  } else {
    thread_->Send(this, kMsgTeardown);
  }
  thread_->Clear(this);
  if (ownThread_) ownThread_->Stop();
}

std::unique_ptr<VideoDecoder> VCMGenericDecoder::MakeDecoder(uint8_t payload_type) {
  if (payload_type == kDecoderPayloadVp8) return std::make_unique<VP8Decoder>();
  // The platform has no hardware decoder to offer: always the software one.
  if (payload_type == kDecoderPayloadH264 && !DeviceInfo::CanUseHardwareH264Decoder()) {
    return std::make_unique<H264Decoder>();
  }
  // With no decoder for the payload type, the frame still reaches the observer, without a picture.
  return nullptr;
}

void VCMGenericDecoder::Teardown() {
  decoder_.reset();
  std::lock_guard<std::mutex> lock(lock_);
  tornDown_ = true;
}

// Tells whether decoding can resume at this frame if those before it are skipped. A recovery frame
// qualifies only under the key index of the last frame taken: after index 7, one with 7 does and
// one with 8 does not. Call with lock_ held.
bool VCMGenericDecoder::IsSeekable(const VCMEncodedFrame& frame) const {
  return frame._frameType == kVideoFrameKey ||
         (frame._frameType == kVideoFrameRecovery && frame.KeyIdx() == lastTakenKeyIdx_);
}

bool VCMGenericDecoder::PushEncodedFrame(const std::list<VCMEncodedFrame*>& frames,
                                         std::list<VCMEncodedFrame*>& unused, bool* recovery_request) {
  if (frames.empty()) return true;
  bool kept = true;
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.insert(queue_.end(), frames.begin(), frames.end());
    if (queue_.size() <= kQueueWithoutOverload) {
      overloadedPushes_ = 0;
    } else if (++overloadedPushes_ > kOverloadedPushesKept) {
      // Skips to the oldest seekable frame, so as few frames as possible are lost; if that one is
      // already at the front, nothing moves. The skipped frames may include some from this very
      // push.
      auto seekable = std::find_if(queue_.begin(), queue_.end(), [this](const VCMEncodedFrame* f) {
        return IsSeekable(*f);
      });
      if (seekable != queue_.end()) unused.splice(unused.end(), queue_, queue_.begin(), seekable);
      // The count covers successive overloaded pushes, and skipping does not reset it. If the
      // queue stays too long, everything goes back to the caller, and decoding resumes only at a
      // key frame because the references are lost.
      if (overloadedPushes_ >= kOverloadedPushesGiveUp) {
        unused.splice(unused.end(), queue_);
        overloadedPushes_ = 0;
        needKey_ = true;
        kept = false;
      } else if (queue_.size() > kQueueAskingRecovery) {
        *recovery_request = true;
      }
    }
  }
  if (kept) ScheduleDecode();
  return kept;
}

void VCMGenericDecoder::ScheduleDecode() {
  // Exactly one decode step pending.
  thread_->Clear(this, kMsgDecode);
  thread_->Post(this, kMsgDecode);
}

void VCMGenericDecoder::ReturnUnusedFrame(std::list<VCMEncodedFrame*>* out) {
  if (!thread_->IsCurrent()) {
    talk_base::TypedMessageData<std::list<VCMEncodedFrame*>*> data(out);
    // Send waits for the handler, so data can live on the stack. As it runs on the decode thread,
    // no decode step is under way when the queue is emptied. Do not hold lock_ here: the handler
    // takes it.
    thread_->Send(this, kMsgReturnUnused, &data);
    return;
  }
  std::lock_guard<std::mutex> lock(lock_);
  out->splice(out->end(), queue_);
}

void VCMGenericDecoder::GetVideoLossStat(VideoDecoderStatistics& out) const {
  std::lock_guard<std::mutex> lock(lock_);
  out = stats_;
  // Averages are made in the copy, so stats_ keeps its sums. Four frames with 40 ms of decoding
  // and 99 ms of intervals read as 10 and 33, as four starts have three intervals between them.
  if (out.framesDecoded) out.decodeMs /= out.framesDecoded;
  out.intervalMs = out.framesDecoded >= 2 ? out.intervalMs / (out.framesDecoded - 1) : 0;
}

void VCMGenericDecoder::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgSignal:
      if (auto* data = static_cast<talk_base::TypedMessageData<talk_base::Event*>*>(msg->pdata)) {
        data->data()->Set();
      }
      break;
    case kMsgTeardown:
      Teardown();
      break;
    case kMsgReturnUnused: {
      auto* data = static_cast<talk_base::TypedMessageData<std::list<VCMEncodedFrame*>*>*>(msg->pdata);
      std::lock_guard<std::mutex> lock(lock_);
      data->data()->splice(data->data()->end(), queue_);
      break;
    }
    case kMsgDecode:
      DecodeNext();
      break;
    default:
      break;
  }
}

void VCMGenericDecoder::DecodeNext() {
  VCMEncodedFrame* frame = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (queue_.empty() || tornDown_) return;
    frame = queue_.front();
    queue_.pop_front();
    lastTakenKeyIdx_ = frame->KeyIdx();
  }
  VideoFrame* decoded = nullptr;
  DecodedFrameInfo info;
  // Runs without lock_, so pushes are not held up by a slow decode.
  DecodeOne(*frame, &decoded, &info);
  // Called for every frame taken, even when it was skipped or failed, because this is how the
  // frame gets back to its owner. Members are used afterwards, so the observer must not destroy
  // this object from inside the call.
  observer_.VideoFrameDecoded(frame, decoded, info.keyFrameRequest);
  if (decoded) decoded->SetWidth(0);
  std::lock_guard<std::mutex> lock(lock_);
  if (!queue_.empty()) {
    // A push during the decode may have posted a step already; clearing first keeps it to one.
    // Posting instead of looping lets teardown and other messages run between frames.
    thread_->Clear(this, kMsgDecode);
    thread_->Post(this, kMsgDecode);
  }
}

void VCMGenericDecoder::DecodeOne(VCMEncodedFrame& frame, VideoFrame** out, DecodedFrameInfo* info) {
  *out = nullptr;
  // A change of payload type replaces the decoder. The new one has no reference pictures, hence
  // needKey_ below; if its init fails, the next frame tries again.
  if (decoder_ && frame.PayloadType() != decoderPayloadType_) decoder_.reset();
  if (!decoder_) {
    decoder_ = factory_(frame.PayloadType());
    if (!decoder_) return;
    decoderPayloadType_ = frame.PayloadType();
    {
      std::lock_guard<std::mutex> lock(lock_);
      needKey_ = true;
    }
    if (!decoder_->InitVideoDecoder()) {
      decoder_.reset();
      return;
    }
    observer_.RecoveryFrameSupported(true);
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Skipped frames leave the decoder and the statistics untouched.
    if (needKey_ && frame._frameType != kVideoFrameKey) return;
    needKey_ = false;
  }
  const uint32_t start = talk_base::Time();
  const bool ok = decoder_->Decode(frame, out, info, &frame.Fragmentation());
  // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967290 to 4 is 10.
  const uint32_t spent = talk_base::Time() - start;
  std::lock_guard<std::mutex> lock(lock_);
  if (!ok) {
    needKey_ = true;
    *out = nullptr;
    return;
  }
  stats_.framesDecoded++;
  stats_.maxDecodeMs = std::max(stats_.maxDecodeMs, spent);
  stats_.decodeMs += spent;
  // Only successful decodes count as starts. With starts at 1000, 1033 (failed) and 1066, the
  // interval recorded is 66.
  if (stats_.prevStartMs != 0) {
    const uint32_t interval = start - stats_.prevStartMs;
    stats_.maxIntervalMs = std::max(stats_.maxIntervalMs, interval);
    stats_.intervalMs += interval;
  }
  stats_.prevStartMs = start;
  stats_.startMs = start;
  if (*out) {
    (*out)->SetRotation(frame._rotation);
    (*out)->SetRenderTimeMs(static_cast<uint32_t>(frame.ReceiveTimeMs()));
  }
}

}  // namespace webrtc
