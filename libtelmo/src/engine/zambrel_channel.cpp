/*
 * Feeds microphone audio and captured video to an asynchronous MP4 writer, and passes the
 * resulting file bytes and a first-frame picture to the observer. Starting prepares the shared
 * state and opens the file before raising the recording flag, which the media callbacks test on
 * their own threads. A timer on the worker asks for new chunks and re-arms itself while its
 * recording lasts. Both ways of stopping detach the devices first, then either finish the file or
 * discard it.
 */
#include "engine/zambrel_channel.h"

#include "base/logging.h"
#include "base/thread.h"
#include "frame/frame_conversions.h"
#include "frame/video_frame.h"
#include "services/transport_services.h"

namespace voip2 {

namespace {

// The microphone signal after the send mixer, for every channel at once.
constexpr int kAllChannels = -1;
constexpr auto kRecordingMixed = static_cast<voip::ProcessingTypes>(webrtc::kRecordingAllChannelsMixed);
constexpr unsigned kRgb565Bytes = 2;

// Carries the recording's name so that OnMessage can tell a timer of an earlier recording from a
// current one.
struct ChunkTimer : talk_base::MessageData {
  explicit ChunkTimer(const std::string& n) : name(n) {}
  std::string name;
};

}  // namespace

ZambrelChannel::ZambrelChannel(voip::VoEWrap& voe, voip::ViEWrap& vie, talk_base::Thread& worker,
                               ZambrelChannelObserver& observer, WriterFactory makeWriter)
    : voe_(voe), vie_(vie), worker_(worker), observer_(observer) {
  if (makeWriter)
    writer_ = makeWriter(*this);
  if (!writer_)
    TLOG(LS_ERROR) << "mask preview: the recording writer could not be made; snaps are refused";
}

ZambrelChannel::~ZambrelChannel() {
  // The writer's thread ends first, so no file data arrives while the timer
  // messages go.
  writer_.reset();
  worker_.Clear(this);
}

bool ZambrelChannel::CreateZambrelChannel() {
  return voe_.RegisterExternalMediaProcessing(kAllChannels, kRecordingMixed, *this);
}

void ZambrelChannel::DestroyZambrelChannel() {
  vie_.RegisterRecordingSink(nullptr);
  voe_.StopRecordingDevice();
  voe_.DeRegisterExternalMediaProcessing(kAllChannels, kRecordingMixed);
}

bool ZambrelChannel::StartZambrelRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode,
                                           int chunkSeconds) {
  if (recording_ || !writer_)
    return false;
  if (!voe_.EnableAudioModeControl(false))
    return false;
  if (!voe_.StartRecordingDevice())
    return false;
  chunkSeconds_ = chunkSeconds;
  // Cleared, and the name set, before the file is opened, because the writer's thread reads both
  // when it delivers data.
  discarded_ = false;
  {
    std::lock_guard<std::mutex> hold(nameLock_);
    recordingName_ = name;
  }
  writer_->OpenMp4File(mode);
  firstFramePending_ = firstFramePreview;
  // Raised only after the file is open and the preview request is stored: from here on, audio and
  // video callbacks write to the file, and the first frame looks at that request.
  recording_ = true;
  vie_.RegisterRecordingSink(this);
  // The delay is in milliseconds, so 5 seconds gives 5000; zero or less arms no timer and the file
  // stays uncut.
  if (chunkSeconds_ > 0)
    worker_.PostDelayed(chunkSeconds_ * 1000, this, kMsgChunkTimer, new ChunkTimer(name));
  return true;
}

void ZambrelChannel::stopDevices() {
  vie_.RegisterRecordingSink(nullptr);
  voe_.EnableAudioModeControl(true);
  voe_.StopRecordingDevice();
}

// When nothing is being recorded, width and height are left untouched.
bool ZambrelChannel::StopZambrelRecording_WaitRecordingComplete(unsigned& width, unsigned& height) {
  stopDevices();
  if (!recording_)
    return false;
  recording_ = false;
  firstFramePending_ = false;
  return writer_->CloseMp4File_WaitRecordingComplete(&width, &height);
}

