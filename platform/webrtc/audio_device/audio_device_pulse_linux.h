// The PulseAudio back-end: libpulse loaded at run time, one threaded main
// loop and context per back-end, a record and a playout stream of 16-bit
// PCM at 48 kHz moved in 10 ms blocks by the "a.record" and "a.playout"
// threads, device lists, selection, volume and mute of the chosen (or the
// server's default) sink and source.
//
// Both streams are sized for 10 ms blocks and asked with ADJUST_LATENCY, so
// that the server's buffer is what the stream is given and no more: the
// playout stream's target (tlength) is the playout buffer plus one block,
// asked for (minreq) one block at a time and started (prebuf) on one block,
// so that after a gap it plays again at once instead of waiting for a full
// buffer; the record stream hands over (fragsize) one block at a time.
//
// A playout thread that is not scheduled in time (a loaded machine) lets the
// stream run dry: the sink plays a gap (a key tone with a gap is heard as
// two), and the sound after it is late by the gap. With an adaptive playout
// buffer (the default) every underrun therefore deepens the buffer by
// kPlayoutStepMs, up to kPlayoutMaxMs; once kPlayoutQuietMs pass without an
// underrun it steps back by kPlayoutStepMs, down to its floor, so that one
// bad second does not cost the rest of the call its delay, and the step back
// is told to the transport, which sheds what it took in meanwhile (see
// PlayoutBufferSteps). The delay the back-end reports is the stream's
// measured latency, not its setting.
//
// The record stream asks for 10 ms fragments, but a source may grant far
// larger ones (module-sine-source gives seconds; many virtual, network and
// Bluetooth sources behave alike): the attributes granted are printed once,
// and a large fragment is said in words. Its sound is sent at the delay the
// source forces, paced out in 10 ms blocks (see CaptureClock). Sound is
// dropped as stale only when the process really fell behind (it was
// stopped, or its threads starved), judged by the clock and by what one
// fragment explains, and then only what is older than kCaptureStaleMs; a
// drop is printed once with its length. (While the stream starts, the
// capture backlog drops a source's preroll.)
//
// Stopping playout lets the stream play what it already holds (at most its
// buffer, then kDrainMarginMs more, before it is closed as it is): a sound
// that ended just before the stop, such as a call's end sound, is heard
// whole.
//
// Thread rule: control calls come from the module's callers; everything that
// touches libpulse holds the main loop's lock. Stop joins the audio threads,
// which wait on the main loop's signal and wake when asked to stop.
#ifndef KIT_AUDIO_DEVICE_AUDIO_DEVICE_PULSE_LINUX_H_
#define KIT_AUDIO_DEVICE_AUDIO_DEVICE_PULSE_LINUX_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio_device/audio_device_generic.h"
#include "audio_device/capture_backlog.h"
#include "audio_device/capture_clock.h"
#include "audio_device/playout_buffer_steps.h"
#include "audio_device/pulse_symbols.h"

namespace webrtc {

class ThreadWrapper;

class AudioDeviceLinuxPulse : public AudioDeviceGeneric {
 public:
  static constexpr uint32_t kRateHz = 48000;
  static constexpr uint16_t kPlayoutStepMs = PlayoutBufferSteps::kStepMs;
  static constexpr uint16_t kPlayoutMaxMs = PlayoutBufferSteps::kMaxMs;
  static constexpr uint16_t kPlayoutQuietMs = PlayoutBufferSteps::kQuietMs;
  static constexpr uint16_t kDrainMarginMs = 100;
  static constexpr uint16_t kCaptureStaleMs = CaptureClock::kStaleMs;
  // The most playout time told to the transport as missed at once (a longer
  // stop has long filled the socket's queue the voice arrived in).
  static constexpr uint16_t kPlayoutGapMaxMs = 10000;
  // What libpulse's callbacks need to wake a thread waiting on the loop.
  struct LoopSignal {
    const PulseSymbols* pa;
    pa_threaded_mainloop* loop;
  };
  // The library loads and a server accepts a connection.
  static bool PulseAudioIsSupported();

  AudioDeviceLinuxPulse();
  ~AudioDeviceLinuxPulse() override;

