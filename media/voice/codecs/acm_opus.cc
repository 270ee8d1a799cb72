/*
 * Turns mono 16 or 32 kHz audio into Opus packets and packets back into audio at the same rate.
 * For sending, InternalInitEncoder builds the encoder; InternalEncode then upsamples if needed,
 * has Encode make one packet and feeds the time taken to AdaptComplexity. For receiving,
 * InternalInitDecoder builds a Decoder, and CodecDef passes it on with three static callbacks that
 * work on that state alone, not on the wrapper. The wrapper keeps ownership, so a definition must
 * not be used once the decoder is destroyed or initialised again.
 */
#include "codecs/acm_opus.h"

#include <opus/opus.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace webrtc {

// Opus has no 32 kHz mode: "opus-uwb" runs the codec at 48 kHz (its RTP clock)
// with a resampler on each side.
struct ACMOpus::Decoder {
  OpusDecoder* dec = nullptr;
  int frequency = 16000;
  int last_samples = 320;  // at the codec's rate
  SpeexResamplerState* down = nullptr;
};

namespace {

constexpr int kMaxOpusFrame = 5760;  // 120 ms at 48 kHz

// Hands the decoder's samples over at the wrapper's rate; samples written or -1.
int Deliver(ACMOpus::Decoder* d, const int16_t* pcm, int n, int16_t* out, int max_samples) {
  if (!d->down) {
    if (n > max_samples) return -1;
    std::copy(pcm, pcm + n, out);
    return n;
  }
  // Three samples at 48 kHz become two at 32 kHz, so a 20 ms frame of 960 gives 640.
  const int want = n * 2 / 3;
  if (want > max_samples) return -1;
  spx_uint32_t in_len = static_cast<spx_uint32_t>(n), out_len = static_cast<spx_uint32_t>(want);
  speex_resampler_process_int(d->down, 0, pcm, &in_len, out, &out_len);
  // If the resampler writes fewer samples than asked, silence fills the rest and the frame keeps
  // its exact duration.
  std::fill(out + out_len, out + want, 0);
  return want;
}

}  // namespace

namespace {

constexpr int kOpusUwbIndex = 16;

}  // namespace

// Clears only the Opus history; last_samples and the resampler's state carry over.
static int OpusDecoderInit(void* state) {
  auto* d = static_cast<ACMOpus::Decoder*>(state);
  return d->dec && opus_decoder_ctl(d->dec, OPUS_RESET_STATE) == OPUS_OK ? 0 : -1;
}

static int OpusDecode(void* state, const uint8_t* payload, int length, int16_t* out, int max_samples,
                      int16_t* type) {
  auto* d = static_cast<ACMOpus::Decoder*>(state);
  // Opus would take an empty payload for a lost packet and conceal it, so it is refused first.
  if (length <= 0) return -1;
  int16_t pcm[kMaxOpusFrame];
  const int n = opus_decode(d->dec, payload, length, pcm, kMaxOpusFrame, 0);
  if (n < 0) return -1;
  // Kept at the codec's rate, before resampling, because OpusPlc passes it back to Opus as the
  // frame size.
  d->last_samples = n;
  *type = 1;
  return Deliver(d, pcm, n, out, max_samples);
}

// Conceals each lost frame at the length of the last decoded packet. A frame that fails or no
// longer fits ends the loop, and the samples written so far still count.
static int OpusPlc(void* state, int16_t* out, int frames, int max_samples) {
  auto* d = static_cast<ACMOpus::Decoder*>(state);
  int n = 0;
  int16_t pcm[kMaxOpusFrame];
  for (int f = 0; f < frames; ++f) {
    const int got = opus_decode(d->dec, nullptr, 0, pcm, d->last_samples, 0);
    if (got <= 0) break;
    const int done = Deliver(d, pcm, got, out + n, max_samples - n);
    if (done < 0) break;
    n += done;
  }
  return n;
}

