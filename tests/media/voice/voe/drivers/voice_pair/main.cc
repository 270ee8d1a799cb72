// voice_pair: voice stacks (transmit mixer, voice channels, output mixer,
// each with its own worker and media threads and audio processing module)
// joined by their RTP/RTCP sessions over UDP on loopback, driven in real
// time by one 10 ms audio clock as audio devices would drive them. Each
// --send file feeds one sending stack; the receiving stack B has one channel
// per sender and its output mixer is pulled every 10 ms at 48 kHz stereo
// into --out. With --back, B sends that file to the first sender, whose
// output goes to --back-out (two-way voice).
//
//   voice_pair --send A.wav [--send A2.wav ...] --out B.wav [--back B_in.wav --back-out A.out.wav]
//              [--codec NAME[/RATE]] [--local-dtmf DIGIT@MS] [--seconds S] [--no-agc]
//              [--engine [--layer N]] [--loss PCT] [--jitter MS] [--seed N] [--call-processing]
//
// --call-processing (not with --engine) runs the stacks' capture side as the
// plug-in's calls run it: echo control and noise suppression on as well (the
// noise suppressor's analysis window delays the sound by a few milliseconds).
//
// --engine runs the call through the voice engine's interfaces instead: each
// side a voice engine on the device-less sound device (the --send file as
// its microphone), B's played audio recorded by the device into --out. With
// --layer N the senders use that sound device layer, and --send - takes
// their device's own microphone.
//
// --loss and --jitter impair the RTP arriving at either side (seeded by
// --seed): PCT % of packets lost, the rest held back by 0..MS ms.
//
// The last line counts the impairment's losses, the receiver's statistics and
// how long the 10 ms clock stalled (a loaded machine), summed over stalls.
//
// --local-dtmf plays a keypad tone locally at B (output mixer) at MS; a
// local stereo source (silence) joins B's mix as an anonymous participant so
// the mix is stereo. Prints the mouth-to-ear budget ("delay capture_block=
// encoder= network= jitter_buffer= playout= total=") and "cpu_ms_per_second=".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "apm/audio_processing.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "codec_db/acm_codec_database.h"
#include "file/wav_file.h"
#include "voe/channel_manager.h"
#include "voe/output_mixer.h"
#include "voe/statistics.h"
#include "voe/transmit_mixer.h"
#include "voe/voice_engine.h"

namespace {

using webrtc::AudioFrame;
constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;

// Send times of RTP packets by (SSRC, sequence), to measure the network leg.
struct NetworkClock {
  std::mutex mutex;
  std::map<uint64_t, int64_t> sent;
  double total_ms = 0;
  int count = 0;
  std::atomic<int> lost{0};
  static int64_t NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
  }
  static bool Key(const uint8_t* p, int n, uint64_t* key) {
    if (n < 12 || ((p[1] & 0x7F) >= 64 && (p[1] & 0x7F) < 96)) return false;  // RTCP
    *key = (static_cast<uint64_t>(p[8]) << 56 | static_cast<uint64_t>(p[9]) << 48 |
            static_cast<uint64_t>(p[10]) << 40 | static_cast<uint64_t>(p[11]) << 32) |
           (p[2] << 8 | p[3]);
    return true;
  }
  void Sent(const uint8_t* p, int n) {
    uint64_t key;
    if (!Key(p, n, &key)) return;
    std::lock_guard<std::mutex> lock(mutex);
    sent[key] = NowUs();
  }
  void Received(const uint8_t* p, int n) {
    uint64_t key;
    if (!Key(p, n, &key)) return;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = sent.find(key);
    if (it == sent.end()) return;
    total_ms += (NowUs() - it->second) / 1000.0;
    count++;
    sent.erase(it);
  }
} g_network;

class Stack;

// One voice channel's link to its peer: a UDP socket on loopback.
class Link : public webrtc::VoiceChannelObserver {
 public:
  Link() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(local_);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &len);
  }
  ~Link() override { close(fd_); }
  void Connect(const Link& other) { peer_ = other.local_; }
  void OnApplicationDataReceived(uint8_t, uint32_t, const uint8_t*, uint32_t) override {}
  void CallbackOnTransportQualityChanged(uint8_t) override {}
  int SendAudioPacket(const void* data, int length) override {
    g_network.Sent(static_cast<const uint8_t*>(data), length);
    return Send(data, length);
  }
  int SendAudioRTCPPacket(const void* data, int length) override { return Send(data, length); }
  int fd() const { return fd_; }
  int channel = -1;

 private:
  int Send(const void* data, int length) {
    return static_cast<int>(
        sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof(peer_)));
  }
  int fd_ = -1;
  sockaddr_in local_{};
  sockaddr_in peer_{};
};

