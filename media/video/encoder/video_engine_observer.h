// What the video engine tells the call engine, on the engine's own threads.
#ifndef MEDIA_VIDEO_ENCODER_VIDEO_ENGINE_OBSERVER_H_
#define MEDIA_VIDEO_ENCODER_VIDEO_ENGINE_OBSERVER_H_

namespace webrtc {

class VideoEngineObserver {
 public:
  // The send rate stayed below what video needs for ten seconds.
  virtual void OnVideoEngine_TooSmallBandwidthForVideo() = 0;

 protected:
  virtual ~VideoEngineObserver() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENCODER_VIDEO_ENGINE_OBSERVER_H_
