/*
 * Counts the intervals between frames and the frame sizes, and sends both as histograms to the
 * sink. HistNewData counts while collection is on and, once the period has passed, uploads and
 * clears before it adds the new frame. HistPause and HistResume bound the collecting time so that
 * a pause is not counted as an interval.
 */
#include "render/video_hist.h"

#include <cmath>

#include "base/timeutils.h"

namespace webrtc {

VideoHist::VideoHist(const std::string& name, unsigned upload_period_s, int stat_id,
                     const std::string& interval_label, const std::string& size_label, HistogramSink* sink,
                     std::function<uint32_t()> clock)
    : sink_(sink),
      clock_(clock ? std::move(clock) : std::function<uint32_t()>([] { return talk_base::Time(); })),
      periodS_(upload_period_s),
      statId_(stat_id),
      intervalLabel_(interval_label),
      sizeLabel_(size_label),
      name_(name) {}

// 33 ms falls in bucket 2, which covers 25 to 44 ms and has the bound 45. Bucket 50 ends at 1000
// and bucket 51 takes the rest.
int VideoHist::Bucket(uint32_t ms) {
  if (ms < 5) return 0;
  if (ms < 1000) return static_cast<int>((ms - 5) / 20) + 1;
  return kBuckets - 1;
}

uint32_t VideoHist::Bound(int j) {
  if (j == kBuckets - 1) return kLastBound;
  const uint32_t b = 5 + 20 * static_cast<uint32_t>(j);
  return b < 1000 ? b : 1000;
}

void VideoHist::HistResume() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (collecting_) return;
  collecting_ = true;
  if (havePrevious_) {
    resumptions_++;
    // No interval across the pause.
    havePrevious_ = false;
  } else {
    startMs_ = clock_();
  }
}

void VideoHist::HistPause() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // havePrevious_ stays set, which is how HistResume recognises a pause that followed data.
  collecting_ = false;
}

void VideoHist::HistNewData(unsigned width, unsigned height) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!collecting_) return;
  const uint32_t now = clock_();
  if (lastUploadMs_ != 0 && periodS_ != 0 && now - lastUploadMs_ >= periodS_ * 1000) {
    // Called with the mutex held, hence the recursive type. The clear drops the previous time, so
    // the interval that spans the upload is not counted.
    HistUploadStat(true);
  } else if (lastUploadMs_ == 0) {
    lastUploadMs_ = now;
  }
  // A 640x480 frame gets the key 41943520.
  sizes_[(static_cast<uint32_t>(width) << 16) | (height & 0xFFFF)]++;
  if (havePrevious_) {
    const uint32_t d = now - previousMs_;
    count_++;
    sum_ += static_cast<float>(d);
    sumSquares_ += static_cast<float>(d) * static_cast<float>(d);
    buckets_[Bucket(d)]++;
  }
  havePrevious_ = true;
  previousMs_ = now;
}

void VideoHist::HistUploadStat(bool reset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t now = clock_();
  lastUploadMs_ = now;
  if (count_ > 0 && sink_) {
    const float n = static_cast<float>(count_);
    const float mean = sum_ / n;
    // Sum of squared deviations: intervals 30 and 40 give 2500 - 4900 + 2450 = 50 and a spread of
    // about 3.5. Float rounding can push it just below zero, so it is clamped before the root.
    const float var = sumSquares_ - 2 * sum_ * mean + n * mean * mean;
    HistogramInfo info;
    info.mean = mean;
    info.spread = std::sqrt(var > 0 ? var : 0) / n;
    info.startMs = startMs_;
    info.endMs = previousMs_;
    info.hasMean = info.hasSpread = info.hasStart = info.hasEnd = true;
    std::vector<uint32_t> bounds(kBuckets), counts(buckets_, buckets_ + kBuckets);
    for (int j = 0; j < kBuckets; ++j) bounds[static_cast<size_t>(j)] = Bound(j);
    sink_->StoreHistogramInt(statId_, intervalLabel_, bounds, counts, info);
    std::vector<uint32_t> keys, sizes;
    for (const auto& [key, count] : sizes_) {
      keys.push_back(key);
      sizes.push_back(count);
    }
    sink_->StoreHistogramInt(statId_, sizeLabel_, keys, sizes, HistogramInfo());
  }
  if (reset) Clear(now);
}

void VideoHist::Clear(uint32_t now) {
  sizes_.clear();
  for (uint32_t& b : buckets_) b = 0;
  havePrevious_ = false;
  count_ = 0;
  sum_ = sumSquares_ = 0;
  resumptions_ = 0;
  // While paused the start is left to HistResume, which sets it because havePrevious_ is now
  // false.
  if (collecting_) startMs_ = now;
}

}  // namespace webrtc
