// The call sounds: which sound the calls want now, and playing it.
//
// The call parts tell the sound manager, per peer, which SoundEvent that
// peer's call is in; the manager picks one sound for all peers by priority,
// mixes it into the voice engine's playout signal (all channels mixed, so it
// sounds with or without a call's voice), loops the sounds that loop, starts
// the playout device with the first sound and stops it when a sound ends
// with no call left. It also decides the loudspeaker from headsets,
// proximity, video, the application's state and the user's choice.
//
// Owns: the readers of the registered sounds (shared between events
// registered with the same file), the peer map, the mute lists and the
// loudspeaker inputs.
// Thread: lives on the engine worker "voip.w"; every public call but
// ExternalMediaProcessing is made there. ExternalMediaProcessing runs on
// the voice engine's playout thread; the sound descriptors and the current
// track are shared with it under `mutex_`, and it only posts to "voip.w".
// Lifetime: made by the engine's initialisation and deleted before the
// voice engine wrapper it was given; it leaves the playout path, stops the
// playout device and drops its queued messages when deleted.
// Errors: registration answers false for a file that is neither a WAV this
// system plays nor a decodable MP3 (the event then has no sound); a read
// error while playing drops that event's sound. Nothing is reported to the
// application.
#ifndef LIBTELMO_SRC_SOUNDMGR_SOUNDMGR_H_
#define LIBTELMO_SRC_SOUNDMGR_SOUNDMGR_H_

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/voe_media_process.h"
#include "base/criticalsection.h"
#include "base/messagehandler.h"
#include "engine/engine_observers.h"
#include "services/engine_parts.h"
#include "soundmgr/sys_sound_player.h"
#include "soundmgr/wav_reader.h"

namespace talk_base {
class Thread;
}

