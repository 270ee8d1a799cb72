// The media channel over an injected voice engine wrapper that records what
// it is asked: quality levels, send gating, jitter-buffer flags, statistics
// and destruction order, packets both ways.
#include "media_channel/media_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "null_call_stat.h"
#include "recording_vie_wrap.h"
#include "recording_voe_wrap.h"
#include "services/engine_parts.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"

namespace voip {
namespace {

using Log = std::vector<std::string>;

// Writes what the media channel tells its owner into the same log the engine wrapper writes to, so
// one comparison checks both the content and the order of calls across the two sides. Stream
// starts are the exception: they are swallowed and never show up in an expected log.
class RecordingObserver : public MediaChannelObserver {
 public:
  explicit RecordingObserver(Log& log) : log_(log) {}
  void OnMediaAppData(const std::string& peer, unsigned char subtype, unsigned name, const std::string& data) override {
    log_.push_back("AppData " + peer + " " + std::to_string(subtype) + " " + std::to_string(name) + " [" + data + "]");
  }
  void OnMediaTransportQualityChanged(const std::string& peer, ConnectionQuality quality) override {
    log_.push_back("Quality " + peer + " " + std::to_string(quality));
  }
  bool OnMediaSendPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data,
                         unsigned length) override {
    log_.push_back("Send " + peer + " audio=" + std::to_string(audio) + " rtcp=" + std::to_string(rtcp) + " " +
                   std::to_string(length));
    // Accepts the packet; with this answer the engine-side send calls return the packet's length,
    // as PacketsTravelBothWaysAndEmptyOnesStop checks.
    return true;
  }
  void OnMediaRecvStreamStarted(const std::string&, bool) override {}

 private:
  Log& log_;
};

// Puts quality counts, final statistics and histograms into the shared log, so a test can see that
// they were uploaded before or after a given engine call.
class RecordingCallStat : public fakes::NullCallStat {
 public:
  explicit RecordingCallStat(Log& log) : log_(log) {}
  void jc_QualityLevel(int callId, int quality) override {
    log_.push_back("jc_QualityLevel " + std::to_string(callId) + " " + std::to_string(quality));
  }
  void SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitter, const webrtc::LevelStatistics& level,
                    const webrtc::BwEstimatorStatisticReport& bandwidth,
                    const webrtc::AudioConcealmeantStatistics& concealment) override {
    // Only the first byte of the report goes into the log, read as raw memory. That is enough to
    // tell which report arrived, but a wrong value further on in the record would go unnoticed.
    const auto* bw = reinterpret_cast<const unsigned char*>(&bandwidth);
    log_.push_back("SetAudioStat " + std::to_string(callId) + " received=" + std::to_string(jitter.packetsReceived) +
                   " rms=" + std::to_string(level.rx_rms) + " bw=" + std::to_string(bw[0]) +
                   " concealed=" + std::to_string(concealment.concealed));
  }
  void SetVideoStat(int callId, const webrtc::JitterAndLostStatistics& jitter,
                    const webrtc::VideoDecoderStatistics& decoder, const webrtc::BwEstimatorStatisticReport& bandwidth,
                    const webrtc::VideoRetransmitStatistics& retransmit) override {
    const auto* bw = reinterpret_cast<const unsigned char*>(&bandwidth);
    // zeros=1 needs all four records to be blank. It marks the video half of a call that had no
    // video channel, for which this upload is still made.
    log_.push_back("SetVideoStat " + std::to_string(callId) + " zeros=" +
                   std::to_string(AllZero(jitter) && AllZero(decoder) && AllZero(bandwidth) && AllZero(retransmit)) +
                   " received=" + std::to_string(jitter.packetsReceived) +
                   " decoded=" + std::to_string(decoder.framesDecoded) + " bw=" + std::to_string(bw[0]));
  }
  void StoreHistogramInt(int callId, const std::string& name, const std::vector<int>& labels,
                         const std::vector<int>& values, const HistogramInfo& info) override {
    std::string entry = "Histogram " + std::to_string(callId) + " " + name;
    // Empty buckets are left out, so expected entries name only the labels that were hit. Values
    // are indexed by label position, so there must be at least as many values as labels.
    for (size_t i = 0; i < labels.size(); ++i)
      if (values[i]) entry += " " + std::to_string(labels[i]) + ":" + std::to_string(values[i]);
    // The average is cut to a whole number, which keeps the expected text free of floating-point
    // digits.
    if (info.has_avg) entry += " avg=" + std::to_string(static_cast<int>(info.avg));
    log_.push_back(entry);
  }

