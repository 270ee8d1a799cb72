// The wrappers of the voice codec table's rows over their codec libraries:
// G.711 and 16-bit PCM in our own code (µ-law sent through the noise-feedback
// encoder), G.722 over spandsp, G.729 Annex A over bcg729, Speex over libspeex;
// Opus lives in acm_opus.cc, the iLBC decoder and comfort noise in
// acm_ilbc_cng.cc. iSAC has no library here: its row stays in the table but no
// wrapper is made for it.
#include <speex/speex.h>
#include <spandsp.h>

#include <cstring>
#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "codec_db/acm_codec_database.h"
#include "codecs/acm_generic_codec.h"
#include "codecs/acm_codecs_internal.h"
#include "codecs/acm_opus.h"
#include "codecs/g711.h"
#include "codecs/g711plus.h"

namespace webrtc {

namespace {



// Payload type and rate come from `codec`; the wrapper supplies its kind, its functions and the
// state they are called with. That state, where there is one, points into the wrapper, which must
// therefore outlive any use of it.
void FillDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec, int kind, NetEqDecodeFn decode, NetEqPlcFn plc,
             NetEqInitFn init, void* state) {
  def = MakeCodecDef(kind, codec.pltype, codec.plfreq, decode, plc, init, state);
}

// ---- G.711 ----------------------------------------------------------------

int DecodeU(void*, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  // One byte decodes to one sample, so the length is also the number of samples written, for mono
  // and interleaved stereo alike.
  if (length < 0 || length > max_samples) return -1;
  *type = 1;
  return WebRtcG711_DecodeU(payload, length, out);
}

int DecodeA(void*, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  if (length < 0 || length > max_samples) return -1;
  *type = 1;
  return WebRtcG711_DecodeA(payload, length, out);
}

// Wraps the µ-law coder with one noise-feedback state per channel, since the feedback has to
// follow one channel's signal and not the interleaved mix. Decoding needs no state, so the decoder
// hooks have nothing to do.
class ACMPCMU : public ACMGenericCodec {
 public:
  explicit ACMPCMU(int index) : ACMGenericCodec(index) {}
  ~ACMPCMU() override { DestructEncoderSafe(); }

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    FillDef(def, codec, codec.channels == 2 ? 3 : 1, DecodeU, nullptr, nullptr, nullptr);
    return 0;
  }
  void DestructEncoderSafe() override {
    // The reference lets each slot be cleared after its free, so the destructor, running after
    // DestructEncoder, finds null instead of a freed pointer.
    for (auto*& st : enc_) {
      g711plus_enc_free(st);
      st = nullptr;
    }
  }
  void DestructDecoderSafe() override {}
  int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                     int16_t* bytes) override {
    // Whole blocks are encoded and the tail is left out of `consumed`, so the base class keeps it
    // buffered.
    count -= count % G711PLUS_BLOCK;
    const int ch = channels_;
    if (ch == 1) {
      g711plus_enc_encode(enc_[0], 'u', samples, static_cast<int>(count), bitstream);
    } else {
      int16_t side[2][G711PLUS_BLOCK];
      uint8_t codes[2][G711PLUS_BLOCK];
      // Each block is split into its channels, encoded with that channel's state and woven back:
      // byte 2k holds sample k of channel 0 and byte 2k + 1 that of channel 1.
      for (uint32_t b = 0; b < count; b += G711PLUS_BLOCK) {
        for (int n = 0; n < G711PLUS_BLOCK; ++n)
          for (int c = 0; c < 2; ++c) side[c][n] = samples[2 * (b + n) + c];
        for (int c = 0; c < 2; ++c) g711plus_enc_encode(enc_[c], 'u', side[c], G711PLUS_BLOCK, codes[c]);
        for (int n = 0; n < G711PLUS_BLOCK; ++n)
          for (int c = 0; c < 2; ++c) bitstream[2 * (b + n) + c] = codes[c][n];
      }
    }
    *consumed = count;
    *bytes = static_cast<int16_t>(count * ch);
    return *bytes;
  }
  int InternalInitEncoder(const VoiceCodec&) override {
    for (auto* st : enc_) g711plus_enc_reset(st);
    return 0;
  }
  int InternalInitDecoder(const VoiceCodec&) override { return 0; }
  int InternalCreateEncoder() override {
    // InitEncoder creates the encoder before it stores the channel count, so both states are made
    // even for mono.
    for (auto*& st : enc_) {
      st = g711plus_enc_alloc();
      if (!st) return -1;
    }
    return 0;
  }
  int InternalCreateDecoder() override { return 0; }

 private:
  g711plus_enc_state* enc_[2] = {nullptr, nullptr};
};

