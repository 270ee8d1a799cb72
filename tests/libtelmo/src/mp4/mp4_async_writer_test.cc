// The recorder end to end on its own thread with the real encoders, read
// back box by box: the start rules, the mode sizes, orientation, durations,
// chunks, both closes and the pool bounds.
#include "mp4/mp4_async_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mp4_file.h"

namespace {

using mp4test::Box;
using mp4test::File;
using voip2::Mp4AsyncWriter;

// Files as the application rebuilds them: pieces appended up to each end mark.
class Files : public voip2::Mp4AsyncWriterObserver {
 public:
  // Runs on the writer's thread. A null data pointer is the end mark: it moves the collected bytes
  // into files, and the next piece starts a new file.
  void onMp4FileDataReady(long offset, const void* data, unsigned long size, unsigned, unsigned) override {
    std::unique_lock<std::mutex> l(mutex_);
    // The wait gives up the mutex, so WaitHeld and Release can get in while the writer is parked
    // here. The loop checks hold_ again because a wake-up may come from its own notify or from
    // nothing at all. held_ is not reset, so WaitHeld can tell just the first hold of a Files
    // object.
    while (hold_) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(l);
    }
    if (!data) {
      files.push_back(current_);
      current_.clear();
      return;
    }
    // Offsets count from the start of the current file: after pieces of 100 and 50 bytes the next
    // must come at 150. A wrong one is counted, yet its bytes are still appended.
    if (static_cast<size_t>(offset) != current_.size()) ++outOfOrder;
    const auto* p = static_cast<const uint8_t*>(data);
    current_.insert(current_.end(), p, p + size);
  }
  // The next piece blocks the writer's thread until Release.
  void Hold() {
    std::lock_guard<std::mutex> l(mutex_);
    hold_ = true;
  }
  // Needs a Hold first and then input that makes the writer put out a piece; otherwise it waits
  // forever.
  void WaitHeld() {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(mutex_);
    hold_ = false;
    cv_.notify_all();
  }
  size_t pendingBytes() {
    std::lock_guard<std::mutex> l(mutex_);
    return current_.size();
  }

  // These two are read without the mutex, so read them after a close has returned, when the writer
  // has no more pieces to deliver.
  std::vector<std::vector<uint8_t>> files;
  int outOfOrder = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool held_ = false;
  std::vector<uint8_t> current_;
};

// What the tests check of one "trak" box. A box that is absent leaves its fields empty or zero.
struct Track {
  std::string handler;
  std::vector<uint32_t> durations;  // per sample, from "stts"
  std::vector<uint32_t> sync;       // "stss" entries; empty with no box
  uint32_t width = 0, height = 0;
};

std::vector<Track> Tracks(const std::vector<uint8_t>& bytes) {
  File f(bytes);
  EXPECT_TRUE(f.ok());
  std::vector<Track> out;
  for (size_t i = 0; i < f.All("moov/trak").size(); ++i) {
    const std::string t = "moov/trak#" + std::to_string(i);
    Track track;
    Box b;
    // The handler type is four characters after 4 bytes of version and flags and 4 reserved bytes.
    if (f.Find(t + "/mdia/hdlr", &b)) track.handler.assign(reinterpret_cast<const char*>(b.payload) + 8, 4);
    if (f.Find(t + "/tkhd", &b)) {
      // In a version 0 "tkhd" the sizes sit at 76 and 80 as 16.16 fixed point, so a width of 160
      // is stored as 10485760 and the shift brings back 160.
      track.width = b.U32(76) >> 16;
      track.height = b.U32(80) >> 16;
    }
    if (f.Find(t + "/mdia/minf/stbl/stts", &b)) {
      // "stts" holds runs of a count and a duration. The runs (5, 3600) and (1, 2700) unfold to
      // six entries, one per sample.
      for (uint32_t k = 0; k < b.U32(4); ++k) track.durations.insert(track.durations.end(), b.U32(8 + 8 * k),
                                                                      b.U32(12 + 8 * k));
    }
    if (f.Find(t + "/mdia/minf/stbl/stss", &b)) {
      for (uint32_t k = 0; k < b.U32(4); ++k) track.sync.push_back(b.U32(8 + 4 * k));
    }
    out.push_back(track);
  }
  return out;
}

