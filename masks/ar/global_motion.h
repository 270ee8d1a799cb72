// Global motion of the camera picture: the scale and translation of the whole
// image between two consecutive frames, for masks that anchor content to the
// scene rather than to a face.
//
// Each frame's luminance is reduced by a power-of-two box filter to at most
// 60000 pixels; 16 x 16 blocks are matched against the previous reduced frame
// (predictor candidates, then a local descent); a random-sample search over
// triples of block vectors picks the best affine hypothesis; a short downhill
// simplex over (scale, tx, ty) on the two reduced frames refines it.
//
// A plain function interface over an opaque handle, so the module can be
// driven from anywhere: deshaker_init makes the handle and every buffer it
// will need, deshaker_run adds a frame (no allocation), deshaker_close frees
// it all. One handle is used by one thread at a time; handles share nothing
// (each has its own seeded generator, so a run is reproducible).
//
// Coordinates of a transform are pixels measured from the image centre:
//   x' = a00 x + a01 y + a02,  y' = a10 x + a11 y + a12.
// The estimate maps a point of the previous frame to where it is in the
// current one; get_invert_affine_motion hands out its inverse in full-frame
// pixels.
#ifndef MASKS_AR_GLOBAL_MOTION_H_
#define MASKS_AR_GLOBAL_MOTION_H_

#include <cstdint>

struct global_motion_affine_t {
  float a00, a01, a02;
  float a10, a11, a12;
  // Refinement cost per reduced pixel (mean absolute difference, truncated).
  int32_t error;
};

struct deshaker_params_t {
  int32_t width;   // of the frames that will be given
  int32_t height;
  int32_t unused;  // carried for the caller's layout; never read
  // Rows and columns of 16-pixel blocks at the borders that take no part in
  // sampling, scoring or the good-block list.
  int32_t margin_top;
  int32_t margin_bottom;
  int32_t margin_left;
  int32_t margin_right;
};

// The luminance plane of one frame: at least `height` rows of `stride`
// bytes, of which the first `width` are read.
struct deshaker_image_t {
  const uint8_t* y;
  int32_t stride;
};

// Per block, in raster order, when the caller asks for it.
struct deshaker_block_info_t {
  int16_t mv_x;   // reduced pixels, current block -> its match in the previous frame
  int16_t mv_y;
  int32_t good;   // 1 when the block entered the good-block list in this run
  int32_t spare;  // always 0
};

struct deshaker_t;

// deshaker_run results.
enum {
  DESHAKER_OK = 0,
  DESHAKER_ERR_ARGUMENT = -1,  // null handle or image, or a stride narrower than the frame
};

// Frames larger than this on a side are refused by deshaker_init.
constexpr int32_t kDeshakerMaxSide = 16384;
// Reduced frames hold at most this many pixels.
constexpr uint32_t kDeshakerMaxReducedPixels = 60000;

// The smallest power of two c with (width x height) / (c x c) <= 60000, or 0
// for sizes deshaker_init refuses.
int32_t deshaker_decimation_factor(int32_t width, int32_t height);

// Null when the parameters are unusable (a side below 1 or above
// kDeshakerMaxSide, a negative margin) or memory cannot be obtained. The
// estimate starts as the identity with error 0.
deshaker_t* deshaker_init(const deshaker_params_t* params);

// Adds one frame of the size given at init. The first frame only sets the
// reference; every later one updates the estimate. `blocks`, when not null,
// receives deshaker_block_count(handle) entries.
int deshaker_run(deshaker_t* handle, const deshaker_image_t* image, deshaker_block_info_t* blocks);

// Frees the handle and its buffers; null is ignored.
void deshaker_close(deshaker_t* handle);

// The inverse of the current estimate, translations in full-frame pixels,
// with its error. A singular estimate (never produced by the search) gives
// the identity.
void get_invert_affine_motion(global_motion_affine_t* out, const deshaker_t* handle);

int32_t deshaker_block_count(const deshaker_t* handle);

#endif  // MASKS_AR_GLOBAL_MOTION_H_
