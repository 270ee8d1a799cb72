/*
 * Implements the sender: Add10MsData matches a 10 ms frame to the send codec's channels and rate,
 * passes it to the codec's wrapper, and turns a finished encoding into an EncodedAudioFrame, with
 * or without a redundant block. SetSendCodec must succeed first, since it picks the wrapper that
 * slots_ keeps per codec index. The loss, FEC, video and minimum-rate calls steer red_enabled_ and
 * the bit rate. They mostly leave a red_reset_pending_ mark, which the next encoded packet acts
 * on. Public methods take lock_, and the private helpers rely on it being held already.
 */
#include "coding/audio_coding_module.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "codec_db/acm_codec_database.h"

namespace webrtc {

namespace {

constexpr int kMaxSlots = 50;
constexpr int kOpusUwb = 16;
// Splits payloadData into two halves of 7680 bytes: the primary encoding at 0, the redundant one
// here. Both fit even at the largest encoding, as 2 x 7680 is kMaxPayload.
constexpr int kRedOffset = ACMGenericCodec::kMaxEncodedBytes;  // 7680
constexpr uint32_t kStartTimestamp = 3632218015u;

bool Named(const VoiceCodec& c, const char* name) {
  // The copy is one byte longer than plname, so a name that fills the whole array is still
  // terminated before strcasecmp reads it.
  char buf[sizeof(c.plname) + 1];
  std::memcpy(buf, c.plname, sizeof(c.plname));
  buf[sizeof(c.plname)] = '\0';
  return strcasecmp(buf, name) == 0;
}

int IndexFor(const VoiceCodec& c) {
  const int f = c.plfreq;
  const bool stereo = c.channels == 2;
  if (Named(c, "PCMU")) return stereo ? 9 : 7;
  if (Named(c, "PCMA")) return stereo ? 10 : 8;
  if (Named(c, "G722")) return stereo ? 13 : 12;
  if (Named(c, "ILBC")) return 11;
  if (Named(c, "G729")) return 14;
  if (Named(c, "opus")) return f == 16000 ? 15 : -1;
  if (Named(c, "opus-uwb")) return f == 32000 ? 16 : -1;
  if (Named(c, "speex")) return f == 8000 ? 17 : f == 16000 ? 18 : -1;
  if (Named(c, "CN")) return f == 8000 ? 19 : f == 16000 ? 20 : f == 32000 ? 21 : -1;
  if (Named(c, "L16")) {
    // Mono takes 1 to 3 by rate and stereo lies three higher: 16000 Hz stereo is 2 + 3 = 5.
    const int base = f == 8000 ? 1 : f == 16000 ? 2 : f == 32000 ? 3 : -1;
    return base < 0 ? -1 : base + (stereo ? 3 : 0);
  }
  if (Named(c, "telephone-event")) return 22;
  if (Named(c, "red")) return 23;
  return -1;  // ISAC has no library here; G7221 and others are unknown
}

}  // namespace

std::unique_ptr<ACMGenericCodec> CreateCodecInstance(const VoiceCodec& codec, int unique_id) {
  const int index = IndexFor(codec);
  auto wrapper = index < 0 ? nullptr : CreateACMCodec(index);
  if (wrapper) wrapper->SetUniqueID(static_cast<uint32_t>(unique_id));
  return wrapper;
}

namespace {

class AudioCodingModuleImpl : public AudioCodingModule {
 public:
  AudioCodingModuleImpl() {
    std::strncpy(send_.plname, "noCodecRegistered", sizeof(send_.plname) - 1);
    send_.pltype = -1;
    ResetRedBuffer();
  }

  int InitializeSender() override {
    std::lock_guard<std::mutex> hold(lock_);
    registered_ = false;
    index_ = -1;
    send_.plname[0] = '\0';
    // The wrappers stay in their slots and lose just their encoders. With registered_ false, the
    // next SetSendCodec takes the full path and runs InitEncoder again.
    for (auto& w : slots_)
      if (w) w->DestructEncoder();
    red_reset_pending_ = true;
    if (red_enabled_) ResetRedBuffer();
    return 0;
  }

  int RegisterREDCodec(int payload_type) override {
    std::lock_guard<std::mutex> hold(lock_);
    red_pltype_ = payload_type;
    return 0;
  }

