// Seconds of audio encoded and decoded per second of CPU through each codec
// wrapper, and the ratio to the same library called directly on the same
// audio in the same run (the wrapper's buffering, timestamps and packing are
// the difference). µ-law is held against plain G.711 coding: its ratio is the
// cost of the noise feedback.
//
// Each figure is the median of kRounds rounds, wrapper and library taking
// turns, and each round repeats the 10 s of audio until it has used at least
// kMinRoundSeconds of the thread's CPU time, so repeated runs agree within a
// few per cent; the spread printed is (largest - smallest) / median of the
// wrapper's rounds.
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <opus/opus.h>
#include <spandsp.h>
#include <speex/speex.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "codec_db/acm_codec_database.h"
#include "codecs/acm_generic_codec.h"
#include "codecs/g711.h"

namespace {

// Speechlike sizes its buffer from this and main divides it by CPU seconds, so changing it keeps
// the "x RT" figures consistent.
constexpr int kSeconds = 10;
// Odd, so the sorted rounds have a true middle element: index 7 / 2 = 3 of 0 to 6.
constexpr int kRounds = 7;
constexpr double kMinRoundSeconds = 0.3;

// The seed is fixed, so Wrapper and Direct get identical samples for the same rate. The sum peaks
// at 6000 + 2000 + 511 = 8511, which leaves the int16_t cast well clear of overflow.
std::vector<int16_t> Speechlike(int rate) {
  std::vector<int16_t> x(static_cast<size_t>(rate) * kSeconds);
  uint32_t seed = 3;
  for (size_t i = 0; i < x.size(); ++i) {
    // The generator wraps modulo 2^32 by unsigned arithmetic. Its low bits repeat with short
    // periods, so the noise is taken from bits 20 to 29.
    seed = seed * 1664525 + 1013904223;
    const double env = 0.5 + 0.5 * std::sin(i * 2 * M_PI * 3 / rate);
    // The noise term is unsigned (0 to 1023) and joins a double before 512 is subtracted. Grouping
    // it as (noise - 512) would wrap for values below 512.
    x[i] = static_cast<int16_t>(env * (6000 * std::sin(i * 2 * M_PI * 220.0 / rate) +
                                       2000 * std::sin(i * 2 * M_PI * 1300.0 / rate) + ((seed >> 20) & 1023) - 512));
  }
  return x;
}

// Counts only time this thread spends running, so being preempted does not inflate a figure; work
// a library did on another thread would not be counted.
double ThreadCpuNow() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// CPU seconds one pass of `run` takes: passes are repeated until together
// they used kMinRoundSeconds.
double CpuSeconds(const std::function<void()>& run) {
  // The do loop runs at least one pass, so the division below is never by zero. With passes of
  // 0.08 s it stops after the fourth, at 0.32 s, and returns 0.32 / 4 = 0.08.
  const double start = ThreadCpuNow();
  int passes = 0;
  double used = 0;
  do {
    run();
    ++passes;
    used = ThreadCpuNow() - start;
  } while (used < kMinRoundSeconds);
  return used / passes;
}

// Through the wrapper: 10 ms blocks in, each packet decoded by its definition.
double Wrapper(int row, int pac) {
  // A copy, so that setting pacsize does not change the database's own entry.
  webrtc::VoiceCodec desc = *webrtc::ACMCodecDB::GetCodecById(row);
  desc.pacsize = pac;
  auto codec = webrtc::CreateACMCodec(row);
  codec->InitEncoder(desc);
  codec->InitDecoder(desc);
  webrtc::WebRtcNetEQ_CodecDef def;
  // The timed loop calls the decode function and state found in def; codec stays in scope until
  // CpuSeconds has returned.
  codec->GetCodecDef(def, desc);
  const int rate = desc.plfreq, per10 = rate / 100;
  const std::vector<int16_t> x = Speechlike(rate);
  std::vector<uint8_t> payload(webrtc::ACMGenericCodec::kMaxEncodedBytes);
  std::vector<int16_t> out(11520);
  return CpuSeconds([&] {
    // Timestamps restart at 0 on each pass, while codec and decoder state carry on from the pass
    // before.
    uint32_t ts = 0;
    for (size_t at = 0; at + per10 <= x.size(); at += per10, ts += per10) {
      codec->Add10MsData(ts, x.data() + at, static_cast<uint16_t>(per10), 1);
      int16_t len = 0, type = 0;
      uint32_t stamp;
      webrtc::WebRtcACMEncodingType kind;
      // Blocks are always 10 ms but a packet may be longer: 160 samples of 8 kHz µ-law take two
      // blocks of 80. Decoding therefore happens only when the call returns a positive result.
      if (codec->EncodeAudioFrame(payload.data(), &len, &stamp, &kind) > 0)
        def.decode(def.codec_state, payload.data(), len, out.data(), static_cast<int>(out.size()), &type);
    }
  });
}

// Each case creates its codec state before CpuSeconds and frees it afterwards, so setup is not
// timed. The state is kept across passes, as in Wrapper.
double Direct(int row, int pac) {
  const webrtc::VoiceCodec& desc = *webrtc::ACMCodecDB::GetCodecById(row);
  const std::vector<int16_t> x = Speechlike(desc.plfreq);
  std::vector<uint8_t> bytes(8000);
  std::vector<int16_t> out(11520);
  const size_t frames = x.size() / pac;
  switch (row) {
    // G.711 keeps no state between samples and codes each one as one byte, so pac serves as both
    // sample count and byte count.
    case 7:
      return CpuSeconds([&] {
        for (size_t f = 0; f < frames; ++f) {
          WebRtcG711_EncodeU(x.data() + f * pac, pac, bytes.data());
          WebRtcG711_DecodeU(bytes.data(), pac, out.data());
        }
      });
    // At 64 kbit/s a 20 ms frame of 320 samples at 16 kHz becomes 160 bytes; the encoder's
    // returned count is what the decoder is given.
    case 12: {
      g722_encode_state_t* e = g722_encode_init(nullptr, 64000, 0);
      g722_decode_state_t* d = g722_decode_init(nullptr, 64000, 0);
      const double t = CpuSeconds([&] {
        for (size_t f = 0; f < frames; ++f) {
          const int n = g722_encode(e, bytes.data(), x.data() + f * pac, pac);
          g722_decode(d, out.data(), bytes.data(), n);
        }
      });
      g722_encode_free(e);
      g722_decode_free(d);
      return t;
    }
    // G.729 works on 10 ms frames of 80 samples, the same as this row's pac. The encoder's 0 turns
    // voice activity detection off, and the decoder's three zeros mark each frame as neither
    // erased, silence description nor RFC 3389 comfort noise.
    case 14: {
      auto* e = initBcg729EncoderChannel(0);
      auto* d = initBcg729DecoderChannel();
      const double t = CpuSeconds([&] {
        for (size_t f = 0; f < x.size() / 80; ++f) {
          uint8_t len = 0;
          bcg729Encoder(e, x.data() + f * 80, bytes.data(), &len);
          bcg729Decoder(d, bytes.data(), len, 0, 0, 0, out.data());
        }
      });
      closeBcg729EncoderChannel(e);
      closeBcg729DecoderChannel(d);
      return t;
    }
    case 15: {
      int err = 0;
      OpusEncoder* e = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
      OpusDecoder* d = opus_decoder_create(16000, 1, &err);
      opus_encoder_ctl(e, OPUS_SET_BITRATE(32000));
      opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(10));
      const double t = CpuSeconds([&] {
        for (size_t f = 0; f < frames; ++f) {
          // 4000 is the room offered in bytes, which holds 8000. The 5760 passed to the decoder is
          // 120 ms at 48 kHz, the longest Opus packet.
          const int n = opus_encode(e, x.data() + f * pac, pac, bytes.data(), 4000);
          // Without this check a failing decoder would be timed as if it worked. A negative n from
          // the encoder is also caught, because the decoder rejects a negative length.
          if (opus_decode(d, bytes.data(), n, out.data(), 5760, 0) < 0) std::abort();
        }
      });
      opus_encoder_destroy(e);
      opus_decoder_destroy(d);
      return t;
    }
    case 18: {
      void* e = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
      void* d = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
      int off = 0, cx = 3, rate = 22000;
      speex_encoder_ctl(e, SPEEX_SET_VBR, &off);
      speex_encoder_ctl(e, SPEEX_SET_COMPLEXITY, &cx);
      speex_encoder_ctl(e, SPEEX_SET_BITRATE, &rate);
      SpeexBits eb, db;
      speex_bits_init(&eb);
      speex_bits_init(&db);
      std::vector<int16_t> frame(320);
      const double t = CpuSeconds([&] {
        for (size_t f = 0; f < frames; ++f) {
          // Without the reset, the bits of earlier frames would pile up in front of this one.
          speex_bits_reset(&eb);
          // speex_encode_int takes a non-const pointer and x is const, so the frame is copied
          // first. The buffer holds 320 samples, so pac must not exceed that.
          std::copy(x.begin() + f * pac, x.begin() + f * pac + pac, frame.begin());
          speex_encode_int(e, frame.data(), &eb);
          const int n = speex_bits_write(&eb, reinterpret_cast<char*>(bytes.data()), 4000);
          speex_bits_read_from(&db, reinterpret_cast<char*>(bytes.data()), n);
          speex_decode_int(d, &db, out.data());
        }
      });
      speex_bits_destroy(&eb);
      speex_bits_destroy(&db);
      speex_encoder_destroy(e);
      speex_decoder_destroy(d);
      return t;
    }
  }
  // Not reached from main: rows 7, 12, 14, 15 and 18 each have a case.
  return 0;
}

