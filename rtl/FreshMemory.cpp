#include "rtl/FreshMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace rtl {

void PrepareFreshMemory(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Below this the one request costs about what the few page faults it spares do.
  static constexpr size_t kWorthIt = 64 * 1024;
  if (p == nullptr || bytes < kWorthIt) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const auto end = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  if (end <= start) return;
#ifdef MADV_HUGEPAGE
  // Where the system backs a block with large pages on request, the whole large pages inside it
  // are asked for that way: on a virtual machine a page met for the first time costs far more
  // than the work done on it, and backing it in large pages costs a small part of that.
  static constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
  const uintptr_t largeStart = (start + kLargePage - 1) / kLargePage * kLargePage;
  const uintptr_t largeEnd = end / kLargePage * kLargePage;
  if (largeEnd > largeStart) {
    static_cast<void>(
        madvise(reinterpret_cast<void*>(largeStart), largeEnd - largeStart, MADV_HUGEPAGE));
  }
#endif
  // A refusal (an older system, memory short) leaves the pages to be met as they are written.
  static_cast<void>(madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE));
#else
  static_cast<void>(p);
  static_cast<void>(bytes);
#endif
}

}  // namespace rtl
