/*
 * Keeps the table of live video channels and pairs each one with an RTP/RTCP session that the
 * shared encoder creates under the same id. The table, the free ids and the voice sync interface
 * are guarded by lock_. Destroying a channel or changing the voice engine also takes rwLock_
 * exclusively, while voice linking and the sending status take it shared. Where both are needed,
 * rwLock_ comes first.
 */
#include "channel/vie_channel_manager.h"

namespace webrtc {

ViEChannelManager::ViEChannelManager(VideoEngineObserver& observer, talk_base::Thread& media)
    : encoder_(std::make_unique<ViEEncoder>(observer, media)) {
  for (bool& id : freeIds_) id = true;
}

ViEChannelManager::~ViEChannelManager() {
  // lock_ is held only to pick an id: DestroyVideoChannel takes the same non-recursive mutex, so
  // calling it with the lock held would deadlock.
  for (;;) {
    int id;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (channels_.empty()) break;
      id = channels_.begin()->first;
    }
    DestroyVideoChannel(id);
  }
  if (sync_) sync_->Release();
  sync_ = nullptr;
  encoder_.reset();
}

int ViEChannelManager::CreateVideoChannel(int& id, VideoChannelObserver& observer, ViEFrameCallback& sink) {
  std::lock_guard<std::mutex> lock(lock_);
  id = -1;
  int free = -1;
  // The lowest free id wins: with 0 and 2 in use, the new channel gets 1.
  for (int i = 0; i < kMaxChannels && free < 0; ++i) {
    if (freeIds_[i]) free = i;
  }
  if (free < 0) return -1;
  RtpRtcpImpl* rtp = encoder_->CreateVideoRtpRtcpChannel(free);
  if (!rtp) return -1;
  auto channel = std::make_unique<ViEChannel>(free, sink, rtp, observer);
  if (channel->InitVideoChannel() != 0) {
    // The channel goes before its session, because its destructor still unregisters its transport
    // there. The id was not yet marked as taken, so it stays free.
    channel.reset();
    encoder_->DestroyVideoRtpRtcpChannel(free);
    return -1;
  }
  freeIds_[free] = false;
  channels_[free] = std::move(channel);
  id = free;
  return 0;
}

int ViEChannelManager::DestroyVideoChannel(int id) {
  std::unique_ptr<ViEChannel> doomed;
  {
    std::unique_lock<std::shared_mutex> exclusive(rwLock_);
    std::lock_guard<std::mutex> lock(lock_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return -1;
    // Moving the channel out lets its destructor, which joins threads, run after both locks are
    // released.
    doomed = std::move(it->second);
    channels_.erase(it);
    freeIds_[id] = true;
  }
  // Stops its render and decoder threads, outside the locks.
  doomed.reset();
  encoder_->DestroyVideoRtpRtcpChannel(id);
  return 0;
}

int ViEChannelManager::SetVoiceEngine(VoiceEngine* engine) {
  std::unique_lock<std::shared_mutex> exclusive(rwLock_);
  std::lock_guard<std::mutex> lock(lock_);
  // A null engine leaves sync_ null, and ConnectVoiceChannel then returns -1.
  VoEVideoSync* sync = engine ? VoEVideoSync::GetInterface(*engine) : nullptr;
  if (sync_) sync_->Release();
  sync_ = sync;
  return 0;
}

int ViEChannelManager::ConnectVoiceChannel(int video_channel, int voice_channel) {
  std::shared_lock<std::shared_mutex> shared(rwLock_);
  std::lock_guard<std::mutex> lock(lock_);
  auto it = channels_.find(video_channel);
  if (!sync_ || it == channels_.end()) return -1;
  return it->second->ConnectVoiceChannel(voice_channel, sync_);
}

int ViEChannelManager::DisconnectVoiceChannel(int video_channel) {
  std::shared_lock<std::shared_mutex> shared(rwLock_);
  std::lock_guard<std::mutex> lock(lock_);
  auto it = channels_.find(video_channel);
  if (it == channels_.end()) return -1;
  return it->second->DisconnectVoiceChannel();
}

int ViEChannelManager::SetVideoEngineSendingStatus(bool sending) {
  std::shared_lock<std::shared_mutex> shared(rwLock_);
  std::lock_guard<std::mutex> lock(lock_);
  if (sync_) sync_->SetVideoEngineSendingStatus(sending);
  return 0;
}

ViEChannel* ViEChannelManagerReadScoped::GetViEChannelPtr(int id) const {
  std::lock_guard<std::mutex> lock(manager_.lock_);
  auto it = manager_.channels_.find(id);
  // The map keeps ownership, so the pointer dangles once the channel is destroyed.
  return it == manager_.channels_.end() ? nullptr : it->second.get();
}

std::map<int, ViEChannel*> ViEChannelManagerReadScoped::GetViEChannelMap() const {
  std::lock_guard<std::mutex> lock(manager_.lock_);
  std::map<int, ViEChannel*> out;
  for (const auto& [id, channel] : manager_.channels_) out[id] = channel.get();
  return out;
}

}  // namespace webrtc
