/* The SSE2 kernel table, and the AVX2 one chosen at run time. */
#include "h264e_kernels.h"
#include "h264e_sse2.h"

#if H264E_HAVE_SSE2
/* The SSE2 set with the kernels that have faster forms replaced. */
#define H264E_SSE2_SET(transform, transform_add, qpel_luma, qpel_chroma, sad_8x8, sad_wh, sad_average, half_bj, \
                       deblock_luma)                                                                       \
  {                                                \
    transform,                                     \
    h264e_quant_luma_dc_sse2,                      \
    h264e_quant_chroma_dc_sse2,                    \
    transform_add,                                 \
    h264e_intra_predict_16x16_sse2,                \
    h264e_intra_predict_chroma_sse2,               \
    h264e_intra_choose_4x4_sse2,                   \
    qpel_luma,                                     \
    qpel_chroma,                                   \
    h264e_qpel_average_wh_align_sse2,              \
    sad_8x8,                                       \
    sad_wh,                                        \
    h264e_copy_8x8_sse2,                           \
    h264e_copy_16x16_sse2,                         \
    h264e_copy_borders_sse2,                       \
    h264e_denoise_run_sse2,                        \
    deblock_luma,                                  \
    h264e_deblock_chroma_sse2,                     \
    h264e_average_16x16_sse2,                      \
    sad_average,                                   \
    half_bj,                                       \
  }

/* The initialiser is positional, so the macro body has to follow the field order of
   h264e_kernels_t. The arguments have an order of their own: transform_add is passed second but
   lands in the fourth field. The luma and chroma interpolators share one signature, so swapping
   them would still compile. */
static const h264e_kernels_t kSse2 = H264E_SSE2_SET(
    h264e_transform_sub_quant_dequant_sse2, h264e_transform_add_sse2, h264e_qpel_interpolate_luma_sse2,
    h264e_qpel_interpolate_chroma_sse2, h264e_sad_mb_unlaign_8x8_sse2, h264e_sad_mb_unlaign_wh_sse2,
    h264e_sad_average_16x16_sse2, h264e_half_bj_16x16_sse2, h264e_deblock_luma_sse2);
#endif

#if H264E_HAVE_AVX2
/* Nine entries are AVX2 kernels and the other twelve stay SSE2, so this table needs the SSE2 build
   as well. Mixing the two works because every form of a kernel gives identical results. */
static const h264e_kernels_t kAvx2 = H264E_SSE2_SET(
    h264e_transform_sub_quant_dequant_avx2, h264e_transform_add_avx2, h264e_qpel_interpolate_luma_avx2,
    h264e_qpel_interpolate_chroma_avx2, h264e_sad_mb_unlaign_8x8_avx2, h264e_sad_mb_unlaign_wh_avx2,
    h264e_sad_average_16x16_avx2, h264e_half_bj_16x16_avx2, h264e_deblock_luma_avx2);
#endif

const h264e_kernels_t* h264e_kernels_sse2(void) {
#if H264E_HAVE_SSE2
  return &kSse2;
#else
  return h264e_kernels_portable();
#endif
}

const h264e_kernels_t* h264e_kernels_avx2(void) {
#if H264E_HAVE_AVX2
  /* Fills in the CPU data that the next test reads, which matters if this runs before static
     constructors have; repeating it does no harm. */
  __builtin_cpu_init();
  /* AVX2 instructions fault on a CPU without them, so the table is handed out only after this
     test. */
  if (__builtin_cpu_supports("avx2")) return &kAvx2;
#endif
  /* Reached both when the build lacks AVX2 and when the CPU does; direct callers must check for
     null. */
  return 0;
}

/* Nothing is cached here: each call repeats the CPU test, so a caller in a hot path should keep
   the pointer. */
const h264e_kernels_t* h264e_kernels_best(void) {
  const h264e_kernels_t* k = h264e_kernels_avx2();
  return k ? k : h264e_kernels_sse2();
}
