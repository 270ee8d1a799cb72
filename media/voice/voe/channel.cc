/*
 * Joins one voice channel's network side to its playout side. Received packets pass through the
 * RTP module into the decoder; playout pulls them out again as 10 ms frames, which go through
 * far-end processing, volume, mute, an optional external processor and the level meter. Packets to
 * be sent come from the RTP module and are handed to the observer. The recursive lock_ guards the
 * send state, the callbacks and the delay report, the NTP times and the level meter have locks of
 * their own, and single values such as volume and extra delay are atomics. InitVoiceChannel has to
 * succeed before sound flows.
 */
#include "voe/channel.h"

#include <cstdio>
#include <cstdlib>

#include "apm/audio_processing.h"
#include "audio_device/playout_buffer_steps.h"
#include "audio/audio_frame_operations.h"
#include "device/audio_device_module.h"
#include "voe/output_mixer.h"
#include "voe/statistics.h"
#include "voe/transmit_mixer.h"
#include "base/timeutils.h"

namespace webrtc {
namespace voe {

namespace {
using Ns = AudioProcessing::NoiseSuppression;
using Agc = AudioProcessing::GainControl;
}  // namespace

// Only creates the decoder and the far-end module and registers nothing. Either may come out null,
// which InitVoiceChannel checks, so that call has to follow before the channel is used.
Channel::Channel(int id, Statistics& statistics, OutputMixer& mixer, AudioDeviceModule* adm, RtpRtcpImpl& rtp,
                 VoiceChannelObserver& observer)
    : id_(id),
      rtp_(rtp),
      decoder_(AudioDecodingModule::CreateAudioDecodingModule(id), &AudioDecodingModule::DestroyAudioDecodingModule),
      statistics_(statistics),
      mixer_(mixer),
      adm_(adm),
      observer_(observer),
      far_end_(AudioProcessing::CreateAudioProcessing(id)) {}

// Takes the channel out of everything that can call it before freeing what those calls use:
// GetAudioFrame needs both decoder_ and far_end_, so leaving the mixer comes first and the two
// resets come last. StopSend also needs the decoder, to switch its warning tone off.
Channel::~Channel() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    playback_processor_ = nullptr;
    external_playback_ = false;
  }
  StopSend();
  // joined_mixer_ is set only once InitVoiceChannel has joined, so a channel whose set-up failed
  // does not try to leave.
  if (joined_mixer_) mixer_.SetMixabilityStatus(*this, false);
  rtp_.RegisterSendTransport(nullptr);
  rtp_.RegisterRtpAudioChannelFeedback(nullptr);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The closing report skips the thresholds, so the time of 0 is not compared with anything. It
    // reads the decoder's figures and must therefore precede the reset.
    ReportDelay(0, true);
  }
  decoder_.reset();
  far_end_.reset();
}

// Joins the mixer last, since frames can be pulled from then on and the far-end module should be
// configured by that time. A missing module or a refused join fails the call; a far-end setting
// that fails only leaves a warning.
int Channel::InitVoiceChannel() {
  rtp_.RegisterRtpAudioChannelFeedback(this);
  rtp_.RegisterSendTransport(this);
  if (!far_end_ || !decoder_) {
    statistics_.SetLastError(VE_NO_MEMORY, kTraceCritical,
                             "Channel::Init() failed to create the far-end AudioProcessing module");
    return -1;
  }
  struct Step {
    int result;
    int error;
    const char* message;
  };
  // The calls run here, in the order written, while the array is being filled. A failing one does
  // not stop those after it; the loop below merely reports the results.
  const Step steps[] = {
      {far_end_->set_sample_rate_hz(8000), VE_APM_ERROR,
       "Channel::Init() failed to set the sample rate to 8K for far-end AP module"},
      {far_end_->set_num_channels(1, 1), VE_SOUNDCARD_ERROR,
       "Init() failed to set channels for the primary audio stream"},
      {far_end_->high_pass_filter()->Enable(false, false), VE_APM_ERROR,
       "Channel::Init() failed to set the high-pass filter for far-end AP module"},
      {far_end_->noise_suppression()->set_level(Ns::kModerate), VE_APM_ERROR,
       "Init() failed to set noise reduction level for far-end AP module"},
      {far_end_->noise_suppression()->Enable(false), VE_APM_ERROR,
       "Init() failed to set noise reduction state for far-end AP module"},
      {far_end_->gain_control()->set_mode(Agc::kAdaptiveDigital), VE_APM_ERROR,
       "Init() failed to set AGC mode for far-end AP module"},
      {far_end_->gain_control()->Enable(false), VE_APM_ERROR, "Init() failed to set AGC state for far-end AP module"},
  };
  // Each a warning: the channel plays without far-end processing.
  for (const Step& s : steps) {
    if (s.result != 0) statistics_.SetLastError(s.error, kTraceWarning, s.message);
  }
  if (mixer_.SetMixabilityStatus(*this, true) != 0) {
    statistics_.SetLastError(VE_AUDIO_CONF_MIX_MODULE_ERROR, kTraceError, "failed to add participant to mixer");
    return -1;
  }
  joined_mixer_ = true;
  return 0;
}

