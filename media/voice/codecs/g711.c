/*
 * Converts 16-bit samples to and from 8-bit logarithmic codes or big-endian byte pairs. The
 * single-sample functions do the companding, with the sign in the top bit, a segment in the next
 * three and a mantissa in the low four; the buffer functions apply them element by element and
 * treat a negative count as zero.
 */
#include "codecs/g711.h"

#define ULAW_BIAS 132

uint8_t g711_linear_to_ulaw(int16_t v) {
  int mag = v < 0 ? -(int)v : v;
  const uint8_t mask = v < 0 ? 0x7F : 0xFF;
  if (mag > 32767) mag = 32767;
  mag += ULAW_BIAS;
  if (mag > 32767) return (uint8_t)(0x7F ^ mask);
  int seg = 0;
  for (int t = mag >> 8; t; t >>= 1) seg++;
  /* For 1000, mag is 1132, seg 3 and mant 1, giving 0xCE, which decodes to 988. */
  const int mant = (mag >> (seg + 3)) & 0x0F;
  return (uint8_t)(((seg << 4) | mant) ^ mask);
}

int16_t g711_ulaw_to_linear(uint8_t code) {
  code = (uint8_t)~code;
  int t = ((code & 0x0F) << 3) + ULAW_BIAS;
  t <<= (code & 0x70) >> 4;
  return (int16_t)((code & 0x80) ? ULAW_BIAS - t : t - ULAW_BIAS);
}

uint8_t g711_linear_to_alaw(int16_t v) {
  static const int seg_end[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int x = v >> 3;
  uint8_t mask = 0xD5;
  if (x < 0) {
    mask = 0x55;
    /* Maps -1 to 0 and -4096 to 4095, so both signs cover the same range. */
    x = -x - 1;
  }
  int seg = 0;
  while (seg < 8 && x > seg_end[seg]) seg++;
  if (seg >= 8) return (uint8_t)(0x7F ^ mask);
  /* Segments 0 and 1 share one step size. For 1000, x is 125, seg 2 and mant 15, giving 0xFA,
     which decodes to 1008. */
  const int mant = seg < 2 ? (x >> 1) & 0x0F : (x >> seg) & 0x0F;
  return (uint8_t)(((seg << 4) | mant) ^ mask);
}

int16_t g711_alaw_to_linear(uint8_t code) {
  code ^= 0x55;
  int t = (code & 0x0F) << 4;
  const int seg = (code & 0x70) >> 4;
  if (seg == 0) {
    /* Half a step, to land mid-interval; silence therefore decodes to 8, not 0. */
    t += 8;
  } else {
    t += 0x108;
    t <<= seg - 1;
  }
  return (int16_t)((code & 0x80) ? t : -t);
}

int WebRtcG711_EncodeU(const int16_t* samples, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = g711_linear_to_ulaw(samples[i]);
  return count < 0 ? 0 : count;
}

int WebRtcG711_EncodeA(const int16_t* samples, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = g711_linear_to_alaw(samples[i]);
  return count < 0 ? 0 : count;
}

int WebRtcG711_DecodeU(const uint8_t* codes, int count, int16_t* out) {
  for (int i = 0; i < count; ++i) out[i] = g711_ulaw_to_linear(codes[i]);
  return count < 0 ? 0 : count;
}

int WebRtcG711_DecodeA(const uint8_t* codes, int count, int16_t* out) {
  for (int i = 0; i < count; ++i) out[i] = g711_alaw_to_linear(codes[i]);
  return count < 0 ? 0 : count;
}

/* The output needs two bytes per sample, and the result counts bytes. */
int WebRtcPcm16b_Encode(const int16_t* samples, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    const uint16_t u = (uint16_t)samples[i];
    out[2 * i] = (uint8_t)(u >> 8);
    out[2 * i + 1] = (uint8_t)u;
  }
  return count < 0 ? 0 : 2 * count;
}

int WebRtcPcm16b_DecodeW16(const uint8_t* bytes, int length, int16_t* out) {
  const int n = length < 0 ? 0 : length / 2;
  for (int i = 0; i < n; ++i) out[i] = (int16_t)(uint16_t)((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return n;
}
