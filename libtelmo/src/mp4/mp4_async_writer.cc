/*
 * Records live sound and pictures into MP4 data on a thread of its own. The two producer methods
 * copy each block or frame into a pooled task and post a message; the writer's thread takes the
 * tasks in order, encodes them and feeds the muxer, whose output reaches the observer through
 * WritePiece. An encoded picture is held back until its successor shows how long it lasted.
 * Producers hold lock_ shared while filling a task, and the writer's thread takes it exclusively
 * to empty the pools. CloseFile must run before Cleanup, because the last pieces still report the
 * size Cleanup resets.
 */
#include "mp4/mp4_async_writer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/flush.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "effects/audio_effect.h"
#include "frame/frame_conversions.h"
#include "system_wrappers/thread_factory.h"

namespace voip2 {

namespace {

constexpr char kThreadRole[] = "m.mp4async";
// Mode 1 keeps pictures up to this area (960 x 540) and scales larger ones down.
constexpr double kModeOneMaxArea = 518400.0;

using OpenData = talk_base::MsgData<voip::VoipSnapMode>;
using CloseWaitData = talk_base::MsgDataWithResult<bool, unsigned*, unsigned*>;
using CloseDiscardData = talk_base::MsgDataWithResult<bool, std::list<webrtc::VideoFrame*>*>;

// The sizes stay 0 and valid stays false until WriteVideo knows the upright picture; StartFile
// replaces rate and QP according to the mode.
webrtc::GenericEncoderParams InitialParams() {
  webrtc::GenericEncoderParams p;
  p.codecType = webrtc::kVideoCodecH264;
  p.width = 0;
  p.height = 0;
  p.frameRate = 30;
  p.maxKbps = 20000;
  p.complexityBase = -4;
  p.denoise = 1;
  p.targetKbps = 10000;
  p.inputFrameRate = 30;
  p.cpuComplexity = -6;
  p.fixedQp = 0;
  p.keyFrame = false;
  p.frameWidth = 0;
  p.frameHeight = 0;
  p.valid = false;
  return p;
}

}  // namespace

// ---- pools ------------------------------------------------------------------

simpletaskqueuu_t::~simpletaskqueuu_t() = default;

// Takes ownership. On false the task is destroyed, so the caller must not use its raw pointer any
// more.
bool simpletaskqueuu_t::add_task(std::unique_ptr<simpletask_t> task) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  try {
    tasks_.push_back(std::move(task));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

unsigned simpletaskqueuu_t::get_size() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return static_cast<unsigned>(tasks_.size());
}

// The queue keeps filled tasks in front and empty ones behind, so the first empty one is next in
// line. It is not reserved: a pool can have only one producer at a time, or two would fill the
// same task.
simpletask_t* simpletaskqueuu_t::get_empty() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  for (auto& t : tasks_) {
    if (!t->hasData_) return t.get();
  }
  return nullptr;
}

// Hands a filled task to the reader, so it must come after the last write to the task's contents.
void simpletaskqueuu_t::return_empty(simpletask_t* task) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  task->hasData_ = true;
}

// Looks at the front only, which gives the tasks back in the order they were filled. The task
// stays in the queue until return_have_data.
simpletask_t* simpletaskqueuu_t::get_have_data() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (tasks_.empty() || !tasks_.front()->hasData_) return nullptr;
  return tasks_.front().get();
}

// Frees the front task and moves it behind the others: filled A, filled B, empty C becomes B, C,
// A. The splice moves the list node itself, so pointers to tasks stay valid.
void simpletaskqueuu_t::return_have_data() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (tasks_.empty()) return;
  tasks_.front()->hasData_ = false;
  tasks_.splice(tasks_.end(), tasks_, tasks_.begin());
}

void simpletaskqueuu_t::set_all_empty() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  for (auto& t : tasks_) t->hasData_ = false;
}

// ---- life -------------------------------------------------------------------

Mp4AsyncWriter::Ptr Mp4AsyncWriter::CreateMp4AsyncWriter(Mp4AsyncWriterObserver& observer) {
  std::unique_ptr<talk_base::Thread> thread(webrtc::CreateLibjingleThread(kThreadRole));
  // The thread must run before the writer is made, since the constructor gives it to the encoder.
  if (!thread || !thread->Start()) return nullptr;
  std::unique_ptr<webrtc::AudioEffectInstWrap> effects = webrtc::AudioEffectInstWrap::Create();
  if (!effects) return nullptr;
  Ptr writer(new (std::nothrow) Mp4AsyncWriter(observer, std::move(thread), std::move(effects)));
  if (!writer) return nullptr;
  writer->encoder_->EncUpdate_StartEncoding();
  return writer;
}