  int SetSendCodec(const VoiceCodec& codec) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (codec.channels != 1 && codec.channels != 2) return -1;
    const int index = ACMCodecDB::CodecNumber(codec);
    if (index < 0) return -1;
    if (Named(codec, "telephone-event") || ACMCodecDB::isCodecRED(codec) || ACMCodecDB::isCodecCN(codec)) return -1;
    if (codec.channels > ACMCodecDB::GaxMaxChannelSupported(index)) return -1;
    // The codec already in use is adjusted in place. The encoder is initialised again only for a
    // new rate, packet size or channel count, and send_ takes each value after the wrapper has
    // accepted it.
    if (registered_ && index == index_) {
      if (!ACMCodecDB::ValidPayloadType(codec.pltype)) return -1;
      ACMGenericCodec& w = *slots_[index];
      if (codec.plfreq != send_.plfreq || codec.pacsize != send_.pacsize || codec.channels != send_.channels) {
        if (w.InitEncoder(codec) < 0) return -1;
        // The stored redundant block is stamped on the old clock, so its distance to the next
        // packet would mean nothing.
        if (codec.plfreq != send_.plfreq) red_reset_pending_ = true;
        send_.plfreq = codec.plfreq;
        send_.pacsize = codec.pacsize;
        send_.channels = codec.channels;
      }
      // SetRate also moves send_.rate, so repeating a description with 32000 after adaptation went
      // down to 16000 does set the encoder back to 32000.
      if (codec.rate != send_.rate) {
        if (w.SetBitRate(codec.rate) < 0) return -1;
        send_.rate = codec.rate;
      }
      send_.pltype = codec.pltype;
      return 0;
    }
    if (!slots_[index]) {
      slots_[index] = CreateCodecInstance(codec, 0);
      if (!slots_[index]) return -1;
    }
    if (slots_[index]->InitEncoder(codec) < 0) return -1;
    // The previous encoding came from another codec and must not travel as redundancy behind the
    // new one.
    if (registered_) red_reset_pending_ = true;
    index_ = index;
    send_ = codec;
    registered_ = true;
    return 0;
  }

  int GetSendFrequency() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return registered_ ? send_.plfreq : -1;
  }

