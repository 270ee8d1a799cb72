/*
 * Keeps the voice channels in a map under a shared/exclusive lock, and their ids in a separate
 * table under its own mutex. An id is taken first and then used to create the channel; destroying
 * a single channel leaves its id taken until ReturnChannelId. A lookup that finds its channel
 * leaves the shared lock held and ScopedChannel's destructor gives it back, so creation and
 * destruction wait for running operations.
 */
#include "voe/channel_manager.h"

namespace webrtc {
namespace voe {

ChannelManager::~ChannelManager() {
  talk_base::ExclusiveScope lock(&lock_);
  channels_.clear();
}

int ChannelManager::GetFreeChannelId() {
  std::lock_guard<std::mutex> lock(id_lock_);
  for (int i = 0; i < kMaxNumOfChannels; ++i) {
    if (!ids_[i]) {
      ids_[i] = true;
      return i;
    }
  }
  return -1;
}

void ChannelManager::ReturnChannelId(int id) {
  if (id < 0 || id >= kMaxNumOfChannels) return;
  std::lock_guard<std::mutex> lock(id_lock_);
  ids_[id] = false;
}

int ChannelManager::CreateAudioChannel(int id, Statistics& statistics, OutputMixer& mixer, AudioDeviceModule* adm,
                                       RtpRtcpImpl& rtp, VoiceChannelObserver& observer) {
  auto channel = std::make_unique<Channel>(id, statistics, mixer, adm, rtp, observer);
  // Initialised before the lock is taken, so a channel that fails never shows in the map. Its id
  // stays taken and is the caller's to return.
  if (channel->InitVoiceChannel() != 0) return -1;
  talk_base::ExclusiveScope lock(&lock_);
  channels_[id] = std::move(channel);
  return id;
}

void ChannelManager::DestroyAudioChannel(int id) {
  std::unique_ptr<Channel> doomed;
  talk_base::ExclusiveScope lock(&lock_);
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  doomed = std::move(it->second);
  channels_.erase(it);
  doomed.reset();
}

int ChannelManager::DestroyAllChannels() {
  int count;
  {
    talk_base::ExclusiveScope lock(&lock_);
    count = static_cast<int>(channels_.size());
    channels_.clear();
  }
  // The map's lock is released by now: the two locks are never held together.
  std::lock_guard<std::mutex> lock(id_lock_);
  for (auto& id : ids_) id = false;
  return count;
}

int ChannelManager::NumOfChannels() {
  talk_base::SharedScope lock(&lock_);
  return static_cast<int>(channels_.size());
}

int ChannelManager::NumOfSendingChannels() {
  talk_base::SharedScope lock(&lock_);
  int sending = 0;
  for (auto& entry : channels_) sending += entry.second->Sending() ? 1 : 0;
  return sending;
}

void ChannelManager::GetChannelIds(int* ids, int& count) {
  talk_base::SharedScope lock(&lock_);
  int n = 0;
  for (auto& entry : channels_) {
    // count comes in as the room in ids and goes out as the number written: channels 0, 2 and 5
    // with count 2 give 0 and 2.
    if (n < count) ids[n++] = entry.first;
  }
  count = n;
}

Channel* ChannelManager::GetChannel(int id) {
  lock_.LockShared();
  auto it = channels_.find(id);
  if (it == channels_.end()) {
    lock_.UnlockShared();
    return nullptr;
  }
  return it->second.get();
}

void ChannelManager::ReleaseChannel() { lock_.UnlockShared(); }

ScopedChannel::ScopedChannel(ChannelManager& manager, int id) : manager_(manager), channel_(manager.GetChannel(id)) {}

ScopedChannel::~ScopedChannel() {
  if (channel_) manager_.ReleaseChannel();
}

}  // namespace voe
}  // namespace webrtc
