#include "escape.hpp"

#include "src/printable.hpp"

namespace builtin_tree::gen {

// The runtime's own rule, which a path_error's text follows too.
std::string printable(std::string_view bytes) {
  std::string out(printable_size(bytes), '\0');
  static_cast<void>(write_printable(bytes, out.data()));
  return out;
}

}  // namespace builtin_tree::gen
