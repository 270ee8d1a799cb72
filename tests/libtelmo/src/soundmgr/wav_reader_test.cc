// The sound files: which WAVs open, what a read gives at the playout rate,
// where a sound ends, and hostile files (truncated, corrupted, not regular).
#include "soundmgr/wav_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "wav_fixtures.h"

namespace voip2 {
namespace {

using soundtest::Chunk;
using soundtest::FmtBody;
using soundtest::MonoWav;
using soundtest::Samples;
using soundtest::Wav;

// Each test gets a fresh temporary directory, and a WAV image built in memory goes through a real
// file there, so that opening by path is what is tested.
class WavReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the path has to be a writable array and not a
    // literal. A failed assertion here makes gtest skip the test body.
    char dir[] = "/tmp/wav_reader_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Without a name of its own each image goes to s.wav and overwrites the one before, which is
  // enough for tests that try their cases one after another.
  std::string File(const std::vector<uint8_t>& bytes, const std::string& name = "s.wav") {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(soundtest::WriteFile(path, bytes));
    return path;
  }
  // Takes ownership of the raw pointer the factory returns; null means the file was refused, and
  // tests compare against it.
  std::unique_ptr<WavReader> Open(const std::vector<uint8_t>& bytes) {
    return std::unique_ptr<WavReader>(WavReader::CreateWavReader(false, File(bytes)));
  }

  std::string dir_;
};

// Reads blocks until the reader says the sound ended; the samples read and
// the number of blocks.
std::vector<int16_t> ReadAll(WavReader& r, unsigned block, unsigned rate, int* blocks = nullptr,
                             int limit = 100000) {
  // The last block is kept whole, with whatever the reader put after the sound's end, so the
  // result is a multiple of the block size. A sound that has not ended after `limit` reads fails
  // the test instead of hanging it.
  std::vector<int16_t> out;
  std::vector<short> buf(block);
  for (int n = 1; n <= limit; ++n) {
    bool ended = false;
    // A failed read is no test failure here: what was gathered so far is returned and `blocks` is
    // left untouched. The corruption tests rely on this, and callers that expect samples have to
    // check for them.
    if (!r.ReadData2(buf.data(), block, rate, ended))
      return out;
    out.insert(out.end(), buf.begin(), buf.end());
    if (ended) {
      if (blocks)
        *blocks = n;
      return out;
    }
  }
  ADD_FAILURE() << "the sound never ended";
  return out;
}

// Counts from 1, so no sample equals the silence after the sound, and a lost, repeated or shifted
// sample shows up in a comparison. Values fit 16 bits up to n = 32767.
std::vector<int16_t> Ramp(int n) {
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; ++i)
    s[i] = static_cast<int16_t>(i + 1);
  return s;
}