// Members are initialised in the order the class declares them, so thread_ has to be declared
// before ownedThread_; after the move thread.get() would give null.
Mp4AsyncWriter::Mp4AsyncWriter(Mp4AsyncWriterObserver& observer, std::unique_ptr<talk_base::Thread> thread,
                               std::unique_ptr<webrtc::AudioEffectInstWrap> effects)
    : effects_(std::move(effects)),
      thread_(thread.get()),
      ownedThread_(std::move(thread)),
      params_(InitialParams()),
      observer_(observer) {
  encoder_ = std::make_unique<webrtc::VCMGenericEncoder>(*this, *thread_, true,
                                                         !webrtc::MP4MuxAdapter::SpsTranscodeEnabled(), 30);
}

Mp4AsyncWriter::~Mp4AsyncWriter() {
  KIT_RUN_ON(thread_);
  CloseFile();
  Cleanup();
  // Messages still queued for this object are removed, or the thread would deliver them to a
  // deleted handler.
  thread_->Clear(this);
  encoder_.reset();
}

void Mp4AsyncWriter::DestroySelf() {
  // Moved into a local first, because deleting the writer destroys its members while its thread is
  // still needed.
  std::unique_ptr<talk_base::Thread> thread = std::move(ownedThread_);
  if (thread->IsCurrent()) {
    // The thread cannot end itself: it stops, and goes once it has.
    delete this;
    thread->Quit();
    thread.release();
    return;
  }
  // Work already posted runs before the barrier completes; a bare Send could overtake it.
  talk_base::PostAndWait(*thread, this, kMsgBarrier);
  thread->Send(this, kMsgDestroy);
  thread->Stop();
}

// ---- requests from other threads ---------------------------------------------

void Mp4AsyncWriter::OpenMp4File(voip::VoipSnapMode mode) {
  if (thread_->IsCurrent()) {
    DoOpen(mode);
    return;
  }
  // Allocated on the heap because Post returns before the message is read.
  thread_->Post(this, kMsgOpen, new OpenData(true, mode));
}

void Mp4AsyncWriter::NewChunk() {
  if (thread_->IsCurrent()) {
    DoNewChunk();
    return;
  }
  thread_->Post(this, kMsgNewChunk);
}

bool Mp4AsyncWriter::CloseMp4File_WaitRecordingComplete(unsigned* width, unsigned* height) {
  if (thread_->IsCurrent()) return DoCloseWait(width, height);
  // The barrier lets all blocks and frames queued so far be written before the file is closed.
  talk_base::PostAndWait(*thread_, this, kMsgBarrier);
  CloseWaitData d(false, width, height);
  thread_->Send(this, kMsgCloseWait, &d);
  return d.result;
}

bool Mp4AsyncWriter::CloseMp4File_ReturnBuffers(std::list<webrtc::VideoFrame*>* frames) {
  if (thread_->IsCurrent()) return DoCloseDiscard(frames);
  // No barrier here: tasks not yet written are dealt with by DoCloseDiscard itself.
  CloseDiscardData d(false, frames);
  thread_->Send(this, kMsgCloseDiscard, &d);
  return d.result;
}

bool Mp4AsyncWriter::SetEffect(int slot, voip::e_AudioEffect effect) {
  return effects_->SetEffect(slot, static_cast<int32_t>(effect));
}

void Mp4AsyncWriter::SetPitch(float pitch) { effects_->SetPitch(pitch); }

// ---- producers ----------------------------------------------------------------