// Gives the first match or null. The pointer leads into the caller's vector, so the vector must be
// kept in a variable while the track is in use.
const Track* Find(const std::vector<Track>& tracks, const std::string& handler) {
  for (const Track& t : tracks) {
    if (t.handler == handler) return &t;
  }
  return nullptr;
}

class Mp4AsyncWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_ = Mp4AsyncWriter::CreateMp4AsyncWriter(files_);
    ASSERT_TRUE(writer_);
  }

  // Opens a recording and waits until the open has run on the writer.
  void Open(int mode) {
    // The waiting close serves as a barrier and its result is ignored. The tests write after it
    // and expect a file from the next close, so with nothing recorded it must leave the recording
    // open.
    writer_->OpenMp4File(voip::VoipSnapMode(mode));
    writer_->CloseMp4File_WaitRecordingComplete(nullptr, nullptr);
  }

  // length counts samples per channel. A block lasts 10 ms, so the rate is length * 100: 480 gives
  // 48000 and 960 gives 96000.
  void Audio(int blocks = 1, unsigned channels = 1, unsigned length = 480) {
    std::vector<short> pcm(length * channels, 1000);
    for (int i = 0; i < blocks; ++i) writer_->WriteAudioData10ms(pcm.data(), length, channels, length * 100);
  }

  void Video(uint32_t captureMs, uint32_t w = 160, uint32_t h = 120,
             webrtc::VideoCaptureDeviceLocation location = webrtc::kVideoCaptureLocationOther,
             uint16_t rotation = 0) {
    webrtc::VideoFrame frame(webrtc::kVideoI420);
    std::vector<uint8_t> pixels(w * h * 3 / 2, static_cast<uint8_t>(captureMs));
    frame.SetVideoData(static_cast<uint32_t>(pixels.size()), pixels.data());
    frame.SetWidth(w);
    frame.SetHeight(h);
    frame.SetCaptureTimeMs(captureMs);
    frame.SetLocation(location);
    frame.SetRotation(rotation);
    writer_->WriteVideoData(frame);
    // The frame must come back stamped on the 90 kHz clock, also when the writer drops it: 100 ms
    // gives 9000.
    EXPECT_EQ(frame.TimeStamp(), captureMs * 90);
  }

  bool Close(unsigned* w = nullptr, unsigned* h = nullptr) {
    return writer_->CloseMp4File_WaitRecordingComplete(w, h);
  }

  // Declared before writer_ and so destroyed after it, which keeps the observer alive for as long
  // as the writer may call it.
  Files files_;
  voip2::Mp4AsyncWriterPtr writer_;
};

TEST_F(Mp4AsyncWriterTest, FileStartsWithVideoAfterAudioFlowsAndLastPictureLasts30Ms) {
  Open(0);
  Video(0);                       // no audio yet: not recorded
  Audio(3);                       // no video yet: not recorded
  // Six pictures, from 100 to 300 ms. The five gaps of 40 ms make 3600 ticks each at 90 kHz, and
  // the last picture, with no successor, gets 30 ms, or 2700.
  for (uint32_t ms = 100; ms <= 300; ms += 40) {
    Video(ms);
    Audio(4);
  }
  unsigned w = 0, h = 0;
  EXPECT_TRUE(Close(&w, &h));
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 120u);
  ASSERT_EQ(files_.files.size(), 1u);
  EXPECT_EQ(files_.outOfOrder, 0);
  const auto tracks = Tracks(files_.files[0]);
  const Track* v = Find(tracks, "vide");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->durations, (std::vector<uint32_t>{3600, 3600, 3600, 3600, 3600, 2700}));
  EXPECT_EQ(v->width, 160u);
  const Track* a = Find(tracks, "soun");
  ASSERT_NE(a, nullptr);
  // 24 blocks of 10 ms: 11520 samples at 48 kHz, 11 frames out of the
  // encoder's priming and the frame still inside it.
  EXPECT_GE(a->durations.size(), 9u);
  // An AAC frame carries 1024 samples, and the audio track counts in samples.
  EXPECT_EQ(a->durations.front(), 1024u);
}