 private:
  template <class T>
  static bool AllZero(const T& record) {
    // Looks at the raw bytes, padding included, so a record counts as blank only if its whole
    // memory was cleared.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof(T); ++i)
      if (bytes[i]) return false;
    return true;
  }
  Log& log_;
};

// The factory through which the channel's statistics end up in the test's log; it has to be
// installed before the CallStat is made.
class StatParts : public EngineParts {
 public:
  explicit StatParts(Log& log) : log_(log) {}
  std::unique_ptr<call_stat::CallStatInt> CreateCallStat() override {
    return std::make_unique<RecordingCallStat>(log_);
  }

 private:
  Log& log_;
};

// One media channel over a recording voice wrapper, without a video engine. Wrapper, observer and
// statistics all append to the one log, which the tests read and empty with Take().
class MediaChannelTest : public ::testing::Test {
 protected:
  MediaChannelTest() : wrap([this](const std::string& entry) { log.push_back(entry); }), observer(log), parts(log) {
    // The new parts go in first, then any CallStat made from earlier parts is dropped, so that a
    // recording one can take its place.
    previous = SetEngineParts(&parts);
    call_stat::CallStatInt::Destroy();
    // Call id 7 and peer "bob" are what the statistics and observer entries carry; the engine
    // channel has its own id, 4 in most expected entries.
    channel = std::make_unique<MediaChannelImpl>(wrap, nullptr, 7, false, "bob", observer, nullptr);
  }
  ~MediaChannelTest() override {
    // The channel goes first, because its destructor still calls the wrapper. The CallStat follows
    // while the log it refers to is alive, and the previous parts return before the parts member
    // is destroyed.
    channel.reset();
    call_stat::CallStatInt::Destroy();
    SetEngineParts(previous);
  }
  // What was logged since the last call.
  Log Take() {
    Log out;
    // Swapping empties the log in place, so the references held by the observer and the statistics
    // recorder stay valid.
    out.swap(log);
    return out;
  }

  // Declared before everything that writes to it, so it is built first and destroyed last.
  Log log;
  fakes::RecordingVoEWrap wrap;
  RecordingObserver observer;
  StatParts parts;
  EngineParts* previous = nullptr;
  std::unique_ptr<MediaChannelImpl> channel;
};

TEST_F(MediaChannelTest, QualityIsAlwaysCountedAndTheObserverHearsOnlyLevelChanges) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  Take();
  struct Case {
    uint8_t quality;
    const char* told;  // what the observer hears, or null
  };
  // The levels change at 85 and 170: 84 gives 0, 85 to 169 give 1, 170 and up give 2. So 169
  // straight after 85 is silent, as is the second 100, while the very first report is told
  // although no level came before it.
  const Case cases[] = {{84, "Quality bob 0"},  {85, "Quality bob 1"}, {169, nullptr},       {170, "Quality bob 2"},
                        {100, "Quality bob 1"}, {100, nullptr},        {0, "Quality bob 0"}, {255, "Quality bob 2"}};
  for (const Case& c : cases) {
    wrap.observer->CallbackOnTransportQualityChanged(c.quality);
    // The raw quality is counted, not the level, and the count comes before the observer is told.
    Log expected{"jc_QualityLevel 7 " + std::to_string(c.quality)};
    if (c.told) expected.push_back(c.told);
    EXPECT_EQ(expected, Take()) << int(c.quality);
  }
}

