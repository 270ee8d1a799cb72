/*
 * Start-code scanner for H.264 Annex B byte streams: NAL units each sit behind
 * a start code of two or more zero bytes and a 0x01.
 *
 * Both functions read only [buffer, buffer + length): whatever the bytes, they
 * never look past the end. Plain C, no state, safe from any thread.
 */
#ifndef TRANSPORT_H264_NAL_H264D_FIND_NAL_H_
#define TRANSPORT_H264_NAL_H264D_FIND_NAL_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The byte after the first start code, with the start code's length (its zero
 * bytes plus the 0x01) in *start_code_length; without one, buffer + length and
 * 0. */
const uint8_t* find_start_code(const uint8_t* buffer, size_t length, size_t* start_code_length);

/* The header byte of the first NAL unit, with *size = the bytes up to the next
 * start code (the zero bytes before the next 0x01 belong to that start code)
 * or to the end; without a start code, buffer + length and size 0. */
const uint8_t* find_nal_unit(const uint8_t* buffer, size_t length, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TRANSPORT_H264_NAL_H264D_FIND_NAL_H_ */
