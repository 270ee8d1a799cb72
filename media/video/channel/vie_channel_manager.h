// All video channels of the engine: up to 16, by id, each with the peer's
// video RTP/RTCP session that the engine's one video encoder (owned here)
// makes for it, and the voice engine's sync interface for lip sync.
//
// Every per-channel call holds the manager's read/write lock shared (through
// ViEChannelManagerReadScoped) for its whole duration, so a channel cannot be
// destroyed under it; destroying a channel and changing the voice engine take
// it exclusively, then the critical section. A channel is deleted after both
// are released.
#ifndef MEDIA_VIDEO_CHANNEL_VIE_CHANNEL_MANAGER_H_
#define MEDIA_VIDEO_CHANNEL_VIE_CHANNEL_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "channel/vie_channel.h"
#include "encoder/vie_encoder.h"

namespace webrtc {

class ViEChannelManager {
 public:
  static constexpr int kMaxChannels = 16;

  // The encoder's RTP/RTCP manager lives on `media`.
  ViEChannelManager(VideoEngineObserver& observer, talk_base::Thread& media);
  ~ViEChannelManager();
  ViEChannelManager(const ViEChannelManager&) = delete;
  ViEChannelManager& operator=(const ViEChannelManager&) = delete;

  // 0 with the lowest free id, or -1 with `id` -1 (none free, no session,
  // the render thread would not start).
  int CreateVideoChannel(int& id, VideoChannelObserver& observer, ViEFrameCallback& sink);
  int DestroyVideoChannel(int id);
  int SetVoiceEngine(VoiceEngine* engine);
  int ConnectVoiceChannel(int video_channel, int voice_channel);
  int DisconnectVoiceChannel(int video_channel);
  int SetVideoEngineSendingStatus(bool sending);

 private:
  friend class ViEChannelManagerReadScoped;

  std::shared_mutex rwLock_;
  std::mutex lock_;  // the id table and the map
  bool freeIds_[kMaxChannels];
  std::map<int, std::unique_ptr<ViEChannel>> channels_;
  std::unique_ptr<ViEEncoder> encoder_;
  VoEVideoSync* sync_ = nullptr;
};

class ViEChannelManagerReadScoped {
 public:
  explicit ViEChannelManagerReadScoped(ViEChannelManager& manager) : manager_(manager), lock_(manager.rwLock_) {}
  // Null for an unknown id.
  ViEChannel* GetViEChannelPtr(int id) const;
  ViEEncoder* GetViEEncoderPtr() const { return manager_.encoder_.get(); }
  // The ids in use, in order.
  std::map<int, ViEChannel*> GetViEChannelMap() const;

 private:
  ViEChannelManager& manager_;
  std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CHANNEL_VIE_CHANNEL_MANAGER_H_