TEST_F(WavReaderTest, RefusesWhatItDoesNotPlay) {
  const auto pcm = Samples(Ramp(16));
  // One fmt, 19 junk chunks and the data make 21, one more than the reader looks through. The
  // accepted counterpart in the next test has 18 junk chunks, which puts the data at 20; the two
  // pin the limit from both sides and have to change together.
  std::vector<Chunk> twentyFirst;
  twentyFirst.push_back({"fmt ", FmtBody(1, 1, 8000, 16)});
  for (int i = 0; i < 19; ++i)
    twentyFirst.push_back({"junk", {1, 2, 3}});
  twentyFirst.push_back({"data", pcm});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"float samples", Wav({{"fmt ", FmtBody(3, 1, 8000, 32)}, {"data", pcm}})},
      {"8-bit", Wav({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", pcm}})},
      {"24-bit", Wav({{"fmt ", FmtBody(1, 1, 8000, 24)}, {"data", pcm}})},
      {"three channels", Wav({{"fmt ", FmtBody(1, 3, 8000, 16)}, {"data", pcm}})},
      {"no channels", Wav({{"fmt ", FmtBody(1, 0, 8000, 16)}, {"data", pcm}})},
      {"data as the 21st chunk", Wav(twentyFirst)},
      {"data before fmt", Wav({{"data", pcm}, {"fmt ", FmtBody(1, 1, 8000, 16)}})},
      {"fmt shorter than 16", Wav({{"fmt ", std::vector<uint8_t>(14, 1)}, {"data", pcm}})},
      {"no data chunk", Wav({{"fmt ", FmtBody(1, 1, 8000, 16)}})},
      {"RIFX", Wav({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", pcm}}, "RIFX")},
      {"AVI form", Wav({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", pcm}}, "RIFF", "AVI ")},
      {"header only", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'}},
      {"empty", {}},
      {"rate 0", Wav({{"fmt ", FmtBody(1, 1, 0, 16)}, {"data", pcm}})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Open(c.bytes), nullptr) << c.what;
}

TEST_F(WavReaderTest, OpensChunkedFilesAndSkipsOddChunksWithTheirPad) {
  const auto s = Ramp(40);
  std::vector<Chunk> twentieth;
  twentieth.push_back({"fmt ", FmtBody(1, 1, 8000, 16)});
  for (int i = 0; i < 18; ++i)
    twentieth.push_back({"junk", {1, 2}});
  twentieth.push_back({"data", Samples(s)});
  // The 13-byte LIST is followed by a pad byte; a reader that did not skip it would look for the
  // next chunk id one byte early and miss the data. The extensible case has a 40-byte fmt whose 24
  // extra bytes are zeros, so it opens on its tag and the common fields alone.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"canonical", MonoWav(8000, s)},
      {"18-byte fmt", Wav({{"fmt ", FmtBody(1, 1, 8000, 16, 2)}, {"data", Samples(s)}})},
      {"odd LIST chunk between fmt and data",
       Wav({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"LIST", std::vector<uint8_t>(13, 0x41)}, {"data", Samples(s)}})},
      {"extensible", Wav({{"fmt ", FmtBody(0xFFFE, 1, 8000, 16, 24)}, {"data", Samples(s)}})},
      {"data as the 20th chunk", Wav(twentieth)},
      {"a chunk after the data", Wav({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", Samples(s)},
                                      {"LIST", std::vector<uint8_t>(64, 0x7F)}})},
  };
  for (const Case& c : cases) {
    auto r = Open(c.bytes);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->SampleRate(), 8000u) << c.what;
    // The 40 samples are 5 ms and fill half of one 80-sample block. The 64 trailing LIST bytes
    // would be 32 loud samples if read as sound, landing at 40 to 71 of that same block, where the
    // silence check would catch them.
    const auto got = ReadAll(*r, 80, 8000);
    // Fatal, because the comparison below builds a range of s.size() samples from `got`.
    ASSERT_GE(got.size(), s.size()) << c.what;
    // Every sample of the data, then silence: nothing of a trailing chunk.
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + s.size()), s) << c.what;
    for (size_t i = s.size(); i < got.size(); ++i)
      ASSERT_EQ(got[i], 0) << c.what << " at " << i;
  }
}

TEST_F(WavReaderTest, StereoIsSummedAndClamped) {
  // Four frames of left and right: 1000 + 2000 = 3000, 32767 + 32767 clamps to 32767, -32768 -
  // 32768 clamps to -32768, and -5 + 5 = 0. Averaging or wrapping would give other values.
  const auto bytes = Wav({{"fmt ", FmtBody(1, 2, 8000, 16)},
                          {"data", Samples({1000, 2000, 32767, 32767, -32768, -32768, -5, 5})}});
  auto r = Open(bytes);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Channels(), 2u);
  const auto got = ReadAll(*r, 4, 8000);
  EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 4), (std::vector<int16_t>{3000, 32767, -32768, 0}));
}

TEST_F(WavReaderTest, RawPcmEndsInTheBlockThatHoldsItsLastSample) {
  // 1000 bytes at 16 kHz: 500 samples, 31.25 ms; read in 10 ms blocks the
  // fourth block holds the end.
  std::vector<int16_t> s(500, 1234);
  const auto bytes = Samples(s);
  std::unique_ptr<WavReader> r(WavReader::CreateWavReader(false, bytes.data(), 1000, 16000, 1));
  ASSERT_NE(r, nullptr);
  int blocks = 0;
  // Three blocks take 480 samples and the fourth the remaining 20. Counting the value exactly 500
  // times shows that none was lost and that the rest of the last block is not filled with it.
  auto got = ReadAll(*r, 160, 16000, &blocks);
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(std::count(got.begin(), got.end(), 1234), 500);
  // After a rewind the same again, the converter started afresh.
  r->Rewind();
  got = ReadAll(*r, 160, 16000, &blocks);
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(std::count(got.begin(), got.end(), 1234), 500);

  // Memory input has the same channel limit as a file, and null data is refused even with a length
  // given.
  EXPECT_EQ(WavReader::CreateWavReader(false, bytes.data(), 1000, 16000, 3), nullptr);
  EXPECT_EQ(WavReader::CreateWavReader(false, nullptr, 1000, 16000, 1), nullptr);
}

TEST_F(WavReaderTest, ResamplesToThePlayoutRate) {
  // One second of 1 kHz at 8 kHz, read at 48 kHz in 10 ms blocks: 480 samples
  // a block, the whole sound in about 100 blocks, still 1 kHz.
  std::vector<int16_t> s(8000);
  for (int i = 0; i < 8000; ++i)
    s[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / 8000.0)));
  auto r = Open(MonoWav(8000, s));
  ASSERT_NE(r, nullptr);
  int blocks = 0;
  const auto got = ReadAll(*r, 480, 48000, &blocks);
  EXPECT_EQ(got.size(), static_cast<size_t>(blocks) * 480);
  EXPECT_GE(blocks, 100);
  // 48000 output samples are exactly 100 blocks; one more is allowed for an end that is only
  // noticed in the following read.
  EXPECT_LE(blocks, 101);
  // Zero crossings over the middle half second: 1000 per second.
  int crossings = 0;
  // The range is 24000 samples, half a second at 48 kHz: 500 cycles with two sign changes each,
  // hence 1000. Staying in the middle keeps the converter's start and end out of the count.
  for (int i = 12000; i < 36000; ++i)
    crossings += (got[i] < 0) != (got[i + 1] < 0);
  EXPECT_NEAR(crossings, 1000, 4);
  // Amplitude kept.
  EXPECT_NEAR(*std::max_element(got.begin() + 12000, got.begin() + 36000), 16000, 400);
  // A rate the converter refuses is a failed read.
  bool ended = false;
  // Five samples at 500 Hz are still 10 ms, so the block length fits the rate and the rate alone
  // is what gets refused.
  std::vector<short> out(5);
  EXPECT_FALSE(r->ReadData2(out.data(), 5, 500, ended));
}

