// The estimator's state and the steps of one run, shared by the files of the
// estimator and by its tests. Not part of the interface: callers use
// global_motion.h.
#ifndef MASKS_AR_GLOBAL_MOTION_INTERNAL_H_
#define MASKS_AR_GLOBAL_MOTION_INTERNAL_H_

#include <cstdint>
#include <vector>

#include "ar/global_motion.h"

namespace deshaker {

constexpr int kBlock = 16;
// Every reduced frame carries this many repeated edge pixels on each side, so
// blocks displaced to the search limits read only the frame's own memory.
constexpr int kPad = 16;
constexpr int kMaxGood = 10;
constexpr int kIterations = 160;
// A block's displaced rows stay within this many rows of its own.
constexpr int kRowReach = 63;
// The descent's window reaches this far around the best candidate.
constexpr int kWindowWiden = 32;
constexpr int kVectorPenalty = 50;
constexpr int kCostCap = 65535;
// Draws closer than this (|dX| + |dY|, reduced pixels) to an earlier draw of
// the same hypothesis are refused.
constexpr int kMinDrawDistance = 64;
// A refused draw is tried again at most kMaxDrawTries times, and the three
// draws of a hypothesis are started again at most kMaxDrawAttempts times;
// then the iteration scores the identity. On a grid that cannot hold three
// separated blocks the search still ends.
constexpr int kMaxDrawTries = 64;
constexpr int kMaxDrawAttempts = 8;
// |D| of three sample points at or below this is treated as collinear.
constexpr int kMinDeterminant = 10;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 2.0f;
// Residuals are in eighths of a reduced pixel.
constexpr int kResidualCap = 80;
constexpr int kResidualDeadZone = 8;
// Simplex steps taken beyond the start simplex.
constexpr int kSimplexSteps = 1;
constexpr double kSimplexTolerance = 0.001;

struct BlockRecord {
  int16_t mv_x;
  int16_t mv_y;
  int32_t curv_x;
  int32_t cross;
  int32_t curv_y;
  int32_t cost;
  int32_t residual;  // weighted residual under the hypothesis last scored
  int32_t index;
  int32_t good;
  int32_t spare;
};

// Small, fast and seeded: every handle draws the same sequence, so runs can
// be repeated exactly.
class Random {
 public:
  explicit Random(uint64_t seed = 0x2545F4914F6CDD1Dull) : state_(seed) {}
  uint32_t Next();
  // Uniform in [0, n); n > 0.
  uint32_t Below(uint32_t n);

 private:
  uint64_t state_;
};

// A 2 x 3 transform in reduced pixels, centre-relative.
struct Affine {
  double a00 = 1, a01 = 0, a02 = 0;
  double a10 = 0, a11 = 1, a12 = 0;
};

struct Point {
  int x;
  int y;
};

}  // namespace deshaker

struct deshaker_t {
  int32_t factor;  // decimation c
  int32_t w, h;    // reduced size
  int32_t cols, rows;
  int32_t margin_top, margin_bottom, margin_left, margin_right;
  int32_t stride;  // of a padded frame: w + 2 * kPad
  std::vector<uint8_t> frames[2];
  int current;  // index of the frame being filled; the other is the previous
  std::vector<deshaker::BlockRecord> records;  // this run's block vectors
  std::vector<deshaker::BlockRecord> best;     // as scored by the best hypothesis
  std::vector<deshaker::BlockRecord> scratch;  // sorted copy
  std::vector<uint8_t> resampled;              // w x h
  int32_t limit_x0, limit_x1, limit_y0, limit_y1;  // where a block's corner may be displaced to
  uint32_t frame_count;
  float scale, tx, ty;  // the estimate, reduced pixels
  int32_t error;
  int32_t good[deshaker::kMaxGood] = {};
  int32_t good_count;
  int32_t hypotheses;
  deshaker::Random random;
};

namespace deshaker {

// Pixel (0, 0) of a padded frame.
inline uint8_t* Origin(std::vector<uint8_t>& frame, int stride) { return frame.data() + kPad * stride + kPad; }
inline const uint8_t* Origin(const std::vector<uint8_t>& frame, int stride) {
  return frame.data() + kPad * stride + kPad;
}

bool BlockInMargins(const deshaker_t& st, int index);

// Algorithm steps, in the order a run takes them.
void ReduceFrame(deshaker_t& st, const deshaker_image_t& image);
void MatchBlocks(deshaker_t& st);
// Fills out[3] with block indices for one hypothesis; false when the tries
// ran out.
bool DrawBlocks(deshaker_t& st, int iteration, int out[3]);
// The transform taking the three p exactly onto the three q; false (and the
// identity) when the points are too close to collinear.
bool SolveThreePoints(const Point p[3], const Point q[3], Affine& out);
// The hypothesis of three drawn blocks (each maps its corner onto its
// match); false when its scale lies outside [kMinScale, kMaxScale].
bool HypothesisFromBlocks(const deshaker_t& st, const int drawn[3], Affine& a);
// Sum of the blocks' weighted residuals / 8; writes each block's residual.
int64_t ScoreHypothesis(deshaker_t& st, const Affine& a);
// Returns false when every hypothesis was discarded by the scale test.
bool SearchHypotheses(deshaker_t& st, float& scale, float& tx, float& ty);
void SortByQuality(BlockRecord* records, int n);
void PickGoodBlocks(deshaker_t& st);
// SAD of the previous reduced frame against the current one resampled
// through x' = s x + tx, y' = s y + ty.
double WarpCost(deshaker_t& st, double s, double tx, double ty);
// Refines the start values; returns the cost of the result.
double RefineEstimate(deshaker_t& st, double& s, double& tx, double& ty);

}  // namespace deshaker

#endif  // MASKS_AR_GLOBAL_MOTION_INTERNAL_H_