void ZambrelChannel::StopZambrelRecording_DeleteFile(std::list<webrtc::VideoFrame*>* frames) {
  stopDevices();
  if (!recording_)
    return;
  recording_ = false;
  firstFramePending_ = false;
  // Set before the writer closes, so that data it delivers while closing is already dropped in
  // onMp4FileDataReady.
  discarded_ = true;
  writer_->CloseMp4File_ReturnBuffers(frames);
}

bool ZambrelChannel::SetEffect(int slot, voip::e_AudioEffect effect) {
  return writer_ && writer_->SetEffect(slot, effect);
}

void ZambrelChannel::SetPitch(float pitch) {
  if (writer_)
    writer_->SetPitch(pitch);
}

void ZambrelChannel::OnMessage(talk_base::Message* msg) {
  // Takes the payload before any return, so each path frees it.
  std::unique_ptr<talk_base::MessageData> owned(msg->pdata);
  if (msg->message_id != kMsgChunkTimer)
    return;
  auto* timer = static_cast<ChunkTimer*>(owned.get());
  // A timer of an earlier recording, or one that outlived its stop.
  if (!recording_ || timer->name != name())
    return;
  writer_->NewChunk();
  // The next timer needs a fresh payload, since the current one is freed on return.
  worker_.PostDelayed(chunkSeconds_ * 1000, this, kMsgChunkTimer, new ChunkTimer(timer->name));
}

void ZambrelChannel::ExternalMediaProcessing(int, webrtc::ProcessingTypes, int16_t* samples, uint32_t length,
                                             uint32_t rate, bool stereo) {
  // The flag also stands for a writer being present, because a start without one is refused.
  if (recording_ && samples)
    writer_->WriteAudioData10ms(samples, length, stereo ? 2 : 1, rate);
}

void ZambrelChannel::RecordVideoFrameI420(webrtc::VideoFrame& frame) {
  if (!recording_)
    return;
  writer_->WriteVideoData(frame);
  // The exchange claims the request in one step, so one start yields at most one picture, and a
  // failed conversion is not retried.
  if (firstFramePending_.exchange(false))
    makeFirstFramePicture(frame);
}

void ZambrelChannel::makeFirstFramePicture(webrtc::VideoFrame& frame) {
  webrtc::VideoFrame upright(webrtc::kVideoI420);
  if (webrtc::RotateAndCropI420(frame, upright) != 0)
    return;
  const uint32_t w = upright.Width(), h = upright.Height();
  webrtc::VideoFrame rgb(webrtc::kVideoRGB565);
  // Computed in 64 bits so the size limit is tested before narrowing; 640 by 480 gives 614400
  // bytes.
  const uint64_t bytes = static_cast<uint64_t>(w) * h * kRgb565Bytes;
  if (bytes == 0 || bytes > 0xffffffffu || rgb.VerifyAndAllocate(static_cast<uint32_t>(bytes)) != 0)
    return;
  rgb.CopyFramePrms(upright, true);
  rgb.SetType(webrtc::kVideoRGB565);
  if (webrtc::ConvertI420ToRGB565(upright.Buffer(), rgb.Buffer(), w, h) < 0)
    return;
  rgb.SetLength(static_cast<uint32_t>(bytes));
  const char* at = reinterpret_cast<const char*>(rgb.Buffer());
  // The pixels are copied into a temporary, so the observer must copy whatever it needs after the
  // call.
  observer_.OnZambrelChannel_FirstFrameReadyRGB565(std::vector<char>(at, at + bytes), w, h);
}

void ZambrelChannel::onMp4FileDataReady(long offset, const void* data, unsigned long size, unsigned width,
                                        unsigned height) {
  if (discarded_)
    return;
  observer_.OnZambrelChannel_SnapDataReady(name(), offset, data, size, width, height);
}

// Returns a copy, so the lock is not held while the observer runs.
std::string ZambrelChannel::name() const {
  std::lock_guard<std::mutex> hold(nameLock_);
  return recordingName_;
}

}  // namespace voip2
