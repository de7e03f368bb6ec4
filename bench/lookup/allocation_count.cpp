/*
 * Every form of operator new defined here goes through one helper, which adds to an atomic counter
 * and then takes the memory from malloc or aligned_alloc. The deletes all end in free, which takes
 * back blocks of either kind, and leave the counter alone, so the difference of two readings is
 * the allocations made between them.
 */
#include "allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size, std::size_t alignment) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may answer a size of 0 with null, which the check below would turn into bad_alloc.
  if (size == 0) size = 1;
  void* p = nullptr;
  // The plain forms pass 0 and land here. Otherwise 100 bytes at alignment 64 become 163 / 64 * 64
  // = 128.
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
  } else {
    // aligned_alloc wants a multiple of the alignment.
    p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

std::size_t allocation_count() noexcept { return allocations.load(std::memory_order_relaxed); }

// The library's other forms (nothrow, aligned and sized) call these.
void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }    // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p) noexcept { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}  // NOLINT(cppcoreguidelines-no-malloc)
