/*
 * Keeps what each peer announced and works out from it one voice codec and one video codec for the
 * engines to send. The constructor caches the engines' codec lists and builds two base
 * configurations, normal and minimal bandwidth. A peer starts with assumed defaults, may replace
 * them by an announcement, and counts only once it is marked connected. A recomputation takes an
 * order of preference from a peer or the base, strikes out what a connected peer lacks and uses
 * the first name left.
 */
#include "codec_mgr/codec_mgr.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/timeutils.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace voip2 {
namespace {

// Ties a name used in the announced lists to the engine's spelling. Where two list names share an
// engine name, the rate tells them apart: "speex" needs 8000 and "speex-wb" needs 16000.
struct NameEntry {
  const char* listName;
  const char* engineName;
  int rate;  // 0: any
  bool video;
};

// Engine names compare exactly, case included.
const NameEntry kNames[] = {
    {"isac", "ISAC", 16000, false},   {"isac-uwb", "ISAC", 32000, false}, {"speex", "speex", 8000, false},
    {"speex-wb", "speex", 16000, false}, {"opus", "opus", 16000, false},  {"opus-uwb", "opus-uwb", 32000, false},
    {"g729", "G729", 0, false},       {"pcma", "PCMA", 0, false},         {"pcmu", "PCMU", 0, false},
    {"g722", "G722", 0, false},       {"ilbc", "ILBC", 0, false},         {"vp8", "VP8", 0, true},
    {"h264", "H264", 0, true},
};

const NameEntry* FindName(const std::string& name, bool video) {
  for (const NameEntry& e : kNames)
    if (e.video == video && name == e.listName)
      return &e;
  return nullptr;
}

struct FixedRecord {
  const char* listName;
  int pltype;
  const char* name;
  int plfreq;
  int pacsize;
  int channels;
  int rate;
};

// The send records some codecs are always sent with, whatever the engine
// lists for them.
const FixedRecord kFixedRecords[] = {
    {"isac", 103, "ISAC", 16000, 480, 1, 32000},       {"g729", 18, "G729", 8000, 160, 1, 8000},
    {"opus", 121, "opus", 16000, 320, 1, 32000},       {"opus-uwb", 69, "opus-uwb", 32000, 640, 1, 32000},
    {"pcmu", 0, "PCMU", 8000, 160, 1, 64000},
};

// The order is the preference, since the first name common to all connected peers is sent.
// "opus-uwb" leads the normal list but comes last here, so without a forced codec it wins only
// when nothing else is shared.
const char* const kSlowCpuVoiceList[] = {"pcma", "pcmu", "g722", "opus", "isac", "speex", "g729", "opus-uwb"};
const char* const kVoiceList[] = {"opus-uwb", "opus", "isac", "isac-uwb", "speex-wb", "speex",
                                  "g729",     "pcma", "pcmu", "g722",     "ilbc"};

const uint32_t kWidth = 1280, kHeight = 720, kFps = 24;
const int32_t kComplexity = -6;
const uint32_t kMinFps = 5;

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool IsPlainCodec(const std::string& name) { return name == "pcma" || name == "pcmu" || name == "g722"; }

uint64_t Area(uint32_t w, uint32_t h) { return uint64_t(w) * h; }

// Moves `name` to the front of `list` (adding it when missing).
void MoveToFront(std::vector<std::string>& list, const std::string& name) {
  // `name` must not refer to an element of `list`, because the erase shifts elements before the
  // insert reads it.
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  list.insert(list.begin(), name);
}

// The names of `announced`, in its order, that `own` supports.
std::vector<std::string> Supported(const std::vector<std::string>& announced, const std::vector<std::string>& own) {
  std::vector<std::string> out;
  for (const std::string& name : announced)
    if (Contains(own, name))
      out.push_back(name);
  return out;
}

// Removes without reordering, so calling it once per peer leaves the intersection in the order the
// list started with.
void KeepCommon(std::vector<std::string>& list, const std::vector<std::string>& peer) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& n) { return !Contains(peer, n); }),
             list.end());
}

}  // namespace

