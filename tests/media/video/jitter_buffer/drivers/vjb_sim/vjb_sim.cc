// vjb_sim: the video receive path up to the decoder, in virtual time. Codes
// raw I420 pictures with the engine's VP8 or H.264 encoder, packetises them
// with the RTP payload writer, sends them over a scripted link (delay,
// jitter, loss, duplicates, retransmission of NACKed packets after a round
// trip, a payload-type change, hostile frames) into the RTP receiver and the
// video jitter buffer, and writes what the buffer hands out so outside
// decoders can judge it.
//
//   vjb_sim --codec vp8|h264 --size WxH --yuv FILE --out DIR [--frames N]
//           [--kbps K] [--key-every N] [--scenario NAME] [--seed S]
//           [--loss P] [--jitter MS] [--dup P] [--rtt MS] [--stap]
//
// Scenarios: clean, link (the --loss/--jitter/--dup/--rtt link), burst (the
// packets of pictures 40..49 lost), ptchange (payload type 100 from picture
// 45), hostile (an 801-packet frame after picture 20, a 4 MB frame after
// picture 40, 301 old packets after picture 70).
//
// Writes DIR/ref.{ivf,264} (the encoder's pictures), DIR/out.{ivf,264} (the
// pictures handed out; H.264 depacketised here into Annex B), DIR/out.txt
// (picture index of each handed-out frame), DIR/events.txt (one line per
// packet given to the buffer) and DIR/summary.txt (key=value; lost packets
// as sequence number/picture).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/h264_encoder.h"
#include "codec/vp8_encoder.h"
#include "jitter_buffer/jitter_buffer.h"
#include "transport/rtp_rtcp/rtp_receiver.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace {

constexpr uint32_t kFps = 30;
constexpr uint32_t kTicksPerFrame = 90000 / kFps;
constexpr uint32_t kMaxPacket = 1200;
constexpr uint32_t kSsrc = 0x1234ABCD;
constexpr double kBaseDelayMs = 20;

struct Options {
  std::string codec = "vp8", yuv, out, scenario = "clean";
  unsigned width = 0, height = 0, frames = 150, kbps = 600, keyEvery = 60, seed = 1;
  double loss = 0, jitter = 0, dup = 0, rtt = 0;
  bool stap = false;
};

struct Picture {
  std::vector<uint8_t> bytes;
  webrtc::RTPFragmentationHeader fragmentation;
  int type = webrtc::kVideoFrameDelta;
  int temporal = 0;
};

class Collector : public webrtc::VideoEncoderObserver {
 public:
  void VideoEncoder_FrameReady(const webrtc::EncodedFramePrms& prms, void* data, unsigned length,
                               webrtc::RTPFragmentationHeader* fragmentation) override {
    Picture p;
    p.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
    if (fragmentation) p.fragmentation = *fragmentation;
    p.type = prms.frameType;
    p.temporal = prms.temporalFlag;
    pictures.push_back(std::move(p));
  }
  std::vector<Picture> pictures;
};

struct Packet {
  std::vector<uint8_t> bytes;
  uint16_t seq = 0;
  int picture = -1;  // -1: injected
};

void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

std::vector<uint8_t> IvfHeader(unsigned w, unsigned h, uint32_t frames) {
  std::vector<uint8_t> hdr = {'D', 'K', 'I', 'F'};
  Put16(hdr, 0);
  Put16(hdr, 32);
  hdr.insert(hdr.end(), {'V', 'P', '8', '0'});
  Put16(hdr, w);
  Put16(hdr, h);
  Put32(hdr, kFps);
  Put32(hdr, 1);
  Put32(hdr, frames);
  Put32(hdr, 0);
  return hdr;
}

