// The mask-preview channel over the real recording writer, with the voice
// and video engines stood in for: what a start needs, the file pieces and
// end marks of a kept and of a discarded recording, the first-frame picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread.h"
#include "engine/kit_glue.h"
#include "engine/zambrel_channel.h"
#include "frame/video_frame.h"
#include "null_voe_wrap.h"

namespace {

// Stands in for the voice engine: it logs each call in order, and the two flags let a test make
// either step of a start fail.
class Voice : public voip::NullVoEWrap {
 public:
  bool EnableAudioModeControl(bool on) override {
    calls.push_back(std::string("audio mode ") + (on ? "on" : "off"));
    return modeControlWorks;
  }
  bool StartRecordingDevice() override {
    calls.push_back("start recording");
    return recordingStarts;
  }
  void StopRecordingDevice() override { calls.push_back("stop recording"); }
  bool RegisterExternalMediaProcessing(int channel, voip::ProcessingTypes type, webrtc::VoEMediaProcess&) override {
    calls.push_back("processing " + std::to_string(channel) + " " + std::to_string(type));
    return true;
  }
  bool modeControlWorks = true;
  bool recordingStarts = true;
  std::vector<std::string> calls;
};

// Stands in for the video engine and keeps the registered sink, so that a test can push frames as
// the engine would. A null sink means that no recording is taking video.
class Video : public voip::ViEWrap {
 public:
  bool Init(webrtc::ViEMaskObserver*) override { return true; }
  void SetVoiceEngine(webrtc::VoiceEngine&) override {}
  void RemoveVoiceEngine() override {}
  void RegisterRecordingSink(webrtc::ViERecordingCallback* s) override { sink = s; }
  webrtc::ViERecordingCallback* sink = nullptr;
};

// Collects what the channel reports. Both callbacks take the lock, and the tests hold it while
// they read the lists, because reports may arrive on another thread than the test's.
class Observer : public voip2::ZambrelChannelObserver {
 public:
  void OnZambrelChannel_FirstFrameReadyRGB565(const std::vector<char>& pixels, unsigned width,
                                              unsigned height) override {
    std::lock_guard<std::mutex> hold(lock);
    pictures.push_back(std::to_string(pixels.size()) + " " + std::to_string(width) + "x" + std::to_string(height));
  }
  void OnZambrelChannel_SnapDataReady(const std::string& name, long, const void* data, unsigned long size, unsigned,
                                      unsigned) override {
    std::lock_guard<std::mutex> hold(lock);
    // A call with null data is the end mark of a file piece.
    if (!data) {
      pieces.push_back(name + " end");
    } else if (pieces.empty() || pieces.back() != name + " bytes") {
      // Several chunks in a row under one name leave a single entry, so the list doesn't depend on
      // how the writer splits its output. Bytes that follow an end mark open a new entry, which is
      // how a file cut in two would show.
      pieces.push_back(name + " bytes");
    }
    bytes += data ? size : 0;
  }
  std::mutex lock;
  std::vector<std::string> pictures;
  std::vector<std::string> pieces;  // runs of bytes folded into one entry
  unsigned long bytes = 0;
};

// The channel is handed references to these members and to the worker thread. Each test keeps its
// channel in a local variable, so it is gone before the members are destroyed.
class ZambrelChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worker_.reset(voip2::kit_glue::MakeThread("voip.w"));
    ASSERT_TRUE(worker_ && worker_->Start());
  }
  // Uses the real file writer unless a test passes its own factory.
  std::unique_ptr<voip2::ZambrelChannel> Make(voip2::ZambrelChannel::WriterFactory factory =
                                                  &voip2::Mp4AsyncWriter::CreateMp4AsyncWriter) {
    return std::make_unique<voip2::ZambrelChannel>(voice_, video_, *worker_, observer_, factory);
  }
  // One second of camera and microphone, as the engines deliver them.
  void Feed(voip2::ZambrelChannel& channel, uint32_t startMs) {
    // 480 samples at 48000 Hz are 10 ms of sound, and three blocks go in with each picture. Thirty
    // rounds give 900 ms of sound and pictures stamped from startMs to startMs + 957.
    std::vector<int16_t> pcm(480, 1000);
    // I420 takes one and a half bytes a pixel: 460800 bytes for 640 by 480.
    std::vector<uint8_t> pixels(640 * 480 * 3 / 2);
    for (int i = 0; i < 30; ++i) {
      for (int b = 0; b < 3; ++b) channel.ExternalMediaProcessing(-1, webrtc::kRecordingAllChannelsMixed, pcm.data(),
                                                                  480, 48000, false);
      // Each row gets its own value, shifted by one with every frame and wrapped to a byte, so
      // that the pictures differ from each other.
      for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p / 640 + i);
      webrtc::VideoFrame frame(webrtc::kVideoI420);
      frame.SetVideoData(static_cast<uint32_t>(pixels.size()), pixels.data());
      frame.SetWidth(640);
      frame.SetHeight(480);
      frame.SetCaptureTimeMs(startMs + i * 33);
      // The sink is null outside a recording, so pictures are then dropped here, while the sound
      // above is still handed to the channel.
      if (video_.sink) video_.sink->RecordVideoFrameI420(frame);
    }
  }

  Voice voice_;
  Video video_;
  Observer observer_;
  std::unique_ptr<talk_base::Thread> worker_;
};

