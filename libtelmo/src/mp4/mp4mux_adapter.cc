#include "mp4/mp4mux_adapter.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "h264_nal/h264d_find_nal.h"

namespace webrtc {

namespace {

enum NalType : int { kNalSliceNonIdr = 1, kNalSlicePartA = 2, kNalSliceIdr = 5, kNalSps = 7, kNalPps = 8 };

constexpr int kPrefixBytes = 4;
constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxSpsId = 31;

// MSB-first reader over an RBSP; every read past the end fails.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t bytes) : data_(data), bits_(bytes * 8) {}

  bool Bit(uint32_t* v) {
    if (pos_ >= bits_) return false;
    *v = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return true;
  }
  // n <= 32 bits, a byte's worth at a time.
  bool Bits(int n, uint32_t* v) {
    if (n < 0 || n > 32 || bits_ - pos_ < static_cast<size_t>(n)) return false;
    uint64_t out = 0;
    for (int left = n; left > 0;) {
      const int used = static_cast<int>(pos_ & 7);
      const int take = left < 8 - used ? left : 8 - used;
      out = (out << take) | ((data_[pos_ >> 3] >> (8 - used - take)) & ((1u << take) - 1));
      pos_ += static_cast<size_t>(take);
      left -= take;
    }
    *v = static_cast<uint32_t>(out);
    return true;
  }
  // Exp-Golomb ue(v); codes of more than 31 leading zeros are refused.
  bool Ue(uint32_t* v) {
    int zeros = 0;
    uint32_t b = 0;
    for (;;) {
      if (!Bit(&b)) return false;
      if (b) break;
      if (++zeros > 31) return false;
    }
    uint32_t rest = 0;
    if (!Bits(zeros, &rest)) return false;
    *v = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
    return true;
  }
  size_t Position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t pos_ = 0;
};

// MSB-first writer appending to a vector; Finish pads with zero bits.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  // n <= 32 bits.
  void Bits(int n, uint32_t v) {
    acc_ = (acc_ << n) | (v & ((uint64_t{1} << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }
  void Ue(uint32_t v) {
    const uint64_t code = uint64_t{v} + 1;
    int len = 0;
    while ((code >> len) > 1) ++len;
    Bits(len, 0);
    Bits(len + 1 > 32 ? 32 : len + 1, static_cast<uint32_t>(code));
  }
  void Finish() {
    if (count_ > 0) Bits(8 - count_, 0);
  }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;  // the low count_ bits are not yet written
  int count_ = 0;
};

void PutLength(uint8_t* p, int n) {
  const uint32_t v = static_cast<uint32_t>(n);
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// What one pass over an escaped unit finds.
struct EscapeScan {
  size_t size = 0;             // without trailing zero bytes
  bool copyable = true;        // escaping the unescaped payload gives these bytes back
  size_t firstEscape = SIZE_MAX;  // offset of the first 00 00 03 whose 03 goes
};

// Follows Unescape's rules without writing: false for what it refuses (two
// zero bytes before 0x00..0x02, nothing left). A 03 it keeps as data (one
// after 00 00 that ends the unit or precedes a byte above 3) would be
// escaped again on the way back, so such a unit is not copyable.
bool ScanEscapes(const uint8_t* nal, size_t size, EscapeScan* scan) {
  while (size > 0 && nal[size - 1] == 0) --size;
  scan->size = size;
  const uint8_t* p = nal;
  const uint8_t* end = nal + size;
  while (end - p >= 3) {
    p = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p - 2)));
    if (!p) break;
    if (p[1] != 0) {
      p += 2;
      continue;
    }
    if (p[2] <= 2) return false;
    if (p[2] > 3) {
      p += 3;
      continue;
    }
    if (p + 3 < end && p[3] <= 3) {
      if (scan->firstEscape == SIZE_MAX) scan->firstEscape = static_cast<size_t>(p - nal);
    } else {
      scan->copyable = false;
    }
    p += 3;
  }
  return size > 0;
}

// Removes emulation-prevention bytes. False for a payload that cannot be an
// escaped NAL unit (two zero bytes before 0x00..0x02) or that is empty.
bool Unescape(const uint8_t* nal, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  while (size > 0 && nal[size - 1] == 0) --size;
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2) {
      if (b <= 2) return false;
      if (b == 3 && i + 1 < size && nal[i + 1] <= 3) {
        zeros = 0;
        continue;
      }
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out->push_back(b);
  }
  return !out->empty();
}

