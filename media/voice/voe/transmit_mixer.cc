/*
 * Takes each 10 ms block of captured audio, processes and meters it, encodes it once and hands
 * finished packets to the session manager. EncodeAndSend drives the whole path and CaptureDropped
 * keeps its timestamp right over gaps. codec_lock_ guards the capture state, such as timestamp,
 * mute and level; callback_lock_ guards the external processors, the observer and the warnings.
 * callback_lock_ is taken inside codec_lock_, so code holding it must not take codec_lock_. Loss
 * reports come back through OnStatisticsUpdate and tune the encoder, while a repeating message on
 * the worker thread clears the warnings.
 */
#include "voe/transmit_mixer.h"

#include "apm/audio_processing.h"
#include "audio/audio_frame_operations.h"
#include "base/event.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "codec_db/acm_codec_database.h"
#include "system_wrappers/event_wrapper.h"
#include "voe/voice_engine_observer.h"

namespace webrtc {
namespace voe {

namespace {

// The event lives on the stack of the waiting destructor; OnMessage sets it and deletes this
// carrier.
struct FlushData : public talk_base::MessageData {
  talk_base::Event* event;
  explicit FlushData(talk_base::Event* e) : event(e) {}
};

}  // namespace

std::unique_ptr<TransmitMixer> TransmitMixer::CreateTransmitMixer(talk_base::Thread& worker,
                                                                  talk_base::Thread& media) {
  return std::unique_ptr<TransmitMixer>(new TransmitMixer(worker, media));
}

TransmitMixer::TransmitMixer(talk_base::Thread& worker, talk_base::Thread& media)
    : worker_(worker),
      rtp_manager_(std::make_unique<RtpRtcpMgr>(true, &media)),
      encoder_(AudioCodingModule::CreateAudioCodingModule()) {
  rtp_manager_->RegisterRtpAudioFeedback(this);
  encoder_->InitializeSender();
  for (int i = 0; i < ACMCodecDB::GetNumVoiceCodecs(); ++i) {
    const VoiceCodec* codec = ACMCodecDB::GetCodecById(i);
    if (codec && ACMCodecDB::isCodecRED(*codec)) encoder_->RegisterREDCodec(codec->pltype);
  }
}

TransmitMixer::~TransmitMixer() {
  // Drops what is still queued; the flush below then waits for a handler that is already running.
  worker_.Clear(this);
  // Skipped on the worker itself, which would wait for a message only it can handle, and when the
  // worker is not running to handle it.
  if (!worker_.IsCurrent() && worker_.running()) {
    talk_base::Event done(false, false);
    worker_.Post(this, kMsgFlush, new FlushData(&done));
    done.Wait(talk_base::Event::kForever);
  }
  DeRegisterExternalMediaProcessing(kRecordingPerChannel);
  DeRegisterExternalMediaProcessing(kRecordingAllChannelsMixed);
  // Feedback is cut before the manager goes, so it cannot call into a mixer that is being
  // destroyed.
  rtp_manager_->RegisterRtpAudioFeedback(nullptr);
  rtp_manager_.reset();
  encoder_.reset();
}

void TransmitMixer::SetAudioProcessingModule(AudioProcessing* apm) {
  // A block is processed under this lock, so once this returns the former module is no longer in
  // use and may be freed.
  std::lock_guard<std::mutex> lock(codec_lock_);
  apm_ = apm;
}

RtpRtcpImpl* TransmitMixer::CreateAudioRtpRtcpChannel(int channel) {
  return rtp_manager_->CreateRtpRtcpChannel(channel, 0, 0, 0);
}

void TransmitMixer::DestroyAudioRtpRtcpChannel(int channel) { rtp_manager_->DestroyRtpRtcpChannel(channel); }

void TransmitMixer::StartSend() {
  std::lock_guard<std::mutex> lock(codec_lock_);
  sending_ = true;
}

void TransmitMixer::StopSend() {
  std::lock_guard<std::mutex> lock(codec_lock_);
  sending_ = false;
}

bool TransmitMixer::Sending() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return sending_;
}

int TransmitMixer::SetSendCodec(const VoiceCodec& codec, bool minimum_bitrate) {
  std::lock_guard<std::mutex> lock(codec_lock_);
  if (encoder_->SetSendCodec(codec) != 0) return -1;
  if (encoder_->SetMinumunBitrateMode(minimum_bitrate, talk_base::Time()) != 0) return -1;
  // Kept even without a processing module, because ApmProcessStream needs it when the capture's
  // channel count changes. With a stereo codec and a one-channel capture the output is min(1, 2) =
  // 1 now, and min(2, 2) = 2 once the capture turns stereo.
  apm_output_channels_ = codec.channels == 2 ? 2 : 1;
  if (apm_) {
    // The module cannot put out more channels than it takes in; the codec's
    // count applies once the capture brings as many.
    const int input = apm_->num_input_channels();
    if (apm_->set_num_channels(input, std::min(input, apm_output_channels_)) != 0) return -1;
  }
  return 0;
}

void TransmitMixer::UpdateConferenceChannesNumber(unsigned channels) {
  std::lock_guard<std::mutex> lock(codec_lock_);
  if (apm_) apm_->gain_control()->enable_digital_agc(channels < 2);
}

void TransmitMixer::SetVideoEngineSendingStatus(bool sending) { encoder_->SetVideoEngineSendingStatus(sending); }

int TransmitMixer::RegisterExternalMediaProcessing(ProcessingTypes type, VoEMediaProcess& processor) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  // kRecordingPerChannel selects the processor that sees the block after audio processing,
  // kRecordingAllChannelsMixed the one that sees it as captured. Other types return 0 and change
  // nothing.
  if (type == kRecordingPerChannel) processed_input_ = &processor;
  if (type == kRecordingAllChannelsMixed) raw_input_ = &processor;
  return 0;
}

