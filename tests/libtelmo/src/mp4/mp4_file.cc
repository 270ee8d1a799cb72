/*
 * Collects what the muxer writes through its callback into one byte vector, then reads that vector
 * back as boxes by path. FileSink::Write is the callback, and it also logs the pieces for the
 * order check. File parses the top level once, and All descends from there one path part at a
 * time, parsing children with Boxes on demand. A Box points into the parsed bytes, so those must
 * stay alive and unresized while a File or Box is in use.
 */
#include "mp4_file.h"

#include <cstring>
#include <sstream>

namespace mp4test {

int FileSink::Write(int64_t offset, const void* data, int64_t size, void* token) {
  auto* sink = static_cast<FileSink*>(token);
  sink->pieces.push_back({offset, size});
  // Grows but never shrinks, since a write may go back to patch earlier bytes: 4 bytes at offset
  // 24 of a 100-byte file leave it at 100.
  if (sink->bytes.size() < static_cast<size_t>(offset + size)) sink->bytes.resize(static_cast<size_t>(offset + size));
  std::memcpy(sink->bytes.data() + offset, data, static_cast<size_t>(size));
  return 0;
}

bool FileSink::StrictlyInOrder() const {
  int64_t next = 0;
  for (const Piece& p : pieces) {
    if (p.offset != next) return false;
    next += p.size;
  }
  return true;
}

uint32_t Box::U32(size_t at) const {
  // Reads past the payload give a recognisable marker, so a comparison fails instead of the test
  // crashing.
  if (at + 4 > payloadSize) return 0xDEADBEEF;
  const uint8_t* p = payload + at;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t Box::U16(size_t at) const {
  if (at + 2 > payloadSize) return 0xBEEF;
  return static_cast<uint16_t>((payload[at] << 8) | payload[at + 1]);
}

uint8_t Box::U8(size_t at) const { return at < payloadSize ? payload[at] : 0xEE; }

std::vector<Box> Boxes(const uint8_t* data, size_t size, size_t baseOffset, bool* ok) {
  std::vector<Box> out;
  size_t at = 0;
  while (at + 8 <= size) {
    const uint32_t n = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
                       data[at + 3];
    // A size of 0 would also keep the loop in place for good.
    if (n < 8 || n > size - at) {
      *ok = false;
      return out;
    }
    Box b;
    b.type.assign(reinterpret_cast<const char*>(data + at + 4), 4);
    b.offset = baseOffset + at;
    b.size = n;
    b.payload = data + at + 8;
    b.payloadSize = n - 8;
    out.push_back(b);
    at += n;
  }
  if (at != size) *ok = false;
  return out;
}

namespace {

// Bytes before the children of the boxes that hold boxes.
size_t ChildrenAt(const std::string& type) {
  if (type == "meta") return 4;
  if (type == "dref" || type == "stsd") return 8;
  if (type == "avc1") return 78;
  if (type == "mp4a") return 28;
  if (type == "mp4s") return 8;
  return 0;
}

}  // namespace

// Parsed in the body because the initializer of ok_ has run by then and cannot overwrite the
// verdict.
File::File(const std::vector<uint8_t>& bytes) : bytes_(bytes) { top_ = Boxes(bytes.data(), bytes.size(), 0, &ok_); }

// A #n picks the box to descend into and defaults to 0; the last part returns all its matches.
std::vector<Box> File::All(const std::string& path) const {
  std::vector<std::string> parts;
  std::stringstream ss(path);
  for (std::string p; std::getline(ss, p, '/');) parts.push_back(p);
  std::vector<Box> level = top_;
  std::vector<Box> found;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string want = parts[i];
    int index = 0;
    if (auto hash = want.find('#'); hash != std::string::npos) {
      index = std::stoi(want.substr(hash + 1));
      want = want.substr(0, hash);
    }
    found.clear();
    for (const Box& b : level) {
      if (b.type == want) found.push_back(b);
    }
    if (i + 1 == parts.size()) return found;
    if (static_cast<int>(found.size()) <= index) return {};
    const Box& b = found[static_cast<size_t>(index)];
    const size_t skip = ChildrenAt(b.type);
    // Without this check the unsigned subtraction below would wrap.
    if (skip > b.payloadSize) return {};
    bool ok = true;
    level = Boxes(b.payload + skip, b.payloadSize - skip, b.offset + 8 + skip, &ok);
    if (!ok) return {};
  }
  return found;
}

bool File::Find(const std::string& path, Box* out) const {
  std::vector<Box> all = All(path);
  if (all.empty()) return false;
  *out = all.front();
  return true;
}

}  // namespace mp4test
