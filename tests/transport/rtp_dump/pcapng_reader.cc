/*
 * Splits raw bytes into pcapng blocks and stops at the first inconsistency, which it names in
 * File::error while valid stays false. Parse walks block by block and hands the tail of interface
 * and packet blocks to ParseOptions. Numbers are copied in the host's byte order, so file and host
 * must agree on it. Blocks and packets collected before an error stay in the returned File.
 */
#include "pcapng_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace pcapng_test {

namespace {

uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Succeeds only at an end option of length zero that is also the last thing in the body. A body
// without options fails too, as "options without end".
bool ParseOptions(const std::vector<uint8_t>& body, size_t at,
                  std::multimap<uint16_t, std::string>& out, std::string& error) {
  while (at + 4 <= body.size()) {
    const uint16_t code = Get16(&body[at]);
    const uint16_t length = Get16(&body[at + 2]);
    at += 4;
    if (code == 0) {
      if (length != 0 || at != body.size()) {
        error = "bad end of options";
        return false;
      }
      return true;
    }
    // Rounds up to a multiple of four: 5 becomes 8, 12 stays 12.
    const size_t padded = (length + 3u) & ~3u;
    if (at + padded > body.size()) {
      error = "option past block";
      return false;
    }
    for (size_t i = length; i < padded; ++i) {
      if (body[at + i] != 0) {
        error = "option padding not zero";
        return false;
      }
    }
    out.emplace(code, std::string(body.begin() + at, body.begin() + at + length));
    at += padded;
  }
  error = "options without end";
  return false;
}

}  // namespace

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

File Parse(const std::vector<uint8_t>& bytes) {
  File f;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) {
      f.error = "partial block header";
      return f;
    }
    const uint32_t type = Get32(&bytes[at]);
    const uint32_t total = Get32(&bytes[at + 4]);
    // Checked before the trailing length is read at at + total - 4. Subtracting on the right keeps
    // the comparison from overflowing.
    if (total < 12 || total % 4 != 0 || total > bytes.size() - at) {
      f.error = "bad block length";
      return f;
    }
    if (Get32(&bytes[at + total - 4]) != total) {
      f.error = "trailing length differs";
      return f;
    }
    Block block{type, std::vector<uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + total - 4)};
    const std::vector<uint8_t>& b = block.body;
    if (f.blocks.empty() && type != 0x0A0D0D0A) {
      f.error = "no section header first";
      return f;
    }
    if (type == 1) {
      if (b.size() < 8) {
        f.error = "short interface block";
        return f;
      }
      Interface i;
      i.linkType = Get16(&b[0]);
      i.snapLength = Get32(&b[4]);
      if (!ParseOptions(b, 8, i.options, f.error)) return f;
      f.interfaces.push_back(i);
    } else if (type == 6) {
      if (b.size() < 20) {
        f.error = "short packet block";
        return f;
      }
      Packet p;
      p.interfaceId = Get32(&b[0]);
      p.timestamp = uint64_t{Get32(&b[4])} << 32 | Get32(&b[8]);
      p.capturedLength = Get32(&b[12]);
      p.originalLength = Get32(&b[16]);
      const size_t padded = (p.capturedLength + 3u) & ~3u;
      if (20 + padded > b.size()) {
        f.error = "packet past block";
        return f;
      }
      p.captured.assign(b.begin() + 20, b.begin() + 20 + p.capturedLength);
      // Kept as found, not checked for zeros as option padding is, so that tests can compare it.
      p.padding.assign(b.begin() + 20 + p.capturedLength, b.begin() + 20 + padded);
      if (!ParseOptions(b, 20 + padded, p.options, f.error)) return f;
      // An interface must come before the packets that refer to it.
      if (p.interfaceId >= f.interfaces.size()) {
        f.error = "packet on unknown interface";
        return f;
      }
      f.packets.push_back(std::move(p));
    }
    // The move comes last because b refers to this block's body.
    f.blocks.push_back(std::move(block));
    at += total;
  }
  f.valid = !f.blocks.empty();
  if (!f.valid) f.error = "empty";
  return f;
}

}  // namespace pcapng_test
