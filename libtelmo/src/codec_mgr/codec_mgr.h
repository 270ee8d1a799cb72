// Chooses the one voice codec and the one video codec (with size, frame rate
// and complexity) the engine sends with. The voice and video engines encode
// once for all peers, so the choice must suit every connected peer at once:
// after every change the send codecs are recomputed from the intersection of
// all connected peers' announced lists, and the engines are reconfigured only
// when the result differs from what they already send.
//
// Lives on the engine worker "voip.w" and is used only there.
#ifndef LIBTELMO_CODEC_MGR_CODEC_MGR_H_
#define LIBTELMO_CODEC_MGR_CODEC_MGR_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec_db/engine_codecs.h"
#include "signalling/signaling_data.h"

namespace voip2 {

class CodecMgrObserver {
 public:
  virtual void MinimalBandwidthMode_StateChanged(bool on) = 0;

 protected:
  virtual ~CodecMgrObserver() = default;
};

// Where the chosen send codecs are reported for the call records.
class CodecMgrStatistics {
 public:
  virtual void SetSendCodecA(const webrtc::VoiceCodec& codec, bool minimalBandwidth) = 0;
  virtual void SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) = 0;

 protected:
  virtual ~CodecMgrStatistics() = default;
};

class CodecMgr {
 public:
  // Settings read once at construction.
  struct Options {
    std::string forceAudioCodec;  // "audio.force_codec"
    std::string forceVideoCodec;  // "video.force_codec"
    // -1: ask the processor; 0 / 1: treat it as another one / as the slow
    // one that prefers the cheap voice codecs.
    int slowCpu = -1;
    CodecMgrStatistics* statistics = nullptr;
  };

  struct PeerConfig {
    std::vector<std::string> audio;
    std::vector<std::string> video;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;
    int32_t cmpl = 0;
    int32_t plainCodec = 0;  // the peer put "pcma", "pcmu" or "g722" first
    int32_t seq = 0;
    bool connected = false;
  };

  static constexpr int32_t kDefaultStatisticsResetTimeoutMs = 30000;

  // Takes the two codec interfaces (released by the destructor). A missing
  // one lists no codecs, so every choice for that engine fails. Fills `own`
  // with the codec offer of the engine's signalling data.
  CodecMgr(CodecMgrObserver& observer, webrtc::VoECodec* voice, webrtc::ViECodec* video, CodecsConfig& own,
           const Options& options);
  CodecMgr(CodecMgrObserver& observer, webrtc::VoECodec* voice, webrtc::ViECodec* video, CodecsConfig& own)
      : CodecMgr(observer, voice, video, own, Options()) {}
  virtual ~CodecMgr();
  CodecMgr(const CodecMgr&) = delete;
  CodecMgr& operator=(const CodecMgr&) = delete;

  void PeerAdd(const std::string& peer, bool pstn);
  // False: no common codec, or an engine refused it; the call must end.
  bool PeerConnected(const std::string& peer);
  void PeerRemove(const std::string& peer);
  bool UpdateCurrentCodecsFromJson(const std::string& peer, const std::string& signalingData);
  void UpdateMinimalBandwithModeFromJson(const std::string& peer, const std::string& signalingData);
  // True when the mode changed.
  bool EnableMinimalBandwithMode(bool on);
  void SetCodecStatisticsResetTimeoutSec(unsigned seconds);

  bool findWebrtcCodecVoice(const std::string& name, webrtc::VoiceCodec* out) const;
  bool findWebrtcCodecVideo(const std::string& name, webrtc::VideoCodecDesc* out) const;

  static void GetVoipVideoCapability(unsigned& width, unsigned& height, unsigned& fps);
  static void GetZambrelVideoCapability(unsigned& width, unsigned& height, unsigned& fps);
  static unsigned GetZambrelRenderCapability();
  static void GetVoipDesktopSharingCapability(unsigned& width, unsigned& height, unsigned& fps);
  // CPUID family 6, model 28.
  static bool IsSlowCpu();

  // What the engines were last set to (for diagnostics and tests).
  const std::string& currentVoiceCodec() const { return voiceName_; }
  const std::string& currentVideoCodec() const { return videoName_; }
  bool minimalBandwidthMode() const { return mbm_; }
  const PeerConfig* peerConfig(const std::string& peer) const;
  // The codec offer the constructor filled.
  const CodecsConfig* codecsConfig() const { return &own_; }

 private:
  struct Config {
    std::vector<std::string> audio;
    std::vector<std::string> video;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;
    int32_t cmpl = 0;
    bool followVoice = true;
    bool followVideo = true;
  };

  bool updateCurrentCodecVoice(bool mode);
  bool updateCurrentCodecVideo(bool mode);
  void SwitchMode(bool on);
  const Config& Base(bool mode) const { return mode ? mbmConfig_ : normal_; }

  CodecMgrObserver& observer_;
  webrtc::VoECodec* voice_;
  webrtc::ViECodec* video_;
  CodecMgrStatistics* statistics_;
  int32_t seq_ = 0;
  std::vector<webrtc::VoiceCodec> voiceCodecs_;
  std::vector<webrtc::VideoCodecDesc> videoCodecs_;
  std::string voiceName_;
  bool voiceMode_ = false;
  std::string videoName_;
  uint32_t videoWidth_ = 0;
  uint32_t videoHeight_ = 0;
  uint32_t videoFps_ = 0;
  bool videoMode_ = false;
  int32_t videoCmpl_ = 0;
  Config normal_;
  Config mbmConfig_;
  std::map<std::string, PeerConfig> peers_;
  bool mbm_ = false;
  int32_t statResetTimeoutMs_ = kDefaultStatisticsResetTimeoutMs;
  uint32_t lastPeerRemovedTime_ = 0;
  bool resetPending_ = false;
  CodecsConfig own_;
};

}  // namespace voip2

#endif  // LIBTELMO_CODEC_MGR_CODEC_MGR_H_
