#pragma once

namespace Rudi3R
{

/// Text buffers of String. Buffers of up to 256 bytes are recycled through a stack per thread and per 16-byte size
/// class, holding at most 1 MiB per thread, so copying a short string (as every Vector<String> reallocation does for
/// each element, then destroying the original) costs a memcpy rather than a trip through the heap. A buffer may be
/// freed by another thread than the one that took it: every cached block is an ordinary heap block, and a thread's
/// stack is given back to the heap when the thread ends. Builds with AddressSanitizer skip the recycling so that
/// misuse of a freed buffer is still reported.
///
/// Failure to allocate throws std::bad_alloc, as new[] does.
char* AllocateStringBuffer(unsigned capacity);
/// Frees a buffer taken with AllocateStringBuffer for the same capacity.
void FreeStringBuffer(char* buffer, unsigned capacity);

}
