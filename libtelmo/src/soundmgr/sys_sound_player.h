// The platform's own player of system sounds and vibration, for platforms
// that have one. This platform has none: CreateSysSoundPlayer returns null
// and the sound manager then plays every sound itself.
#ifndef LIBTELMO_SRC_SOUNDMGR_SYS_SOUND_PLAYER_H_
#define LIBTELMO_SRC_SOUNDMGR_SYS_SOUND_PLAYER_H_

#include <memory>
#include <string>

#include "engine/voip2_types.h"

namespace voip2 {

class SysSoundPlayerObserver {
 public:
  virtual void onSysSoundEndOfPlayback(SoundEvent event) = 0;
  virtual void onSysSoundEndOfVibro() = 0;

 protected:
  virtual ~SysSoundPlayerObserver() = default;
};

class SysSoundPlayer {
 public:
  virtual ~SysSoundPlayer() = default;
  static std::unique_ptr<SysSoundPlayer> CreateSysSoundPlayer(SysSoundPlayerObserver& observer);

  // Whether the player took `file` for `event`.
  virtual bool TakeFile(SoundEvent event, const std::string& file) = 0;
  virtual void Play(SoundEvent event) = 0;
  virtual void Stop() = 0;
  virtual void Vibrate(unsigned ms) = 0;
};

}  // namespace voip2

#endif  // LIBTELMO_SRC_SOUNDMGR_SYS_SOUND_PLAYER_H_