void IvfFrame(std::vector<uint8_t>& out, const uint8_t* data, uint32_t length, uint32_t pts) {
  Put32(out, length);
  Put32(out, pts);
  Put32(out, 0);
  out.insert(out.end(), data, data + length);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The receive framing back into Annex B: each unit is a two-byte length and
// one RTP payload (single NAL unit, STAP-A or FU-A).
bool Depacketise(const uint8_t* data, uint32_t length, std::vector<uint8_t>& out) {
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  std::vector<uint8_t> fu;
  uint32_t pos = 0;
  while (pos < length) {
    if (length - pos < 2) return false;
    const uint32_t unit = (data[pos] << 8) | data[pos + 1];
    pos += 2;
    if (unit < 1 || unit > length - pos) return false;
    const uint8_t* p = data + pos;
    pos += unit;
    const uint8_t type = p[0] & 0x1F;
    if (type == 24) {
      for (uint32_t i = 1; i < unit;) {
        if (unit - i < 2) return false;
        const uint32_t n = (p[i] << 8) | p[i + 1];
        i += 2;
        if (n == 0 || n > unit - i) return false;
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), p + i, p + i + n);
        i += n;
      }
    } else if (type == 28) {
      if (unit < 3) return false;
      if (p[1] & 0x80) fu.assign(1, static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
      if (fu.empty()) return false;
      fu.insert(fu.end(), p + 2, p + unit);
      if (p[1] & 0x40) {
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), fu.begin(), fu.end());
        fu.clear();
      }
    } else {
      out.insert(out.end(), kStart, kStart + 4);
      out.insert(out.end(), p, p + unit);
    }
  }
  return fu.empty();
}

size_t PayloadOffset(const std::vector<uint8_t>& b) {
  size_t front = 12;
  if (b[0] & 0x10) front += 4 + 4 * ((b[14] << 8) | b[15]);
  return front;
}

// Runs of single NAL unit packets of one picture become STAP-A packets.
std::vector<std::vector<uint8_t>> Aggregate(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> stap;
  size_t stapFront = 0;
  int inStap = 0;
  auto close = [&] {
    if (inStap == 1) {
      // One unit alone stays a single NAL unit packet.
      std::vector<uint8_t> single(stap.begin(), stap.begin() + stapFront);
      single.insert(single.end(), stap.begin() + stapFront + 3, stap.end());
      out.push_back(single);
    } else if (inStap > 1) {
      out.push_back(stap);
    }
    stap.clear();
    inStap = 0;
  };
  for (const auto& p : packets) {
    const size_t front = PayloadOffset(p);
    const uint8_t type = p[front] & 0x1F;
    const size_t nal = p.size() - front;
    if (type == 28 || (inStap && stap.size() + 2 + nal > kMaxPacket)) close();
    if (type == 28) {
      out.push_back(p);
      continue;
    }
    if (!inStap) {
      stap.assign(p.begin(), p.begin() + front);
      stap.push_back(24);
      stapFront = front;
    }
    stap[stapFront] = static_cast<uint8_t>(std::max<int>(stap[stapFront] & 0x60, p[front] & 0x60) | 24);
    stap.push_back(static_cast<uint8_t>(nal >> 8));
    stap.push_back(static_cast<uint8_t>(nal));
    stap.insert(stap.end(), p.begin() + front, p.end());
    stap[1] = p[1];  // the marker of the last unit
    inStap++;
  }
  close();
  return out;
}

std::vector<uint8_t> RtpPacket(const uint8_t* body, size_t length, bool marker, uint8_t pt, uint16_t seq,
                               uint32_t ts) {
  std::vector<uint8_t> p(body, body + length);
  p[0] = static_cast<uint8_t>(0x80 | (body[0] & 0x10));
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (pt & 0x7F));
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(kSsrc >> (24 - 8 * i));
  return p;
}

// A hostile packet: a payload the receiver accepts, with garbage behind it.
std::vector<uint8_t> HostilePacket(bool vp8, bool first, size_t bytes, uint16_t seq, uint32_t ts, uint8_t pt) {
  std::vector<uint8_t> body(12, 0);
  if (vp8) {
    body.insert(body.end(), {static_cast<uint8_t>(first ? 0x90 : 0x80), 0x80, 0x80, 0x01, 0x01});
  } else {
    body.insert(body.end(), {0x7C, static_cast<uint8_t>(first ? 0x81 : 0x01), 0x80});
  }
  body.resize(std::max(body.size(), bytes), 0x5A);
  return RtpPacket(body.data(), body.size(), false, pt, seq, ts);
}

struct Arrival {
  double at;
  uint64_t order;
  size_t packet;
  bool operator>(const Arrival& o) const { return at != o.at ? at > o.at : order > o.order; }
};

