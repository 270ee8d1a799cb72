/*
 * Turns one frame of length-prefixed RTP payloads into at most one I420 picture. Decode cuts the
 * frame into payloads, the depacketiser rebuilds NAL units in nal_, DecodeNal feeds each to the
 * platform decoder, and CopyPicture packs the finished picture into output_. InitVideoDecoder must
 * succeed first, and again after a failed restart, because Decode refuses to run while
 * initialised_ is false. streamError_ is shared by these steps and lasts for one frame: once it is
 * set, the frame's remaining units are no longer decoded.
 */
#include "decoder/h264_decoder.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr uint8_t kNalSps = 7;

}  // namespace

H264Decoder::~H264Decoder() { release(); }

// Clearing spsLength_ makes the next parameter set count as the first one, so it is stored without
// another restart.
void H264Decoder::release() {
  nal_.reset();
  nalCapacity_ = 0;
  if (instance_) H264SwDecRelease(instance_);
  instance_ = nullptr;
  spsLength_ = 0;
  initialised_ = false;
}

bool H264Decoder::InitVideoDecoder() {
  release();
  if (H264SwDecInit(&instance_, 1, initFlag_) != H264SWDEC_OK) {
    // A null instance keeps release() from freeing a decoder that was never made.
    instance_ = nullptr;
    return false;
  }
  initialised_ = true;
  return true;
}

bool H264Decoder::Decode(const EncodedImage& frame, VideoFrame** out, DecodedFrameInfo* info,
                         const RTPFragmentationHeader*) {
  info->keyFrameRequest = false;
  *out = nullptr;
  if (!initialised_) return false;
  if (!frame._buffer && frame._length) return false;
  if (!nal_ || nalCapacity_ < frame._length) {
    nal_.reset();
    nalCapacity_ = 0;
    // Computed in 64 bits because the product can exceed 32 bits. A frame of 1000 bytes gets 1000
    // * 12 / 10 + 10 = 1210 bytes, and the spare room lets slightly larger frames reuse the
    // buffer.
    const uint64_t capacity = static_cast<uint64_t>(frame._length) * 12 / 10 + 10;
    nal_.reset(static_cast<uint8_t*>(std::malloc(capacity)));
    if (!nal_) return false;
    nalCapacity_ = static_cast<uint32_t>(capacity);
  }
  streamError_ = false;
  // A fragmented unit left open by the previous frame must not be continued with this frame's
  // bytes.
  H264Rtp2Nal_reset(&depacketiser_);
  bool result = false, produced = false;
  for (uint32_t pos = 0; pos < frame._length;) {
    if (frame._length - pos < 2) return false;
    // Big-endian length: the bytes 04 B0 give 1200. Payloads of two bytes or less, or longer than
    // what is left, end the whole frame.
    const uint32_t unit = (frame._buffer[pos] << 8) | frame._buffer[pos + 1];
    pos += 2;
    if (unit <= 2 || unit > frame._length - pos) return false;
    H264Rtp2Nal_init(&depacketiser_, frame._buffer + pos, static_cast<int>(unit));
    pos += unit;
    // One payload can yield several units (STAP-A) or none yet (a middle FU-A fragment), so it is
    // drained until 0 comes back.
    for (;;) {
      const int n = H264Rtp2Nal_make_nal(&depacketiser_, nal_.get(), static_cast<int>(nalCapacity_));
      if (n == kH264Rtp2NalError) {
        streamError_ = true;
        result = false;
        break;
      }
      if (n == 0) break;
      result = DecodeNal(nal_.get(), static_cast<uint32_t>(n), frame._timeStamp, info);
      // Remembers a picture completed by any unit, since later units overwrite result.
      produced |= result;
    }
  }
  info->keyFrameRequest = streamError_;
  if (produced) *out = &output_;
  return result;
}