// Stateless coders: A-law and 16-bit PCM.
class ACMStateless : public ACMGenericCodec {
 public:
  using Encode = int (*)(const int16_t*, int, uint8_t*);
  ACMStateless(int index, Encode encode, NetEqDecodeFn decode, int kind)
      : ACMGenericCodec(index), encode_(encode), decode_(decode), kind_(kind) {}

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    FillDef(def, codec, kind_, decode_, nullptr, nullptr, nullptr);
    return 0;
  }
  void DestructEncoderSafe() override {}
  void DestructDecoderSafe() override {}
  // With no state between samples, interleaved stereo can go through the coder in one run: 80
  // samples per channel are handed over as 160. `consumed` stays a per-channel count.
  int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                     int16_t* bytes) override {
    *bytes = static_cast<int16_t>(encode_(samples, static_cast<int>(count) * channels_, bitstream));
    *consumed = count;
    return *bytes;
  }
  int InternalInitEncoder(const VoiceCodec&) override { return 0; }
  int InternalInitDecoder(const VoiceCodec&) override { return 0; }
  int InternalCreateEncoder() override { return 0; }
  int InternalCreateDecoder() override { return 0; }

 private:
  Encode encode_;
  NetEqDecodeFn decode_;
  int kind_;
};

int DecodePcm16(void*, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  // Two bytes make a sample, so a payload of 320 bytes needs room for 160.
  if (length < 0 || length / 2 > max_samples) return -1;
  *type = 1;
  return WebRtcPcm16b_DecodeW16(payload, length, out);
}

int Pcm16Kind(int index) {
  // Looked up by distance from the first PCM row, because the kinds have a gap: row 4 is entry 3,
  // kind 12. The index must lie within the PCM rows, which CreateACMCodec checks before calling.
  static const int kinds[] = {8, 9, 10, 12, 13, 14};
  return kinds[index - kPCM16B_First];
}

// ---- G.722 ----------------------------------------------------------------

struct G722Decoder {
  // InternalCreateDecoder makes both states, but G722Init and G722Decode use just the first
  // `channels` of them.
  g722_decode_state_t* side[2] = {nullptr, nullptr};
  int channels = 1;
};

int G722Init(void* state) {
  auto* d = static_cast<G722Decoder*>(state);
  // Given an existing state, spandsp restarts it in place, so InternalCreateDecoder has to run
  // first.
  for (int c = 0; c < d->channels; ++c)
    if (!g722_decode_init(d->side[c], 64000, 0)) return -1;
  return 0;
}

int G722Decode(void* state, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  auto* d = static_cast<G722Decoder*>(state);
  // At 64 kbit/s a byte holds two samples. In stereo half the bytes belong to each channel, so the
  // total is still twice the length.
  if (length < 0 || length * 2 > max_samples) return -1;
  *type = 1;
  if (d->channels == 1) return g722_decode(d->side[0], out, payload, length);
  // Stereo codes travel in byte pairs, so an odd length cannot be split between the channels.
  if (length % 2) return -1;
  const int per_side = length / 2;
  std::vector<uint8_t> bytes[2] = {std::vector<uint8_t>(per_side), std::vector<uint8_t>(per_side)};
  for (int j = 0; j < per_side; ++j) {
    // The first byte of a pair carries the high halves of both codes, the second the low halves:
    // 0xAC 0xBD yields 0xAB for channel 0 and 0xCD for channel 1.
    const uint8_t hi = payload[2 * j], lo = payload[2 * j + 1];
    bytes[0][j] = static_cast<uint8_t>((hi & 0xF0) | (lo >> 4));
    bytes[1][j] = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
  }
  std::vector<int16_t> pcm[2] = {std::vector<int16_t>(per_side * 2), std::vector<int16_t>(per_side * 2)};
  int n = 0;
  // Both channels decode the same number of bytes, so the n left by the last one holds for both.
  for (int c = 0; c < 2; ++c) n = g722_decode(d->side[c], pcm[c].data(), bytes[c].data(), per_side);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c) out[2 * i + c] = pcm[c][i];
  return 2 * n;
}