TEST_F(MediaChannelTest, VoiceSendsExactlyWhileConnectedAndEnabled) {
  // Switches before the channel exists touch no engine.
  channel->EnableOutgoingVoice(true);
  channel->SendOobDTMF(5);
  EXPECT_EQ(Log{}, Take());
  ASSERT_TRUE(channel->CreateMediaChannel());
  // Voice was enabled earlier but is not connected, so the new channel is told to stop. The digit
  // after CreateChannel follows the telephone flag: 0 here, 1 for a telephone peer.
  EXPECT_EQ((Log{"CreateChannel 0", "StopSend 4"}), Take());
  EXPECT_FALSE(channel->voice_sending());

  // Connecting alone is enough to start, which shows that the switch set before the channel
  // existed was remembered.
  channel->UpdateConnectionStateAudio(true);
  EXPECT_EQ(Log{"StartSend 4"}, Take());
  EXPECT_TRUE(channel->voice_sending());
  channel->SendOobDTMF(11);
  EXPECT_EQ(Log{"SendOobDTMF 4 11"}, Take());
  channel->EnableOutgoingVoice(false);
  EXPECT_EQ(Log{"StopSend 4"}, Take());
  channel->EnableOutgoingVoice(true);
  channel->UpdateConnectionStateAudio(false);
  // Either switch can stop the voice: above it was the enable switch, here it is the connection.
  EXPECT_EQ((Log{"StartSend 4", "StopSend 4"}), Take());
  EXPECT_FALSE(channel->voice_sending());
  // Video switches drive no video channel: there is no video engine.
  channel->EnableOutgoingVideo(true);
  channel->UpdateConnectionStateVideo(true);
  channel->UpdateIncomingVideoState(true);
  // The video switches may apply the voice state again, so any number of repeated stops is
  // accepted, but neither a start nor a video entry is.
  for (const std::string& entry : Take()) EXPECT_EQ("StopSend 4", entry);
}

TEST_F(MediaChannelTest, FlagsSetBeforeTheChannelAreAppliedWhenItIsMade) {
  channel->SetJitterBufferFlags(3);
  EXPECT_EQ(Log{}, Take());
  ASSERT_TRUE(channel->CreateMediaChannel());
  // The remembered flags are applied right after creation, before the send state is set.
  EXPECT_EQ((Log{"CreateChannel 0", "SetJitterBufferFlags 4 3", "StopSend 4"}), Take());
  channel->SetJitterBufferFlags(1);
  EXPECT_EQ(Log{"SetJitterBufferFlags 4 1"}, Take());
}

TEST_F(MediaChannelTest, ASecondChannelIsRefusedAndAFailedOneLeavesNone) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  Take();
  // The refusal comes before any engine call, so the existing channel is left alone.
  EXPECT_FALSE(channel->CreateMediaChannel());
  EXPECT_EQ(Log{}, Take());
  channel->DestroyMediaChannel();
  Take();

  // A negative id is the engine's failure. There is then nothing to stop or delete, so the
  // creation attempt is the only entry.
  wrap.nextChannel = -1;
  EXPECT_FALSE(channel->CreateMediaChannel());
  EXPECT_EQ(Log{"CreateChannel 0"}, Take());
  EXPECT_EQ(MediaChannelImpl::kNoChannel, channel->voice_channel());
  // A different id shows that the channel takes the new one and that the failure does not block a
  // later attempt.
  wrap.nextChannel = 5;
  EXPECT_TRUE(channel->CreateMediaChannel());
  EXPECT_EQ(5, channel->voice_channel());
}

