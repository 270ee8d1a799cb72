/* Plain G.711 (mu-law, A-law) and 16-bit linear PCM (network byte order)
 * coders. Stateless; safe from any thread. Each returns the number of bytes
 * or samples written. */
#ifndef MEDIA_VOICE_CODECS_G711_H_
#define MEDIA_VOICE_CODECS_G711_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint8_t g711_linear_to_ulaw(int16_t v);
uint8_t g711_linear_to_alaw(int16_t v);
int16_t g711_ulaw_to_linear(uint8_t code);
int16_t g711_alaw_to_linear(uint8_t code);

int WebRtcG711_EncodeU(const int16_t* samples, int count, uint8_t* out);
int WebRtcG711_EncodeA(const int16_t* samples, int count, uint8_t* out);
int WebRtcG711_DecodeU(const uint8_t* codes, int count, int16_t* out);
int WebRtcG711_DecodeA(const uint8_t* codes, int count, int16_t* out);

int WebRtcPcm16b_Encode(const int16_t* samples, int count, uint8_t* out);
/* Decodes bytes / 2 samples; an odd trailing byte is ignored. */
int WebRtcPcm16b_DecodeW16(const uint8_t* bytes, int length, int16_t* out);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VOICE_CODECS_G711_H_ */