// ---- receive ----

int Channel::IncomingPacket(const void* data, int length, uint32_t now_ms) {
  // The length is handed on as 16 bits, so 65535 is the largest that survives the cast; 65536
  // would turn into 0.
  if (!data || length <= 0 || length > 0xFFFF) return -1;
  // Taken before the RTP module sees the packet, so the time added to to_jitter_x16_ covers both
  // parsing and queueing.
  const int64_t arrived_us = talk_base::TimeMicros();
  bool new_ssrc = false, sender_report = false;
  WebRtcRTPHeader header;
  const uint8_t* payload = nullptr;
  uint32_t payload_length = 0;
  NTPTimers ntp;
  const int result = rtp_.IncomingRtpPacket(static_cast<const uint8_t*>(data), static_cast<uint16_t>(length), now_ms,
                                            new_ssrc, header, &payload, &payload_length, ntp, sender_report);
  {
    std::lock_guard<std::mutex> lock(ntp_lock_);
    // The old sender's times are cleared before a report is stored, so a packet that brings both a
    // new SSRC and a sender report ends with the new times kept. Both happen even when the result
    // is negative.
    if (new_ssrc) remote_ntp_ = NTPTimers();
    if (sender_report) remote_ntp_ = ntp;
  }
  if (result < 0) return -1;
  // A packet accepted without a payload has nothing for the decoder and counts as a success.
  if (payload && payload_length > 0) {
    const int put = decoder_->OnReceivedRtpPayloadData2(payload, static_cast<int>(payload_length), header, now_ms);
    SendDelayAccount::Add(to_jitter_x16_, static_cast<uint32_t>((talk_base::TimeMicros() - arrived_us) / 1000));
    return put;
  }
  return 0;
}

void Channel::OnApplicationDataReceived(uint8_t subtype, uint32_t name, uint16_t length, const void* data) {
  observer_.OnApplicationDataReceived(subtype, name, static_cast<const uint8_t*>(data), length);
}