// iLBC has no encoder here: 20 ms frames of seeded bytes decoded through the
// wrapper's definition, or through libavcodec directly.
double IlbcDecode(bool wrapper) {
  // A 20 ms iLBC frame is 38 bytes, so 10 s is 500 frames or 19000 bytes.
  constexpr int kFrame = 38;
  std::vector<uint8_t> frames(static_cast<size_t>(kSeconds) * 50 * kFrame);
  // With a fixed seed both branches decode the same bytes, taken from the generator's top eight
  // bits.
  uint32_t seed = 11;
  for (auto& b : frames) b = static_cast<uint8_t>((seed = seed * 69069 + 1) >> 24);
  std::vector<int16_t> out(480);
  if (wrapper) {
    webrtc::VoiceCodec desc = *webrtc::ACMCodecDB::GetCodecById(11);
    auto codec = webrtc::CreateACMCodec(11);
    codec->InitDecoder(desc);
    webrtc::WebRtcNetEQ_CodecDef def;
    codec->GetCodecDef(def, desc);
    return CpuSeconds([&] {
      int16_t type = 0;
      for (size_t at = 0; at < frames.size(); at += kFrame)
        def.decode(def.codec_state, frames.data() + at, kFrame, out.data(), 480, &type);
    });
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ILBC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 8000;
  // libavcodec's decoder picks its mode from block_align, 38 meaning 20 ms frames, so this has to
  // be set before avcodec_open2.
  ctx->block_align = kFrame;
  av_channel_layout_default(&ctx->ch_layout, 1);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const double t = CpuSeconds([&] {
    for (size_t at = 0; at < frames.size(); at += kFrame) {
      // Allocating and filling a packet for every frame is inside the timed pass, so it counts
      // towards the direct figure.
      av_new_packet(packet, kFrame);
      std::copy(frames.begin() + at, frames.begin() + at + kFrame, packet->data);
      avcodec_send_packet(ctx, packet);
      av_packet_unref(packet);
      if (avcodec_receive_frame(ctx, frame) == 0) {
        std::copy_n(reinterpret_cast<const int16_t*>(frame->data[0]), frame->nb_samples, out.data());
        av_frame_unref(frame);
      }
    }
  });
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return t;
}

// The median is in CPU seconds per pass over the audio; the spread is a fraction that main prints
// as a percentage.
struct Figure {
  double median, spread;
};

// Wrapper and library measured in turns, kRounds times each.
std::pair<Figure, Figure> Measure(const std::function<double()>& wrapper, const std::function<double()>& direct) {
  std::vector<double> w, d;
  // Alternating the two lets a slow drift, such as a change in clock speed, fall on both sides
  // rather than on one.
  for (int r = 0; r < kRounds; ++r) {
    w.push_back(wrapper());
    d.push_back(direct());
  }
  // Takes its vector by value, so sorting leaves the caller's order alone. Rounds from 0.19 to
  // 0.21 with median 0.20 give a spread of 0.1.
  auto figure = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    return Figure{median, (v.back() - v.front()) / median};
  };
  return {figure(w), figure(d)};
}

}  // namespace