  int32_t ActiveAudioLayer(AudioLayer& layer) const override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override { return initialized_; }
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t RecordingIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override { return play_initialized_; }
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override { return rec_initialized_; }
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override { return playing_; }
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override { return recording_; }
  // With the gain control on, every recorded block carries the source's
  // volume and the level the engine asks for is applied to the source.
  int32_t SetAGC(bool enable) override {
    agc_ = enable;
    return 0;
  }
  bool AGC() const override { return agc_; }
  int32_t InitSpeaker() override { return initialized_ ? 0 : -1; }
  bool SpeakerIsInitialized() const override { return initialized_; }
  int32_t InitMicrophone() override { return initialized_ ? 0 : -1; }
  bool MicrophoneIsInitialized() const override { return initialized_; }

  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& volume) const override;
  int32_t MinSpeakerVolume(uint32_t& volume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t& step) const override;
  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& volume) const override;
  int32_t MinMicrophoneVolume(uint32_t& volume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t& step) const override;
  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMs) override;
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMs) const override;
  int32_t PlayoutDelay(uint16_t& delayMs) const override;
  int32_t RecordingDelay(uint16_t& delayMs) const override;

 private:
  struct Device {
    std::string name;         // the server's name (the guid)
    std::string description;  // what a person reads
  };
  struct Level {
    bool ok = false;
    uint32_t volume = 0;
    bool mute = false;
    uint8_t channels = 0;
  };

  bool WaitForOperation(pa_operation* op) const;
  void RefreshDevices(bool sinks);
  int32_t Choose(bool sink, int index);  // -1: the server's default
  std::string DeviceName(bool sink) const;
  Level ReadLevel(bool sink) const;
  int32_t WriteVolume(bool sink, uint32_t volume);
  int32_t WriteMute(bool sink, bool mute);
  pa_stream* OpenStream(bool playout);
  pa_stream* OpenStreamOn(bool playout, const std::string& device);
  void CloseStream(pa_stream*& stream);
  void StopStream(std::unique_ptr<ThreadWrapper>& thread, pa_stream*& stream, bool drain);
  void DrainPlayout();
  bool StreamUp(pa_stream* stream) const;
  pa_buffer_attr PlayoutAttr(uint32_t latency_ms) const;
  void SetPlayoutTarget(const char* why);
  void PrintAttr(pa_stream* stream, const pa_buffer_attr& asked, const char* what) const;
  bool ReadCapture(uint8_t channels);
  void NoteAway();
  void AdaptPlayout();
  static void PlayoutUnderflow(pa_stream* stream, void* self);
  static void PlayoutStarted(pa_stream* stream, void* self);
  static bool RecordThread(void* self);
  static bool PlayoutThread(void* self);
  bool RecordOnce();
  bool PlayoutOnce();

  const PulseSymbols* pa_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  AudioDeviceBuffer* buffer_ = nullptr;
  bool initialized_ = false;
  bool play_initialized_ = false, rec_initialized_ = false;
  std::atomic<bool> playing_{false}, recording_{false};
  std::atomic<bool> agc_{false};
  bool stereo_play_ = false, stereo_rec_ = false;
  BufferType play_buffer_type_ = kAdaptiveBufferSize;
  uint16_t play_buffer_ms_ = 20;
  // Under the main loop's lock: the underruns libpulse reported, those the
  // playout thread has answered, whether the stream is dry now (an underrun
  // it has not started playing again after), and the stream's latency target.
  uint32_t play_underruns_ = 0, play_underruns_seen_ = 0;
  bool play_dry_ = false;
  PlayoutBufferSteps play_steps_;
  // The stream's measured latency, smoothed over about 16 blocks (ms x 16);
  // 0 until libpulse has timing for it.
  std::atomic<uint32_t> play_delay_x16_{0};
  // a.playout: the last block's write (0: none yet), and a time away from
  // the stream not yet told (see NoteAway) with when it was noted.
  int64_t play_written_ms_ = 0;
  int64_t play_away_ms_ = 0, play_away_noted_ms_ = 0;
  // The same for the record stream (the source's latency and what waits in
  // the stream), with the frames read but not yet delivered.
  std::atomic<uint32_t> rec_delay_x16_{0};
  // Written and read under the main loop's lock: the record thread reads
  // the source's name for the gain control.
  std::vector<Device> sinks_, sources_;
  std::string play_name_, rec_name_;  // empty: the server's default
  pa_stream* play_stream_ = nullptr;
  pa_stream* rec_stream_ = nullptr;
  std::vector<int16_t> rec_pending_;
  // a.record only (set up before it starts): the fragment the server
  // granted, the stream's start and its pace, and what it dropped.
  size_t rec_fragment_frames_ = 0;
  CaptureBacklog rec_backlog_{kRateHz};
  CaptureClock rec_clock_{kRateHz};
  CapturePhase rec_phase_{kRateHz};
  CaptureDrops rec_drops_;
  LoopSignal stream_waiter_{nullptr, nullptr};
  std::unique_ptr<ThreadWrapper> rec_thread_, play_thread_;
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_AUDIO_DEVICE_PULSE_LINUX_H_