TEST_F(Mp4AsyncWriterTest, DurationsGoingBackOrTooLongBecome30Ms) {
  Open(0);
  Audio();
  for (uint32_t ms : {0u, 40u, 20u, 20020u, 20050u}) Video(ms);
  EXPECT_TRUE(Close());
  ASSERT_EQ(files_.files.size(), 1u);
  const auto tracks = Tracks(files_.files[0]);
  const Track* v = Find(tracks, "vide");
  ASSERT_NE(v, nullptr);
  // The steps are 40, -20, 20000 and 30 ms. The second and third are replaced by 30, the fourth
  // really is 30, and the last picture has no next one to measure against.
  EXPECT_EQ(v->durations, (std::vector<uint32_t>{40 * 90, 30 * 90, 30 * 90, 30 * 90, 30 * 90}));
}

TEST_F(Mp4AsyncWriterTest, ModesSetTheEncodedSize) {
  struct Case {
    int mode;
    uint32_t w, h, outW, outH;
  };
  // The 1280x720 input is scaled down in modes 1 and 2, while the smaller pictures keep their
  // size. Each expected side is a multiple of 16, such as 528 = 33 * 16.
  for (const Case& c : {Case{1, 1280, 720, 960, 528}, Case{2, 1280, 720, 656, 368}, Case{0, 320, 240, 320, 240},
                        Case{1, 640, 480, 640, 480}, Case{7, 320, 240, 320, 240}}) {
    Files files;
    voip2::Mp4AsyncWriterPtr writer = Mp4AsyncWriter::CreateMp4AsyncWriter(files);
    writer->OpenMp4File(voip::VoipSnapMode(c.mode));
    writer->CloseMp4File_WaitRecordingComplete(nullptr, nullptr);
    std::vector<short> pcm(480, 0);
    // Audio has to come first, since pictures are not recorded until it has flowed.
    writer->WriteAudioData10ms(pcm.data(), 480, 1, 48000);
    webrtc::VideoFrame frame(webrtc::kVideoI420);
    std::vector<uint8_t> pixels(c.w * c.h * 3 / 2, 128);
    for (uint32_t ms : {0u, 33u}) {
      frame.SetVideoData(static_cast<uint32_t>(pixels.size()), pixels.data());
      frame.SetWidth(c.w);
      frame.SetHeight(c.h);
      frame.SetCaptureTimeMs(ms);
      writer->WriteVideoData(frame);
    }
    unsigned w = 0, h = 0;
    EXPECT_TRUE(writer->CloseMp4File_WaitRecordingComplete(&w, &h)) << c.mode;
    EXPECT_EQ(w, c.outW) << c.mode;
    EXPECT_EQ(h, c.outH) << c.mode;
    ASSERT_EQ(files.files.size(), 1u);
    const auto tracks = Tracks(files.files[0]);
  const Track* v = Find(tracks, "vide");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, c.outW);
    EXPECT_EQ(v->height, c.outH);
  }
}

TEST_F(Mp4AsyncWriterTest, AnotherCameraJoinsOnlyOnTheFilesAxis) {
  Open(0);
  Audio();
  Video(0, 160, 120, webrtc::kVideoCaptureLocationOther, 0);
  Video(40, 160, 120, webrtc::kVideoCaptureLocationFront, 90);   // turned: dropped
  Video(80, 160, 120, webrtc::kVideoCaptureLocationFront, 180);  // same axis: taken
  Video(120, 160, 120, webrtc::kVideoCaptureLocationOther, 90);  // turned against the new one: dropped
  Video(160, 160, 120, webrtc::kVideoCaptureLocationFront, 180);
  EXPECT_TRUE(Close());
  // Of the five pictures, those at 40 and 120 ms are turned by 90 degrees against the one last
  // taken; 0, 80 and 160 remain.
  EXPECT_EQ(writer_->DroppedVideo(), 2u);
  const auto tracks = Tracks(files_.files.at(0));
  const Track* v = Find(tracks, "vide");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->durations.size(), 3u);
  EXPECT_EQ(v->width, 160u);  // the file keeps its first frame's orientation
}

