/* The encoder's private layout of the state and work blocks. */
#ifndef MEDIA_VIDEO_H264E_H264E_INTERNAL_H_
#define MEDIA_VIDEO_H264E_H264E_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

#include "h264e.h"
#include "h264e_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reference frames carry a border of repeated edge samples so that motion
 * vectors may point outside the picture. */
enum { H264E_LUMA_BORDER = 16, H264E_CHROMA_BORDER = 8 };

/* Largest coded size of one macroblock in bytes before emulation
 * prevention: 384 levels of at most 28 bits with their run and token codes,
 * sixteen 4x4 modes, four vector differences and the macroblock header,
 * rounded up generously. The per-macroblock space guard keeps this much free
 * in the slice buffer. */
enum { H264E_MAX_MB_BYTES = 2400 };
/* Average bytes per macroblock the slice buffers are sized for. */
enum { H264E_MB_BYTES = 594 };

/* Sizes of one layer's blocks for a checked configuration. */
typedef struct h264e_layout {
  int mb_cols, mb_rows;
  int64_t frame_bytes;  /* one padded frame (luma + chroma with borders) */
  int frames;           /* padded frames the layer keeps */
  int64_t state_bytes;  /* state record plus frames */
  int64_t area_bytes;   /* one slice work area */
  int64_t work_bytes;   /* five areas */
} h264e_layout_t;

/* Checks a configuration: H264E_STATUS_*. */
int h264e_check_config(const H264E_config* config);
void h264e_layer_config(const H264E_config* top, H264E_config* base);
void h264e_layout(const H264E_config* config, int is_base, h264e_layout_t* out);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_INTERNAL_H_ */