  int Add10MsData(const AudioFrame& frame, uint32_t timestamp, EncodedAudioFrame& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Cleared before any check, so an early return leaves a frame that describes nothing to send.
    out.fragmentation = nullptr;
    out.payloadSize = 0;
    out.frameType = 0;
    if (!registered_ || index_ < 0 || !slots_[index_]) return -1;
    const int hz = frame.sample_rate_hz_;
    if ((hz != 8000 && hz != 16000 && hz != 32000 && hz != 48000) || frame.samples_per_channel_ != hz / 100 ||
        frame.num_channels_ < 1 || frame.num_channels_ > 2)
      return -1;
    const int n = hz / 100, ch = send_.channels;
    std::vector<int16_t> mixed(static_cast<size_t>(n) * ch);
    for (int i = 0; i < n; ++i) {
      if (frame.num_channels_ == ch) {
        for (int c = 0; c < ch; ++c) mixed[i * ch + c] = frame.data_[i * ch + c];
      } else if (ch == 2) {
        mixed[2 * i] = mixed[2 * i + 1] = frame.data_[i];
      } else {
        // The sum is formed as int, so loud samples don't overflow: 30000 and 32000 give 62000 >>
        // 1 = 31000.
        mixed[i] = static_cast<int16_t>((frame.data_[2 * i] + frame.data_[2 * i + 1]) >> 1);
      }
    }
    ACMGenericCodec& w = *slots_[index_];
    // The wrapper's own sampling rate decides on resampling, not send_.plfreq.
    uint16_t send_hz = 0;
    w.GetEncoderSampFreq(send_hz);
    const int16_t* block = mixed.data();
    int per_channel = n;
    std::vector<int16_t> resampled(ACMResampler::kMaxOutPerChannel * 2);
    uint32_t codec_ts = timestamp;
    if (send_hz != hz) {
      per_channel = resampler_.Resample10Msec(mixed.data(), hz, resampled.data(), send_hz, static_cast<uint8_t>(ch));
      if (per_channel < 0) return -1;
      block = resampled.data();
      uint32_t diff = timestamp - last_in_ts_;
      if (timestamp < last_in_ts_) diff -= 1;
      // The timestamp moves on by the input's advance scaled to the encoder's rate: 480 ticks at
      // 48000 Hz become 160 at 16000 Hz. The 64-bit product keeps a large jump from overflowing
      // before the division.
      codec_ts = last_codec_ts_ + static_cast<uint32_t>(static_cast<uint64_t>(diff) * send_hz / hz);
    }
    last_in_ts_ = timestamp;
    last_codec_ts_ = codec_ts;

    const int added = w.Add10MsData(codec_ts, block, static_cast<uint16_t>(per_channel), static_cast<uint8_t>(ch));
    if (added != 0) return added;
    int16_t length = 0;
    uint32_t ts = 0;
    WebRtcACMEncodingType type = kNoEncoding;
    const int status = w.EncodeAudioFrame(out.payloadData, &length, &ts, &type);
    if (status < 0) return -1;
    // Nothing came out for this block, so the caller gets 0 and an empty frame.
    if (length == 0) return 0;

    // An encoding marked kNoEncoding is reported with its timestamp and the last payload type, but
    // with no bytes.
    if (type == kNoEncoding) {
      out.payloadType = last_pltype_;
      out.payloadSize = 0;
      out.frameType = 0;
      out.timeStamp = ts;
      return 0;
    }
    const uint8_t pltype = static_cast<uint8_t>(type == kActiveNormalEncoded ? send_.pltype : 0);
    last_pltype_ = pltype;
    out.frameType = 1;
    out.timeStamp = ts;
    if (!red_enabled_) {
      out.payloadType = pltype;
      out.payloadSize = static_cast<uint16_t>(length);
      return length;
    }
    int result = length;
    // With no usable previous encoding, this packet just fills red_buffer_: payloadSize is 0 and
    // fragmentation stays null. The next packet is the first to carry a redundant block.
    if (red_reset_pending_) {
      ResetRedBuffer();
      red_reset_pending_ = false;
      out.payloadType = pltype;
      out.payloadSize = 0;
    } else {
      // Primary first, the previous encoding after it as the redundant block.
      std::memcpy(out.payloadData + kRedOffset, red_buffer_, red_length_);
      frag_.fragmentationLength[1] = red_length_;
      // Entry 0 still holds the previous packet's type, so it has to be copied before it is
      // overwritten below.
      frag_.fragmentationPlType[1] = frag_.fragmentationPlType[0];
      frag_.fragmentationTimeDiff[1] = static_cast<uint16_t>(ts - red_timestamp_);
      frag_.fragmentationLength[0] = static_cast<uint32_t>(length);
      frag_.fragmentationPlType[0] = pltype;
      out.payloadType = static_cast<uint8_t>(red_pltype_);
      // The size spans the unused gap between the halves, while the result counts encoded bytes
      // alone. A primary of 80 bytes after one of 78 gives payloadSize 7758 and a result of 158;
      // fragmentation tells which bytes are real.
      out.payloadSize = static_cast<uint16_t>(kRedOffset + red_length_);
      out.fragmentation = &frag_;
      result = length + red_length_;
    }
    // Saved after the old contents went out above; this encoding becomes the next packet's
    // redundant block.
    std::memcpy(red_buffer_, out.payloadData, static_cast<size_t>(length));
    red_length_ = length;
    red_timestamp_ = ts;
    frag_.fragmentationPlType[0] = pltype;
    return result;
  }