// A userspace impairing link (this kernel has no netem): RTP packets are lost
// with probability `loss` and held back by up to `jitter_ms`, both drawn from
// the seed and the packet's SSRC and sequence number so runs repeat. RTCP
// passes untouched. The draw depends on the sequence number, not the
// random SSRC, so a seed loses the same packets in every run.
struct Impairment {
  double loss = 0;
  int jitter_ms = 0;
  uint64_t seed = 1;
  // Losses start after this many packets, so runs with and without loss
  // start playing alike (the first packets set the playout delay).
  static constexpr int kIntactPackets = 50;
  bool active() const { return loss > 0 || jitter_ms > 0; }
  // splitmix64's finaliser.
  static uint64_t Mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
} g_impairment;

struct Held {
  int64_t due_us;
  std::vector<uint8_t> bytes;
  bool operator>(const Held& o) const { return due_us > o.due_us; }
};

// Hands every datagram arriving on the link to `deliver` (through the
// impairment, when one is set) until `running` clears (checked every 50 ms).
void Receive(Link& link, const std::atomic<bool>& running, const std::function<void(const uint8_t*, int)>& deliver) {
  uint8_t buffer[2048];
  std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
  int rtp_seen = 0;
  while (running) {
    int timeout = 50;
    const int64_t now = NetworkClock::NowUs();
    while (!held.empty() && held.top().due_us <= now) {
      const Held& h = held.top();
      deliver(h.bytes.data(), static_cast<int>(h.bytes.size()));
      held.pop();
    }
    if (!held.empty()) timeout = static_cast<int>(std::min<int64_t>(50, (held.top().due_us - now + 999) / 1000));
    pollfd p{link.fd(), POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0) continue;
    const ssize_t n = recv(link.fd(), buffer, sizeof(buffer), 0);
    if (n <= 0) continue;
    g_network.Received(buffer, static_cast<int>(n));
    uint64_t key;
    if (!g_impairment.active() || !NetworkClock::Key(buffer, static_cast<int>(n), &key)) {
      deliver(buffer, static_cast<int>(n));
      continue;
    }
    const uint64_t draw = Impairment::Mix(g_impairment.seed << 16 ^ (key & 0xFFFF));
    if (++rtp_seen > Impairment::kIntactPackets && (draw & 0xFFFFFFFFu) < g_impairment.loss * 4294967296.0) {
      g_network.lost++;
      continue;
    }
    const int64_t delay_us =
        g_impairment.jitter_ms > 0 ? static_cast<int64_t>((draw >> 32) % (g_impairment.jitter_ms * 1000 + 1)) : 0;
    held.push({NetworkClock::NowUs() + delay_us, std::vector<uint8_t>(buffer, buffer + n)});
  }
}

// A stereo source that plays silence, joined anonymously to make a mix
// stereo.
class StereoSilence : public webrtc::MixerParticipant {
 public:
  int32_t GetAudioFrame(int frequency, AudioFrame& frame, uint32_t) override {
    frame.ResetAudioFrame(-1, 0, frequency / 100, frequency, AudioFrame::kNormalSpeech, AudioFrame::kVadPassive, 2);
    return 0;
  }
  void ConfigureForConference(int) override {}
};