class ACMG722 : public ACMGenericCodec {
 public:
  // The decoder's channel count is fixed by the table row, whereas the encoder follows the
  // channels_ that InitEncoder sets.
  explicit ACMG722(int index) : ACMGenericCodec(index) { dec_.channels = index == kG722_2ch ? 2 : 1; }
  ~ACMG722() override {
    // Freed here because the base destructor can no longer reach these overrides. Their null
    // checks make it harmless when the states are already gone.
    DestructEncoderSafe();
    DestructDecoderSafe();
  }

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    FillDef(def, codec, dec_.channels == 2 ? 16 : 15, G722Decode, nullptr, G722Init, &dec_);
    return 0;
  }
  void DestructEncoderSafe() override {
    for (auto*& st : enc_) {
      if (st) g722_encode_free(st);
      st = nullptr;
    }
  }
  void DestructDecoderSafe() override {
    for (auto*& st : dec_.side) {
      if (st) g722_decode_free(st);
      st = nullptr;
    }
  }
  int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                     int16_t* bytes) override {
    *consumed = count;
    if (channels_ == 1) {
      *bytes = static_cast<int16_t>(g722_encode(enc_[0], bitstream, samples, static_cast<int>(count)));
      return *bytes;
    }
    std::vector<int16_t> side[2] = {std::vector<int16_t>(count), std::vector<int16_t>(count)};
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 2; ++c) side[c][i] = samples[2 * i + c];
    // G.722 makes one byte from two samples, so `count` bytes per channel are more than enough:
    // 160 samples give 80.
    std::vector<uint8_t> code[2] = {std::vector<uint8_t>(count), std::vector<uint8_t>(count)};
    int n = 0;
    for (int c = 0; c < 2; ++c) n = g722_encode(enc_[c], code[c].data(), side[c].data(), static_cast<int>(count));
    for (int j = 0; j < n; ++j) {
      // The reverse of the split in G722Decode: codes 0xAB and 0xCD are sent as 0xAC 0xBD. The two
      // must change together.
      bitstream[2 * j] = static_cast<uint8_t>((code[0][j] & 0xF0) | (code[1][j] >> 4));
      bitstream[2 * j + 1] = static_cast<uint8_t>((code[0][j] << 4) | (code[1][j] & 0x0F));
    }
    *bytes = static_cast<int16_t>(2 * n);
    return *bytes;
  }
  int InternalInitEncoder(const VoiceCodec&) override {
    // Restarts just the channels in use; InitEncoder has stored the new count by now.
    for (int c = 0; c < channels_; ++c)
      if (!enc_[c] || !g722_encode_init(enc_[c], 64000, 0)) return -1;
    return 0;
  }
  int InternalInitDecoder(const VoiceCodec&) override { return G722Init(&dec_); }
  int InternalCreateEncoder() override {
    // A null argument makes spandsp allocate a state. Slots already filled are kept, so a retry
    // after a half-failed creation does not leak the first one.
    for (auto*& st : enc_)
      if (!st && !(st = g722_encode_init(nullptr, 64000, 0))) return -1;
    return 0;
  }
  int InternalCreateDecoder() override {
    for (auto*& st : dec_.side)
      if (!st && !(st = g722_decode_init(nullptr, 64000, 0))) return -1;
    return 0;
  }

 private:
  g722_encode_state_t* enc_[2] = {nullptr, nullptr};
  G722Decoder dec_;
};

// ---- G.729 Annex A ----------------------------------------------------------

struct G729Decoder {
  bcg729DecoderChannelContextStruct* ctx = nullptr;
};

int G729Init(void* state) {
  auto* d = static_cast<G729Decoder*>(state);
  // The context is replaced to clear its history, and closing the old one first avoids a leak.
  // With no context yet this serves as creation, which is how InternalCreateDecoder uses it.
  if (d->ctx) closeBcg729DecoderChannel(d->ctx);
  d->ctx = initBcg729DecoderChannel();
  return d->ctx ? 0 : -1;
}