bool H264Decoder::DecodeNal(const uint8_t* nal, uint32_t length, uint32_t timestamp, DecodedFrameInfo* info) {
  // The length limit guarantees that the set fits in sps_. A longer set is neither compared nor
  // stored and goes straight to the decoder.
  if (length < static_cast<uint32_t>(kMaxSpsBytes) && (nal[0] & 0x1F) == kNalSps) {
    const bool changed = spsLength_ != 0 && (spsLength_ != static_cast<int>(length) ||
                                             std::memcmp(sps_, nal, length) != 0);
    if (changed) {
      // New stream parameters: the platform decoder starts again.
      H264SwDecRelease(instance_);
      instance_ = nullptr;
      if (H264SwDecInit(&instance_, 1, initFlag_) != H264SWDEC_OK) {
        instance_ = nullptr;
        initialised_ = false;
        streamError_ = true;
        return false;
      }
    }
    std::memcpy(sps_, nal, length);
    spsLength_ = static_cast<int>(length);
  }
  // Tested after the parameter set is stored, so a set arriving in a damaged frame is still
  // remembered.
  if (streamError_) return false;
  bool picture = false;
  H264SwDecInput input{nal, length, timestamp, 1};
  while (input.dataLen > 0) {
    H264SwDecOutput output{};
    const H264SwDecRet r = H264SwDecDecode(instance_, &input, &output);
    if (r == H264SWDEC_STRM_ERR || r < 0) {
      streamError_ = true;
      break;
    }
    if (r == H264SWDEC_PIC_RDY || r == H264SWDEC_PIC_RDY_BUFF_NOT_EMPTY) {
      H264SwDecPicture ready{};
      H264SwDecInfo size{};
      // Every ready picture is taken out, and each copy overwrites output_, so the last one is
      // what the caller gets.
      while (H264SwDecNextPicture(instance_, &ready, 0) == H264SWDEC_PIC_RDY &&
             H264SwDecGetInfo(instance_, &size) == H264SWDEC_OK) {
        if (CopyPicture(ready, size, timestamp)) {
          info->info1 = ready.isIdrPicture;
          info->info2 = ready.nbrOfErrMBs;
          picture = true;
        }
      }
    }
    const uint8_t* next = output.pStrmCurrPos;
    // The decoder may stop partway through the unit, and decoding resumes where it stopped. No
    // progress, a null position or one beyond the input ends the loop, which could otherwise spin
    // forever.
    if (next <= input.pStream || next > input.pStream + input.dataLen) break;
    input.dataLen -= static_cast<uint32_t>(next - input.pStream);
    input.pStream = next;
  }
  return picture;
}

// Copies the visible window out of the full decoded picture, leaving rows without padding. For
// 1920x1088 cropped to 1080 lines, it copies 1920 * 1080 luma bytes and two chroma planes of 960 *
// 540, 3110400 bytes in all.
bool H264Decoder::CopyPicture(const H264SwDecPicture& picture, const H264SwDecInfo& size, uint32_t timestamp) {
  const uint32_t fw = size.picWidth, fh = size.picHeight;
  uint32_t x0 = 0, y0 = 0, w = fw, h = fh;
  if (size.croppingFlag) {
    x0 = size.cropParams.cropLeftOffset;
    y0 = size.cropParams.cropTopOffset;
    w = size.cropParams.cropOutWidth;
    h = size.cropParams.cropOutHeight;
  }
  if (!picture.pOutputPicture || w == 0 || h == 0 || x0 + w > fw || y0 + h > fh) return false;
  const uint32_t bytes = CalcBufferSize(kVideoI420, w, h);
  if (bytes == 0 || output_.VerifyAndAllocate(bytes) != 0) return false;
  const uint32_t fcw = (fw + 1) / 2, fch = (fh + 1) / 2, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint8_t* src = picture.pOutputPicture;
  uint8_t* dst = output_.Buffer();
  for (uint32_t y = 0; y < h; ++y, dst += w) std::memcpy(dst, src + (y0 + y) * fw + x0, w);
  // The source planes follow each other at full, uncropped size, so their offsets come from fw and
  // fh. Chroma has half the resolution, hence the halved crop offsets below.
  const uint8_t* planes[2] = {src + fw * fh, src + fw * fh + fcw * fch};
  for (const uint8_t* plane : planes) {
    for (uint32_t y = 0; y < ch; ++y, dst += cw) std::memcpy(dst, plane + (y0 / 2 + y) * fcw + x0 / 2, cw);
  }
  output_.SetWidth(w);
  output_.SetHeight(h);
  output_.SetTimeStamp(timestamp);
  output_.SetLength(bytes);
  output_.SetType(kVideoI420);
  output_.SetLocation(kVideoCaptureLocationOther);
  return true;
}

}  // namespace webrtc
