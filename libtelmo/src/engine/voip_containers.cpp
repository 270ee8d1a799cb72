/*
 * Both assign methods build the new buffer in full before freeing the old one, so a String may be
 * assigned from its own text, and a throwing allocation leaves the earlier value in place.
 */
#include "engine/voip_containers.h"

#include <cstring>

namespace voip {

void String::assign(const char* s, unsigned n) {
  char* copy = nullptr;
  if (n != 0) {
    copy = new char[size_t(n) + 1];
    std::memcpy(copy, s, n);
    copy[n] = '\0';
  }
  delete[] text;
  text = copy;
  length = n;
}

}  // namespace voip

namespace voip2 {

void ConferenceParticipants::assign(const std::vector<std::string>& ids) {
  // The ids "ab", "" and "c" need 1+3+2 = 6 bytes.
  size_t size = 1;
  for (const auto& id : ids)
    if (!id.empty())
      size += id.size() + 1;
  char* packed = voip::ExtAllocator::Alloc(size);
  char* at = packed;
  for (const auto& id : ids) {
    if (id.empty())
      continue;
    std::memcpy(at, id.c_str(), id.size() + 1);
    at += id.size() + 1;
  }
  *at = '\0';
  voip::ExtAllocator::Free(participants);
  participants = packed;
}

}  // namespace voip2
