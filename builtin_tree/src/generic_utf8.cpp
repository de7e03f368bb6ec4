#include <builtin_tree/tree.hpp>

#include <array>
#include <cstdlib>

#include "wide_utf8.hpp"

namespace builtin_tree {

path_copy detail::generic_utf8(std::wstring_view native) noexcept {
  const std::size_t size = wide_utf8(native, nullptr);
  // On the stack where it fits, as most paths do; malloc, not new, as
  // nothing here may throw.
  std::array<char, 256> local;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  char* bytes = local.data();
  if (size > local.size()) {
    bytes = static_cast<char*>(std::malloc(size));  // NOLINT(cppcoreguidelines-no-malloc)
    if (bytes == nullptr) std::abort();
  }
  static_cast<void>(wide_utf8(native, bytes));
  path_copy copy(std::string_view(bytes, size));
  if (bytes != local.data()) std::free(bytes);  // NOLINT(cppcoreguidelines-no-malloc)
  return copy;
}

}  // namespace builtin_tree
