/*
 * Feeds encoded frames to RtpWriterVideo and RtpWriterAudio and checks the resulting RtpFrame byte
 * by byte. The video tests cover splitting H.264 NAL units and VP8 partitions under a maximum
 * packet length, with the frame's metadata carried in a header extension. The audio tests cover
 * plain packets and RED packets that join a primary and a redundant block. A writer remembers
 * earlier frames, so some calls only prepare the state for the next one. Refused input must return
 * -1, and where the frame is checked afterwards it is empty.
 */
#include "transport/rtp_rtcp/rtp_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace webrtc {
namespace {

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Puts a four-byte start code before each NAL unit, giving the writer the boundaries it splits the
// stream on.
std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// The size must be at least 1 for the header byte. Body bytes run from 0x10 to 0xD7, so no start
// code can appear inside a unit and split it early.
std::vector<uint8_t> Nal(uint8_t header, size_t size) {
  std::vector<uint8_t> n(size);
  n[0] = header;
  for (size_t i = 1; i < size; ++i) n[i] = static_cast<uint8_t>(0x10 + i % 200);  // never 0 or 1
  return n;
}

TEST(RtpWriterVideo, H264SingleNalsAndFuA) {
  RtpWriterVideo writer;
  RTPVideoTypeHeader h;
  h.pictureId = 0x1234;
  h.keyIdx = 3;
  h.frameType = kVideoFrameRecovery;
  h.temporalFlag = 1;
  h.prevTemporalFlag = 0;
  h.rotation = RTPVideoTypeHeader::RotationCode(-90);
  ASSERT_EQ(h.rotation, 192);
  auto sps = Nal(0x67, 12), idr = Nal(0x65, 3000);
  auto stream = AnnexB({sps, idr});
  RtpFrame frame;
  ASSERT_EQ(writer.VideoFrameToRtp(kH264PayloadType, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                                   &h, 1172, frame),
            0);
  ASSERT_EQ(frame.packets.size(), 4u);
  // 12 bytes of RTP header, 4 of extension header and one 4-byte extension word; the codec payload
  // starts here.
  const int front = 20;
  for (const RtpPacket& p : frame.packets) {
    // Only the extension bit is set; the version bits are still zero in the writer's output.
    EXPECT_EQ(p.data[0], 0x10);
    EXPECT_EQ(BE16(p.data + 12), 0xBEEB);
    EXPECT_EQ(BE16(p.data + 14), 1);
    EXPECT_EQ(BE16(p.data + 16), 0x1234);
    // key index 3, recovery, this frame's temporal flag, rotation 192
    EXPECT_EQ(BE16(p.data + 18), (3 << 11) | (1 << 10) | (1 << 9) | 192);
    EXPECT_LE(p.length, 1172);
  }
  // The 12-byte unit fits, so it travels whole with its own header byte. The marker waits for the
  // last packet of the frame.
  EXPECT_EQ(frame.packets[0].length, front + 12);
  EXPECT_EQ(frame.packets[0].data[front], 0x67);
  EXPECT_FALSE(frame.packets[0].marker);
  // 2999 bytes after the NAL header in pieces of 1150, 1150, 699.
  const size_t data[] = {1150, 1150, 699};
  // Starts past the NAL header, which is not copied: its bits are spread over the two FU bytes.
  size_t at = 1;
  for (int i = 0; i < 3; ++i) {
    const RtpPacket& p = frame.packets[1 + i];
    EXPECT_EQ(p.length, front + 2 + static_cast<int>(data[i]));
    // The indicator keeps the reference bits of 0x65 and takes type 28, giving 0x7C. The next byte
    // carries the original type 5 with a start or end bit: 0x85, 0x05, 0x45.
    EXPECT_EQ(p.data[front], (0x65 & 0x60) | 28);
    EXPECT_EQ(p.data[front + 1], 5 | (i == 0 ? 0x80 : 0) | (i == 2 ? 0x40 : 0));
    EXPECT_EQ(0, std::memcmp(p.data + front + 2, idr.data() + at, data[i]));
    EXPECT_EQ(p.marker, i == 2);
    at += data[i];
  }

  std::vector<uint8_t> no_start_code = {0x67, 1, 2, 3};
  EXPECT_EQ(writer.VideoFrameToRtp(kH264PayloadType, no_start_code.data(), 4, nullptr, &h, 1172, frame), -1);
  // The frame still held four packets from the successful call, so a refusal must clear it.
  EXPECT_TRUE(frame.packets.empty());
  EXPECT_EQ(writer.VideoFrameToRtp(99, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, &h, 1172, frame),
            -1);
  EXPECT_EQ(writer.VideoFrameToRtp(kH264PayloadType, stream.data(), 0, nullptr, &h, 1172, frame), -1);
  // 22 bytes are used up by the 20 in front and the 2 FU bytes, leaving none for data.
  EXPECT_EQ(writer.VideoFrameToRtp(kH264PayloadType, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                                   &h, 22, frame),
            -1)
      << "no room for a fragment";
  // A maximum above the packet slot is held to the slot.
  ASSERT_EQ(writer.VideoFrameToRtp(kH264PayloadType, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                                   &h, 9000, frame),
            0);
  for (const RtpPacket& p : frame.packets) EXPECT_LE(p.length, kRtpMaxPacketLength);
}

TEST(RtpWriterVideo, Vp8DescriptorAndRotationExtension) {
  RtpWriterVideo writer;
  RTPVideoTypeHeader h;
  h.pictureId = 300;
  h.keyIdx = 0;
  h.frameType = kVideoFrameKey;
  h.rotation = 64;
  std::vector<uint8_t> frame_bytes(2500, 0x5A);
  RTPFragmentationHeader parts;
  parts.VerifyAndAllocateFragmentationHeader(2);
  // Offset 0 is never assigned, so the test relies on the allocation zeroing it. The partitions
  // then tile the frame: 0 to 100 and 100 to 2500.
  parts.fragmentationLength[0] = 100;
  parts.fragmentationOffset[1] = 100;
  parts.fragmentationLength[1] = 2400;
  RtpFrame frame;
  ASSERT_EQ(writer.VideoFrameToRtp(kVp8PayloadType, frame_bytes.data(), 2500, &parts, &h, 1172, frame), 0);
  // Partition 0 alone (partition 1 does not fit beside it), then partition 1
  // in three nearly equal pieces.
  ASSERT_EQ(frame.packets.size(), 4u);
  const int front = 20;
  // Each packet has room for 1172 - 20 - 5 = 1147 bytes. Partition 1 needs three packets for its
  // 2400 bytes and is divided evenly into 800 each, not filled as 1147, 1147, 106.
  const struct {
    int partition;
    bool start;
    int data;
  } want[] = {{0, true, 100}, {1, true, 800}, {1, false, 800}, {1, false, 800}};
  for (size_t i = 0; i < 4; ++i) {
    const RtpPacket& p = frame.packets[i];
    EXPECT_EQ(p.data[0], 0x10);
    EXPECT_EQ(BE16(p.data + 12), 0x0000);
    EXPECT_EQ(BE16(p.data + 14), 1);
    EXPECT_EQ(p.data[16], 64);
    const uint8_t* d = p.data + front;
    // 0x80 announces the extended descriptor and 0x10 the start of a partition, so only the first
    // piece of partition 1 has it.
    EXPECT_EQ(d[0], 0x80 | (want[i].start ? 0x10 : 0) | want[i].partition);
    EXPECT_EQ(d[1], 0x80 | 0x20 | 0x10) << "picture id, temporal index and key index present";
    // The top bit selects the 15-bit picture id: 300 is 0x012C, written as 0x812C.
    EXPECT_EQ(BE16(d + 2), 0x8000 | 300);
    EXPECT_EQ(d[4], 0) << "temporal index 0, no layer sync, key index 0";
    EXPECT_EQ(p.length, front + 5 + want[i].data);
    EXPECT_EQ(p.marker, i == 3);
  }
  // A recovery frame after a key frame sets the layer-sync bit; a non-kept
  // picture sets N.
  h.frameType = kVideoFrameRecovery;
  // The same writer must have sent the key frame above, because the sync bit depends on it. With a
  // null fragmentation header the whole 50 bytes go out as partition 0.
  h.temporalFlag = 1;
  ASSERT_EQ(writer.VideoFrameToRtp(kVp8PayloadType, frame_bytes.data(), 50, nullptr, &h, 1172, frame), 0);
  ASSERT_EQ(frame.packets.size(), 1u);
  EXPECT_EQ(frame.packets[0].data[front], 0x80 | 0x20 | 0x10);
  EXPECT_EQ(frame.packets[0].data[front + 4], 0x20);
  // Partitions that do not tile the frame are not trusted.
  parts.fragmentationOffset[1] = 3000;
  // An offset of 3000 lies past the 2500 bytes. The call still succeeds, but the frame is sent as
  // one partition, so every packet carries index 0.
  ASSERT_EQ(writer.VideoFrameToRtp(kVp8PayloadType, frame_bytes.data(), 2500, &parts, &h, 1172, frame), 0);
  for (const RtpPacket& p : frame.packets) EXPECT_EQ(p.data[front] & 0x07, 0);
}

// The limits follow from the RED header fields: 14 bits of timestamp offset reach 16383 and 10
// bits of length reach 1023. Too large an offset only drops the redundant block, while too long a
// block fails the call. The header value is unused when the result is -1.
struct RedCase {
  const char* what;
  uint32_t timestamp;
  size_t primary, redundant;
  uint32_t max_length;
  int result;
  int header;  // header area: 17 two blocks, 13 one block
};

TEST(RtpWriterAudio, RedForms) {
  const RedCase cases[] = {
      {"two blocks", 1960, 60, 40, 1500, 0, 17},
      {"offset beyond 14 bits: primary alone", 1000 + 16384, 60, 40, 1500, 0, 13},
      {"offset at the limit", 1000 + 16383, 60, 40, 1500, 0, 17},
      {"redundant block of 1024 bytes", 1960, 60, 1024, 1500, -1, 0},
      {"redundant block of 1023 bytes", 1960, 60, 1023, 1500, 0, 17},
      // The size check counts the real header: 12 + 5 + 40 + 60 = 117.
      {"one byte too long for the RED header", 1960, 60, 40, 116, -1, 0},
      {"fits exactly", 1960, 60, 40, 117, 0, 17},
  };
  for (const RedCase& c : cases) {
    // A new writer per case, so the previous timestamp is always the 1000 set below.
    RtpWriterAudio writer;
    std::vector<uint8_t> payload(c.primary + c.redundant);
    // The primary block comes first in the input and the redundant one after it; the packet
    // reverses that order.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i < c.primary ? 0xAA : 0xBB);
    RTPFragmentationHeader blocks;
    blocks.VerifyAndAllocateFragmentationHeader(2);
    blocks.fragmentationLength[0] = static_cast<uint32_t>(c.primary);
    blocks.fragmentationPlType[0] = 111;
    blocks.fragmentationOffset[1] = static_cast<uint32_t>(c.primary);
    blocks.fragmentationLength[1] = static_cast<uint32_t>(c.redundant);
    blocks.fragmentationPlType[1] = 112;
    RtpFrame frame;
    int8_t pt = 111;
    // A first frame sets the previous timestamp to 1000.
    ASSERT_EQ(writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, 1000, payload.data(), 10, nullptr, 1500, frame), 0);
    // The payload type is passed by reference and may be rewritten, so it is set again before the
    // call under test.
    pt = 111;
    int r = writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, c.timestamp, payload.data(),
                                   static_cast<uint32_t>(payload.size()), &blocks, c.max_length, frame);
    ASSERT_EQ(r, c.result) << c.what;
    if (r != 0) {
      EXPECT_TRUE(frame.packets.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(pt, kRedPayloadType) << c.what;
    ASSERT_EQ(frame.packets.size(), 1u);
    const RtpPacket& p = frame.packets[0];
    const uint8_t* h = p.data + 12;
    // 12 RTP bytes, 4 for the redundant block's header and 1 for the primary's; with the primary
    // alone, 12 + 1 = 13.
    if (c.header == 17) {
      EXPECT_EQ(h[0], 0x80 | 112) << c.what;
      // Offset and length share 24 bits. For 1960 the offset is 960 and the length 40, giving
      // 0x0F0028.
      uint32_t word = (h[1] << 16) | (h[2] << 8) | h[3];
      EXPECT_EQ(word >> 10, c.timestamp - 1000) << c.what;
      EXPECT_EQ(word & 0x3FF, c.redundant) << c.what;
      EXPECT_EQ(h[4], 111);
      EXPECT_EQ(p.data[17], 0xBB) << "redundant block first";
      EXPECT_EQ(p.data[17 + c.redundant], 0xAA);
      EXPECT_EQ(p.length, static_cast<int>(17 + c.redundant + c.primary));
    } else {
      EXPECT_EQ(h[0], 111) << c.what;
      EXPECT_EQ(p.data[13], 0xAA);
      EXPECT_EQ(p.length, static_cast<int>(13 + c.primary));
    }
    EXPECT_FALSE(p.marker);
  }
}

TEST(RtpWriterAudio, PlainFramesAndRefusals) {
  RtpWriterAudio writer;
  std::vector<uint8_t> payload(160, 0x7F);
  RtpFrame frame;
  int8_t pt = 0;
  ASSERT_EQ(writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, 0, payload.data(), 160, nullptr, 1472, frame), 0);
  ASSERT_EQ(frame.packets.size(), 1u);
  EXPECT_EQ(frame.packets[0].length, 172);
  EXPECT_EQ(frame.packets[0].data[0], 0);
  EXPECT_EQ(pt, 0);
  // An empty frame succeeds with no packets even though the data is null; the same input marked as
  // speech is refused below.
  EXPECT_EQ(writer.AudioFrameToRtp(kAudioFrameEmpty, 0, pt, 0, nullptr, 0, nullptr, 1472, frame), 0);
  EXPECT_TRUE(frame.packets.empty());
  EXPECT_EQ(writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, 0, nullptr, 0, nullptr, 1472, frame), -1);
  // 12 + 160 = 172 bytes are needed, one more than allowed.
  EXPECT_EQ(writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, 0, payload.data(), 160, nullptr, 171, frame), -1);
  // Fragments outside the payload are refused, not read.
  RTPFragmentationHeader bad;
  bad.VerifyAndAllocateFragmentationHeader(2);
  // The second block would end at 150 + 20 = 170, past the 160 bytes of payload.
  bad.fragmentationOffset[1] = 150;
  bad.fragmentationLength[1] = 20;
  pt = 127;
  EXPECT_EQ(writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, 0, payload.data(), 160, &bad, 1472, frame), -1);
  // RED asked for without blocks.
  EXPECT_EQ(writer.AudioFrameToRtp(kAudioFrameSpeech, 0, pt, 0, payload.data(), 160, nullptr, 1472, frame), -1);
}

}  // namespace
}  // namespace webrtc
