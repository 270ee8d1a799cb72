// voice_apc_check: one voice engine driven through its interfaces.
//
//   voice_apc_check process --near NEAR.wav --out SENT.wav [--far FAR.wav] [--ec MODE] [--ns MODE]
//                   [--delay-ms D] [--codec NAME]
//     Device-less engine fed block by block in virtual time through its audio
//     transport: every 10 ms the far end (a mixed-playback tap, as the call
//     engine's sounds are mixed into what is played) goes out and then the
//     near-end block comes in, reported with D ms of device delay. The
//     processed recording tap writes what would be encoded into SENT.wav.
//     Gain control is off so the levels stay comparable. Prints the echo
//     canceller's own metrics when it is on ("erl= erle= rerl= a_nlp=").
//   voice_apc_check events --out DUMP.pcapng --event E --length MS [--codec NAME]
//     A sending channel; after 100 ms SendTelephoneEvent(E, MS, 10); every RTP
//     packet the channel sends goes into the dump (UDP 5002 → 5004).
//   voice_apc_check tones --out PLAYED.wav --digits KEYS
//     The device-less sound device plays in real time; each key is played
//     locally with PlayDtmfTone (150 ms, 150 ms apart) and what the device
//     plays is recorded into PLAYED.wav.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_device/audio_device_defines.h"
#include "base/messagehandler.h"
#include "base/thread.h"
#include "codec_db/acm_codec_database.h"
#include "file/wav_file.h"
#include "transport/rtp_dump/dump_clock.h"
#include "transport/rtp_dump/dump_writer.h"
#include "voe/voe_errors.h"
#include "voe/voice_engine.h"

namespace {

using namespace webrtc;

int Fail(const std::string& why) {
  std::fprintf(stderr, "voice_apc_check: %s\n", why.c_str());
  return 1;
}

bool ReadWav(const std::string& path, std::vector<int16_t>& samples, int& rate) {
  auto reader = WavReader::Create();
  if (reader->OpenFile(path.c_str()) != 0 || reader->GetNumChannels() != 1 || reader->GetBitsPerSample() != 16) {
    return false;
  }
  rate = reader->GetSampleRateHz();
  int16_t buffer[4096];
  int n;
  while ((n = reader->Read(buffer, sizeof(buffer))) > 0) samples.insert(samples.end(), buffer, buffer + n / 2);
  return true;
}

// A channel's packets, kept for the dump.
class Wire : public VoiceChannelObserver {
 public:
  void OnApplicationDataReceived(uint8_t, uint32_t, const uint8_t*, uint32_t) override {}
  void CallbackOnTransportQualityChanged(uint8_t) override {}
  int SendAudioPacket(const void* data, int length) override {
    std::lock_guard<std::mutex> lock(mutex);
    const auto* p = static_cast<const uint8_t*>(data);
    packets.emplace_back(p, p + length);
    return length;
  }
  int SendAudioRTCPPacket(const void*, int length) override { return length; }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> packets;
};

// Plays a file into the mix (the far end) or writes what a tap sees.
class FileTap : public VoEMediaProcess {
 public:
  void ExternalMediaProcessing(int, ProcessingTypes type, int16_t* audio, uint32_t length, uint32_t rate,
                               bool stereo) override {
    const uint32_t n = length * (stereo ? 2 : 1);
    if (type == kPlaybackAllChannelsMixed) {
      for (uint32_t i = 0; i < length; ++i) {
        const int16_t v = at < far.size() && rate == far_rate ? far[at + i < far.size() ? at + i : at] : 0;
        if (stereo) {
          audio[2 * i] = audio[2 * i + 1] = v;
        } else {
          audio[i] = v;
        }
      }
      at += length;
      if (!far.empty() && rate != far_rate) wrong_rate = rate;
    } else {
      sent.insert(sent.end(), audio, audio + n);
      sent_rate = rate;
      sent_channels = stereo ? 2 : 1;
    }
  }
  std::vector<int16_t> far;
  uint32_t far_rate = 0;
  size_t at = 0;
  uint32_t wrong_rate = 0;
  std::vector<int16_t> sent;
  uint32_t sent_rate = 0;
  int sent_channels = 1;
};

class Noop : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message*) override {}
};

struct Options {
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
};

