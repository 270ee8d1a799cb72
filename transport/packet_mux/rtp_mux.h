// Audio and video RTP and RTCP of a call share one ICE channel. The second
// byte of the header (marker bit and payload type of RTP, packet type of
// RTCP) is enough to tell the four kinds apart:
//
//   RTCP        (b & 0x7F) in 64..95, except 69. Audio RTCP travels as is
//               (packet types 192..223, bit 7 set); video RTCP travels with
//               bit 7 cleared (64..95) and gets it back on receipt.
//   video RTP   (b & ~0x82) == 120: payload type 120 or 122, any marker.
//   audio RTP   everything else, payload type 69 included.
//
// RTP payload types 64..95 other than 69 are never sent, which is what keeps
// the rewritten video RTCP apart from RTP.
//
// Pure functions of one byte; safe on any thread.
#pragma once

#include <cstdint>

namespace pcap {
namespace RtpMux {

// True when `b` is the second byte of an RTCP packet. `audio` (may be null)
// receives the media kind: bit 7 of `b` for RTCP, "not video" for RTP.
bool PaketTypeFromByte1(uint8_t b, bool* audio);

// The second byte to put on the wire for a packet of the given media kind:
// video RTCP loses bit 7, every other byte is unchanged.
uint8_t RtpMux(uint8_t b, bool audio);

// Undoes RtpMux on a received byte and reports what the packet is. Either
// flag pointer may be null.
uint8_t RtpDemux(uint8_t b, bool* audio, bool* rtcp);

}  // namespace RtpMux
}  // namespace pcap
