#include "coding/webrtc_neteq.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "codec_db/acm_codec_database.h"
#include "codecs/acm_codecs_internal.h"
#include "coding/audio_coding_module.h"
#include "jitter/voip_jitter_buffer.h"

namespace webrtc {

namespace {

constexpr int kRedHeaderBytes = 4;

int ClockRate(int index, const VoiceCodec& c) {
  if (index == kG722 || index == kG722_2ch) return c.plfreq / 2;
  if (index == kOpusUwb && c.plfreq == 32000) return 48000;
  return c.plfreq;
}

int FrameSplit(int index) {
  if (index == kG729) return 10;
  if (index == kILBC) return -1;
  return 0;
}

// iLBC payloads carry whole 20 ms (38-byte) or 30 ms (50-byte) frames.
int IlbcSplit(int length) {
  if (length >= 38 && length <= 456 && length % 38 == 0) return 38;
  if (length >= 50 && length <= 600 && length % 50 == 0) return 50;
  return -1;
}

}  // namespace

int WebRtcNetEQ_RedundancySplit(RTPPacket_t* packets, int max_packets, int* count) {
  if (!packets || !count || max_packets < 1) return -1;
  const RTPPacket_t whole = packets[0];
  for (int i = 0; i < max_packets; ++i) {
    packets[i].payloadType = -1;
    packets[i].payloadLen = 0;
  }
  *count = 0;
  const uint8_t* p = whole.payload;
  const int total = whole.payloadLen;
  if (!p || total < 1) return -1;
  if (p[0] & 0x80) {
    if (max_packets < 2) return -1;
    // A sender may stack several redundant blocks (4-byte headers while the
    // flag bit is set, then the primary's 1-byte header; the data follows in
    // header order). Only the block nearest the primary is kept, but every
    // header is walked so the primary is found where it really starts.
    int header = 0, before = 0, kept_at = 0, offset = 0, block = 0, block_pt = 0;
    for (; header < total && (p[header] & 0x80); header += kRedHeaderBytes) {
      if (header + kRedHeaderBytes >= total) return -1;
      const uint8_t* h = p + header;
      offset = (h[1] << 6) | (h[2] >> 2);
      block = ((h[2] & 0x03) << 8) | h[3];
      if (block == 0) return -1;
      block_pt = h[0] & 0x7F;
      kept_at = before;
      before += block;
    }
    const int data = header + 1;
    const int primary = total - data - before;
    if (primary <= 0) return -1;
    RTPPacket_t& red = packets[1];
    red = whole;
    red.payloadType = block_pt;
    red.payload = p + data + kept_at;
    red.payloadLen = static_cast<int16_t>(block);
    red.starts_byte1 = (data + kept_at) & 1;
    red.seqNumber = static_cast<uint16_t>(whole.seqNumber - 1);
    red.timeStamp = whole.timeStamp - static_cast<uint32_t>(offset);
    RTPPacket_t& main = packets[0];
    main = whole;
    main.payloadType = p[header] & 0x7F;
    main.payload = p + data + before;
    main.payloadLen = static_cast<int16_t>(primary);
    main.starts_byte1 = (data + before) & 1;
    *count = 2;
    return 0;
  }
  if (total - 1 <= 0) return -1;
  RTPPacket_t& main = packets[0];
  main = whole;
  main.payloadType = p[0] & 0x7F;
  main.payload = p + 1;
  main.payloadLen = static_cast<int16_t>(total - 1);
  main.starts_byte1 = 1;
  *count = 1;
  return 0;
}

WebRtcNetEQ::WebRtcNetEQ() : jb_(jb_new(kRingBytes)) {
  estimator_.init(kEstimatorWindow);
  for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    const VoiceCodec* c = ACMCodecDB::GetCodecById(i);
    if (c && c->channels != 2) registerReceiveVoicePayload(i, *c);
  }
}

