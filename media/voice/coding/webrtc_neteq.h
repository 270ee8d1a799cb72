// The receive decoder glue of one voice channel: it takes RTP payloads
// (splitting RED packets into their redundant and primary blocks), queues
// them in the voice jitter buffer, feeds the jitter estimator for the
// channel's statistics, and on every playout call produces 10 ms of 16-bit
// mono PCM: the next packet decoded by the codec registered for its payload
// type, passed through loss concealment and time stretching, or concealment
// when nothing can be decoded.
//
// It owns one lazily created decoder per payload type; the output rate follows
// the codec of the last played packet. No lock of its own: the owning audio
// decoding module serialises every call (network thread for RecIn, playout
// and worker threads for the rest).
//
// Payloads longer than kMaxPayloadBytes are refused at RecIn, and every
// decode and concealment call is bounded by the free space of the output
// buffer, so a peer cannot overrun it.
#ifndef MEDIA_VOICE_CODING_WEBRTC_NETEQ_H_
#define MEDIA_VOICE_CODING_WEBRTC_NETEQ_H_

#include <cstdint>
#include <map>
#include <memory>

#include "codec_db/engine_codecs.h"
#include "codecs/acm_generic_codec.h"
#include "jitter/dsp_plc.h"
#include "jitter/jitter_estimator.h"

struct jb_state;
struct jb_packet_header;

namespace webrtc {

struct WebRtcNetEQ_RTPInfo {
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timeStamp = 0;
  uint32_t SSRC = 0;
};

// One piece of a received packet: the whole payload, or one block of a RED
// packet.
struct RTPPacket_t {
  uint16_t seqNumber = 0;
  uint32_t timeStamp = 0;
  uint32_t ssrc = 0;
  int payloadType = -1;
  const uint8_t* payload = nullptr;
  int16_t payloadLen = 0;
  int starts_byte1 = 0;  // the block starts at an odd byte of the packet
};

// Milliseconds of audio by how they were produced (see the counters of
// WebRtcNetEQ).
struct AudioConcealmeantStatistics {
  uint32_t decodedNormal;
  uint32_t decodedAccelerate;
  uint32_t producedAccelerate;
  uint32_t decodedSlowDown;
  uint32_t producedSlowDown;
  uint32_t concealed;
};

// Splits a RED packet given whole in packets[0] (payload, length, sequence,
// timestamp, SSRC): with a redundant block header, packets[1] becomes the
// redundant block (sequence - 1, timestamp - offset) and packets[0] the
// primary, count 2; otherwise packets[0] is the primary, count 1. Of several
// stacked redundant blocks only the one nearest the primary is kept. -1 for a
// malformed packet (a block of length 0, a header or block past the end, no
// primary data). Unused entries get payload type -1 and length 0.
int WebRtcNetEQ_RedundancySplit(RTPPacket_t* packets, int max_packets, int* count);

class WebRtcNetEQ {
 public:
  static constexpr int kRingBytes = 131072;
  static constexpr int kOutputSamples = 8000;
  // The largest payload a voice packet carries on a 1500-byte link.
  static constexpr int kMaxPayloadBytes = 1500;
  static constexpr int kEstimatorWindow = 64;
  static constexpr int kRedPayloadType = 127;
  // Playout calls that take more packets than this without producing 10 ms
  // give up (a stream of undecodable packets).
  static constexpr int kMaxStepsPerCall = 64;
  // The most concealment put in front of a packet delivered after a gap that
  // the playout calls have not yet covered (the jitter buffer may hand the
  // packet over up to one playout step early).
  static constexpr int kMaxGapFillMs = 60;
  // The most missed playout time SkipPlayout plays out.
  static constexpr int kMaxSkipMs = 10000;

  WebRtcNetEQ();
  ~WebRtcNetEQ();
  WebRtcNetEQ(const WebRtcNetEQ&) = delete;
  WebRtcNetEQ& operator=(const WebRtcNetEQ&) = delete;

  // False when the jitter buffer could not be allocated; every other call
  // then fails.
  bool valid() const { return jb_ != nullptr; }

  // Sets (or replaces) the description played for the row's payload type;
  // an existing decoder for that payload type is dropped.
  void registerReceiveVoicePayload(int index, const VoiceCodec& codec);