int Usage() {
  std::fprintf(stderr,
               "usage: vjb_sim --codec vp8|h264 --size WxH --yuv FILE --out DIR [--frames N] [--kbps K] "
               "[--key-every N] [--scenario clean|link|burst|ptchange|hostile] [--seed S] [--loss P] "
               "[--jitter MS] [--dup P] [--rtt MS] [--stap]\n");
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stap") {
      o.stap = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--codec") o.codec = v;
    else if (a == "--yuv") o.yuv = v;
    else if (a == "--out") o.out = v;
    else if (a == "--scenario") o.scenario = v;
    else if (a == "--size") {
      if (std::sscanf(v, "%ux%u", &o.width, &o.height) != 2) return false;
    } else if (a == "--frames") o.frames = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    else if (a == "--kbps") o.kbps = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    else if (a == "--key-every") o.keyEvery = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    else if (a == "--seed") o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    else if (a == "--loss") o.loss = std::atof(v);
    else if (a == "--jitter") o.jitter = std::atof(v);
    else if (a == "--dup") o.dup = std::atof(v);
    else if (a == "--rtt") o.rtt = std::atof(v);
    else return false;
  }
  return (o.codec == "vp8" || o.codec == "h264") && !o.yuv.empty() && !o.out.empty() && o.width && o.height &&
         o.width <= 4096 && o.height <= 4096 && o.keyEvery > 0;
}

