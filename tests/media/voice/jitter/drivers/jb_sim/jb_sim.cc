// jb_sim: the voice jitter buffer, concealment and stream statistics driven
// by a packet trace in virtual time (no sleeping: the clock is the trace's).
//
//   jb_sim play IN.wav TRACE OUT.wav LOG.csv [--zero-stuff]
//       Packets carry IN's 16-bit mono samples at their RTP timestamps and
//       arrive at the trace's times; every 10 ms the playout takes a packet
//       (or conceals) and writes 10 ms to OUT. LOG gets one line per 10 ms:
//       time, reported delay, long-term jitter peak (ms), stretch state.
//       --zero-stuff plays zeros for missing audio, without stretching.
//   jb_sim stretch IN.wav OUT.wav MODE
//       Runs IN through the concealment in 10 ms blocks in one stretch mode
//       (2 slow down, 3 or 4 accelerate) and prints every period inserted or
//       removed ("stretch MODE PERIOD") and the samples left in the line.
//   jb_sim stats TRACE RATE
//       Feeds the trace to the stream statistics and prints their record.
//
// TRACE lines: seq timestamp arrival_ms ssrc (timestamps in samples of IN's
// rate); '#' starts a comment.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "file/wav_file.h"
#include "jitter/dsp_plc.h"
#include "jitter/jitter_estimator.h"
#include "jitter/voip_jitter_buffer.h"

namespace {

struct Packet {
  int seq;
  uint32_t ts;
  int arrival;
  uint32_t ssrc;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "jb_sim: %s\n", what.c_str());
  return 1;
}

bool ReadTrace(const char* path, std::vector<Packet>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Packet p;
    long long ts, ssrc;
    if (!(fields >> p.seq >> ts >> p.arrival >> ssrc)) return false;
    p.ts = static_cast<uint32_t>(ts);
    p.ssrc = static_cast<uint32_t>(ssrc);
    out->push_back(p);
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const Packet& a, const Packet& b) { return a.arrival < b.arrival; });
  return true;
}

bool ReadMono16(const char* path, std::vector<int16_t>* samples, int* rate) {
  auto r = webrtc::WavReader::Create();
  if (r->OpenFile(path) != 0 || r->GetBitsPerSample() != 16 || r->GetNumChannels() != 1) return false;
  *rate = r->GetSampleRateHz();
  int16_t buf[4096];
  int n;
  while ((n = r->Read(buf, sizeof(buf))) > 0) samples->insert(samples->end(), buf, buf + n / 2);
  return true;
}

std::unique_ptr<webrtc::WavWriter> OpenOut(const char* path, int rate) {
  auto w = webrtc::WavWriter::Create();
  w->SetSampleRateHz(rate);
  w->SetNumChannels(1);
  w->SetBitsPerSample(16);
  if (w->OpenFile(path) != 0) return nullptr;
  return w;
}

