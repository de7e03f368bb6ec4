/*
 * Keeps the bytes in an anonymous private mapping. assign() copies into the present mapping when
 * the page count is unchanged, else unmaps it before mapping anew, so a failed mmap() leaves
 * nothing held.
 */
#include "held_bytes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace serve {

namespace {

std::size_t page_size() noexcept {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

held_bytes::~held_bytes() { release(); }

void held_bytes::release() noexcept {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool held_bytes::assign(std::string_view bytes) noexcept {
  if (bytes.empty()) {
    release();
    return true;
  }
  const std::size_t page = page_size();
  // Rounds up to whole pages: with pages of 4096 bytes, 4096 bytes need 4096 and 4097 need 8192.
  const std::size_t needed = (bytes.size() + page - 1) / page * page;
  if (needed != capacity_) {
    release();
    void* pages = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return false;
    data_ = static_cast<char*>(pages);
    capacity_ = needed;
  }
  std::memcpy(data_, bytes.data(), bytes.size());
  size_ = bytes.size();
  return true;
}

}  // namespace serve