// Holds lock_. The call's delay stage by stage, beside the jitter buffer's
// own figure (which moves in steps of more than 50 ms): on the send side
// this engine's sound in its sound device, to the encoder, while its packet
// fills and on to the wire; on the receive side the peer's packets' way into
// the jitter buffer, how long received sound really waits there, its way
// through the channel and then its time in the sound device. The peer's
// send side and this receive side add up to what is heard here. Printed when
// it has moved (at most once a second), so that a call whose delay changes
// on a loaded machine can be followed, and when the channel goes.
void Channel::ReportDelay(uint32_t now_ms, bool going) {
  const int held = decoder_->HeldMs();
  uint16_t device = 0;
  // Without a held time or a playout delay from the device there is nothing useful to add up, so
  // no report is made. A missing recording delay is milder and counts as 0 below.
  if (held < 0 || !adm_ || adm_->GetPlayoutDelay(&device) != 0) return;
  uint16_t capture = 0;
  if (adm_->GetRecordingDelay(&capture) != 0) capture = 0;
  // Loaded once, so all three send figures come from the same account. Null gives zeros for them.
  const SendDelayAccount* send = send_account_.load();
  const uint32_t to_encoder = send ? SendDelayAccount::Ms(send->to_encoder_x16) : 0;
  const uint32_t in_encoder = send ? SendDelayAccount::Ms(send->in_encoder_x16) : 0;
  const uint32_t to_wire = send ? SendDelayAccount::Ms(send->to_wire_x16) : 0;
  const uint32_t to_jitter = SendDelayAccount::Ms(to_jitter_x16_);
  const uint32_t playout = SendDelayAccount::Ms(playout_x16_);
  // Only these terms decide whether the delay has moved. The time into the jitter buffer and the
  // playout time are printed as well, but a change in them alone brings no report.
  const int account = held + device + static_cast<int>(capture + to_encoder + in_encoder + to_wire);
  // A negative reported_delay_ms_ means nothing has been printed yet, so the first figure goes out
  // at once. Later ones need both a large enough move and enough time since the last. The
  // comparison is with the last printed figure, so a slow drift adds up until it is reported.
  if (!going && reported_delay_ms_ >= 0 &&
      (std::abs(account - reported_delay_ms_) <= kDelayReportStepMs || now_ms - reported_at_ms_ < kDelayReportMinMs))
    return;
  reported_delay_ms_ = account;
  reported_at_ms_ = now_ms;
  std::fprintf(stderr,
               "voice channel %d: received sound waits %d ms, then %u ms in the sound device; sent sound: capture "
               "%u ms, to the encoder %u ms, in the encoder %u ms, to the wire %u ms; received sound: wire to the "
               "jitter buffer %u ms, held %d ms, playout write to the device %u ms, in the device %u ms; the jitter "
               "buffer aims at %d ms\n",
               id_, held, device, capture, to_encoder, in_encoder, to_wire, to_jitter, held, playout, device,
               decoder_->TargetMs());
}

void Channel::PlayoutTimeMissed(int missed_ms, uint32_t now_ms) {
  decoder_->SkipPlayout(missed_ms, now_ms, extra_delay_ms_.load());
}

// The held time, the target and the step together decide how much waiting sound to drop; 0 leaves
// playout as it is. A negative step counts as 0, because cast to unsigned -10 would become
// 4294967286.
void Channel::PlayoutBufferSteppedBack(int step_ms, uint32_t now_ms) {
  const int shed = PlayoutBufferSteps::ToShedMs(decoder_->HeldMs(), decoder_->TargetMs(),
                                                static_cast<uint32_t>(step_ms > 0 ? step_ms : 0));
  if (shed) decoder_->SkipPlayout(shed, now_ms, extra_delay_ms_.load());
}

// The order of the stages matters: decode, report voice activity, far-end processing, volume,
// mute, external processor, level. A decoder with nothing to give ends the call with -1 before any
// of the rest, and the mixer then passes over this channel. A muted channel still goes through all
// of it, so its decoder keeps being read.
int32_t Channel::GetAudioFrame(int frequency, AudioFrame& frame, uint32_t now_ms) {
  const int64_t asked_us = talk_base::TimeMicros();
  int delay = kMinPlayoutDelayMs;
  if (decoder_->GetPlayoutData10Ms(frequency, frame, now_ms, extra_delay_ms_.load(), &delay) != 0) return -1;
  playout_delay_ms_.store(delay);
  {
    // lock_ is held for short stretches only and not during far-end processing. The observer is
    // called with it held; as the mutex is recursive, the observer may call back into this channel
    // on the same thread.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ReportDelay(now_ms, false);
    if (rx_vad_enabled_ && rx_vad_observer_) {
      const int decision = frame.vad_activity_ == AudioFrame::kVadActive ? 1 : 0;
      // Only changes are passed on: after a 0, the decisions 1, 1, 1, 0 give two calls, one at the
      // first 1 and one at the last 0.
      if (decision != old_vad_decision_) {
        rx_vad_observer_->OnRxVad(id_, decision);
        old_vad_decision_ = decision;
      }
    }
  }
  frame.id_ = id_;
  // The far-end module starts at 8000 Hz mono, so the first frame in another format reconfigures
  // it; later frames in that same format skip this.
  if (far_end_->sample_rate_hz() != frame.sample_rate_hz_) far_end_->set_sample_rate_hz(frame.sample_rate_hz_);
  if (far_end_->num_input_channels() != frame.num_channels_) {
    far_end_->set_num_channels(frame.num_channels_, frame.num_channels_);
  }
  int channels = frame.num_channels_;
  int vad = frame.vad_activity_;
  // Channel count and voice activity go in as local copies. What the processing writes there does
  // not reach the frame, so the mixer still sees the decoder's own decision.
  far_end_->ProcessCapturedStream(frame.data_, frame.samples_per_channel_, frame.sample_rate_hz_, &channels, &vad);
  const float scale = volume_scale_.load();
  // Scales within 0.99 to 1.01 count as unity and leave the samples untouched: 0.995 does nothing,
  // 0.5 halves them.
  if (scale < 0.99f || scale > 1.01f) AudioFrameOperations::ScaleWithSat(scale, frame);
  // Muting comes before the external processor and the level meter, so both of them get silence
  // from a muted channel.
  if (!playing_.load()) AudioFrameOperations::Mute(frame);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (external_playback_ && playback_processor_) {
      // Works on the frame's own samples, so anything the processor changes is what gets measured
      // and mixed.
      playback_processor_->ExternalMediaProcessing(id_, kPlaybackPerChannel, frame.data_,
                                                   static_cast<uint32_t>(frame.samples_per_channel_),
                                                   static_cast<uint32_t>(frame.sample_rate_hz_),
                                                   frame.num_channels_ == 2);
    }
  }
  std::lock_guard<std::mutex> lock(level_lock_);
  output_level_.ComputeLevel(frame);
  SendDelayAccount::Add(playout_x16_, static_cast<uint32_t>((talk_base::TimeMicros() - asked_us) / 1000));
  return 0;
}

