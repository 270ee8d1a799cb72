// What the engine's four interface implementations share: the initialised
// flag, the input manager (cameras and the capture buffer) and the last
// error. Each implementation derives from it virtually, so the engine object
// holds one.
#ifndef MEDIA_VIDEO_ENGINE_VIE_SHARED_DATA_H_
#define MEDIA_VIDEO_ENGINE_VIE_SHARED_DATA_H_

#include <atomic>
#include <memory>

#include "base/criticalsection.h"
#include "input/vie_input_manager.h"

namespace webrtc {

class ViESharedData {
 public:
  explicit ViESharedData(mask::MaskEngineFactories factories = mask::MaskEngineFactories::Unavailable())
      : inputManager_(std::make_unique<ViEInputManager>(std::move(factories))) {}
  virtual ~ViESharedData() = default;
  ViESharedData(const ViESharedData&) = delete;
  ViESharedData& operator=(const ViESharedData&) = delete;

  bool IsInitialized() const { return initialized_; }
  void SetInitialized() { initialized_ = true; }
  // The last error, which is then reset to 0.
  int LastErrorInternal() { return lastError_.exchange(0); }
  ViEInputManager& InputManager() { return *inputManager_; }

 protected:
  // Destroys the input manager before what a derived engine owns goes.
  void DestroyInputManager() { inputManager_.reset(); }

 private:
  std::atomic<bool> initialized_{false};
  std::atomic<int> lastError_{0};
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