class Stack {
 public:
  Stack(const webrtc::VoiceCodec& codec, bool agc, bool call_processing) {
    worker_.SetName("voip.w");
    media_.SetName("voip.net");
    worker_.Start();
    media_.Start();
    apm_ = webrtc::voe::AudioProcessing::CreateAudioProcessing(0);
    // The engine's defaults for the capture side.
    apm_->echo_cancellation()->set_device_sample_rate_hz(48000);
    apm_->set_sample_rate_hz(8000);
    apm_->high_pass_filter()->Enable(true, false);
    apm_->noise_suppression()->set_level(webrtc::voe::AudioProcessing::NoiseSuppression::kModerate);
    apm_->gain_control()->set_mode(webrtc::voe::AudioProcessing::GainControl::kAdaptiveAnalog);
    apm_->gain_control()->Enable(agc);
    if (call_processing) {
      apm_->noise_suppression()->Enable(true);
      apm_->echo_cancellation()->Enable(true);
    }
    apm_->audio_effect()->Enable(true);
    tx_ = webrtc::voe::TransmitMixer::CreateTransmitMixer(worker_, media_);
    out_ = webrtc::voe::OutputMixer::CreateOutputMixer();
    tx_->SetAudioProcessingModule(apm_.get());
    out_->SetAudioProcessingModule(apm_.get());
    if (tx_->SetSendCodec(codec, false) != 0) {
      std::fprintf(stderr, "send codec refused\n");
      std::exit(1);
    }
  }
  ~Stack() {
    running_ = false;
    for (auto& t : receivers_) t.join();
    for (auto& l : links_) {
      channels_.DestroyAudioChannel(l->channel);
      tx_->DestroyAudioRtpRtcpChannel(l->channel);
      channels_.ReturnChannelId(l->channel);
    }
    tx_.reset();
    out_.reset();
    worker_.Stop();
    media_.Stop();
  }
  Link& AddChannel() {
    auto link = std::make_unique<Link>();
    const int id = channels_.GetFreeChannelId();
    webrtc::RtpRtcpImpl* rtp = tx_->CreateAudioRtpRtcpChannel(id);
    if (id < 0 || !rtp || channels_.CreateAudioChannel(id, stats_, *out_, nullptr, *rtp, *link) != id) {
      std::fprintf(stderr, "channel creation failed (%d)\n", stats_.LastError());
      std::exit(1);
    }
    link->channel = id;
    tx_->UpdateConferenceChannesNumber(static_cast<unsigned>(channels_.NumOfChannels()));
    links_.push_back(std::move(link));
    return *links_.back();
  }
  void StartSend() {
    for (auto& l : links_) {
      webrtc::voe::ScopedChannel sc(channels_, l->channel);
      sc.ChannelPtr()->StartSend();
    }
    tx_->StartSend();
  }
  void StartReceiving() {
    for (auto& l : links_) {
      Link* link = l.get();
      receivers_.emplace_back([this, link] { ReceiveLoop(*link); });
    }
  }
  void Capture(const int16_t* audio, int channels) {
    tx_->EncodeAndSend(audio, kBlock, static_cast<uint8_t>(channels), kRate, 0, 0, 128);
  }
  bool Playout(AudioFrame& frame) {
    out_->DoOperationsOnCombinedSignal(talk_base::Time());
    return out_->GetMixedAudio(kRate, 2, frame) == 0;
  }
  int JitterDelay() {
    if (links_.empty()) return 0;
    webrtc::voe::ScopedChannel sc(channels_, links_[0]->channel);
    webrtc::NTPTimers ntp;
    int delay = 0;
    sc.ChannelPtr()->GetAudioNtpAndDelay(ntp, delay);
    return delay;
  }
  webrtc::voe::OutputMixer& output() { return *out_; }
  void LossStatistics(webrtc::JitterAndLostStatistics& jitter, webrtc::AudioConcealmeantStatistics& concealment) {
    if (links_.empty()) return;
    webrtc::voe::ScopedChannel sc(channels_, links_[0]->channel);
    sc.ChannelPtr()->GetAudioJitterAndLossStat(jitter, concealment);
  }

 private:
  void ReceiveLoop(Link& link) {
    Receive(link, running_, [this, &link](const uint8_t* data, int n) {
      webrtc::voe::ScopedChannel sc(channels_, link.channel);
      if (sc.ChannelPtr()) sc.ChannelPtr()->IncomingPacket(data, n, talk_base::Time());
    });
  }

  talk_base::Thread worker_, media_;
  std::unique_ptr<webrtc::voe::AudioProcessing> apm_;
  std::unique_ptr<webrtc::voe::TransmitMixer> tx_;
  std::unique_ptr<webrtc::voe::OutputMixer> out_;
  webrtc::voe::Statistics stats_;
  webrtc::voe::ChannelManager channels_;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<std::thread> receivers_;
  std::atomic<bool> running_{true};
};