// The engine lists are cached first because the find methods search them; forced codecs are
// checked next and the base lists filtered after that. A null engine leaves its cache empty, and
// so its base list too.
CodecMgr::CodecMgr(CodecMgrObserver& observer, webrtc::VoECodec* voice, webrtc::ViECodec* video, CodecsConfig& own,
                   const Options& options)
    : observer_(observer), voice_(voice), video_(video), statistics_(options.statistics) {
  if (voice_) {
    const int n = voice_->NumOfCodecs();
    for (int i = 0; i < n; ++i) {
      webrtc::VoiceCodec codec;
      if (voice_->GetCodecByIndex(i, codec) == 0) {
        // The find methods run strcmp on this array, so it must end in a zero whatever the engine
        // wrote.
        codec.plname[sizeof(codec.plname) - 1] = '\0';
        voiceCodecs_.push_back(codec);
      }
    }
  }
  if (video_) {
    const int n = video_->NumberOfCodecs();
    for (int i = 0; i < n; ++i) {
      webrtc::VideoCodecDesc codec;
      if (video_->GetVideoCodecDesc(i, codec) == 0) {
        codec.plName[sizeof(codec.plName) - 1] = '\0';
        videoCodecs_.push_back(codec);
      }
    }
  }

  const bool slow = options.slowCpu < 0 ? IsSlowCpu() : options.slowCpu != 0;
  std::vector<std::string> voiceList;
  if (slow) {
    voiceList.assign(std::begin(kSlowCpuVoiceList), std::end(kSlowCpuVoiceList));
    normal_.followVoice = false;
  } else {
    voiceList.assign(std::begin(kVoiceList), std::end(kVoiceList));
    normal_.followVoice = true;
  }
  // A forced name that the engine does not list is ignored. An accepted one goes to the front, and
  // following is switched off so that a peer's order cannot displace it; a connected peer that
  // lacks it still strikes it out.
  if (!options.forceAudioCodec.empty() && findWebrtcCodecVoice(options.forceAudioCodec, nullptr)) {
    MoveToFront(voiceList, options.forceAudioCodec);
    normal_.followVoice = false;
  }
  std::vector<std::string> videoList = {"h264", "vp8"};
  normal_.followVideo = true;
  if (!options.forceVideoCodec.empty() && findWebrtcCodecVideo(options.forceVideoCodec, nullptr)) {
    MoveToFront(videoList, options.forceVideoCodec);
    normal_.followVideo = false;
  }
  for (const std::string& name : voiceList)
    if (findWebrtcCodecVoice(name, nullptr))
      normal_.audio.push_back(name);
  for (const std::string& name : videoList)
    if (findWebrtcCodecVideo(name, nullptr))
      normal_.video.push_back(name);

  normal_.width = kWidth;
  normal_.height = kHeight;
  normal_.fps = kFps;
  normal_.cmpl = kComplexity;

  // Copied only now, so that the minimal-bandwidth set inherits the filtered lists and the follow
  // flags. With the constants above it becomes 160x120 at 15 frames per second, complexity -5.
  mbmConfig_ = normal_;
  mbmConfig_.width = std::min<uint32_t>(normal_.width, 160);
  mbmConfig_.height = std::min<uint32_t>(normal_.height, 120);
  mbmConfig_.fps = std::min<uint32_t>(normal_.fps, 15);
  mbmConfig_.cmpl = normal_.cmpl < -10 ? normal_.cmpl : -5;

  own.audioCodecs = normal_.audio;
  own.videoCodecs = normal_.video;
  own.width = normal_.width;
  own.height = normal_.height;
  own.fps = normal_.fps;
  own.cmpl = normal_.cmpl;
  own_ = own;
}

CodecMgr::~CodecMgr() {
  if (voice_)
    voice_->Release();
  if (video_)
    video_->Release();
}