// 10-byte frames, optionally followed by one 2-byte comfort-noise frame.
int G729Decode(void* state, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  auto* d = static_cast<G729Decoder*>(state);
  // What follows the 10-byte frames must be 0 or 2 bytes. A length of 22 passes as two speech
  // frames and one comfort-noise frame, which need 3 x 80 = 240 samples; 21 and 25 are refused.
  if (length < 0 || length % 10 > 2 || length % 10 == 1) return -1;
  const int frames = length / 10 + (length % 10 ? 1 : 0);
  if (frames * 80 > max_samples) return -1;
  *type = 1;
  int n = 0;
  for (int at = 0; at < length;) {
    const int len = length - at >= 10 ? 10 : 2;
    bcg729Decoder(d->ctx, payload + at, static_cast<uint8_t>(len), 0, len == 2, 0, out + n);
    // One comfort-noise frame sets the type of the whole output, even when speech frames came
    // before it in the payload.
    if (len == 2) *type = 2;
    at += len;
    n += 80;
  }
  return n;
}

int G729Plc(void* state, int16_t* out, int frames, int max_samples) {
  auto* d = static_cast<G729Decoder*>(state);
  int n = 0;
  // With the erasure flag and no payload the decoder extrapolates from its history, so this must
  // be the context that decoded the preceding frames. It stops early when another 80 samples would
  // not fit and returns what it wrote.
  for (int f = 0; f < frames && n + 80 <= max_samples; ++f, n += 80)
    bcg729Decoder(d->ctx, nullptr, 0, 1, 0, 0, out + n);
  return n;
}

class ACMG729 : public ACMGenericCodec {
 public:
  explicit ACMG729(int index) : ACMGenericCodec(index) {}
  ~ACMG729() override {
    DestructEncoderSafe();
    DestructDecoderSafe();
  }

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    FillDef(def, codec, 21, G729Decode, G729Plc, G729Init, &dec_);
    return 0;
  }
  void DestructEncoderSafe() override {
    if (enc_) closeBcg729EncoderChannel(enc_);
    enc_ = nullptr;
  }
  void DestructDecoderSafe() override {
    if (dec_.ctx) closeBcg729DecoderChannel(dec_.ctx);
    dec_.ctx = nullptr;
  }
  int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                     int16_t* bytes) override {
    if (count < 80) return -1;
    int total = 0;
    uint32_t used = 0;
    // Encodes whole frames of 80 samples and advances the output by the length the encoder
    // reports. From 200 samples it uses 160 and leaves 40 to the caller.
    for (; used + 80 <= count; used += 80) {
      uint8_t len = 0;
      bcg729Encoder(enc_, samples + used, bitstream + total, &len);
      total += len;
    }
    *consumed = used;
    *bytes = static_cast<int16_t>(total);
    return total;
  }
  int InternalInitEncoder(const VoiceCodec&) override {
    // A new context is built so that no history of an earlier stream reaches the first frames of
    // the next.
    DestructEncoderSafe();
    return InternalCreateEncoder();
  }
  int InternalInitDecoder(const VoiceCodec&) override { return G729Init(&dec_); }
  int InternalCreateEncoder() override {
    // The 0 turns off the library's voice activity detection, so silence is coded as ordinary
    // speech frames.
    if (!enc_) enc_ = initBcg729EncoderChannel(0);
    return enc_ ? 0 : -1;
  }
  int InternalCreateDecoder() override { return dec_.ctx || G729Init(&dec_) == 0 ? 0 : -1; }

 private:
  bcg729EncoderChannelContextStruct* enc_ = nullptr;
  G729Decoder dec_;
};

// ---- Speex ------------------------------------------------------------------

struct SpeexDecoder {
  void* st = nullptr;
  SpeexBits bits;
  // Samples per frame, 20 ms in either band: 160 at 8 kHz, 320 at 16 kHz. The wrapper's
  // constructor sets it and its encoder uses the same value.
  int frame = 160;
};

int SpeexInit(void* state) {
  auto* d = static_cast<SpeexDecoder*>(state);
  // Resets a decoder but does not make one, so it fails until InternalCreateDecoder has run.
  return d->st && speex_decoder_ctl(d->st, SPEEX_RESET_STATE, nullptr) == 0 ? 0 : -1;
}