int main() {
  // row is the codec's index in the database and selects the case in Direct; pac is the packet
  // length in samples and goes to both sides.
  struct Case {
    const char* name;
    int row, pac;
    const char* anchor;
  };
  const Case cases[] = {{"PCMU (noise feedback)", 7, 160, "plain G.711 µ-law"},
                        {"G722", 12, 320, "spandsp G.722"},
                        {"G729", 14, 80, "bcg729"},
                        {"opus 16 kHz", 15, 320, "libopus"},
                        {"speex 16 kHz", 18, 320, "libspeex"}};
  std::printf("%-24s %14s %14s %8s %8s  anchor\n", "codec", "wrapper x RT", "direct x RT", "ratio", "spread");
  // A median of 0.02 s for 10 s of audio prints as 500 x RT. The ratio divides CPU times, not
  // speeds, so 1.05 means the wrapper uses 5 % more CPU.
  auto print = [](const char* name, const std::pair<Figure, Figure>& f, const char* anchor) {
    std::printf("%-24s %14.1f %14.1f %8.2f %7.1f%%  %s\n", name, kSeconds / f.first.median, kSeconds / f.second.median,
                f.first.median / f.second.median, 100 * f.first.spread, anchor);
  };
  for (const Case& c : cases)
    print(c.name, Measure([&] { return Wrapper(c.row, c.pac); }, [&] { return Direct(c.row, c.pac); }), c.anchor);
  print("ILBC 20 ms (decode)", Measure([] { return IlbcDecode(true); }, [] { return IlbcDecode(false); }),
        "libavcodec iLBC");
  return 0;
}