int Play(const char* inPath, const char* tracePath, const char* outPath, const char* logPath, bool zeroStuff) {
  std::vector<int16_t> src;
  int rate = 0;
  if (!ReadMono16(inPath, &src, &rate)) return Fail("needs a 16-bit mono WAV input");
  std::vector<Packet> trace;
  if (!ReadTrace(tracePath, &trace) || trace.size() < 2) return Fail("cannot read the trace");
  auto out = OpenOut(outPath, rate);
  if (!out) return Fail("cannot write the output");
  FILE* log = std::fopen(logPath, "w");
  if (!log) return Fail("cannot write the log");

  const int block = rate / 100;
  // Samples per packet from the trace's timestamp step.
  const int packetSamples = static_cast<int>(trace[1].ts - trace[0].ts) > 0
                                ? std::min<int>(trace[1].ts - trace[0].ts, 2880)
                                : block;
  jb_state* jb = jb_new(JB_RING_BYTES);
  plc_state plc;
  std::memset(&plc, 0, sizeof(plc));
  std::deque<int16_t> fifo;
  std::vector<int16_t> pcm(4096);
  size_t next = 0;
  const int end = trace.back().arrival + 1000;
  long concealed = 0;
  int delay = 0;
  for (int now = trace.front().arrival; now < end; now += 10) {
    for (; next < trace.size() && trace[next].arrival <= now; ++next) {
      const Packet& p = trace[next];
      std::vector<int16_t> payload(packetSamples, 0);
      for (int i = 0; i < packetSamples; ++i) {
        const size_t at = static_cast<size_t>(p.ts) + i;
        if (at < src.size()) payload[i] = src[at];
      }
      jb_put_data(jb, payload.data(), packetSamples * 2, p.ssrc, 96, p.seq, p.arrival, p.ts, rate);
    }
    while (static_cast<int>(fifo.size()) < block) {
      const jb_packet_header* h = jb_get_packet(jb, 1, 100, 2000, 20, now, &delay);
      int n;
      if (h) {
        const int samples = std::min<int>(h->length / 2, static_cast<int>(pcm.size()) / 2);
        std::memcpy(pcm.data(), reinterpret_cast<const uint8_t*>(h) + JB_HEADER_BYTES, samples * 2);
        jb_free_packet(jb, h);
        n = zeroStuff ? samples
                      : PLC_put_pcm(&plc, pcm.data(), samples, static_cast<int>(pcm.size()), rate,
                                    jb_plc_mode(jb->stretch));
      } else if (zeroStuff) {
        std::fill(pcm.begin(), pcm.begin() + block, 0);
        n = block;
      } else {
        n = PLC_put_pcm(&plc, pcm.data(), block, block, rate, PLC_MODE_CONCEAL);
        concealed += n;
      }
      if (n <= 0) break;
      fifo.insert(fifo.end(), pcm.begin(), pcm.begin() + n);
    }
    int16_t outBlock[960] = {};
    const int take = std::min<int>(block, static_cast<int>(fifo.size()));
    std::copy(fifo.begin(), fifo.begin() + take, outBlock);
    fifo.erase(fifo.begin(), fifo.begin() + take);
    out->Write(outBlock, block * 2);
    std::fprintf(log, "%d,%d,%d,%d\n", now, delay, jb->lt_peak / 512, jb->stretch);
  }
  std::fclose(log);
  std::printf("concealed_samples=%ld\n", concealed);
  jb_delete(jb);
  return 0;
}

int Stretch(const char* inPath, const char* outPath, int mode) {
  std::vector<int16_t> src;
  int rate = 0;
  if (!ReadMono16(inPath, &src, &rate)) return Fail("needs a 16-bit mono WAV input");
  if (mode < PLC_MODE_SLOW || mode > PLC_MODE_ACCELERATE_STRONG) return Fail("mode 2, 3 or 4");
  auto out = OpenOut(outPath, rate);
  if (!out) return Fail("cannot write the output");
  plc_state plc;
  std::memset(&plc, 0, sizeof(plc));
  const int block = rate / 100;
  std::vector<int16_t> pcm(4 * PLC_LINE);
  for (size_t at = 0; at + block <= src.size(); at += block) {
    std::copy(src.begin() + at, src.begin() + at + block, pcm.begin());
    const int n = PLC_put_pcm(&plc, pcm.data(), block, static_cast<int>(pcm.size()), rate, mode);
    if (n < 0) return Fail("concealment refused the block");
    if (plc.mode_count == -1) std::printf("stretch %d %d\n", mode, plc.pitch);
    out->Write(pcm.data(), n * 2);
  }
  std::printf("in=%zu left=%d\n", src.size() / block * block, plc.fill);
  return 0;
}

int Stats(const char* tracePath, int rate) {
  std::vector<Packet> trace;
  if (!ReadTrace(tracePath, &trace)) return Fail("cannot read the trace");
  webrtc::JitterEstimator est;
  for (const Packet& p : trace) est.onPacket(static_cast<uint32_t>(p.arrival), p.ts * 90000ull / rate, p.seq);
  const webrtc::JitterAndLostStatistics& s = est.stats();
  std::printf("received=%d lost=%d loss_runs=%d dup_near=%d dup_far=%d reordered_near=%d reordered_far=%d "
              "far_behind=%d avg_jitter=%d max_jitter=%d\n",
              s.packetsReceived, s.packetsLost, s.lossRuns, s.duplicatesNear, s.duplicatesFar, s.reorderedNear,
              s.reorderedFar, s.farBehind, s.averageJitter, s.maxJitter);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "play" && (argc == 6 || (argc == 7 && std::strcmp(argv[6], "--zero-stuff") == 0))) {
    return Play(argv[2], argv[3], argv[4], argv[5], argc == 7);
  }
  if (cmd == "stretch" && argc == 5) return Stretch(argv[2], argv[3], std::atoi(argv[4]));
  if (cmd == "stats" && argc == 4 && std::atoi(argv[3]) > 0) return Stats(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: jb_sim play IN.wav TRACE OUT.wav LOG.csv [--zero-stuff] | stretch IN.wav OUT.wav MODE | "
               "stats TRACE RATE\n");
  return 2;
}
