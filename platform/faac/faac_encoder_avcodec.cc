/*
 * Turns 16-bit PCM into raw AAC-LC frames through libavcodec. Opening a handle only records the
 * rate, channel count and defaults; the codec is created when faacEncSetConfiguration accepts a
 * configuration, and until then encoding and the decoder-specific information return -1. An encode
 * call converts its samples to planar float, sends one frame and takes back at most one packet. A
 * call without samples starts draining, after which further input is refused.
 */
#include "faac/faac_encoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kFrameSamples = 1024;      // per channel, AAC-LC
constexpr int kMaxFrameBytesPerChannel = 768;  // 6144 bits

// A non-null ctx marks the handle as configured; frame and packet are set together with it.
// flushed records that the end of input was signalled to the codec.
struct Encoder {
  faacEncConfiguration config;
  unsigned long rate = 0;
  unsigned channels = 0;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool flushed = false;
};

void Release(Encoder* e) {
  av_packet_free(&e->packet);
  av_frame_free(&e->frame);
  avcodec_free_context(&e->ctx);
  delete e;
}

// Works on locals and stores them in the handle only at the end, so a failure leaves ctx null and
// another configuration can be tried.
bool OpenCodec(Encoder* e) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  ctx->sample_rate = static_cast<int>(e->rate);
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(e->channels));
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // The configured rate is per channel but libavcodec takes the total: 64000 with two channels
  // becomes 128000.
  ctx->bit_rate = static_cast<int64_t>(e->config.bitRate) * e->channels;
  ctx->profile = FF_PROFILE_AAC_LOW;
  // Puts the AudioSpecificConfig in extradata, where faacEncGetDecoderSpecificInfo reads it.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (e->config.bandWidth) ctx->cutoff = static_cast<int>(e->config.bandWidth);
  av_opt_set_int(ctx->priv_data, "aac_ms", e->config.allowMidside ? 1 : 0, 0);
  av_opt_set_int(ctx->priv_data, "aac_tns", e->config.useTns ? 1 : 0, 0);
  // The codec sets frame_size while opening; the sample count already reported by faacEncOpen
  // holds only if it is 1024.
  if (avcodec_open2(ctx, codec, nullptr) < 0 || ctx->frame_size != kFrameSamples) {
    avcodec_free_context(&ctx);
    return false;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (!frame || !packet) {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return false;
  }
  frame->nb_samples = kFrameSamples;
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = ctx->sample_rate;
  // The buffer size is worked out from the sample count, format and layout, so these must be set
  // first.
  if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return false;
  }
  e->ctx = ctx;
  e->frame = frame;
  e->packet = packet;
  return true;
}

}  // namespace

extern "C" {

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes) {
  if (numChannels < 1 || numChannels > 2 || sampleRate < 8000 || sampleRate > 96000) return nullptr;
  // The library's own reports (its statistics at close) would reach the
  // browser's standard error.
  static std::once_flag quiet;
  // The log level is global to the process, hence set once and not per handle.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto* e = new (std::nothrow) Encoder;
  if (!e) return nullptr;
  e->rate = sampleRate;
  e->channels = numChannels;
  // ADTS_STREAM is refused by faacEncSetConfiguration, so the caller must switch outputFormat to
  // RAW_STREAM before handing these defaults back.
  e->config = faacEncConfiguration{MPEG4, LOW, 1, 0, 0, 64000, 0, ADTS_STREAM, FAAC_INPUT_16BIT};
  // Two channels give 2048 samples per call and at most 1536 bytes per frame.
  if (inputSamples) *inputSamples = static_cast<unsigned long>(kFrameSamples) * numChannels;
  if (maxOutputBytes) *maxOutputBytes = static_cast<unsigned long>(kMaxFrameBytesPerChannel) * numChannels;
  return e;
}

faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle handle) {
  // Points into the handle, so it dies with faacEncClose; edits reach the codec only through
  // faacEncSetConfiguration.
  return handle ? &static_cast<Encoder*>(handle)->config : nullptr;
}

int faacEncSetConfiguration(faacEncHandle handle, faacEncConfigurationPtr config) {
  auto* e = static_cast<Encoder*>(handle);
  // A handle is configured successfully once; later attempts return 0.
  if (!e || !config || e->ctx) return 0;
  if (config->mpegVersion != MPEG4 || config->aacObjectType != LOW || config->useLfe ||
      config->outputFormat != RAW_STREAM || config->inputFormat != FAAC_INPUT_16BIT || config->bitRate == 0) {
    return 0;
  }
  e->config = *config;
  return OpenCodec(e) ? 1 : 0;
}

int faacEncEncode(faacEncHandle handle, int* inputBuffer, unsigned int samplesInput, unsigned char* outputBuffer,
                  unsigned int bufferSize) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e || !e->ctx || !outputBuffer) return -1;
  const unsigned perFrame = kFrameSamples * e->channels;
  if (samplesInput > perFrame || (samplesInput > 0 && !inputBuffer)) return -1;
  if (samplesInput > 0) {
    // The encoder may still hold a reference to the previous frame's data, so the buffer is made
    // writable before it is overwritten.
    if (e->flushed || av_frame_make_writable(e->frame) < 0) return -1;
    const auto* pcm = reinterpret_cast<const int16_t*>(inputBuffer);
    const unsigned frames = samplesInput / e->channels;
    for (unsigned c = 0; c < e->channels; ++c) {
      auto* plane = reinterpret_cast<float*>(e->frame->extended_data[c]);
      for (unsigned i = 0; i < static_cast<unsigned>(kFrameSamples); ++i) {
        // Picks channel c out of the interleaved input and scales it to -1..1: 16384 becomes 0.5,
        // and in stereo the right sample of pair 3 is pcm[7].
        plane[i] = i < frames ? pcm[i * e->channels + c] / 32768.0f : 0.0f;
      }
    }
    if (avcodec_send_frame(e->ctx, e->frame) < 0) return -1;
  } else if (!e->flushed) {
    // No input: drain what the encoder still holds.
    e->flushed = true;
    // A null frame signals the end of input. It is sent once; later empty calls only collect
    // packets, one each, until 0 comes back.
    if (avcodec_send_frame(e->ctx, nullptr) < 0) return -1;
  }
  const int got = avcodec_receive_packet(e->ctx, e->packet);
  if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
  if (got < 0) return -1;
  const int size = e->packet->size;
  const bool fits = size >= 0 && static_cast<unsigned>(size) <= bufferSize;
  // A frame larger than the buffer is dropped, so a retry with more room does not get it back.
  if (fits) std::memcpy(outputBuffer, e->packet->data, static_cast<size_t>(size));
  av_packet_unref(e->packet);
  return fits ? size : -1;
}

int faacEncGetDecoderSpecificInfo(faacEncHandle handle, unsigned char** buffer, unsigned long* size) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e || !e->ctx || !buffer || !size || !e->ctx->extradata || e->ctx->extradata_size <= 0) return -1;
  auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(e->ctx->extradata_size)));
  if (!copy) return -1;
  std::memcpy(copy, e->ctx->extradata, static_cast<size_t>(e->ctx->extradata_size));
  *buffer = copy;
  *size = static_cast<unsigned long>(e->ctx->extradata_size);
  return 0;
}

int faacEncClose(faacEncHandle handle) {
  if (handle) Release(static_cast<Encoder*>(handle));
  return 0;
}

}  // extern "C"
