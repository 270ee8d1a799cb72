// RTP and RTCP read through the kit's bounds-checked reader: every read
// checks that its bytes are there and fails (returns false, reads nothing)
// when they are not, so no parser built on it can read past its packet.
#ifndef PLATFORM_WEBRTC_RTP_RTCP_BYTE_READER_H_
#define PLATFORM_WEBRTC_RTP_RTCP_BYTE_READER_H_

#include "base/bytereader.h"

namespace webrtc {

using RtpByteReader = talk_base::ByteReader;

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RTP_RTCP_BYTE_READER_H_
