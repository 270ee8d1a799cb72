// soundmix: the call sounds as the playout thread mixes them.
//
//   soundmix [--rate HZ] [--stereo] --out MIX.wav [--sound EVENT=FILE]... [STEP]...
//   soundmix --decode FILE.mp3          (prints "samples rate channels" of the MP3)
//
// Each --sound registers FILE (WAV or MP3) for the sound event; a refused
// file prints "refused EVENT FILE" and exits 3. The steps then run in order,
// the tool's thread standing in for the engine worker:
//   add:PEER:EVENT      a call with PEER begins in EVENT
//   status:PEER:EVENT   the call moves to EVENT
//   remove:PEER:REASON  the call ends for the session event REASON
//   mute:PEER:0|1       the incoming ring of PEER muted or not
//   play:MS             MS milliseconds of 10 ms playout blocks (silence
//                       under the sound), appended to MIX.wav
// and at the end it prints one line per step with the sound then playing and
// whether the playout device ran.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/thread.h"
#include "file/wav_file.h"
#include "null_voe_wrap.h"
#include "soundmgr/soundmgr.h"

namespace {

class PlayoutStandIn : public voip::NullVoEWrap {
 public:
  bool RegisterExternalMediaProcessing(int, voip::ProcessingTypes, webrtc::VoEMediaProcess& p) override {
    processor = &p;
    return true;
  }
  void DeRegisterExternalMediaProcessing(int, voip::ProcessingTypes) override { processor = nullptr; }
  bool StartPlayoutDevice() override { return running = true; }
  void StopPlayoutDevice() override { running = false; }

  webrtc::VoEMediaProcess* processor = nullptr;
  bool running = false;
};

class NoSpeaker : public voip2::SoundMgrObserver {
 public:
  void OnSoundMgr_SpeakerphoneModeChanged(bool) override {}
};

struct Tool {
  unsigned rate = 48000;
  bool stereo = false;
  talk_base::AutoThread worker;
  PlayoutStandIn voe;
  NoSpeaker speaker;
  std::unique_ptr<voip2::SoundMgrImpl> mgr;
  std::unique_ptr<webrtc::WavWriter> out;

  void pump() {
    for (int i = 0; i < 64; ++i)
      worker.ProcessMessages(0);
  }
};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = s.find(sep, at)) != std::string::npos; at = next + 1)
    parts.push_back(s.substr(at, next - at));
  parts.push_back(s.substr(at));
  return parts;
}

bool Number(const std::string& s, long* v) {
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && end && *end == '\0';
}

using Step = std::function<bool(Tool&, const std::vector<std::string>&)>;

bool Play(Tool& t, const std::vector<std::string>& a) {
  long ms = 0;
  if (a.size() != 2 || !Number(a[1], &ms) || ms < 0)
    return false;
  const unsigned block = t.rate / 100;
  const unsigned channels = t.stereo ? 2 : 1;
  std::vector<int16_t> samples(block * channels);
  for (long done = 0; done < ms; done += 10) {
    std::fill(samples.begin(), samples.end(), 0);
    if (t.voe.running && t.voe.processor)
      t.voe.processor->ExternalMediaProcessing(-1, webrtc::kPlaybackAllChannelsMixed, samples.data(), block, t.rate,
                                               t.stereo);
    t.out->Write(samples.data(), static_cast<int>(samples.size() * sizeof(int16_t)));
    t.pump();
  }
  return true;
}

bool PeerStep(Tool& t, const std::vector<std::string>& a) {
  long v = 0;
  if (a.size() != 3 || !Number(a[2], &v))
    return false;
  if (a[0] == "add")
    t.mgr->AddPeer(a[1], static_cast<voip2::SoundEvent>(v));
  else if (a[0] == "status")
    t.mgr->SetChannelStatus(a[1], static_cast<voip2::SoundEvent>(v));
  else if (a[0] == "remove")
    t.mgr->RemovePeer(a[1], static_cast<voip2::SessionEvent>(v));
  else
    t.mgr->MuteIncomingNotificationsForPeer(a[1], v != 0);
  t.pump();
  return true;
}

const std::map<std::string, Step>& Steps() {
  static const std::map<std::string, Step> steps = {
      {"add", PeerStep}, {"status", PeerStep}, {"remove", PeerStep}, {"mute", PeerStep}, {"play", Play},
  };
  return steps;
}

int Decode(const char* file) {
  std::vector<char> pcm;
  unsigned rate = 0, channels = 0;
  if (!voip2::sound_decoder(file, pcm, rate, channels)) {
    std::printf("refused %s\n", file);
    return 3;
  }
  std::printf("%zu %u %u\n", pcm.size() / 2 / channels, rate, channels);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: soundmix [--rate HZ] [--stereo] --out MIX.wav [--sound EVENT=FILE]... [STEP]...\n"
               "       soundmix --decode FILE.mp3\n"
               "steps: add:PEER:EVENT status:PEER:EVENT remove:PEER:REASON mute:PEER:0|1 play:MS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--decode") == 0)
    return Decode(argv[2]);
  Tool t;
  std::string outPath;
  std::vector<std::pair<long, std::string>> sounds;
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    if (a == "--rate" && i + 1 < argc && Number(argv[i + 1], &v) && v >= 8000 && v <= 96000) {
      t.rate = static_cast<unsigned>(v);
      ++i;
    } else if (a == "--stereo") {
      t.stereo = true;
    } else if (a == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (a == "--sound" && i + 1 < argc) {
      const std::string s = argv[++i];
      const size_t eq = s.find('=');
      if (eq == std::string::npos || !Number(s.substr(0, eq), &v))
        return Usage();
      sounds.emplace_back(v, s.substr(eq + 1));
    } else if (!a.empty() && a[0] != '-') {
      steps.push_back(a);
    } else {
      return Usage();
    }
  }
  if (outPath.empty())
    return Usage();
  t.out = webrtc::WavWriter::Create();
  t.out->SetSampleRateHz(t.rate);
  t.out->SetNumChannels(t.stereo ? 2 : 1);
  t.out->SetBitsPerSample(16);
  t.out->SetFormat(false);
  if (t.out->OpenFile(outPath.c_str()) != 0) {
    std::fprintf(stderr, "soundmix: cannot write %s\n", outPath.c_str());
    return 1;
  }
  t.mgr = std::make_unique<voip2::SoundMgrImpl>(t.speaker, t.voe, t.worker);
  for (const auto& s : sounds) {
    if (!t.mgr->RegisterSound(static_cast<voip2::SoundEvent>(s.first), s.second, {})) {
      std::printf("refused %ld %s\n", s.first, s.second.c_str());
      return 3;
    }
  }
  for (const std::string& step : steps) {
    const auto parts = Split(step, ':');
    const auto it = Steps().find(parts[0]);
    if (it == Steps().end() || !it->second(t, parts)) {
      std::fprintf(stderr, "soundmix: bad step %s\n", step.c_str());
      return Usage();
    }
    std::printf("%s -> track %d, playout %s\n", step.c_str(), static_cast<int>(t.mgr->CurrentTrack()),
                t.voe.running ? "on" : "off");
  }
  t.mgr.reset();
  t.out->CloseFile();
  return 0;
}
