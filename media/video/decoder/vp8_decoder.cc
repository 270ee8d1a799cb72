/*
 * Decodes VP8 frames with a libvpx context and packs the picture into output_ as contiguous I420.
 * InitVideoDecoder creates the context and may be called again to start over; Decode fails until
 * it has succeeded. A corrupted picture is still delivered, together with a key-frame request.
 */
#include "decoder/vp8_decoder.h"

#include <vpx/vp8dx.h>

#include <cstring>

namespace webrtc {

VP8Decoder::~VP8Decoder() { release(); }

void VP8Decoder::release() {
  // Only a context that was really initialised may be destroyed, which makes repeated calls
  // harmless.
  if (haveContext_) vpx_codec_destroy(&context_);
  haveContext_ = false;
  initialised_ = false;
}

bool VP8Decoder::InitVideoDecoder() {
  release();
  if (vpx_codec_dec_init(&context_, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) return false;
  haveContext_ = true;
  vp8_postproc_cfg_t postproc{};
  vpx_codec_control(&context_, VP8_SET_POSTPROC, &postproc);
  initialised_ = true;
  return true;
}

bool VP8Decoder::Decode(const EncodedImage& frame, VideoFrame** out, DecodedFrameInfo* info,
                        const RTPFragmentationHeader*) {
  info->keyFrameRequest = false;
  *out = nullptr;
  if (!initialised_) return false;
  if (!frame._buffer && frame._length) return false;
  // libvpx rejects a non-null pointer with size zero, so an empty frame passes null.
  if (vpx_codec_decode(&context_, frame._length ? frame._buffer : nullptr, frame._length, nullptr, 0) !=
      VPX_CODEC_OK) {
    return false;
  }
  int updates = 0;
  vpx_codec_control(&context_, VP8D_GET_LAST_REF_UPDATES, &updates);
  int corrupted = 0;
  if (vpx_codec_control(&context_, VP8D_GET_FRAME_CORRUPTED, &corrupted) == VPX_CODEC_OK && corrupted) {
    info->keyFrameRequest = true;
  }
  vpx_codec_iter_t iter = nullptr;
  const vpx_image_t* img = vpx_codec_get_frame(&context_, &iter);
  // A frame can decode correctly yet show nothing, so this counts as success with no picture.
  if (!img) return true;
  if (img->fmt != VPX_IMG_FMT_I420) return false;
  // Chroma sizes round up: a 175x143 picture has chroma planes of 88x72.
  const uint32_t w = img->d_w, h = img->d_h, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  if (size == 0 || output_.VerifyAndAllocate(size) != 0) return false;
  uint8_t* dst = output_.Buffer();
  // Rows are copied one by one because libvpx's stride can be wider than the picture; one block
  // copy would take in the padding.
  for (uint32_t y = 0; y < h; ++y, dst += w) std::memcpy(dst, img->planes[0] + y * img->stride[0], w);
  for (int p = 1; p < 3; ++p) {
    for (uint32_t y = 0; y < ch; ++y, dst += cw) std::memcpy(dst, img->planes[p] + y * img->stride[p], cw);
  }
  output_.SetWidth(w);
  output_.SetHeight(h);
  output_.SetLength(size);
  output_.SetType(kVideoI420);
  output_.SetLocation(kVideoCaptureLocationOther);
  output_.SetTimeStamp(frame._timeStamp);
  *out = &output_;
  return true;
}

}  // namespace webrtc