WebRtcNetEQ::~WebRtcNetEQ() {
  jb_delete(jb_);
  for (auto& [pt, d] : descs_)
    if (d.instance) d.instance->DestructDecoder();
}

void WebRtcNetEQ::registerReceiveVoicePayload(int index, const VoiceCodec& codec) {
  Desc& d = descs_[codec.pltype];
  if (current_ == &d) current_ = nullptr;
  if (d.instance) d.instance->DestructDecoder();
  d.instance.reset();
  d.def = WebRtcNetEQ_CodecDef();
  d.codec = codec;
  d.index = index;
  d.clock_rate = ClockRate(index, codec);
  d.frame_split = FrameSplit(index);
}

int WebRtcNetEQ::RecIn(const WebRtcNetEQ_RTPInfo* info, const uint8_t* payload, int16_t length,
                       uint32_t arrival_ms) {
  if (!jb_ || !info || length < 0 || length > kMaxPayloadBytes || (length > 0 && !payload)) return -1;
  // Stamped inside playout time that was skipped, and due (its arrival plus
  // the target delay) before where playout stands now: it is behind the
  // playout position, as lost as if it had never come.
  if (skipped_ && static_cast<int32_t>(arrival_ms - skipped_until_ms_) <= 0 &&
      static_cast<int32_t>(arrival_ms + static_cast<uint32_t>(TargetMs()) - last_out_ms_) <= 0) {
    return 0;
  }
  RTPPacket_t pieces[2];
  pieces[0].seqNumber = info->sequenceNumber;
  pieces[0].timeStamp = info->timeStamp;
  pieces[0].ssrc = info->SSRC;
  pieces[0].payloadType = info->payloadType;
  pieces[0].payload = payload;
  pieces[0].payloadLen = length;
  int count = 1;
  if (info->payloadType == kRedPayloadType) {
    if (WebRtcNetEQ_RedundancySplit(pieces, 2, &count) != 0) return -1;
    for (int i = 0; i < count; ++i) {
      const RTPPacket_t& piece = pieces[i];
      if (piece.payloadLen < 0 || piece.payload < payload || piece.payload + piece.payloadLen > payload + length)
        return -1;
    }
  }
  bool fed_estimator = false;
  for (int i = count - 1; i >= 0; --i) {
    const RTPPacket_t& piece = pieces[i];
    auto it = descs_.find(piece.payloadType);
    if (it == descs_.end()) continue;
    const Desc& d = it->second;
    jb_put_data(jb_, piece.payload, piece.payloadLen, piece.ssrc, piece.payloadType, piece.seqNumber,
                static_cast<int>(arrival_ms), piece.timeStamp, d.clock_rate);
    if (!fed_estimator && d.clock_rate != 0) {
      fed_estimator = true;
      if (piece.ssrc != last_estimator_ssrc_) {
        estimator_.partialReset();
        last_estimator_ssrc_ = piece.ssrc;
      }
      const uint64_t ts90 = static_cast<uint64_t>(piece.timeStamp) * 90000u / static_cast<uint64_t>(d.clock_rate);
      estimator_.onPacket(arrival_ms, static_cast<uint32_t>(ts90), piece.seqNumber);
    }
  }
  return 0;
}

bool WebRtcNetEQ::Prepare(Desc& d, uint32_t ssrc) {
  if (d.instance) return true;
  current_ = nullptr;
  last_decoded_ssrc_ = 0;
  VoiceCodec create = d.codec;
  create.pacsize = 0;
  auto instance = CreateCodecInstance(create, 0);
  if (!instance) return false;
  if (!instance->DecoderInitialized() && !instance->InitDecoder(d.codec)) return false;
  WebRtcNetEQ_CodecDef def;
  if (instance->GetCodecDef(def, d.codec) != 0) {
    instance->DestructDecoder();
    return false;
  }
  d.instance = std::move(instance);
  d.def = def;
  last_decoded_ssrc_ = ssrc;
  return true;
}

