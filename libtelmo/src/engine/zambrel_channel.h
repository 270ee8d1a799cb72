// The mask preview's channel: it carries no media to anybody; it records the
// masked camera picture and the microphone into MP4 files on request (the
// snap recordings) and streams each file's bytes to the engine while the
// recording writer produces them, optionally cut into chunks of a fixed
// number of seconds, with a small RGB565 picture of the first frame.
//
// Threads: made, started, stopped and destroyed on the engine worker
// "voip.w", where its chunk timer runs too; audio arrives on the voice
// engine's recording thread, video on the capture thread, file data on the
// writer's thread "m.mp4async" (which the channel owns through its writer).
// The observer is called on the capture thread (first frame) and the
// writer's thread (file data), and must outlive the channel.
//
// Errors: a channel whose writer could not be made (its thread did not
// start) refuses every recording; the voice engine refusing audio-mode
// control or the recording device fails the start. Nothing throws.
#ifndef LIBTELMO_SRC_ENGINE_ZAMBREL_CHANNEL_H_
#define LIBTELMO_SRC_ENGINE_ZAMBREL_CHANNEL_H_

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "audio/voe_media_process.h"
#include "base/messagehandler.h"
#include "engine/voip2_types.h"
#include "input/vie_capture_buffer.h"
#include "mp4/mp4_async_writer.h"

namespace talk_base {
class Thread;
}
namespace webrtc {
class VideoFrame;
}
namespace voip {
class VoEWrap;
class ViEWrap;
}  // namespace voip

namespace voip2 {

// Implemented by the engine.
class ZambrelChannelObserver {
 public:
  // Upright RGB565, rows top to bottom without padding.
  virtual void OnZambrelChannel_FirstFrameReadyRGB565(const std::vector<char>& pixels, unsigned width,
                                                      unsigned height) = 0;
  // data null (size 0) ends one MP4 file.
  virtual void OnZambrelChannel_SnapDataReady(const std::string& name, long offset, const void* data,
                                              unsigned long size, unsigned width, unsigned height) = 0;

 protected:
  virtual ~ZambrelChannelObserver() = default;
};

class ZambrelChannel : public talk_base::MessageHandler,
                       public webrtc::VoEMediaProcess,
                       public webrtc::ViERecordingCallback,
                       public Mp4AsyncWriterObserver {
 public:
  using WriterFactory = Mp4AsyncWriter::Ptr (*)(Mp4AsyncWriterObserver& observer);
  enum MessageId : uint32_t { kMsgChunkTimer = 1 };

  // The writer comes from `makeWriter` (the product's recorder unless a test
  // hands another); null leaves the channel unable to record.
  ZambrelChannel(voip::VoEWrap& voe, voip::ViEWrap& vie, talk_base::Thread& worker, ZambrelChannelObserver& observer,
                 WriterFactory makeWriter = &Mp4AsyncWriter::CreateMp4AsyncWriter);
  ~ZambrelChannel() override;
  ZambrelChannel(const ZambrelChannel&) = delete;
  ZambrelChannel& operator=(const ZambrelChannel&) = delete;

  bool HasWriter() const { return writer_ != nullptr; }

  // Joins the microphone signal at the send mixer.
  bool CreateZambrelChannel();
  void DestroyZambrelChannel();

  // False while recording, without a writer, or when the voice engine refuses.
  bool StartZambrelRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode,
                             int chunkSeconds);
  // Waits for the writer to finish the file; true when it holds video.
  bool StopZambrelRecording_WaitRecordingComplete(unsigned& width, unsigned& height);
  // Throws the file away: no further data and no end mark reach the observer.
  void StopZambrelRecording_DeleteFile(std::list<webrtc::VideoFrame*>* frames);

  bool SetEffect(int slot, voip::e_AudioEffect effect);
  void SetPitch(float pitch);

  void OnMessage(talk_base::Message* msg) override;
  void ExternalMediaProcessing(int channel, webrtc::ProcessingTypes type, int16_t* samples, uint32_t length,
                               uint32_t rate, bool stereo) override;
  void RecordVideoFrameI420(webrtc::VideoFrame& frame) override;
  void onMp4FileDataReady(long offset, const void* data, unsigned long size, unsigned width,
                          unsigned height) override;

 private:
  void stopDevices();
  void makeFirstFramePicture(webrtc::VideoFrame& frame);
  std::string name() const;

  voip::VoEWrap& voe_;
  voip::ViEWrap& vie_;
  talk_base::Thread& worker_;
  ZambrelChannelObserver& observer_;
  std::atomic<bool> recording_{false};
  std::atomic<bool> firstFramePending_{false};
  std::atomic<bool> discarded_{false};
  int chunkSeconds_ = 0;
  Mp4AsyncWriter::Ptr writer_;
  mutable std::mutex nameLock_;  // the writer's thread reads the name
  std::string recordingName_;
};

}  // namespace voip2

#endif  // LIBTELMO_SRC_ENGINE_ZAMBREL_CHANNEL_H_