namespace voip2 {

// The sound events the manager keeps a sound for (all but none).
constexpr int kSoundEventCount = 13;

enum class SoundKind { OneShot, Looping, Silent };

// Priority (a smaller number wins) and kind of a sound event; an event
// outside the table counts as priority 5, one-shot.
int SoundPriority(SoundEvent event);
SoundKind SoundKindOf(SoundEvent event);
// The end sound for a call that ended with `reason`; none for reasons that
// have no end sound.
SoundEvent EndSoundFor(SessionEvent reason);

class SoundMgrImpl : public SoundMgr,
                     public webrtc::VoEMediaProcess,
                     public SysSoundPlayerObserver,
                     public talk_base::MessageHandler {
 public:
  enum UserSpeakerphoneMode { Speakerphone_Auto = 0, Speakerphone_On = 1, Speakerphone_Off = 2 };
  // The manager's own messages on "voip.w".
  enum Message : uint32_t {
    kMsgFlush = 0,
    kMsgEndOfTrack = 1,
    kMsgNextTrack = 2,
    kMsgVibroEnd = 3,
    kMsgVibroNext = 4,
  };

  struct SoundDesc {
    bool systemSound = false;
    std::shared_ptr<WavReader> reader;
    std::string file;
    std::vector<unsigned> vibration;
  };

  SoundMgrImpl(SoundMgrObserver& observer, voip::VoEWrap& voe, talk_base::Thread& worker);
  ~SoundMgrImpl() override;

  bool RegisterSound(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration) override;
  bool RegisterSound(SoundEvent event, const char* data, unsigned size, const std::vector<unsigned>& vibration,
                     unsigned rawRate) override;

  void AddPeer(const std::string& peer, SoundEvent event) override;
  void SetChannelStatus(const std::string& peer, SoundEvent event) override;
  void RemovePeer(const std::string& peer, SessionEvent reason) override;

  void MuteIncomingNotificationsForPeer(const std::string& peer, bool mute) override;
  void MuteIncomingNotificationsForAllPeers(bool mute) override;

  void SetWiredHeadsetOn(bool on) override;
  void SetBluetoothHeadsetOn(bool on) override;
  void SetProximityNear(bool near) override;
  void SetSpeakerphoneMode(bool on) override;
  void SetHaveIncomingVideo(bool on) override;
  void SetOutgoingVideoEnabled(bool on) override;
  void SetAppInactive(bool inactive) override;
  void SetDisableAutomaticSpeakerphoneModeChange() override;

  void PlayDTMFTone(int event, int lengthMs, int attenuationDb) override;

  // webrtc::VoEMediaProcess, on the playout thread.
  void ExternalMediaProcessing(int channel, webrtc::ProcessingTypes type, int16_t* audio, uint32_t length,
                               uint32_t samplingFreq, bool isStereo) override;
  // SysSoundPlayerObserver
  void onSysSoundEndOfPlayback(SoundEvent event) override;
  void onSysSoundEndOfVibro() override;
  // talk_base::MessageHandler
  void OnMessage(talk_base::Message* msg) override;

  // What plays now (none when nothing does), whether the manager started the
  // playout device, and whether the file's sound is shared by `a` and `b`.
  SoundEvent CurrentTrack() const;
  bool PlayoutStarted() const { return playoutStarted_; }
  bool SharesReader(SoundEvent a, SoundEvent b) const;
  bool HasSound(SoundEvent event) const;

 private:
  struct SpeakerInputs {
    bool wired = false;
    bool bluetooth = false;
    bool proximity = false;
    UserSpeakerphoneMode mode = Speakerphone_Auto;
    bool incomingVideo = false;
    bool outgoingVideo = false;
    bool inCall = false;
  };

  bool registerFile(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration);
  bool registerData(SoundEvent event, const char* data, unsigned size, const std::vector<unsigned>& vibration,
                    unsigned rawRate);
  void endIfPlaying(SoundEvent event);
  void clearDescriptor(SoundDesc& desc, const std::vector<unsigned>& vibration);
  void soundChanged(const std::string& peer);
  void nextTrack(SoundEvent event);
  void endOfTrack(SoundEvent event);
  // Event 0 without a sound of its own plays the dialing sound.
  SoundEvent mapTrack(SoundEvent event) const;
  bool someoneIn(SoundEvent event) const;
  void startPlayback(SoundEvent event, bool endIfSilent);
  void stopPlayback(bool rewind);
  void startVibration(SoundEvent event);
  void clearVibration();
  void setSpeakerphoneMode(SpeakerInputs in);
  // One input changed, then the decision with all of them.
  void changeInput(bool SpeakerInputs::*input, bool on);
  void enableSpeakerphone(bool on);
  bool onWorker() const;
  void post(Message id, SoundEvent event, int delayMs = 0);

  SoundMgrObserver& observer_;
  voip::VoEWrap& voe_;
  talk_base::Thread& worker_;
  std::unique_ptr<SysSoundPlayer> sysPlayer_;
  bool playoutStarted_ = false;
  std::map<std::string, SoundEvent> peers_;
  std::vector<std::string> mutedPeers_;
  bool muteAll_ = false;

  // Shared with the playout thread.
  mutable talk_base::CriticalSection mutex_;
  std::array<SoundDesc, kSoundEventCount> sounds_;
  SoundEvent currentTrack_ = SoundEvent_None;
  bool currentTrackMuted_ = false;
  // The playout thread has reported the end of the current track and mixes
  // no more of it until the worker starts a track again.
  bool trackEndPosted_ = false;
  std::vector<int16_t> mixBuffer_;

  bool skipNext_ = false;
  std::vector<unsigned> vibration_;
  size_t vibrationAt_ = 0;
  bool vibrationRunning_ = false;

  bool autoChangeDisabled_ = false;
  bool appInactive_ = false;
  bool speakerStateKnown_ = false;
  SpeakerInputs speaker_;
};

}  // namespace voip2

#endif  // LIBTELMO_SRC_SOUNDMGR_SOUNDMGR_H_