// Decodes one payload after the buffered samples, split bytes at a time, each
// call told the room left. *decoded is the sum of the decoders' results
// (negative when they refused everything); false when the payload cannot be
// split into the codec's frames.
bool WebRtcNetEQ::Decode(Desc& d, const uint8_t* payload, int length, int* decoded_out) {
  int split = d.frame_split;
  if (split < 0) {
    split = IlbcSplit(length);
    if (split < 0) return false;
  }
  if (split == 0) split = length;
  int decoded = 0, written = 0;
  for (int at = 0; at < length; at += split) {
    const int bytes = std::min(split, length - at);
    int16_t speech_type = 1;
    const int room = kOutputSamples - buffered_ - written;
    const int n = room > 0 ? d.def.decode(d.def.codec_state, payload + at, bytes, buffer_ + buffered_ + written, room,
                                          &speech_type)
                           : -1;
    decoded += n;
    if (n > 0) written += n;
  }
  // A refused piece among decoded ones still leaves only the samples written.
  *decoded_out = decoded > 0 ? std::min(decoded, written) : decoded;
  return true;
}

void WebRtcNetEQ::Count(int mode, int decoded, int produced) {
  switch (mode) {
    case PLC_MODE_SLOW:
      counters_[kDecodedSlow] += static_cast<uint32_t>(decoded);
      counters_[kProducedSlow] += static_cast<uint32_t>(produced);
      break;
    case PLC_MODE_ACCELERATE:
    case PLC_MODE_ACCELERATE_STRONG:
      counters_[kDecodedAccel] += static_cast<uint32_t>(decoded);
      counters_[kProducedAccel] += static_cast<uint32_t>(produced);
      break;
    case PLC_MODE_NORMAL:
      counters_[kDecodedNormal] += static_cast<uint32_t>(decoded);
      break;
    default:
      break;
  }
}

void WebRtcNetEQ::Stretch(int16_t* at, int count, int frequency, int mode) {
  const int r = PLC_put_pcm(&plc_, at, count, kOutputSamples - buffered_, frequency, mode);
  if (r > 0) buffered_ += std::min(r, kOutputSamples - buffered_);
  Count(mode, count, r > 0 ? r : 0);
}

// One step of concealment after the buffered samples: the codec's own when
// it has one, else the engine's. Counted as concealed by what it produced.
int WebRtcNetEQ::Conceal(Desc& d, int mode) {
  const int frequency = d.codec.plfreq;
  const int need = frequency / 100;
  const int before = buffered_;
  int r = 0;
  if (d.def.decode_plc) r = d.def.decode_plc(d.def.codec_state, buffer_ + buffered_, 1, kOutputSamples - buffered_);
  if (r > 0) {
    const int produced = PLC_put_pcm(&plc_, buffer_ + buffered_, r, kOutputSamples - buffered_, frequency, mode);
    if (produced > 0) buffered_ += std::min(produced, kOutputSamples - buffered_);
    counters_[kConcealed] += static_cast<uint32_t>(r);
  } else {
    const int n = PLC_put_pcm(&plc_, buffer_ + buffered_, need, kOutputSamples - buffered_, frequency,
                              PLC_MODE_CONCEAL);
    if (n > 0) buffered_ += std::min(n, kOutputSamples - buffered_);
    counters_[kConcealed] += static_cast<uint32_t>(need);
  }
  return buffered_ - before;
}

// A packet that follows missing ones of the same stream plays after the
// missing time: what the playout calls have not concealed yet (the jitter
// buffer may deliver up to a step early, or a late call may cover less) is
// concealed now, at most kMaxGapFillMs.
void WebRtcNetEQ::FillGap(const Desc& d, const jb_packet_header& pkt) {
  if (!played_ || pkt.ssrc != played_ssrc_ || pkt.seq == next_seq_ || d.clock_rate <= 0) return;
  const int32_t gap_ts = static_cast<int32_t>(pkt.rtp_timestamp - next_ts_);
  if (gap_ts <= 0) return;
  const int frequency = d.codec.plfreq;
  const int64_t gap = static_cast<int64_t>(gap_ts) * frequency / d.clock_rate;
  const int64_t fill = std::min<int64_t>(gap - concealed_since_, kMaxGapFillMs * frequency / 1000);
  if (fill <= 0) return;
  ConcealAhead(static_cast<int>(fill), frequency);
  concealed_since_ += static_cast<int>(fill);
}

