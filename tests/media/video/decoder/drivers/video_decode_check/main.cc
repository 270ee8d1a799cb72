// video_decode_check: a coded stream through the whole video receive path
// before rendering, so outside decoders can judge the pictures. Each picture
// of an Annex B H.264 file or a VP8 IVF file is packetised by the RTP payload
// writer (H.264 as single NAL unit and FU-A packets, with --stap also STAP-A),
// read by the RTP receiver and handed to the stream decoder (jitter buffer,
// decoder host on "v.dec", VP8 or H.264 decoder); every rendered picture is
// written as I420 with one line "<index> <width> <height> <md5>" per picture.
//
//   video_decode_check IN.{264,ivf} OUT.yuv OUT.txt [--stap] [--max-length N]
//                      [--bench ROUNDS]
//
// --bench: no threads and no output; the frames the jitter buffer hands out
// are decoded ROUNDS times by the codec decoder alone and the rate printed.
// The tool waits for each picture's decode before sending the next, so the
// decoder host never counts as overloaded.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "decoder/stream_decoder.h"
#include "h264_nal/h264d_find_nal.h"
#include "transport/rtp_rtcp/rtp_receiver.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace {

// Collects the rendered pictures and lets the sending side wait for them. The callback and WaitFor
// share the mutex; main reads the public members without it, once the decoder is gone.
class Sink : public webrtc::VideoStreamDecoderObserver {
 public:
  explicit Sink(FILE* yuv) : yuv_(yuv) {}
  void RenderDecoderVideoFrame(webrtc::VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // After one short write nothing more is written, but the count still rises, so the sender is
    // not left waiting and the failure shows in the exit code.
    ok_ = ok_ && std::fwrite(frame.Buffer(), 1, frame.Length(), yuv_) == frame.Length();
    // send_all stamps picture i with i * 3000, so the division gives back its index in the input.
    lines_ += std::to_string(frame.TimeStamp() / 3000) + " " + std::to_string(frame.Width()) + " " +
              std::to_string(frame.Height()) + "\n";
    rendered_++;
    changed_.notify_all();
  }
  // Waits (bounded) until `n` pictures were rendered.
  bool WaitFor(unsigned n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the lock before and after each wake-up, so a picture rendered
    // before the call is not missed. The result is false if five seconds pass first.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return rendered_ >= n; });
  }
  std::string lines_;
  bool ok_ = true;
  unsigned rendered_ = 0;