int SpeexDecode(void* state, const uint8_t* payload, int length, int16_t* out, int max_samples, int16_t* type) {
  auto* d = static_cast<SpeexDecoder*>(state);
  if (length <= 0) return -1;
  *type = 1;
  speex_bits_read_from(&d->bits, reinterpret_cast<const char*>(payload), length);
  int n = 0;
  // A payload can hold several frames back to back without saying how many. Decoding goes on until
  // the output has no room for another frame or fewer than 5 bits remain, which are taken as
  // padding.
  while (n + d->frame <= max_samples && speex_bits_remaining(&d->bits) >= 5) {
    const int r = speex_decode_int(d->st, &d->bits, out + n);
    // The library returns -1 at the end of the stream, a normal finish, and lower values for
    // corrupt data. In both cases frames already decoded are kept; an error is reported when there
    // are none.
    if (r == -1) break;
    if (r < 0) return n > 0 ? n : -1;
    n += d->frame;
  }
  return n > 0 ? n : -1;
}

int SpeexPlc(void* state, int16_t* out, int frames, int max_samples) {
  auto* d = static_cast<SpeexDecoder*>(state);
  int n = 0;
  // A null bit source asks Speex to conceal a lost frame from the decoder's own state.
  for (int f = 0; f < frames && n + d->frame <= max_samples; ++f, n += d->frame)
    speex_decode_int(d->st, nullptr, out + n);
  return n;
}

class ACMSPEEX : public ACMGenericCodec {
 public:
  explicit ACMSPEEX(int index) : ACMGenericCodec(index), wide_(index == kSpeex16) {
    dec_.frame = wide_ ? 320 : 160;
    // The bit buffers live as long as the wrapper, while the encoder and decoder can be destroyed
    // and made again in between.
    speex_bits_init(&dec_.bits);
    speex_bits_init(&enc_bits_);
  }
  ~ACMSPEEX() override {
    DestructEncoderSafe();
    DestructDecoderSafe();
    speex_bits_destroy(&dec_.bits);
    speex_bits_destroy(&enc_bits_);
  }
  int SetBitRate(int rate) override {
    // Uses the same lower bound as InternalInitEncoder. Without an encoder the rate is just
    // remembered, and a later InitEncoder replaces it with the codec's own.
    if (rate <= 2000) return -1;
    encoder_rate_ = rate;
    if (enc_) speex_encoder_ctl(enc_, SPEEX_SET_BITRATE, &rate);
    return 0;
  }
  int GetCurrentRate(int& rate) const override {
    rate = encoder_rate_;
    return 0;
  }

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    FillDef(def, codec, wide_ ? 36 : 35, SpeexDecode, SpeexPlc, SpeexInit, &dec_);
    return 0;
  }
  void DestructEncoderSafe() override {
    if (enc_) speex_encoder_destroy(enc_);
    enc_ = nullptr;
  }
  void DestructDecoderSafe() override {
    if (dec_.st) speex_decoder_destroy(dec_.st);
    dec_.st = nullptr;
  }
  int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                     int16_t* bytes) override {
    const uint32_t frame = dec_.frame;
    // The frames of one call share this buffer and are packed bit after bit, with padding to a
    // whole byte at the end of the packet instead of after each frame.
    speex_bits_reset(&enc_bits_);
    uint32_t used = 0;
    std::vector<int16_t> buf(frame);
    for (; used + frame <= count; used += frame) {
      // speex_encode_int takes a non-const pointer and may alter its input, so it gets a copy of
      // the const samples.
      std::memcpy(buf.data(), samples + used, frame * sizeof(int16_t));
      speex_encode_int(enc_, buf.data(), &enc_bits_);
    }
    *consumed = used;
    *bytes = static_cast<int16_t>(
        speex_bits_write(&enc_bits_, reinterpret_cast<char*>(bitstream), ACMGenericCodec::kMaxEncodedBytes));
    return *bytes;
  }
  int InternalInitEncoder(const VoiceCodec& codec) override {
    if (codec.rate <= 2000 || !enc_) return -1;
    int off = 0, complexity = 3, rate = codec.rate;
    // The reset drops the signal history. With VBR and DTX off, the size of a frame follows from
    // the bit rate set last.
    speex_encoder_ctl(enc_, SPEEX_RESET_STATE, nullptr);
    speex_encoder_ctl(enc_, SPEEX_SET_VBR, &off);
    speex_encoder_ctl(enc_, SPEEX_SET_COMPLEXITY, &complexity);
    speex_encoder_ctl(enc_, SPEEX_SET_DTX, &off);
    speex_encoder_ctl(enc_, SPEEX_SET_BITRATE, &rate);
    return 0;
  }
  int InternalInitDecoder(const VoiceCodec&) override { return SpeexInit(&dec_); }
  int InternalCreateEncoder() override {
    if (!enc_) enc_ = speex_encoder_init(speex_lib_get_mode(wide_ ? SPEEX_MODEID_WB : SPEEX_MODEID_NB));
    return enc_ ? 0 : -1;
  }
  int InternalCreateDecoder() override {
    if (!dec_.st) dec_.st = speex_decoder_init(speex_lib_get_mode(wide_ ? SPEEX_MODEID_WB : SPEEX_MODEID_NB));
    return dec_.st ? 0 : -1;
  }

 private:
  bool wide_;
  void* enc_ = nullptr;
  SpeexBits enc_bits_;
  SpeexDecoder dec_;
};

