/*
 * Puts one device interface in front of a chosen sound back-end: most calls check that the module
 * is initialised, hand the request to backend_ and reduce its result to 0 or -1. Creation picks
 * PulseAudio, ALSA or a dummy, or takes a ready-made back-end, and attaches buffer_, which keeps
 * the channel and sample rate settings, the raw file recordings and the audio callback. Init must
 * succeed before devices, volumes or streams can be used, and stereo must be chosen before its
 * direction is initialised. Initialising either direction also starts a chain of messages on
 * thread_ that reads volume and mute and reports changes to the observer. lock_ guards the
 * observer between its registration and that thread.
 */
#include "device/audio_device_impl.h"

#include "audio_device/audio_device_alsa_linux.h"
#include "audio_device/audio_device_dummy.h"
#include "audio_device/audio_device_pulse_linux.h"
#include "base/thread.h"

namespace webrtc {
namespace {

// 0/-1 from a back-end result: only its -1 is a failure.
int32_t Pass(int32_t rc) { return rc == -1 ? -1 : 0; }

// Writes *out only when the back-end answered.
template <class T>
int32_t Answer(int32_t rc, const T& value, T* out) {
  // The value arrives by const reference for a reason: callers write Answer(backend_->X(value),
  // value, out), and C++ does not fix the order in which arguments are evaluated. A by-value
  // parameter could be copied before the back-end had filled it; the reference is read only here,
  // after the call has returned. A null out fails too, though the back-end has been asked by then.
  if (rc == -1 || !out) return -1;
  *out = value;
  return 0;
}

}  // namespace

// Returns from the method that uses it, so it has to stand before the first use of the back-end.
#define CHECK_INITIALIZED() \
  if (!initialized_) return -1
// The form for methods returning bool: there a -1 would convert to true and report, say, an
// uninitialised module as playing.
#define CHECK_INITIALIZED_BOOL() \
  if (!initialized_) return false

// With no back-end given, the layer alone decides which one is made.
AudioDeviceModule* AudioDeviceModuleImpl::CreateAudioDeviceModule(int32_t id, talk_base::Thread& thread,
                                                                  AudioLayer layer) {
  return CreateAudioDeviceModuleWithBackend(id, thread, nullptr, layer);
}

// Takes ownership of the given back-end. The module stays in a unique_ptr until it is complete, so
// a layer that cannot be served destroys it again and the caller gets nullptr. On success the
// caller owns the result and gives it back through DestroyAudioDeviceModule.
AudioDeviceModule* AudioDeviceModuleImpl::CreateAudioDeviceModuleWithBackend(
    int32_t id, talk_base::Thread& thread, std::unique_ptr<AudioDeviceGeneric> backend, AudioLayer layer) {
  std::unique_ptr<AudioDeviceModuleImpl> module(new AudioDeviceModuleImpl(id, thread));
  if (module->CreatePlatformSpecificObjects(layer, std::move(backend)) != 0) return nullptr;
  return module.release();
}

// Accepts nullptr, since deleting a null pointer does nothing.
void AudioDeviceModuleImpl::DestroyAudioDeviceModule(AudioDeviceModule* module) { delete module; }

// The thread is kept by reference and is still used in the destructor, so it must outlive the
// module.
AudioDeviceModuleImpl::AudioDeviceModuleImpl(int32_t id, talk_base::Thread& thread)
    : thread_(thread), buffer_(id), id_(id) {}

AudioDeviceModuleImpl::~AudioDeviceModuleImpl() {
  // Cleared first, so that a poll starting from now on returns at once and does not queue the next
  // one.
  polling_ = false;
  thread_.Clear(this);
  // A poll running on the thread right now finishes before the back-end
  // goes; a sent message runs after it.
  if (!thread_.IsCurrent()) thread_.Send(this, kMsgSync);
  // A poll that had read the flag before it was cleared still queues its successor when it ends.
  // The first Clear came too early for that message; left in the queue, it would reach a deleted
  // module.
  thread_.Clear(this);
  // The back-end's threads stop before the buffer they write goes.
  backend_.reset();
}

// Returns -1 only for a layer not listed in the switch, and then leaves backend_ empty. The
// destructor copes with that state.
int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects(AudioLayer layer,
                                                             std::unique_ptr<AudioDeviceGeneric> given) {
  // Records the layer asked for. Only the fall back to ALSA changes it later, so a default request
  // served by PulseAudio still reads kPlatformDefaultAudio here.
  platform_type_ = layer;
  // A ready-made back-end wins over the layer, which is then recorded but not checked.
  if (given) {
    backend_ = std::move(given);
  } else {
    switch (layer) {
      case kDummyAudio:
        backend_ = std::make_unique<AudioDeviceDummy>();
        break;
      case kPlatformDefaultAudio:
      case kLinuxPulseAudio:
        // The default and an explicit PulseAudio request are treated alike: without PulseAudio
        // support both end up on ALSA instead of failing.
        if (AudioDeviceLinuxPulse::PulseAudioIsSupported()) {
          backend_ = std::make_unique<AudioDeviceLinuxPulse>();
          break;
        }
        platform_type_ = kLinuxAlsaAudio;
        backend_ = std::make_unique<AudioDeviceLinuxALSA>();
        break;
      case kLinuxAlsaAudio:
        backend_ = std::make_unique<AudioDeviceLinuxALSA>();
        break;
      default:
        return -1;
    }
  }
  // The back-end gets a plain pointer to a member of this module, which is why the destructor
  // drops the back-end while the buffer still exists.
  backend_->AttachAudioBuffer(&buffer_);
  return 0;
}

// Can be called before Init. Taking lock_ means that once this returns, polling makes no further
// call to the previous observer; a null observer silences the polling reports.
int32_t AudioDeviceModuleImpl::RegisterEventObserver(AudioDeviceObserver* observer) {
  std::lock_guard<std::mutex> hold(lock_);
  observer_ = observer;
  backend_->RegisterEventObserver(observer);
  return 0;
}

// The transport is registered with the buffer, not the back-end, and needs no Init.
int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* transport) {
  return buffer_.RegisterAudioCallback(transport);
}