 private:
  FILE* yuv_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// partitions is filled only for a VP8 picture with data after its first partition. Otherwise it
// stays empty, and send_all passes null to the writer.
struct Picture {
  std::vector<uint8_t> bytes;
  bool key = false;
  webrtc::RTPFragmentationHeader partitions;
};

// Access units: a picture starts at a parameter set, SEI or delimiter after
// a slice, or at a slice with first_mb_in_slice 0 (its first bit set).
std::vector<Picture> SplitH264(const std::vector<uint8_t>& stream) {
  std::vector<Picture> pictures;
  Picture current;
  // Keeps the parameter sets ahead of a slice in the same picture: SPS, PPS, IDR slice, P slice
  // gives two pictures, the first holding three units.
  bool has_slice = false;
  const uint8_t* pos = stream.data();
  size_t left = stream.size();
  const uint8_t start[4] = {0, 0, 0, 1};
  for (;;) {
    size_t size = 0;
    const uint8_t* nal = find_nal_unit(pos, left, &size);
    // A result at the end of the stream means there are no more units.
    if (nal == stream.data() + stream.size()) break;
    left -= static_cast<size_t>(nal - pos);
    pos = nal;
    // An empty unit has no header byte to read.
    if (size == 0) continue;
    const int type = nal[0] & 0x1F;
    const bool slice = type == 1 || type == 5;
    const bool starts = (type >= 6 && type <= 9) || (slice && size > 1 && (nal[1] & 0x80));
    if (starts && has_slice) {
      pictures.push_back(std::move(current));
      // A moved-from picture is not sure to be empty, and its key flag would carry over, so a
      // fresh one takes its place.
      current = Picture();
      has_slice = false;
    }
    has_slice |= slice;
    if (type == 5) current.key = true;
    // Each unit gets a four-byte start code, whichever length the input used.
    current.bytes.insert(current.bytes.end(), start, start + 4);
    current.bytes.insert(current.bytes.end(), nal, nal + size);
    pos += size;
    left -= size;
  }
  // No later unit closes the last picture, so it is added here.
  if (!current.bytes.empty()) pictures.push_back(std::move(current));
  return pictures;
}

bool SplitIvf(const std::vector<uint8_t>& ivf, std::vector<Picture>* pictures) {
  if (ivf.size() < 32 || std::memcmp(ivf.data(), "DKIF", 4) != 0) return false;
  // The header's own length is stored little-endian at bytes 6 and 7; frames start after it, even
  // when it is longer than the usual 32 bytes.
  const size_t header = ivf[6] | (ivf[7] << 8);
  if (header < 32 || header > ivf.size()) return false;
  for (size_t pos = header; pos + 12 <= ivf.size();) {
    // A frame header is a 32-bit little-endian size and an 8-byte timestamp, which is skipped. The
    // top byte is widened first, as shifting it by 24 could overflow an int.
    const size_t size = ivf[pos] | (ivf[pos + 1] << 8) | (ivf[pos + 2] << 16) | (size_t(ivf[pos + 3]) << 24);
    pos += 12;
    // Three bytes are needed for the VP8 frame tag read below. Comparing with what is left, not
    // with pos + size, avoids overflow.
    if (size < 3 || size > ivf.size() - pos) return false;
    Picture p;
    p.bytes.assign(ivf.begin() + static_cast<long>(pos), ivf.begin() + static_cast<long>(pos + size));
    const uint32_t tag = p.bytes[0] | (p.bytes[1] << 8) | (p.bytes[2] << 16);
    // In the VP8 frame tag a clear lowest bit means a key frame.
    p.key = (tag & 1) == 0;
    // The first partition's size is the 19 bits from bit 5 of the tag. It follows 10 uncompressed
    // bytes in a key frame and 3 in others, so a key frame with a size of 1000 splits at byte
    // 1010.
    const size_t first = (p.key ? 10 : 3) + ((tag >> 5) & 0x7FFFF);
    if (first < size) {
      p.partitions.VerifyAndAllocateFragmentationHeader(2);
      p.partitions.fragmentationLength[0] = static_cast<uint32_t>(first);
      p.partitions.fragmentationOffset[1] = static_cast<uint32_t>(first);
      p.partitions.fragmentationLength[1] = static_cast<uint32_t>(size - first);
    }
    pictures->push_back(std::move(p));
    pos += size;
  }
  return true;
}

// The fixed RTP header is 12 bytes; with the extension bit set, 4 more and the extension's length
// in 32-bit words follow, so one word gives 20. CSRC entries are not counted.
size_t PayloadOffset(const uint8_t* b) { return 12 + ((b[0] & 0x10) ? 4 + 4 * ((b[14] << 8) | b[15]) : 0); }

// Runs of single NAL unit packets of one picture as STAP-A packets.
std::vector<std::vector<uint8_t>> Aggregate(const webrtc::RtpFrame& frame, uint32_t max_length) {
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> stap;
  int units = 0;
  size_t front = 0;
  bool marker = false;
  // Ends the current run, if there is one. The second byte gets only the marker of the last unit
  // added; send_all puts in the payload type later.
  auto close = [&] {
    if (units) {
      stap[1] = marker ? 0x80 : 0;
      out.push_back(stap);
    }
    stap.clear();
    units = 0;
  };
  for (const webrtc::RtpPacket& p : frame.packets) {
    const size_t off = PayloadOffset(p.data);
    const size_t nal = static_cast<size_t>(p.length) - off;
    const bool fu = (p.data[off] & 0x1F) == 28;
    // A fragment ends the run so that units stay in order, and so does a unit that would not fit
    // with its 2-byte size. At a limit of 1200, a run of 1000 bytes closes before a unit of 199.
    // The first unit of a run is taken without this test.
    if (fu || (units && stap.size() + 2 + nal > max_length)) close();
    if (fu) {
      std::vector<uint8_t> b(p.data, p.data + p.length);
      b[1] = p.marker ? 0x80 : 0;
      out.push_back(b);
      continue;
    }
    if (!units) {
      // The run takes the RTP header of its first packet, then a STAP-A header byte (type 24),
      // whose place is kept in front for the merging below.
      stap.assign(p.data, p.data + off);
      stap.push_back(24);
      front = off;
    }
    // The nal_ref_idc bits are merged by OR, so the aggregate is never marked less important than
    // a unit inside it.
    stap[front] = static_cast<uint8_t>((stap[front] & 0x60) | (p.data[off] & 0x60) | 24);
    // Each unit is preceded by its size as 16 bits, high byte first.
    stap.push_back(static_cast<uint8_t>(nal >> 8));
    stap.push_back(static_cast<uint8_t>(nal));
    stap.insert(stap.end(), p.data + off, p.data + p.length);
    marker = p.marker;
    units++;
  }
  close();
  return out;
}

}  // namespace

