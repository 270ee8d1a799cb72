// rtp_writer_check: runs the RTP payload writers and senders the way the
// RTP/RTCP manager does and writes every packet into an RTP dump, so that
// outside tools can judge the packets.
//
//   rtp_writer_check --out DIR [--h264 FILE.264] [--vp8 FILE.ivf] [--rotation DEG]
//                    [--red] [--dtmf DIGITS] [--pcmu FRAMES] [--max-length N]
//
// --h264: an Annex B stream; each coded picture (with the parameter sets and
//   SEI before it) is one frame, at 90 kHz and 30 frames per second.
// --vp8: an IVF file of VP8 frames; the first partition and the rest are
//   given as two partitions.
// --red: 50 audio frames as RED (payload type 127) with a redundant copy of
//   the previous frame, then one after a timestamp jump (a single block).
// --dtmf: PCMU frames every 20 ms with the digits queued as RTP events;
//   --pcmu: that many PCMU frames (with --dtmf or alone).
// Each kind goes to its own peer (UDP port 5004 H.264, 5006 VP8, 5008 RED,
// 5010 DTMF) in one dump file, whose path is printed. Time runs on a virtual
// clock, 20 ms per audio packet and 33 ms per video frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "h264_nal/h264d_find_nal.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transport/rtp_rtcp/rtp_sender.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace {

// Both are loopback addresses in host byte order; they only label packets in the dump, since no
// socket is opened here.
const uint32_t kLocalIp = 0x7F000001, kRemoteIp = 0x7F000002;

// Stands in for the network: a packet the sender passes on becomes a record of one peer in the
// dump. The dump is borrowed, so it has to outlive this object, and several transports may share
// it.
class DumpTransport : public webrtc::Transport {
 public:
  DumpTransport(pcap::RtpFileWriter* dump, std::string peer, bool audio, uint32_t port)
      : dump_(dump), peer_(std::move(peer)), audio_(audio), port_(port) {
    // The peer is made known once, here, before the first packet is written under its name.
    dump_->AddPeer(peer_);
  }
  // Follows the Transport convention of returning the number of bytes sent, so a failed dump write
  // reaches the sender as -1.
  int SendRtpPacket(const void* data, int length) override {
    packets++;
    return dump_->WriteOutgoingPacket(peer_, audio_, static_cast<const char*>(data), static_cast<unsigned>(length),
                                      kLocalIp, 40000, kRemoteIp, port_)
               ? length
               : -1;
  }
  // RTCP has no place in this dump, so it is refused as a failed send.
  int SendRTCPPacket(const void*, int) override { return -1; }
  // Counts attempts: it is raised before the write, so a packet the dump refused is included.
  int packets = 0;

 private:
  pcap::RtpFileWriter* dump_;
  std::string peer_;
  bool audio_;
  uint32_t port_;
};

// What the manager does with a written frame: complete each header and hand
// the packet to the session's sender.
struct Stream {
  // The sender is given the address of the transport member, so a Stream must stay where it was
  // built and not be copied or moved. The transport is declared before the sender and is therefore
  // destroyed after it.
  Stream(pcap::RtpFileWriter* dump, const char* peer, bool audio, uint32_t port)
      : transport(dump, peer, audio, port), sender(0, audio) {
    sender.RegisterSendTransport(&transport);
    sender.SetSendingMediaStatus(true);
  }
  // Completes the fixed 12-byte RTP header on a copy, leaving the writer's packets untouched. All
  // packets of one frame share the timestamp, while the sequence number runs on from frame to
  // frame.
  void Send(const webrtc::RtpFrame& frame, int8_t payload_type, uint32_t timestamp) {
    for (const webrtc::RtpPacket& p : frame.packets) {
      uint8_t packet[webrtc::kRtpMaxPacketLength];
      std::memcpy(packet, p.data, p.length);
      // Sets version 2 and keeps just the writer's extension bit, as an extension changes where
      // the payload begins; padding and CSRC count become zero.
      packet[0] = static_cast<uint8_t>(0x80 | (p.data[0] & 0x10));
      // The marker is the top bit above a 7-bit payload type: type 111 (0x6F) with the marker set
      // gives 0xEF.
      packet[1] = static_cast<uint8_t>((p.marker ? 0x80 : 0) | (payload_type & 0x7F));
      packet[2] = static_cast<uint8_t>(seq >> 8);
      packet[3] = static_cast<uint8_t>(seq);
      seq++;
      // Big-endian, as RTP requires: timestamp 3000 is written as 00 00 0B B8.
      for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
      std::memset(packet + 8, 0, 4);
      sender.SendBufferToNetwork(packet, static_cast<uint16_t>(p.length));
    }
  }
  DumpTransport transport;
  webrtc::RTPSender sender;
  uint16_t seq = 0;
};