// Works before Init as well. The local needs no starting value because Answer reads it only when
// the back-end did not return -1.
int32_t AudioDeviceModuleImpl::ActiveAudioLayer(AudioLayer* layer) const {
  AudioLayer value;
  return Answer(backend_->ActiveAudioLayer(value), value, layer);
}

// A repeated call returns 0 without touching the back-end. After a failure the module stays
// uninitialised, so Init can be tried again.
int32_t AudioDeviceModuleImpl::Init() {
  if (initialized_) return 0;
  if (!backend_ || backend_->Init() == -1) return -1;
  initialized_ = true;
  return 0;
}

// When the back-end refuses, the module stays initialised: other calls keep working and Terminate
// can be repeated.
int32_t AudioDeviceModuleImpl::Terminate() {
  if (!initialized_) return 0;
  if (backend_->Terminate() == -1) return -1;
  initialized_ = false;
  return 0;
}

// The back-end's count is passed through unchanged, so a caller must tell -1 (not initialised)
// from a number of devices.
int16_t AudioDeviceModuleImpl::PlayoutDevices() {
  CHECK_INITIALIZED();
  return backend_->PlayoutDevices();
}
int16_t AudioDeviceModuleImpl::RecordingDevices() {
  CHECK_INITIALIZED();
  return backend_->RecordingDevices();
}
int32_t AudioDeviceModuleImpl::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                 char guid[kAdmMaxGuidSize]) {
  CHECK_INITIALIZED();
  // Only the name is required here; guid goes to the back-end as given, null included.
  if (!name) return -1;
  return Pass(backend_->PlayoutDeviceName(index, name, guid));
}
int32_t AudioDeviceModuleImpl::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                   char guid[kAdmMaxGuidSize]) {
  CHECK_INITIALIZED();
  if (!name) return -1;
  return Pass(backend_->RecordingDeviceName(index, name, guid));
}
int32_t AudioDeviceModuleImpl::SetRecordingDeviceLocation(int location) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetRecordingDeviceLocation(location));
}
int32_t AudioDeviceModuleImpl::SetPlayoutDevice(uint16_t index) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetPlayoutDevice(index));
}
int32_t AudioDeviceModuleImpl::SetPlayoutDevice(WindowsDeviceType device) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetPlayoutDevice(device));
}
int32_t AudioDeviceModuleImpl::SetRecordingDevice(uint16_t index) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetRecordingDevice(index));
}
int32_t AudioDeviceModuleImpl::SetRecordingDevice(WindowsDeviceType device) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetRecordingDevice(device));
}

