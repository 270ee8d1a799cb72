// The snap recorder: turns the mask preview's microphone blocks and camera
// frames into MP4 files (H.264 from the generic encoder in recording mode,
// AAC from Mp4EncoderAAC, muxed front to back in the sequential mode) and
// hands every piece of each file to its observer instead of writing one.
//
// Threads: the writer lives on its own message-queue thread "m.mp4async",
// which it owns; every file operation, the encoders and the observer's
// calls run there. Producers (the voice engine's recording thread, the
// capture thread) only copy into pooled tasks under the shared lock and
// post a request. Opening, resetting and the discarding close take the
// exclusive lock, so no producer is filling a task while the pools are
// cleared.
//
// Lifetime: made by CreateMp4AsyncWriter, ended by DestroySelf (the
// Mp4AsyncWriterPtr does that) from another thread; the observer must
// outlive it.
//
// Drops, never errors: a block or frame that cannot be taken (before the
// other medium flows, a full pool, a block above 480 samples per channel, no
// memory, a failed conversion, scaling, rotation or muxer) is dropped and
// counted, and the writer goes on.
#ifndef LIBTELMO_SRC_MP4_MP4_ASYNC_WRITER_H_
#define LIBTELMO_SRC_MP4_MP4_ASYNC_WRITER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "base/criticalsection.h"
#include "base/messagehandler.h"
#include "encoder/generic_encoder.h"
#include "frame/video_frame.h"
#include "mp4/mp4_encoder_aac.h"
#include "mp4/mp4mux.h"
#include "mp4/mp4mux_adapter.h"

namespace talk_base {
class Thread;
}

// The engine interface's enumerations (engine/voip2_types.h), declared
// without pulling the engine in: the engine owns the recorder, not the
// other way round.
namespace voip {
enum VoipSnapMode : int32_t;
enum e_AudioEffect : int32_t;
}

namespace webrtc {
class AudioEffectInstWrap;
}

namespace voip2 {

class Mp4AsyncWriterObserver {
 public:
  // data null (with offset, size, width and height 0) ends a file.
  virtual void onMp4FileDataReady(long offset, const void* data, unsigned long size, unsigned width,
                                  unsigned height) = 0;

 protected:
  virtual ~Mp4AsyncWriterObserver() = default;
};

// A pooled task; empty until a producer fills it.
struct simpletask_t {
  virtual ~simpletask_t() = default;
  bool hasData_ = false;
};

// Tasks in a list whose filled ones always form its head, in the order they
// were filled: producers fill the first empty task, the writer consumes the
// head and moves it to the tail. Guarded by its own recursive mutex.
class simpletaskqueuu_t {
 public:
  virtual ~simpletaskqueuu_t();
  // False (the task is gone) without memory for the list.
  bool add_task(std::unique_ptr<simpletask_t> task);
  unsigned get_size();
  simpletask_t* get_empty();
  // The producer filled the task it got from get_empty.
  void return_empty(simpletask_t* task);
  simpletask_t* get_have_data();
  void return_have_data();
  void set_all_empty();
  // For deleting tasks while the writer holds its exclusive lock.
  std::list<std::unique_ptr<simpletask_t>>& get_queuu() { return tasks_; }

 private:
  std::recursive_mutex mutex_;
  std::list<std::unique_ptr<simpletask_t>> tasks_;
};

class Mp4AsyncWriter : public talk_base::MessageHandler, public webrtc::GenericEncoderObserver {
 public:
  enum MessageId : uint32_t {
    kMsgBarrier = 0,
    kMsgOpen = 1,
    kMsgCloseWait = 2,
    kMsgCloseDiscard = 3,
    kMsgNewChunk = 4,
    kMsgWriteAudio = 5,
    kMsgWriteVideo = 6,
    kMsgDestroy = 7,
  };
  static constexpr unsigned kMaxBlockSamples = 480;
  static constexpr unsigned kMaxVideoTasks = 100;
  // 5 s of 10 ms blocks.
  static constexpr unsigned kMaxAudioTasks = 500;
  static constexpr unsigned kLastFrameMs = 30;
  // A frame lasting longer (or going back in time) gets kLastFrameMs.
  static constexpr unsigned kMaxFrameMs = 10000;
  static constexpr char kComment[] = "ZYP VOIP codec";

  struct audiotask_t : simpletask_t {
    int16_t samples[kMaxBlockSamples];
    uint32_t count = 0;
  };
  struct videotask_t : simpletask_t {
    webrtc::VideoFrame frame{webrtc::kVideoI420};
  };

  struct Destroyer {
    void operator()(Mp4AsyncWriter* w) const { w->DestroySelf(); }
  };
  using Ptr = std::unique_ptr<Mp4AsyncWriter, Destroyer>;

