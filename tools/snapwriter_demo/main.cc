// snapwriter_demo --yuv in.y4m -o out.mp4 [--mode M] [--tone HZ] [--rate HZ]
//                 [--channels 1|2] [--flash-every N] [--chunk-frames N]
//                 [--speed X] [--settle-ms MS]
//
// Plays a camera and a microphone into the snap recorder: the y4m's
// pictures as camera frames with capture times 1000 / fps apart, and 10 ms
// blocks of a sine tone (amplitude 0.25) with a 1 ms click (full scale) at
// every picture whose index is a multiple of --flash-every plus half of it
// (the picture ffmpeg's test source flashes white). Time is virtual; the
// feed is paced at --speed times real time so the recorder's pools keep up.
// After the first picture the feed may wait --settle-ms (default 0), as a
// camera whose first picture comes long before the next. --chunk-frames N asks for a new file every N
// pictures. The recorder's pieces are appended to out.mp4, then out.1.mp4,
// ... at each end mark.
//
// Prints "files F kept K size WxH video_dropped V audio_dropped A
// out_of_order O" and fails unless the recording was kept.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mp4/mp4_async_writer.h"

namespace {

class Files : public voip2::Mp4AsyncWriterObserver {
 public:
  explicit Files(std::string base) : base_(std::move(base)) {}
  ~Files() override {
    if (out_) std::fclose(out_);
  }
  void onMp4FileDataReady(long offset, const void* data, unsigned long size, unsigned, unsigned) override {
    if (!data) {
      if (out_) std::fclose(out_);
      out_ = nullptr;
      ++files_;
      written_ = 0;
      return;
    }
    if (!out_) {
      const std::string name = files_ == 0 ? base_ : base_.substr(0, base_.rfind('.')) + "." +
                                                         std::to_string(files_) + ".mp4";
      out_ = std::fopen(name.c_str(), "wb");
      if (!out_) return;
    }
    // The application appends: every piece must start where the last ended.
    if (offset != written_) ++outOfOrder_;
    std::fwrite(data, 1, size, out_);
    written_ = offset + static_cast<long>(size);
  }
  int files_ = 0;
  int outOfOrder_ = 0;

 private:
  std::string base_;
  FILE* out_ = nullptr;
  long written_ = 0;
};

// YUV4MPEG2 with 4:2:0 pictures: header fields W, H and F; each picture
// behind a "FRAME" line. Sizes are checked before every read.
class Y4m {
 public:
  bool Open(const char* path) {
    f_ = std::fopen(path, "rb");
    if (!f_) return false;
    std::string header;
    if (!Line(&header) || header.rfind("YUV4MPEG2 ", 0) != 0) return false;
    for (size_t at = 0; (at = header.find(' ', at)) != std::string::npos;) {
      ++at;
      const char tag = at < header.size() ? header[at] : 0;
      const char* v = header.c_str() + at + 1;
      if (tag == 'W') width_ = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
      if (tag == 'H') height_ = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
      if (tag == 'F') std::sscanf(v, "%u:%u", &rateNum_, &rateDen_);
      if (tag == 'C' && std::strncmp(v, "420", 3) != 0) return false;
    }
    return width_ > 0 && height_ > 0 && width_ <= 4096 && height_ <= 4096 && rateNum_ > 0 && rateDen_ > 0;
  }
  ~Y4m() {
    if (f_) std::fclose(f_);
  }
  bool Next(std::vector<uint8_t>* picture) {
    std::string line;
    if (!Line(&line) || line.rfind("FRAME", 0) != 0) return false;
    picture->resize(size_t{width_} * height_ + 2 * (size_t{(width_ + 1) / 2} * ((height_ + 1) / 2)));
    return std::fread(picture->data(), 1, picture->size(), f_) == picture->size();
  }
  unsigned width_ = 0, height_ = 0, rateNum_ = 0, rateDen_ = 1;