int TransmitMixer::DeRegisterExternalMediaProcessing(ProcessingTypes type) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (type == kRecordingPerChannel) processed_input_ = nullptr;
  if (type == kRecordingAllChannelsMixed) raw_input_ = nullptr;
  return 0;
}

void TransmitMixer::SetInputMute(bool mute) {
  std::lock_guard<std::mutex> lock(codec_lock_);
  mute_ = mute;
}

bool TransmitMixer::GetInputMute() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return mute_;
}

uint32_t TransmitMixer::CaptureLevel() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return capture_level_;
}

int8_t TransmitMixer::SendingAudioLevel_GetLevel() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return level_.Level();
}
int16_t TransmitMixer::SendingAudioLevel_LevelFullRange() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return level_.LevelFullRange();
}
int32_t TransmitMixer::SendingAudioLevel_GetPeak() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return level_.Peak();
}
int TransmitMixer::SendingAudioLevel_GetRMS() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return level_.RMS();
}
int32_t TransmitMixer::SendingAudioLevel_ProcessedMS() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return level_.ProcessedMS();
}
void TransmitMixer::SendingAudioLevel_Reset() {
  std::lock_guard<std::mutex> lock(codec_lock_);
  level_.Clear();
}

uint32_t TransmitMixer::TimestampCounter() const {
  std::lock_guard<std::mutex> lock(codec_lock_);
  return timestamp_;
}

bool TransmitMixer::TypingNoiseWarning() const {
  std::lock_guard<std::mutex> lock(callback_lock_);
  return typing_noise_warning_;
}

bool TransmitMixer::SaturationWarning() const {
  std::lock_guard<std::mutex> lock(callback_lock_);
  return saturation_warning_;
}

int TransmitMixer::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    if (observer_) return -1;
    observer_ = &observer;
  }
  // Must be set before the first run, since RunPeriodic stops at once when it finds false.
  periodic_enabled_.store(true, std::memory_order_seq_cst);
  if (worker_.IsCurrent()) {
    RunPeriodic();
  } else {
    worker_.Post(this, kMsgPeriodic);
  }
  return 0;
}

int TransmitMixer::DeRegisterVoiceEngineObserver() {
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    observer_ = nullptr;
  }
  // A message already queued is left alone: it fires, finds the flag false and does not post
  // again.
  periodic_enabled_.store(false, std::memory_order_seq_cst);
  return 0;
}

void TransmitMixer::RunPeriodic() {
  if (!periodic_enabled_.load(std::memory_order_seq_cst)) return;
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    typing_noise_warning_ = false;
    saturation_warning_ = false;
  }
  // Keeps a single timer going: registering an observer again before the old message fired would
  // otherwise leave two chains running.
  worker_.Clear(this, kMsgPeriodic);
  worker_.PostDelayed(kPeriodicMs, this, kMsgPeriodic);
}

void TransmitMixer::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgFlush: {
      auto* data = static_cast<FlushData*>(msg->pdata);
      // Once this is set the destructor may go on and free the mixer, so nothing after it may
      // touch a member.
      data->event->Set();
      delete data;
      break;
    }
    case kMsgPeriodic:
      RunPeriodic();
      break;
    default:
      delete msg->pdata;
      break;
  }
}

void TransmitMixer::OnStatisticsUpdate(uint32_t max_fraction_lost, uint32_t frame_length_ms, int mode,
                                       uint32_t now_ms) {
  std::lock_guard<std::mutex> lock(codec_lock_);
  // In mode 2 the encoder gets the loss and frame length to control its bit rate. In other modes
  // the loss only switches FEC, which is off at exactly the threshold.
  if (mode == 2) {
    encoder_->SetBiteRateContol(max_fraction_lost, frame_length_ms, now_ms);
  } else {
    encoder_->SetFECStatus(max_fraction_lost > kFecLossThreshold, now_ms);
  }
}

