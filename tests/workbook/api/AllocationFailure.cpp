#include "tests/workbook/api/AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> allocationCount{0};
std::atomic<int64_t> failingAllocation{0};  // the count at which to fail; 0: none
std::atomic<bool> failureHappened{false};

void* AllocateOrFail(std::size_t size) {
  const int64_t n = ++allocationCount;
  if (int64_t at = failingAllocation.load();
      at != 0 && n >= at && failingAllocation.compare_exchange_strong(at, 0)) {
    failureHappened = true;
    throw std::bad_alloc();
  }
  // Every size is served, as the library's operator new does for zero.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace allocation_failure {

void FailAt(int64_t n) {
  if (n > 0) failureHappened = false;
  failingAllocation = n <= 0 ? 0 : allocationCount.load() + n;
}

int64_t Count() { return allocationCount.load(); }

bool Happened() { return failureHappened.load(); }

}  // namespace allocation_failure

// The plain forms of new and delete, all over malloc and free so that each pair matches (the
// aligned forms are left to the library: they allocate apart).
void* operator new(std::size_t size) { return AllocateOrFail(size); }
void* operator new[](std::size_t size) { return AllocateOrFail(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrFail(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrFail(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
