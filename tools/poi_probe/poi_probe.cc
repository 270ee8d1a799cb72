// Reads a face result from a file and prints the points of interest of one of
// its faces, or copies one result over another through the result's copy
// rules and writes what the destination holds afterwards.
//
//   poi_probe [--face N] [--index I | --name NAME] RESULT
//       every index of the point-of-interest space, one line each:
//       "INDEX NAME X Y Z", or "INDEX NAME not found"; exit 1 when any fails
//   poi_probe --copy SRC BASE OUT
//       loads BASE, assigns SRC to it and writes what BASE then holds to OUT
//
// The result file, little-endian:
//   "FDR1", valid u8, timestamp u32, vertex_count i32, face_model_version i32,
//   map entries u32, each { name length u16, name, vertex index u32 },
//   slots u32, each { detected u8, landmark record (592 bytes),
//   rendering record (48 bytes), value count u32, values (float) }
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "face/face_nodes.h"
#include "base/bytereader.h"

namespace {

using mask::FaceDetectResult;

// Turns a serialized face result into a FaceDetectResult and either prints looked-up points of one
// face slot or rewrites the result after an assignment. Both modes load through LoadResult, which
// reads the whole file and hands the bytes to ParseResult; SerializeResult mirrors that parser
// field by field, so the two must change together. Lookups go through PrintPoint, whose boolean
// becomes the exit status. Usage, load and write errors exit with 2, which keeps them apart from a
// point that was not found, which exits with 1.
const char kUsage[] =
    "usage: poi_probe [--face N] [--index I | --name NAME] RESULT\n"
    "       poi_probe --copy SRC BASE OUT\n";
const char kMagic[] = "FDR1";

int Fail(const std::string& message) {
  std::fprintf(stderr, "poi_probe: %s\n", message.c_str());
  return 2;
}

// Goes through the integer's bits and memcpy, so the bit pattern survives unchanged, NaN payloads
// included.
bool ReadFloat(talk_base::ByteReader* r, float* out) {
  uint32_t bits;
  if (!r->ReadUInt32LE(&bits)) return false;
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

// Takes the record in its in-memory layout, with no per-field byte-order conversion, so Record
// must be trivially copyable and its layout is part of the file format.
template <typename Record>
bool ReadRecord(talk_base::ByteReader* r, Record* out) {
  uint8_t bytes[sizeof(Record)];
  if (!r->ReadBytes(bytes, sizeof bytes)) return false;
  std::memcpy(out, bytes, sizeof bytes);
  return true;
}

// The value count is checked against the bytes left before the resize, so a corrupt count cannot
// cause a huge allocation. With 10 bytes left, 10 / 4 = 2, and a count of 3 is refused. That check
// is also why the ReadFloat results in the loop need no test.
bool ReadSlot(talk_base::ByteReader* r, FaceDetectResult::FaceData* slot) {
  uint8_t detected;
  uint32_t count;
  if (!r->ReadUInt8(&detected) || !ReadRecord(r, &slot->landmarks) || !ReadRecord(r, &slot->rendering_parameters) ||
      !r->ReadUInt32LE(&count) || count > r->Remaining() / 4)
    return false;
  slot->detected = detected != 0;
  slot->vertices.resize(count);
  for (float& v : slot->vertices) ReadFloat(r, &v);
  return true;
}

// On failure the result may already hold map entries and slots, while the four scalar fields are
// still untouched; callers must discard it.
bool ParseResult(const std::vector<uint8_t>& bytes, FaceDetectResult* result) {
  talk_base::ByteReader r(bytes);
  std::string magic;
  uint8_t valid;
  uint32_t timestamp, vertexCount, version, entries, slots;
  if (!r.ReadString(&magic, 4) || magic != kMagic || !r.ReadUInt8(&valid) || !r.ReadUInt32LE(&timestamp) ||
      !r.ReadUInt32LE(&vertexCount) || !r.ReadUInt32LE(&version) || !r.ReadUInt32LE(&entries))
    return false;
  // The entry count needs no bound of its own, because nothing is allocated from it and the first
  // read past the end stops the loop.
  for (uint32_t i = 0; i < entries; ++i) {
    uint16_t length;
    std::string name;
    uint32_t index;
    if (!r.ReadUInt16LE(&length) || !r.ReadString(&name, length) || !r.ReadUInt32LE(&index)) return false;
    // A repeated name keeps the index of its last entry.
    result->poi_map[name] = index;
  }
  // The slot count is bounded by the bytes that could hold that many slots.
  const size_t slotBytes = 1 + mask::Landmarks::kSize + mask::RenderingParameters::kSize + 4;
  if (!r.ReadUInt32LE(&slots) || slots > r.Remaining() / slotBytes) return false;
  result->faces.resize(slots);
  for (FaceDetectResult::FaceData& slot : result->faces) {
    if (!ReadSlot(&r, &slot)) return false;
  }
  // Leftover bytes mean the counts and the content disagree, so the file is refused.
  if (r.Remaining() != 0) return false;
  result->valid = valid != 0;
  result->timestamp = timestamp;
  // The signed fields travel as unsigned bits; 0xFFFFFFFF comes back as -1.
  result->vertex_count = static_cast<int32_t>(vertexCount);
  result->face_model_version = static_cast<int32_t>(version);
  return true;
}

template <typename Record>
void WriteRecord(talk_base::ByteWriter* w, const Record& record) {
  uint8_t bytes[sizeof(Record)];
  std::memcpy(bytes, &record, sizeof bytes);
  w->WriteBytes(bytes, sizeof bytes);
}

// Entries are written in the map's iteration order and flags as 0 or 1, so reading and rewriting a
// file need not reproduce its bytes.
std::vector<uint8_t> SerializeResult(const FaceDetectResult& result) {
  talk_base::ByteWriter w;
  w.WriteString(kMagic);
  w.WriteUInt8(result.valid ? 1 : 0);
  w.WriteUInt32LE(result.timestamp);
  w.WriteUInt32LE(static_cast<uint32_t>(result.vertex_count));
  w.WriteUInt32LE(static_cast<uint32_t>(result.face_model_version));
  w.WriteUInt32LE(static_cast<uint32_t>(result.poi_map.size()));
  for (const auto& entry : result.poi_map) {
    w.WriteUInt16LE(static_cast<uint16_t>(entry.first.size()));
    w.WriteString(entry.first);
    w.WriteUInt32LE(entry.second);
  }
  w.WriteUInt32LE(static_cast<uint32_t>(result.faces.size()));
  for (const FaceDetectResult::FaceData& slot : result.faces) {
    w.WriteUInt8(slot.detected ? 1 : 0);
    WriteRecord(&w, slot.landmarks);
    WriteRecord(&w, slot.rendering_parameters);
    w.WriteUInt32LE(static_cast<uint32_t>(slot.vertices.size()));
    for (float v : slot.vertices) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      w.WriteUInt32LE(bits);
    }
  }
  return w.bytes();
}

bool LoadResult(const char* path, FaceDetectResult* result, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ParseResult(bytes, result)) {
    *error = std::string("not a face result file: ") + path;
    return false;
  }
  return true;
}

