#include "file/wav_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

class WavFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Inside the test's own working folder.
    char tmpl[] = "wav_file_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& f : made_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) {
    made_.push_back(dir_ + "/" + name);
    return made_.back();
  }
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }
  Bytes ReadFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string dir_;
  std::vector<std::string> made_;
};

void Put(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Chunk(Bytes& b, const char* tag, const Bytes& body) {
  Put(b, tag);
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * bits / 8);
  Put16(f, channels * bits / 8);
  Put16(f, bits);
  return f;
}
Bytes Extensible(const Bytes& subFormatHead) {
  Bytes f = Fmt(0xFFFE, 2, 44100, 24);
  Put16(f, 22);
  Put16(f, 24);
  Put32(f, 3);
  f.insert(f.end(), subFormatHead.begin(), subFormatHead.end());
  const uint8_t tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  f.insert(f.end(), tail, tail + sizeof(tail));
  return f;
}
Bytes Riff(const std::vector<std::pair<const char*, Bytes>>& chunks) {
  Bytes b;
  Put(b, "RIFF");
  Put32(b, 0);
  Put(b, "WAVE");
  for (const auto& c : chunks) Chunk(b, c.first, c.second);
  return b;
}
const Bytes kSamples = {1, 2, 3, 4, 5, 6, 7, 8};

TEST_F(WavFileTest, OpensWhatItShouldAndRefusesTheRest) {
  Bytes oddList = {'I', 'N', 'F', 'O', 'x'};
  struct Case {
    const char* name;
    Bytes file;
    bool opens;
    int rate = 0, channels = 0, bits = 0;
  };
  const Case cases[] = {
      {"canonical", Riff({{"fmt ", Fmt(1, 1, 16000, 16)}, {"data", kSamples}}), true, 16000, 1, 16},
      {"list between", Riff({{"fmt ", Fmt(1, 2, 48000, 16)}, {"LIST", Bytes(26, 'a')}, {"data", kSamples}}),
       true, 48000, 2, 16},
      // An odd chunk is followed by its pad byte.
      {"odd list", [&] {
         Bytes b = Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"LIST", oddList}});
         b.push_back(0);
         Chunk(b, "data", kSamples);
         return b;
       }(), true, 8000, 1, 16},
      {"extensible pcm", Riff({{"fmt ", Extensible({0x01, 0x00, 0x00, 0x00})}, {"data", kSamples}}), true,
       44100, 2, 24},
      {"extensible float", Riff({{"fmt ", Extensible({0x03, 0x00, 0x00, 0x00})}, {"data", kSamples}}), false},
      {"extensible short", Riff({{"fmt ", Fmt(0xFFFE, 2, 44100, 16)}, {"data", kSamples}}), false},
      {"float", Riff({{"fmt ", Fmt(3, 1, 48000, 32)}, {"data", kSamples}}), false},
      {"data first", Riff({{"data", kSamples}, {"fmt ", Fmt(1, 1, 16000, 16)}}), false},
      {"no data", Riff({{"fmt ", Fmt(1, 1, 16000, 16)}}), false},
      {"short fmt", Riff({{"fmt ", Bytes(14, 1)}, {"data", kSamples}}), false},
      {"zero channels", Riff({{"fmt ", Fmt(1, 0, 16000, 16)}, {"data", kSamples}}), false},
      {"not riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
      {"not wave", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) {
    auto r = WavReader::Create();
    const int rc = r->OpenFile(WriteFile("case.wav", c.file).c_str());
    EXPECT_EQ(c.opens ? 0 : -1, rc) << c.name;
    EXPECT_EQ(c.opens, r->IsOpened()) << c.name;
    if (!c.opens) continue;
    EXPECT_EQ(c.rate, r->GetSampleRateHz()) << c.name;
    EXPECT_EQ(c.channels, r->GetNumChannels()) << c.name;
    EXPECT_EQ(c.bits, r->GetBitsPerSample()) << c.name;
    EXPECT_EQ(8u, r->DataSizeInBytes()) << c.name;
    uint8_t buf[8];
    EXPECT_EQ(8, r->Read(buf, 8)) << c.name;
    EXPECT_EQ(1, buf[0]) << c.name;
  }
}

TEST_F(WavFileTest, TwentyChunksWithoutDataAreRefused) {
  std::vector<std::pair<const char*, Bytes>> chunks = {{"fmt ", Fmt(1, 1, 16000, 16)}};
  for (int i = 0; i < 18; ++i) chunks.push_back({"junk", Bytes(2, 0)});
  auto r = WavReader::Create();
  chunks.push_back({"data", kSamples});  // the 20th chunk
  EXPECT_EQ(0, r->OpenFile(WriteFile("twenty.wav", Riff(chunks)).c_str()));
  chunks.insert(chunks.begin() + 1, {"junk", Bytes(2, 0)});  // now the 21st
  EXPECT_EQ(-1, r->OpenFile(WriteFile("twentyone.wav", Riff(chunks)).c_str()));
}

TEST_F(WavFileTest, ReadingStopsAtTheEndOfTheDataChunk) {
  Bytes file = Riff({{"fmt ", Fmt(1, 1, 16000, 16)}, {"data", kSamples}, {"LIST", Bytes(40, 'z')}});
  auto r = WavReader::Create();
  EXPECT_EQ(-1, r->Read(nullptr, 4)) << "no file";
  ASSERT_EQ(0, r->OpenFile(WriteFile("trailing.wav", file).c_str()));
  uint8_t buf[64];
  EXPECT_EQ(0, r->Read(buf, -5));
  EXPECT_EQ(6, r->Read(buf, 6));
  EXPECT_EQ(2, r->Read(buf, 64));
  EXPECT_EQ(0, r->Read(buf, 64));
  EXPECT_EQ(-1, r->Rewind());
  EXPECT_EQ(0, r->CloseFile());
  EXPECT_FALSE(r->IsOpened());
  EXPECT_EQ(-1, r->Read(buf, 4));
  EXPECT_EQ(16000, r->GetSampleRateHz()) << "the last file's format stays";
}

