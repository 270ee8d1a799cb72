#include "transport/rtp_rtcp/ssrc_database.h"

#include <cstdlib>

#include "base/helpers.h"

namespace webrtc {

namespace {
std::mutex g_instance_mutex;
SSRCDatabase* g_instance = nullptr;
int g_users = 0;

uint32_t RandomWord() {
  uint32_t v = 0;
  // SSRCs must not be guessable by someone who sees our other streams: the
  // kernel's generator, through the kit's one loop around it.
  talk_base::BufferFillRandom(&v, sizeof(v));
  return v;
}
}  // namespace

SSRCDatabase* SSRCDatabase::GetSSRCDatabase() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance) g_instance = new SSRCDatabase();
  g_users++;
  return g_instance;
}

void SSRCDatabase::ReturnSSRCDatabase() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (g_users == 0) return;
  if (--g_users == 0) {
    delete g_instance;
    g_instance = nullptr;
  }
}

uint32_t SSRCDatabase::CreateSSRC() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    uint32_t ssrc = RandomWord();
    if (ssrc != 0 && held_.insert(ssrc).second) return ssrc;
  }
}

int32_t SSRCDatabase::RegisterSSRC(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ssrc == 0) return -1;
  return held_.insert(ssrc).second ? 0 : -1;
}

int32_t SSRCDatabase::ReturnSSRC(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.erase(ssrc);
  return 0;
}

}  // namespace webrtc