int32_t AudioDeviceModuleImpl::PlayoutIsAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->PlayoutIsAvailable(value), value, available);
}
// Polling begins here, not at StartPlayout, so volume and mute changes are already reported
// between the two calls. Unlike most calls, the back-end's result is returned as it is, so a value
// other than 0 or -1 can reach the caller.
int32_t AudioDeviceModuleImpl::InitPlayout() {
  CHECK_INITIALIZED();
  buffer_.InitPlayout();
  SetPolling(true);
  return backend_->InitPlayout();
}
bool AudioDeviceModuleImpl::PlayoutIsInitialized() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->PlayoutIsInitialized();
}
int32_t AudioDeviceModuleImpl::RecordingIsAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->RecordingIsAvailable(value), value, available);
}
// Mirrors InitPlayout. When playout has already switched polling on, this restarts the same chain
// with an immediate poll.
int32_t AudioDeviceModuleImpl::InitRecording() {
  CHECK_INITIALIZED();
  buffer_.InitRecording();
  SetPolling(true);
  return backend_->InitRecording();
}
bool AudioDeviceModuleImpl::RecordingIsInitialized() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->RecordingIsInitialized();
}
int32_t AudioDeviceModuleImpl::StartPlayout() {
  CHECK_INITIALIZED();
  return Pass(backend_->StartPlayout());
}
int32_t AudioDeviceModuleImpl::StopPlayout() {
  CHECK_INITIALIZED();
  // Both directions share one polling chain, so it ends only when the other one is idle. With both
  // running, StopPlayout sees Recording() true and leaves it on; a later StopRecording sees
  // Playing() false and ends it.
  if (!backend_->Recording()) SetPolling(false);
  return Pass(backend_->StopPlayout());
}
bool AudioDeviceModuleImpl::Playing() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->Playing();
}
int32_t AudioDeviceModuleImpl::StartRecording() {
  CHECK_INITIALIZED();
  return Pass(backend_->StartRecording());
}
int32_t AudioDeviceModuleImpl::StopRecording() {
  CHECK_INITIALIZED();
  // The counterpart of the check in StopPlayout: a running playout keeps the polling alive.
  if (!backend_->Playing()) SetPolling(false);
  return Pass(backend_->StopRecording());
}
bool AudioDeviceModuleImpl::Recording() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->Recording();
}
int32_t AudioDeviceModuleImpl::SetAGC(bool enable) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetAGC(enable));
}
bool AudioDeviceModuleImpl::AGC() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->AGC();
}
int32_t AudioDeviceModuleImpl::SetWaveOutVolume(uint16_t left, uint16_t right) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetWaveOutVolume(left, right));
}
int32_t AudioDeviceModuleImpl::WaveOutVolume(uint16_t* left, uint16_t* right) const {
  CHECK_INITIALIZED();
  uint16_t l = 0, r = 0;
  // Two outputs do not fit Answer, so the pointers are checked here, before the back-end is asked.
  // Either both values are written or neither.
  if (!left || !right || backend_->WaveOutVolume(l, r) == -1) return -1;
  *left = l;
  *right = r;
  return 0;
}