TEST_F(ZambrelChannelTest, AChannelWithoutAWriterRefusesEveryRecording) {
  // The factory returns an empty pointer, as if no writer could be built.
  auto channel = Make([](voip2::Mp4AsyncWriterObserver&) { return voip2::Mp4AsyncWriter::Ptr(); });
  EXPECT_FALSE(channel->HasWriter());
  EXPECT_TRUE(channel->CreateZambrelChannel());
  EXPECT_FALSE(channel->StartZambrelRecording("s", true, static_cast<voip::VoipSnapMode>(0), 2));
  EXPECT_FALSE(channel->SetEffect(0, voip::AudioEffect_Echo));
  EXPECT_EQ(video_.sink, nullptr);
  // Audio, stops and the timer find nothing to touch.
  std::vector<int16_t> pcm(480);
  channel->ExternalMediaProcessing(-1, webrtc::kRecordingAllChannelsMixed, pcm.data(), 480, 48000, false);
  unsigned w = 1, h = 1;
  EXPECT_FALSE(channel->StopZambrelRecording_WaitRecordingComplete(w, h));
  channel->StopZambrelRecording_DeleteFile(nullptr);
  // The list has no "start recording": the refused start didn't get as far as the microphone,
  // though the device was still told to stop.
  EXPECT_EQ(voice_.calls, (std::vector<std::string>{"processing -1 3", "audio mode on", "stop recording",
                                                    "audio mode on", "stop recording"}));
}

TEST_F(ZambrelChannelTest, TheVoiceEngineMustTakeAudioModeAndTheRecordingDevice) {
  auto channel = Make();
  ASSERT_TRUE(channel->HasWriter());
  // Each step of the start is made to fail in turn. A failed start must leave no sink registered
  // and must not count as a running recording, or the good start below would be refused.
  voice_.modeControlWorks = false;
  EXPECT_FALSE(channel->StartZambrelRecording("s", false, static_cast<voip::VoipSnapMode>(0), 0));
  voice_.modeControlWorks = true;
  voice_.recordingStarts = false;
  EXPECT_FALSE(channel->StartZambrelRecording("s", false, static_cast<voip::VoipSnapMode>(0), 0));
  EXPECT_EQ(video_.sink, nullptr);
  voice_.recordingStarts = true;
  EXPECT_TRUE(channel->StartZambrelRecording("s", false, static_cast<voip::VoipSnapMode>(0), 0));
  EXPECT_EQ(video_.sink, channel.get());
  // A second start is refused while the first recording runs, even under another name.
  EXPECT_FALSE(channel->StartZambrelRecording("t", false, static_cast<voip::VoipSnapMode>(0), 0));
  // The recording's effect processor has three slots.
  EXPECT_TRUE(channel->SetEffect(2, voip::AudioEffect_TrollVoice));
  EXPECT_FALSE(channel->SetEffect(3, voip::AudioEffect_Echo));
  channel->StopZambrelRecording_DeleteFile(nullptr);
  EXPECT_EQ(video_.sink, nullptr);
}

