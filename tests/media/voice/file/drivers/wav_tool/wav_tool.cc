// wav_tool: the voice engine's WAV files and level tools on the command line.
//
//   wav_tool info FILE             format and data size, or exit 1 if refused
//   wav_tool copy IN OUT           read IN, write OUT in 10 ms blocks
//   wav_tool stepwise IN OUT       as copy, one block per line read on stdin,
//                                  printing "wrote BYTES" after each
//   wav_tool level FILE            RMS level (dB below full scale) and meter
//   wav_tool agc IN OUT MAXDB      adaptive gain over 10 ms blocks
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "audio/agc_adaptive.h"
#include "audio/audio_frame.h"
#include "audio/audio_level.h"
#include "audio/rms_level.h"
#include "file/wav_file.h"

namespace {

using webrtc::WavReader;
using webrtc::WavWriter;

// Dispatches one command per run over WAV files. Every command opens its input through the same
// helper. The copying commands move raw bytes in blocks sized from the header, while the level and
// gain commands need 16-bit samples and pull them as audio frames. Output files take their format
// from the input's reader, so that reader has to be open first. Failures print one line to stderr
// and become the exit code.
int Fail(const std::string& what) {
  std::fprintf(stderr, "wav_tool: %s\n", what.c_str());
  return 1;
}

std::unique_ptr<WavReader> Open(const char* path) {
  auto reader = WavReader::Create();
  if (reader->OpenFile(path) != 0) return nullptr;
  return reader;
}

// Returns null if the file cannot be opened. The format is set before OpenFile, and callers create
// the output only once the input has been accepted, so a refused input leaves an existing output
// untouched.
std::unique_ptr<WavWriter> Create(const char* path, const WavReader& like) {
  auto writer = WavWriter::Create();
  writer->SetSampleRateHz(like.GetSampleRateHz());
  writer->SetNumChannels(like.GetNumChannels());
  writer->SetBitsPerSample(like.GetBitsPerSample());
  if (writer->OpenFile(path) != 0) return nullptr;
  return writer;
}

// Bytes of 10 ms of the reader's format (at least one byte).
int BlockBytes(const WavReader& r) {
  // The rate is divided first, so the block is a whole number of samples per channel: 44100 Hz
  // stereo 16-bit gives 441 * 2 * 2 = 1764 bytes, and 11025 Hz rounds down to 110 samples.
  const long bytes = static_cast<long>(r.GetSampleRateHz()) / 100 * r.GetNumChannels() *
                     (r.GetBitsPerSample() / 8);
  // Fewer than 8 bits or a rate under 100 Hz makes the product 0. Falling back to one byte keeps
  // the buffer non-empty, so the copy still advances.
  return bytes > 0 && bytes < (1 << 24) ? static_cast<int>(bytes) : 1;
}

int Info(const char* path) {
  auto r = Open(path);
  if (!r) return Fail(std::string("refused ") + path);
  std::printf("rate=%d channels=%d bits=%d data=%u\n", r->GetSampleRateHz(), r->GetNumChannels(),
              r->GetBitsPerSample(), r->DataSizeInBytes());
  return 0;
}

int Copy(const char* in, const char* out, bool stepwise) {
  auto r = Open(in);
  if (!r) return Fail(std::string("refused ") + in);
  auto w = Create(out, *r);
  if (!w) return Fail(std::string("cannot write ") + out);
  std::vector<char> block(BlockBytes(*r));
  long total = 0;
  std::string line;
  for (;;) {
    // Waits for a line before each block, so the caller sets the pace; end of input on stdin ends
    // the copy early but still closes the file.
    if (stepwise && !std::getline(std::cin, line)) break;
    const int n = r->Read(block.data(), static_cast<int>(block.size()));
    if (n <= 0) break;
    // Writes n rather than the block size, because the last read may be short.
    if (!w->Write(block.data(), n)) return Fail(std::string("write failed ") + out);
    total += n;
    if (stepwise) {
      std::printf("wrote %ld\n", total);
      // Flushed so that a caller reading through a pipe sees the count before it sends the next
      // line.
      std::fflush(stdout);
    }
  }
  w->CloseFile();
  if (!stepwise) std::printf("copied %ld\n", total);
  return 0;
}

// Reads 10 ms frames of 16-bit PCM; false at the end.
bool NextFrame(WavReader& r, webrtc::AudioFrame& frame) {
  const int spc = r.GetSampleRateHz() / 100;
  const int ch = r.GetNumChannels();
  frame.ResetAudioFrame(0, 0, spc, r.GetSampleRateHz(), webrtc::AudioFrame::kNormalSpeech,
                        webrtc::AudioFrame::kVadUnknown, ch);
  const int want = frame.TotalSamples() * 2;
  // A rate under 100 Hz gives no samples per 10 ms, which ends the loop at once.
  if (want == 0) return false;
  const int got = r.Read(frame.data_, want);
  if (got <= 0) return false;
  // Shrinks the frame to what was read, so consumers don't process the unread tail: 300 bytes of
  // stereo become 300 / 2 / 2 = 75 samples per channel.
  frame.samples_per_channel_ = got / 2 / ch;
  return frame.samples_per_channel_ > 0;
}

// Null means either that the file was refused or that its samples are not 16 bits wide; callers
// report both with one message.
std::unique_ptr<WavReader> Open16(const char* path) {
  auto r = Open(path);
  if (r && r->GetBitsPerSample() != 16) return nullptr;
  return r;
}

int Level(const char* path) {
  auto r = Open16(path);
  if (!r) return Fail(std::string("needs a 16-bit PCM file: ") + path);
  auto frame = std::make_unique<webrtc::AudioFrame>();
  // Both estimators see the same frames and carry state across them, so the figures are printed
  // only after the last one.
  webrtc::RmsLevelEstimator rms;
  webrtc::voe::AudioLevel meter(true);
  while (NextFrame(*r, *frame)) {
    rms.UpdateRMS(*frame);
    meter.ComputeLevel(*frame);
  }
  std::printf("rms_db=%d level=%d full_range=%d peak=%d ms=%d\n", rms.RMS_dB(), meter.Level(),
              meter.LevelFullRange(), meter.Peak(), meter.ProcessedMS());
  return 0;
}

int Agc(const char* in, const char* out, int maxDb) {
  auto r = Open16(in);
  if (!r) return Fail(std::string("needs a 16-bit PCM file: ") + in);
  // Checked before the output is created. The loop below also relies on it, since it takes samples
  // per channel as the whole frame.
  if (r->GetNumChannels() != 1) return Fail("the adaptive gain runs on mono");
  auto w = Create(out, *r);
  if (!w) return Fail(std::string("cannot write ") + out);
  agc_adaptive_state st;
  if (agc_adaptive_init(&st, maxDb, r->GetSampleRateHz()) != AGC_ADAPTIVE_OK) return Fail("init");
  auto frame = std::make_unique<webrtc::AudioFrame>();
  while (NextFrame(*r, *frame)) {
    // Changes the samples in place, so the write below stores the adjusted audio. The state
    // carries the gain from one block to the next, hence a single st for the whole file.
    agc_adaptive_run(&st, frame->data_, frame->samples_per_channel_);
    if (!w->Write(frame->data_, frame->samples_per_channel_ * 2)) return Fail("write failed");
  }
  std::printf("gain=%.4f max_gain=%.4f\n", st.gain, st.max_gain);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty command matches nothing below and ends at the usage text.
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "info" && argc == 3) return Info(argv[2]);
  if (cmd == "copy" && argc == 4) return Copy(argv[2], argv[3], false);
  if (cmd == "stepwise" && argc == 4) return Copy(argv[2], argv[3], true);
  if (cmd == "level" && argc == 3) return Level(argv[2]);
  if (cmd == "agc" && argc == 5) return Agc(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: wav_tool info FILE | copy IN OUT | stepwise IN OUT | level FILE | "
               "agc IN OUT MAXDB\n");
  // A wrong command or argument count exits with 2, apart from the 1 that Fail returns.
  return 2;
}