// One engine with its threads and the interfaces the proofs use.
struct Engine {
  Engine() {
    media.Start();
    worker.Start();
    engine = VoiceEngine::CreateVoiceEngine(media, worker);
    base = VoEBase::GetInterface(*engine);
    hw = VoEHardware::GetInterface(*engine);
    ap = VoEAudioProcessing::GetInterface(*engine);
    dtmf = VoEDtmf::GetInterface(*engine);
    media_taps = VoEExternalMedia::GetInterface(*engine);
    codecs = GetVoECodecInterface(*engine);
  }
  ~Engine() {
    base->Release();
    hw->Release();
    ap->Release();
    dtmf->Release();
    media_taps->Release();
    codecs->Release();
    VoiceEngine::DestroyVoiceEngine(engine, false);
    worker.Stop();
    media.Stop();
  }
  bool UseCodec(const std::string& name) {
    VoiceCodec c;
    for (int i = 0; i < codecs->NumOfCodecs(); ++i) {
      if (codecs->GetCodecByIndex(i, c) == 0 && name == c.plname) return codecs->SetSendCodec(c, false) == 0;
    }
    return false;
  }
  talk_base::Thread media, worker;
  VoiceEngine* engine = nullptr;
  VoEBase* base = nullptr;
  VoEHardware* hw = nullptr;
  VoEAudioProcessing* ap = nullptr;
  VoEDtmf* dtmf = nullptr;
  VoEExternalMedia* media_taps = nullptr;
  VoECodec* codecs = nullptr;
};

int Process(const Options& o) {
  std::vector<int16_t> near;
  int near_rate = 0;
  if (!ReadWav(o.Get("--near"), near, near_rate)) return Fail("cannot read the near end (16-bit mono WAV)");
  FileTap tap;
  if (!o.Get("--far").empty()) {
    int far_rate = 0;
    if (!ReadWav(o.Get("--far"), tap.far, far_rate)) return Fail("cannot read the far end (16-bit mono WAV)");
    tap.far_rate = static_cast<uint32_t>(far_rate);
  }
  Engine e;
  if (e.base->Init(true) != 0 || !e.UseCodec(o.Get("--codec", "G722"))) return Fail("engine set-up failed");
  const int ec = std::atoi(o.Get("--ec", "-1").c_str());
  const int ns = std::atoi(o.Get("--ns", "-1").c_str());
  if (e.ap->SetAgcStatus(false) != 0 ||
      (ec >= 0 && e.ap->SetEcStatus(true, static_cast<EcModes>(ec)) != 0) ||
      (ec >= 0 && ec != kEcAecm && e.ap->SetEcMetricsStatus(true) != 0) ||
      (ns >= 0 && e.ap->SetNsStatus(true, static_cast<NsModes>(ns)) != 0) ||
      e.media_taps->RegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, tap) != 0 ||
      e.media_taps->RegisterExternalMediaProcessing(-1, kRecordingPerChannel, tap) != 0) {
    return Fail("processing set-up failed (" + std::to_string(e.base->LastError()) + ")");
  }
  auto* transport = dynamic_cast<AudioTransport*>(e.base);
  const uint32_t delay = static_cast<uint32_t>(std::atoi(o.Get("--delay-ms", "0").c_str()));
  const int block = near_rate / 100;
  int16_t played[2 * 480];
  uint32_t samples = 0, level = 0;
  for (size_t at = 0; at + block <= near.size(); at += block) {
    if (transport->NeedMorePlayData(480, 2, 1, 48000, played, samples) != 0) return Fail("playout failed");
    transport->RecordedDataIsAvailable(near.data() + at, block, 2, 1, near_rate, delay, 0, 0, level);
  }
  if (tap.wrong_rate) return Fail("the far end must be at the mix's rate, " + std::to_string(tap.wrong_rate) + " Hz");
  if (ec >= 0 && ec != kEcAecm) {
    int erl = 0, erle = 0, rerl = 0, a_nlp = 0;
    if (e.ap->GetEchoMetrics(erl, erle, rerl, a_nlp) == 0) {
      std::printf("erl=%d erle=%d rerl=%d a_nlp=%d\n", erl, erle, rerl, a_nlp);
    }
  }
  auto writer = WavWriter::Create();
  writer->SetSampleRateHz(tap.sent_rate);
  writer->SetNumChannels(static_cast<uint32_t>(tap.sent_channels));
  writer->SetBitsPerSample(16);
  if (writer->OpenFile(o.Get("--out").c_str()) != 0 ||
      !writer->Write(tap.sent.data(), static_cast<int>(tap.sent.size() * 2))) {
    return Fail("cannot write " + o.Get("--out"));
  }
  writer->CloseFile();
  std::printf("sent_rate=%u blocks=%zu\n", tap.sent_rate, near.size() / block);
  return 0;
}