TEST_F(Mp4AsyncWriterTest, ChunksAreCompleteFilesOpeningWithAKeyPicture) {
  Open(2);
  Audio();
  for (uint32_t i = 0; i < 12; ++i) {
    // Called before picture 5 is queued, so pictures 0 to 4 fill the first file and 5 to 11 the
    // second.
    if (i == 5) writer_->NewChunk();
    Video(i * 33);
    Audio(3);
  }
  EXPECT_TRUE(Close());
  ASSERT_EQ(files_.files.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    const auto tracks = Tracks(files_.files[f]);
    const Track* v = Find(tracks, "vide");
    ASSERT_NE(v, nullptr) << f;
    EXPECT_EQ(v->durations.size(), f == 0 ? 5u : 7u);
    // Samples are numbered from 1, and a file without "stss" has sync samples throughout, so both
    // forms mean that decoding can begin at the first picture.
    EXPECT_TRUE(v->sync.empty() || v->sync.front() == 1) << f;
    EXPECT_NE(Find(tracks, "soun"), nullptr) << f;
  }
}

TEST_F(Mp4AsyncWriterTest, KeepingCloseWithoutVideoIsFalseAndDiscardingCloseHandsFramesBack) {
  Open(0);
  Audio(5);
  EXPECT_FALSE(Close());
  EXPECT_TRUE(files_.files.empty());  // no muxer was opened: no end mark

  Open(0);
  Audio();
  // Set before the picture is sent, so that the writer can't get past the first piece of the file.
  files_.Hold();
  Video(0);
  files_.WaitHeld();  // the writer is inside the first piece of the file
  // Queues five pictures, at 33, 66, 99, 132 and 165 ms, which the blocked writer can't take up.
  for (uint32_t ms = 33; ms < 33 * 6; ms += 33) Video(ms);
  Audio(4);
  std::list<webrtc::VideoFrame*> frames;
  // The release comes from another thread because this one is about to be inside the close. The 50
  // ms let the close begin first; an earlier release could let the writer encode some of the five,
  // and fewer would come back.
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files_.Release();
  });
  writer_->CloseMp4File_ReturnBuffers(&frames);
  release.join();
  EXPECT_EQ(frames.size(), 5u);
  for (webrtc::VideoFrame* f : frames) {
    EXPECT_EQ(f->Width(), 160u);
    // The returned frames belong to the caller, who must delete them.
    delete f;
  }
  ASSERT_EQ(files_.files.size(), 1u);
  const auto tracks = Tracks(files_.files[0]);
  EXPECT_NE(Find(tracks, "vide"), nullptr);  // the frame under way was written
}

TEST_F(Mp4AsyncWriterTest, PoolsAreBoundedWhileTheWriterIsBusy) {
  Open(0);
  Audio();
  files_.Hold();
  Video(0);
  files_.WaitHeld();
  // With the picture under way, 121 are offered to 100 tasks, which leaves 21 dropped.
  for (uint32_t i = 1; i <= 120; ++i) Video(i * 33);
  Audio(600);
  EXPECT_EQ(writer_->DroppedVideo(), 21u);  // 100 tasks, the first still being written
  // 500 of the 600 blocks find a task. The block sent before the picture no longer holds one, or
  // the count would be 101.
  EXPECT_EQ(writer_->DroppedAudio(), 100u);
  // Blocks above 10 ms at 48 kHz, and other shapes, are refused.
  const unsigned before = writer_->DroppedAudio();
  Audio(1, 1, 960);
  Audio(1, 3, 480);
  EXPECT_EQ(writer_->DroppedAudio(), before + 2);
  // Must come before the close, which would otherwise wait for a thread that is parked in the
  // observer.
  files_.Release();
  EXPECT_TRUE(Close());
  const auto tracks = Tracks(files_.files.at(0));
  const Track* v = Find(tracks, "vide");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->durations.size(), 100u);
}