int TransmitMixer::GenerateAudioFrame(AudioFrame& frame, const int16_t* audio, uint32_t samples_per_channel,
                                      uint8_t channels, uint32_t sample_rate, int send_frequency) {
  // The device delivers 10 ms blocks; anything else cannot be resampled as
  // one block and is dropped.
  if (channels < 1 || channels > 2 || sample_rate == 0 || samples_per_channel != sample_rate / 100) return -1;
  // The result is samples per channel: 480 at 48000 Hz with a send rate of 16000 Hz become 160.
  const int out = resampler_.Resample10Msec(audio, static_cast<int>(sample_rate), frame.data_, send_frequency,
                                            channels);
  if (out <= 0) return -1;
  frame.id_ = -1;
  frame.sample_rate_hz_ = send_frequency;
  frame.vad_activity_ = AudioFrame::kVadUnknown;
  frame.num_channels_ = channels;
  frame.samples_per_channel_ = out;
  return 0;
}

void TransmitMixer::ApmProcessStream(AudioFrame& frame, uint16_t total_delay_ms, int clock_drift,
                                     uint16_t current_mic_level) {
  if (!apm_) return;
  // The layout follows the capture and is changed only when it differs. A two-channel capture with
  // a mono codec is set to 2 in and min(2, 1) = 1 out.
  if (frame.num_channels_ != apm_->num_input_channels()) {
    apm_->set_num_channels(frame.num_channels_, std::min(frame.num_channels_, apm_output_channels_));
  }
  if (apm_->sample_rate_hz() != frame.sample_rate_hz_) apm_->set_sample_rate_hz(frame.sample_rate_hz_);
  // Delay, microphone level and drift describe this one block, so they are set before
  // ProcessCapturedStream uses them.
  apm_->set_stream_delay_ms(total_delay_ms);
  apm_->gain_control()->set_stream_analog_level(current_mic_level);
  if (apm_->echo_cancellation()->is_drift_compensation_enabled()) {
    apm_->echo_cancellation()->set_stream_drift_samples(clock_drift);
  }
  int channels = frame.num_channels_;
  int vad = AudioFrame::kVadUnknown;
  if (apm_->ProcessCapturedStream(frame.data_, frame.samples_per_channel_, frame.sample_rate_hz_, &channels,
                                  &vad) == 0) {
    // On failure the frame keeps its channel count and its unknown voice activity, which makes
    // TypingDetection skip it.
    frame.num_channels_ = channels;
    frame.vad_activity_ = vad;
  }
  // Read after processing: it is the microphone level the gain control now asks for, which
  // CaptureLevel reports.
  capture_level_ = static_cast<uint32_t>(apm_->gain_control()->stream_analog_level());
  if (apm_->gain_control()->stream_is_saturated()) {
    std::lock_guard<std::mutex> lock(callback_lock_);
    saturation_warning_ = true;
  }
}

void TransmitMixer::TypingDetection(const AudioFrame& frame) {
  if (frame.vad_activity_ == AudioFrame::kVadUnknown) return;
  const int key = EventWrapper::KeyPressed();
  // A negative answer gives no key state, so the counters stay as they are.
  if (key < 0) return;
  const bool active = frame.vad_activity_ == AudioFrame::kVadActive;
  // Both counters run in 10 ms frames. A key press in the third active frame in a row gives
  // time_active_ 3 and time_since_last_typing_ 0.
  time_active_ = active ? time_active_ + 1 : 0;
  time_since_last_typing_ = key ? 0 : time_since_last_typing_ + 1;
  // Only speech that began a short while ago and close to a key press counts, as a key's click can
  // itself pass for voice. Long-running speech with typing adds no penalty.
  if (time_since_last_typing_ < kTypingEventDelay && active && time_active_ < kTypingTimeWindow) {
    penalty_counter_ += kTypingCost;
    if (penalty_counter_ > kTypingReportingThreshold) {
      std::lock_guard<std::mutex> lock(callback_lock_);
      typing_noise_warning_ = true;
    }
  }
  // Decays in each frame that gets this far, the penalised one included, so a single hit adds the
  // cost less one decay and only repeated hits reach the threshold.
  if (penalty_counter_ > 0) penalty_counter_ -= kTypingPenaltyDecay;
}

