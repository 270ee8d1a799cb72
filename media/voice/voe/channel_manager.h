// Owns the voice channels and hands out their ids (0..31). Every interface
// operation reaches a channel through a ScopedChannel, which holds the
// manager's shared lock for as long as it lives; creating and destroying a
// channel take the lock exclusively, so a channel is never destroyed under a
// running operation. Any thread; a thread holds at most one ScopedChannel at
// a time.
#ifndef MEDIA_VOICE_VOE_CHANNEL_MANAGER_H_
#define MEDIA_VOICE_VOE_CHANNEL_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>

#include "base/criticalsection.h"
#include "voe/channel.h"

namespace webrtc {
namespace voe {

class ChannelManager {
 public:
  static constexpr int kMaxNumOfChannels = 32;

  ChannelManager() = default;
  ~ChannelManager();
  ChannelManager(const ChannelManager&) = delete;
  ChannelManager& operator=(const ChannelManager&) = delete;

  // The lowest free id, now taken; -1 when all 32 are.
  int GetFreeChannelId();
  // Ids outside 0..31 are ignored.
  void ReturnChannelId(int id);
  int MaxNumOfChannels() const { return kMaxNumOfChannels; }

  // The id, or -1 when the channel failed to initialise (it is deleted).
  int CreateAudioChannel(int id, Statistics& statistics, OutputMixer& mixer, AudioDeviceModule* adm,
                         RtpRtcpImpl& rtp, VoiceChannelObserver& observer);
  // Unknown ids are ignored.
  void DestroyAudioChannel(int id);
  // Destroys every channel left (the engine's end: before the mixers and
  // sessions they use go) and frees their ids; how many there were.
  int DestroyAllChannels();
  int NumOfChannels();
  int NumOfSendingChannels();
  // Every channel's id, in order.
  void GetChannelIds(int* ids, int& count);

 private:
  friend class ScopedChannel;
  // The channel with the shared lock still held, or null (lock released).
  Channel* GetChannel(int id);
  void ReleaseChannel();

  std::mutex id_lock_;
  bool ids_[kMaxNumOfChannels] = {};
  talk_base::SharedExclusiveLock lock_;
  std::map<int, std::unique_ptr<Channel>> channels_;
};

class ScopedChannel {
 public:
  ScopedChannel(ChannelManager& manager, int id);
  ~ScopedChannel();
  ScopedChannel(const ScopedChannel&) = delete;
  ScopedChannel& operator=(const ScopedChannel&) = delete;
  Channel* ChannelPtr() const { return channel_; }

 private:
  ChannelManager& manager_;
  Channel* channel_;
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_CHANNEL_MANAGER_H_