TEST_F(WavReaderTest, OnlyRegularFilesOpen) {
  const std::string fifo = dir_ + "/fifo.wav";
  // A plain read-only open of a FIFO waits for a writer, so a reader without a check would hang
  // the test here. /dev/zero below is the other trap: it opens at once but never reaches an end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Neither blocks waiting for a writer.
  EXPECT_EQ(WavReader::CreateWavReader(false, fifo), nullptr);
  std::vector<char> pcm;
  unsigned rate = 0, channels = 0;
  EXPECT_FALSE(sound_decoder(fifo, pcm, rate, channels));
  EXPECT_EQ(WavReader::CreateWavReader(false, std::string("/dev/zero")), nullptr);
  EXPECT_FALSE(sound_decoder("/dev/zero", pcm, rate, channels));
  EXPECT_EQ(WavReader::CreateWavReader(false, dir_), nullptr);
  EXPECT_EQ(WavReader::CreateWavReader(false, dir_ + "/missing.wav"), nullptr);
  EXPECT_TRUE(pcm.empty());
}

TEST_F(WavReaderTest, TruncatedAndCorruptedFilesNeverCrash) {
  // The headers take 62 bytes: 12 for RIFF, 26 for fmt, 16 for LIST with its pad, and 8 for the
  // data header. The 1200 bytes of samples follow.
  const auto good = Wav({{"fmt ", FmtBody(1, 2, 22050, 16, 2)}, {"LIST", std::vector<uint8_t>(7, 9)},
                         {"data", Samples(Ramp(600))}});
  // The fixed seed gives the same sequence of values on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(75);
  int opened = 0;
  // Cuts at every byte through the headers and the first samples, then every 37 bytes.
  for (size_t cut = 0; cut <= good.size(); cut += cut < 120 ? 1 : 37) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
    if (auto r = Open(bytes)) {
      ++opened;
      ReadAll(*r, 441, 44100, nullptr, 2000);
    }
  }
  // The last cut is at 1230 of 1262 bytes, so whatever opened was a shortened file: a data chunk
  // that promises more than the file holds can still play.
  EXPECT_GT(opened, 0);
  for (int round = 0; round < 300; ++round) {
    auto bytes = good;
    // One to eight bytes are overwritten among the first 90, that is the headers and 28 bytes of
    // samples, where damage changes how the file is parsed. A file that still opens has to end or
    // fail a read within 2000 blocks.
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i)
      bytes[rng() % std::min<size_t>(bytes.size(), 90)] = static_cast<uint8_t>(rng());
    if (auto r = Open(bytes))
      ReadAll(*r, 480, 48000, nullptr, 2000);
  }
}

