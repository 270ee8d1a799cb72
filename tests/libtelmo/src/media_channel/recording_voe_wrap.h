// A voice engine wrapper that tells a sink what it is asked of channels and
// of the playout device, and fills the statistics records with known
// values; every other operation does nothing.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "services/transport_services.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"

namespace fakes {

using voip::AudioDeviceLocation;
using voip::AudioDeviceType;
using voip::e_AudioEffect;
using voip::IVoEDeviceObserver;
using voip::ProcessingTypes;

// Plays the voice engine for code under test. Channel requests, the level query and the start and
// stop of playout reach the sink as text before the method returns, so the log keeps the order in
// which they were made. CreateChannel hands back nextChannel and keeps the observer, through which
// a test can call back into the code. The device and processing operations that leave no entry
// answer with fixed values, so they can't steer a test.
class RecordingVoEWrap : public voip::VoEWrap {
 public:
  explicit RecordingVoEWrap(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
  int nextChannel = 4;
  webrtc::VoiceChannelObserver* observer = nullptr;

  int CreateChannel(webrtc::VoiceChannelObserver& o, bool incomingProcessing) override {
    // The bool becomes a number in to_string, so the entry is "CreateChannel 1" or "CreateChannel
    // 0".
    sink_("CreateChannel " + std::to_string(incomingProcessing));
    // The id is not advanced: a second creation returns 4 again unless the test changes
    // nextChannel, and its observer replaces the first. A negative id plays a failure and leaves
    // observer alone.
    if (nextChannel >= 0) observer = &o;
    return nextChannel;
  }
  int DeleteChannel(int channel) override { return Add("DeleteChannel", channel), 0; }
  bool StartSend(int channel) override { return Add("StartSend", channel), true; }
  int StopSend(int channel) override { return Add("StopSend", channel), 0; }
  int SetJitterBufferFlags(int channel, unsigned flags) override {
    return Add("SetJitterBufferFlags", channel, flags), 0;
  }
  bool SendOobDTMF(int channel, int event) override { return Add("SendOobDTMF", channel, event), true; }
  void OnPacketRecv(int channel, const uint8_t* data, unsigned length) override {
    Add("OnPacketRecv", channel, length);
  }
  bool GetLevelStat(webrtc::LevelStatistics& level) override {
    sink_("GetLevelStat");
    level.rx_rms = 11;
    return true;
  }
  bool GetAudioJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitter,
                                 webrtc::AudioConcealmeantStatistics& concealment) override {
    Add("GetAudioJitterAndLossStat", channel);
    // Just one field of each record is written; the rest keeps what the caller put there.
    jitter.packetsReceived = 22;
    concealment.concealed = 33;
    return true;
  }
  void GetAudioBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& bandwidth) override {
    Add("GetAudioBwStatReport", channel);
    // Fills each byte, so a 32-bit field reads 0x44444444, which is 1145324612 in decimal.
    std::memset(&bandwidth, 0x44, sizeof(bandwidth));
  }

  bool Init(bool, voip2::CreatePrms*, bool) override { return true; }
  void EnableAudioDeviceObserver(IVoEDeviceObserver*) override {}
  void ConfigureAudioProcessing() override {}
  bool EnableAudioModeControl(bool) override { return true; }
  // The count is not written when this returns false, and the same holds for the other device
  // queries that return false, so a caller must check the result before reading the output.
  bool GetNumOfAudioDevices(AudioDeviceType, unsigned&) override { return false; }
  bool GetAudioDeviceName(AudioDeviceType, unsigned, std::string&, std::string&) override { return false; }
  bool SelectAudioDevice(AudioDeviceType, const std::string&) override { return false; }
  void GetAudioDevice(AudioDeviceType, std::string&) override {}
  bool SetAudioDeviceVolume(AudioDeviceType, unsigned) override { return false; }
  bool GetAudioDeviceVolume(AudioDeviceType, unsigned&) override { return false; }
  bool SetAudioDeviceMute(AudioDeviceType, bool) override { return false; }
  bool GetAudioDeviceMute(AudioDeviceType, bool&) override { return false; }
  bool GetAudioDeviceSignalLevel(AudioDeviceType, unsigned&) override { return false; }
  bool SetLoudspeakerMode(bool) override { return false; }
  bool GetLoudspeakerMode(bool&) override { return false; }
  bool StartPlayoutDevice() override { return sink_("StartPlayoutDevice"), true; }
  void StopPlayoutDevice() override { sink_("StopPlayoutDevice"); }
  // Unlike playout, starting and stopping the recording device leaves no entry, so a test can't
  // see it in the log.
  bool StartRecordingDevice() override { return true; }
  void StopRecordingDevice() override {}
  void SetRecordingDeviceLocation(AudioDeviceLocation) override {}
  bool PlayDTMFTone(int, int, int) override { return true; }
  bool RegisterExternalMediaProcessing(int, ProcessingTypes, webrtc::VoEMediaProcess&) override { return true; }
  void DeRegisterExternalMediaProcessing(int, ProcessingTypes) override {}
  bool StartAPMTracing(const char*) override { return true; }
  int StopAPMTracing() override { return 0; }
  void SetEffect(int, e_AudioEffect) override {}
  void SetPitch(float) override {}

 private:
  // With b left at -1 one number is written, as in "DeleteChannel 4". Zero still counts as a
  // value, so event 0 gives "SendOobDTMF 4 0".
  void Add(const char* what, int a, long b = -1) {
    sink_(std::string(what) + " " + std::to_string(a) + (b >= 0 ? " " + std::to_string(b) : ""));
  }
  std::function<void(const std::string&)> sink_;
};

}  // namespace fakes