// Digital gain control runs only while this channel is the sole participant: 1 turns it on, 2
// turns it off. The mixer calls this before every frame, so a change in the count takes effect
// with the next one.
void Channel::ConfigureForConference(int participants) {
  far_end_->gain_control()->enable_digital_agc(participants <= 1);
}

// ---- send ----

int Channel::SendRtpPacket(const void* data, int length) {
  if (SendDelayAccount* send = send_account_.load()) {
    // Read once, so that the test for 0 and the subtraction use the same hand-off. A wait of 2500
    // us is added as 2 ms; one of 1200000 us is left out.
    const int64_t handed = send->handed_at_us.load();
    const int64_t waited_us = talk_base::TimeMicros() - handed;
    // Only a packet of the last hand-off (a late one still counts, up to a
    // second): telephone events and retransmissions have no hand-off.
    if (handed != 0 && waited_us >= 0 && waited_us < 1000000)
      SendDelayAccount::Add(send->to_wire_x16, static_cast<uint32_t>(waited_us / 1000));
  }
  return observer_.SendAudioPacket(data, length);
}

int Channel::SendRTCPPacket(const void* data, int length) { return observer_.SendAudioRTCPPacket(data, length); }

// The decoder's warning tone and the RTP sending status follow sending_ and change with it under
// lock_. A repeated start returns 0 without touching them; StopSend works the same way in reverse.
int Channel::StartSend() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (sending_) return 0;
  sending_ = true;
  decoder_->SetWarningTonePlayoutEnable(true);
  rtp_.SetSendingStatus(true);
  return 0;
}

int Channel::StopSend() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!sending_) return 0;
  sending_ = false;
  decoder_->SetWarningTonePlayoutEnable(false);
  rtp_.SetSendingStatus(false);
  return 0;
}

bool Channel::Sending() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return sending_;
}

// The length is cut to 16 bits and the attenuation to 8, so the caller must keep within 65535 and
// 255: a length of 70000 would arrive as 4464.
int Channel::SendTelephoneEventOutband(uint8_t event, int length_ms, int attenuation_db) {
  return rtp_.SendTelephoneEventOutband(event, static_cast<uint16_t>(length_ms), static_cast<uint8_t>(attenuation_db));
}

// ---- settings and statistics ----

void Channel::MuteIncomingAudio(bool mute) { playing_.store(!mute); }

int Channel::SetChannelOutputVolumeScaling(float scaling) {
  volume_scale_.store(scaling);
  return 0;
}

float Channel::GetChannelOutputVolumeScaling() const { return volume_scale_.load(); }

int8_t Channel::GetSpeechOutputLevel() const {
  std::lock_guard<std::mutex> lock(level_lock_);
  return output_level_.Level();
}

int16_t Channel::GetSpeechOutputLevelFullRange() const {
  std::lock_guard<std::mutex> lock(level_lock_);
  return output_level_.LevelFullRange();
}