  void DropPendingAudio() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (registered_ && index_ >= 0 && slots_[index_]) slots_[index_]->DropPendingAudio();
  }

  int SetFECStatus(bool enable, uint32_t now_ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    SetFEC(enable, now_ms);
    return 0;
  }

  int SetBiteRateContol(uint32_t loss, uint32_t, uint32_t now_ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (min_bitrate_mode_ || index_ != kOpusUwb) return 0;
    // Half old value, half new report, cut to an integer. From 0, a loss of 10 gives 5 and turns
    // RED on; a following 0 gives 2 and turns it off.
    smoothed_loss_ = static_cast<uint32_t>(0.5 * smoothed_loss_ + 0.5 * loss);
    const bool high = smoothed_loss_ > 2;
    if (high != red_enabled_) {
      red_enabled_ = high;
      red_reset_pending_ = true;
    }
    // While video is sent the rate jumps between two values; without video it drops at once but
    // recovers in steps through Climb.
    if (video_sending_) {
      SetRate(high ? 16000 : 32000);
    } else if (high) {
      SetRate(16000);
    } else {
      Climb(now_ms);
    }
    return 0;
  }

  int SetMinumunBitrateMode(bool on, uint32_t now_ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (on == min_bitrate_mode_) return 0;
    if (on && red_enabled_) SetFEC(false, now_ms);
    min_bitrate_mode_ = on;
    // Leaving the mode returns straight to 32000 without climbing. While it is on, loss reports
    // are ignored and SetFEC refuses to enable RED.
    if (index_ == kOpusUwb) SetRate(on ? 16000 : 32000);
    return 0;
  }

  int SetVideoEngineSendingStatus(bool sending) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (sending == video_sending_) return 0;
    video_sending_ = sending;
    last_change_ms_ = 0;
    target_rate_ = 32000;
    // Loss history from before the change is forgotten and RED goes off, so adaptation starts
    // afresh.
    smoothed_loss_ = 0;
    if (red_enabled_) {
      red_enabled_ = false;
      red_reset_pending_ = true;
    }
    return 0;
  }

  int TargetRate() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return target_rate_;
  }
  bool REDEnabled() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return red_enabled_;
  }

 private:
  void ResetRedBuffer() {
    frag_.VerifyAndAllocateFragmentationHeader(2);
    frag_.fragmentationOffset[1] = kRedOffset;
    red_length_ = 0;
  }

  void SetRate(int rate) {
    // The target is recorded under any codec, but send_.rate follows only when the "opus-uwb"
    // wrapper accepts the rate.
    target_rate_ = rate;
    if (index_ == kOpusUwb && slots_[index_] && slots_[index_]->SetBitRate(rate) == 0) send_.rate = rate;
  }

  // Up by 4000 bit/s at most every 5 s, to 32000.
  void Climb(uint32_t now_ms) {
    // Unsigned subtraction keeps the interval right when now_ms wraps. From 16000 the steps are
    // 20000, 24000, 28000 and 32000.
    if (target_rate_ < 32000 && now_ms - last_change_ms_ > 5000) {
      SetRate(target_rate_ + 4000 > 32000 ? 32000 : target_rate_ + 4000);
      last_change_ms_ = now_ms;
    }
  }

  void SetFEC(bool enable, uint32_t now_ms) {
    if (min_bitrate_mode_ && enable) return;
    if (enable != red_enabled_) {
      red_enabled_ = enable;
      red_reset_pending_ = true;
      if (index_ == kOpusUwb) {
        // Switching RED either way restarts from 16000 and starts the 5 s wait anew.
        SetRate(16000);
        last_change_ms_ = now_ms;
      }
    } else if (!red_enabled_ && index_ == kOpusUwb) {
      // Repeated calls with RED off serve as the clock that drives the climb.
      Climb(now_ms);
    }
  }

  mutable std::mutex lock_;
  VoiceCodec send_{};
  bool registered_ = false;
  int index_ = -1;
  // Indexed by ACMCodecDB::CodecNumber; filled on first use and kept, so returning to a codec
  // reuses its wrapper.
  std::unique_ptr<ACMGenericCodec> slots_[kMaxSlots];
  // Both timestamps start from the same value, the base for the first converted difference.
  uint32_t last_in_ts_ = kStartTimestamp;
  uint32_t last_codec_ts_ = kStartTimestamp;
  ACMResampler resampler_;
  bool red_enabled_ = false;
  bool red_reset_pending_ = true;
  int red_pltype_ = 127;
  uint8_t red_buffer_[ACMGenericCodec::kMaxEncodedBytes] = {};
  int red_length_ = 0;
  uint32_t red_timestamp_ = 0;
  RTPFragmentationHeader frag_;
  uint8_t last_pltype_ = 255;
  int target_rate_ = 32000;
  uint32_t last_change_ms_ = 0;
  bool min_bitrate_mode_ = false;
  bool video_sending_ = false;
  uint32_t smoothed_loss_ = 0;
};

}  // namespace

std::unique_ptr<AudioCodingModule> AudioCodingModule::CreateAudioCodingModule() {
  return std::make_unique<AudioCodingModuleImpl>();
}

}  // namespace webrtc
