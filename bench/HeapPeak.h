#pragma once
// Heap accounting for benchmark programs: every allocation of the program passes through the
// replaced operators, so the peak of live bytes during a measured step is what it holds at its
// fullest (the allocator's own overhead included). Include in exactly one file of a program.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace heap_peak {

inline std::atomic<int64_t> gLive{0};
inline std::atomic<int64_t> gPeak{0};

inline void* Allocate(size_t size, size_t alignment = 0) {
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size == 0 ? 1 : size);
  } else if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  const auto bytes = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t live = gLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

inline void Release(void* p) noexcept {
  if (p == nullptr) return;
  gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

/// Starts a measurement: the peak becomes what is live now.
inline int64_t Start() {
  const int64_t live = gLive.load();
  gPeak.store(live);
  return live;
}

/// Bytes the step held at most above what was live at Start.
inline int64_t PeakSince(int64_t start) { return gPeak.load() - start; }

}  // namespace heap_peak

void* operator new(size_t size) { return heap_peak::Allocate(size); }
void* operator new[](size_t size) { return heap_peak::Allocate(size); }
void operator delete(void* p) noexcept { heap_peak::Release(p); }
void operator delete[](void* p) noexcept { heap_peak::Release(p); }
void operator delete(void* p, size_t) noexcept { heap_peak::Release(p); }
void operator delete[](void* p, size_t) noexcept { heap_peak::Release(p); }
void* operator new(size_t size, std::align_val_t a) {
  return heap_peak::Allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
  return heap_peak::Allocate(size, static_cast<size_t>(a));
}
void operator delete(void* p, std::align_val_t) noexcept { heap_peak::Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap_peak::Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { heap_peak::Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { heap_peak::Release(p); }