// Fails only if the file can't be opened; an empty file succeeds with an empty vector, which the
// callers must handle.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Cuts an Annex B stream into coded pictures: every NAL unit up to and
// including the next slice (types 1 and 5) makes one frame.
std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> current;
  const uint8_t* pos = stream.data();
  size_t left = stream.size();
  for (;;) {
    size_t size = 0;
    const uint8_t* nal = find_nal_unit(pos, left, &size);
    // The search reports that nothing is left by returning the end of the data, not null.
    if (nal == stream.data() + stream.size()) break;
    // The bytes skipped before the NAL unit leave the count here and the unit itself at the bottom
    // of the loop, so pos + left stays at the end of the stream.
    left -= static_cast<size_t>(nal - pos);
    pos = nal;
    if (size == 0) continue;
    // The NAL unit found excludes its start code, so a uniform four-byte one is put back: a
    // 10-byte unit takes 14 bytes of the frame, whatever prefix the file used.
    const uint8_t start[4] = {0, 0, 0, 1};
    current.insert(current.end(), start, start + 4);
    current.insert(current.end(), nal, nal + size);
    // The type is the low five bits of the first byte: 0x65 gives 5 (an IDR slice), 0x41 gives 1
    // (another slice).
    int type = nal[0] & 0x1F;
    if (type == 1 || type == 5) {
      frames.push_back(current);
      // Parameter sets and SEI gathered from here on belong to the next slice. If no slice
      // follows, they are left out of the result.
      current.clear();
    }
    pos += size;
    left -= size;
  }
  return frames;
}

// Returns -1 if the file can't be read or a frame can't be written; packets of earlier frames are
// then already in the dump. A stream without slices gives no frames and still returns 0.
int RunH264(pcap::RtpFileWriter* dump, const std::string& path, uint8_t rotation, uint32_t max_length) {
  std::vector<uint8_t> stream;
  if (!ReadFile(path, &stream)) return -1;
  Stream out(dump, "h264", false, 5004);
  out.sender.RegisterPayload("H264", webrtc::kH264PayloadType, 90000);
  webrtc::RtpWriterVideo writer;
  // One header serves the whole stream, because the key index and picture id must carry on from
  // frame to frame.
  webrtc::RTPVideoTypeHeader header;
  header.rotation = rotation;
  uint32_t timestamp = 0;
  int frames = 0;
  for (const auto& picture : SplitPictures(stream)) {
    bool key = false;
    const uint8_t* pos = picture.data();
    size_t left = picture.size(), size = 0;
    for (const uint8_t* nal; (nal = find_nal_unit(pos, left, &size)) != picture.data() + picture.size();) {
      // An IDR slice is enough to make the picture a key frame, even when parameter sets come
      // before it.
      if (size && (nal[0] & 0x1F) == 5) key = true;
      // Has to come before pos moves, since it measures from the old pos: a 4-byte start code and
      // a 10-byte unit take 14 off left.
      left -= static_cast<size_t>(nal + size - pos);
      pos = nal + size;
    }
    header.frameType = key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
    // The key index has five bits and steps only on key frames, so 31 is followed by 0.
    if (key) header.keyIdx = static_cast<uint16_t>((header.keyIdx + 1) & 0x1F);
    webrtc::RtpFrame frame;
    if (writer.VideoFrameToRtp(webrtc::kH264PayloadType, picture.data(), static_cast<uint32_t>(picture.size()),
                               nullptr, &header, max_length, frame) != 0) {
      std::fprintf(stderr, "h264 frame %d not written\n", frames);
      return -1;
    }
    out.Send(frame, webrtc::kH264PayloadType, timestamp);
    // The picture id has 15 bits and steps on every frame; 32767 is followed by 0.
    header.pictureId = static_cast<uint16_t>((header.pictureId + 1) & 0x7FFF);
    // 90000 ticks per second over 30 frames gives 3000 per frame.
    timestamp += 3000;
    frames++;
  }
  std::printf("h264 frames %d packets %d\n", frames, out.transport.packets);
  return 0;
}

