// voice_rx_sim ROW PACSIZE IN.raw OUT.wav DUMP.pcapng [--red] [--loss PCT] [--jitter MS] [--seed N]
//   IN holds 16-bit native-endian mono samples at the row's rate. Every 10 ms
//   block goes through the audio coding module (RED on with --red) and the
//   RTP audio writer; each packet is written to DUMP (UDP to port 5004) at
//   its send time. The receiver loses PCT % of the packets (seeded), gets the
//   rest 20 ms after sending plus up to MS of seeded jitter, and the playout
//   takes 10 ms at the row's rate every 10 ms of virtual time into OUT (a
//   failed step plays silence). The last line printed holds the counters:
//   "sent N lost N failed N concealed_ms N decoded_ms N packets_received N".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec_db/acm_codec_database.h"
#include "coding/audio_coding_module.h"
#include "coding/audio_decoding_module.h"
#include "file/wav_file.h"
#include "rtp_rtcp/rtp_header_parser.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: voice_rx_sim ROW PACSIZE IN.raw OUT.wav DUMP.pcapng [--red] [--loss PCT] [--jitter MS] "
                 "[--seed N]\n");
    return 2;
  }
  const int row = std::atoi(argv[1]);
  bool red = false;
  double loss = 0;
  int jitter = 0;
  unsigned seed = 1;
  for (int i = 6; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--red") {
      red = true;
    } else if (a == "--loss" && i + 1 < argc) {
      loss = std::atof(argv[++i]) / 100.0;
    } else if (a == "--jitter" && i + 1 < argc) {
      jitter = std::atoi(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::atoi(argv[++i]));
    } else {
      return Fail("unknown argument " + a);
    }
  }
  const VoiceCodec* base = ACMCodecDB::GetCodecById(row);
  if (!base || base->channels != 1) return Fail("not a mono row of the codec table");
  VoiceCodec codec = *base;
  codec.pacsize = std::atoi(argv[2]);
  const int rate = codec.plfreq, per10 = rate / 100;

  std::ifstream in(argv[3], std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + argv[3]);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> x(raw.size() / 2);
  std::memcpy(x.data(), raw.data(), x.size() * 2);

  // Send side: coding module, audio writer, header completion, dump.
  auto acm = AudioCodingModule::CreateAudioCodingModule();
  if (acm->SetSendCodec(codec) != 0) return Fail("send codec refused");
  acm->RegisterREDCodec(kRedPayloadType);
  acm->SetFECStatus(red, 0);
  std::tm local{};
  pcap::ManualDumpClock clock(1700000000000ull, local, 0);
  pcap::Dump_Writer dump(clock);
  if (!dump.DumpWriterOpen(argv[5]) || !dump.AddInterface("voice", "voice_rx_sim", 0, true))
    return Fail(std::string("cannot create ") + argv[5]);
  RtpWriterAudio writer;
  auto encoded = std::make_unique<EncodedAudioFrame>();
  AudioFrame frame;
  RtpFrame packets;
  std::vector<Sent> sent;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coin(0, 1);
  uint16_t seq = 1000;
  int lost = 0;
  for (size_t b = 0; (b + 1) * per10 <= x.size(); ++b) {
    const uint32_t now = static_cast<uint32_t>(b * 10);
    frame.ResetAudioFrame(0, 0, per10, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
    std::memcpy(frame.data_, x.data() + b * per10, per10 * sizeof(int16_t));
    const int got = acm->Add10MsData(frame, static_cast<uint32_t>(b * per10), *encoded);
    if (got < 0) return Fail("encoding failed");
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
      clock.Advance(now - clock.MonotonicMs());
      dump.WriteNextPacket("voice", true, p.data, static_cast<unsigned>(p.length), now, kLoopback, 5002, kLoopback,
                           kPort);
      const bool drop = coin(rng) < loss;
      const uint32_t arrival = now + kNetworkDelayMs + (jitter > 0 ? rng() % (jitter + 1) : 0);
      if (drop) {
        ++lost;
        continue;
      }
      sent.push_back({std::vector<uint8_t>(p.data, p.data + p.length), arrival});
    }
  }
  dump.DumpWriterClose();

  // Receive side: packets in arrival order, playout every 10 ms.
  std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.arrival_ms < b.arrival_ms; });
  AudioDecodingModule* adm = AudioDecodingModule::CreateAudioDecodingModule(1);
  if (!adm) return Fail("no decoding module");
  auto wav = WavWriter::Create();
  wav->SetSampleRateHz(static_cast<uint32_t>(rate));
  wav->SetNumChannels(1);
  wav->SetBitsPerSample(16);
  if (wav->OpenFile(argv[4]) != 0) return Fail(std::string("cannot write ") + argv[4]);
  size_t next = 0;
  int failed = 0;
  const uint32_t end_ms = static_cast<uint32_t>(x.size() / per10 * 10 + 300);
  for (uint32_t t = 10; t <= end_ms; t += 10) {
    for (; next < sent.size() && sent[next].arrival_ms <= t; ++next) {
      const Sent& s = sent[next];
      WebRtcRTPHeader header;
      if (!RtpHeaderParser::Parse(s.bytes.data(), s.bytes.size(), &header.header))
        return Fail("a sent packet does not parse");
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
  std::printf("sent %zu lost %d failed %d concealed_ms %u decoded_ms %u packets_received %d\n", sent.size() + lost,
              lost, failed, cs.concealed, cs.decodedNormal + cs.decodedAccelerate + cs.decodedSlowDown,
              js.packetsReceived);
  return 0;
}