ACMOpus::ACMOpus(int codec_index, std::function<double()> now_ms)
    : ACMGenericCodec(codec_index), now_ms_(std::move(now_ms)),
      frequency_(codec_index == kOpusUwbIndex ? 32000 : 16000) {
  if (!now_ms_) {
    now_ms_ = [] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
}

// The release happens here because the base destructor can no longer reach these overrides.
ACMOpus::~ACMOpus() {
  DestructEncoderSafe();
  DestructDecoderSafe();
}

int ACMOpus::SetBitRate(int rate) {
  if (rate < 6000 || rate > 510000) return -1;
  // Lengths count 32 kHz samples: 7000 bit/s gives 60 ms packets, 8000 gives 40 ms and 24000 gives
  // 20 ms.
  if (frequency_ == 32000) frame_len_smpl_ = rate <= 7000 ? 1920 : rate <= 10000 ? 1280 : 640;
  if (encoder_ && opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(rate)) != OPUS_OK) return -1;
  encoder_rate_ = rate;
  return 0;
}

int ACMOpus::CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) {
  if (!decoder_) return -1;
  def = MakeCodecDef(frequency_ == 32000 ? 34 : 33, codec.pltype, codec.plfreq, OpusDecode, OpusPlc, OpusDecoderInit,
                     decoder_);
  return 0;
}

void ACMOpus::DestructEncoderSafe() {
  if (encoder_) opus_encoder_destroy(encoder_);
  encoder_ = nullptr;
  if (up_) speex_resampler_destroy(up_);
  up_ = nullptr;
}

void ACMOpus::DestructDecoderSafe() {
  auto* d = decoder_;
  if (d) {
    opus_decoder_destroy(d->dec);
    if (d->down) speex_resampler_destroy(d->down);
    delete d;
  }
  decoder_ = nullptr;
}

int ACMOpus::InternalCreateEncoder() { return 0; }
int ACMOpus::InternalCreateDecoder() { return 0; }

int ACMOpus::InternalInitEncoder(const VoiceCodec& codec) {
  DestructEncoderSafe();
  int error = 0;
  encoder_ = opus_encoder_create(CodecRate(), 1, OPUS_APPLICATION_VOIP, &error);
  if (!encoder_ || error != OPUS_OK) return -1;
  if (CodecRate() != frequency_) {
    up_ = speex_resampler_init(1, frequency_, CodecRate(), 5, &error);
    if (!up_) return -1;
  }
  complexity_ = 10;
  smoothed_ = 0;
  last_change_ms_ = now_ms_();
  if (SetBitRate(codec.rate) < 0) return -1;
  opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(complexity_));
  opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(0));
  return 0;
}

int ACMOpus::InternalInitDecoder(const VoiceCodec&) {
  DestructDecoderSafe();
  int error = 0;
  // Starting last_samples at 20 ms gives OpusPlc a valid frame size even before the first packet.
  auto* d = new Decoder{opus_decoder_create(CodecRate(), 1, &error), frequency_, CodecRate() / 50, nullptr};
  if (d->dec && error == OPUS_OK && CodecRate() != frequency_)
    d->down = speex_resampler_init(1, CodecRate(), frequency_, 5, &error);
  if (!d->dec || error != OPUS_OK || (CodecRate() != frequency_ && !d->down)) {
    if (d->dec) opus_decoder_destroy(d->dec);
    if (d->down) speex_resampler_destroy(d->down);
    delete d;
    return -1;
  }
  // Stored only once complete; after a failure decoder_ stays null and CodecDef refuses.
  decoder_ = d;
  return 0;
}

