// The video engine as the call engine sees it: a handle with static
// functions, and four interfaces taken from it (each counted, given back
// with Release): ViEBase (channels, sending, statistics), ViECapture
// (cameras and the mask engine, vie_capture.h), ViECodec (the codec list
// and the send codec) and ViERTP_RTCP (received packets, bandwidth reports).
#ifndef MEDIA_VIDEO_ENGINE_VIDEO_ENGINE_H_
#define MEDIA_VIDEO_ENGINE_VIDEO_ENGINE_H_

#include "codec_db/engine_codecs.h"
#include "input/mask_services.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class VideoEngineObserver;
class VideoChannelObserver;
class ViEFrameCallback;
class VoiceEngine;
struct JitterAndLostStatistics;
struct VideoDecoderStatistics;
struct BwEstimatorStatisticReport;
struct VideoRetransmitStatistics;

class VideoEngine {
 public:
  // The engine, not yet initialised; its channels' RTP/RTCP sessions live on
  // `media`.
  static VideoEngine* CreateVideoEngine(VideoEngineObserver& observer, talk_base::Thread& media,
                                        mask::MaskEngineFactories masks = mask::MaskEngineFactories::Unavailable());
  // False, doing nothing, for null or while any interface is held; else
  // deletes the engine and nulls the pointer.
  static bool DestroyVideoEngine(VideoEngine*& engine);
  // Engines alive in the process.
  static int ActiveInstances();

  virtual ~VideoEngine() = default;
};

class ViEBase {
 public:
  static ViEBase* GetInterface(VideoEngine* engine);
  virtual int Release() = 0;
  // Initialises the input manager with the mask observer; 0, or -1.
  virtual int Init(ViEMaskObserver* maskObserver) = 0;
  virtual int SetVoiceEngine(VoiceEngine* voiceEngine) = 0;
  // A channel id, or -1.
  virtual int CreateChannel(VideoChannelObserver& observer, ViEFrameCallback& frameCallback) = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual int ConnectAudioChannel(int videoChannel, int audioChannel) = 0;
  virtual int DisconnectAudioChannel(int videoChannel) = 0;
  // The first sending channel starts the encoder; the last to stop stops it.
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
  virtual int LastError() = 0;
  virtual int GetVideoJitterAndLossStat(int channel, JitterAndLostStatistics& jitter,
                                        VideoDecoderStatistics& decoder) = 0;
  virtual int SetJitterBufferFlags(int channel, unsigned flags) = 0;
  // The bytes the peer's media path adds to every packet beyond IP and UDP
  // (SRTP, a relay's framing): the channel's packets leave room for them.
  virtual int SetTransportOverhead(int channel, unsigned bytes) = 0;
  virtual int GetVideoBwStatReport(int channel, BwEstimatorStatisticReport& report,
                                   VideoRetransmitStatistics& retransmit) = 0;

 protected:
  virtual ~ViEBase() = default;
};

class ViERTP_RTCP {
 public:
  static ViERTP_RTCP* GetInterface(VideoEngine* engine);
  virtual int Release() = 0;
  virtual int ReceivedPacket(int channel, const void* data, int length) = 0;
  virtual int GetVideoBwStatReport(int channel, BwEstimatorStatisticReport& report,
                                   VideoRetransmitStatistics& retransmit) = 0;

 protected:
  virtual ~ViERTP_RTCP() = default;
};

// The codec interface of an engine, counted like the others; null for null.
ViECodec* GetViECodecInterface(VideoEngine* engine);

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENGINE_VIDEO_ENGINE_H_