int Copy(const char* srcPath, const char* basePath, const char* outPath) {
  FaceDetectResult src, dst;
  std::string error;
  if (!LoadResult(srcPath, &src, &error) || !LoadResult(basePath, &dst, &error)) return Fail(error);
  // The destination was filled from BASE first, so whatever the assignment leaves alone shows up
  // in the output with BASE's value.
  dst = src;
  const std::vector<uint8_t> bytes = SerializeResult(dst);
  std::ofstream out(outPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) return Fail(std::string("cannot write ") + outPath);
  return 0;
}

// A non-null byName selects the lookup by name; index is then only printed, as -1 unless --index
// was also given.
bool PrintPoint(const FaceDetectResult& result, unsigned face, int index, const char* byName) {
  Rudi3R::String name(byName ? byName : "");
  Rudi3R::Vector3 p;
  const bool found = byName ? mask::GetPointOfInterestByName(result, face, name, p)
                            : mask::GetPointOfInterestByIdx(result, face, index, name, p);
  if (name.Empty()) name = "-";
  if (!found) {
    std::printf("%d %s not found\n", index, name.CString());
    return false;
  }
  // Nine significant digits are enough to recover a float exactly.
  std::printf("%d %s %.9g %.9g %.9g\n", index, name.CString(), p.x_, p.y_, p.z_);
  return true;
}

// Rejects empty text and trailing characters such as "12x". strtol clamps on overflow, and the
// clamped value then falls outside the callers' ranges.
bool ParseNumber(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long face = 0, index = -1;
  const char* name = nullptr;
  const char* path = nullptr;
  bool one = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--copy") {
      // The three paths must be the last arguments: with --copy at i = 1, argc must be 5.
      if (argc != i + 4) return Fail("--copy takes SRC BASE OUT");
      return Copy(argv[i + 1], argv[i + 2], argv[i + 3]);
    }
    const bool hasValue = i + 1 < argc;
    if (arg == "--face" && hasValue) {
      if (!ParseNumber(argv[++i], 0, 1000, &face)) return Fail("bad --face");
    } else if (arg == "--index" && hasValue) {
      if (!ParseNumber(argv[++i], -1000000, 1000000, &index)) return Fail("bad --index");
      one = true;
    } else if (arg == "--name" && hasValue) {
      name = argv[++i];
      one = true;
    } else if (!path && arg[0] != '-') {
      path = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!path) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  FaceDetectResult result;
  std::string error;
  if (!LoadResult(path, &result, &error)) return Fail(error);
  const unsigned slot = static_cast<unsigned>(face);
  if (one) return PrintPoint(result, slot, static_cast<int>(index), name) ? 0 : 1;
  bool all = true;
  // PrintPoint stands left of && so that a failed index does not short-circuit the printing of
  // later ones.
  for (int i = 0; i < mask::kPoiIndexSpaceSize; ++i) all = PrintPoint(result, slot, i, nullptr) && all;
  return all ? 0 : 1;
}