// `samples` of concealment after the buffered ones, counted as concealed.
void WebRtcNetEQ::ConcealAhead(int samples, int frequency) {
  const int n = PLC_put_pcm(&plc_, buffer_ + buffered_, samples, kOutputSamples - buffered_, frequency,
                            PLC_MODE_CONCEAL);
  if (n > 0) buffered_ += std::min(n, kOutputSamples - buffered_);
  counters_[kConcealed] += static_cast<uint32_t>(samples);
}

// The time until a starting packet is due, ahead of it in the step it is
// played in: silence before anything was played, else more concealment.
void WebRtcNetEQ::LeadIn(const Desc& d, int lead_ms) {
  lead_ms = std::clamp(lead_ms, 0, JB_PLAYOUT_STEP_MS - 1);
  const int frequency = d.codec.plfreq;
  const int lead = std::min(lead_ms * frequency / 1000, kOutputSamples - buffered_);
  if (lead <= 0) return;
  if (!played_) {
    std::memset(buffer_ + buffered_, 0, static_cast<size_t>(lead) * sizeof(int16_t));
    buffered_ += lead;
    return;
  }
  ConcealAhead(lead, frequency);
}

int WebRtcNetEQ::RecOut10ms(int16_t* out, int* out_samples, bool, uint32_t now_ms, int extra_delay_ms,
                            int* out_delay_ms) {
  if (!jb_ || !out || !out_samples) return -1;
  int delay_sink = 0;
  int* delay = out_delay_ms ? out_delay_ms : &delay_sink;
  last_out_ms_ = now_ms;
  for (int step = 0; step < kMaxStepsPerCall; ++step) {
    const int need = current_ ? current_->codec.plfreq / 100 : 0;
    if (current_ && buffered_ >= need) {
      std::memcpy(out, buffer_, need * sizeof(int16_t));
      *out_samples = need;
      buffered_ -= need;
      std::memmove(buffer_, buffer_ + need, buffered_ * sizeof(int16_t));
      return 0;
    }
    min_delay_ms_ = std::min(extra_delay_ms + 100, 2000);
    // Playout starts (and starts again after a stall) with the packet whose
    // due time, its arrival plus the least delay, falls within this step:
    // it is let out up to a step early and played that much into the step,
    // so that a call's wait starts at its floor whatever the phase of the
    // playout calls against the packets' arrivals.
    const bool starting = !jb_->playing;
    const int asked = starting ? std::max(min_delay_ms_ - (JB_PLAYOUT_STEP_MS - 1), 0) : min_delay_ms_;
    const jb_packet_header* pkt = jb_get_packet(jb_, 1, asked, 2000, 20, static_cast<int>(now_ms), delay);
    *delay = std::max(*delay - extra_delay_ms, 100);
    if (!pkt && !current_) {
      *out_samples = 160;
      std::memset(out, 0, 160 * sizeof(int16_t));
      return 0;
    }
    Desc* d = current_;
    int decoded = 0;
    if (pkt) {
      auto it = descs_.find(pkt->payload_type);
      if (it == descs_.end() || pkt->length <= 0 || !Prepare(it->second, pkt->ssrc)) {
        jb_free_packet(jb_, pkt);
        return -1;
      }
      d = &it->second;
      current_ = d;
      if (pkt->ssrc != last_decoded_ssrc_ && d->def.decoder_init) {
        d->def.decoder_init(d->def.codec_state);
        last_decoded_ssrc_ = pkt->ssrc;
      }
      FillGap(*d, *pkt);
      if (starting) LeadIn(*d, min_delay_ms_ - static_cast<int>(now_ms - static_cast<uint32_t>(pkt->arrival_ms)));
      const int held = static_cast<int>(now_ms - static_cast<uint32_t>(pkt->arrival_ms)) +
                       buffered_ * 1000 / std::max(d->codec.plfreq, 1000);
      held_x16_ = held_x16_ < 0 ? held * 16 : held_x16_ - (held_x16_ + 8) / 16 + held;
      if (d->def.decode) {
        const auto* payload = reinterpret_cast<const uint8_t*>(pkt) + JB_HEADER_BYTES;
        if (!Decode(*d, payload, pkt->length, &decoded)) {
          jb_free_packet(jb_, pkt);
          return -1;
        }
      }
    }
    // Skipped time plays at normal speed: the jitter buffer sees at once the
    // packets that came one by one meanwhile, and stretching what nobody
    // hears would only move the playout off where it would have stood.
    const int mode = skipping_ ? PLC_MODE_NORMAL : jb_plc_mode(jb_->stretch);
    const int frequency = d->codec.plfreq;
    if (decoded > 0) {
      Stretch(buffer_ + buffered_, decoded, frequency, mode);
    } else if (decoded == 0) {
      const int concealed = Conceal(*d, mode);
      if (!pkt) concealed_since_ += concealed;
    }
    if (pkt) {
      if (decoded > 0 && d->clock_rate > 0)
        last_duration_ts_ = static_cast<uint32_t>(static_cast<int64_t>(decoded) * d->clock_rate / frequency);
      played_ = true;
      played_ssrc_ = pkt->ssrc;
      next_seq_ = static_cast<uint16_t>(pkt->seq + 1);
      next_ts_ = pkt->rtp_timestamp + last_duration_ts_;
      concealed_since_ = 0;
    }
    if (pkt) jb_free_packet(jb_, pkt);
  }
  return -1;
}