// A missing file gives an empty vector, not an error. The stream buffer iterator takes the bytes
// raw, without skipping whitespace.
std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WavReaderTest, Mp3DecodesFromFileAndMemory) {
  const std::string mp3 = std::string(SOUND_FIXTURES) + "/tone440.mp3";
  std::vector<char> fromFile, fromMemory;
  unsigned rate = 0, channels = 0;
  ASSERT_TRUE(sound_decoder(mp3, fromFile, rate, channels));
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(channels, 2u);
  // 0.3 s of stereo PCM, give or take the encoder's padding.
  EXPECT_NEAR(static_cast<double>(fromFile.size()) / 4 / 44100, 0.3, 0.03);
  const auto data = ReadBytes(mp3);
  ASSERT_TRUE(sound_decoder(data.data(), static_cast<unsigned>(data.size()), fromMemory, rate, channels));
  EXPECT_EQ(fromFile, fromMemory);
  // Not an MP3: a WAV, text, nothing.
  const auto wav = MonoWav(8000, Ramp(100));
  // The refused inputs share one buffer, which has to be empty at the end.
  std::vector<char> pcm;
  EXPECT_FALSE(sound_decoder(reinterpret_cast<const char*>(wav.data()), static_cast<unsigned>(wav.size()), pcm,
                             rate, channels));
  EXPECT_FALSE(sound_decoder("not an mp3 at all", 17, pcm, rate, channels));
  EXPECT_FALSE(sound_decoder(nullptr, 0, pcm, rate, channels));
  EXPECT_FALSE(sound_decoder(dir_ + "/missing.mp3", pcm, rate, channels));
  EXPECT_TRUE(pcm.empty());
}

TEST_F(WavReaderTest, TruncatedAndCorruptedMp3NeverCrash) {
  const auto data = ReadBytes(std::string(SOUND_FIXTURES) + "/tone440.mp3");
  // An empty fixture would let the cut loop pass without running and make the modulo below divide
  // by zero.
  ASSERT_FALSE(data.empty());
  std::mt19937 rng(133);
  for (size_t cut = 0; cut < data.size(); cut += 97) {
    std::vector<char> pcm;
    unsigned rate = 0, channels = 0;
    if (sound_decoder(data.data(), static_cast<unsigned>(cut), pcm, rate, channels)) {
      // Only whole frames may come out, 4 bytes each in stereo, even when the input stops in the
      // middle of an MP3 frame.
      EXPECT_EQ(pcm.size() % (2 * channels), 0u);
      // 61740 bytes, a little above the 0.33 s the whole file may give, so a cut file cannot yield
      // more sound than the full one.
      EXPECT_LE(pcm.size(), 0.35 * 44100 * 4);
    }
  }
  for (int round = 0; round < 200; ++round) {
    auto bytes = data;
    for (int i = 0; i < 16; ++i)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    std::vector<char> pcm;
    unsigned rate = 0, channels = 0;
    if (sound_decoder(bytes.data(), static_cast<unsigned>(bytes.size()), pcm, rate, channels)) {
      // Fatal, because the channel count is a divisor just below and is then passed to the reader.
      ASSERT_GT(channels, 0u);
      ASSERT_LE(channels, 2u);
      EXPECT_EQ(pcm.size() % (2 * channels), 0u);
      // A reader over whatever came out plays and ends.
      std::unique_ptr<WavReader> r(WavReader::CreateWavReader(false, pcm.data(), static_cast<unsigned>(pcm.size()),
                                                              rate, channels));
      // The reader may refuse what was decoded; if it takes it, the sound has to end or fail a
      // read within 5000 blocks, 50 s of playout.
      if (r)
        ReadAll(*r, 480, 48000, nullptr, 5000);
    }
  }
}

}  // namespace
}  // namespace voip2