// Stereo blocks become the mean of each pair: a tone in opposite phase on the
// two channels cancels to silence, the same tone in phase does not. Judged by
// the AAC frames' sizes (silence codes to a few bytes).
TEST_F(Mp4AsyncWriterTest, StereoBlocksAreMixedToTheirMean) {
  // Records one file and returns the average size in bytes of its AAC frames, or 0 if no sound
  // track or too few frames are found.
  auto record = [this](int sign) {
    Open(0);
    std::vector<short> pcm(2 * 480);
    for (unsigned i = 0; i < 480; ++i) {
      // 1000 Hz at 48 kHz is 48 samples a cycle, so a block holds ten whole cycles and repeated
      // blocks join without a jump.
      const short v = static_cast<short>(8000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
      pcm[2 * i] = v;
      pcm[2 * i + 1] = static_cast<short>(sign * v);
    }
    writer_->WriteAudioData10ms(pcm.data(), 480, 2, 48000);
    Video(0);
    // 60 blocks are 28800 samples, about 28 AAC frames, enough to average once the first two are
    // skipped.
    for (int b = 0; b < 60; ++b) writer_->WriteAudioData10ms(pcm.data(), 480, 2, 48000);
    Video(600);
    EXPECT_TRUE(Close());
    File f(files_.files.back());
    Box b, hdlr;
    for (size_t t = 0; t < f.All("moov/trak").size(); ++t) {
      const std::string trak = "moov/trak#" + std::to_string(t);
      if (!f.Find(trak + "/mdia/hdlr", &hdlr)) continue;
      if (std::string(reinterpret_cast<const char*>(hdlr.payload) + 8, 4) != "soun") continue;
      if (!f.Find(trak + "/mdia/minf/stbl/stsz", &b)) break;
      uint64_t bytes = 0;
      // In "stsz" the sample count is at 8 and the sizes follow from 12, 4 bytes each.
      for (uint32_t k = 2; k < b.U32(8); ++k) bytes += b.U32(12 + 4 * k);  // past the encoder's start
      return b.U32(8) > 2 ? bytes / (b.U32(8) - 2) : uint64_t{0};
    }
    return uint64_t{0};
  };
  const uint64_t cancelled = record(-1);
  const uint64_t tone = record(1);
  EXPECT_LT(cancelled, 20u);
  // The added 20 matters when cancelled is 0: the tone must then still exceed 20 bytes, so a
  // recording in which no sound was found can't pass.
  EXPECT_GT(tone, 3 * cancelled + 20);
}

TEST_F(Mp4AsyncWriterTest, EffectSlotsAndPitch) {
  // Slots are accepted with no recording open. 0 and 2 are valid, while 3 and -1 lie outside the
  // range and are refused.
  EXPECT_TRUE(writer_->SetEffect(0, voip::e_AudioEffect(2)));
  EXPECT_TRUE(writer_->SetEffect(2, voip::e_AudioEffect(0)));
  EXPECT_FALSE(writer_->SetEffect(3, voip::e_AudioEffect(1)));
  EXPECT_FALSE(writer_->SetEffect(-1, voip::e_AudioEffect(1)));
  writer_->SetPitch(1.5f);
}

TEST(SimpleTaskQueue, FilledTasksFormTheHeadInFillOrder) {
  voip2::simpletaskqueuu_t pool;
  for (int i = 0; i < 3; ++i) pool.add_task(std::make_unique<voip2::simpletask_t>());
  EXPECT_EQ(pool.get_size(), 3u);
  EXPECT_EQ(pool.get_have_data(), nullptr);
  voip2::simpletask_t* a = pool.get_empty();
  // Hands the task in as filled: from here on get_have_data can find it. get_empty alone does not
  // mark it.
  pool.return_empty(a);
  voip2::simpletask_t* b = pool.get_empty();
  EXPECT_NE(a, b);
  pool.return_empty(b);
  EXPECT_EQ(pool.get_have_data(), a);
  pool.return_have_data();  // a goes to the tail, empty
  EXPECT_EQ(pool.get_have_data(), b);
  voip2::simpletask_t* c = pool.get_empty();
  // The order is now b, the third task, a. b is filled, so the third is the first empty one.
  EXPECT_NE(c, a);  // the empty task nearest the head
  // b is still filled at this point, so the null below shows that its data was discarded.
  pool.set_all_empty();
  EXPECT_EQ(pool.get_have_data(), nullptr);
}

}  // namespace
