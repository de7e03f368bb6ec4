// Kept apart from path_error.cpp so that a program that never asks for an
// error as a std::string links no allocation that throws, and so none of the
// exception support that comes with it (whose start-up step allocates).
#include <builtin_tree/tree.hpp>

namespace builtin_tree {

std::string path_error::text() const {
  std::string out(text_size(), '\0');
  static_cast<void>(write_text(out.data()));
  return out;
}

}  // namespace builtin_tree