int32_t AudioDeviceModuleImpl::InitSpeaker() {
  CHECK_INITIALIZED();
  return Pass(backend_->InitSpeaker());
}
bool AudioDeviceModuleImpl::SpeakerIsInitialized() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->SpeakerIsInitialized();
}
int32_t AudioDeviceModuleImpl::InitMicrophone() {
  CHECK_INITIALIZED();
  return Pass(backend_->InitMicrophone());
}
bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const {
  CHECK_INITIALIZED_BOOL();
  return backend_->MicrophoneIsInitialized();
}
int32_t AudioDeviceModuleImpl::SpeakerVolumeIsAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->SpeakerVolumeIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetSpeakerVolume(uint32_t volume) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetSpeakerVolume(volume));
}
int32_t AudioDeviceModuleImpl::SpeakerVolume(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t value = 0;
  return Answer(backend_->SpeakerVolume(value), value, volume);
}
int32_t AudioDeviceModuleImpl::MaxSpeakerVolume(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t value = 0;
  return Answer(backend_->MaxSpeakerVolume(value), value, volume);
}
int32_t AudioDeviceModuleImpl::MinSpeakerVolume(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t value = 0;
  return Answer(backend_->MinSpeakerVolume(value), value, volume);
}
int32_t AudioDeviceModuleImpl::SpeakerVolumeStepSize(uint16_t* step) const {
  CHECK_INITIALIZED();
  uint16_t value = 0;
  return Answer(backend_->SpeakerVolumeStepSize(value), value, step);
}
int32_t AudioDeviceModuleImpl::IsMicrophoneVolumeAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->MicrophoneVolumeIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneVolume(uint32_t volume) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetMicrophoneVolume(volume));
}
int32_t AudioDeviceModuleImpl::GetMicrophoneVolume(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t value = 0;
  return Answer(backend_->MicrophoneVolume(value), value, volume);
}
int32_t AudioDeviceModuleImpl::GetMicrophoneVolumeMax(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t value = 0;
  return Answer(backend_->MaxMicrophoneVolume(value), value, volume);
}
int32_t AudioDeviceModuleImpl::GetMicrophoneVolumeMin(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t value = 0;
  return Answer(backend_->MinMicrophoneVolume(value), value, volume);
}
int32_t AudioDeviceModuleImpl::GetMicrophoneVolumeStepSize(uint16_t* step) const {
  CHECK_INITIALIZED();
  uint16_t value = 0;
  return Answer(backend_->MicrophoneVolumeStepSize(value), value, step);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneInputFile(const char* path) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetMicrophoneInputFile(path));
}
int32_t AudioDeviceModuleImpl::SpeakerMuteIsAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->SpeakerMuteIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetSpeakerMute(bool enable) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetSpeakerMute(enable));
}
int32_t AudioDeviceModuleImpl::SpeakerMute(bool* enabled) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->SpeakerMute(value), value, enabled);
}
int32_t AudioDeviceModuleImpl::MicrophoneMuteIsAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->MicrophoneMuteIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneMute(bool enable) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetMicrophoneMute(enable));
}
int32_t AudioDeviceModuleImpl::MicrophoneMute(bool* enabled) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->MicrophoneMute(value), value, enabled);
}
int32_t AudioDeviceModuleImpl::MicrophoneBoostIsAvailable(bool* available) {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->MicrophoneBoostIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneBoost(bool enable) {
  CHECK_INITIALIZED();
  return Pass(backend_->SetMicrophoneBoost(enable));
}
int32_t AudioDeviceModuleImpl::MicrophoneBoost(bool* enabled) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->MicrophoneBoost(value), value, enabled);
}

int32_t AudioDeviceModuleImpl::StereoPlayoutIsAvailable(bool* available) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->StereoPlayoutIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable) {
  CHECK_INITIALIZED();
  // The channel count is fixed once playout is initialised; a caller has to choose it before
  // InitPlayout.
  if (backend_->PlayoutIsInitialized()) return -1;
  if (backend_->SetStereoPlayout(enable) == -1) return -1;
  // Updated only after the back-end has accepted, so a refused change leaves the buffer with its
  // former channel count.
  buffer_.SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}
int32_t AudioDeviceModuleImpl::StereoPlayout(bool* enabled) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->StereoPlayout(value), value, enabled);
}
int32_t AudioDeviceModuleImpl::StereoRecordingIsAvailable(bool* available) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->StereoRecordingIsAvailable(value), value, available);
}
int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable) {
  CHECK_INITIALIZED();
  // The same rule as for playout, tied to the recording side: an initialised playout does not
  // block this change.
  if (backend_->RecordingIsInitialized()) return -1;
  if (backend_->SetStereoRecording(enable) == -1) return -1;
  buffer_.SetRecordingChannels(enable ? 2 : 1);
  return 0;
}
int32_t AudioDeviceModuleImpl::StereoRecording(bool* enabled) const {
  CHECK_INITIALIZED();
  bool value = false;
  return Answer(backend_->StereoRecording(value), value, enabled);
}
int32_t AudioDeviceModuleImpl::SetRecordingChannel(ChannelType channel) {
  CHECK_INITIALIZED();
  bool stereo = false;
  // The flag's value is not used. Only a back-end that cannot answer stops the call; the channel
  // itself is selected in the buffer.
  if (backend_->StereoRecording(stereo) == -1) return -1;
  return buffer_.SetRecordingChannel(channel);
}
int32_t AudioDeviceModuleImpl::RecordingChannel(ChannelType* channel) const {
  CHECK_INITIALIZED();
  ChannelType value = kChannelBoth;
  return Answer(buffer_.RecordingChannel(value), value, channel);
}

