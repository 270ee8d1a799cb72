/*
 * Draws random bytes from the kernel and shapes them into strings and ids. BufferFillRandom is the
 * single source; the string functions map its bytes onto a character table, and the id functions
 * fill an integer with them directly.
 */
#include "base/helpers.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <vector>

namespace talk_base {

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

bool BufferFillRandom(void* buf, size_t len) {
  uint8_t* out = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < len) {
    ssize_t n = getrandom(out + done, len - done, 0);
    if (n < 0) {
      // A signal interrupted the call before any bytes arrived, so it is simply repeated; short
      // results are topped up by the loop.
      if (errno == EINTR)
        continue;
      memset(buf, 0, len);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CreateRandomString(size_t len, const std::string& table, std::string* str) {
  str->clear();
  // One random byte picks one character, so entries beyond 256 could not be reached.
  if (table.empty() || table.size() > 256)
    return false;
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - (256 % table.size());
  std::vector<uint8_t> bytes(len + 16);
  while (str->size() < len) {
    if (!BufferFillRandom(bytes.data(), bytes.size())) {
      str->clear();
      return false;
    }
    for (uint8_t b : bytes) {
      // With a 62-character table the limit is 248: bytes 248 to 255 are dropped, as they would
      // favour the first eight characters.
      if (b >= limit)
        continue;
      str->push_back(table[b % table.size()]);
      if (str->size() == len)
        break;
    }
  }
  return true;
}

bool CreateRandomString(size_t len, std::string* str) {
  return CreateRandomString(len, std::string(kBase64, 64), str);
}

std::string CreateRandomString(size_t len) {
  std::string s;
  CreateRandomString(len, &s);
  return s;
}

uint32_t CreateRandomId() {
  uint32_t id = 0;
  BufferFillRandom(&id, sizeof(id));
  return id;
}

uint64_t CreateRandomId64() {
  uint64_t id = 0;
  BufferFillRandom(&id, sizeof(id));
  return id;
}

uint32_t CreateRandomNonZeroId() {
  uint32_t id;
  do {
    id = CreateRandomId();
  } while (id == 0);
  return id;
}

}  // namespace talk_base
