// The iLBC and comfort-noise rows, over libavcodec's decoders. iLBC has no
// packaged encoder: its wrapper decodes only (encoder creation fails, so it
// cannot become the send codec). The comfort-noise wrapper encodes nothing
// and hands the decoder glue its decoder state, which the glue's own
// concealment stands in for.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "codecs/acm_codecs_internal.h"

namespace webrtc {

namespace {

constexpr int kIlbc20Bytes = 38, kIlbc30Bytes = 50;

// One libavcodec decoder of mono 16-bit audio.
struct AvDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  bool Open(AVCodecID id, int rate, int block_align) {
    Close();
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return false;
    ctx = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!ctx || !packet || !frame) return Close(), false;
    ctx->sample_rate = rate;
    ctx->block_align = block_align;
    ctx->thread_count = 1;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx, codec, nullptr) < 0) return Close(), false;
    return true;
  }
  void Close() {
    avcodec_free_context(&ctx);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
  // Samples written, or -1 when the decoder refuses the bytes or they would
  // not fit.
  int Decode(const uint8_t* bytes, int length, int16_t* out, int max_samples) {
    if (!ctx || av_new_packet(packet, length) < 0) return -1;
    std::memcpy(packet->data, bytes, static_cast<size_t>(length));
    const int sent = avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    if (sent < 0 || avcodec_receive_frame(ctx, frame) < 0) return -1;
    const int n = frame->nb_samples;
    const bool ok = frame->format == AV_SAMPLE_FMT_S16 && n <= max_samples;
    if (ok) std::memcpy(out, frame->data[0], static_cast<size_t>(n) * sizeof(int16_t));
    av_frame_unref(frame);
    return ok ? n : -1;
  }
};

// ---- iLBC ----------------------------------------------------------------------

// 20 ms and 30 ms frames need decoders set up for their size; the decoder
// glue hands over one whole frame per call.
struct IlbcDecoder {
  AvDecoder mode20, mode30;
};

int IlbcInit(void* state) {
  auto* d = static_cast<IlbcDecoder*>(state);
  return d->mode20.Open(AV_CODEC_ID_ILBC, 8000, kIlbc20Bytes) && d->mode30.Open(AV_CODEC_ID_ILBC, 8000, kIlbc30Bytes)
             ? 0
             : -1;
}

int IlbcDecode(void* state, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  auto* d = static_cast<IlbcDecoder*>(state);
  *type = 1;
  if (length == kIlbc20Bytes) return d->mode20.Decode(payload, length, out, max_samples);
  if (length == kIlbc30Bytes) return d->mode30.Decode(payload, length, out, max_samples);
  return -1;
}

class ACMILBC : public ACMGenericCodec {
 public:
  ACMILBC() : ACMGenericCodec(kILBC) {}
  ~ACMILBC() override { DestructDecoderSafe(); }

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    if (!decoder_initialized_) return -1;
    def = MakeCodecDef(5, codec.pltype, codec.plfreq, IlbcDecode, nullptr, IlbcInit, &dec_);
    return 0;
  }
  void DestructEncoderSafe() override {}
  void DestructDecoderSafe() override {
    dec_.mode20.Close();
    dec_.mode30.Close();
  }
  int InternalEncode(const int16_t*, uint32_t, uint32_t*, uint8_t*, int16_t*) override { return -1; }
  int InternalInitEncoder(const VoiceCodec&) override { return -1; }
  // Every allowed packet size starts the decoder in 20 ms mode; 30 ms frames
  // are told apart by their size.
  int InternalInitDecoder(const VoiceCodec&) override { return IlbcInit(&dec_); }
  int InternalCreateEncoder() override { return -1; }
  int InternalCreateDecoder() override { return 0; }

 private:
  IlbcDecoder dec_;
};

// ---- comfort noise ----------------------------------------------------------------

class ACMCNG : public ACMGenericCodec {
 public:
  explicit ACMCNG(int index) : ACMGenericCodec(index) {}
  ~ACMCNG() override { DestructDecoderSafe(); }

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    if (!decoder_initialized_ || !state_.ctx) return -1;
    if (codec.plfreq != 8000 && codec.plfreq != 16000 && codec.plfreq != 32000) return -1;
    def = MakeCodecDef(19, codec.pltype, codec.plfreq, nullptr, nullptr, nullptr, &state_);
    return 0;
  }
  void DestructEncoderSafe() override {}
  void DestructDecoderSafe() override { state_.Close(); }
  int InternalEncode(const int16_t*, uint32_t, uint32_t*, uint8_t*, int16_t*) override { return -1; }
  int InternalInitEncoder(const VoiceCodec&) override { return -1; }
  int InternalInitDecoder(const VoiceCodec& codec) override {
    return state_.Open(AV_CODEC_ID_COMFORT_NOISE, codec.plfreq, 0) ? 0 : -1;
  }
  int InternalCreateEncoder() override { return -1; }
  int InternalCreateDecoder() override { return 0; }

 private:
  AvDecoder state_;
};

}  // namespace

std::unique_ptr<ACMGenericCodec> CreateIlbcCodec() { return std::make_unique<ACMILBC>(); }
std::unique_ptr<ACMGenericCodec> CreateCngCodec(int index) { return std::make_unique<ACMCNG>(index); }

}  // namespace webrtc