// The same call through the voice engine's interfaces: a device-less sound
// device (layer 6) reads the microphone file and records what it plays.
class EngineStack {
 public:
  EngineStack(const webrtc::VoiceCodec& codec, const std::string& microphone, const std::string& recording,
              int layer = webrtc::kDummyAudio) {
    media_.Start();
    worker_.Start();
    engine_ = webrtc::VoiceEngine::CreateVoiceEngine(media_, worker_);
    base_ = webrtc::VoEBase::GetInterface(*engine_);
    hw_ = webrtc::VoEHardware::GetInterface(*engine_);
    rtp_ = webrtc::VoERTP_RTCP::GetInterface(*engine_);
    codecs_ = webrtc::GetVoECodecInterface(*engine_);
    if (hw_->SetAudioDeviceLayer(layer) != 0 || base_->Init() != 0 ||
        codecs_->SetSendCodec(codec, false) != 0 ||
        (!microphone.empty() && base_->SetMicrophoneInputFile(microphone.c_str()) != 0) ||
        (!recording.empty() && base_->StartRawOutputFileRecording(recording.c_str()) != 0)) {
      std::fprintf(stderr, "voice engine set-up failed (%d)\n", base_->LastError());
      std::exit(1);
    }
  }
  ~EngineStack() {
    running_ = false;
    for (auto& t : receivers_) t.join();
    hw_->StopPlayout();
    base_->StopRawOutputFileRecording();
    for (auto& l : links_) base_->DeleteChannel(l->channel);
    base_->Release();
    hw_->Release();
    rtp_->Release();
    codecs_->Release();
    webrtc::VoiceEngine::DestroyVoiceEngine(engine_, false);
    worker_.Stop();
    media_.Stop();
  }
  Link& AddChannel() {
    auto link = std::make_unique<Link>();
    link->channel = base_->CreateChannel(*link);
    if (link->channel < 0) {
      std::fprintf(stderr, "channel creation failed (%d)\n", base_->LastError());
      std::exit(1);
    }
    links_.push_back(std::move(link));
    return *links_.back();
  }
  void Start(bool send) {
    for (auto& l : links_) {
      Link* link = l.get();
      receivers_.emplace_back([this, link] { ReceiveLoop(*link); });
      if (send) base_->StartSend(link->channel);
    }
    hw_->StartPlayout();
  }

 private:
  void ReceiveLoop(Link& link) {
    Receive(link, running_, [this, &link](const uint8_t* data, int n) {
      rtp_->ReceivedPacket(link.channel, data, static_cast<unsigned>(n));
    });
  }
  talk_base::Thread media_, worker_;
  webrtc::VoiceEngine* engine_ = nullptr;
  webrtc::VoEBase* base_ = nullptr;
  webrtc::VoEHardware* hw_ = nullptr;
  webrtc::VoERTP_RTCP* rtp_ = nullptr;
  webrtc::VoECodec* codecs_ = nullptr;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<std::thread> receivers_;
  std::atomic<bool> running_{true};
};

// --engine: A's engine sends the file, B's engine plays into --out.
int RunEngines(const std::vector<std::string>& sends, const std::string& out, const webrtc::VoiceCodec& codec,
               double seconds, int layer) {
  std::vector<std::unique_ptr<EngineStack>> senders;
  EngineStack b(codec, "", out);
  for (const std::string& file : sends) {
    // "-": the sound device's own microphone.
    senders.push_back(std::make_unique<EngineStack>(codec, file == "-" ? "" : file, "", layer));
    Link& a_link = senders.back()->AddChannel();
    Link& b_link = b.AddChannel();
    a_link.Connect(b_link);
    b_link.Connect(a_link);
  }
  b.Start(false);
  for (auto& s : senders) s->Start(true);
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(seconds);
  until.tv_nsec += static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9);
  if (until.tv_nsec >= 1000000000) {
    until.tv_nsec -= 1000000000;
    until.tv_sec++;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  senders.clear();
  std::printf("network=%.2f\n", g_network.count ? g_network.total_ms / g_network.count : 0.0);
  return 0;
}

