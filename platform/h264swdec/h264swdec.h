/* The platform's baseline H.264 decoder as the video engine calls it: one
 * instance per stream, fed one NAL unit (without start code) per decode call;
 * a call reports a stream error or a picture ready, and ready pictures are
 * fetched one by one as contiguous I420 at the full coded size with the
 * stream's cropping alongside.
 *
 * Two back-ends stand behind these entry points, chosen when linking:
 * libavcodec's H.264 decoder (the plug-ins) and libopenh264's (a second
 * build for cross-checks). An instance is used by one thread at a time. */
#ifndef PLATFORM_H264SWDEC_H264SWDEC_H_
#define PLATFORM_H264SWDEC_H264SWDEC_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* H264SwDecInst;

typedef enum {
  H264SWDEC_OK = 0,
  H264SWDEC_STRM_PROCESSED = 1,
  H264SWDEC_PIC_RDY = 2,
  H264SWDEC_PIC_RDY_BUFF_NOT_EMPTY = 3,
  H264SWDEC_HDRS_RDY_BUFF_NOT_EMPTY = 4,
  H264SWDEC_PARAM_ERR = -1,
  H264SWDEC_STRM_ERR = -2,
  H264SWDEC_NOT_INITIALIZED = -3,
  H264SWDEC_MEMFAIL = -4
} H264SwDecRet;

typedef struct {
  const uint8_t* pStream;
  uint32_t dataLen;
  uint32_t picId;
  uint32_t intraConcealmentMethod;
} H264SwDecInput;

typedef struct {
  const uint8_t* pStrmCurrPos; /* first byte not consumed */
} H264SwDecOutput;

typedef struct {
  const uint8_t* pOutputPicture; /* I420, picWidth x picHeight; valid until the next call */
  uint32_t picId;
  uint32_t isIdrPicture;
  uint32_t nbrOfErrMBs;
} H264SwDecPicture;

typedef struct {
  uint32_t cropLeftOffset;
  uint32_t cropOutWidth;
  uint32_t cropTopOffset;
  uint32_t cropOutHeight;
} H264CropParams;

typedef struct {
  uint32_t picWidth;
  uint32_t picHeight;
  uint32_t croppingFlag;
  H264CropParams cropParams;
} H264SwDecInfo;

/* noOutputReordering: pictures leave in decoding order (the only mode used). */
H264SwDecRet H264SwDecInit(H264SwDecInst* decInst, uint32_t noOutputReordering, uint32_t flag);
H264SwDecRet H264SwDecDecode(H264SwDecInst decInst, const H264SwDecInput* input, H264SwDecOutput* output);
/* H264SWDEC_PIC_RDY with the next ready picture, H264SWDEC_OK when none. */
H264SwDecRet H264SwDecNextPicture(H264SwDecInst decInst, H264SwDecPicture* picture, uint32_t endOfStream);
/* The size and cropping of the last picture handed out by NextPicture. */
H264SwDecRet H264SwDecGetInfo(H264SwDecInst decInst, H264SwDecInfo* info);
void H264SwDecRelease(H264SwDecInst decInst);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_H264SWDEC_H264SWDEC_H_ */