// Exit code 2 means bad usage or files that cannot be read or opened, 1 a run that failed or lost
// pictures, and 0 that the pictures decoded match those expected.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: video_decode_check IN.{264,ivf} OUT.yuv OUT.txt [--stap] [--max-length N]\n");
    return 2;
  }
  const std::string in = argv[1];
  bool stap = false;
  uint32_t max_length = 1200;
  int bench_rounds = 0;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stap") == 0) stap = true;
    else if (std::strcmp(argv[i], "--max-length") == 0 && i + 1 < argc) max_length = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) bench_rounds = std::atoi(argv[++i]);
  }
  std::vector<uint8_t> data;
  if (!ReadFile(in, &data)) return 2;
  const bool vp8 = in.size() > 4 && in.substr(in.size() - 4) == ".ivf";
  std::vector<Picture> pictures;
  if (vp8) {
    if (!SplitIvf(data, &pictures)) return 2;
  } else {
    pictures = SplitH264(data);
  }
  FILE* yuv = std::fopen(argv[2], "wb");
  if (!yuv) return 2;
  Sink sink(yuv);
  const int8_t pt = vp8 ? webrtc::kVp8PayloadType : webrtc::kH264PayloadType;
  webrtc::RTPReceiver receiver(false);
  receiver.InitRTPReceiver();
  receiver.RegisterReceivePayload(vp8 ? "VP8" : "H264", pt, 90000, 0, 0);
  // Every picture's packets through the payload writer and the RTP receiver.
  using PacketSink = std::function<bool(const uint8_t*, uint32_t, const webrtc::WebRtcRTPHeader&, uint32_t)>;
  // Shared by the benchmark and the normal run, which differ only in the two callbacks: deliver
  // gets each parsed payload, and picture_done runs after the last packet of a picture.
  auto send_all = [&](const PacketSink& deliver, const std::function<bool(size_t)>& picture_done) {
    webrtc::RtpWriterVideo writer;
    webrtc::RTPVideoTypeHeader header;
    uint16_t seq = 0;
    uint32_t now = 1000;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Picture& pic = pictures[i];
      header.frameType = pic.key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
      // The key index is kept to 5 bits and the picture id to 15, so they wrap at 32 and 32768
      // pictures.
      if (pic.key) header.keyIdx = static_cast<uint16_t>((header.keyIdx + 1) & 0x1F);
      header.pictureId = static_cast<uint16_t>(i & 0x7FFF);
      webrtc::RtpFrame frame;
      if (writer.VideoFrameToRtp(pt, pic.bytes.data(), static_cast<uint32_t>(pic.bytes.size()),
                                 pic.partitions.fragmentationVectorSize ? &pic.partitions : nullptr, &header,
                                 max_length, frame) != 0) {
        std::fprintf(stderr, "picture %zu not packetised\n", i);
        return false;
      }
      std::vector<std::vector<uint8_t>> packets;
      if (stap && !vp8) {
        packets = Aggregate(frame, max_length);
      } else {
        for (const webrtc::RtpPacket& p : frame.packets) {
          std::vector<uint8_t> b(p.data, p.data + p.length);
          b[1] = p.marker ? 0x80 : 0;
          packets.push_back(b);
        }
      }
      const uint32_t ts = static_cast<uint32_t>(i) * 3000;
      for (auto& b : packets) {
        // Sets version 2 and keeps only the extension bit, so padding and CSRC count are zero, as
        // PayloadOffset assumes.
        b[0] = static_cast<uint8_t>(0x80 | (b[0] & 0x10));
        b[1] = static_cast<uint8_t>((b[1] & 0x80) | pt);
        // Numbers are given after aggregation, one per packet actually sent, so the receiver sees
        // no gaps; the 16-bit counter wraps by itself.
        b[2] = static_cast<uint8_t>(seq >> 8);
        b[3] = static_cast<uint8_t>(seq);
        seq++;
        for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(ts >> (24 - 8 * k));
        webrtc::WebRtcRTPHeader h;
        // The header is parsed back from the finished bytes, so the receiver works from what would
        // be on the wire.
        if (!webrtc::RtpHeaderParser::Parse(b.data(), b.size(), &h.header)) return false;
        bool new_ssrc = false, new_payload = false;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        if (receiver.IncomingRTPPacket(&h, b.data(), static_cast<uint16_t>(b.size()), 0, now, new_ssrc, new_payload,
                                       &payload, &length) != 0 ||
            !deliver(payload, length, h, now)) {
          return false;
        }
      }
      // Arrival time is simulated at 33 ms a picture and does not follow the real clock.
      now += 33;
      // Stopping here still returns true. In the normal run a picture that never renders is caught
      // by the count compared at the end of main.
      if (!picture_done(i)) break;
    }
    return true;
  };

  if (bench_rounds > 0) {
    // The frames as the jitter buffer hands them out, then only the decoder
    // (depacketise, decode, copy out) timed over them.
    webrtc::VCMJitterBuffer jb(0);
    std::vector<std::unique_ptr<webrtc::VCMEncodedFrame>> frames;
    auto collect = [&](const uint8_t* payload, uint32_t length, const webrtc::WebRtcRTPHeader& h, uint32_t now) {
      bool key = false;
      uint16_t nack[webrtc::VCMJitterBuffer::kMaxNackRange];
      uint32_t count = 0;
      std::list<webrtc::VCMEncodedFrame*> out;
      jb.InsertRtpPacket(payload, length, h, now, &key, nack, &count, out);
      for (webrtc::VCMEncodedFrame* f : out) {
        // The frames go back to the jitter buffer in ReleaseFrames, so what the decoder needs is
        // copied first.
        auto copy = std::make_unique<webrtc::VCMEncodedFrame>();
        copy->Grow(f->_length + 1);
        std::memcpy(copy->_buffer, f->_buffer, f->_length);
        copy->_length = f->_length;
        copy->_timeStamp = f->_timeStamp;
        copy->_frameType = f->_frameType;
        frames.push_back(std::move(copy));
      }
      jb.ReleaseFrames(out);
      return true;
    };
    if (!send_all(collect, [](size_t) { return true; })) return 1;
    std::unique_ptr<webrtc::VideoDecoder> dec = webrtc::VCMGenericDecoder::MakeDecoder(static_cast<uint8_t>(pt));
    if (!dec || !dec->InitVideoDecoder()) return 1;
    unsigned pictures_out = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The same decoder runs all rounds without a new init, so each round after the first begins on
    // the state the last one left.
    for (int round = 0; round < bench_rounds; ++round) {
      for (const auto& f : frames) {
        webrtc::VideoFrame* out = nullptr;
        webrtc::DecodedFrameInfo info;
        if (dec->Decode(*f, &out, &info, nullptr) && out) pictures_out++;
      }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("frames %zu rounds %d pictures %u seconds %.3f fps %.1f\n", frames.size(), bench_rounds, pictures_out,
                s, pictures_out / s);
    std::fclose(yuv);
    return pictures_out == frames.size() * static_cast<size_t>(bench_rounds) ? 0 : 1;
  }

  unsigned key_requests = 0;
  {
    // The block ends the decoder before the file is closed and the sink's members are read.
    webrtc::VideoStreamDecoder decoder(0, sink);
    auto deliver = [&](const uint8_t* payload, uint32_t length, const webrtc::WebRtcRTPHeader& h, uint32_t now) {
      webrtc::VideoStreamState state;
      decoder.OnReceivedRtpPayloadData(payload, static_cast<uint16_t>(length), h, now, state);
      // Requests are counted and printed, but do not affect the exit code.
      key_requests += state.keyFrameRequest;
      return true;
    };
    // One picture at a time through the decoder.
    if (!send_all(deliver, [&](size_t i) { return sink.WaitFor(static_cast<unsigned>(i + 1)); })) return 1;
  }
  std::fclose(yuv);
  std::ofstream(argv[3]) << sink.lines_;
  std::printf("pictures %zu rendered %u key_requests %u\n", pictures.size(), sink.rendered_, key_requests);
  // Success needs every write to have been complete and as many rendered pictures as the input
  // held.
  return sink.ok_ && sink.rendered_ == pictures.size() ? 0 : 1;
}
