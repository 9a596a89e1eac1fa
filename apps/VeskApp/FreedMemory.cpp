#include "apps/VeskApp/FreedMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk::app {
namespace {

// Bytes free in the main arena: what a trim could give back, whole pages of it.
std::size_t freeBytes() {
#if defined(__GLIBC__)
  return ::mallinfo2().fordblks;
#else
  return 0;
#endif
}

}  // namespace

FreedMemory::FreedMemory() : freeBefore_(freeBytes()) {}

void FreedMemory::giveBackIfMany() const {
#if defined(__GLIBC__)
  if (freeBytes() >= freeBefore_ + kManyBytes) ::malloc_trim(0);
#endif
}

}  // namespace vesk::app
