// voice_rx_sim send ROW PACSIZE IN.raw DUMP.pcapng [--red]
//   IN holds 16-bit native-endian mono samples at the row's rate. Every 10 ms
//   block goes through the audio coding module (RED on with --red) and the
//   RTP audio writer; each packet is written to DUMP (UDP to port 5004) at
//   its send time, 10 ms per block.
// voice_rx_sim play ROW PACKETS OUT.wav [--loss PCT] [--jitter MS] [--seed N]
//   PACKETS has a line per RTP packet: its send time in seconds and its bytes
//   in hex (as tshark prints frame.time_relative and udp.payload). The
//   receiver loses PCT % of them and gets the rest 20 ms after sending plus
//   up to MS of jitter, both drawn from the seed and the packet's RTP
//   timestamp, and the playout takes 10 ms at the row's
//   rate every 10 ms of virtual time into OUT (a failed step plays silence).
//   The last line printed holds the counters: "sent N lost N failed N
//   concealed_ms N decoded_ms N packets_received N".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec_db/acm_codec_database.h"
#include "coding/audio_coding_module.h"
#include "coding/audio_decoding_module.h"
#include "file/wav_file.h"
#include "transport/rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_dump/dump_clock.h"
#include "transport/rtp_dump/dump_writer.h"
#include "transport/rtp_rtcp/rtp_receiver.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace {

using namespace webrtc;

constexpr uint32_t kSsrc = 0x5EED0001;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kPort = 5004;
constexpr uint32_t kNetworkDelayMs = 20;

struct Sent {
  std::vector<uint8_t> bytes;
  uint32_t arrival_ms;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "voice_rx_sim: %s\n", what.c_str());
  return 1;
}

// splitmix64's finaliser: a well-spread 64-bit value from any input.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Options {
  bool red = false;
  double loss = 0;
  int jitter = 0;
  unsigned seed = 1;
};