void Escape(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  int zeros = 0;
  for (uint8_t b : in) {
    if (zeros >= 2 && b <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out->push_back(b);
  }
}

// Copies the bits from the reader's position through the RBSP stop bit (the
// last 1 bit of the payload). False when the header already read past it.
bool CopyRest(const std::vector<uint8_t>& rbsp, BitReader& r, BitWriter& w) {
  const uint8_t last = rbsp.back();
  int trailing = 0;
  while (!((last >> trailing) & 1)) ++trailing;
  const size_t end = (rbsp.size() - 1) * 8 - static_cast<size_t>(trailing);  // bits of the payload after its header
  if (r.Position() >= end) return false;
  uint32_t b = 0;
  while (r.Position() < end) {
    const int n = end - r.Position() < 32 ? static_cast<int>(end - r.Position()) : 32;
    if (!r.Bits(n, &b)) return false;
    w.Bits(n, b);
  }
  w.Finish();
  return true;
}

// The slot of an equal key, else the first free slot (taking a copy), else -1.
template <size_t N>
int CacheLookup(std::vector<uint8_t> (&cache)[N], const uint8_t* key, size_t length) {
  if (length == 0) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (cache[i].size() == length && std::memcmp(cache[i].data(), key, length) == 0) return static_cast<int>(i);
  }
  for (size_t i = 0; i < N; ++i) {
    if (cache[i].empty()) {
      cache[i].assign(key, key + length);
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

MP4MuxAdapter::MP4MuxAdapter() { reset(); }

MP4MuxAdapter::~MP4MuxAdapter() = default;

void MP4MuxAdapter::reset() {
  patcher_ = std::make_unique<h264_sps_id_patcher_t>();
  std::memset(patcher_->spsMap, 0, sizeof(patcher_->spsMap));
  std::memset(patcher_->ppsMap, 0, sizeof(patcher_->ppsMap));
  track_ = -1;
  waitingPps_ = true;
  waitingIdr_ = true;
  framesWritten_ = false;
}

// rbsp_ holds the unescaped unit; the rewritten one goes to rewritten_.
bool MP4MuxAdapter::Rewrite(int type) {
  rewritten_.assign(1, rbsp_[0]);
  if (type != kNalSliceNonIdr && type != kNalSlicePartA && type != kNalSliceIdr && type != kNalSps &&
      type != kNalPps) {
    rewritten_.assign(rbsp_.begin(), rbsp_.end());
    return true;
  }
  if (rbsp_.size() < 2) return false;
  h264_sps_id_patcher_t& p = *patcher_;

  if (type == kNalSps) {
    // profile_idc, constraint flags, level_idc, then seq_parameter_set_id.
    auto write = [this](uint32_t newId, uint32_t* receivedId) {
      rewritten_.resize(1);
      BitReader r(rbsp_.data() + 1, rbsp_.size() - 1);
      BitWriter w(&rewritten_);
      uint32_t plc = 0;
      if (!r.Bits(24, &plc) || !r.Ue(receivedId) || *receivedId > kMaxSpsId) return false;
      w.Bits(24, plc);
      w.Ue(newId);
      return CopyRest(rbsp_, r, w);
    };
    uint32_t id = 0;
    // The cache key is the set written with id 0, so equal sets that arrive
    // under other ids share one slot.
    if (!write(0, &id)) return false;
    const int slot = CacheLookup(p.sps, rewritten_.data() + 1, rewritten_.size() - 1);
    if (slot < 0) return false;
    p.spsMap[id] = static_cast<uint8_t>(slot);
    return write(static_cast<uint32_t>(slot), &id) ? true : false;
  }

  if (type == kNalPps) {
    // pic_parameter_set_id, then seq_parameter_set_id.
    auto write = [this, &p](uint32_t newId, uint32_t* receivedId) {
      rewritten_.resize(1);
      BitReader r(rbsp_.data() + 1, rbsp_.size() - 1);
      BitWriter w(&rewritten_);
      uint32_t spsId = 0;
      if (!r.Ue(receivedId) || !r.Ue(&spsId) || *receivedId > kMaxPpsId || spsId > kMaxSpsId) return false;
      w.Ue(newId);
      w.Ue(p.spsMap[spsId]);
      return CopyRest(rbsp_, r, w);
    };
    uint32_t id = 0;
    if (!write(0, &id)) return false;
    const int slot = CacheLookup(p.pps, rewritten_.data() + 1, rewritten_.size() - 1);
    if (slot < 0) return false;
    p.ppsMap[id] = static_cast<uint8_t>(slot);
    return write(static_cast<uint32_t>(slot), &id) ? true : false;
  }

  // Slices: first_mb_in_slice, slice_type, then pic_parameter_set_id.
  BitReader r(rbsp_.data() + 1, rbsp_.size() - 1);
  BitWriter w(&rewritten_);
  uint32_t firstMb = 0, sliceType = 0, ppsId = 0;
  if (!r.Ue(&firstMb) || !r.Ue(&sliceType) || !r.Ue(&ppsId) || ppsId > kMaxPpsId) return false;
  w.Ue(firstMb);
  w.Ue(sliceType);
  w.Ue(p.ppsMap[ppsId]);
  return CopyRest(rbsp_, r, w) ? true : false;
}

// A copyable unit keeps its bytes when nothing in it is renumbered: units
// other than slices and parameter sets, and slices whose PPS keeps its id
// (with a header Rewrite could read: it is read here from the bytes before
// the first escape, and must end before the stop bit).
bool MP4MuxAdapter::KeepsItsBytes(int type, const uint8_t* nal, size_t size, size_t firstEscape) const {
  if (type == kNalSps || type == kNalPps) return false;
  if (type != kNalSliceNonIdr && type != kNalSlicePartA && type != kNalSliceIdr) return true;
  const size_t plain = firstEscape < size ? firstEscape : size;
  if (plain < 2) return false;
  BitReader r(nal + 1, plain - 1);
  uint32_t firstMb = 0, sliceType = 0, ppsId = 0;
  if (!r.Ue(&firstMb) || !r.Ue(&sliceType) || !r.Ue(&ppsId) || ppsId > kMaxPpsId) return false;
  if (patcher_->ppsMap[ppsId] != ppsId) return false;
  // With an escape after the header the stop bit lies beyond it.
  if (firstEscape < size) return true;
  int trailing = 0;
  while (!((nal[size - 1] >> trailing) & 1)) ++trailing;
  return r.Position() < (size - 1) * 8 - static_cast<size_t>(trailing);
}

bool MP4MuxAdapter::Put(MP4E_mux_t* mux, const std::vector<uint8_t>& sample, unsigned durationMs, int kind) {
  return MP4E__put_sample(mux, track_, sample.data(), static_cast<int>(sample.size()),
                          static_cast<int>(durationMs * 90u), kind) == MP4E_OK;
}

bool MP4MuxAdapter::WriteCompressedFrame(MP4E_mux_t* mux, const uint8_t* data, size_t length, unsigned width,
                                         unsigned height, unsigned durationMs) {
  if (!mux || !data) return false;
  // The work buffers grow with the units: without memory the frame is
  // reported unwritten rather than letting the failure leave the recorder.
  try {
    return WriteUnits(mux, data, length, width, height, durationMs);
  } catch (const std::bad_alloc&) {
    carried_.clear();
    return false;
  }
}

bool MP4MuxAdapter::WriteUnits(MP4E_mux_t* mux, const uint8_t* data, size_t length, unsigned width,
                               unsigned height, unsigned durationMs) {
  int previousType = -1;
  carried_.clear();
  const uint8_t* at = data;
  size_t left = length;
  for (;;) {
    size_t size = 0;
    const uint8_t* nal = find_nal_unit(at, left, &size);
    if (size == 0) break;
    left -= static_cast<size_t>(nal + size - at);
    at = nal + size;

    const int type = nal[0] & 0x1F;
    EscapeScan scan;
    if (!ScanEscapes(nal, size, &scan)) return false;
    if (scan.copyable && KeepsItsBytes(type, nal, scan.size, scan.firstEscape)) {
      // Unescaping, rewriting and escaping again would give these bytes back.
      sample_.resize(kPrefixBytes + scan.size);
      std::memcpy(sample_.data() + kPrefixBytes, nal, scan.size);
    } else {
      if (!Unescape(nal, size, &rbsp_)) return false;
      if (!Rewrite(type)) return false;
      sample_.assign(kPrefixBytes, 0);
      Escape(rewritten_, &sample_);
    }
    const int unitBytes = static_cast<int>(sample_.size()) - kPrefixBytes;

    if (type == kNalSps) {
      if (track_ < 0) {
        MP4E_track_desc desc = {33, {'u', 'n', 'd', 0}, MP4E_KIND_VIDEO, 90000, 0, width, height};
        track_ = MP4E__add_track(mux, &desc);
        if (track_ < 0) {
          track_ = -1;
          return false;
        }
        waitingPps_ = true;
        waitingIdr_ = true;
      }
      if (MP4E__set_sps(mux, track_, sample_.data() + kPrefixBytes, unitBytes) != MP4E_OK) return false;
      continue;
    }
    if (track_ < 0) return false;
    if (type == kNalPps) {
      if (MP4E__set_pps(mux, track_, sample_.data() + kPrefixBytes, unitBytes) != MP4E_OK) return false;
      waitingPps_ = false;
      continue;
    }
    if (type == kNalSliceIdr) waitingIdr_ = false;
    if (waitingPps_ || waitingIdr_) continue;
    PutLength(sample_.data(), unitBytes);
    const bool slice = type == kNalSliceNonIdr || type == kNalSlicePartA || type == kNalSliceIdr;
    if (!slice && previousType < 0) {
      // Units ahead of the picture (SEI, delimiters) travel in its sample: a
      // sample of their own would hold no picture yet take a frame's time.
      carried_.insert(carried_.end(), sample_.begin(), sample_.end());
      continue;
    }
    const int kind = !slice || type == previousType ? MP4E_SAMPLE_CONTINUATION
                     : type == kNalSliceIdr          ? MP4E_SAMPLE_RANDOM_ACCESS
                                                     : MP4E_SAMPLE_DEFAULT;
    if (!carried_.empty()) {
      sample_.insert(sample_.begin(), carried_.begin(), carried_.end());
      carried_.clear();
    }
    if (!Put(mux, sample_, durationMs, kind)) return false;
    if (slice) previousType = type;
  }
  if (!carried_.empty()) {
    const bool ok = Put(mux, carried_, durationMs, MP4E_SAMPLE_DEFAULT);
    carried_.clear();
    if (!ok) return false;
  }
  framesWritten_ = true;
  return true;
}

}  // namespace webrtc