void Mp4AsyncWriter::WriteAudioData10ms(const short* samples, unsigned length, unsigned channels, unsigned rate) {
  (void)rate;  // the block's rate is its length x 100
  // The shared lock lets sound and picture producers work side by side, but keeps the pools from
  // being cleared under a task being filled.
  talk_base::SharedScope shared(&lock_);
  audioSeen_ = true;
  if (!videoStarted_) return;
  // A task holds 480 samples: 10 ms at 48 kHz. Larger blocks (a 96 kHz
  // device) cannot be taken whole, and halves would not be 10 ms blocks.
  if (!samples || length == 0 || length > kMaxBlockSamples || channels < 1 || channels > 2) {
    ++droppedAudio_;
    return;
  }
  auto* task = static_cast<audiotask_t*>(audioPool_.get_empty());
  if (!task) {
    // When the writer falls behind, the pool stops growing at its limit and new blocks are dropped
    // and counted.
    if (audioPool_.get_size() >= kMaxAudioTasks) {
      ++droppedAudio_;
      return;
    }
    auto fresh = std::unique_ptr<audiotask_t>(new (std::nothrow) audiotask_t);
    if (!fresh) {
      ++droppedAudio_;
      return;
    }
    task = fresh.get();
    if (!audioPool_.add_task(std::move(fresh))) {
      ++droppedAudio_;
      return;
    }
  }
  // Stereo is averaged to mono; length counts samples per channel. The sum is an int, so it cannot
  // overflow: 100 and -301 give -201 >> 1 = -101.
  for (unsigned i = 0; i < length; ++i) {
    task->samples[i] = channels == 2 ? static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1]) >> 1)
                                     : samples[i];
  }
  task->count = length;
  // The effects change the task's copy in place, on the producer's thread. The rate follows from
  // the 10 ms block: 480 samples give 48000.
  effects_->run(task->samples, static_cast<int>(length), static_cast<int>(length * 100));
  audioPool_.return_empty(task);
  thread_->Post(this, kMsgWriteAudio);
}

void Mp4AsyncWriter::WriteVideoData(webrtc::VideoFrame& frame) {
  // Milliseconds become 90 kHz ticks, the unit FlushPending divides by 90 again. The caller's
  // frame is stamped even if it is then dropped.
  frame.SetTimeStamp(frame.CaptureTimeMs() * 90u);
  talk_base::SharedScope shared(&lock_);
  // Pictures wait for the first sound block, and sound waits in turn for the first queued picture.
  if (!audioSeen_) return;
  auto* task = static_cast<videotask_t*>(videoPool_.get_empty());
  if (!task) {
    if (videoPool_.get_size() >= kMaxVideoTasks) {
      ++droppedVideo_;
      return;
    }
    auto fresh = std::unique_ptr<videotask_t>(new (std::nothrow) videotask_t);
    if (!fresh) {
      ++droppedVideo_;
      return;
    }
    task = fresh.get();
    if (!videoPool_.add_task(std::move(fresh))) {
      ++droppedVideo_;
      return;
    }
  }
  // On failure the task is never marked as filled, so the next frame can use it again.
  if (task->frame.CopyFrame(frame) != 0 || !webrtc::ConvertPlatformBufferToI420(task->frame)) {
    ++droppedVideo_;
    return;
  }
  videoPool_.return_empty(task);
  // Audio joins from here on. Waiting until the writer has encoded this
  // frame would drop the audio of the encoder's start-up and put the rest
  // that much early against the pictures.
  videoStarted_ = true;
  thread_->Post(this, kMsgWriteVideo);
}

// ---- the writer's thread --------------------------------------------------------

void Mp4AsyncWriter::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(thread_);
  switch (msg->message_id) {
    case kMsgBarrier:
      talk_base::CompleteFlush(msg);
      return;
    case kMsgOpen:
      DoOpen(static_cast<OpenData*>(msg->pdata)->p1);
      break;
    case kMsgCloseWait: {
      auto* d = static_cast<CloseWaitData*>(msg->pdata);
      d->result = DoCloseWait(d->p1, d->p2);
      break;
    }
    case kMsgCloseDiscard: {
      auto* d = static_cast<CloseDiscardData*>(msg->pdata);
      d->result = DoCloseDiscard(d->p1);
      break;
    }
    case kMsgNewChunk:
      DoNewChunk();
      break;
    case kMsgWriteAudio:
      WriteAudio();
      break;
    case kMsgWriteVideo:
      WriteVideo();
      break;
    case kMsgDestroy:
      // The object is gone after this, so the case returns without touching a member.
      delete this;
      return;
    default:
      break;
  }
  talk_base::ReleaseMsgData(msg->pdata);
}

