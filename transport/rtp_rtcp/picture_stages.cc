#include "transport/rtp_rtcp/picture_stages.h"

#include <algorithm>
#include <cstdlib>

namespace webrtc {
namespace {

int Median(std::vector<int>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

PictureStages::PictureStages(int stages)
    : stages_(std::clamp(stages, 2, kMaxStages)), pictures_(kPictures) {}

PictureStages::Picture* PictureStages::Find(uint32_t timestamp) {
  const uint32_t all = (1u << stages_) - 1;
  // A picture a later one overtook on its way through every stage will not
  // come (the encoder dropped it): it gives way first, so that the table
  // holds the last pictures that went all the way, as the peer's table of
  // the same pictures does, not a busy encoder's leftovers.
  uint32_t newestComplete = 0;
  for (const Picture& p : pictures_) {
    if (p.serial != 0 && (p.reached & all) == all) newestComplete = std::max(newestComplete, p.serial);
  }
  Picture* oldest = &pictures_[0];
  Picture* overtaken = nullptr;
  for (Picture& p : pictures_) {
    if (p.serial != 0 && p.timestamp == timestamp) return &p;
    if (p.serial < oldest->serial) oldest = &p;
    if (p.serial != 0 && p.serial < newestComplete && (p.reached & all) != all &&
        (!overtaken || p.serial < overtaken->serial)) {
      overtaken = &p;
    }
  }
  if (overtaken) oldest = overtaken;
  *oldest = Picture();
  oldest->timestamp = timestamp;
  oldest->serial = ++serial_;
  return oldest;
}

void PictureStages::Mark(uint32_t timestamp, int stage, uint32_t ms) {
  if (stage < 0 || stage >= stages_) return;
  std::lock_guard<std::mutex> lock(lock_);
  Picture* p = Find(timestamp);
  if (p->reached & (1u << stage)) return;
  p->reached |= 1u << stage;
  p->ms[stage] = ms;
}

void PictureStages::MarkLatest(uint32_t timestamp, int stage, uint32_t ms) {
  if (stage < 0 || stage >= stages_) return;
  std::lock_guard<std::mutex> lock(lock_);
  Picture* p = Find(timestamp);
  if ((p->reached & (1u << stage)) && static_cast<int32_t>(ms - p->ms[stage]) < 0) return;
  p->reached |= 1u << stage;
  p->ms[stage] = ms;
}

void PictureStages::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  for (Picture& p : pictures_) p = Picture();
}

PictureStages::Medians PictureStages::Account() const {
  const uint32_t all = (1u << stages_) - 1;
  // Per stage, each complete picture's time from its first stage to it.
  std::vector<std::vector<int>> since(stages_);
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (const Picture& p : pictures_) {
      if (p.serial == 0 || (p.reached & all) != all) continue;
      for (int i = 0; i < stages_; ++i) since[i].push_back(static_cast<int32_t>(p.ms[i] - p.ms[0]));
    }
  }
  Medians m;
  m.pictures = static_cast<int>(since[0].size());
  int before = 0;
  for (int i = 1; i < stages_; ++i) {
    const int to = Median(since[i]);
    m.between[i - 1] = to - before;
    before = to;
  }
  m.total = before;
  return m;
}

bool PictureStages::AccountToReport(uint32_t now_ms, bool going, Medians* out) {
  constexpr int kStepMs = 5;
  constexpr uint32_t kMinIntervalMs = 1000;
  const Medians m = Account();
  if (m.pictures == 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!going && reported_.pictures) {
    if (now_ms - reportedMs_ < kMinIntervalMs) return false;
    bool moved = false;
    for (int i = 0; i + 1 < stages_; ++i) moved |= std::abs(m.between[i] - reported_.between[i]) > kStepMs;
    if (!moved) return false;
  }
  reported_ = m;
  reportedMs_ = now_ms;
  *out = m;
  return true;
}

uint32_t CaptureMsOf(uint32_t timestamp, uint32_t now_ms) {
  // Signed: a capture stamp may run a few ms ahead of the clock read here.
  return now_ms - static_cast<uint32_t>(static_cast<int32_t>(now_ms * 90u - timestamp) / 90);
}

}  // namespace webrtc
