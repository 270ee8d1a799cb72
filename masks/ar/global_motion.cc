// The estimator's handle and one run: reduce, match blocks, search, pick the
// good blocks, refine. See global_motion.h.
#include "ar/global_motion.h"

#include <cmath>
#include <memory>
#include <new>

#include "ar/global_motion_internal.h"

using deshaker::kBlock;
using deshaker::kPad;

int32_t deshaker_decimation_factor(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kDeshakerMaxSide || height > kDeshakerMaxSide) return 0;
  // The side limit keeps this product within 2^28, so 32 bits hold it. For 1920 x 1080 it is
  // 2073600, and c goes 1, 2, 4, 8, stopping at 2073600 / 64 = 32400.
  const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  uint32_t c = 1;
  while (pixels / (c * c) > kDeshakerMaxReducedPixels) c *= 2;
  return static_cast<int32_t>(c);
}

deshaker_t* deshaker_init(const deshaker_params_t* params) {
  if (!params) return nullptr;
  const int32_t c = deshaker_decimation_factor(params->width, params->height);
  if (c == 0 || params->margin_top < 0 || params->margin_bottom < 0 || params->margin_left < 0 ||
      params->margin_right < 0)
    return nullptr;
  try {
    auto st = std::make_unique<deshaker_t>();
    st->factor = c;
    st->w = params->width / c;
    st->h = params->height / c;
    // Rounded up, so a partial block at the right or bottom edge still counts. A reduced height of
    // 135 gives 9 rows, the last starting at 128 and reading 9 rows of padding.
    st->cols = (st->w + kBlock - 1) / kBlock;
    st->rows = (st->h + kBlock - 1) / kBlock;
    st->margin_top = params->margin_top;
    st->margin_bottom = params->margin_bottom;
    st->margin_left = params->margin_left;
    st->margin_right = params->margin_right;
    st->stride = st->w + 2 * kPad;
    const size_t padded = static_cast<size_t>(st->stride) * (st->h + 2 * kPad);
    for (auto& frame : st->frames) frame.assign(padded, 0);
    st->current = 0;
    const size_t blocks = static_cast<size_t>(st->cols) * st->rows;
    st->records.assign(blocks, deshaker::BlockRecord{});
    st->best.assign(blocks, deshaker::BlockRecord{});
    st->scratch.assign(blocks, deshaker::BlockRecord{});
    st->resampled.assign(static_cast<size_t>(st->w) * st->h, 0);
    // A corner at -kPad or at w puts the whole block in the padding; one pixel further would read
    // outside the row's own memory.
    st->limit_x0 = -kPad;
    st->limit_x1 = st->w;
    st->limit_y0 = -kPad;
    st->limit_y1 = st->h;
    st->frame_count = 0;
    st->scale = 1;
    st->tx = st->ty = 0;
    st->error = 0;
    st->good_count = 0;
    st->hypotheses = 0;
    // Ownership passes to the caller here; until then the unique_ptr frees a half-built state if
    // an allocation throws.
    return st.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int deshaker_run(deshaker_t* st, const deshaker_image_t* image, deshaker_block_info_t* blocks) {
  // Only factor * w pixels of a row are read, so that is the width the stride must cover. The
  // number of rows cannot be checked here.
  if (!st || !image || !image->y || image->stride < st->factor * st->w) return DESHAKER_ERR_ARGUMENT;
  deshaker::ReduceFrame(*st, *image);
  if (st->frame_count == 0) {
    for (auto& rec : st->records) rec = deshaker::BlockRecord{};
  } else {
    deshaker::MatchBlocks(*st);
    float s = 1, tx = 0, ty = 0;
    // The good-block list is rebuilt only after a successful search, but refinement runs either
    // way.
    if (deshaker::SearchHypotheses(*st, s, tx, ty)) deshaker::PickGoodBlocks(*st);
    double rs = s, rtx = tx, rty = ty;
    const double cost = deshaker::RefineEstimate(*st, rs, rtx, rty);
    st->scale = static_cast<float>(rs);
    st->tx = static_cast<float>(rtx);
    st->ty = static_cast<float>(rty);
    // Truncated twice: a cost of 100000.7 over 32400 pixels gives 3.
    st->error = static_cast<int32_t>(static_cast<int64_t>(cost) / (static_cast<int64_t>(st->w) * st->h));
  }
  if (blocks) {
    for (size_t i = 0; i < st->records.size(); ++i) {
      const auto& rec = st->records[i];
      blocks[i] = {rec.mv_x, rec.mv_y, rec.good, rec.spare};
    }
  }
  // Swapped last, because matching and refinement need both frames in their roles; the frame just
  // filled is the next run's reference.
  st->current = 1 - st->current;
  ++st->frame_count;
  return DESHAKER_OK;
}

void deshaker_close(deshaker_t* st) { delete st; }

void get_invert_affine_motion(global_motion_affine_t* out, const deshaker_t* st) {
  if (!out || !st) return;
  const double c = st->factor;
  // Scale has no unit and coordinates are centre-relative, so only the translation is multiplied
  // by c.
  const double a00 = st->scale, a01 = 0, a02 = st->tx * c;
  const double a10 = 0, a11 = st->scale, a12 = st->ty * c;
  const double det = a00 * a11 - a01 * a10;
  *out = {1, 0, 0, 0, 1, 0, st->error};
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  const double i00 = a11 / det, i01 = -a01 / det;
  const double i10 = -a10 / det, i11 = a00 / det;
  // Adding 0 turns the -0 of a zero term into 0.
  out->a00 = static_cast<float>(i00) + 0.0f;
  out->a01 = static_cast<float>(i01) + 0.0f;
  // The inverse translation is -(inverse matrix x translation): scale 2, tx 3 and c 8 give a02 =
  // 24, i00 = 0.5 and a result of -12.
  out->a02 = static_cast<float>(-(i00 * a02 + i01 * a12)) + 0.0f;
  out->a10 = static_cast<float>(i10) + 0.0f;
  out->a11 = static_cast<float>(i11) + 0.0f;
  out->a12 = static_cast<float>(-(i10 * a02 + i11 * a12)) + 0.0f;
}

// Blocks inside the margins are counted too.
int32_t deshaker_block_count(const deshaker_t* st) { return st ? st->cols * st->rows : 0; }