TEST_F(WavFileTest, WriterKeepsTheHeaderCurrent) {
  auto w = WavWriter::Create();
  EXPECT_FALSE(w->Write(kSamples.data(), 8)) << "no file";
  w->SetSampleRateHz(16000);
  w->SetNumChannels(2);
  w->SetBitsPerSample(16);
  const std::string p = Path("out.wav");
  ASSERT_EQ(0, w->OpenFile(p.c_str()));
  Bytes b = ReadFile(p);
  ASSERT_EQ(44u, b.size());
  EXPECT_EQ(0xFFFFFFF8u, Get32(b, 4));
  EXPECT_EQ(0xFFFFFFD4u, Get32(b, 40));

  Bytes block(320, 0x5A);
  EXPECT_TRUE(w->Write(block.data(), 320));
  EXPECT_TRUE(w->Write(block.data(), -1));
  b = ReadFile(p);
  ASSERT_EQ(364u, b.size());
  EXPECT_EQ(356u, Get32(b, 4));
  EXPECT_EQ(320u, Get32(b, 40));
  const Bytes expectHead = {'R', 'I', 'F', 'F', 0x64, 0x01, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0x3E, 0, 0, 0x00, 0xFA, 0, 0,
                            4, 0, 16, 0, 'd', 'a', 't', 'a', 0x40, 0x01, 0, 0};
  EXPECT_EQ(expectHead, Bytes(b.begin(), b.begin() + 44));

  // A later format change reaches the header at close.
  w->SetFormat(true);
  w->SetBitsPerSample(32);
  EXPECT_EQ(0, w->CloseFile());
  EXPECT_FALSE(w->IsOpened());
  b = ReadFile(p);
  EXPECT_EQ(3, b[20]);
  EXPECT_EQ(32, b[34]);

  ASSERT_EQ(0, w->OpenFile(p.c_str()));
  EXPECT_EQ(0, w->CloseFile());
  b = ReadFile(p);
  ASSERT_EQ(44u, b.size());
  EXPECT_EQ(36u, Get32(b, 4));
  EXPECT_EQ(0u, Get32(b, 40));
  EXPECT_EQ(-1, w->Rewind());
}

TEST_F(WavFileTest, RoundTripAndPathLimits) {
  auto w = WavWriter::Create();
  w->SetSampleRateHz(8000);
  w->SetNumChannels(1);
  w->SetBitsPerSample(16);
  const std::string p = Path("rt.wav");
  ASSERT_EQ(0, w->OpenFile(p.c_str()));
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  EXPECT_TRUE(w->Write(data.data(), 600));
  EXPECT_TRUE(w->Write(data.data() + 600, 400));
  w.reset();  // the destructor closes
  auto r = WavReader::Create();
  ASSERT_EQ(0, r->OpenFile(p.c_str()));
  Bytes back(1200);
  EXPECT_EQ(1000, r->Read(back.data(), 1200));
  back.resize(1000);
  EXPECT_EQ(data, back);

  // 1023 characters are accepted, 1024 refused by both, before any file is
  // touched.
  std::string longName = dir_ + "/";
  longName += std::string(1023 - longName.size(), 'n');
  ASSERT_EQ(1023u, longName.size());
  const std::string tooLong = longName + "n";
  auto w2 = WavWriter::Create();
  EXPECT_EQ(-1, w2->OpenFile(tooLong.c_str()));
  EXPECT_EQ(-1, r->OpenFile(tooLong.c_str()));
  EXPECT_TRUE(r->IsOpened()) << "a refused path leaves the open file alone";
  EXPECT_EQ(-1, w2->OpenFile(nullptr));
  EXPECT_EQ(-1, w2->OpenFile((dir_ + "/missing/x.wav").c_str()));
  // 1023 characters reach the file system (where a name above 255 fails).
  EXPECT_EQ(-1, r->OpenFile(longName.c_str()));
  EXPECT_FALSE(r->IsOpened());
}

TEST_F(WavFileTest, TruncatedAndCorruptedFilesNeverReadPastWhatIsThere) {
  Bytes good = Riff({{"fmt ", Extensible({0x01, 0x00, 0x00, 0x00})},
                     {"LIST", Bytes(11, 'q')},
                     {"data", Bytes(64, 0x11)}});
  good.insert(good.end() - 64 - 8, 0);  // the LIST pad byte
  auto r = WavReader::Create();
  const std::string p = Path("fuzz.wav");
  std::vector<uint8_t> buf(256);
  auto tryOpen = [&](const Bytes& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), b.size());
    if (r->OpenFile(p.c_str()) != 0) return false;
    int total = 0, n;
    while ((n = r->Read(buf.data(), 37)) > 0) total += n;
    EXPECT_LE(static_cast<size_t>(total), b.size());
    EXPECT_LE(static_cast<uint32_t>(total), r->DataSizeInBytes());
    return true;
  };
  ASSERT_TRUE(tryOpen(good));
  int opened = 0;
  for (size_t len = 0; len < good.size(); ++len) {
    opened += tryOpen(Bytes(good.begin(), good.begin() + len));
  }
  // Only cuts inside the data chunk still open (as a short file).
  EXPECT_EQ(64, opened);
  std::mt19937 rng(29);
  for (int i = 0; i < 3000; ++i) {
    Bytes b = good;
    const int flips = 1 + rng() % 4;
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    tryOpen(b);
  }
}

}  // namespace
}  // namespace webrtc