TEST_F(MediaChannelTest, DestroyReportsStatisticsFirstThenStopsAndDeletesAndDropsLatePackets) {
  // A telephone peer: audio only, with incoming processing.
  channel = std::make_unique<MediaChannelImpl>(wrap, nullptr, 9, true, "+1@pstn", observer, nullptr);
  ASSERT_TRUE(channel->CreateMediaChannel());
  channel->EnableOutgoingVoice(true);
  channel->UpdateConnectionStateAudio(true);
  Take();
  channel->DestroyMediaChannel();
  // The statistics are read from engine channel 4 while it still exists, and uploaded before it is
  // stopped and deleted.
  EXPECT_EQ((Log{"GetLevelStat", "GetAudioJitterAndLossStat 4", "GetAudioBwStatReport 4",
                 "SetAudioStat 9 received=22 rms=11 bw=68 concealed=33",
                 "SetVideoStat 9 zeros=1 received=0 decoded=0 bw=0", "StopSend 4",
                 "DeleteChannel 4"}),
            Take());
  // A packet of the peer after the channel went, a keypad event, flags: no
  // engine call.
  const uint8_t packet[20] = {0x80};
  channel->RecvAudioPacket(packet, sizeof(packet));
  channel->SendOobDTMF(1);
  channel->SetJitterBufferFlags(2);
  EXPECT_EQ(Log{}, Take());
  // The destructor has nothing left to delete.
  channel.reset();
  EXPECT_EQ(Log{}, Take());
}

TEST_F(MediaChannelTest, ADroppedChannelStillDeletesItsEngineChannel) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  Take();
  channel.reset();
  const Log left = Take();
  // Has to end the test on an empty log, since back() below needs at least one entry. Only the
  // last entry is fixed; what the destructor does before the deletion is left open.
  ASSERT_FALSE(left.empty());
  EXPECT_EQ("DeleteChannel 4", left.back());
}

TEST_F(MediaChannelTest, PacketsTravelBothWaysAndEmptyOnesStop) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  Take();
  const uint8_t packet[12] = {0x80, 0x00};
  channel->RecvAudioPacket(packet, sizeof(packet));
  channel->RecvAudioPacket(packet, 0);
  channel->RecvAudioPacket(nullptr, 12);
  channel->RecvVideoPacket(packet, sizeof(packet));
  // Only the first packet gets through: a zero length, a null pointer and a video packet without a
  // video channel all end before the engine.
  EXPECT_EQ(Log{"OnPacketRecv 4 12"}, Take());

  webrtc::VoiceChannelObserver& engineSide = *wrap.observer;
  // A packet handed to the observer returns its length. An empty or null one returns -1 and leaves
  // no Send entry.
  EXPECT_EQ(12, engineSide.SendAudioPacket(packet, 12));
  EXPECT_EQ(8, engineSide.SendAudioRTCPPacket(packet, 8));
  EXPECT_EQ(-1, engineSide.SendAudioPacket(packet, 0));
  EXPECT_EQ(-1, engineSide.SendAudioRTCPPacket(nullptr, 8));
  // 0x41424344 is 1094861636 in the expected entry. Unlike an empty packet, empty application data
  // is still delivered, as an empty string.
  engineSide.OnApplicationDataReceived(3, 0x41424344, reinterpret_cast<const uint8_t*>("abcd"), 4);
  engineSide.OnApplicationDataReceived(3, 1, nullptr, 0);
  EXPECT_EQ((Log{"Send bob audio=1 rtcp=0 12", "Send bob audio=1 rtcp=1 8", "AppData bob 3 1094861636 [abcd]",
                 "AppData bob 3 1 []"}),
            Take());
}

// The same channel with a video engine: a video channel beside the voice one.
class MediaChannelVideoTest : public MediaChannelTest {
 protected:
  MediaChannelVideoTest() : video([this](const std::string& entry) { log.push_back(entry); }) {
    // Replaces the base fixture's channel with one that has a video engine and reads its time from
    // `now`, so frame intervals depend on the test and not on the real clock.
    channel = std::make_unique<MediaChannelImpl>(wrap, &video, 7, false, "bob", observer, nullptr,
                                                 [this] { return now; });
  }
  // The channel points to `video` and its clock reads `now`. Both are destroyed before the base
  // destructor runs, so the channel has to go here.
  ~MediaChannelVideoTest() override { channel.reset(); }

  fakes::RecordingViEWrap video;
  uint32_t now = 1000;
};

