/*
 * Holds what the codec wrappers share: an input buffer with one timestamp per 10 ms block, the
 * created and initialised flags, and the lock that guards them. InitEncoder must come first
 * because it makes the buffer; Add10MsData then queues audio, and EncodeAudioFrame takes a frame
 * from the front through the wrapper's InternalEncode. The decoder half creates, initialises and
 * describes a decoder but decodes nothing itself. Methods that take the lock must not call one
 * another, as the mutex is not recursive.
 */
#include "codecs/acm_generic_codec.h"

#include <cstring>
#include <mutex>

#include "codec_db/acm_codec_database.h"

namespace webrtc {

namespace {

// Repeats values of AcmRowIndex and must change with them.
constexpr int kG722Mono = 12, kG722Stereo = 13, kOpusUwb = 16;

}  // namespace

int ACMGenericCodec::SetBitRate(int rate) {
  // The default for a fixed-rate codec: the table's own rate is accepted and nothing changes.
  // ACMSPEEX overrides it.
  const VoiceCodec* row = ACMCodecDB::GetCodecById(codec_index_);
  return row && row->rate == rate ? 0 : -1;
}

int ACMGenericCodec::GetEncoderSampFreq(uint16_t& frequency) const {
  const int f = ACMCodecDB::CodecFreq(codec_index_);
  if (f < 0) return -1;
  frequency = static_cast<uint16_t>(f);
  return 0;
}

int ACMGenericCodec::GetCurrentRate(int&) const { return 0; }

int ACMGenericCodec::EncoderFrequency() const {
  // Gives 0 for a row without a frequency, which callers test for before dividing by it.
  uint16_t f = 0;
  return GetEncoderSampFreq(f) == 0 ? f : 0;
}

int ACMGenericCodec::InitEncoder(const VoiceCodec& codec) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (ACMCodecDB::CodecNumber(codec) != codec_index_) return -1;
  if (!encoder_exist_) {
    if (InternalCreateEncoder() < 0) return -1;
    encoder_exist_ = true;
  }
  // Set before InternalInitEncoder, which may read it to decide how many channel states to start.
  channels_ = codec.channels;
  if (InternalInitEncoder(codec) < 0) {
    encoder_initialized_ = false;
    return -1;
  }
  encoder_params_ = codec;
  frame_len_smpl_ = codec.pacsize;
  encoder_rate_ = codec.rate;
  encoder_initialized_ = true;
  // Made once: initialising again keeps the queued audio, which DropPendingAudio can clear.
  if (!in_audio_) {
    in_audio_.reset(new int16_t[kMaxInputSamples]());
    in_audio_write_ = 0;
    in_timestamp_count_ = 0;
  }
  return 0;
}

bool ACMGenericCodec::InitDecoder(const VoiceCodec& codec) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (ACMCodecDB::CodecNumber(codec) != codec_index_) return false;
  if (!decoder_exist_) {
    if (InternalCreateDecoder() < 0) return false;
    decoder_exist_ = true;
  }
  if (InternalInitDecoder(codec) < 0) {
    decoder_initialized_ = false;
    return false;
  }
  decoder_params_ = codec;
  decoder_payload_type_ = codec.pltype;
  decoder_rate_ = codec.rate;
  decoder_initialized_ = true;
  return true;
}

bool ACMGenericCodec::DecoderInitialized() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return decoder_initialized_;
}

bool ACMGenericCodec::EncoderInitialized() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return encoder_initialized_;
}

int ACMGenericCodec::GetCodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (!decoder_exist_) return -1;
  return CodecDef(def, codec);
}

void ACMGenericCodec::DestructEncoder() {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (encoder_exist_) DestructEncoderSafe();
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMGenericCodec::DestructDecoder() {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (decoder_exist_) DestructDecoderSafe();
  decoder_exist_ = false;
  decoder_initialized_ = false;
  decoder_payload_type_ = -1;
}

uint32_t ACMGenericCodec::GetEarliestTimestamp() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  // With nothing queued, the stamp of the block added last stands in.
  return in_timestamp_count_ > 0 ? in_timestamps_[0] : last_timestamp_;
}

uint32_t ACMGenericCodec::GetLastEncodedTimestamp() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return last_encoded_timestamp_;
}

void ACMGenericCodec::SetUniqueID(uint32_t id) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  unique_id_ = id;
}

int ACMGenericCodec::DecoderPayloadType() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return decoder_payload_type_;
}

int ACMGenericCodec::FrameLength() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return frame_len_smpl_;
}

uint32_t ACMGenericCodec::MissedSamples() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return num_missed_samples_;
}

// Removes samples from the front of the buffer with their 10 ms timestamps.
void ACMGenericCodec::DropFront(int samples) {
  if (samples <= 0) return;
  if (samples > in_audio_write_) samples = in_audio_write_;
  std::memmove(in_audio_.get(), in_audio_.get() + samples, (in_audio_write_ - samples) * sizeof(int16_t));
  in_audio_write_ -= samples;
  const int freq = EncoderFrequency();
  // `samples` counts all channels, while there is one stamp per 10 ms: 640 stereo samples at 16
  // kHz are 320 per channel and take 2 stamps with them.
  int stamps = freq > 0 ? static_cast<int>(static_cast<int64_t>(samples) / channels_ * 100 / freq) : 0;
  if (stamps > in_timestamp_count_) stamps = in_timestamp_count_;
  std::memmove(in_timestamps_, in_timestamps_ + stamps, (in_timestamp_count_ - stamps) * sizeof(uint32_t));
  in_timestamp_count_ -= stamps;
}