bool CodecMgr::IsSlowCpu() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  // The extended fields are added to the base ones. For eax 0x106C0 the family is 6 + 0 and the
  // model is 1 * 16 + 12 = 28, which matches.
  const unsigned family = ((eax >> 8) & 0xF) + ((eax >> 20) & 0xFF);
  const unsigned model = ((eax >> 16) & 0xF) * 16 + ((eax >> 4) & 0xF);
  return family == 6 && model == 28;
#else
  return false;
#endif
}

void CodecMgr::GetVoipVideoCapability(unsigned& width, unsigned& height, unsigned& fps) {
  width = 1280;
  height = 720;
  fps = 24;
}

void CodecMgr::GetZambrelVideoCapability(unsigned& width, unsigned& height, unsigned& fps) {
  width = 1280;
  height = 720;
  fps = 30;
}

unsigned CodecMgr::GetZambrelRenderCapability() { return 921600; }

void CodecMgr::GetVoipDesktopSharingCapability(unsigned& width, unsigned& height, unsigned& fps) {
  width = 1920;
  height = 1080;
  fps = 24;
}

// Translates the list name, then takes the first cached codec with that engine name and, unless
// the entry's rate is 0, that frequency. The engine's order therefore decides between mono and
// stereo PCMU. A null `out` makes this a pure availability test.
bool CodecMgr::findWebrtcCodecVoice(const std::string& name, webrtc::VoiceCodec* out) const {
  const NameEntry* entry = FindName(name, false);
  if (!entry)
    return false;
  for (const webrtc::VoiceCodec& codec : voiceCodecs_) {
    if (std::strcmp(codec.plname, entry->engineName) != 0)
      continue;
    if (entry->rate != 0 && codec.plfreq != entry->rate)
      continue;
    if (out)
      *out = codec;
    return true;
  }
  return false;
}

bool CodecMgr::findWebrtcCodecVideo(const std::string& name, webrtc::VideoCodecDesc* out) const {
  const NameEntry* entry = FindName(name, true);
  if (!entry)
    return false;
  for (const webrtc::VideoCodecDesc& codec : videoCodecs_) {
    if (std::strcmp(codec.plName, entry->engineName) != 0)
      continue;
    if (out)
      *out = codec;
    return true;
  }
  return false;
}

// The pointer refers into the map and stays valid until that peer is removed; changes to other
// peers do not move it.
const CodecMgr::PeerConfig* CodecMgr::peerConfig(const std::string& peer) const {
  auto it = peers_.find(peer);
  return it == peers_.end() ? nullptr : &it->second;
}

void CodecMgr::PeerAdd(const std::string& peer, bool pstn) {
  if (peers_.count(peer))
    return;
  // After a quiet spell the statistics start a new codec record, so the
  // video engine must hear the codec again even when it has not changed.
  if (peers_.empty() && talk_base::TimeDiff(talk_base::Time(), lastPeerRemovedTime_) >= statResetTimeoutMs_)
    resetPending_ = true;
  PeerConfig& config = peers_[peer];
  // Assumed until the peer announces lists of its own. If it connects first, these single names
  // are all it can contribute to the common choice.
  config.audio = {pstn ? "g729" : "opus-uwb"};
  config.video = {"h264"};
  config.width = normal_.width;
  config.height = normal_.height;
  config.fps = normal_.fps;
  config.cmpl = normal_.cmpl;
  config.plainCodec = 0;
  config.seq = seq_++;
  config.connected = false;
}

bool CodecMgr::PeerConnected(const std::string& peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.connected)
    return true;
  // Set before the updates because they skip peers that are not connected. Both updates run before
  // their results are combined, so a video failure does not keep the voice codec from being
  // chosen.
  it->second.connected = true;
  const bool videoOk = updateCurrentCodecVideo(mbm_);
  const bool voiceOk = updateCurrentCodecVoice(mbm_);
  return videoOk && voiceOk;
}

void CodecMgr::PeerRemove(const std::string& peer) {
  peers_.erase(peer);
  if (!peers_.empty())
    return;
  // Reached only with no peers left: the order of arrival starts over, and minimal bandwidth is
  // switched off with the codecs recomputed from the base lists alone.
  seq_ = 0;
  if (mbm_)
    SwitchMode(false);
  lastPeerRemovedTime_ = talk_base::Time();
}