 private:
  bool Line(std::string* out) {
    out->clear();
    for (int c; (c = std::fgetc(f_)) != EOF;) {
      if (c == '\n') return true;
      if (out->size() > 1024) return false;
      out->push_back(static_cast<char>(c));
    }
    return false;
  }
  FILE* f_ = nullptr;
};

const char kUsage[] = "usage: snapwriter_demo --yuv in.y4m -o out.mp4 [--mode M] [--tone HZ] [--rate HZ] "
                      "[--channels 1|2] [--flash-every N] [--chunk-frames N] [--speed X] [--settle-ms MS]\n";

int Usage(FILE* to = stderr, int status = 2) {
  std::fputs(kUsage, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
  const char* input = nullptr;
  const char* output = nullptr;
  int mode = 1, channels = 1, flashEvery = 60, chunkFrames = 0, settleMs = 0;
  double tone = 1000, speed = 1.0;
  unsigned rate = 48000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const char* v = argv[i + 1];
    if (opt == "--yuv") input = v;
    else if (opt == "-o") output = v;
    else if (opt == "--mode") mode = std::atoi(v);
    else if (opt == "--tone") tone = std::atof(v);
    else if (opt == "--rate") rate = static_cast<unsigned>(std::atoi(v));
    else if (opt == "--channels") channels = std::atoi(v);
    else if (opt == "--flash-every") flashEvery = std::atoi(v);
    else if (opt == "--chunk-frames") chunkFrames = std::atoi(v);
    else if (opt == "--speed") speed = std::atof(v);
    else if (opt == "--settle-ms") settleMs = std::atoi(v);
    else return Usage();
  }
  if (!input || !output || speed <= 0 || rate % 100 != 0 || rate == 0 || channels < 1 || channels > 2 ||
      flashEvery <= 0) {
    return Usage();
  }
  Y4m y4m;
  if (!y4m.Open(input)) {
    std::fprintf(stderr, "cannot read %s as a 4:2:0 y4m stream\n", input);
    return 1;
  }
  Files files(output);
  voip2::Mp4AsyncWriterPtr writer = voip2::Mp4AsyncWriter::CreateMp4AsyncWriter(files);
  if (!writer) {
    std::fprintf(stderr, "no recorder\n");
    return 1;
  }
  writer->OpenMp4File(voip::VoipSnapMode(mode));
  // The open runs on the recorder's thread and clears whatever was handed
  // over before it. A keeping close of the still empty recording waits for
  // it (and changes nothing), so the feed starts after it.
  writer->CloseMp4File_WaitRecordingComplete(nullptr, nullptr);

  const double frameMs = 1000.0 * y4m.rateDen_ / y4m.rateNum_;
  const unsigned block = rate / 100;
  std::vector<short> audio(block * channels);
  std::vector<uint8_t> picture;
  webrtc::VideoFrame frame(webrtc::kVideoI420);
  const auto start = std::chrono::steady_clock::now();
  double pausedMs = 0;
  uint64_t sample = 0;
  bool more = true;
  for (int tick = 0, pictureIndex = 0; more; ++tick) {
    const double nowMs = tick * 10.0;
    const auto due = start + std::chrono::microseconds(static_cast<int64_t>((nowMs / speed + pausedMs) * 1000));
    std::this_thread::sleep_until(due);
    for (unsigned i = 0; i < block; ++i, ++sample) {
      const double t = double(sample) / rate;
      double v = 0.25 * std::sin(2 * M_PI * tone * t);
      // The click: 1 ms at full scale at the flash picture's capture time.
      const double sinceFlashMs = std::fmod(t * 1000.0 + frameMs * (flashEvery - flashEvery / 2), flashEvery * frameMs);
      if (sinceFlashMs < 1.0) v = 0.95;
      for (int c = 0; c < channels; ++c) audio[i * channels + c] = static_cast<short>(v * 32767);
    }
    writer->WriteAudioData10ms(audio.data(), block, static_cast<unsigned>(channels), rate);
    while (more && pictureIndex * frameMs <= nowMs) {
      if (!y4m.Next(&picture)) {
        more = false;
        break;
      }
      if (chunkFrames > 0 && pictureIndex > 0 && pictureIndex % chunkFrames == 0) writer->NewChunk();
      frame.SetVideoData(static_cast<uint32_t>(picture.size()), picture.data());
      frame.SetType(webrtc::kVideoI420);
      frame.SetWidth(y4m.width_);
      frame.SetHeight(y4m.height_);
      frame.SetCaptureTimeMs(static_cast<uint32_t>(pictureIndex * frameMs + 0.5));
      frame.SetLocation(webrtc::kVideoCaptureLocationOther);
      writer->WriteVideoData(frame);
      if (pictureIndex == 0 && settleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        pausedMs += settleMs;
      }
      ++pictureIndex;
    }
  }
  unsigned width = 0, height = 0;
  const bool kept = writer->CloseMp4File_WaitRecordingComplete(&width, &height);
  const unsigned droppedVideo = writer->DroppedVideo(), droppedAudio = writer->DroppedAudio();
  writer.reset();
  std::printf("files %d kept %d size %ux%u video_dropped %u audio_dropped %u out_of_order %d\n", files.files_,
              kept ? 1 : 0, width, height, droppedVideo, droppedAudio, files.outOfOrder_);
  return kept ? 0 : 1;
}
