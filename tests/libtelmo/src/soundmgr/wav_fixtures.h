// WAV images built in memory for the sound tests: a header and chunks as a
// table, so each refused or accepted variant is one line.
#ifndef TESTS_LIBTELMO_SRC_SOUNDMGR_WAV_FIXTURES_H_
#define TESTS_LIBTELMO_SRC_SOUNDMGR_WAV_FIXTURES_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bytereader.h"

namespace soundtest {

struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
};

inline std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    unsigned extra = 0) {
  talk_base::ByteWriter w;
  w.WriteUInt16LE(tag);
  w.WriteUInt16LE(channels);
  w.WriteUInt32LE(rate);
  w.WriteUInt32LE(rate * channels * bits / 8);
  w.WriteUInt16LE(static_cast<uint16_t>(channels * bits / 8));
  w.WriteUInt16LE(bits);
  w.WriteZeros(extra);
  return w.Take();
}

inline std::vector<uint8_t> Samples(const std::vector<int16_t>& s) {
  talk_base::ByteWriter w;
  for (int16_t v : s)
    w.WriteUInt16LE(static_cast<uint16_t>(v));
  return w.Take();
}

// RIFF/WAVE around `chunks`, each followed by its pad byte when odd.
inline std::vector<uint8_t> Wav(const std::vector<Chunk>& chunks, const std::string& riff = "RIFF",
                                const std::string& form = "WAVE") {
  talk_base::ByteWriter w;
  w.WriteString(riff);
  w.WriteUInt32LE(0);
  w.WriteString(form);
  for (const Chunk& c : chunks) {
    w.WriteString(c.id);
    w.WriteUInt32LE(static_cast<uint32_t>(c.body.size()));
    w.WriteBytes(c.body);
    if (c.body.size() & 1)
      w.WriteUInt8(0);
  }
  w.OverwriteUInt32(4, static_cast<uint32_t>(w.Length() - 8));
  return w.Take();
}

inline std::vector<uint8_t> MonoWav(uint32_t rate, const std::vector<int16_t>& s) {
  return Wav({{"fmt ", FmtBody(1, 1, rate, 16)}, {"data", Samples(s)}});
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace soundtest

#endif  // TESTS_LIBTELMO_SRC_SOUNDMGR_WAV_FIXTURES_H_
