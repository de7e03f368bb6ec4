#include <builtin_tree/tree.hpp>

#include <cstdlib>
#include <cstring>

#include "printable.hpp"
#include "words.hpp"

namespace builtin_tree {

void path_copy::assign(std::string_view bytes) noexcept {
  size_ = bytes.size();
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  if (size_ <= inline_.size()) {
    // The common case, a failed lookup's path: copied without a call.
    words::copy_bytes(reinterpret_cast<unsigned char*>(inline_.data()), from, size_);
    return;
  }
  // malloc rather than new: nothing here may throw, and a program that
  // never reports a long path links no exception support for it.
  heap_ = static_cast<char*>(std::malloc(size_));  // NOLINT(cppcoreguidelines-no-malloc)
  if (heap_ == nullptr) std::abort();
  std::memcpy(heap_, from, size_);
}

path_copy& path_copy::operator=(const path_copy& other) noexcept {
  if (this != &other) *this = path_copy(other);
  return *this;
}

path_copy& path_copy::operator=(path_copy&& other) noexcept {
  if (this != &other) {
    if (heap_ != nullptr) release();
    take(other);
  }
  return *this;
}

void path_copy::release() noexcept {
  std::free(heap_);  // NOLINT(cppcoreguidelines-no-malloc)
  heap_ = nullptr;
}

std::size_t path_error::text_size() const noexcept {
  return op.size() + 1 + printable_size(path) + 2 + reason.size();
}

char* path_error::write_text(char* out) const noexcept {
  const auto put = [&out](std::string_view text) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put(op);
  put(" ");
  out = write_printable(path, out);
  put(": ");
  put(reason);
  return out;
}

}  // namespace builtin_tree
