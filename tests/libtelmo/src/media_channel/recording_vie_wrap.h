// A video engine wrapper that tells a sink what it is asked of channels
// (entries start "ViE ") and fills the statistics records with known values.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "services/transport_services.h"
#include "jitter/jitter_estimator.h"
#include "services/video_services.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"

namespace fakes {

// Plays the video engine for code under test: requests about a channel go to the sink as text, in
// call order and on the caller's thread. A test sets nextChannel, connects and startsSending to
// choose the answers, and after a successful CreateChannel uses observer and frames to call back
// into the code. The sink must hold a callable, since invoking an empty std::function throws.
class RecordingViEWrap : public voip::ViEWrap {
 public:
  explicit RecordingViEWrap(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

  int nextChannel = 2;
  bool connects = true;
  bool startsSending = true;
  webrtc::VideoChannelObserver* observer = nullptr;
  webrtc::ViEFrameCallback* frames = nullptr;

  bool Init(webrtc::ViEMaskObserver*) override { return true; }
  int CreateChannel(webrtc::VideoChannelObserver& o, webrtc::ViEFrameCallback& f) override {
    sink_("ViE CreateChannel");
    // A negative nextChannel plays a failed creation, and the pointers then keep their earlier
    // values. They are borrowed, so a test must not use them once the objects behind them are
    // gone.
    if (nextChannel >= 0) observer = &o, frames = &f;
    return nextChannel;
  }
  void DeleteChannel(int channel) override { Add("DeleteChannel", channel); }
  void SetVoiceEngine(webrtc::VoiceEngine&) override {}
  void RemoveVoiceEngine() override {}
  // The entry is sent before the answer is given, so a refused connection is logged too.
  bool ConnectAudioChannel(int video, int voice) override { return Add("ConnectAudioChannel", video, voice), connects; }
  void DisconnectAudioChannel(int video) override { Add("DisconnectAudioChannel", video); }
  bool StartSend(int channel) override { return Add("StartSend", channel), startsSending; }
  int StopSend(int channel) override { return Add("StopSend", channel), 0; }
  void OnPacketRecv(int channel, const char*, unsigned length) override { Add("OnPacketRecv", channel, length); }
  bool GetVideoJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitter,
                                 webrtc::VideoDecoderStatistics& decoder) override {
    Add("GetVideoJitterAndLossStat", channel);
    jitter.packetsReceived = 55;
    decoder.framesDecoded = 66;
    return true;
  }
  int SetJitterBufferFlags(int channel, unsigned flags) override {
    return Add("SetJitterBufferFlags", channel, flags), 0;
  }
  void RegisterRecordingSink(webrtc::ViERecordingCallback*) override {}
  void GetVideoBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& report,
                            webrtc::VideoRetransmitStatistics& retransmit) override {
    Add("GetVideoBwStatReport", channel);
    // Each byte becomes 0x77, so a 32-bit field reads 0x77777777; retransmit is left as it came.
    std::memset(&report, 0x77, sizeof(report));
  }

 private:
  // A negative b leaves out the second number: StopSend on channel 2 gives "ViE StopSend 2", while
  // flags of 0 give "ViE SetJitterBufferFlags 2 0".
  void Add(const char* what, int a, long b = -1) {
    sink_(std::string("ViE ") + what + " " + std::to_string(a) + (b >= 0 ? " " + std::to_string(b) : ""));
  }
  std::function<void(const std::string&)> sink_;
};

}  // namespace fakes