struct Input {
  std::unique_ptr<webrtc::WavReader> reader = webrtc::WavReader::Create();
  int channels = 1;
  bool Open(const std::string& path) {
    if (reader->OpenFile(path.c_str()) != 0 || reader->GetSampleRateHz() != kRate ||
        reader->GetBitsPerSample() != 16 || reader->GetNumChannels() > 2) {
      std::fprintf(stderr, "%s: need a 16-bit 48 kHz mono or stereo WAV\n", path.c_str());
      return false;
    }
    channels = reader->GetNumChannels();
    return true;
  }
  double Seconds() const { return reader->DataSizeInBytes() / (2.0 * channels * kRate); }
  void Next(int16_t* block) {
    const int bytes = kBlock * channels * 2;
    const int got = reader->Read(block, bytes);
    if (got < bytes) std::memset(reinterpret_cast<uint8_t*>(block) + (got > 0 ? got : 0), 0, bytes - (got > 0 ? got : 0));
  }
};

struct Output {
  std::unique_ptr<webrtc::WavWriter> writer = webrtc::WavWriter::Create();
  std::vector<int16_t> pending;
  bool Open(const std::string& path) {
    writer->SetSampleRateHz(kRate);
    writer->SetNumChannels(2);
    writer->SetBitsPerSample(16);
    return writer->OpenFile(path.c_str()) == 0;
  }
  void Add(const AudioFrame& frame) {
    pending.insert(pending.end(), frame.data_, frame.data_ + frame.TotalSamples());
    if (pending.size() >= 48000) Flush();
  }
  void Flush() {
    writer->Write(pending.data(), static_cast<int>(pending.size() * 2));
    pending.clear();
  }
};

