// The delivery tap: stream names a peer id cannot turn into a path, files
// only inside the folder and only the owner's, one file per picture size,
// and frames it cannot read left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "corvane/frame_tap.h"
#include "frame/mask_frame_account.h"
#include "frame/video_frame.h"

namespace {

// Gives the frame a matching buffer, length, width and height, with all three I420 planes set to
// one value. For 16x8 the size is 16 * 8 * 3 / 2 = 192 bytes. The buffer has to be allocated
// before it is filled.
void Picture(webrtc::VideoFrame& f, uint32_t w, uint32_t h, uint8_t luma) {
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  EXPECT_EQ(f.VerifyAndAllocate(size), 0);
  std::memset(f.Buffer(), luma, size);
  f.SetLength(size);
  f.SetWidth(w);
  f.SetHeight(h);
}

TEST(FrameTap, StreamNamesStayInsideTheFolderAndApart) {
  EXPECT_EQ(corvane::FrameTap::StreamName("@preview"), "@preview");
  EXPECT_EQ(corvane::FrameTap::StreamName("bob@example.org"), "bob@example.org");
  std::set<std::string> names;
  // The last two ids differ only after 300 equal characters, so cutting alone would give them one
  // name, and "a/b" would meet "a_b" if a slash merely became an underscore. The explicit length 3
  // keeps the zero byte inside the string.
  const std::string peers[] = {"../../etc/x", "a/b", "a_b", "", "..", std::string(300, 'z'), std::string("a\0b", 3),
                               std::string(300, 'z') + "!"};
  for (const std::string& peer : peers) {
    const std::string name = corvane::FrameTap::StreamName(peer);
    EXPECT_EQ(name.find('/'), std::string::npos) << peer;
    EXPECT_EQ(name.find('\0'), std::string::npos) << peer;
    EXPECT_NE(name, "..");
    EXPECT_LE(name.size(), 64u + 9u) << "bounded";
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 8u) << "different ids, different files";
}

TEST(FrameTap, WritesOwnerOnlyPicturesPerStreamAndSize) {
  const std::string folder = ::testing::TempDir() + "frame_tap_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  {
    // The tap lives in this inner block so that it is destroyed before the files are measured;
    // output it still held back would otherwise be missing from the sizes below.
    corvane::FrameTap tap(folder);
    webrtc::VideoFrame small, big;
    Picture(small, 16, 8, 50);
    Picture(big, 32, 16, 200);
    small.SetTimeStamp(9000);
    tap.RenderVideoFrameI420("@preview", small);
    // The same picture again must be appended to the 16x8 file, not replace it.
    tap.RenderVideoFrameI420("@preview", small);
    tap.RenderVideoFrameI420("@preview", big);
    tap.RenderVideoFrameI420("../bob", small);
    webrtc::VideoFrame empty;
    tap.RenderVideoFrameI420("@preview", empty);  // nothing to read: left alone
    webrtc::VideoFrame shortData;
    Picture(shortData, 16, 8, 1);
    // The buffer still holds 192 bytes but the frame now claims 10, too few for 16x8. If it were
    // written, the size and line count below would show a third picture.
    shortData.SetLength(10);
    tap.RenderVideoFrameI420("@preview", shortData);
  }
  struct stat st {};
  ASSERT_EQ(stat((folder + "/@preview_16x8.y4m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string header = "YUV4MPEG2 W16 H8 F30:1 Ip A1:1 C420jpeg\n";
  // The header is 40 bytes and each picture is the 6 bytes of "FRAME\n" plus 192 of data, so two
  // pictures make 40 + 2 * 198 = 436.
  EXPECT_EQ(st.st_size, static_cast<off_t>(header.size() + 2 * (6 + 16 * 8 * 3 / 2)));
  std::ifstream times(folder + "/@preview_16x8.txt");
  std::string line;
  int lines = 0;
  while (std::getline(times, line)) {
    ++lines;
    double ms = 0;
    unsigned ts = 0, render = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf %u %u", &ms, &ts, &render), 3) << line;
    EXPECT_EQ(ts, 9000u);
  }
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(stat((folder + "/@preview_32x16.y4m").c_str(), &st), 0);
  EXPECT_EQ(stat((folder + "/" + corvane::FrameTap::StreamName("../bob") + "_16x8.y4m").c_str(), &st), 0);
}

// The masked frames' stages: with none timed no file; with some, one
// owner-only line a stage (name, frames, ms, CPU ms), the account left as
// it is for the next write.
TEST(FrameTap, WritesTheMaskedFramesStagesWhenThereAreSome) {
  const std::string folder = ::testing::TempDir() + "frame_tap_stages_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string file = folder + "/" + corvane::FrameTap::kMaskStagesFile;
  // The stage account is shared by the whole process, so it is emptied first; stages timed by an
  // earlier test would make the tap write a file here.
  webrtc::TakeFrameStages();
  { corvane::FrameTap tap(folder); }
  struct stat st {};
  EXPECT_NE(stat(file.c_str(), &st), 0) << "no stage timed, no file";
  webrtc::AddFrameStage(webrtc::FrameStage::kDraw, 2.5, 1.5);
  // Both calls add to the same stage: 2 frames, 2.5 + 0.5 = 3.0 ms and 1.5 + 0.25 = 1.75 CPU ms.
  webrtc::AddFrameStage(webrtc::FrameStage::kDraw, 0.5, 0.25);
  { corvane::FrameTap tap(folder); }
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  bool drawSeen = false;
  while (std::getline(in, line)) {
    ++lines;
    char name[64] = {};
    unsigned frames = 0;
    double ms = 0, cpu = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%63[^\t]\t%u\t%lf\t%lf", name, &frames, &ms, &cpu), 4) << line;
    if (std::string(name) == "draw") {
      drawSeen = true;
      EXPECT_EQ(frames, 2u);
      EXPECT_DOUBLE_EQ(ms, 3.0);
      EXPECT_DOUBLE_EQ(cpu, 1.75);
    } else {
      EXPECT_EQ(frames, 0u) << name;
    }
  }
  EXPECT_TRUE(drawSeen);
  // Stages with no frames get a line too, so the line count equals the number of stages.
  EXPECT_EQ(lines, static_cast<int>(webrtc::FrameStage::kCount));
  EXPECT_EQ(webrtc::PeekFrameStages().frames[static_cast<int>(webrtc::FrameStage::kDraw)], 2u);
}

}  // namespace