// Walks the IVF records and stops with -1 at the first malformed one or the first frame the writer
// refuses; a tail shorter than a record header ends the loop normally.
int RunVp8(pcap::RtpFileWriter* dump, const std::string& path, uint8_t rotation, uint32_t max_length) {
  std::vector<uint8_t> ivf;
  if (!ReadFile(path, &ivf) || ivf.size() < 32 || std::memcmp(ivf.data(), "DKIF", 4) != 0) return -1;
  // The header length is little-endian in the file (20 00 means 32) and is used instead of a fixed
  // 32, so a longer header is skipped correctly.
  size_t header_size = ivf[6] | (ivf[7] << 8);
  if (header_size < 32 || header_size > ivf.size()) return -1;
  Stream out(dump, "vp8", false, 5006);
  out.sender.RegisterPayload("VP8", webrtc::kVp8PayloadType, 90000);
  webrtc::RtpWriterVideo writer;
  webrtc::RTPVideoTypeHeader header;
  header.rotation = rotation;
  uint32_t timestamp = 0;
  int frames = 0;
  for (size_t pos = header_size; pos + 12 <= ivf.size();) {
    // A record starts with a 4-byte little-endian frame size and an 8-byte timestamp. That
    // timestamp is skipped, as the RTP time advances by a fixed step.
    size_t size = ivf[pos] | (ivf[pos + 1] << 8) | (ivf[pos + 2] << 16) | (static_cast<size_t>(ivf[pos + 3]) << 24);
    pos += 12;
    // Three bytes are needed to read the frame tag below. The loop condition guarantees that pos
    // is within the file here, so the subtraction can't wrap.
    if (size < 3 || size > ivf.size() - pos) return -1;
    const uint8_t* data = ivf.data() + pos;
    uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16);
    // In the VP8 frame tag a zero in the lowest bit means a key frame.
    bool key = (tag & 1) == 0;
    // The tag holds the first partition's size in 19 bits, without the uncompressed header before
    // it: 10 bytes in a key frame, 3 otherwise. Tag bytes 50 01 00 give 0x150, a key frame with
    // 0x150 >> 5 = 10, so first is 20.
    size_t first = (key ? 10 : 3) + ((tag >> 5) & 0x7FFFF);
    webrtc::RTPFragmentationHeader partitions;
    // If the first partition would reach or pass the end of the frame, there is no second one to
    // describe, and the frame goes to the writer whole, without a partition table.
    if (first < size) {
      partitions.VerifyAndAllocateFragmentationHeader(2);
      partitions.fragmentationLength[0] = static_cast<uint32_t>(first);
      partitions.fragmentationOffset[1] = static_cast<uint32_t>(first);
      partitions.fragmentationLength[1] = static_cast<uint32_t>(size - first);
    }
    header.frameType = key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
    if (key) header.keyIdx = static_cast<uint16_t>((header.keyIdx + 1) & 0x1F);
    webrtc::RtpFrame frame;
    if (writer.VideoFrameToRtp(webrtc::kVp8PayloadType, data, static_cast<uint32_t>(size),
                               first < size ? &partitions : nullptr, &header, max_length, frame) != 0) {
      std::fprintf(stderr, "vp8 frame %d not written\n", frames);
      return -1;
    }
    out.Send(frame, webrtc::kVp8PayloadType, timestamp);
    header.pictureId = static_cast<uint16_t>((header.pictureId + 1) & 0x7FFF);
    timestamp += 3000;
    pos += size;
    frames++;
  }
  std::printf("vp8 frames %d packets %d\n", frames, out.transport.packets);
  return 0;
}

