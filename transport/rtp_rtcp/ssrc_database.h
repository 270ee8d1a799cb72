// The process-wide SSRC database: hands out random non-zero SSRCs that no
// other sender of the process holds, and takes them back.
//
// Thread-safe (one lock): senders of every session, on any thread, share it.
// GetSSRCDatabase / ReturnSSRCDatabase count its users; the last return
// destroys it.
#ifndef TRANSPORT_RTP_RTCP_SSRC_DATABASE_H_
#define TRANSPORT_RTP_RTCP_SSRC_DATABASE_H_

#include <cstdint>
#include <mutex>
#include <set>

namespace webrtc {

class SSRCDatabase {
 public:
  static SSRCDatabase* GetSSRCDatabase();
  static void ReturnSSRCDatabase();

  // A new SSRC, never 0 and not held by anyone else.
  uint32_t CreateSSRC();
  // Marks `ssrc` as held (a fixed SSRC set by the application); 0 on
  // success, -1 when 0 or already held.
  int32_t RegisterSSRC(uint32_t ssrc);
  int32_t ReturnSSRC(uint32_t ssrc);

 private:
  SSRCDatabase() = default;
  std::mutex mutex_;
  std::set<uint32_t> held_;
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_SSRC_DATABASE_H_