TEST_F(MediaChannelVideoTest, TheVideoChannelIsMadeTiedToTheVoiceOneAndTakesTheFlags) {
  channel->SetJitterBufferFlags(3);
  ASSERT_TRUE(channel->CreateMediaChannel());
  // The video channel is created and linked (video 2, voice 4) before the flags and send states
  // are applied, each to voice first and then to video.
  EXPECT_EQ((Log{"CreateChannel 0", "ViE CreateChannel", "ViE ConnectAudioChannel 2 4", "SetJitterBufferFlags 4 3",
                 "ViE SetJitterBufferFlags 2 3", "StopSend 4", "ViE StopSend 2"}),
            Take());
  EXPECT_EQ(2, channel->video_channel());
  channel->SetJitterBufferFlags(1);
  EXPECT_EQ((Log{"SetJitterBufferFlags 4 1", "ViE SetJitterBufferFlags 2 1"}), Take());

  // A peer on a telephone relay gets no video channel, whatever engine there is.
  channel = std::make_unique<MediaChannelImpl>(wrap, &video, 9, true, "+1@pstn", observer, nullptr);
  Take();
  ASSERT_TRUE(channel->CreateMediaChannel());
  EXPECT_EQ((Log{"CreateChannel 1", "StopSend 4"}), Take());
  EXPECT_EQ(MediaChannelImpl::kNoChannel, channel->video_channel());
}

TEST_F(MediaChannelVideoTest, AFailedVideoChannelOrLinkLeavesNoChannelBehind) {
  struct Case {
    int videoChannel;
    bool connects;
    Log expected;
  };
  // With no video id there is only the voice channel to undo. When the link fails, the video
  // channel is disconnected, stopped and deleted before the voice one.
  const Case cases[] = {
      {-1, true, {"CreateChannel 0", "ViE CreateChannel", "StopSend 4", "DeleteChannel 4"}},
      {2, false, {"CreateChannel 0", "ViE CreateChannel", "ViE ConnectAudioChannel 2 4", "ViE DisconnectAudioChannel 2",
                  "ViE StopSend 2", "ViE DeleteChannel 2", "StopSend 4", "DeleteChannel 4"}},
  };
  for (const Case& c : cases) {
    video.nextChannel = c.videoChannel;
    video.connects = c.connects;
    EXPECT_FALSE(channel->CreateMediaChannel());
    EXPECT_EQ(c.expected, Take());
    EXPECT_EQ(MediaChannelImpl::kNoChannel, channel->voice_channel());
    EXPECT_EQ(MediaChannelImpl::kNoChannel, channel->video_channel());
  }
  // A later attempt starts from nothing.
  video.nextChannel = 2;
  video.connects = true;
  EXPECT_TRUE(channel->CreateMediaChannel());
}

TEST_F(MediaChannelVideoTest, VideoSendsWhileConnectedAndEnabledAndStartsOnlyOnce) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  Take();
  auto videoEntries = [this] {
    Log out;
    // Take() empties the whole log, so voice entries are discarded here too, and each check covers
    // only the video calls since the previous one.
    for (const std::string& e : Take())
      if (e.rfind("ViE ", 0) == 0) out.push_back(e);
    return out;
  };
  channel->EnableOutgoingVideo(true);
  EXPECT_EQ(Log{"ViE StopSend 2"}, videoEntries());
  channel->UpdateConnectionStateVideo(true);
  EXPECT_EQ(Log{"ViE StartSend 2"}, videoEntries());
  EXPECT_TRUE(channel->video_sending());
  // Every start asks the encoder for a key frame: other switches must not
  // start it again.
  channel->UpdateIncomingVideoState(true);
  channel->EnableOutgoingVideo(true);
  channel->UpdateConnectionStateAudio(true);
  EXPECT_EQ(Log{}, videoEntries());
  channel->UpdateConnectionStateVideo(false);
  EXPECT_EQ(Log{"ViE StopSend 2"}, videoEntries());
  EXPECT_FALSE(channel->video_sending());
  // An engine that refuses to start is tried again on the next change.
  video.startsSending = false;
  channel->UpdateConnectionStateVideo(true);
  EXPECT_FALSE(channel->video_sending());
  video.startsSending = true;
  channel->UpdateIncomingVideoState(true);
  // One start was refused, the other was made by the incoming-video switch. A refused start leaves
  // video_sending() false, and that is why an unrelated change tries again.
  EXPECT_EQ((Log{"ViE StartSend 2", "ViE StartSend 2"}), videoEntries());
  EXPECT_TRUE(channel->video_sending());
}