bool Encode(const Options& o, std::vector<Picture>& pictures) {
  Collector collector;
  std::unique_ptr<webrtc::VideoEncoder> encoder;
  if (o.codec == "vp8") {
    encoder = std::make_unique<webrtc::VP8Encoder>(collector);
  } else {
    encoder = std::make_unique<webrtc::H264Encoder>(collector);
  }
  webrtc::VideoEncoderParams params;
  params.width = static_cast<uint16_t>(o.width);
  params.height = static_cast<uint16_t>(o.height);
  params.frameRate = kFps;
  params.maxKbps = o.kbps;
  params.complexity = -6;
  if (!encoder->InitVideoEncoder(params, 0) || !encoder->SetRates(o.kbps, kFps, 0)) return false;
  FILE* in = std::fopen(o.yuv.c_str(), "rb");
  if (!in) return false;
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, o.width, o.height);
  webrtc::VideoFrame frame;
  if (frame.VerifyAndAllocate(size) != 0) return false;
  frame.SetWidth(o.width);
  frame.SetHeight(o.height);
  frame.SetLength(size);
  frame.SetType(webrtc::kVideoI420);
  for (unsigned n = 0; n < o.frames && std::fread(frame.Buffer(), 1, size, in) == size; ++n) {
    frame.SetTimeStamp(n * kTicksPerFrame);
    const size_t before = collector.pictures.size();
    encoder->Encode(n % o.keyEvery == 0 ? webrtc::kEncodeKeyFrame : 0, frame);
    // Every picture keeps its place in time; a dropped one would break the
    // index the checks use.
    if (collector.pictures.size() != before + 1) {
      std::fclose(in);
      std::fprintf(stderr, "vjb_sim: picture %u not coded\n", n);
      return false;
    }
  }
  std::fclose(in);
  pictures = std::move(collector.pictures);
  return !pictures.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  const bool vp8 = o.codec == "vp8";
  const uint8_t pt = static_cast<uint8_t>(vp8 ? webrtc::kVp8PayloadType : webrtc::kH264PayloadType);
  if (o.scenario == "clean") {
    o.loss = o.jitter = o.dup = 0;
  } else if (o.scenario != "link" && o.scenario != "burst" && o.scenario != "ptchange" && o.scenario != "hostile") {
    return Usage();
  }

  std::vector<Picture> pictures;
  if (!Encode(o, pictures)) {
    std::fprintf(stderr, "vjb_sim: encoding failed\n");
    return 1;
  }

  // Reference stream and packets.
  std::vector<uint8_t> ref = vp8 ? IvfHeader(o.width, o.height, static_cast<uint32_t>(pictures.size()))
                                 : std::vector<uint8_t>();
  std::vector<Packet> packets;
  std::vector<double> sendMs;
  uint16_t seq = 1000;
  webrtc::RtpWriterVideo writer;
  webrtc::RTPVideoTypeHeader header;
  int prevTemporal = 0;
  auto send = [&](std::vector<uint8_t> bytes, int picture, double at) {
    Packet p;
    p.seq = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
    p.bytes = std::move(bytes);
    p.picture = picture;
    packets.push_back(std::move(p));
    sendMs.push_back(at);
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& pic = pictures[i];
    const uint32_t ts = static_cast<uint32_t>(i) * kTicksPerFrame;
    const double at = i * 1000.0 / kFps;
    if (vp8) {
      IvfFrame(ref, pic.bytes.data(), static_cast<uint32_t>(pic.bytes.size()), static_cast<uint32_t>(i));
    } else {
      ref.insert(ref.end(), pic.bytes.begin(), pic.bytes.end());
    }
    header.frameType = pic.type;
    if (pic.type == webrtc::kVideoFrameKey) header.keyIdx = static_cast<uint16_t>((header.keyIdx + 1) & 0x1F);
    header.pictureId = static_cast<uint16_t>(i & 0x7FFF);
    header.temporalFlag = static_cast<uint8_t>(pic.temporal);
    header.prevTemporalFlag = static_cast<uint8_t>(prevTemporal);
    prevTemporal = pic.temporal;
    webrtc::RtpFrame frame;
    if (writer.VideoFrameToRtp(static_cast<int8_t>(pt), pic.bytes.data(), static_cast<uint32_t>(pic.bytes.size()),
                               pic.fragmentation.fragmentationVectorSize ? &pic.fragmentation : nullptr, &header,
                               kMaxPacket, frame) != 0) {
      std::fprintf(stderr, "vjb_sim: picture %zu not packetised\n", i);
      return 1;
    }
    std::vector<std::vector<uint8_t>> bodies;
    for (const webrtc::RtpPacket& p : frame.packets) {
      std::vector<uint8_t> b(p.data, p.data + p.length);
      b[1] = p.marker ? 0x80 : 0;
      bodies.push_back(std::move(b));
    }
    if (!vp8 && o.stap) bodies = Aggregate(bodies);
    for (const auto& b : bodies) send(RtpPacket(b.data(), b.size(), b[1] & 0x80, pt, seq++, ts), int(i), at);

    // Hostile frames, sent after the picture they follow.
    if (o.scenario == "hostile" && (i == 20 || i == 40)) {
      const uint32_t hts = ts + kTicksPerFrame / 2;
      const int count = i == 20 ? 801 : 700;
      const size_t bytes = i == 20 ? 100 : 6000;
      for (int k = 0; k < count; ++k) send(HostilePacket(vp8, k == 0, bytes, seq++, hts, pt), -1, at + 1);
    }
    if (o.scenario == "hostile" && i == 70) {
      // 301 copies of the last packet of picture 69, long decoded.
      size_t last = packets.size();
      while (last > 0 && packets[last - 1].picture != 69) --last;
      for (int k = 0; k < 301; ++k) {
        Packet copy = packets[last - 1];
        packets.push_back(copy);
        sendMs.push_back(at + 1);
      }
    }
  }
  if (!WriteFile(o.out + (vp8 ? "/ref.ivf" : "/ref.264"), ref)) return 1;

  // The link.
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<Arrival> queue;
  uint64_t order = 0;
  std::set<uint16_t> lost;
  std::map<uint16_t, int> lostPicture;
  auto schedule = [&](size_t index, double at) { queue.push_back({at, order++, index}); };
  for (size_t k = 0; k < packets.size(); ++k) {
    const int pic = packets[k].picture;
    const bool burst = o.scenario == "burst" && pic >= 40 && pic <= 49;
    if (burst || (pic >= 0 && uniform(rng) < o.loss)) {
      lost.insert(packets[k].seq);
      lostPicture[packets[k].seq] = pic;
      continue;
    }
    const double at = sendMs[k] + kBaseDelayMs + (pic >= 0 ? o.jitter * uniform(rng) : 0);
    schedule(k, at);
    if (pic >= 0 && uniform(rng) < o.dup) schedule(k, at + 1 + o.jitter * uniform(rng));
  }
  const std::set<uint16_t> injected = lost;
  auto later = [](const Arrival& a, const Arrival& b) { return a > b; };
  std::make_heap(queue.begin(), queue.end(), later);

  webrtc::RTPReceiver receiver(false);
  receiver.InitRTPReceiver();
  receiver.RegisterReceivePayload("VP8", webrtc::kVp8PayloadType, 90000, 0, 0);
  receiver.RegisterReceivePayload("H264", webrtc::kH264PayloadType, 90000, 0, 0);
  webrtc::VCMJitterBuffer jb(0);

  std::vector<uint8_t> out = vp8 ? IvfHeader(o.width, o.height, 0) : std::vector<uint8_t>();
  std::string outList, events;
  std::set<uint16_t> nacked;
  std::map<uint16_t, size_t> bySeq;
  for (size_t k = 0; k < packets.size(); ++k) {
    if (packets[k].picture >= 0) bySeq.emplace(packets[k].seq, k);
  }
  unsigned keyRequests = 0, framesOut = 0, resent = 0, badFrames = 0;
  int64_t lastOutTs = -1;
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), later);
    const Arrival a = queue.back();
    queue.pop_back();
    const uint32_t now = static_cast<uint32_t>(a.at);
    const std::vector<uint8_t>& bytes = packets[a.packet].bytes;
    webrtc::WebRtcRTPHeader h;
    if (!webrtc::RtpHeaderParser::Parse(bytes.data(), bytes.size(), &h.header)) continue;
    bool newSsrc = false, newPayload = false;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (receiver.IncomingRTPPacket(&h, bytes.data(), static_cast<uint16_t>(bytes.size()), 0, now, newSsrc,
                                   newPayload, &payload, &length) != 0) {
      continue;
    }
    const int pic = packets[a.packet].picture;
    if (o.scenario == "ptchange" && pic >= 45) h.header.payloadType = 100;

    bool key = false;
    uint16_t nack[webrtc::VCMJitterBuffer::kMaxNackRange];
    uint32_t nackCount = 0;
    std::list<webrtc::VCMEncodedFrame*> decodable;
    jb.InsertRtpPacket(payload, length, h, now, &key, nack, &nackCount, decodable);
    keyRequests += key;
    const webrtc::JitterAndLostStatistics stats = jb.GetJE_Stat();
    char line[160];
    std::snprintf(line, sizeof line, "pkt %u %u %u %d %d %d %lld %u", now, h.header.sequenceNumber,
                  h.header.timestamp, pic, key ? 1 : 0, stats.maxJitter, static_cast<long long>(lastOutTs), nackCount);
    events += line;
    for (uint32_t n = 0; n < nackCount; ++n) {
      events += " " + std::to_string(nack[n]);
      nacked.insert(nack[n]);
      auto it = bySeq.find(nack[n]);
      if (o.rtt > 0 && it != bySeq.end() && lost.count(nack[n])) {
        // The sender resends what was lost; the copy arrives a round trip
        // after the NACK left.
        lost.erase(nack[n]);
        queue.push_back({a.at + o.rtt, order++, it->second});
        std::push_heap(queue.begin(), queue.end(), later);
        resent++;
      }
    }
    events += "\n";
    for (webrtc::VCMEncodedFrame* f : decodable) {
      const uint32_t index = f->_timeStamp / kTicksPerFrame;
      lastOutTs = f->_timeStamp;
      framesOut++;
      outList += std::to_string(index) + " " + std::to_string(f->_frameType) + "\n";
      if (vp8) {
        IvfFrame(out, f->_buffer, f->_length, index);
        if (index >= pictures.size() || pictures[index].bytes.size() != f->_length ||
            std::memcmp(pictures[index].bytes.data(), f->_buffer, f->_length) != 0) {
          badFrames++;
        }
      } else if (!Depacketise(f->_buffer, f->_length, out)) {
        badFrames++;
      }
    }
    jb.ReleaseFrames(decodable);
  }
  if (vp8 && out.size() >= 32) {
    for (int i = 0; i < 4; ++i) out[24 + i] = static_cast<uint8_t>(framesOut >> (8 * i));
  }
  const std::string ext = vp8 ? ".ivf" : ".264";
  std::string lostText, unrepairedText, nackText;
  for (uint16_t s : injected) lostText += std::to_string(s) + "/" + std::to_string(lostPicture[s]) + " ";
  for (uint16_t s : lost) unrepairedText += std::to_string(s) + " ";
  for (uint16_t s : nacked) nackText += std::to_string(s) + " ";
  std::string summary = "pictures=" + std::to_string(pictures.size()) + "\nframes_out=" + std::to_string(framesOut) +
                        "\nkey_requests=" + std::to_string(keyRequests) + "\nresent=" + std::to_string(resent) +
                        "\nbad_frames=" + std::to_string(badFrames) + "\nlost=" + lostText + "\nunrepaired=" + unrepairedText +
                        "\nnacked=" + nackText + "\npool=" + std::to_string(jb.FramesInPool()) + "\n";
  auto bytesOf = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  if (!WriteFile(o.out + "/out" + ext, out) || !WriteFile(o.out + "/out.txt", bytesOf(outList)) ||
      !WriteFile(o.out + "/events.txt", bytesOf(events)) || !WriteFile(o.out + "/summary.txt", bytesOf(summary))) {
    return 1;
  }
  std::printf("%s", summary.c_str());
  return badFrames ? 1 : 0;
}