// Sends 51 frames, each paired with the one before it, and moves the shared clock by 20 ms after
// each.
int RunRed(pcap::RtpFileWriter* dump, talk_base::FakeClock* clock) {
  Stream out(dump, "red", true, 5008);
  const int8_t kOpus = 111;
  out.sender.RegisterPayload("opus", kOpus, 48000);
  out.sender.SetSendingMediaPayloadType(kOpus);
  webrtc::RtpWriterAudio writer;
  // The first frame has no predecessor, so this filler acts as its redundant block.
  std::vector<uint8_t> previous(40, 0xA0);
  uint32_t timestamp = 1000;
  for (int i = 0; i <= 50; ++i) {
    // The last frame lies 960 + 20000 = 20960 ticks after the one before, while 14 bits reach only
    // 16383.
    if (i == 50) timestamp += 20000;  // beyond the 14-bit offset
    // Sizes vary from 60 to 66 bytes and the fill is the frame number, so a redundant copy can be
    // matched to its original.
    std::vector<uint8_t> primary(60 + i % 7, static_cast<uint8_t>(i));
    std::vector<uint8_t> payload = primary;
    payload.insert(payload.end(), previous.begin(), previous.end());
    // Block 0 is the new frame and block 1 the previous one, in the order they lie in the payload.
    // For i = 1 that is 61 bytes at offset 0, then 60 bytes at offset 61.
    webrtc::RTPFragmentationHeader blocks;
    blocks.VerifyAndAllocateFragmentationHeader(2);
    blocks.fragmentationLength[0] = static_cast<uint32_t>(primary.size());
    blocks.fragmentationPlType[0] = kOpus;
    blocks.fragmentationOffset[1] = static_cast<uint32_t>(primary.size());
    blocks.fragmentationLength[1] = static_cast<uint32_t>(previous.size());
    blocks.fragmentationPlType[1] = kOpus;
    // Starts again from the Opus type for each frame; Send uses whatever pt holds after the writer
    // has run.
    int8_t pt = kOpus;
    webrtc::RtpFrame frame;
    if (writer.AudioFrameToRtp(webrtc::kAudioFrameSpeech, 0, pt, timestamp, payload.data(),
                               static_cast<uint32_t>(payload.size()), &blocks, 1472, frame) != 0) {
      return -1;
    }
    out.Send(frame, pt, timestamp);
    previous = primary;
    // 20 ms at 48 kHz, in step with the clock below.
    timestamp += 960;
    clock->AdvanceTimeMillis(20);
  }
  std::printf("red packets %d\n", out.transport.packets);
  return 0;
}