TEST_F(ZambrelChannelTest, AKeptRecordingEndsItsFileADiscardedOneStopsItsBytes) {
  auto channel = Make();
  ASSERT_TRUE(channel->StartZambrelRecording("kept", true, static_cast<voip::VoipSnapMode>(0), 0));
  Feed(*channel, 1000);
  unsigned w = 0, h = 0;
  EXPECT_TRUE(channel->StopZambrelRecording_WaitRecordingComplete(w, h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  {
    // The lock is held for this block alone: the next recording's callbacks need it, and holding
    // it through the calls below could block them for good.
    std::lock_guard<std::mutex> hold(observer_.lock);
    EXPECT_EQ(observer_.pieces, (std::vector<std::string>{"kept bytes", "kept end"}));
    // RGB565 takes two bytes a pixel: 640 * 480 * 2 = 614400.
    EXPECT_EQ(observer_.pictures, std::vector<std::string>{"614400 640x480"});
    EXPECT_GT(observer_.bytes, 1000u);
  }
  ASSERT_TRUE(channel->StartZambrelRecording("thrown", false, static_cast<voip::VoipSnapMode>(0), 0));
  Feed(*channel, 3000);
  // Bytes of the discarded recording may have gone out before this stop, so the test checks just
  // that its end mark is missing.
  channel->StopZambrelRecording_DeleteFile(nullptr);
  Feed(*channel, 4000);  // after the stop: not recorded
  std::lock_guard<std::mutex> hold(observer_.lock);
  EXPECT_NE(std::find(observer_.pieces.begin(), observer_.pieces.end(), "kept end"), observer_.pieces.end());
  EXPECT_EQ(std::count(observer_.pieces.begin(), observer_.pieces.end(), "thrown end"), 0);
  EXPECT_EQ(observer_.pictures.size(), 1u) << "no picture unless asked for";
}

// Nothing is fed between start and stop. The stop then returns false, and no first-frame picture
// arrives although the start asked for one.
TEST_F(ZambrelChannelTest, AnEmptyRecordingStopsWithoutVideo) {
  auto channel = Make();
  ASSERT_TRUE(channel->StartZambrelRecording("empty", true, static_cast<voip::VoipSnapMode>(0), 0));
  unsigned w = 7, h = 7;
  EXPECT_FALSE(channel->StopZambrelRecording_WaitRecordingComplete(w, h));
  std::lock_guard<std::mutex> hold(observer_.lock);
  EXPECT_TRUE(observer_.pictures.empty());
}

TEST_F(ZambrelChannelTest, AnEarlierRecordingsChunkTimerDoesNotCutTheNextOne) {
  auto channel = Make();
  // The last argument, 1, arms the chunk timer for this recording; the second recording passes 0
  // and has none of its own.
  ASSERT_TRUE(channel->StartZambrelRecording("first", false, static_cast<voip::VoipSnapMode>(0), 1));
  channel->StopZambrelRecording_DeleteFile(nullptr);
  ASSERT_TRUE(channel->StartZambrelRecording("second", false, static_cast<voip::VoipSnapMode>(0), 0));
  Feed(*channel, 1000);
  // The first recording's timer comes due on the worker meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  // More media after the wait makes a wrong cut visible: the list would then read bytes, end,
  // bytes, end instead of one run and one end.
  Feed(*channel, 2000);
  unsigned w = 0, h = 0;
  EXPECT_TRUE(channel->StopZambrelRecording_WaitRecordingComplete(w, h));
  std::lock_guard<std::mutex> hold(observer_.lock);
  EXPECT_EQ(observer_.pieces, (std::vector<std::string>{"second bytes", "second end"}));
}

}  // namespace
