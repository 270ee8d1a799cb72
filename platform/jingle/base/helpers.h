// Random bytes, strings and ids from the kernel's CSPRNG.
#ifndef KIT_BASE_HELPERS_H_
#define KIT_BASE_HELPERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace talk_base {

// Fills `buf` with `len` bytes from getrandom(2). Returns false (and leaves
// the buffer zeroed) only if the kernel refuses, so a failure is never
// mistaken for randomness.
bool BufferFillRandom(void* buf, size_t len);

// `len` characters from the 64-character Base64 alphabet; empty on failure.
std::string CreateRandomString(size_t len);
bool CreateRandomString(size_t len, std::string* str);
// `len` characters drawn uniformly from `table` (at most 256 characters).
bool CreateRandomString(size_t len, const std::string& table, std::string* str);

uint32_t CreateRandomId();
uint64_t CreateRandomId64();
// Never returns 0.
uint32_t CreateRandomNonZeroId();

}  // namespace talk_base

#endif  // KIT_BASE_HELPERS_H_