void Channel::SetAudioExtraDelayMs(int delay_ms) { extra_delay_ms_.store(delay_ms); }

// The delay is the one from the last successful GetAudioFrame. It is read outside ntp_lock_, so
// the two results may belong to slightly different moments.
int Channel::GetAudioNtpAndDelay(NTPTimers& ntp, int& delay_ms) const {
  {
    std::lock_guard<std::mutex> lock(ntp_lock_);
    ntp = remote_ntp_;
  }
  delay_ms = playout_delay_ms_.load();
  return 0;
}

void Channel::GetAudioJitterAndLossStat(JitterAndLostStatistics& jitter,
                                        AudioConcealmeantStatistics& concealment) const {
  decoder_->GetAudioJitterAndLossStat(jitter, concealment);
}

void Channel::GetAudioBwStatReport(BwEstimatorStatisticReport& report) { rtp_.GetAudioBwStatReport(report); }

// kAgcUnchanged sets the present mode again, and kAgcDefault means adaptive digital. The mode is
// set before the switch, so if only the switch fails the new mode stays in force. rx_agc_enabled_
// changes only when both steps succeed.
int Channel::SetRxAgcStatus(bool enable, AgcModes mode) {
  Agc::Mode agc_mode = far_end_->gain_control()->mode();
  switch (mode) {
    case kAgcUnchanged:
      break;
    case kAgcDefault:
    case kAgcAdaptiveDigital:
      agc_mode = Agc::kAdaptiveDigital;
      break;
    case kAgcFixedDigital:
      agc_mode = Agc::kFixedDigital;
      break;
    default:
      statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetRxAgcStatus() invalid Agc mode");
      return -1;
  }
  if (far_end_->gain_control()->set_mode(agc_mode) != 0) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceError, "SetRxAgcStatus() failed to set Agc mode");
    return -1;
  }
  if (far_end_->gain_control()->Enable(enable) != 0) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceError, "SetRxAgcStatus() failed to set Agc state");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  rx_agc_enabled_ = enable;
  return 0;
}

// Asks the far-end module itself instead of using rx_agc_enabled_. The enabled flag is filled in
// even when an unknown mode makes the call return -1.
int Channel::GetRxAgcStatus(bool& enabled, AgcModes& mode) {
  enabled = far_end_->gain_control()->is_enabled();
  switch (far_end_->gain_control()->mode()) {
    case Agc::kAdaptiveDigital:
      mode = kAgcAdaptiveDigital;
      return 0;
    case Agc::kFixedDigital:
      mode = kAgcFixedDigital;
      return 0;
    default:
      statistics_.SetLastError(VE_APM_ERROR, kTraceError, "GetRxAgcStatus() invalid Agc mode");
      return -1;
  }
}

int Channel::SetRxAgcConfig(const AgcConfig& config) {
  Agc* agc = far_end_->gain_control();
  // The setters run in this order and stop at the first failure; those already done stay in force.
  // All three messages are recorded whichever one failed, so they do not tell which it was.
  if (agc->set_target_level_dbfs(config.targetLeveldBOv) != 0 ||
      agc->set_compression_gain_db(config.digitalCompressionGaindB) != 0 ||
      agc->enable_limiter(config.limiterEnable) != 0) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceError,
                             "SetRxAgcConfig() failed to set target peak |level| (or envelope) of the Agc");
    statistics_.SetLastError(VE_APM_ERROR, kTraceError,
                             "SetRxAgcConfig() failed to set the range in |gain| the digital compression stage may "
                             "apply");
    statistics_.SetLastError(VE_APM_ERROR, kTraceError, "SetRxAgcConfig() failed to set hard limiter to the signal");
    return -1;
  }
  return 0;
}