TEST_F(MediaChannelVideoTest, FramesAreCountedOnlyWhileTheirStreamRunsAndReportedWhenTheChannelGoes) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  webrtc::VideoFrame frame;
  frame.SetWidth(640);
  frame.SetHeight(480);
  // The clock moves after each frame, so a step is the gap to the following frame, even across two
  // deliver calls; the step after the last counted frame adds no interval.
  auto deliver = [&](int count, uint32_t step) {
    for (int i = 0; i < count; ++i) {
      video.frames->DeliverVideoFrameI420(frame);
      now += step;
    }
  };
  deliver(5, 40);  // video not connected yet: not counted
  channel->UpdateConnectionStateVideo(true);
  deliver(5, 40);  // the peer sends no video: not counted
  channel->UpdateIncomingVideoState(true);
  deliver(4, 40);
  frame.SetWidth(320);
  frame.SetHeight(240);
  deliver(2, 70);
  channel->UpdateIncomingVideoState(false);
  deliver(5, 40);
  Take();

  // The counted intervals are 40, 40, 40, 40 and 70 ms: 230 / 5 gives avg=46. A frame size is
  // width * 65536 + height, so 640x480 is 41943520 (four frames) and 320x240 is 20971760 (two).
  // The histograms are uploaded after the video channel is deleted and before the voice one is
  // stopped.
  channel->DestroyMediaChannel();
  // Three 40 ms intervals (bucket 2, up to 45 ms), one of 40 and one of 70
  // (bucket 4, up to 85 ms) around the change of size.
  EXPECT_EQ((Log{"GetLevelStat", "GetAudioJitterAndLossStat 4", "GetAudioBwStatReport 4",
                 "SetAudioStat 7 received=22 rms=11 bw=68 concealed=33", "ViE GetVideoJitterAndLossStat 2",
                 "ViE GetVideoBwStatReport 2", "SetVideoStat 7 zeros=0 received=55 decoded=66 bw=119",
                 "ViE DisconnectAudioChannel 2", "ViE StopSend 2", "ViE DeleteChannel 2",
                 "Histogram 7 v.Rx.FrameDelta 45:4 85:1 avg=46", "Histogram 7 v.Rx.FrameSize 20971760:2 41943520:4",
                 "StopSend 4", "DeleteChannel 4"}),
            Take());
  // Uploaded with reset: the destructor reports nothing again.
  channel.reset();
  EXPECT_EQ(Log{}, Take());
}

TEST_F(MediaChannelVideoTest, VideoPacketsTravelBothWays) {
  ASSERT_TRUE(channel->CreateMediaChannel());
  Take();
  const uint8_t packet[30] = {0x80, 0x7a};
  channel->RecvVideoPacket(packet, sizeof(packet));
  channel->RecvVideoPacket(packet, 0);
  channel->RecvVideoPacket(nullptr, 30);
  channel->RecvAudioPacket(packet, 12);
  // Each kind of packet reaches its own engine channel, and the empty and null video packets reach
  // none.
  EXPECT_EQ((Log{"ViE OnPacketRecv 2 30", "OnPacketRecv 4 12"}), Take());
  webrtc::VideoChannelObserver& engineSide = *video.observer;
  EXPECT_EQ(30, engineSide.SendVideoPacket(packet, 30));
  EXPECT_EQ(8, engineSide.SendVideoRTCPPacket(packet, 8));
  EXPECT_EQ(-1, engineSide.SendVideoPacket(nullptr, 30));
  EXPECT_EQ((Log{"Send bob audio=0 rtcp=0 30", "Send bob audio=0 rtcp=1 8"}), Take());
  channel->DestroyMediaChannel();
  Take();
  // After destruction a late video packet is dropped without an engine call, as a late voice
  // packet is.
  channel->RecvVideoPacket(packet, sizeof(packet));
  EXPECT_EQ(Log{}, Take());
}

}  // namespace
}  // namespace voip
