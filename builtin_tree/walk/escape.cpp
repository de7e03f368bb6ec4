/*
 * Makes outside bytes printable and undoes the backslash escapes of a list's fields, each in one
 * pass from left to right.
 */
#include "escape.hpp"

#include "src/printable.hpp"

namespace builtin_tree::gen {

// The runtime's own rule, which a path_error's text follows too.
std::string printable(std::string_view bytes) {
  std::string out(printable_size(bytes), '\0');
  static_cast<void>(write_printable(bytes, out.data()));
  return out;
}

bool unescape_field(std::string_view field, std::string& out) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out.push_back(field[i]);
      continue;
    }
    // A backslash that ends the field gets '\0' here, which the test below refuses; `out` then
    // keeps what was appended before it.
    const char next = i + 1 < field.size() ? field[i + 1] : '\0';
    if (next != '\\' && next != 't' && next != 'n') return false;
    out.push_back(next == '\\' ? '\\' : next == 't' ? '\t' : '\n');
    ++i;
  }
  return true;
}

}  // namespace builtin_tree::gen