// Compares the smoothed encode time with the audio's duration, scaled so that cost / audio is
// three times their ratio. For 320 samples at 16 kHz (20 ms), complexity drops above 3.33 ms and
// may rise below 1.67 ms. The count must be at the wrapper's rate, as frequency_ is.
void ACMOpus::AdaptComplexity(double encode_ms, uint32_t count) {
  smoothed_ += (256.0 * encode_ms - smoothed_) / 64.0;
  const double cost = smoothed_ * frequency_ * 3.0;
  const double audio = static_cast<double>(count) * 256000.0;
  const double now = now_ms_();
  int next = complexity_;
  // A drop needs no waiting time, but it restarts the 10 s that a rise must wait.
  if (audio < 2.0 * cost) {
    next = complexity_ >= 2 ? complexity_ - 2 : 0;
  } else if (now - last_change_ms_ > 10000.0 && complexity_ <= 9 && 4.0 * cost < audio) {
    next = complexity_ + 2 > 10 ? 10 : complexity_ + 2;
  }
  if (next == complexity_) return;
  complexity_ = next;
  opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(complexity_));
  // The average climbs again from zero, which delays the next drop: steady 10 ms encodes of 20 ms
  // packets need 26 packets to cross the limit.
  smoothed_ = 0;
  last_change_ms_ = now;
}

// One Opus packet for the whole count. Opus frames last 2.5, 5, 10, 20, 40 or
// 60 ms; other multiples of 10 ms (a 30 ms packet) are coded as 10 ms frames
// joined into one packet, so every packet size of the table can be sent.
int ACMOpus::Encode(const int16_t* samples, int count, uint8_t* out) {
  const int per_ms = CodecRate() / 1000;
  const int ms = count / per_ms;
  // The product check rejects counts that are not whole milliseconds, which the division would
  // round down.
  const bool direct = count * 2 == 5 * per_ms || (ms * per_ms == count && (ms == 5 || ms == 10 || ms == 20 ||
                                                                          ms == 40 || ms == 60));
  if (direct) return opus_encode(encoder_, samples, count, out, kMaxEncodedBytes);
  const int piece = 10 * per_ms;
  // Twelve 10 ms pieces make 120 ms, the most one Opus packet may hold.
  if (count % piece != 0 || count / piece > 12) return -1;
  OpusRepacketizer* rp = opus_repacketizer_create();
  if (!rp) return -1;
  // The repacketizer keeps pointers to the frames instead of copying them, so each needs its own
  // slot until the packet is written.
  std::vector<uint8_t> frames(static_cast<size_t>(count / piece) * 1276);
  int result = 0;
  for (int i = 0; i < count / piece && result == 0; ++i) {
    uint8_t* at = frames.data() + i * 1276;
    const int n = opus_encode(encoder_, samples + i * piece, piece, at, 1276);
    if (n < 0 || opus_repacketizer_cat(rp, at, n) != OPUS_OK) result = -1;
  }
  if (result == 0) result = opus_repacketizer_out(rp, out, kMaxEncodedBytes);
  opus_repacketizer_destroy(rp);
  return result < 0 ? -1 : result;
}

int ACMOpus::InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                            int16_t* bytes) {
  *bytes = 0;
  if (!encoder_) return -1;
  const double start = now_ms_();
  int n;
  if (up_) {
    // The buffer is zeroed and passed on at full size, so a short resampler result ends in silence
    // and Encode still sees an exact frame length: 640 samples become 960.
    std::vector<int16_t> pcm(count * 3 / 2);
    spx_uint32_t in_len = count, out_len = static_cast<spx_uint32_t>(pcm.size());
    speex_resampler_process_int(up_, 0, samples, &in_len, pcm.data(), &out_len);
    n = Encode(pcm.data(), static_cast<int>(pcm.size()), bitstream);
  } else {
    n = Encode(samples, static_cast<int>(count), bitstream);
  }
  if (n < 0) return -1;
  // The time includes resampling, and a new complexity takes effect from the next packet.
  AdaptComplexity(now_ms_() - start, count);
  *consumed = count;
  *bytes = static_cast<int16_t>(n);
  return n;
}

}  // namespace webrtc
