// What the engine's four interface implementations share: the initialised
// flag, the channel manager (channels and the shared encoder), the input
// manager (cameras and the capture buffer) and the last error. Each
// implementation derives from it virtually, so the engine object holds one.
#ifndef MEDIA_VIDEO_ENGINE_VIE_SHARED_DATA_H_
#define MEDIA_VIDEO_ENGINE_VIE_SHARED_DATA_H_

#include <atomic>
#include <memory>

#include "base/criticalsection.h"
#include "channel/vie_channel_manager.h"
#include "input/vie_input_manager.h"

namespace webrtc {

class ViESharedData {
 public:
  // Without a channel manager: the capture interface alone.
  explicit ViESharedData(mask::MaskEngineFactories factories = mask::MaskEngineFactories::Unavailable())
      : inputManager_(std::make_unique<ViEInputManager>(std::move(factories))) {}
  // The channel manager's encoder and sessions live on `media`.
  ViESharedData(VideoEngineObserver& observer, talk_base::Thread& media, mask::MaskEngineFactories factories)
      : channelManager_(std::make_unique<ViEChannelManager>(observer, media)),
        inputManager_(std::make_unique<ViEInputManager>(std::move(factories))) {}
  virtual ~ViESharedData() = default;
  ViESharedData(const ViESharedData&) = delete;
  ViESharedData& operator=(const ViESharedData&) = delete;

  bool IsInitialized() const { return initialized_; }
  void SetInitialized() { initialized_ = true; }
  // The last error, which is then reset to 0.
  int LastErrorInternal() { return lastError_.exchange(0); }
  ViEInputManager& InputManager() { return *inputManager_; }
  // Only for an engine made with one.
  ViEChannelManager& ChannelManager() { return *channelManager_; }

 protected:
  // The input manager (whose capture buffer feeds the encoder) goes first,
  // then the channel manager with the encoder.
  void DestroyManagers() {
    inputManager_.reset();
    channelManager_.reset();
  }

 private:
  std::atomic<bool> initialized_{false};
  std::atomic<int> lastError_{0};
  std::unique_ptr<ViEChannelManager> channelManager_;
  std::unique_ptr<ViEInputManager> inputManager_;
};

// A signed count with its own lock.
class ViERefCount {
 public:
  int IncreaseRefCount() {
    talk_base::CritScope cs(&lock_);
    return ++count_;
  }
  // -1, leaving the count at 0, when it would fall below 0.
  int DecreaseRefCount() {
    talk_base::CritScope cs(&lock_);
    if (count_ == 0) return -1;
    return --count_;
  }
  int GetRefCount() {
    talk_base::CritScope cs(&lock_);
    return count_;
  }

 private:
  talk_base::CriticalSection lock_;
  int count_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_ENGINE_VIE_SHARED_DATA_H_