// Merges one announcement into the peer's record and recomputes if that peer is connected. An
// unknown peer or an unreadable text changes nothing and returns true; false means that a codec
// could not be chosen or set.
bool CodecMgr::UpdateCurrentCodecsFromJson(const std::string& peer, const std::string& signalingData) {
  auto it = peers_.find(peer);
  if (it == peers_.end())
    return true;
  CodecsConfig announced;
  if (!SignalingDataReader(signalingData).ReadCodecsConfig(announced))
    return true;
  PeerConfig& config = it->second;

  std::vector<std::string> audio = Supported(announced.audioCodecs, normal_.audio);
  // An announcement without a single supported name keeps the previous list.
  if (!audio.empty())
    config.audio = audio;
  config.plainCodec = !announced.audioCodecs.empty() && IsPlainCodec(announced.audioCodecs.front()) ? 1 : 0;
  std::vector<std::string> video = Supported(announced.videoCodecs, normal_.video);
  if (!video.empty())
    config.video = video;

  // The send format carries 16-bit sides; a side beyond that is not a size
  // any encoder could take, so such an announcement is ignored rather than
  // cut to a different size.
  const uint32_t kMaxSide = std::numeric_limits<uint16_t>::max();
  if (announced.width != 0 && announced.height != 0 && announced.width <= kMaxSide && announced.height <= kMaxSide) {
    // Both sides come from one source, so the pair keeps its shape. 1920x1080 has the larger area
    // and is replaced by 1280x720, while 640x480 is taken as announced.
    if (Area(normal_.width, normal_.height) < Area(announced.width, announced.height)) {
      config.width = normal_.width;
      config.height = normal_.height;
    } else {
      config.width = announced.width;
      config.height = announced.height;
    }
  }
  // With the limit of 24, an announced 60 becomes 24 and a 3 becomes 5; 0 leaves the old value.
  if (announced.fps != 0)
    config.fps = std::min(normal_.fps, std::max(announced.fps, kMinFps));
  if (announced.cmpl >= -16 && announced.cmpl <= -1)
    config.cmpl = announced.cmpl;

  if (!config.connected)
    return true;
  return updateCurrentCodecVideo(mbm_) && updateCurrentCodecVoice(mbm_);
}

void CodecMgr::UpdateMinimalBandwithModeFromJson(const std::string& peer, const std::string& signalingData) {
  bool on = false;
  if (!SignalingDataReader(signalingData).ReadMinimalBandwithMode(on) || on == mbm_)
    return;
  SwitchMode(on);
}

bool CodecMgr::EnableMinimalBandwithMode(bool on) {
  if (on == mbm_)
    return false;
  SwitchMode(on);
  return true;
}

// `on` is passed down because mbm_ still holds the old mode during the updates. The switch goes
// ahead whatever they return, and the observer is told last, when minimalBandwidthMode() already
// gives the new value.
void CodecMgr::SwitchMode(bool on) {
  updateCurrentCodecVideo(on);
  updateCurrentCodecVoice(on);
  mbm_ = on;
  observer_.MinimalBandwidthMode_StateChanged(on);
}

void CodecMgr::SetCodecStatisticsResetTimeoutSec(unsigned seconds) {
  // Seconds beyond what fits in milliseconds mean "never".
  const int64_t ms = int64_t(seconds) * 1000;
  statResetTimeoutMs_ = ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                  : static_cast<int32_t>(ms);
}