int32_t AudioDeviceModuleImpl::SetPlayoutBuffer(BufferType type, uint16_t sizeMs) {
  CHECK_INITIALIZED();
  if (backend_->PlayoutIsInitialized()) return -1;
  // The range holds for a fixed size only, both ends included: 10 and 250 pass, 9 and 251 are
  // refused. For another type sizeMs goes to the back-end unchecked.
  if (type == kFixedBufferSize && (sizeMs < 10 || sizeMs > 250)) return -1;
  return Pass(backend_->SetPlayoutBuffer(type, sizeMs));
}
int32_t AudioDeviceModuleImpl::PlayoutBuffer(BufferType* type, uint16_t* sizeMs) const {
  CHECK_INITIALIZED();
  BufferType t = kFixedBufferSize;
  uint16_t ms = 0;
  // As in WaveOutVolume, null pointers are refused before the back-end is asked, and type and size
  // are written together or not at all.
  if (!type || !sizeMs || backend_->PlayoutBuffer(t, ms) == -1) return -1;
  *type = t;
  *sizeMs = ms;
  return 0;
}
int32_t AudioDeviceModuleImpl::GetPlayoutDelay(uint16_t* delayMs) const {
  CHECK_INITIALIZED();
  uint16_t value = 0;
  return Answer(backend_->PlayoutDelay(value), value, delayMs);
}
int32_t AudioDeviceModuleImpl::GetRecordingDelay(uint16_t* delayMs) const {
  CHECK_INITIALIZED();
  uint16_t value = 0;
  return Answer(backend_->RecordingDelay(value), value, delayMs);
}
int32_t AudioDeviceModuleImpl::CPULoad(uint16_t* load) const {
  CHECK_INITIALIZED();
  uint16_t value = 0;
  return Answer(backend_->CPULoad(value), value, load);
}

// Here the result comes from the buffer and is returned unchanged; the back-end takes no part in
// raw file recording.
int32_t AudioDeviceModuleImpl::StartRawOutputFileRecording(const char* path) {
  CHECK_INITIALIZED();
  if (!path) return -1;
  return buffer_.StartOutputFileRecording(path);
}
int32_t AudioDeviceModuleImpl::StopRawOutputFileRecording() {
  CHECK_INITIALIZED();
  buffer_.StopOutputFileRecording();
  return 0;
}
int32_t AudioDeviceModuleImpl::StartRawInputFileRecording(const char* path) {
  CHECK_INITIALIZED();
  if (!path) return -1;
  return buffer_.StartInputFileRecording(path);
}
int32_t AudioDeviceModuleImpl::StopRawInputFileRecording() {
  CHECK_INITIALIZED();
  buffer_.StopInputFileRecording();
  return 0;
}

int32_t AudioDeviceModuleImpl::SetRecordingSampleRate(uint32_t hz) {
  CHECK_INITIALIZED();
  // Stricter than Pass: a result other than 0 is a failure here, where Pass would turn a 1 into
  // success.
  return backend_->SetRecordingSampleRate(hz) != 0 ? -1 : 0;
}
int32_t AudioDeviceModuleImpl::RecordingSampleRate(uint32_t* hz) const {
  CHECK_INITIALIZED();
  // Read from the buffer, while the setter speaks only to the back-end; the two agree once the
  // buffer has been given the new rate. The -1 is tested while the value is still signed, as the
  // cast below would turn it into 4294967295 Hz.
  const int32_t rate = buffer_.RecordingSampleRate();
  if (rate == -1 || !hz) return -1;
  *hz = static_cast<uint32_t>(rate);
  return 0;
}
int32_t AudioDeviceModuleImpl::SetPlayoutSampleRate(uint32_t hz) {
  CHECK_INITIALIZED();
  return backend_->SetPlayoutSampleRate(hz) != 0 ? -1 : 0;
}
int32_t AudioDeviceModuleImpl::PlayoutSampleRate(uint32_t* hz) const {
  CHECK_INITIALIZED();
  const int32_t rate = buffer_.PlayoutSampleRate();
  if (rate == -1 || !hz) return -1;
  *hz = static_cast<uint32_t>(rate);
  return 0;
}
int32_t AudioDeviceModuleImpl::ResetAudioDevice() {
  CHECK_INITIALIZED();
  return Pass(backend_->ResetAudioDevice());
}
int32_t AudioDeviceModuleImpl::SetLoudspeakerStatus(bool enable) {
  CHECK_INITIALIZED();
  return backend_->SetLoudspeakerStatus(enable) != 0 ? -1 : 0;
}
int32_t AudioDeviceModuleImpl::GetLoudspeakerStatus(bool* enabled) const {
  CHECK_INITIALIZED();
  bool value = false;
  // Does not use Answer because a nonzero result other than -1 also counts as a failure.
  if (!enabled || backend_->GetLoudspeakerStatus(value) != 0) return -1;
  *enabled = value;
  return 0;
}
int32_t AudioDeviceModuleImpl::EnableAudioModeControl(bool enable) {
  CHECK_INITIALIZED();
  return backend_->EnableAudioModeControl(enable) != 0 ? -1 : 0;
}

