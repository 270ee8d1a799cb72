/*
 * Plays one call sound at a time for all peers of a call and decides when the loudspeaker is on. A
 * peer's new event goes through soundChanged, which weighs it against the other peers, to
 * nextTrack, which swaps the current track. The playout thread mixes that track in
 * ExternalMediaProcessing and posts a message when it ends; endOfTrack then repeats it, picks
 * another loop or shuts playout down. `mutex_` guards the sounds and the current track, which both
 * threads use, while the peers and the loudspeaker inputs belong to the worker. Methods that hold
 * `mutex_` call others that lock it again, so it has to be re-entrant.
 */
#include "soundmgr/soundmgr.h"

#include <algorithm>
#include <numeric>

#include "base/event.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "log/engine_log.h"

namespace voip2 {
namespace {

struct SoundEventInfo {
  // A lower number is more urgent: connected (0) beats an incoming ring (2), which beats the end
  // sounds (5).
  int priority;
  SoundKind kind;
};

// Indexed by SoundEvent, none last.
constexpr SoundEventInfo kSoundEvents[kSoundEventCount + 1] = {
    {5, SoundKind::OneShot},  // call starting
    {4, SoundKind::Looping},  // dialing
    {3, SoundKind::Looping},  // ringback
    {2, SoundKind::Looping},  // incoming ring
    {0, SoundKind::OneShot},  // connected
    {1, SoundKind::Looping},  // connecting
    {1, SoundKind::Looping},  // reconnecting
    {1, SoundKind::Looping},  // no incoming media
    {5, SoundKind::OneShot},  // ended here
    {5, SoundKind::OneShot},  // ended by peer
    {5, SoundKind::OneShot},  // peer busy
    {5, SoundKind::OneShot},  // answered elsewhere
    {5, SoundKind::OneShot},  // call failed
    {6, SoundKind::Silent},   // none
};

// When a sound ends, the looping sound a remaining peer wants next.
constexpr SoundEvent kLoopOrder[] = {SoundEvent_Connecting, SoundEvent_Reconnecting, SoundEvent_NoIncomingMedia,
                                     SoundEvent_IncomingRing, SoundEvent_Dialing, SoundEvent_Ringback};

// Both bounds are inclusive and compared by enum value, so reordering SessionEvent changes which
// reasons fall into a range.
struct EndSound {
  SessionEvent first;
  SessionEvent last;
  SoundEvent sound;
};

constexpr EndSound kEndSounds[] = {
    {SessionEvent_DeclinedByPeer, SessionEvent_DeclinedByPeer, SoundEvent_EndedByPeer},
    {SessionEvent_HandledByAnotherInstance, SessionEvent_HandledByAnotherInstance, SoundEvent_AnsweredElsewhere},
    {SessionEvent_PeerBusy, SessionEvent_PeerBusy, SoundEvent_PeerBusy},
    {SessionEvent_DeclinedOther, SessionEvent_CodecsRefused, SoundEvent_CallFailed},
    {SessionEvent_DeclinedBusyHere, SessionEvent_StoppedHere, SoundEvent_EndedHere},
};

// False for SoundEvent_None, whose value equals kSoundEventCount; it has a row in kSoundEvents but
// no sound of its own.
bool Known(SoundEvent event) { return event >= 0 && event < kSoundEventCount; }

using EventData = talk_base::TypedMessageData<SoundEvent>;

}  // namespace

int SoundPriority(SoundEvent event) {
  // Event 0 gets the fallback of 5, the same as its table row; values out of range get it too.
  return event >= 1 && event <= SoundEvent_None ? kSoundEvents[event].priority : 5;
}

SoundKind SoundKindOf(SoundEvent event) {
  return event >= 0 && event <= SoundEvent_None ? kSoundEvents[event].kind : SoundKind::OneShot;
}

SoundEvent EndSoundFor(SessionEvent reason) {
  for (const EndSound& e : kEndSounds) {
    if (reason >= e.first && reason <= e.last)
      return e.sound;
  }
  // A reason outside every range has no end sound.
  return SoundEvent_None;
}

// No system player is made here, so `sysPlayer_` is null: the incoming ring goes through the mixer
// like other sounds, and startVibration returns at once.
std::unique_ptr<SysSoundPlayer> SysSoundPlayer::CreateSysSoundPlayer(SysSoundPlayerObserver&) { return nullptr; }

SoundMgrImpl::SoundMgrImpl(SoundMgrObserver& observer, voip::VoEWrap& voe, talk_base::Thread& worker)
    : observer_(observer), voe_(voe), worker_(worker), sysPlayer_(SysSoundPlayer::CreateSysSoundPlayer(*this)) {
  // Channel -1 with this type asks for the mix of all channels, so a sound is added once and not
  // per channel.
  if (!voe_.RegisterExternalMediaProcessing(-1, static_cast<voip::ProcessingTypes>(webrtc::kPlaybackAllChannelsMixed),
                                            *this))
    TLOG(LS_ERROR) << "call sounds: the voice engine refused the playout processing";
}

SoundMgrImpl::~SoundMgrImpl() {
  // The order matters. The system player and the playout processing both post messages to this
  // object, so they are shut down before the queue is cleared; a message posted later would reach
  // a destroyed object. `mutex_` is taken only after the voice engine calls, since the playout
  // thread may be waiting for it.
  if (sysPlayer_)
    sysPlayer_->Stop();
  sysPlayer_.reset();
  voe_.StopPlayoutDevice();
  voe_.DeRegisterExternalMediaProcessing(-1, static_cast<voip::ProcessingTypes>(webrtc::kPlaybackAllChannelsMixed));
  worker_.Clear(this);
  talk_base::CritScope lock(&mutex_);
  for (SoundDesc& desc : sounds_)
    desc.reader.reset();
}

bool SoundMgrImpl::onWorker() const { return worker_.IsCurrent(); }

// Each message carries a new EventData, which OnMessage frees. It casts every payload except that
// of kMsgFlush to this type, so other messages must be posted through here.
void SoundMgrImpl::post(Message id, SoundEvent event, int delayMs) {
  if (delayMs > 0)
    worker_.PostDelayed(delayMs, this, id, new EventData(event));
  else
    worker_.Post(this, id, new EventData(event));
}

// ---- registration

void SoundMgrImpl::clearDescriptor(SoundDesc& desc, const std::vector<unsigned>& vibration) {
  // The caller holds `mutex_`. Another event that shares the reader keeps it alive through its own
  // pointer.
  desc.reader.reset();
  desc.systemSound = false;
  desc.vibration = vibration;
  desc.file.clear();
}

bool SoundMgrImpl::RegisterSound(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration) {
  KIT_RUN_ON(&worker_);
  const bool ok = registerFile(event, file, vibration);
  // Done even when registering failed, because the old sound has already been cleared by then.
  if (Known(event))
    endIfPlaying(event);
  return ok;
}

bool SoundMgrImpl::registerFile(SoundEvent event, const std::string& file, const std::vector<unsigned>& vibration) {
  if (!Known(event)) {
    TLOG(LS_WARNING) << "call sounds: no sound event " << static_cast<int>(event);
    return false;
  }
  talk_base::CritScope lock(&mutex_);
  SoundDesc& desc = sounds_[event];
  clearDescriptor(desc, vibration);
  if (sysPlayer_ && event == SoundEvent_IncomingRing) {
    desc.systemSound = sysPlayer_->TakeFile(event, file);
    return false;
  }
  // An empty name removes the event's sound and leaves only the new vibration pattern.
  if (file.empty())
    return false;
  std::shared_ptr<WavReader> reader;
  // Events registered with the same path share one reader and so one read position, which lets
  // nextTrack pass from one to the other without a restart. The event's own entry was cleared
  // above and cannot match.
  for (const SoundDesc& other : sounds_) {
    if (other.reader && other.file == file) {
      reader = other.reader;
      break;
    }
  }
  if (!reader)
    reader.reset(WavReader::CreateWavReader(false, file));
  if (!reader) {
    // What cannot be opened as WAV is decoded as MP3. The size limit is there because
    // CreateWavReader takes an unsigned count.
    std::vector<char> pcm;
    unsigned rate = 0, channels = 0;
    if (sound_decoder(file, pcm, rate, channels) && !pcm.empty() && pcm.size() <= 0xFFFFFFFFu)
      reader.reset(WavReader::CreateWavReader(false, pcm.data(), static_cast<unsigned>(pcm.size()), rate, channels));
  }
  if (!reader) {
    TLOG(LS_WARNING) << "call sounds: " << file << " is neither a playable WAV nor an MP3; event "
                     << static_cast<int>(event) << " has no sound";
    return false;
  }
  desc.reader = std::move(reader);
  desc.file = file;
  return true;
}

bool SoundMgrImpl::RegisterSound(SoundEvent event, const char* data, unsigned size,
                                 const std::vector<unsigned>& vibration, unsigned rawRate) {
  KIT_RUN_ON(&worker_);
  const bool ok = registerData(event, data, size, vibration, rawRate);
  if (Known(event))
    endIfPlaying(event);
  return ok;
}

bool SoundMgrImpl::registerData(SoundEvent event, const char* data, unsigned size,
                                const std::vector<unsigned>& vibration, unsigned rawRate) {
  if (!Known(event)) {
    TLOG(LS_WARNING) << "call sounds: no sound event " << static_cast<int>(event);
    return false;
  }
  talk_base::CritScope lock(&mutex_);
  SoundDesc& desc = sounds_[event];
  clearDescriptor(desc, vibration);
  // No data is a valid way to remove the sound, so this reports success.
  if (!data || size == 0)
    return true;
  std::vector<char> decoded;
  const char* pcm = data;
  // With a `rawRate` the bytes are used as they are, as mono samples at that rate; with 0 they
  // must be an MP3, and the decoder fills in rate and channels.
  unsigned pcmSize = size, rate = rawRate, channels = 1;
  if (rawRate == 0) {
    if (!sound_decoder(data, size, decoded, rate, channels) || decoded.empty() || decoded.size() > 0xFFFFFFFFu) {
      TLOG(LS_WARNING) << "call sounds: the data for event " << static_cast<int>(event) << " is not an MP3";
      return false;
    }
    pcm = decoded.data();
    pcmSize = static_cast<unsigned>(decoded.size());
  }
  if (sysPlayer_ && event == SoundEvent_IncomingRing)
    return false;
  std::shared_ptr<WavReader> reader(WavReader::CreateWavReader(false, pcm, pcmSize, rate, channels));
  if (!reader)
    return false;
  // `desc.file` stays empty, so registerFile never shares a sound that came from memory.
  desc.reader = std::move(reader);
  return true;
}

// A sound replaced while it plays ends its pass: the loop goes on with the
// new sound, and a one-shot that lost its sound does not hold the track.
void SoundMgrImpl::endIfPlaying(SoundEvent event) {
  talk_base::CritScope lock(&mutex_);
  // With an end already posted, a second message could end the pass that follows it.
  if (currentTrack_ != event || trackEndPosted_)
    return;
  // The flag also keeps ExternalMediaProcessing silent until startPlayback resets it.
  trackEndPosted_ = true;
  post(kMsgEndOfTrack, event);
}

bool SoundMgrImpl::HasSound(SoundEvent event) const {
  talk_base::CritScope lock(&mutex_);
  return Known(event) && (sounds_[event].reader || sounds_[event].systemSound);
}

bool SoundMgrImpl::SharesReader(SoundEvent a, SoundEvent b) const {
  talk_base::CritScope lock(&mutex_);
  // Two events without a reader do not count as sharing one.
  return Known(a) && Known(b) && sounds_[a].reader && sounds_[a].reader == sounds_[b].reader;
}

SoundEvent SoundMgrImpl::CurrentTrack() const {
  talk_base::CritScope lock(&mutex_);
  return currentTrack_;
}

// ---- choosing the sound

void SoundMgrImpl::AddPeer(const std::string& peer, SoundEvent event) {
  KIT_RUN_ON(&worker_);
  // Stored first, because soundChanged looks the event up by peer.
  peers_[peer] = event;
  soundChanged(peer);
  SpeakerInputs in = speaker_;
  in.inCall = true;
  setSpeakerphoneMode(in);
}

void SoundMgrImpl::SetChannelStatus(const std::string& peer, SoundEvent event) {
  KIT_RUN_ON(&worker_);
  auto it = peers_.find(peer);
  // A repeated status does not restart the sound, and an unknown peer is not added by the lookup
  // in soundChanged.
  if (it == peers_.end() || it->second == event)
    return;
  it->second = event;
  soundChanged(peer);
}

void SoundMgrImpl::RemovePeer(const std::string& peer, SessionEvent reason) {
  KIT_RUN_ON(&worker_);
  auto it = peers_.find(peer);
  if (it == peers_.end())
    return;
  const SoundEvent end = EndSoundFor(reason);
  if (end == SoundEvent_None || end == it->second)
    return;
  // An unanswered incoming call that ends here or by the caller plays no end
  // sound.
  if (it->second == SoundEvent_IncomingRing && (end == SoundEvent_EndedHere || end == SoundEvent_EndedByPeer))
    skipNext_ = true;
  // The peer holds its end event just long enough for soundChanged to weigh it against the others.
  // The sound itself does not need the peer and plays on after the erase.
  it->second = end;
  soundChanged(peer);
  // The skip is for this end sound only: one that did not start (a better
  // sound plays) must not swallow a later, unrelated one.
  skipNext_ = false;
  peers_.erase(peer);
}

void SoundMgrImpl::soundChanged(const std::string& peer) {
  const SoundEvent event = peers_[peer];
  // 99 lies above every priority, so a lone peer always gets its sound considered. With others, a
  // tie is enough: a peer that starts dialing (4) stays unheard next to a connected one (0), while
  // a second incoming ring (2) passes against the first (2).
  int best = 99;
  for (const auto& entry : peers_) {
    if (entry.first != peer)
      best = std::min(best, SoundPriority(entry.second));
  }
  if (best >= SoundPriority(event))
    nextTrack(event);
}

SoundEvent SoundMgrImpl::mapTrack(SoundEvent event) const {
  talk_base::CritScope lock(&mutex_);
  // A starting call without a sound of its own borrows the dialing sound, if there is one; the
  // later change to dialing then finds that track already playing.
  if (event == SoundEvent_CallStarting && !sounds_[event].reader && !sounds_[event].systemSound &&
      (sounds_[SoundEvent_Dialing].reader || sounds_[SoundEvent_Dialing].systemSound))
    return SoundEvent_Dialing;
  return event;
}

bool SoundMgrImpl::someoneIn(SoundEvent event) const {
  return std::any_of(peers_.begin(), peers_.end(), [event](const auto& entry) { return entry.second == event; });
}

// The voice engine is called only outside `mutex_`: the playout thread
// holds the engine's mixer lock when it asks for the mix and then takes
// `mutex_`, and stopping the device waits for that thread.
void SoundMgrImpl::nextTrack(SoundEvent event) {
  if (!onWorker()) {
    post(kMsgNextTrack, event);
    return;
  }
  bool systemSound = false;
  {
    talk_base::CritScope lock(&mutex_);
    // The current track is read, stopped and replaced under one lock, so the playout thread never
    // mixes a half-changed state.
    const SoundEvent current = currentTrack_;
    if (current != SoundEvent_None && SoundKindOf(current) == SoundKind::OneShot)
      return;  // one-shot sounds are never cut off
    if (event == current)
      return;
    if (event == SoundEvent_None) {
      if (current != SoundEvent_None)
        stopPlayback(true);
      clearVibration();
      return;
    }
    const SoundEvent mapped = mapTrack(event);
    if (current != SoundEvent_None) {
      // A file shared with the next sound goes on where it was.
      const bool shared =
          Known(current) && Known(mapped) && sounds_[current].reader && sounds_[current].reader == sounds_[mapped].reader;
      // Without the rewind a shared file continues at its position, for example when connecting
      // and reconnecting were registered with the same path.
      stopPlayback(!shared);
      clearVibration();
    }
    if (mapped == SoundEvent_None)
      return;
    startPlayback(mapped, true);
    startVibration(mapped);
    // Copied under the lock, since the playout device is started after it is released.
    systemSound = Known(mapped) && sounds_[mapped].systemSound;
  }
  // The device starts for the first mixed sound and runs until endOfTrack stops it. A failed start
  // leaves the flag false, so the next track tries again.
  if (!playoutStarted_ && !systemSound) {
    playoutStarted_ = voe_.StartPlayoutDevice();
    if (!playoutStarted_)
      TLOG(LS_WARNING) << "call sounds: the playout device did not start";
  }
}

void SoundMgrImpl::startPlayback(SoundEvent event, bool endIfSilent) {
  talk_base::CritScope lock(&mutex_);
  // Worked out at each start, so a changed mute setting is heard from the next pass of the ring
  // on.
  bool muted = false;
  if (event == SoundEvent_IncomingRing) {
    bool anyRinging = false, allMuted = true;
    for (const auto& entry : peers_) {
      if (entry.second != SoundEvent_IncomingRing)
        continue;
      anyRinging = true;
      allMuted = allMuted && std::find(mutedPeers_.begin(), mutedPeers_.end(), entry.first) != mutedPeers_.end();
    }
    // One unmuted caller among several keeps the ring audible. `allMuted` starts as true, so
    // `anyRinging` is needed to keep a ring with no ringing peer from counting as muted.
    muted = muteAll_ || (anyRinging && allMuted);
  }
  // The skipped sound never becomes the current track, but its end is still posted so that
  // endOfTrack can choose a loop or shut playout down.
  if (skipNext_) {
    skipNext_ = false;
    post(kMsgEndOfTrack, event);
    return;
  }
  trackEndPosted_ = false;
  if (!Known(event)) {
    currentTrack_ = event;
    if (endIfSilent)
      post(kMsgEndOfTrack, event);
    return;
  }
  const SoundDesc& desc = sounds_[event];
  if (desc.reader) {
    currentTrack_ = event;
    // A muted sound is still read at its normal pace, so it ends and repeats as if it were heard.
    currentTrackMuted_ = muted;
    return;
  }
  if (!muted && desc.systemSound && sysPlayer_) {
    sysPlayer_->Play(event);
    currentTrack_ = event;
    return;
  }
  const unsigned length = std::accumulate(desc.vibration.begin(), desc.vibration.end(), 0u);
  // A pattern of 500 and 300 keeps the event current for 800 ms. The cap is 600000 ms, ten
  // minutes.
  if (!muted && length > 0) {
    // A sound without audio lasts as long as its vibration pattern.
    post(kMsgEndOfTrack, event, static_cast<int>(std::min(length, 600000u)));
    currentTrack_ = event;
    return;
  }
  // A silent event still becomes current. nextTrack asks for an end message so that a silent
  // one-shot does not block later sounds; endOfTrack does not, or a silent loop would post its own
  // end over and over.
  currentTrack_ = event;
  if (endIfSilent)
    post(kMsgEndOfTrack, event);
}

void SoundMgrImpl::stopPlayback(bool rewind) {
  talk_base::CritScope lock(&mutex_);
  if (currentTrack_ == SoundEvent_None)
    return;
  if (Known(currentTrack_)) {
    SoundDesc& desc = sounds_[currentTrack_];
    if (rewind && desc.reader)
      desc.reader->Rewind();
    else if (desc.systemSound && sysPlayer_)
      sysPlayer_->Stop();
  }
  // Also done for a track without a descriptor. nextTrack relies on it: while a one-shot is
  // current, it starts nothing else.
  currentTrack_ = SoundEvent_None;
  trackEndPosted_ = false;
}

void SoundMgrImpl::endOfTrack(SoundEvent event) {
  KIT_RUN_ON(&worker_);
  // A report about a sound that has since been replaced is stale.
  const SoundEvent current = CurrentTrack();
  // No current track is accepted, because a skipped sound posts its end without ever becoming
  // current.
  if (current != SoundEvent_None && current != event)
    return;
  // Once a peer is connected, no loop is started from here, whatever the other peers are waiting
  // for.
  if (!someoneIn(SoundEvent_Connected)) {
    // The order of kLoopOrder decides here, not the priorities: with one peer connecting and
    // another ringing, connecting wins.
    for (SoundEvent looping : kLoopOrder) {
      if (!someoneIn(looping))
        continue;
      const SoundEvent mapped = mapTrack(looping);
      // Rewinds for the next pass and clears the current track; otherwise nextTrack below would
      // refuse to follow a one-shot.
      stopPlayback(true);
      if (mapped == event) {
        // The same loop starts again directly, which leaves a running vibration untouched.
        startPlayback(event, false);
        return;
      }
      clearVibration();
      nextTrack(mapped);
      return;
    }
  }
  stopPlayback(true);
  clearVibration();
  // Peers that want no loop still keep the playout device running.
  if (!peers_.empty())
    return;
  // The last peer is gone. The user's choice and the incoming video are reset for the next call,
  // while headset, proximity and outgoing video keep their state because they describe the device.
  SpeakerInputs in = speaker_;
  in.mode = Speakerphone_Auto;
  in.incomingVideo = false;
  in.inCall = false;
  setSpeakerphoneMode(in);
  playoutStarted_ = false;
  // Makes the next call set the loudspeaker even if the engine already reports the wanted mode.
  speakerStateKnown_ = false;
  voe_.StopPlayoutDevice();
}

// ---- vibration (a system player's; none here)

void SoundMgrImpl::startVibration(SoundEvent event) {
  talk_base::CritScope lock(&mutex_);
  if (!sysPlayer_ || !Known(event) || sounds_[event].vibration.empty())
    return;
  vibration_ = sounds_[event].vibration;
  vibrationAt_ = 0;
  vibrationRunning_ = true;
  post(kMsgVibroNext, event);
}

// Queued steps are removed as well, or a step of the old pattern could advance a new one.
void SoundMgrImpl::clearVibration() {
  vibration_.clear();
  vibrationAt_ = 0;
  vibrationRunning_ = false;
  worker_.Clear(this, kMsgVibroEnd);
  worker_.Clear(this, kMsgVibroNext);
}

void SoundMgrImpl::onSysSoundEndOfPlayback(SoundEvent event) { post(kMsgEndOfTrack, event); }

void SoundMgrImpl::onSysSoundEndOfVibro() { post(kMsgVibroEnd, SoundEvent_None); }

// ---- mixing, on the playout thread

void SoundMgrImpl::ExternalMediaProcessing(int channel, webrtc::ProcessingTypes type, int16_t* audio,
                                           uint32_t length, uint32_t samplingFreq, bool isStereo) {
  talk_base::CritScope lock(&mutex_);
  // After an end was posted nothing is mixed until the worker has reacted, so each pass reports
  // its end once.
  if (!Known(currentTrack_) || trackEndPosted_ || !audio || length == 0)
    return;
  SoundDesc& desc = sounds_[currentTrack_];
  if (!desc.reader)
    return;
  // `length` counts samples per channel: the sound is read as mono, while a stereo block holds
  // twice as many values.
  mixBuffer_.resize(length);
  bool ended = false;
  const bool ok = desc.reader->ReadData2(mixBuffer_.data(), length, samplingFreq, ended);
  if (ok && !currentTrackMuted_) {
    // A stereo block hears the sound on both sides.
    const uint32_t step = isStereo ? 2 : 1;
    for (uint32_t i = 0; i < length; ++i) {
      for (uint32_t c = 0; c < step; ++c) {
        // The sum is made as int and then limited: 30000 + 10000 gives 32767 and does not wrap to
        // a negative sample.
        const int sum = audio[i * step + c] + mixBuffer_[i];
        audio[i * step + c] = static_cast<int16_t>(std::min(32767, std::max(-32768, sum)));
      }
    }
  }
  // Tested before `ok`, so a reader that reports its end keeps its sound whatever the read
  // returned. The last samples were mixed above.
  if (ended) {
    trackEndPosted_ = true;
    post(kMsgEndOfTrack, currentTrack_);
    return;
  }
  if (!ok) {
    TLOG(LS_WARNING) << "call sounds: reading the sound of event " << static_cast<int>(currentTrack_)
                     << " failed; it is dropped";
    // The event loses its sound until it is registered again; other events that share the reader
    // keep theirs.
    desc.reader.reset();
    desc.file.clear();
    trackEndPosted_ = true;
    post(kMsgEndOfTrack, currentTrack_);
  }
}

// ---- muting the incoming ring

void SoundMgrImpl::MuteIncomingNotificationsForPeer(const std::string& peer, bool mute) {
  KIT_RUN_ON(&worker_);
  auto it = std::find(mutedPeers_.begin(), mutedPeers_.end(), peer);
  // The list holds a peer at most once, so a single erase is enough to unmute it.
  if (mute && it == mutedPeers_.end())
    mutedPeers_.push_back(peer);
  else if (!mute && it != mutedPeers_.end())
    mutedPeers_.erase(it);
}

void SoundMgrImpl::MuteIncomingNotificationsForAllPeers(bool mute) {
  KIT_RUN_ON(&worker_);
  muteAll_ = mute;
  // Lifting the general mute also forgets the mutes of single peers.
  if (!mute)
    mutedPeers_.clear();
}

// ---- the loudspeaker

void SoundMgrImpl::setSpeakerphoneMode(SpeakerInputs in) {
  // `old` refers to `speaker_`, so the new inputs may be stored only at the end. Many rules below
  // act on the change from old to new, not on the state itself.
  const SpeakerInputs& old = speaker_;
  if (!in.inCall) {
    enableSpeakerphone(false);
  } else if (autoChangeDisabled_) {
    // With automatic changes off, only a newly connected headset or a new explicit choice moves
    // the loudspeaker; video and proximity do not.
    if ((in.wired && !old.wired) || (in.bluetooth && !old.bluetooth)) {
      enableSpeakerphone(false);
      in.mode = Speakerphone_Auto;
    } else if (in.mode != old.mode && in.mode != Speakerphone_Auto) {
      enableSpeakerphone(in.mode == Speakerphone_On);
    }
  } else {
    bool headsetOrNear = true;
    if (in.wired && !old.wired) {
      enableSpeakerphone(false);
      // Back to Auto, so a later request for the loudspeaker counts as a change and can override
      // the headset.
      in.mode = Speakerphone_Auto;
    } else if (in.wired || in.bluetooth) {
      if (in.bluetooth && !old.bluetooth) {
        enableSpeakerphone(false);
        in.mode = Speakerphone_Auto;
      } else if (in.mode != old.mode) {
        if (in.mode == Speakerphone_On) {
          enableSpeakerphone(true);
        } else if (in.mode == Speakerphone_Off) {
          enableSpeakerphone(false);
          in.mode = Speakerphone_Auto;
        }
      }
    } else if (in.proximity) {
      // The mode is kept here, so a loudspeaker chosen by the user returns when the phone is moved
      // away.
      enableSpeakerphone(false);
    } else {
      headsetOrNear = false;
      // An explicit choice comes first. In Auto, video in either direction turns the loudspeaker
      // on; without video it is turned off only if outgoing video was on before this change.
      if (in.mode == Speakerphone_On)
        enableSpeakerphone(true);
      else if (in.mode == Speakerphone_Off)
        enableSpeakerphone(false);
      else if (in.outgoingVideo || in.incomingVideo)
        enableSpeakerphone(true);
      else if (old.outgoingVideo)
        enableSpeakerphone(false);
    }
    // Starting video replaces an explicit choice with Auto. With mode Off and the phone held near,
    // moving it away afterwards turns the loudspeaker on, where Off would have kept it off.
    if (headsetOrNear && in.outgoingVideo && !old.outgoingVideo)
      in.mode = Speakerphone_Auto;
  }
  // Stored even when enableSpeakerphone did nothing because the app is inactive; SetAppInactive
  // runs the rules on these inputs later.
  speaker_ = in;
}

void SoundMgrImpl::enableSpeakerphone(bool on) {
  if (appInactive_)
    return;
  bool current = false;
  voe_.GetLoudspeakerMode(current);
  // Until the state is known, the mode is set and the observer told even if the engine already
  // reports the wanted value.
  if (current == on && speakerStateKnown_)
    return;
  voe_.SetLoudspeakerMode(on);
  speakerStateKnown_ = true;
  observer_.OnSoundMgr_SpeakerphoneModeChanged(on);
}

void SoundMgrImpl::changeInput(bool SpeakerInputs::*input, bool on) {
  KIT_RUN_ON(&worker_);
  // Works on a copy, so setSpeakerphoneMode can still compare with the previous inputs.
  SpeakerInputs in = speaker_;
  in.*input = on;
  setSpeakerphoneMode(in);
}

void SoundMgrImpl::SetWiredHeadsetOn(bool on) { changeInput(&SpeakerInputs::wired, on); }
void SoundMgrImpl::SetBluetoothHeadsetOn(bool on) { changeInput(&SpeakerInputs::bluetooth, on); }
void SoundMgrImpl::SetProximityNear(bool near) { changeInput(&SpeakerInputs::proximity, near); }
void SoundMgrImpl::SetHaveIncomingVideo(bool on) { changeInput(&SpeakerInputs::incomingVideo, on); }
void SoundMgrImpl::SetOutgoingVideoEnabled(bool on) { changeInput(&SpeakerInputs::outgoingVideo, on); }

void SoundMgrImpl::SetSpeakerphoneMode(bool on) {
  KIT_RUN_ON(&worker_);
  SpeakerInputs in = speaker_;
  in.mode = on ? Speakerphone_On : Speakerphone_Off;
  setSpeakerphoneMode(in);
}

void SoundMgrImpl::SetAppInactive(bool inactive) {
  KIT_RUN_ON(&worker_);
  if (inactive == appInactive_)
    return;
  appInactive_ = inactive;
  // Old and new inputs are equal in this pass, so rules that wait for a change stay quiet and only
  // those that look at a standing state can act.
  if (!inactive)
    setSpeakerphoneMode(speaker_);
}

void SoundMgrImpl::SetDisableAutomaticSpeakerphoneModeChange() {
  KIT_RUN_ON(&worker_);
  // Does not move the loudspeaker now; it counts from the next change of an input.
  autoChangeDisabled_ = true;
}

void SoundMgrImpl::PlayDTMFTone(int event, int lengthMs, int attenuationDb) {
  KIT_RUN_ON(&worker_);
  voe_.PlayDTMFTone(event, lengthMs, attenuationDb);
}

// ---- messages

void SoundMgrImpl::OnMessage(talk_base::Message* msg) {
  // Handled first because its payload is not an EventData. Setting the event tells a waiting
  // thread that the worker has reached this message.
  if (msg->message_id == kMsgFlush) {
    auto* done = static_cast<talk_base::TypedMessageData<talk_base::Event*>*>(msg->pdata);
    if (done && done->data())
      done->data()->Set();
    delete msg->pdata;
    return;
  }
  // Owns the payload from here on, so it is freed whichever case runs.
  std::unique_ptr<EventData> data(static_cast<EventData*>(msg->pdata));
  const SoundEvent event = data ? data->data() : SoundEvent_None;
  switch (msg->message_id) {
    case kMsgEndOfTrack:
      endOfTrack(event);
      break;
    case kMsgNextTrack:
      nextTrack(event);
      break;
    case kMsgVibroEnd:
      // The pattern may have been cleared since this was posted; the empty test also keeps the
      // modulo from dividing by zero.
      if (vibrationRunning_ && !vibration_.empty())
        post(kMsgVibroNext, SoundEvent_None, static_cast<int>(vibration_[vibrationAt_ % vibration_.size()]));
      break;
    case kMsgVibroNext:
      if (vibrationRunning_ && sysPlayer_ && !vibration_.empty()) {
        // The pattern alternates vibration and pause.
        const unsigned ms = vibration_[vibrationAt_ % vibration_.size()];
        if (vibrationAt_++ % 2 == 0)
          sysPlayer_->Vibrate(ms);
        else
          post(kMsgVibroEnd, SoundEvent_None);
      }
      break;
    default:
      break;
  }
}

}  // namespace voip2
