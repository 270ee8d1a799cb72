/*
 * Appends each delivered I420 picture to a YUV4MPEG2 file and its times to a text file beside it.
 * RenderVideoFrameI420 drops frames it cannot store, then under the lock asks open for the
 * stream's pair of files, made on first use and kept in a map keyed by their path without
 * extension. A pair that fails once stays in the map marked failed, so later pictures for it are
 * skipped without a retry. The stage totals are rewritten in full each time, last by the
 * destructor.
 */
#include "corvane/frame_tap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frame/mask_frame_account.h"
#include "log/engine_log.h"

namespace corvane {

namespace {

const char kFrameTapVariable[] = "CORVANE_FRAME_TAP";
// Streams are peers times picture sizes: a bound keeps a peer that keeps
// changing size from using up the process's descriptors.
constexpr size_t kMaxStreams = 64;
constexpr size_t kMaxNameBytes = 64;
constexpr unsigned kStagesEvery = 64;

double MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A new owner-only file; never follows a link planted in the folder.
FILE* CreateOwnerOnly(const std::string& path) {
  // O_TRUNC empties an existing file, which lets the stages file be written again under the same
  // name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  // fdopen takes over the descriptor only when it succeeds.
  if (!f) ::close(fd);
  return f;
}

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::unique_ptr<FrameTap> FrameTap::FromEnvironment() {
  const char* folder = std::getenv(kFrameTapVariable);
  if (!folder || !*folder) return nullptr;
  // Makes only the last folder of the path; its parents must exist.
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
    TLOG(LS_ERROR) << "frame tap: cannot make " << folder << ": " << std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FrameTap>(folder);
}

FrameTap::FrameTap(const std::string& folder) : folder_(folder) {}

FrameTap::~FrameTap() {
  for (auto& entry : streams_) {
    // Either pointer can be null in a stream whose files could not be made.
    if (entry.second.pictures) std::fclose(entry.second.pictures);
    if (entry.second.times) std::fclose(entry.second.times);
  }
  WriteMaskStages();
}

void FrameTap::WriteMaskStages() {
  const webrtc::FrameStageTotals stages = webrtc::PeekFrameStages();
  bool any = false;
  for (unsigned frames : stages.frames) any = any || frames;
  if (!any) return;
  FILE* f = CreateOwnerOnly(folder_ + "/" + kMaskStagesFile);
  if (!f) {
    TLOG(LS_ERROR) << "frame tap: cannot write " << kMaskStagesFile;
    return;
  }
  for (int i = 0; i < static_cast<int>(webrtc::FrameStage::kCount); ++i)
    std::fprintf(f, "%s\t%u\t%.3f\t%.3f\n", webrtc::FrameStageTotals::Name(static_cast<webrtc::FrameStage>(i)),
                 stages.frames[i], stages.ms[i], stages.cpuMs[i]);
  std::fclose(f);
}

std::string FrameTap::StreamName(const std::string& peer) {
  std::string name;
  // An id cut at 64 bytes counts as changed, so two long ids with the same beginning still get
  // different hashes.
  bool changed = peer.empty() || peer.size() > kMaxNameBytes;
  for (char c : peer.substr(0, kMaxNameBytes)) {
    changed = changed || !IsNameByte(c);
    name += IsNameByte(c) ? c : '_';
  }
  // No hidden files, and never "." or "..".
  if (!name.empty() && name[0] == '.') {
    name[0] = '_';
    changed = true;
  }
  // "a_b" stays as it is, while "a/b" becomes "a_b_" and eight hex digits, which keeps the two
  // apart.
  if (!changed) return name;
  uint32_t hash = 2166136261u;  // FNV-1a
  // Hashes the whole id, not the cut name; unsigned bytes avoid sign extension, and the product
  // wraps at 32 bits.
  for (unsigned char c : peer) hash = (hash ^ c) * 16777619u;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%08x", hash);
  return name + suffix;
}

FrameTap::Stream* FrameTap::open(const std::string& peer, uint32_t width, uint32_t height) {
  const std::string base =
      folder_ + "/" + StreamName(peer) + "_" + std::to_string(width) + "x" + std::to_string(height);
  const auto found = streams_.find(base);
  // Looked up before the bound is checked, so known streams go on when the map is full.
  if (found != streams_.end()) return found->second.failed ? nullptr : &found->second;
  if (streams_.size() >= kMaxStreams) return nullptr;
  // Map entries don't move when others are added, so the returned pointer stays good.
  Stream& s = streams_[base];
  s.pictures = CreateOwnerOnly(base + ".y4m");
  s.times = CreateOwnerOnly(base + ".txt");
  if (!s.pictures || !s.times ||
      std::fprintf(s.pictures, "YUV4MPEG2 W%u H%u F30:1 Ip A1:1 C420jpeg\n", width, height) < 0) {
    TLOG(LS_ERROR) << "frame tap: cannot write " << base << ".y4m";
    s.failed = true;
    return nullptr;
  }
  return &s;
}

void FrameTap::RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) {
  // Taken before the lock, so waiting for another stream's write doesn't shift the delivery time.
  const double now = MonotonicMs();
  const uint32_t w = frame.Width(), h = frame.Height();
  const uint32_t bytes = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  if (w == 0 || h == 0 || frame.PlatformBuffer() || !frame.Buffer() || frame.Length() < bytes) return;
  std::lock_guard<std::mutex> lock(lock_);
  Stream* s = open(peer, w, h);
  if (!s) return;
  // The first step that fails skips the rest; flushing per picture hands finished ones to the
  // system even if the process dies.
  const bool written = std::fwrite("FRAME\n", 1, 6, s->pictures) == 6 &&
                       std::fwrite(frame.Buffer(), 1, bytes, s->pictures) == bytes &&
                       std::fprintf(s->times, "%.1f %u %u\n", now, frame.TimeStamp(), frame.RenderTimeMs()) > 0 &&
                       std::fflush(s->pictures) == 0 && std::fflush(s->times) == 0;
  if (!written) {
    TLOG(LS_ERROR) << "frame tap: writing " << StreamName(peer) << " failed; its pictures are no longer kept";
    s->failed = true;
  }
  // Every couple of seconds of pictures, so that a process that never runs its exit handlers leaves them too.
  if (++pictures_ % kStagesEvery == 0) WriteMaskStages();
}

}  // namespace corvane