// ---- rows without an encoder: telephone events, RED ---------------------------

class ACMNoEncoder : public ACMGenericCodec {
 public:
  // With `encode_nothing` the row passes for an encoder that swallows audio and yields no bytes;
  // without it, creating, initialising and encoding fail.
  ACMNoEncoder(int index, int kind, bool encode_nothing) : ACMGenericCodec(index), kind_(kind),
        encode_nothing_(encode_nothing) {}

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override {
    // GetCodecDef already holds the lock, so the flag is read directly; DecoderInitialized would
    // lock the same mutex again. Telephone events need no initialised decoder here.
    if ((codec_index_ != kAVT) && !decoder_initialized_) return -1;
    FillDef(def, codec, kind_, nullptr, nullptr, nullptr, nullptr);
    return 0;
  }
  void DestructEncoderSafe() override {}
  void DestructDecoderSafe() override {}
  int InternalEncode(const int16_t*, uint32_t count, uint32_t* consumed, uint8_t*, int16_t* bytes) override {
    // Reporting the samples as consumed lets EncodeAudioFrame drop them from its buffer although
    // there is no output.
    if (!encode_nothing_) return -1;
    *consumed = count;
    *bytes = 0;
    return 0;
  }
  int InternalInitEncoder(const VoiceCodec&) override { return encode_nothing_ ? 0 : -1; }
  int InternalInitDecoder(const VoiceCodec&) override { return 0; }
  int InternalCreateEncoder() override { return encode_nothing_ ? 0 : -1; }
  int InternalCreateDecoder() override { return 0; }

 private:
  int kind_;
  bool encode_nothing_;
};

}  // namespace

// Picks the wrapper for a table row and hands its ownership to the caller. An index without a
// wrapper gives null, so the result must be tested. The PCM and comfort-noise rows are ranges and
// are matched outside the switch.
std::unique_ptr<ACMGenericCodec> CreateACMCodec(int index) {
  if (index >= kPCM16B_First && index <= kPCM16B_Last)
    return std::make_unique<ACMStateless>(index, WebRtcPcm16b_Encode, DecodePcm16, Pcm16Kind(index));
  switch (index) {
    case kPCMU:
    case kPCMU_2ch:
      return std::make_unique<ACMPCMU>(index);
    case kPCMA:
    case kPCMA_2ch:
      // One class serves both layouts, since the coder runs over interleaved samples as they are;
      // the kind alone tells them apart.
      return std::make_unique<ACMStateless>(index, WebRtcG711_EncodeA, DecodeA, index == kPCMA ? 2 : 4);
    case kG722:
    case kG722_2ch:
      return std::make_unique<ACMG722>(index);
    case kG729:
      return std::make_unique<ACMG729>(index);
    case kOpus:
    case kOpusUwb:
      return std::make_unique<ACMOpus>(index);
    case kSpeex8:
    case kSpeex16:
      return std::make_unique<ACMSPEEX>(index);
    case kILBC:
      return CreateIlbcCodec();
    case kAVT:
      return std::make_unique<ACMNoEncoder>(index, 18, false);
    case kRED:
      return std::make_unique<ACMNoEncoder>(index, 17, true);
    default:
      break;
  }
  if (index >= kCN8 && index <= kCN32) return CreateCngCodec(index);
  return nullptr;  // iSAC: no codec library on this platform
}

}  // namespace webrtc
