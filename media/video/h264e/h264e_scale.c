/* Resampling between the layers of a two-layer stream: the base layer's
 * input made from the top layer's by bilinear downsampling, and the base
 * layer's reconstruction upsampled into the top layer's prediction for
 * base-mode macroblocks with the standard's intra resampling filters. */
#include "h264e_internal.h"

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* One plane: output sample (x, y) taken at input position (sx/4 + x*sx,
 * sy/4 + y*sy) in 1/4096 samples, bilinear; rows extended to the stride by
 * their last sample, rows below the output height up to out_rows repeat the
 * last row. */
static void downsample_plane(const uint8_t* in, int in_stride, int in_w, int in_h, uint8_t* out, int out_stride,
                             int out_w, int out_h, int out_rows) {
  const int sx = in_w * 4096 / out_w, sy = in_h * 4096 / out_h;
  for (int y = 0; y < out_h; y++) {
    int py = sy / 4 + y * sy, iy = py >> 12, fy = py & 4095;
    const uint8_t* r0 = in + (ptrdiff_t)(iy < in_h - 1 ? iy : in_h - 1) * in_stride;
    const uint8_t* r1 = in + (ptrdiff_t)(iy + 1 < in_h - 1 ? iy + 1 : in_h - 1) * in_stride;
    uint8_t* o = out + (ptrdiff_t)y * out_stride;
    for (int x = 0; x < out_w; x++) {
      int px = sx / 4 + x * sx, ix = px >> 12, fx = px & 4095;
      int x0 = ix < in_w - 1 ? ix : in_w - 1, x1 = ix + 1 < in_w - 1 ? ix + 1 : in_w - 1;
      int a = r0[x0], c = r0[x1], b = r1[x0], d = r1[x1];
      int top = (fx * c + (4096 - fx) * a) >> 11, bottom = (fx * d + (4096 - fx) * b) >> 11;
      o[x] = (uint8_t)((fy * bottom + (4096 - fy) * top + 4096) >> 13);
    }
    for (int x = out_w; x < out_stride; x++) o[x] = o[out_w - 1];
  }
  for (int y = out_h; y < out_rows; y++)
    for (int x = 0; x < out_stride; x++) out[(ptrdiff_t)y * out_stride + x] = out[(ptrdiff_t)(out_h - 1) * out_stride + x];
}

void h264e_frame_downsampling(const h264e_planes_t* in, int in_w, int in_h, h264e_planes_t* out, int out_w,
                              int out_h, int out_rows) {
  downsample_plane(in->yuv[0], in->stride[0], in_w, in_h, out->yuv[0], out->stride[0], out_w, out_h, out_rows);
  for (int c = 1; c <= 2; c++)
    downsample_plane(in->yuv[c], in->stride[c], in_w / 2, in_h / 2, out->yuv[c], out->stride[c], out_w / 2, out_h / 2,
                     out_rows / 2);
}

/* Four-tap luma interpolation by sixteenth-sample phase. */
static const int8_t g_filter16_luma[16][4] = {
    {0, 32, 0, 0},    {-1, 32, 2, -1},  {-2, 31, 4, -1},  {-3, 30, 6, -1},  {-3, 28, 8, -1},  {-4, 26, 11, -1},
    {-4, 24, 14, -2}, {-3, 22, 16, -3}, {-3, 19, 19, -3}, {-3, 16, 22, -3}, {-2, 14, 24, -4}, {-1, 11, 26, -4},
    {-1, 8, 28, -3},  {-1, 6, 30, -3},  {-1, 4, 31, -2},  {-1, 2, 32, -1},
};

/* Positions of a pass in 1/65536 samples: step and first position. */
static void positions(int wb, int wt, int chroma, int* step, int* first) {
  *step = (int)(((int64_t)wb * 65536 + wt / 2) / wt);
  *first = chroma ? (int)(((int64_t)wb * 16384 + wt / 2) / wt) - 14336 : (int)(((int64_t)wb * 32768 + wt / 2) / wt) - 30720;
}

/* One plane from wb x hb (base, macroblock aligned) to wt x ht. tmp holds
 * wt x hb 16-bit intermediates. */
static void upsample_plane(const uint8_t* in, int in_stride, int wb, int hb, uint8_t* out, int out_stride, int wt,
                           int ht, int chroma, int16_t* tmp) {
  int step, first;
  positions(wb, wt, chroma, &step, &first);
  for (int x = 0; x < wt; x++) {
    int pos = first + x * step, ix = pos >> 16, ph = (pos >> 12) & 15;
    for (int y = 0; y < hb; y++) {
      const uint8_t* r = in + (ptrdiff_t)y * in_stride;
      int v;
      if (chroma) {
        v = (16 - ph) * r[clampi(ix, 0, wb - 1)] + ph * r[clampi(ix + 1, 0, wb - 1)];
      } else {
        const int8_t* f = g_filter16_luma[ph];
        v = f[0] * r[clampi(ix - 1, 0, wb - 1)] + f[1] * r[clampi(ix, 0, wb - 1)] + f[2] * r[clampi(ix + 1, 0, wb - 1)] +
            f[3] * r[clampi(ix + 2, 0, wb - 1)];
      }
      tmp[(ptrdiff_t)y * wt + x] = (int16_t)v;
    }
  }
  positions(hb, ht, chroma, &step, &first);
  for (int y = 0; y < ht; y++) {
    int pos = first + y * step, iy = pos >> 16, ph = (pos >> 12) & 15;
    uint8_t* o = out + (ptrdiff_t)y * out_stride;
    if (chroma) {
      const int16_t* t0 = tmp + (ptrdiff_t)clampi(iy, 0, hb - 1) * wt;
      const int16_t* t1 = tmp + (ptrdiff_t)clampi(iy + 1, 0, hb - 1) * wt;
      for (int x = 0; x < wt; x++) o[x] = (uint8_t)clampi(((16 - ph) * t0[x] + ph * t1[x] + 128) >> 8, 0, 255);
    } else {
      const int8_t* f = g_filter16_luma[ph];
      const int16_t* t[4];
      for (int k = 0; k < 4; k++) t[k] = tmp + (ptrdiff_t)clampi(iy - 1 + k, 0, hb - 1) * wt;
      for (int x = 0; x < wt; x++)
        o[x] = (uint8_t)clampi((f[0] * t[0][x] + f[1] * t[1][x] + f[2] * t[2][x] + f[3] * t[3][x] + 512) >> 10, 0, 255);
    }
  }
}

void h264e_intra_upsampling(const h264e_planes_t* base, int wb, int hb, h264e_planes_t* top, int wt, int ht,
                            int16_t* tmp) {
  upsample_plane(base->yuv[0], base->stride[0], wb, hb, top->yuv[0], top->stride[0], wt, ht, 0, tmp);
  for (int c = 1; c <= 2; c++)
    upsample_plane(base->yuv[c], base->stride[c], wb / 2, hb / 2, top->yuv[c], top->stride[c], wt / 2, ht / 2, 1, tmp);
}