int Events(const Options& o) {
  Engine e;
  Wire wire;
  if (e.base->Init(true) != 0 || !e.UseCodec(o.Get("--codec", "PCMU"))) return Fail("engine set-up failed");
  const int channel = e.base->CreateChannel(wire);
  if (channel < 0 || e.base->StartSend(channel) != 0) return Fail("cannot send");
  auto* transport = dynamic_cast<AudioTransport*>(e.base);
  int16_t silence[480] = {};
  uint32_t level = 0;
  const int length = std::atoi(o.Get("--length", "160").c_str());
  for (int n = 0; n < 10; ++n) transport->RecordedDataIsAvailable(silence, 480, 2, 1, 48000, 0, 0, 0, level);
  const int result = e.dtmf->SendTelephoneEvent(channel, std::atoi(o.Get("--event", "5").c_str()), length, 10);
  if (result != 0) return Fail("SendTelephoneEvent refused (" + std::to_string(e.base->LastError()) + ")");
  for (int n = 0; n < length / 10 + 50; ++n) {
    transport->RecordedDataIsAvailable(silence, 480, 2, 1, 48000, 0, 0, 0, level);
  }
  // The packets leave on the media thread: wait for it to pass them on.
  Noop noop;
  e.media.Send(&noop);
  e.base->DeleteChannel(channel);

  std::tm local{};
  pcap::ManualDumpClock clock(1700000000000ull, local, 0);
  pcap::Dump_Writer dump(clock);
  if (!dump.DumpWriterOpen(o.Get("--out")) || !dump.AddInterface("voice", "voice_apc_check", 0, true)) {
    return Fail("cannot create " + o.Get("--out"));
  }
  std::lock_guard<std::mutex> lock(wire.mutex);
  uint32_t now = 0;
  for (auto& p : wire.packets) {
    clock.Advance(10);
    now += 10;
    if (!dump.WriteNextPacket("voice", true, p.data(), static_cast<unsigned>(p.size()), now, 0x7F000001, 5002,
                              0x7F000001, 5004)) {
      return Fail("cannot write the dump");
    }
  }
  dump.DumpWriterClose();
  std::printf("packets=%zu\n", wire.packets.size());
  return 0;
}

int Tones(const Options& o) {
  static const char kKeys[] = "0123456789*#ABCD";
  Engine e;
  const std::string out = o.Get("--out");
  if (e.hw->SetAudioDeviceLayer(kDummyAudio) != 0 || e.base->Init() != 0 ||
      e.base->StartRawOutputFileRecording(out.c_str()) != 0) {
    return Fail("engine set-up failed (" + std::to_string(e.base->LastError()) + ")");
  }
  if (e.dtmf->PlayDtmfTone(1) != -1 || e.base->LastError() != VE_NOT_PLAYING) {
    return Fail("a tone was accepted while nothing plays");
  }
  if (e.hw->StartPlayout() != 0) return Fail("playout does not start");
  const timespec gap{0, 150 * 1000 * 1000};
  nanosleep(&gap, nullptr);
  for (char key : o.Get("--digits")) {
    const char* at = std::strchr(kKeys, key);
    if (!at || !key) return Fail(std::string("no such key: ") + key);
    if (e.dtmf->PlayDtmfTone(static_cast<int>(at - kKeys), 150, 10) != 0) return Fail("PlayDtmfTone refused");
    nanosleep(&gap, nullptr);
    nanosleep(&gap, nullptr);
  }
  e.hw->StopPlayout();
  e.base->StopRawOutputFileRecording();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: voice_apc_check process|events|tones --option value ...");
  Options o;
  for (int i = 2; i + 1 < argc; i += 2) o.values[argv[i]] = argv[i + 1];
  const std::string command = argv[1];
  if (command == "process") return Process(o);
  if (command == "events") return Events(o);
  if (command == "tones") return Tones(o);
  return Fail("unknown command " + command);
}