// Muxer callback; the token is the writer given to MP4E__open. The size sent along is the one
// known so far, 0 by 0 until a picture has been prepared. Returning 0 tells the muxer the write
// succeeded.
int Mp4AsyncWriter::WritePiece(int64_t offset, const void* data, int64_t size, void* token) {
  auto* self = static_cast<Mp4AsyncWriter*>(token);
  self->observer_.onMp4FileDataReady(static_cast<long>(offset), data, static_cast<unsigned long>(size),
                                     self->outputWidth_, self->outputHeight_);
  return 0;
}

bool Mp4AsyncWriter::OpenMuxer() {
  // Sequential: the application rebuilds the file by appending the pieces.
  mux_ = MP4E__open(1, this, WritePiece);
  if (!mux_) return false;
  MP4E__set_text_comment(mux_, kComment);
  return true;
}

// Ends any earlier file and resets the state, but opens no muxer: the first task written does
// that, so an opening without data produces no pieces. Tasks filled before the lock is taken here
// are marked empty, and their messages then find nothing.
void Mp4AsyncWriter::DoOpen(voip::VoipSnapMode mode) {
  CloseFile();
  Cleanup();
  mode_ = mode;
  talk_base::ExclusiveScope exclusive(&lock_);
  audioPool_.set_all_empty();
  videoPool_.set_all_empty();
}

// Starts the next file without Cleanup, so mode, queued tasks and the started state carry over. If
// the muxer fails to open, the next task tries again. Location -1 makes the next picture run
// StartFile.
void Mp4AsyncWriter::DoNewChunk() {
  CloseFile();
  OpenMuxer();
  fileLocation_ = -1;
}

bool Mp4AsyncWriter::DoCloseWait(unsigned* width, unsigned* height) {
  // The frame still waiting for its successor belongs to this file too.
  FlushPending(false, 0);
  // Read after the flush, so a file with a single picture counts as written, and before CloseFile
  // and Cleanup reset the adapter and the sizes.
  const bool wrote = adapter_.HaveFramesWritten();
  if (width) *width = outputWidth_;
  if (height) *height = outputHeight_;
  encoder_->EncUpdate_StopEncoding();
  CloseFile();
  Cleanup();
  return wrote;
}

bool Mp4AsyncWriter::DoCloseDiscard(std::list<webrtc::VideoFrame*>* frames) {
  // The loops below take the tasks directly, so their messages are no longer needed.
  thread_->Clear(this, kMsgWriteAudio);
  thread_->Clear(this, kMsgWriteVideo);
  encoder_->EncUpdate_StopEncoding();
  const bool wrote = adapter_.HaveFramesWritten();
  {
    // Keeps producers out while the pools are drained. The scope ends before Cleanup, which takes
    // the same lock itself.
    talk_base::ExclusiveScope exclusive(&lock_);
    while (audioPool_.get_have_data()) WriteAudio();
    // Sound still goes into the file, but waiting pictures are handed back unencoded. The caller
    // owns the frames in the list; with a null list they are discarded.
    while (auto* task = static_cast<videotask_t*>(videoPool_.get_have_data())) {
      if (frames) {
        auto* copy = new (std::nothrow) webrtc::VideoFrame(webrtc::kVideoI420);
        if (copy) {
          copy->SwapFrame(task->frame);
          frames->push_back(copy);
        }
      }
      videoPool_.return_have_data();
    }
    videoPool_.get_queuu().clear();
  }
  CloseFile();
  Cleanup();
  return wrote;
}

void Mp4AsyncWriter::WriteAudio() {
  KIT_RUN_ON(thread_);
  auto* task = static_cast<audiotask_t*>(audioPool_.get_have_data());
  if (!task) return;
  if (!mux_ && !OpenMuxer()) {
    ++droppedAudio_;
    audioPool_.return_have_data();
    return;
  }
  // Bound to the current muxer, so each file gets its own, made when its first sound block is
  // written.
  if (!aac_) aac_ = Mp4EncoderAAC::CreateMp4EncoderAAC(mux_);
  if (aac_) {
    aac_->PushFrame10ms(task->samples, task->count, 1, task->count * 100);
  } else {
    ++droppedAudio_;
  }
  audioPool_.return_have_data();
}