int Channel::GetRxAgcConfig(AgcConfig& config) {
  Agc* agc = far_end_->gain_control();
  config.targetLeveldBOv = static_cast<uint16_t>(agc->target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<uint16_t>(agc->compression_gain_db());
  config.limiterEnable = agc->is_limiter_enabled();
  return 0;
}

int Channel::SetRxNsStatus(bool enable, NsModes mode) {
  if (mode < kNsUnchanged || mode > kNsVeryHighSuppression) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetRxNsStatus() invalid Ns mode");
    return -1;
  }
  // Indexed by the mode's number, which the range check above keeps inside the table, so the
  // entries must stay in the order of NsModes. The kNsUnchanged case reads the current level
  // instead of the table.
  static const Ns::Level kLevels[] = {Ns::kModerate, Ns::kModerate, Ns::kHigh,    Ns::kLow,
                                      Ns::kModerate, Ns::kHigh,     Ns::kVeryHigh};
  const Ns::Level level = mode == kNsUnchanged ? far_end_->noise_suppression()->level() : kLevels[mode];
  // The level goes first, so suppression is not switched on at an old level. If Enable then fails,
  // the new level remains and rx_ns_enabled_ keeps its old value.
  if (far_end_->noise_suppression()->set_level(level) != 0 || far_end_->noise_suppression()->Enable(enable) != 0) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceError, "SetRxNsStatus() failed to set Ns state");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  rx_ns_enabled_ = enable;
  return 0;
}

// The mode is worked out from the level, so it need not be the one that was set: three table
// entries in SetRxNsStatus are kModerate, and all of them read back as kNsModerateSuppression.
int Channel::GetRxNsStatus(bool& enabled, NsModes& mode) {
  enabled = far_end_->noise_suppression()->is_enabled();
  switch (far_end_->noise_suppression()->level()) {
    case Ns::kLow:
      mode = kNsLowSuppression;
      return 0;
    case Ns::kModerate:
      mode = kNsModerateSuppression;
      return 0;
    case Ns::kHigh:
      mode = kNsHighSuppression;
      return 0;
    case Ns::kVeryHigh:
      mode = kNsVeryHighSuppression;
      return 0;
  }
  statistics_.SetLastError(VE_APM_ERROR, kTraceError, "GetRxNsStatus() invalid Ns mode");
  return -1;
}

int Channel::SetRxHpFilterStatus(bool enable) {
  far_end_->high_pass_filter()->Enable(enable, true);
  return 0;
}

// Holds one observer at a time and refuses a second until the first is removed. Only its address
// is kept, so it has to live until DeRegisterRxVadObserver returns.
int Channel::RegisterRxVadObserver(VoERxVadCallback& observer) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (rx_vad_observer_) {
    statistics_.SetLastError(VE_INVALID_OPERATION, kTraceError, "RegisterRxVadObserver() observer already enabled");
    return -1;
  }
  rx_vad_observer_ = &observer;
  rx_vad_enabled_ = true;
  return 0;
}

// Waits for lock_, so a callback running on another thread finishes first and none follows.
// Removing an observer that is not there is only a warning and returns 0.
int Channel::DeRegisterRxVadObserver() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!rx_vad_observer_) {
    statistics_.SetLastError(VE_INVALID_OPERATION, kTraceWarning, "DeRegisterRxVadObserver() observer already disabled");
    return 0;
  }
  rx_vad_observer_ = nullptr;
  rx_vad_enabled_ = false;
  return 0;
}

// Handles per-channel playback only; other types return 0 and change nothing. The processor is
// kept by address and called from GetAudioFrame with lock_ held, so a slow one holds up the calls
// that need this lock.
int Channel::RegisterExternalMediaProcessing(ProcessingTypes type, VoEMediaProcess& processor) {
  if (type != kPlaybackPerChannel) return 0;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (external_playback_) {
    statistics_.SetLastError(VE_INVALID_OPERATION, kTraceError,
                             "Channel::_RegisterExternalMediaProcessing() output external media already enabled");
    return -1;
  }
  playback_processor_ = &processor;
  external_playback_ = true;
  return 0;
}

// GetAudioFrame tests the flag and the pointer under the same lock, so once this has returned to
// another thread the processor is no longer in use and may be destroyed.
int Channel::DeRegisterExternalMediaProcessing(ProcessingTypes type) {
  if (type != kPlaybackPerChannel) return 0;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!external_playback_) {
    statistics_.SetLastError(VE_INVALID_OPERATION, kTraceWarning,
                             "Channel::DeRegisterExternalMediaProcessing() output external media already disabled");
    return 0;
  }
  playback_processor_ = nullptr;
  external_playback_ = false;
  return 0;
}

}  // namespace voe
}  // namespace webrtc
