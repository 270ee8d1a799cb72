// The platform H.264 decoder over libavcodec: each NAL unit goes in as its
// own chunk (the decoder is told packets may end inside a picture), with one
// thread and low delay, so a picture comes out as soon as its last
// macroblock row is decoded. Cropping is not applied here: pictures leave at
// the coded size with the cropping reported by GetInfo.
//
// libavcodec's error concealment stays off: fed slice by slice it would
// conceal the rest of the picture after every slice (twenty times the
// decoding work for a picture of seven slices). Pictures reach the decoder
// only whole, and a damaged one fails and waits for a key frame, so the
// concealment the input asks for (intraConcealmentMethod) is not used.
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "h264swdec/h264swdec.h"

namespace {

constexpr uint32_t kMaxNalBytes = 8u << 20;
constexpr int kMaxDimension = 8192;

struct Decoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> picture;  // I420 copy of the ready picture
  bool ready = false;
  H264SwDecPicture info{};
  H264SwDecInfo size{};

  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
};

// Copies the decoded frame out as contiguous I420 at its full size.
bool TakeFrame(Decoder& d, uint32_t pic_id) {
  AVFrame* f = d.frame;
  if ((f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) || f->width <= 0 || f->height <= 0 ||
      f->width > kMaxDimension || f->height > kMaxDimension) {
    return false;
  }
  const int w = f->width, h = f->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  d.picture.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* out = d.picture.data();
  for (int y = 0; y < h; ++y, out += w) std::memcpy(out, f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], w);
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < ch; ++y, out += cw) {
      std::memcpy(out, f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], cw);
    }
  }
  d.info.pOutputPicture = d.picture.data();
  d.info.picId = pic_id;
  d.info.isIdrPicture = f->key_frame ? 1 : 0;
  d.info.nbrOfErrMBs = (f->decode_error_flags || (f->flags & AV_FRAME_FLAG_CORRUPT)) ? 1 : 0;
  d.size.picWidth = static_cast<uint32_t>(w);
  d.size.picHeight = static_cast<uint32_t>(h);
  const size_t cropped_w = static_cast<size_t>(w) - f->crop_left - f->crop_right;
  const size_t cropped_h = static_cast<size_t>(h) - f->crop_top - f->crop_bottom;
  d.size.croppingFlag = (f->crop_left || f->crop_right || f->crop_top || f->crop_bottom) ? 1 : 0;
  d.size.cropParams.cropLeftOffset = static_cast<uint32_t>(f->crop_left);
  d.size.cropParams.cropTopOffset = static_cast<uint32_t>(f->crop_top);
  d.size.cropParams.cropOutWidth = static_cast<uint32_t>(cropped_w);
  d.size.cropParams.cropOutHeight = static_cast<uint32_t>(cropped_h);
  d.ready = true;
  return true;
}

}  // namespace

extern "C" {

H264SwDecRet H264SwDecInit(H264SwDecInst* decInst, uint32_t noOutputReordering, uint32_t flag) {
  (void)noOutputReordering;
  (void)flag;
  if (!decInst) return H264SWDEC_PARAM_ERR;
  *decInst = nullptr;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return H264SWDEC_MEMFAIL;
  auto* d = new (std::nothrow) Decoder;
  if (!d) return H264SWDEC_MEMFAIL;
  d->ctx = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->ctx || !d->packet || !d->frame) {
    delete d;
    return H264SWDEC_MEMFAIL;
  }
  d->ctx->thread_count = 1;
  d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  d->ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  d->ctx->apply_cropping = 0;
  d->ctx->error_concealment = 0;
  if (avcodec_open2(d->ctx, codec, nullptr) < 0) {
    delete d;
    return H264SWDEC_MEMFAIL;
  }
  *decInst = d;
  return H264SWDEC_OK;
}

H264SwDecRet H264SwDecDecode(H264SwDecInst decInst, const H264SwDecInput* input, H264SwDecOutput* output) {
  auto* d = static_cast<Decoder*>(decInst);
  if (!d) return H264SWDEC_NOT_INITIALIZED;
  if (!input || !output || !input->pStream || input->dataLen == 0 || input->dataLen > kMaxNalBytes) {
    return H264SWDEC_PARAM_ERR;
  }
  output->pStrmCurrPos = input->pStream + input->dataLen;
  if (av_new_packet(d->packet, static_cast<int>(input->dataLen + 4)) < 0) return H264SWDEC_MEMFAIL;
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  std::memcpy(d->packet->data, kStart, 4);
  std::memcpy(d->packet->data + 4, input->pStream, input->dataLen);
  d->packet->pts = input->picId;
  const int sent = avcodec_send_packet(d->ctx, d->packet);
  av_packet_unref(d->packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return H264SWDEC_STRM_ERR;
  const int got = avcodec_receive_frame(d->ctx, d->frame);
  if (got == AVERROR(EAGAIN)) return H264SWDEC_STRM_PROCESSED;
  if (got < 0) return H264SWDEC_STRM_ERR;
  const bool taken = TakeFrame(*d, input->picId);
  av_frame_unref(d->frame);
  return taken ? H264SWDEC_PIC_RDY : H264SWDEC_STRM_ERR;
}

H264SwDecRet H264SwDecNextPicture(H264SwDecInst decInst, H264SwDecPicture* picture, uint32_t endOfStream) {
  (void)endOfStream;
  auto* d = static_cast<Decoder*>(decInst);
  if (!d) return H264SWDEC_NOT_INITIALIZED;
  if (!picture) return H264SWDEC_PARAM_ERR;
  if (!d->ready) return H264SWDEC_OK;
  d->ready = false;
  *picture = d->info;
  return H264SWDEC_PIC_RDY;
}

H264SwDecRet H264SwDecGetInfo(H264SwDecInst decInst, H264SwDecInfo* info) {
  auto* d = static_cast<Decoder*>(decInst);
  if (!d) return H264SWDEC_NOT_INITIALIZED;
  if (!info || d->size.picWidth == 0) return H264SWDEC_PARAM_ERR;
  *info = d->size;
  return H264SWDEC_OK;
}

void H264SwDecRelease(H264SwDecInst decInst) { delete static_cast<Decoder*>(decInst); }

}  // extern "C"