bool FindCodec(const std::string& spec, webrtc::VoiceCodec* codec) {
  std::string name = spec;
  int rate = -1;
  const size_t slash = spec.find('/');
  if (slash != std::string::npos) {
    name = spec.substr(0, slash);
    rate = std::atoi(spec.c_str() + slash + 1);
  }
  const int index = webrtc::ACMCodecDB::CodecId(name.c_str(), rate, 1);
  const webrtc::VoiceCodec* found = webrtc::ACMCodecDB::GetCodecById(index);
  if (!found) return false;
  *codec = *found;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sends;
  std::string out, back, back_out, codec_name = "opus";
  double seconds = 0;
  int dtmf_event = -1, dtmf_at_ms = 0;
  bool agc = true, engine = false, call_processing = false;
  int layer = webrtc::kDummyAudio;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--send") sends.push_back(value());
    else if (a == "--out") out = value();
    else if (a == "--back") back = value();
    else if (a == "--back-out") back_out = value();
    else if (a == "--codec") codec_name = value();
    else if (a == "--seconds") seconds = std::atof(value().c_str());
    else if (a == "--no-agc") agc = false;
    else if (a == "--call-processing") call_processing = true;
    else if (a == "--loss") g_impairment.loss = std::atof(value().c_str()) / 100.0;
    else if (a == "--jitter") g_impairment.jitter_ms = std::atoi(value().c_str());
    else if (a == "--seed") g_impairment.seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--engine") engine = true;
    else if (a == "--layer") layer = std::atoi(value().c_str());
    else if (a == "--local-dtmf") {
      const std::string v = value();
      const size_t at = v.find('@');
      const std::string keys = "0123456789*#ABCD";
      const size_t k = v.empty() ? std::string::npos : keys.find(v[0]);
      if (k == std::string::npos || at == std::string::npos) {
        std::fprintf(stderr, "--local-dtmf DIGIT@MS\n");
        return 2;
      }
      dtmf_event = static_cast<int>(k);
      dtmf_at_ms = std::atoi(v.c_str() + at + 1);
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  webrtc::VoiceCodec codec;
  if (sends.empty() || out.empty() || !FindCodec(codec_name, &codec) || (back.empty() != back_out.empty()) ||
      (engine && call_processing)) {
    std::fprintf(stderr, "usage: voice_pair --send A.wav [...] --out B.wav [--back F --back-out F] [--codec NAME]\n");
    return 2;
  }
  std::vector<Input> inputs(sends.size());
  double longest = 0;
  for (size_t i = 0; i < sends.size(); ++i) {
    if (engine && sends[i] == "-") continue;
    if (!inputs[i].Open(sends[i])) return 1;
    longest = std::max(longest, inputs[i].Seconds());
  }
  Input back_input;
  if (!back.empty() && !back_input.Open(back)) return 1;
  if (seconds <= 0) seconds = longest + 1.0;
  if (engine) return RunEngines(sends, out, codec, seconds, layer);
  Output b_out, a_out;
  if (!b_out.Open(out) || (!back_out.empty() && !a_out.Open(back_out))) {
    std::fprintf(stderr, "cannot write the output\n");
    return 1;
  }

  std::vector<std::unique_ptr<Stack>> senders;
  auto b = std::make_unique<Stack>(codec, agc, call_processing);
  for (size_t i = 0; i < sends.size(); ++i) {
    senders.push_back(std::make_unique<Stack>(codec, agc, call_processing));
    Link& a_link = senders[i]->AddChannel();
    Link& b_link = b->AddChannel();
    a_link.Connect(b_link);
    b_link.Connect(a_link);
  }
  StereoSilence stereo;
  if (dtmf_event >= 0) b->output().SetAnonymousMixabilityStatus(stereo, true);
  for (auto& s : senders) {
    s->StartReceiving();
    s->StartSend();
  }
  b->StartReceiving();
  if (!back.empty()) b->StartSend();

  rusage usage_start;
  getrusage(RUSAGE_SELF, &usage_start);
  const int ticks = static_cast<int>(seconds * 100);
  timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  int16_t block[kBlock * 2];
  AudioFrame frame;
  double jitter_sum = 0;
  int jitter_count = 0;
  // Stalls: runs of ticks started more than a tick behind their time; each
  // adds the most it fell behind.
  int64_t stalled_us = 0, stall_us = 0;
  for (int t = 0; t < ticks; ++t) {
    {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t late = (now.tv_sec - due.tv_sec) * 1000000LL + (now.tv_nsec - due.tv_nsec) / 1000;
      if (late > 10000) {
        stall_us = std::max(stall_us, late);
      } else {
        stalled_us += stall_us;
        stall_us = 0;
      }
    }
    for (size_t i = 0; i < senders.size(); ++i) {
      inputs[i].Next(block);
      senders[i]->Capture(block, inputs[i].channels);
    }
    if (!back.empty()) {
      back_input.Next(block);
      b->Capture(block, back_input.channels);
    }
    if (dtmf_event >= 0 && t * 10 == dtmf_at_ms) b->output().PlayDtmfTone(static_cast<uint8_t>(dtmf_event), 500, 0);
    if (b->Playout(frame)) b_out.Add(frame);
    if (!back_out.empty() && senders[0]->Playout(frame)) a_out.Add(frame);
    if (t >= 100) {
      jitter_sum += b->JitterDelay();
      jitter_count++;
    }
    due.tv_nsec += 10000000;
    if (due.tv_nsec >= 1000000000) {
      due.tv_nsec -= 1000000000;
      due.tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
  }
  stalled_us += stall_us;
  rusage usage_end;
  getrusage(RUSAGE_SELF, &usage_end);
  webrtc::JitterAndLostStatistics jitter_stats{};
  webrtc::AudioConcealmeantStatistics concealment{};
  b->LossStatistics(jitter_stats, concealment);
  b_out.Flush();
  b_out.writer->CloseFile();
  if (!back_out.empty()) {
    a_out.Flush();
    a_out.writer->CloseFile();
  }
  senders.clear();
  b.reset();

  auto ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
  const double cpu = ms(usage_end.ru_utime) - ms(usage_start.ru_utime) + ms(usage_end.ru_stime) -
                     ms(usage_start.ru_stime);
  const double encoder_ms = 1000.0 * codec.pacsize / codec.plfreq;
  const double network_ms = g_network.count ? g_network.total_ms / g_network.count : 0;
  const double jitter_ms = jitter_count ? jitter_sum / jitter_count : 0;
  std::printf("delay capture_block=10 encoder=%.1f network=%.2f jitter_buffer=%.1f playout=10 total=%.1f\n",
              encoder_ms, network_ms, jitter_ms, 10 + encoder_ms + network_ms + jitter_ms + 10);
  std::printf("cpu_ms_per_second=%.2f\n", cpu / seconds);
  std::printf("receive lost_on_link=%d packets_received=%d concealed_ms=%u decoded_ms=%u accelerated_ms=%u "
              "slowed_ms=%u stalled_ms=%d\n",
              g_network.lost.load(), jitter_stats.packetsReceived, concealment.concealed,
              concealment.decodedNormal + concealment.decodedAccelerate + concealment.decodedSlowDown,
              concealment.decodedAccelerate, concealment.decodedSlowDown,
              static_cast<int>(stalled_us / 1000));
  return 0;
}