void ACMGenericCodec::DropPendingAudio() {
  std::unique_lock<std::shared_mutex> hold(lock_);
  in_audio_write_ = 0;
  in_timestamp_count_ = 0;
}

int ACMGenericCodec::Add10MsData(uint32_t timestamp, const int16_t* samples, uint16_t samples_per_channel,
                                 uint8_t channels) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (!in_audio_ || !samples || channels == 0 || channels != channels_) return -1;
  if (codec_index_ == kG722Mono || codec_index_ == kG722Stereo) {
    // G.722 samples at 16 kHz but its RTP clock runs at 8 kHz, so 320 becomes 160.
    timestamp >>= 1;
  } else if (codec_index_ == kOpusUwb) {
    // Scales 320 to 480; the product is 64-bit so that a large timestamp does not overflow before
    // the division.
    timestamp = static_cast<uint32_t>(static_cast<uint64_t>(timestamp) * 3 / 2);
  }
  const int freq = EncoderFrequency();
  // Exactly 10 ms is accepted, such as 160 samples per channel at 16 kHz, which keeps stamps and
  // audio in step.
  if (freq <= 0 || samples_per_channel != freq / 100) return -1;

  const int n = samples_per_channel * channels;
  // A block with the same converted timestamp as the last one replaces it instead of being queued
  // twice.
  if (last_timestamp_ == timestamp && in_timestamp_count_ > 0 && in_audio_write_ >= n) {
    in_audio_write_ -= n;
    --in_timestamp_count_;
  }
  last_timestamp_ = timestamp;

  int result = 0;
  if (in_audio_write_ + n > kMaxInputSamples || in_timestamp_count_ >= kMaxTimestamps) {
    // Makes room by discarding the oldest audio. When just the timestamp list is full, `drop` is
    // zero or negative here and becomes one block, which frees one stamp. The new block is still
    // queued, and the result is minus the samples lost.
    int drop = in_audio_write_ + n - kMaxInputSamples;
    if (drop < n && in_timestamp_count_ >= kMaxTimestamps) drop = n;
    DropFront(drop);
    num_missed_samples_ += drop;
    is_audio_buff_fresh_ = false;
    result = -drop;
  }
  std::memcpy(in_audio_.get() + in_audio_write_, samples, n * sizeof(int16_t));
  in_audio_write_ += n;
  in_timestamps_[in_timestamp_count_++] = timestamp;
  return result;
}

int ACMGenericCodec::EncodeAudioFrame(uint8_t* bitstream, int16_t* length, uint32_t* timestamp,
                                      WebRtcACMEncodingType* type) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  *length = 0;
  *type = kNoEncoding;
  // Too little audio is not an error: 0 is returned and the queue keeps growing.
  if (!in_audio_ || in_audio_write_ < channels_ * frame_len_smpl_ || frame_len_smpl_ <= 0) return 0;
  const int block = ACMCodecDB::BasicCodingBlock(codec_index_);
  if (block < 0 || !encoder_exist_ || !encoder_initialized_) return -1;

  *timestamp = in_timestamp_count_ > 0 ? in_timestamps_[0] : last_timestamp_;
  uint32_t consumed = 0;
  int total = 0;
  // A basic block of 0 means the wrapper takes the whole frame in one call; otherwise it is called
  // until the frame is used up.
  if (block == 0) {
    int16_t bytes = 0;
    if (InternalEncode(in_audio_.get(), frame_len_smpl_, &consumed, bitstream, &bytes) < 0 || bytes < 0) return -1;
    total = bytes;
  } else {
    while (consumed < static_cast<uint32_t>(frame_len_smpl_)) {
      uint32_t used = 0;
      int16_t bytes = 0;
      const int status = InternalEncode(in_audio_.get() + consumed * channels_, frame_len_smpl_ - consumed, &used,
                                        bitstream + total, &bytes);
      // A call that uses nothing would loop forever, so it counts as a failure. Failing here
      // leaves the queue as it was.
      if (status < 0 || bytes < 0 || total + bytes > kMaxEncodedBytes || used == 0) return -1;
      consumed += used;
      total += bytes;
    }
  }
  *type = kActiveNormalEncoded;
  // When the encoder gave no bytes and the queue is used up, one zero byte marked kNoEncoding is
  // returned, so the caller can tell this from the 0 that means too little audio.
  if (total == 0 && consumed * channels_ >= static_cast<uint32_t>(in_audio_write_)) {
    total = 1;
    bitstream[0] = 0;
    *type = kNoEncoding;
  }
  *length = static_cast<int16_t>(total);
  DropFront(static_cast<int>(consumed) * channels_);
  last_encoded_timestamp_ = *timestamp;
  return total;
}

}  // namespace webrtc
