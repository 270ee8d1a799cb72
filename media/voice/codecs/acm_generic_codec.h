// The base of every voice codec wrapper: it owns the encoder's input buffer
// (2560 samples, one RTP timestamp per buffered 10 ms block), the timestamp
// bookkeeping and the encoder/decoder life cycle; a subclass binds one codec
// library. The audio coding module drives encoding on its encoding thread; the
// receive decoder glue reads the decoder definition on the playout thread from
// another instance. Every public call takes the wrapper's own lock, so
// configuration calls from any thread are safe.
#ifndef MEDIA_VOICE_CODECS_ACM_GENERIC_CODEC_H_
#define MEDIA_VOICE_CODECS_ACM_GENERIC_CODEC_H_

#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "codecs/neteq_codec_def.h"
#include "codec_db/engine_codecs.h"

namespace webrtc {

enum WebRtcACMEncodingType {
  kNoEncoding,
  kActiveNormalEncoded,
  kPassiveNormalEncoded,
  kPassiveDTXNB,
  kPassiveDTXWB,
  kPassiveDTXSWB
};

class ACMGenericCodec {
 public:
  static constexpr int kMaxInputSamples = 2560;
  static constexpr int kMaxTimestamps = 32;
  // The largest payload one EncodeAudioFrame writes; the caller's bitstream
  // holds at least this many bytes.
  static constexpr int kMaxEncodedBytes = 7680;
  static constexpr uint32_t kInitialTimestamp = 3632218015u;

  virtual ~ACMGenericCodec() = default;

  virtual int SetBitRate(int rate);
  virtual int GetEncoderSampFreq(uint16_t& frequency) const;
  virtual int GetCurrentRate(int& rate) const;

  int InitEncoder(const VoiceCodec& codec);
  bool InitDecoder(const VoiceCodec& codec);
  bool DecoderInitialized() const;
  bool EncoderInitialized() const;
  int GetCodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec);
  void DestructEncoder();
  void DestructDecoder();
  uint32_t GetEarliestTimestamp() const;
  uint32_t GetLastEncodedTimestamp() const;
  void SetUniqueID(uint32_t id);
  int DecoderPayloadType() const;
  int FrameLength() const;
  int CodecIndex() const { return codec_index_; }
  uint32_t MissedSamples() const;

  int Add10MsData(uint32_t timestamp, const int16_t* samples, uint16_t samples_per_channel, uint8_t channels);
  int EncodeAudioFrame(uint8_t* bitstream, int16_t* length, uint32_t* timestamp, WebRtcACMEncodingType* type);
  // Forgets the samples waiting for a whole packet: the recording lost the
  // sound after them, so they would go out as late as the gap is long.
  void DropPendingAudio();

 protected:
  explicit ACMGenericCodec(int codec_index) : codec_index_(codec_index) {}

  // Called with the lock held.
  virtual int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) = 0;
  virtual void DestructEncoderSafe() = 0;
  virtual void DestructDecoderSafe() = 0;
  virtual int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                             int16_t* bytes) = 0;
  virtual int InternalInitEncoder(const VoiceCodec& codec) = 0;
  virtual int InternalInitDecoder(const VoiceCodec& codec) = 0;
  virtual int InternalCreateEncoder() = 0;
  virtual int InternalCreateDecoder() = 0;

  int codec_index_;
  uint32_t unique_id_ = 0;
  bool encoder_exist_ = false;
  bool encoder_initialized_ = false;
  bool decoder_exist_ = false;
  bool decoder_initialized_ = false;
  int channels_ = 1;
  VoiceCodec encoder_params_{};
  int frame_len_smpl_ = 0;
  int encoder_rate_ = 0;
  VoiceCodec decoder_params_{};
  int decoder_payload_type_ = -1;
  int decoder_rate_ = 0;

 private:
  int EncoderFrequency() const;
  void DropFront(int samples);

  mutable std::shared_mutex lock_;
  std::unique_ptr<int16_t[]> in_audio_;
  int in_audio_write_ = 0;
  uint32_t in_timestamps_[kMaxTimestamps] = {};
  int in_timestamp_count_ = 0;
  uint32_t last_timestamp_ = kInitialTimestamp;
  uint32_t last_encoded_timestamp_ = 0;
  bool is_audio_buff_fresh_ = true;
  uint32_t num_missed_samples_ = 0;
};

// The wrapper for a row of the voice codec table, or null for rows whose codec
// has no library here (iSAC) or an index outside the table.
std::unique_ptr<ACMGenericCodec> CreateACMCodec(int codec_index);

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODECS_ACM_GENERIC_CODEC_H_