  // 0, or -1 for a malformed RED packet or a payload that is negative or
  // longer than kMaxPayloadBytes. Pieces of unknown payload types are ignored.
  int RecIn(const WebRtcNetEQ_RTPInfo* info, const uint8_t* payload, int16_t length, uint32_t arrival_ms);

  // 10 ms into out (room for 480 samples) at the current codec's rate; 160
  // zero samples before anything was decoded. -1 for a packet of an unknown
  // payload type, an empty payload or a decoder that cannot be made.
  int RecOut10ms(int16_t* out, int* out_samples, bool warning_tone, uint32_t now_ms, int extra_delay_ms,
                 int* out_delay_ms);
  // The sound device went without our sound for missed_ms up to now_ms (the
  // process was stopped, or its playout thread kept from running longer than
  // the device's buffer covers): that playout time passed. It is played out
  // now as it would have been, a playout call per 10 ms at the times they were
  // due, and what it made is thrown away; the stream then stands where it
  // would have stood, holding what it would have held. A packet stamped
  // within it but read only later (its socket was not read either) whose
  // playout time (arrival plus the target delay) playout has passed is behind
  // the playout position and dropped at RecIn: the jitter buffer sees it
  // missing for the time that passed. At most kMaxSkipMs is played.
  void SkipPlayout(int missed_ms, uint32_t now_ms, int extra_delay_ms);

  void GetAudioJitterAndLossStat(JitterAndLostStatistics& jitter, AudioConcealmeantStatistics& concealment) const;

  // The sampling frequency of the codec now played, 0 before the first packet.
  int CurrentFrequency() const;

  // How long received sound waits before it goes to the output: a delivered
  // packet's time in the jitter buffer plus the decoded audio ahead of it,
  // averaged over about 16 deliveries; -1 before the first. The jitter
  // buffer's own delay moves only in steps of more than 50 ms.
  int HeldMs() const { return held_x16_ < 0 ? -1 : (held_x16_ + 8) / 16; }
  // The delay the jitter buffer steers that wait to (its target, from the
  // last playout call's minimum); -1 before the first call.
  int TargetMs() const;

 private:
  struct Desc {
    VoiceCodec codec{};
    int index = -1;
    int clock_rate = 0;
    int frame_split = 0;  // 0 whole payload, > 0 bytes per call, < 0 chosen per packet
    std::unique_ptr<ACMGenericCodec> instance;
    WebRtcNetEQ_CodecDef def;
  };

  // Counter indexes, in the order of AudioConcealmeantStatistics.
  enum { kDecodedNormal, kDecodedAccel, kProducedAccel, kDecodedSlow, kProducedSlow, kConcealed, kCounters };

  bool Prepare(Desc& d, uint32_t ssrc);
  bool Decode(Desc& d, const uint8_t* payload, int length, int* decoded);
  void Stretch(int16_t* at, int count, int frequency, int mode);
  void Count(int mode, int decoded, int produced);
  int Conceal(Desc& d, int mode);
  void FillGap(const Desc& d, const jb_packet_header& pkt);
  void LeadIn(const Desc& d, int lead_ms);
  void ConcealAhead(int samples, int frequency);

  jb_state* jb_ = nullptr;
  int16_t buffer_[kOutputSamples] = {};
  int buffered_ = 0;
  int held_x16_ = -1;  // ms x 16
  int min_delay_ms_ = -1;  // the last playout call's
  plc_state plc_{};
  uint32_t counters_[kCounters] = {};
  uint32_t last_decoded_ssrc_ = 0;
  uint32_t last_estimator_ssrc_ = 0;
  JitterEstimator estimator_;
  std::map<int, Desc> descs_;
  Desc* current_ = nullptr;
  // Where the stream played last stands: the sequence number and RTP
  // timestamp due next, and the samples concealed since (a lost packet's
  // time is concealed, never skipped).
  bool played_ = false;
  uint32_t played_ssrc_ = 0;
  uint16_t next_seq_ = 0;
  uint32_t next_ts_ = 0;
  uint32_t last_duration_ts_ = 0;
  int concealed_since_ = 0;
  // The end of the last playout time SkipPlayout played out, and the time of
  // the last playout call.
  bool skipping_ = false;
  bool skipped_ = false;
  uint32_t skipped_until_ms_ = 0;
  uint32_t last_out_ms_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODING_WEBRTC_NETEQ_H_