void WebRtcNetEQ::SkipPlayout(int missed_ms, uint32_t now_ms, int extra_delay_ms) {
  if (!jb_ || missed_ms < 10) return;
  const int steps = std::min(missed_ms, kMaxSkipMs) / 10;
  int16_t discard[kOutputSamples];
  skipping_ = true;
  for (int i = steps; i >= 1; --i) {
    int samples = 0, delay = 0;
    RecOut10ms(discard, &samples, false, now_ms - static_cast<uint32_t>(i * 10), extra_delay_ms, &delay);
  }
  skipping_ = false;
  skipped_ = true;
  skipped_until_ms_ = now_ms;
}

void WebRtcNetEQ::GetAudioJitterAndLossStat(JitterAndLostStatistics& jitter,
                                            AudioConcealmeantStatistics& concealment) const {
  jitter = estimator_.stats();
  const uint32_t divisor = current_ ? static_cast<uint32_t>(current_->codec.plfreq / 1000) : 32u;
  uint32_t ms[kCounters];
  for (int i = 0; i < kCounters; ++i) ms[i] = divisor ? counters_[i] / divisor : counters_[i];
  concealment.decodedNormal = ms[kDecodedNormal];
  concealment.decodedAccelerate = ms[kDecodedAccel];
  concealment.producedAccelerate = ms[kProducedAccel];
  concealment.decodedSlowDown = ms[kDecodedSlow];
  concealment.producedSlowDown = ms[kProducedSlow];
  concealment.concealed = ms[kConcealed];
}

int WebRtcNetEQ::TargetMs() const {
  return jb_ && min_delay_ms_ >= 0 ? jb_target_delay(jb_, min_delay_ms_, 2000, 20) : -1;
}

int WebRtcNetEQ::CurrentFrequency() const { return current_ ? current_->codec.plfreq : 0; }

}  // namespace webrtc