// The earliest added connected peer that put a plain codec first sets the order. If it lists pcmu,
// opus and another peer lists opus, pcmu, then pcmu is sent; without a leader the normal base
// order would give opus.
bool CodecMgr::updateCurrentCodecVoice(bool mode) {
  const Config& base = Base(mode);
  const PeerConfig* leader = nullptr;
  if (base.followVoice) {
    for (const auto& [id, peer] : peers_)
      if (peer.connected && peer.plainCodec && (!leader || peer.seq < leader->seq))
        leader = &peer;
  }
  std::vector<std::string> candidates = leader ? leader->audio : base.audio;
  for (const auto& [id, peer] : peers_)
    if (peer.connected)
      KeepCommon(candidates, peer.audio);
  if (candidates.empty())
    return false;
  const std::string& name = candidates.front();
  webrtc::VoiceCodec codec;
  if (!findWebrtcCodecVoice(name, &codec))
    return false;
  // A fixed record replaces the engine's entry, yet the lookup above must succeed first, so a
  // codec the engine does not list is never sent from this table.
  for (const FixedRecord& fixed : kFixedRecords) {
    if (name != fixed.listName)
      continue;
    codec = webrtc::VoiceCodec();
    codec.pltype = fixed.pltype;
    std::strncpy(codec.plname, fixed.name, sizeof(codec.plname) - 1);
    codec.plfreq = fixed.plfreq;
    codec.pacsize = fixed.pacsize;
    codec.channels = fixed.channels;
    codec.rate = fixed.rate;
  }
  // Reported before the comparison and the engine call, so unchanged and refused choices are
  // reported too.
  if (statistics_)
    statistics_->SetSendCodecA(codec, mode);
  if (name == voiceName_ && mode == voiceMode_)
    return true;
  if (!voice_ || voice_->SetSendCodec(codec, mode) != 0)
    return false;
  // Remembered only after the engine accepted, so a refused choice is tried again on the next
  // update.
  voiceName_ = name;
  voiceMode_ = mode;
  return true;
}

// The earliest added connected peer whose list does not start with "vp8" sets the order; if there
// is none, the base order decides. Frame rate, size and complexity are each lowered to the
// smallest among the connected peers, so they may come from different peers.
bool CodecMgr::updateCurrentCodecVideo(bool mode) {
  // Without a video engine the call is voice only: there is no video to agree on.
  if (!video_)
    return true;
  const Config& base = Base(mode);
  const PeerConfig* leader = nullptr;
  if (base.followVideo) {
    for (const auto& [id, peer] : peers_)
      if (peer.connected && !peer.video.empty() && peer.video.front() != "vp8" &&
          (!leader || peer.seq < leader->seq))
        leader = &peer;
  }
  std::vector<std::string> candidates = leader ? leader->video : base.video;
  uint32_t width = base.width, height = base.height, fps = base.fps;
  int32_t cmpl = base.cmpl;
  for (const auto& [id, peer] : peers_) {
    if (!peer.connected)
      continue;
    KeepCommon(candidates, peer.video);
    fps = std::min(fps, peer.fps);
    if (Area(peer.width, peer.height) < Area(width, height)) {
      width = peer.width;
      height = peer.height;
    }
    cmpl = std::min(cmpl, peer.cmpl);
  }
  if (candidates.empty())
    return false;
  const std::string& name = candidates.front();
  webrtc::VideoCodec codec;
  if (!findWebrtcCodecVideo(name, &codec))
    return false;
  // The cast loses nothing: the base sizes are small, and announced sides above 65535 were ignored
  // on arrival.
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.complexity = cmpl;
  codec.enabled = 1;
  if (statistics_)
    statistics_->SetSendCodecV(codec, fps, mode);
  const bool same = name == videoName_ && width == videoWidth_ && height == videoHeight_ && fps == videoFps_ &&
                    cmpl == videoCmpl_ && mode == videoMode_;
  // A pending reset sends even an unchanged codec once more, and stays pending until the engine
  // accepts one.
  if (same && !resetPending_)
    return true;
  if (!video_ || video_->SetSendVideoCodec(codec, fps) < 0)
    return false;
  videoName_ = name;
  videoWidth_ = width;
  videoHeight_ = height;
  videoFps_ = fps;
  videoCmpl_ = cmpl;
  videoMode_ = mode;
  resetPending_ = false;
  return true;
}

}  // namespace voip2
