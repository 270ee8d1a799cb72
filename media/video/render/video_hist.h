// The receive histograms of one peer's video: intervals between delivered
// frames (52 buckets: below 5 ms, 20 ms wide up to 1000 ms, and above) and
// frame sizes (keyed (width << 16) | height), uploaded to call statistics
// through the sink the owner gives (the media channel forwards them to the
// statistics collector).
//
// Every operation may be called from any thread; a recursive mutex
// serialises them (the sink is called under it).
#ifndef MEDIA_VIDEO_RENDER_VIDEO_HIST_H_
#define MEDIA_VIDEO_RENDER_VIDEO_HIST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace webrtc {

// Six values, each stored only when marked present: two leading integers,
// mean, spread, start and end time (ms).
struct HistogramInfo {
  int32_t value1 = 0, value2 = 0;
  float mean = 0, spread = 0;
  uint32_t startMs = 0, endMs = 0;
  bool hasValue1 = false, hasValue2 = false, hasMean = false, hasSpread = false, hasStart = false, hasEnd = false;
};

class HistogramSink {
 public:
  virtual ~HistogramSink() = default;
  virtual void StoreHistogramInt(int stat_id, const std::string& label, const std::vector<uint32_t>& keys,
                                 const std::vector<uint32_t>& counts, const HistogramInfo& info) = 0;
};

class VideoHist {
 public:
  static constexpr int kBuckets = 52;
  static constexpr uint32_t kLastBound = 9999;

  VideoHist(const std::string& name, unsigned upload_period_s, int stat_id, const std::string& interval_label,
            const std::string& size_label, HistogramSink* sink, std::function<uint32_t()> clock = nullptr);

  void HistResume();
  void HistPause();
  void HistNewData(unsigned width, unsigned height);
  void HistUploadStat(bool reset);

  // Bucket of an interval of `ms`.
  static int Bucket(uint32_t ms);
  // The upper bound of bucket j.
  static uint32_t Bound(int j);

 private:
  void Clear(uint32_t now);

  std::recursive_mutex mutex_;
  HistogramSink* sink_;
  std::function<uint32_t()> clock_;
  const unsigned periodS_;
  const int statId_;
  const std::string intervalLabel_, sizeLabel_, name_;
  bool collecting_ = false;
  uint32_t lastUploadMs_ = 0;
  std::map<uint32_t, uint32_t> sizes_;
  uint32_t buckets_[kBuckets] = {};
  bool havePrevious_ = false;
  uint32_t previousMs_ = 0;
  uint32_t count_ = 0;
  float sum_ = 0, sumSquares_ = 0;
  uint32_t startMs_ = 0;
  uint32_t resumptions_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_RENDER_VIDEO_HIST_H_