// ---- volume and mute polling ----------------------------------------------

void AudioDeviceModuleImpl::SetPolling(bool on) {
  // Stored before the message is posted, so the first poll finds the flag set. Switching off needs
  // nothing more: a poll still queued sees the flag cleared, returns and ends the chain.
  polling_.store(on, std::memory_order_seq_cst);
  if (!on) return;
  // The immediate poll runs on the polling thread too, so the last readings
  // are only ever touched there; a chain already running is replaced, not
  // doubled, when both directions switch polling on.
  thread_.Clear(this, kMsgPoll);
  thread_.Post(this, kMsgPoll);
}

void AudioDeviceModuleImpl::OnMessage(talk_base::Message* msg) {
  // The destructor's kMsgSync matches nothing here on purpose: that it was handled at all is what
  // the sender waits for.
  if (msg->message_id == kMsgPoll) Poll();
  // The handler owns the message's data. Clearing the pointer keeps a later holder of the message
  // from deleting it twice; with no data attached, the delete does nothing.
  delete msg->pdata;
  msg->pdata = nullptr;
}

// Reports a volume when it differs from the last one reported. last is 64 bits wide so that -1 can
// mean "unknown" without clashing with a reading: in 32 bits, 4294967295 would look the same.
void AudioDeviceModuleImpl::PollVolume(AudioDevice device, int64_t& last) {
  const bool mic = device == kAudioDeviceMicrophone;
  uint32_t reading = 0;
  if ((mic ? backend_->MicrophoneVolume(reading) : backend_->SpeakerVolume(reading)) == -1) {
    // Forgetting the old value makes the first reading after a failure count as new: 120, a failed
    // read, then 120 again gives two reports.
    last = -1;
    return;
  }
  if (static_cast<int64_t>(reading) == last) return;
  uint32_t max = 0, min = 0;
  if ((mic ? backend_->MaxMicrophoneVolume(max) : backend_->MaxSpeakerVolume(max)) == -1 ||
      (mic ? backend_->MinMicrophoneVolume(min) : backend_->MinSpeakerVolume(min)) == -1) {
    // last is left alone, so the same reading is tried again at the next poll.
    return;
  }
  // Rules out a division by zero, and the huge range the unsigned subtraction would give if max
  // were below min.
  if (max <= min) return;
  const float range = static_cast<float>(max - min);
  // Taken only after the back-end has been read, and held during the callback so that the observer
  // cannot be replaced halfway. std::mutex is not recursive, so an observer must not call
  // RegisterEventObserver from within its callback.
  std::lock_guard<std::mutex> hold(lock_);
  if (observer_) observer_->OnAudioVolumeChanged(device, static_cast<float>(reading) / range);
  // Remembered even without an observer: one registered later hears of the next change, not of the
  // present level.
  last = reading;
}

// Works like PollVolume without the scaling. last holds -1 for unknown, 0 for unmuted and 1 for
// muted, so after a failed read either state counts as a change.
void AudioDeviceModuleImpl::PollMute(AudioDevice device, int32_t& last) {
  bool mute = false;
  if ((device == kAudioDeviceMicrophone ? backend_->MicrophoneMute(mute) : backend_->SpeakerMute(mute)) == -1) {
    last = -1;
    return;
  }
  if (static_cast<int32_t>(mute) == last) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (observer_) observer_->OnAudioMuteChanged(device, mute);
  last = mute ? 1 : 0;
}

// One link of the chain. It runs on thread_, the only place where the four last readings are
// compared and updated, so they need no lock.
void AudioDeviceModuleImpl::Poll() {
  if (!polling_.load(std::memory_order_seq_cst)) return;
  PollVolume(kAudioDeviceMicrophone, last_mic_volume_);
  PollVolume(kAudioDeviceSpeaker, last_speaker_volume_);
  PollMute(kAudioDeviceMicrophone, last_mic_mute_);
  PollMute(kAudioDeviceSpeaker, last_speaker_mute_);
  // Queued after the work is done, so the interval counts from the end of one poll and slow
  // back-end calls cannot make polls pile up.
  thread_.PostDelayed(kPollIntervalMs, this, kMsgPoll);
}

}  // namespace webrtc
