// MJPEG camera pictures to I420: stb_image's JPEG decoder gives the Y, Cb
// and Cr planes before any colour conversion; Y is copied, chroma copied
// when it is already half size in both directions (4:2:0) and otherwise
// scaled to it (4:2:2, 4:4:4) with libyuv's bilinear plane scaler.
#ifndef MEDIA_VIDEO_CAPTURE_MJPEG_DECODER_H_
#define MEDIA_VIDEO_CAPTURE_MJPEG_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

// Decodes the JPEG picture in data[0, length) into `out` (an I420 picture
// of width x height, CalcBufferSize bytes). False, with `out` untouched or
// partly written, for a picture that does not decode, is not three-component
// YCbCr, or has another size.
bool DecodeMjpegToI420(const uint8_t* data, size_t length, uint32_t width, uint32_t height, uint8_t* out);

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CAPTURE_MJPEG_DECODER_H_