// The first frame of a file fixes its orientation, size and encoder settings.
bool Mp4AsyncWriter::StartFile(const webrtc::VideoFrame& frame) {
  fileLocation_ = static_cast<int>(frame.Location());
  fileRotation_ = frame.Rotation();
  fileFaceAngle_ = frame.FaceAngle();
  sourceWidth_ = targetWidth_ = frame.Width();
  sourceHeight_ = targetHeight_ = frame.Height();
  encoder_->EncUpdate_StartEncoding();
  // A file must open with a key picture: the encoder of the previous chunk
  // goes on where it was.
  params_.keyFrame = true;
  switch (static_cast<int>(mode_)) {
    case 0:
      params_.targetKbps = 10000;
      params_.fixedQp = 20;
      break;
    // A 1920 x 1080 picture has scale 0.5: 960 x 540, rounded down to multiples of 16 as 960 x
    // 528, at 960 x 528 x 30 / 8000 = 1900 kbps. A picture within the limit keeps its exact size.
    case 1: {
      const double area = static_cast<double>(sourceWidth_) * sourceHeight_;
      if (area > kModeOneMaxArea) {
        const double scale = std::sqrt(kModeOneMaxArea / area);
        targetWidth_ = static_cast<uint32_t>(sourceWidth_ * scale) / 16 * 16;
        targetHeight_ = static_cast<uint32_t>(sourceHeight_ * scale) / 16 * 16;
      }
      params_.targetKbps = targetWidth_ * targetHeight_ * 30 / 8000;
      params_.fixedQp = 0;
      break;
    }
    // Roughly half of each side, in multiples of 16: 1280 x 720 becomes 656 x 368.
    case 2:
      targetWidth_ = sourceWidth_ / 32 * 16 + 16;
      targetHeight_ = sourceHeight_ / 32 * 16 + 16;
      params_.targetKbps = 500;
      params_.fixedQp = 30;
      break;
    default:
      break;
  }
  // Rounding down to a multiple of 16 can leave a very narrow side at 0, which is refused.
  return targetWidth_ > 0 && targetHeight_ > 0;
}

void Mp4AsyncWriter::WriteVideo() {
  KIT_RUN_ON(thread_);
  auto* task = static_cast<videotask_t*>(videoPool_.get_have_data());
  if (!task) return;
  // Returns the task on every way out; until then the frame reference stays good.
  struct Recycle {
    simpletaskqueuu_t& pool;
    ~Recycle() { pool.return_have_data(); }
  } recycle{videoPool_};
  webrtc::VideoFrame& frame = task->frame;
  if (!mux_ && !OpenMuxer()) {
    ++droppedVideo_;
    return;
  }
  if (fileLocation_ == -1) {
    if (!StartFile(frame)) {
      ++droppedVideo_;
      return;
    }
  } else if (static_cast<int>(frame.Location()) != fileLocation_) {
    // Another camera joins the file only when its picture stays on the
    // file's axis.
    const unsigned r = frame.Rotation();
    // With a file rotation of 90 and face angle 0, a back picture with rotation 90 and angle 0
    // gives f = 360, then 90 + 0 + 90 = 180, and joins. With rotation 0 the sum is 90 and it is
    // dropped.
    unsigned f = frame.FaceAngle();
    if (frame.Location() == webrtc::kVideoCaptureLocationBack) f = 360 - f;
    if ((fileRotation_ + fileFaceAngle_ + (r + f) % 360) % 180 != 0) {
      ++droppedVideo_;
      return;
    }
    // From now on the new camera's angles are the ones stamped on the file's pictures.
    fileLocation_ = static_cast<int>(frame.Location());
    fileRotation_ = frame.Rotation();
    fileFaceAngle_ = frame.FaceAngle();
  }

  webrtc::VideoFrame* source = &frame;
  // The size was fixed by the file's first picture, so any later picture of another size is scaled
  // to it.
  if (frame.Width() != targetWidth_ || frame.Height() != targetHeight_) {
    const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, targetWidth_, targetHeight_);
    if (size == 0xFFFFFFFFu || !scaled_.CopyFramePrms(frame, true) || scaled_.VerifyAndAllocate(size) != 0) {
      ++droppedVideo_;
      return;
    }
    scaled_.SetType(webrtc::kVideoI420);
    scaled_.SetWidth(targetWidth_);
    scaled_.SetHeight(targetHeight_);
    if (webrtc::ScaleI420(frame, scaled_, webrtc::kScaleBilinear, webrtc::kScaleStretch) != 0) {
      ++droppedVideo_;
      return;
    }
    source = &scaled_;
  }
  // The file's angles replace the picture's own, so turning the device during a recording does not
  // turn the output.
  source->SetRotation(fileRotation_);
  source->SetFaceAngle(fileFaceAngle_);
  if (webrtc::RotateAndCropI420(*source, upright_) != 0) {
    ++droppedVideo_;
    return;
  }
  // Taken after the rotation, which may swap width and height.
  outputWidth_ = upright_.Width();
  outputHeight_ = upright_.Height();
  params_.width = params_.frameWidth = static_cast<uint16_t>(outputWidth_);
  params_.height = params_.frameHeight = static_cast<uint16_t>(outputHeight_);
  params_.valid = true;
  encoder_->EncodeFrame(params_, upright_);
  // The key picture is asked for once per file.
  params_.keyFrame = false;
}