void TransmitMixer::CaptureDropped(uint32_t samples_per_channel, uint32_t sample_rate) {
  if (sample_rate == 0) return;
  std::lock_guard<std::mutex> lock(codec_lock_);
  // send_frequency_ is filled by EncodeAndSend; before the first block the encoder is asked
  // instead.
  const int frequency = send_frequency_ > 0 ? send_frequency_ : encoder_->GetSendFrequency();
  if (frequency <= 0) return;
  // Moves the timestamp on as if the lost audio had been sent. A gap of 480000 samples at 48000 Hz
  // with a 16000 Hz send rate adds 160000; the product, 7680000000, does not fit in 32 bits, hence
  // the 64-bit step.
  timestamp_ += static_cast<uint32_t>(uint64_t(samples_per_channel) * static_cast<uint32_t>(frequency) / sample_rate);
  // A block from before the gap still waiting for its packet's second half
  // would leave as late as the gap is long, stamped before it: the receiver
  // takes that for network delay and raises its playout delay for seconds.
  encoder_->DropPendingAudio();
}

int TransmitMixer::EncodeAndSend(const int16_t* audio, uint32_t samples_per_channel, uint8_t channels,
                                 uint32_t sample_rate, uint16_t total_delay_ms, int clock_drift,
                                 uint16_t current_mic_level) {
  // Taken before the first callback and the wait for codec_lock_, so both count towards the time
  // to the encoder.
  const int64_t arrived_us = talk_base::TimeMicros();
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    if (raw_input_) {
      // Gets the device's own buffer, so samples it changes are what the rest of the path encodes.
      // It runs under callback_lock_ and must not call methods here that take either lock.
      raw_input_->ExternalMediaProcessing(-1, kRecordingAllChannelsMixed, const_cast<int16_t*>(audio),
                                          samples_per_channel, sample_rate, channels == 2);
    }
  }
  AudioFrame frame;
  EncodedAudioFrame encoded;
  int level_db = 0;
  {
    std::unique_lock<std::mutex> lock(codec_lock_);
    send_frequency_ = encoder_->GetSendFrequency();
    if (send_frequency_ <= 0) return -1;
    if (GenerateAudioFrame(frame, audio, samples_per_channel, channels, sample_rate, send_frequency_) != 0) {
      return -1;
    }
    ApmProcessStream(frame, total_delay_ms, clock_drift, current_mic_level);
    TypingDetection(frame);
    // Muted after processing and typing detection, which keep working on the real input, but
    // before the meter and the processor below, which get the muted frame.
    if (mute_) AudioFrameOperations::Mute(frame);
    level_.ComputeLevel(frame);
    {
      std::lock_guard<std::mutex> callbacks(callback_lock_);
      if (processed_input_) {
        processed_input_->ExternalMediaProcessing(-1, kRecordingPerChannel, frame.data_,
                                                  static_cast<uint32_t>(frame.samples_per_channel_),
                                                  static_cast<uint32_t>(frame.sample_rate_hz_),
                                                  frame.num_channels_ == 2);
      }
    }
    const uint32_t timestamp = timestamp_;
    // Advances by the block's samples, 160 at 16000 Hz, even while not sending, so after a pause
    // the timestamp has moved on by the pause's length.
    timestamp_ += static_cast<uint32_t>(frame.samples_per_channel_);
    if (!sending_) return 0;
    rms_.UpdateRMS(frame);
    const int64_t encoder_us = talk_base::TimeMicros();
    // Microseconds become whole milliseconds, rounded down: 1900 counts as 1.
    SendDelayAccount::Add(delay_account_.to_encoder_x16, static_cast<uint32_t>((encoder_us - arrived_us) / 1000));
    // Zero means no packet is being collected, so only a packet's first block sets the start. With
    // two blocks to a packet, the wait for the second counts as time in the encoder.
    if (packet_started_us_ == 0) packet_started_us_ = encoder_us;
    const int result = encoder_->Add10MsData(frame, timestamp, encoded);
    // The encoder needs more blocks: the start time and the collected RMS carry over to the next
    // call.
    if (result == 0) return 0;
    const int64_t done_us = talk_base::TimeMicros();
    SendDelayAccount::Add(delay_account_.in_encoder_x16, static_cast<uint32_t>((done_us - packet_started_us_) / 1000));
    // Cleared before the error check, so after a failure the next block starts a new measurement
    // too.
    packet_started_us_ = 0;
    if (result < 0) return -1;
    level_db = rms_.RMS_dB();
    delay_account_.handed_at_us.store(talk_base::TimeMicros());
  }
  // Sent after codec_lock_ is released: encoded and level_db are local, and the manager's
  // feedback, OnStatisticsUpdate, takes that same non-recursive lock.
  rtp_manager_->SendOutgoingData_Audio(encoded.frameType, level_db, static_cast<int8_t>(encoded.payloadType),
                                       encoded.timeStamp, encoded.payloadData, encoded.payloadSize,
                                       encoded.fragmentation);
  return 0;
}

}  // namespace voe
}  // namespace webrtc