// Queues all digits before the first audio frame, then feeds the sender frames at the audio pace.
// Digits may be empty, which leaves plain PCMU.
int RunDtmf(pcap::RtpFileWriter* dump, talk_base::FakeClock* clock, const std::string& digits, int pcmu_frames) {
  Stream out(dump, "dtmf", true, 5010);
  out.sender.RegisterPayload("PCMU", 0, 8000);
  out.sender.SetSendingMediaPayloadType(0);
  for (char c : digits) {
    // '5' becomes 5, while a letter such as 'A' gives 17 and ends the run with -1.
    int code = c == '*' ? 10 : c == '#' ? 11 : c - '0';
    if (code < 0 || code > 11 || out.sender.SendTelephoneEvent(static_cast<uint8_t>(code), 160, 10) != 0) return -1;
  }
  webrtc::RtpWriterAudio writer;
  std::vector<uint8_t> pcmu(160, 0xFF);
  uint32_t timestamp = 0;
  // An explicit frame count wins. Otherwise each digit gets 20 frames (400 ms) and 10 more follow:
  // three digits make 70 frames, or 1400 ms.
  int frames = pcmu_frames > 0 ? pcmu_frames : static_cast<int>(digits.size()) * 20 + 10;
  for (int i = 0; i < frames; ++i) {
    int8_t pt = 0;
    webrtc::RtpFrame frame;
    if (writer.AudioFrameToRtp(webrtc::kAudioFrameSpeech, 0, pt, timestamp, pcmu.data(), 160, nullptr, 1472,
                               frame) != 0) {
      return -1;
    }
    out.Send(frame, pt, timestamp);
    // 20 ms at 8 kHz is 160 samples, and PCMU has one byte per sample, hence also the 160-byte
    // frame.
    timestamp += 160;
    clock->AdvanceTimeMillis(20);
  }
  // This is what reached the transport, so it need not equal the number of frames.
  std::printf("dtmf packets %d\n", out.transport.packets);
  return 0;
}

}  // namespace

// Options are all parsed before anything runs, so their order doesn't matter. Exits with 2 for
// wrong usage, 1 if the dump can't be opened or a run failed, and 0 otherwise.
int main(int argc, char** argv) {
  std::string out_dir, h264, vp8, dtmf;
  bool red = false;
  int pcmu_frames = 0;
  int rotation = 0;
  uint32_t max_length = 1172;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop doesn't read
    // it as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--out") out_dir = value();
    else if (a == "--h264") h264 = value();
    else if (a == "--vp8") vp8 = value();
    else if (a == "--dtmf") dtmf = value();
    else if (a == "--red") red = true;
    else if (a == "--pcmu") pcmu_frames = std::atoi(value().c_str());
    else if (a == "--rotation") rotation = std::atoi(value().c_str());
    else if (a == "--max-length") max_length = static_cast<uint32_t>(std::atoi(value().c_str()));
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (out_dir.empty()) {
    std::fprintf(stderr, "usage: rtp_writer_check --out DIR [--h264 FILE] [--vp8 FILE.ivf] [--rotation DEG] "
                         "[--red] [--dtmf DIGITS] [--pcmu FRAMES] [--max-length N]\n");
    return 2;
  }
  // Installed before the dump and the senders are created, so the time they read is the virtual
  // one from the start.
  talk_base::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(1000);
  pcap::RtpFileWriter dump(out_dir);
  if (!dump.Open("rtp_writer_check")) {
    std::fprintf(stderr, "cannot open a dump in %s\n", out_dir.c_str());
    return 1;
  }
  std::printf("dump %s\n", dump.CurrentFile().c_str());
  uint8_t code = webrtc::RTPVideoTypeHeader::RotationCode(rotation);
  int failed = 0;
  // fprintf returns the number of characters written (12 here), which serves as a nonzero failure
  // flag. A failed run doesn't stop the later ones, and their success doesn't clear the flag.
  if (!h264.empty() && RunH264(&dump, h264, code, max_length) != 0) failed = std::fprintf(stderr, "h264 failed\n");
  if (!vp8.empty() && RunVp8(&dump, vp8, code, max_length) != 0) failed = std::fprintf(stderr, "vp8 failed\n");
  // Moves the shared clock on by 51 x 20 = 1020 ms, so when both are requested the DTMF packets
  // come after the RED ones.
  if (red && RunRed(&dump, &clock) != 0) failed = std::fprintf(stderr, "red failed\n");
  if ((!dtmf.empty() || pcmu_frames > 0) && RunDtmf(&dump, &clock, dtmf, pcmu_frames) != 0) {
    failed = std::fprintf(stderr, "dtmf failed\n");
  }
  dump.Close();
  return failed ? 1 : 0;
}