void Mp4AsyncWriter::GenericEncoderObserver_FrameReady(const webrtc::RTPVideoTypeHeader& header,
                                                       const webrtc::EncodedFramePrms& prms, void* data,
                                                       unsigned length, webrtc::RTPFragmentationHeader*) {
  KIT_RUN_ON(thread_);
  if (length == 0 || !data) return;
  encoder_->EncUpdate_RPSI(header.pictureId);
  // Must come before the buffer is touched: it writes out the previous picture, whose length this
  // timestamp settles, and the copy below overwrites those bytes.
  FlushPending(true, prms.timeStamp);
  if (pendingCapacity_ < length) {
    // A tenth of spare room saves reallocating for slightly larger pictures: 1000 bytes reserve
    // 1100. If allocation fails this picture is lost, and the capacity of 0 forces a new try.
    const size_t capacity = length + length / 10;
    pending_.reset(new (std::nothrow) uint8_t[capacity]);
    pendingCapacity_ = pending_ ? capacity : 0;
    if (!pending_) return;
  }
  std::memcpy(pending_.get(), data, length);
  pendingLength_ = length;
  pendingWidth_ = prms.width;
  pendingHeight_ = prms.height;
  pendingTimestamp_ = prms.timeStamp;
}

// A frame lasts until the next one; the last of a file, or one whose
// successor is not later by a sane amount, kLastFrameMs.
void Mp4AsyncWriter::FlushPending(bool hasEnd, uint32_t end) {
  if (pendingLength_ > 0 && mux_) {
    unsigned ms = kLastFrameMs;
    // The signed difference survives the wrap of the 32-bit clock: from 4294966296 to 2000 is 3000
    // ticks, or 33 ms. A step backwards comes out negative and gets the default length.
    const int32_t ticks = static_cast<int32_t>(end - pendingTimestamp_);
    if (hasEnd && ticks >= 90 && static_cast<uint32_t>(ticks) / 90 <= kMaxFrameMs) {
      ms = static_cast<uint32_t>(ticks) / 90;
    }
    adapter_.WriteCompressedFrame(mux_, pending_.get(), pendingLength_, pendingWidth_, pendingHeight_, ms);
  }
  pendingLength_ = 0;
}

// The sound encoder goes first, since it was made on this muxer, then the held picture is written,
// and only then is the muxer closed. After an earlier flush the second one finds nothing to write.
void Mp4AsyncWriter::CloseFile() {
  aac_.reset();
  FlushPending(false, 0);
  if (mux_) {
    MP4E__close(mux_);
    mux_ = nullptr;
    adapter_.reset();
    fileLocation_ = -1;
    // A call with null data and size 0 tells the observer that the file has ended; it is made only
    // if a muxer was open.
    observer_.onMp4FileDataReady(0, nullptr, 0, 0, 0);
    return;
  }
  adapter_.reset();
  fileLocation_ = -1;
}

void Mp4AsyncWriter::Cleanup() {
  outputWidth_ = outputHeight_ = 0;
  fileRotation_ = fileFaceAngle_ = 0;
  sourceWidth_ = sourceHeight_ = 0;
  fileLocation_ = -1;
  audioSeen_ = false;
  videoStarted_ = false;
  // Waits until no producer is filling a task, because clearing the pools deletes the tasks.
  talk_base::ExclusiveScope exclusive(&lock_);
  audioPool_.get_queuu().clear();
  videoPool_.get_queuu().clear();
}

}  // namespace voip2