  // Null when the thread cannot be made or started, or a part cannot.
  static Ptr CreateMp4AsyncWriter(Mp4AsyncWriterObserver& observer);

  // Posted to the writer's thread when called elsewhere.
  void OpenMp4File(voip::VoipSnapMode mode);
  void NewChunk();
  // Run on the writer's thread while the caller waits. The keeping close
  // first lets every block and frame handed over before it be written; true
  // when the file has a video frame.
  bool CloseMp4File_WaitRecordingComplete(unsigned* width, unsigned* height);
  // Queued video frames go to `frames` (the caller owns them) or are
  // deleted when it is null; queued audio is written.
  bool CloseMp4File_ReturnBuffers(std::list<webrtc::VideoFrame*>* frames);

  // Producers' threads. length is samples per channel of one 10 ms block.
  void WriteAudioData10ms(const short* samples, unsigned length, unsigned channels, unsigned rate);
  // Also sets the caller's frame's 90 kHz timestamp from its capture time.
  void WriteVideoData(webrtc::VideoFrame& frame);

  bool SetEffect(int slot, voip::e_AudioEffect effect);
  void SetPitch(float pitch);

  // Blocks and frames dropped since creation (pool full, refused, failed).
  unsigned DroppedAudio() const { return droppedAudio_.load(); }
  unsigned DroppedVideo() const { return droppedVideo_.load(); }

  void GenericEncoderObserver_FrameReady(const webrtc::RTPVideoTypeHeader& header,
                                         const webrtc::EncodedFramePrms& prms, void* data, unsigned length,
                                         webrtc::RTPFragmentationHeader* fragmentation) override;
  void OnMessage(talk_base::Message* msg) override;

 private:
  Mp4AsyncWriter(Mp4AsyncWriterObserver& observer, std::unique_ptr<talk_base::Thread> thread,
                 std::unique_ptr<webrtc::AudioEffectInstWrap> effects);
  ~Mp4AsyncWriter() override;
  void DestroySelf();

  static int WritePiece(int64_t offset, const void* data, int64_t size, void* token);
  bool OpenMuxer();
  void DoOpen(voip::VoipSnapMode mode);
  void DoNewChunk();
  bool DoCloseWait(unsigned* width, unsigned* height);
  bool DoCloseDiscard(std::list<webrtc::VideoFrame*>* frames);
  void WriteAudio();
  void WriteVideo();
  bool StartFile(const webrtc::VideoFrame& frame);
  void FlushPending(bool hasEnd, uint32_t end);
  void CloseFile();
  void Cleanup();

  std::unique_ptr<webrtc::AudioEffectInstWrap> effects_;
  talk_base::Thread* thread_;
  // Handed to DestroySelf, which ends the thread once the writer is gone.
  std::unique_ptr<talk_base::Thread> ownedThread_;
  MP4E_mux_t* mux_ = nullptr;
  std::unique_ptr<Mp4EncoderAAC> aac_;
  webrtc::MP4MuxAdapter adapter_;
  std::unique_ptr<webrtc::VCMGenericEncoder> encoder_;
  webrtc::GenericEncoderParams params_;
  webrtc::VideoFrame scaled_{webrtc::kVideoI420};
  webrtc::VideoFrame upright_{webrtc::kVideoI420};
  // The file's orientation: that of its first frame.
  uint16_t fileRotation_ = 0;
  uint16_t fileFaceAngle_ = 0;
  uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
  uint32_t targetWidth_ = 0, targetHeight_ = 0;
  // Of the last upright frame encoded; 0 when none.
  uint32_t outputWidth_ = 0, outputHeight_ = 0;
  talk_base::SharedExclusiveLock lock_;
  simpletaskqueuu_t audioPool_;
  simpletaskqueuu_t videoPool_;
  voip::VoipSnapMode mode_ = voip::VoipSnapMode(0);
  std::atomic<bool> audioSeen_{false};
  // A video frame has been handed to the writer since the last reset.
  std::atomic<bool> videoStarted_{false};
  Mp4AsyncWriterObserver& observer_;
  // The camera location of the file's first frame; -1: the next frame
  // starts a file.
  int fileLocation_ = -1;
  std::unique_ptr<uint8_t[]> pending_;
  size_t pendingCapacity_ = 0;
  size_t pendingLength_ = 0;
  uint32_t pendingWidth_ = 0, pendingHeight_ = 0;
  uint32_t pendingTimestamp_ = 0;
  std::atomic<unsigned> droppedAudio_{0};
  std::atomic<unsigned> droppedVideo_{0};
};

using Mp4AsyncWriterPtr = Mp4AsyncWriter::Ptr;

}  // namespace voip2

#endif  // LIBTELMO_SRC_MP4_MP4_ASYNC_WRITER_H_
