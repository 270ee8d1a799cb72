/* Constant tables shared by the encoder's kernels and its coding layers. */
#ifndef MEDIA_VIDEO_H264E_H264E_TABLES_H_
#define MEDIA_VIDEO_H264E_H264E_TABLES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint16_t h264e_g_mf[6][3];
extern const uint8_t h264e_g_v[6][3];
extern const uint16_t g_rnd_inter[52];
extern const uint16_t g_deadzonei[52];
extern const uint16_t g_thr_inter[52];
extern const uint16_t g_thr_inter2[52];
extern const uint16_t g_lambda_q4[52];
extern const uint8_t g_diff_to_gainQ8[256];
extern const uint8_t qpy2qpc[52];
extern const uint8_t h264e_g_zigzag4x4[16];
/* Deblocking by indexA 10..51: alpha, tC0 for bS 1, 2 and 3, beta. */
extern const uint8_t g_a_tc0_b[42][5];

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_TABLES_H_ */