bool ParseOptions(int argc, char** argv, int from, Options& o) {
  for (int i = from; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--red") {
      o.red = true;
    } else if (a == "--loss" && i + 1 < argc) {
      o.loss = std::atof(argv[++i]) / 100.0;
    } else if (a == "--jitter" && i + 1 < argc) {
      o.jitter = std::atoi(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      o.seed = static_cast<unsigned>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "voice_rx_sim: unknown argument %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

const VoiceCodec* MonoRow(const char* arg) {
  const VoiceCodec* row = ACMCodecDB::GetCodecById(std::atoi(arg));
  return row && row->channels == 1 ? row : nullptr;
}

int Send(const VoiceCodec& row, int pacsize, const char* in_path, const char* dump_path, const Options& o) {
  VoiceCodec codec = row;
  codec.pacsize = pacsize;
  const int rate = codec.plfreq, per10 = rate / 100;
  std::ifstream in(in_path, std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + in_path);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> x(raw.size() / 2);
  std::memcpy(x.data(), raw.data(), x.size() * 2);

  auto acm = AudioCodingModule::CreateAudioCodingModule();
  if (acm->SetSendCodec(codec) != 0) return Fail("send codec refused");
  acm->RegisterREDCodec(kRedPayloadType);
  acm->SetFECStatus(o.red, 0);
  std::tm local{};
  pcap::ManualDumpClock clock(1700000000000ull, local, 0);
  pcap::Dump_Writer dump(clock);
  if (!dump.DumpWriterOpen(dump_path) || !dump.AddInterface("voice", "voice_rx_sim", 0, true))
    return Fail(std::string("cannot create ") + dump_path);
  RtpWriterAudio writer;
  auto encoded = std::make_unique<EncodedAudioFrame>();
  AudioFrame frame;
  RtpFrame packets;
  uint16_t seq = 1000;
  int sent = 0;
  for (size_t b = 0; (b + 1) * per10 <= x.size(); ++b) {
    const uint32_t now = static_cast<uint32_t>(b * 10);
    frame.ResetAudioFrame(0, 0, per10, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
    std::memcpy(frame.data_, x.data() + b * per10, per10 * sizeof(int16_t));
    if (acm->Add10MsData(frame, static_cast<uint32_t>(b * per10), *encoded) < 0) return Fail("encoding failed");
    if (encoded->frameType == 0 || encoded->payloadSize == 0) continue;
    int8_t pt = static_cast<int8_t>(encoded->payloadType);
    if (writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, encoded->timeStamp, encoded->payloadData,
                               encoded->payloadSize, encoded->fragmentation, kRtpMaxPacketLength, packets) != 0)
      return Fail("packetising failed");
    for (RtpPacket& p : packets.packets) {
      uint8_t* h = p.data;
      h[0] = static_cast<uint8_t>(0x80 | (h[0] & 0x10));
      h[1] = static_cast<uint8_t>(pt & 0x7F);
      h[2] = static_cast<uint8_t>(seq >> 8);
      h[3] = static_cast<uint8_t>(seq);
      for (int i = 0; i < 4; ++i) {
        h[4 + i] = static_cast<uint8_t>(encoded->timeStamp >> (24 - 8 * i));
        h[8 + i] = static_cast<uint8_t>(kSsrc >> (24 - 8 * i));
      }
      ++seq;
      ++sent;
      clock.Advance(now - clock.MonotonicMs());
      if (!dump.WriteNextPacket("voice", true, p.data, static_cast<unsigned>(p.length), now, kLoopback, 5002,
                                kLoopback, kPort))
        return Fail("cannot write the dump");
    }
  }
  dump.DumpWriterClose();
  std::printf("sent %d\n", sent);
  return 0;
}

int Play(const VoiceCodec& row, const char* packets_path, const char* out_path, const Options& o) {
  const int rate = row.plfreq, per10 = rate / 100;
  std::ifstream in(packets_path);
  if (!in) return Fail(std::string("cannot read ") + packets_path);
  std::vector<Sent> sent;
  int total = 0, lost = 0;
  uint32_t last_ms = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (line.empty() || space == std::string::npos) continue;
    const uint32_t at = static_cast<uint32_t>(std::atof(line.substr(0, space).c_str()) * 1000 + 0.5);
    const std::string hex = line.substr(space + 1);
    if (hex.size() % 2 || hex.size() / 2 > kRtpMaxPacketLength) return Fail("bad packet line: " + line);
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) return Fail("bad packet line: " + line);
      bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    ++total;
    last_ms = std::max(last_ms, at);
    // Loss and jitter follow the packet's RTP timestamp, so runs with and
    // without RED lose the same audio.
    const uint32_t ts = bytes.size() >= 8 ? static_cast<uint32_t>(bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 |
                                                                   bytes[7])
                                          : 0;
    const uint64_t draw = Mix(static_cast<uint64_t>(o.seed) << 32 | ts);
    const uint32_t arrival = at + kNetworkDelayMs + (o.jitter > 0 ? (draw >> 32) % (o.jitter + 1) : 0);
    if ((draw & 0xFFFFFFFFu) < o.loss * 4294967296.0) {
      ++lost;
      continue;
    }
    sent.push_back({std::move(bytes), arrival});
  }
  std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.arrival_ms < b.arrival_ms; });
  AudioDecodingModule* adm = AudioDecodingModule::CreateAudioDecodingModule(1);
  if (!adm) return Fail("no decoding module");
  auto wav = WavWriter::Create();
  wav->SetSampleRateHz(static_cast<uint32_t>(rate));
  wav->SetNumChannels(1);
  wav->SetBitsPerSample(16);
  if (wav->OpenFile(out_path) != 0) return Fail(std::string("cannot write ") + out_path);
  AudioFrame frame;
  size_t next = 0;
  int failed = 0;
  for (uint32_t t = 10; t <= last_ms + 400; t += 10) {
    for (; next < sent.size() && sent[next].arrival_ms <= t; ++next) {
      const Sent& s = sent[next];
      WebRtcRTPHeader header;
      if (!RtpHeaderParser::Parse(s.bytes.data(), s.bytes.size(), &header.header)) continue;
      const size_t offset = header.header.headerLength;
      adm->OnReceivedRtpPayloadData2(s.bytes.data() + offset, static_cast<int>(s.bytes.size() - offset), header,
                                     s.arrival_ms);
    }
    int delay = 0;
    if (adm->GetPlayoutData10Ms(rate, frame, t, 0, &delay) != 0) {
      ++failed;
      frame.ResetAudioFrame(0, 0, per10, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
    }
    wav->Write(frame.data_, frame.samples_per_channel_ * 2);
  }
  wav->CloseFile();
  JitterAndLostStatistics js;
  AudioConcealmeantStatistics cs;
  adm->GetAudioJitterAndLossStat(js, cs);
  AudioDecodingModule::DestroyAudioDecodingModule(adm);
  std::printf("sent %d lost %d failed %d concealed_ms %u decoded_ms %u packets_received %d\n", total, lost, failed,
              cs.concealed, cs.decodedNormal + cs.decodedAccelerate + cs.decodedSlowDown, js.packetsReceived);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Options o;
  if (mode == "send" && argc >= 6 && ParseOptions(argc, argv, 6, o)) {
    const VoiceCodec* row = MonoRow(argv[2]);
    return row ? Send(*row, std::atoi(argv[3]), argv[4], argv[5], o) : Fail("not a mono row of the codec table");
  }
  if (mode == "play" && argc >= 5 && ParseOptions(argc, argv, 5, o)) {
    const VoiceCodec* row = MonoRow(argv[2]);
    return row ? Play(*row, argv[3], argv[4], o) : Fail("not a mono row of the codec table");
  }
  std::fprintf(stderr,
               "usage: voice_rx_sim send ROW PACSIZE IN.raw DUMP.pcapng [--red]\n"
               "       voice_rx_sim play ROW PACKETS OUT.wav [--loss PCT] [--jitter MS] [--seed N]\n");
  return 2;
}
