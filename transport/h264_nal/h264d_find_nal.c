#include "h264_nal/h264d_find_nal.h"

/* Position of the 0x01 ending the first start code at or after `from`, or
 * `length` when there is none; *zeros gets the zero bytes before it. */
static size_t scan(const uint8_t* buffer, size_t length, size_t from, size_t* zeros) {
  size_t run = 0;
  for (size_t i = from; i < length; i++) {
    if (buffer[i] == 0) {
      run++;
    } else if (buffer[i] == 1 && run >= 2) {
      *zeros = run;
      return i;
    } else {
      run = 0;
    }
  }
  *zeros = 0;
  return length;
}

const uint8_t* find_start_code(const uint8_t* buffer, size_t length, size_t* start_code_length) {
  size_t zeros;
  size_t one = buffer ? scan(buffer, length, 0, &zeros) : length;
  if (!buffer || one == length) {
    *start_code_length = 0;
    return buffer ? buffer + length : buffer;
  }
  *start_code_length = zeros + 1;
  return buffer + one + 1;
}

const uint8_t* find_nal_unit(const uint8_t* buffer, size_t length, size_t* size) {
  size_t code;
  const uint8_t* nal = find_start_code(buffer, length, &code);
  *size = 0;
  if (code == 0) return nal;
  size_t start = (size_t)(nal - buffer);
  size_t zeros;
  size_t next_one = scan(buffer, length, start, &zeros);
  if (next_one == length) {
    *size = length - start;
  } else {
    *size = next_one - zeros - start;
  }
  return nal;
}
