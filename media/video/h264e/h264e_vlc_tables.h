/* CAVLC code tables. */
#ifndef MEDIA_VIDEO_H264E_H264E_VLC_TABLES_H_
#define MEDIA_VIDEO_H264E_H264E_VLC_TABLES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct h264e_vlc {
  uint8_t len;
  uint16_t code;
} h264e_vlc_t;

/* By the CAVLC layout, the 17 entries stand for coefficient totals 0 to 16 and the 4 for trailing
   ones 0 to 3; lookups must stay within both. */
extern const h264e_vlc_t h264e_g_coeff_token[5][17][4];
extern const h264e_vlc_t h264e_g_total_zeros[16][16];
extern const h264e_vlc_t h264e_g_total_zeros_cr_2x2[4][4];
extern const h264e_vlc_t h264e_g_run_before[7][15];

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_VLC_TABLES_H_ */
